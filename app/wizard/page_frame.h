// SPDX-License-Identifier: GPL-3.0-or-later
// What every wizard page has: a title at the top and room for its content.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace vormand::app {

class PageFrame : public QWidget {
    Q_OBJECT
public:
    // name: the page's component name; titleName/title: its title label.
    PageFrame(const QString& name, const QString& titleName, const QString& title, QWidget* parent = nullptr);
    QLabel* Title() const { return title_; }
    QVBoxLayout* Body() const { return body_; }

private:
    QLabel* title_;
    QVBoxLayout* body_;
};

// A label with an object name and a skin section (none when null).
QLabel* MakeLabel(const QString& name, const QString& text, const char* skin, QWidget* parent);

}  // namespace vormand::app
