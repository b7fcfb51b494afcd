// SPDX-License-Identifier: GPL-3.0-or-later
// The skin: the program's style sheet, the sections it selects on, and the
// pictures of the header buttons and command buttons.
//
// A widget takes a section through the dynamic property "skin":
//   FORM            window background
//   HEADER          the header bar of the borderless main window
//   HEADER_TITLE    the title in it
//   PANEL           a raised white panel;  PANEL_LOW  a sunken grey panel
//   BAR             the bottom button bar
//   TITLE, SUBTITLE, HINT, ERROR   label styles
//   BUTTON_ACCENT   the main action (Next)
//   BUTTON_SMALL    a small tool button in a row of links (reset the filter)
//   COMMAND_LINK    the command links of the scan-mode page
//   LINK            a push button drawn as a web link
//   CHECKBOX, CHECKBOX_GROUP       format boxes and their group boxes
//   GAUGE           progress bars;  MENU  the main menu
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;
class QWidget;

namespace vormand {

class TImageButton;

// The style sheet text (empty only when the resources are missing).
QString SkinStyleSheet();
// Sets the style sheet and the window icon for the whole program.
void ApplySkin(QApplication& application);
// Gives a widget a skin section and restyles it.
void SetSkinSection(QWidget* widget, const QString& section);

// The program's icon (scalable, with a 256-pixel bitmap).
QIcon ApplicationIcon();

// A picture of the skin by name ("arrow-right", "mode-fast", ...), rendered at
// the given size in device-independent pixels for the device pixel ratio.
// Null when there is no such picture.
QPixmap SkinPicture(const QString& name, QSize size, qreal devicePixelRatio = 1.0);

enum class HeaderButtonKind { Menu, Minimize, Maximize, Close };
// Fills the eight pictures of a header button: released normal, pressed,
// mouse-over and disabled looks; the maximise button's latched set shows the
// restore picture. The button is resized to `size`.
void SetupHeaderButton(TImageButton* button, HeaderButtonKind kind, QSize size = QSize(44, 32));

}  // namespace vormand
