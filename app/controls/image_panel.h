// SPDX-License-Identifier: GPL-3.0-or-later
// The three-piece picture panel behind the step indicator: a left, a
// centre and a right picture laid out across the panel's width.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>

namespace vormand {

class TImagePanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap BackgroundL READ BackgroundL WRITE SetBackgroundL)
    Q_PROPERTY(QPixmap BackgroundC READ BackgroundC WRITE SetBackgroundC)
    Q_PROPERTY(QPixmap BackgroundR READ BackgroundR WRITE SetBackgroundR)
    Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(bool NotStretchCenter READ NotStretchCenter WRITE SetNotStretchCenter)

public:
    explicit TImagePanel(QWidget* parent = nullptr);

    QPixmap BackgroundL() const { return left_; }
    QPixmap BackgroundC() const { return centre_; }
    QPixmap BackgroundR() const { return right_; }
    void SetBackgroundL(const QPixmap& picture);
    void SetBackgroundC(const QPixmap& picture);
    void SetBackgroundR(const QPixmap& picture);

    // Left and right pictures stretched to the full height, the centre over
    // the space between them.
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    // The centre picture unscaled in the middle, the sides stretched to meet it.
    bool NotStretchCenter() const { return notStretchCenter_; }
    void SetNotStretchCenter(bool on);

    struct Piece {
        QRect target;  // where the picture goes; empty when it is not drawn
        const QPixmap* picture;
    };
    // Where the three pictures are drawn for the panel's current size.
    std::array<Piece, 3> Layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap left_;
    QPixmap centre_;
    QPixmap right_;
    bool stretch_ = false;
    bool notStretchCenter_ = false;
};

}  // namespace vormand
