// SPDX-License-Identifier: GPL-3.0-or-later
// The picture buttons of the window header (menu, minimise, maximise or
// restore, close): a picture per state, an optional caption and an optional
// picture at the right edge.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vormand {

class TImageButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QPixmap NormalImage READ NormalImage WRITE SetNormalImage)
    Q_PROPERTY(QPixmap DownImage READ DownImage WRITE SetDownImage)
    Q_PROPERTY(QPixmap MoveImage READ MoveImage WRITE SetMoveImage)
    Q_PROPERTY(QPixmap DisabledImage READ DisabledImage WRITE SetDisabledImage)
    Q_PROPERTY(QPixmap NormalImage2 READ NormalImage2 WRITE SetNormalImage2)
    Q_PROPERTY(QPixmap DownImage2 READ DownImage2 WRITE SetDownImage2)
    Q_PROPERTY(QPixmap MoveImage2 READ MoveImage2 WRITE SetMoveImage2)
    Q_PROPERTY(QPixmap DisabledImage2 READ DisabledImage2 WRITE SetDisabledImage2)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int OffsetTextX READ OffsetTextX WRITE SetOffsetTextX)
    Q_PROPERTY(int OffsetTextY READ OffsetTextY WRITE SetOffsetTextY)
    Q_PROPERTY(bool OffsetTextWithDown READ OffsetTextWithDown WRITE SetOffsetTextWithDown)

public:
    explicit TImageButton(QWidget* parent = nullptr);

    // The eight pictures: index 0..3 released (normal, down, move, disabled),
    // 4..7 the same for the latched look.
    enum Picture { Normal, Pressed, Move, Disabled, Normal2, Pressed2, Move2, Disabled2, PictureCount };
    const QPixmap& Image(Picture which) const { return images_[which]; }
    void SetImage(Picture which, const QPixmap& picture);

    QPixmap NormalImage() const { return images_[Normal]; }
    QPixmap DownImage() const { return images_[Pressed]; }
    QPixmap MoveImage() const { return images_[Move]; }
    QPixmap DisabledImage() const { return images_[Disabled]; }
    QPixmap NormalImage2() const { return images_[Normal2]; }
    QPixmap DownImage2() const { return images_[Pressed2]; }
    QPixmap MoveImage2() const { return images_[Move2]; }
    QPixmap DisabledImage2() const { return images_[Disabled2]; }
    void SetNormalImage(const QPixmap& p) { SetImage(Normal, p); }
    void SetDownImage(const QPixmap& p) { SetImage(Pressed, p); }
    void SetMoveImage(const QPixmap& p) { SetImage(Move, p); }
    void SetDisabledImage(const QPixmap& p) { SetImage(Disabled, p); }
    void SetNormalImage2(const QPixmap& p) { SetImage(Normal2, p); }
    void SetDownImage2(const QPixmap& p) { SetImage(Pressed2, p); }
    void SetMoveImage2(const QPixmap& p) { SetImage(Move2, p); }
    void SetDisabledImage2(const QPixmap& p) { SetImage(Disabled2, p); }

    // Latched look (the maximise button while the window is maximised).
    bool Down() const { return latched_; }
    void SetDown(bool latched);

    QString Text() const { return text(); }
    void SetText(const QString& caption);
    // The hint is the tool tip, and the accessible name while there is no caption.
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint);

    int OffsetTextX() const { return offsetTextX_; }
    int OffsetTextY() const { return offsetTextY_; }
    void SetOffsetTextX(int x);
    void SetOffsetTextY(int y);
    bool OffsetTextWithDown() const { return offsetTextWithDown_; }
    void SetOffsetTextWithDown(bool on);

    const QPixmap& IconRigth() const { return iconRight_; }
    void SetIconRigth(const QPixmap& picture);
    int OffsetIconRigthX() const { return offsetIconX_; }
    int OffsetIconRigthY() const { return offsetIconY_; }
    void SetOffsetIconRigth(int x, int y);

    // State of the mouse: over the control, and left button held inside it.
    bool Moving() const { return moving_; }
    bool Downing() const { return isDown(); }

    // The picture the current state shows.
    const QPixmap& CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void UpdateAccessibleName();

    QPixmap images_[PictureCount];
    QPixmap iconRight_;
    bool latched_ = false;
    bool moving_ = false;
    bool offsetTextWithDown_ = false;
    int offsetTextX_ = 0;
    int offsetTextY_ = 0;
    int offsetIconX_ = 0;
    int offsetIconY_ = 0;
};

}  // namespace vormand
