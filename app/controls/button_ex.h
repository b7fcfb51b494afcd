// SPDX-License-Identifier: GPL-3.0-or-later
// The skinned command button: a plain push button with a glyph from an
// image list placed on any side (style 0), or a command link with a bold
// caption and a note under it (style 1, the buttons of the scan-mode page).
#pragma once

#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QPushButton>

class QPainter;

namespace vormand {

class TsButtonEx : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int Style READ Style WRITE SetStyle)
    Q_PROPERTY(QString Caption READ text WRITE SetCaption)
    Q_PROPERTY(QString CommandLinkHint READ CommandLinkHint WRITE SetCommandLinkHint)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int ContentMargin READ ContentMargin WRITE SetContentMargin)
    Q_PROPERTY(QMargins ImageMargins READ ImageMargins WRITE SetImageMargins)
    Q_PROPERTY(Alignment ImageAlignment READ ImageAlignment WRITE SetImageAlignment)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)

public:
    enum Alignment { AlignLeft, AlignRight, AlignTop, AlignBottom, AlignCenter };
    Q_ENUM(Alignment)
    static constexpr int kPlain = 0;
    static constexpr int kCommandLink = 1;
    // Space between the glyph and the text, and between caption and note.
    static constexpr int kGap = 6;

    explicit TsButtonEx(QWidget* parent = nullptr);
    explicit TsButtonEx(const QString& caption, QWidget* parent = nullptr);

    int Style() const { return style_; }
    void SetStyle(int style);
    void SetCaption(const QString& caption);
    QString CommandLinkHint() const { return note_; }
    void SetCommandLinkHint(const QString& note);
    int ContentMargin() const { return contentMargin_; }
    void SetContentMargin(int margin);
    QMargins ImageMargins() const { return imageMargins_; }
    void SetImageMargins(const QMargins& margins);
    Alignment ImageAlignment() const { return alignment_; }
    void SetImageAlignment(Alignment alignment);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);

    // The image list and the index of the glyph in it (-1: none).
    const QList<QPixmap>& Images() const { return images_; }
    void SetImages(const QList<QPixmap>& images);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    // The glyph, or a null picture when the list does not hold the index.
    QPixmap Glyph() const;

    // Where a command link puts its parts for the current size and fonts.
    struct CommandLinkLayout {
        QRect glyph;    // the picture itself (inside the glyph box)
        QRect caption;  // bounding box of the caption text
        QRect note;     // bounding box of the note text
    };
    CommandLinkLayout LayoutCommandLink() const;
    // The caption's font: bold and 2 points larger than the button's.
    QFont CaptionFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSize GlyphSize() const;
    void PaintPlain(QPainter& painter) const;
    void PaintCommandLink(QPainter& painter) const;

    int style_ = kPlain;
    QString note_;
    int contentMargin_ = 8;
    QMargins imageMargins_;
    Alignment alignment_ = AlignLeft;
    bool wordWrap_ = true;
    QList<QPixmap> images_;
    int imageIndex_ = -1;
};

}  // namespace vormand
