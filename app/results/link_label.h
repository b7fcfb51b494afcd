// SPDX-License-Identifier: GPL-3.0-or-later
// A text that acts as a link: the mouse, Enter or Space, and a screen
// reader's Press (it is told as a link) all activate it.
#pragma once

#include <QLabel>

namespace vormand::app {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vormand::app
