// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own header: the menu button, the title, minimise,
// maximise/restore and close. Dragging it moves the window, a double-click
// maximises or restores it.
#pragma once

#include <QWidget>

class QLabel;

namespace vormand {
class TImageButton;
}

namespace vormand::app {

class WindowHeader : public QWidget {
    Q_OBJECT
public:
    explicit WindowHeader(QWidget* parent = nullptr);

    TImageButton* MenuButton() const { return menu_; }
    TImageButton* MinimizeButton() const { return minimize_; }
    TImageButton* MaximizeButton() const { return maximize_; }
    TImageButton* CloseButton() const { return close_; }
    // Latched look and hint of the maximise button for the window's state.
    void ShowMaximized(bool maximized);

signals:
    void menuRequested();
    void minimizeRequested();
    void maximizeToggled();
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TImageButton* menu_;
    QLabel* title_;
    TImageButton* minimize_;
    TImageButton* maximize_;
    TImageButton* close_;
    // Fallback move for platforms without a system move.
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace vormand::app
