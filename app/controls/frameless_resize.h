// SPDX-License-Identifier: GPL-3.0-or-later
// A frameless window resizes from its edges like a framed one: the cursor
// shows the edge, and a press there hands the resize to the window system.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace vormand::app {

class FramelessResize : public QObject {
    Q_OBJECT
public:
    // `busy`: the window shows a wait cursor, left alone off the edges.
    FramelessResize(QWidget& window, std::function<bool()> busy);
    ~FramelessResize() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::function<bool()> busy_;
};

}  // namespace vormand::app
