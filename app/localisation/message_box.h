// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program shows a message or asks a question: a modal
// dialog picked from a Windows message-box style (icon bits and button
// bits), with its title and button captions from the string table.
//
// Tests of windows that ask questions install an answerer (see
// ScopedMessageBoxAnswerer below): ShowMessageBox then hands the request to
// it and returns its answer instead of showing the dialog.
#pragma once

#include "core/texts/string_table.h"
#include "core/wizard/question.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vormand {

// Button bits (style & 0x0F).
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbOkCancel = 0x01;
inline constexpr unsigned kMbAbortRetryIgnore = 0x02;
inline constexpr unsigned kMbYesNoCancel = 0x03;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbRetryCancel = 0x05;
// Icon bits (style & 0xF0).
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;

// Default-button bits (style & 0xF00): the second or third button of the set
// is the default instead of the usual one.
inline constexpr unsigned kMbDefButton2 = 0x100;
inline constexpr unsigned kMbDefButton3 = 0x200;

// Results: the pressed button; 0 when the dialog was closed otherwise.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdAll = 8;
inline constexpr int kIdNoToAll = 9;
inline constexpr int kIdYesToAll = 10;
inline constexpr int kIdClose = 11;

enum class MessageKind { Warning, Error, Information, Confirmation, Custom };

// In the order the buttons are laid out, left to right.
enum class MessageButton { Yes, No, Ok, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close };

MessageKind MessageKindOfStyle(unsigned style);
QList<MessageButton> MessageButtonsOfStyle(unsigned style);
// OK, else Yes, else Retry.
std::optional<MessageButton> DefaultMessageButton(const QList<MessageButton>& buttons);
// The default button of a style: the one its default-button bits name when
// the set has it, else DefaultMessageButton.
std::optional<MessageButton> DefaultMessageButtonOfStyle(unsigned style);
// The button Escape presses: Cancel, else No, else OK.
std::optional<MessageButton> EscapeMessageButton(const QList<MessageButton>& buttons);
// Component name ("NoToAll"), caption from the string table, result (Help: -1).
QString MessageButtonName(MessageButton button);
QString MessageButtonCaption(MessageButton button);
int MessageButtonResult(MessageButton button);
// The kind's own title (the application title for the custom kind).
QString MessageKindTitle(MessageKind kind);
// The application title: the product name.
QString ApplicationTitle();

// The program's main window, whose caption titles messages when no other
// window is active. Cleared automatically when the window is destroyed.
void SetMainWindowForMessages(QWidget* window);
// Title of a message shown without one: the active window's caption unless
// that is the main window, else the main window's caption, else the
// application title.
QString DefaultMessageTitle();

// The built dialog. Ctrl+C copies it as text.
class TMessageForm : public QDialog {
    Q_OBJECT
public:
    // An empty title gives the kind's own title.
    TMessageForm(const QString& text, unsigned style, const QString& title, QWidget* parent = nullptr);

    MessageKind Kind() const { return kind_; }
    const QList<MessageButton>& Buttons() const { return buttons_; }
    QPushButton* Button(MessageButton button) const;
    QLabel* MessageLabel() const { return message_; }
    // What Ctrl+C puts on the clipboard.
    QString ClipboardText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLayout(const QString& text);

    MessageKind kind_;
    QString text_;
    QList<MessageButton> buttons_;
    QList<QPushButton*> buttonWidgets_;
    QLabel* message_ = nullptr;
    QLabel* icon_ = nullptr;
};

// Shows the message modally and returns the pressed button's result. Without
// a title, DefaultMessageTitle() is used; the custom kind (no icon bits)
// always shows the application title.
int ShowMessageBox(const QString& text, unsigned style, const std::optional<QString>& title = std::nullopt);

// Shows a question the core put: its buttons, icon and safe default as it
// says. True for Yes (or OK).
bool ShowQuestion(const Question& question);
// Shows the question and each further one its answers lead to.
void AskThrough(std::optional<Question> question);
// The question before a write the write gate asks about: onto the volume
// being rescued? True when the user said Yes.
bool ConfirmWriteOnSource();

// Shows a notice (OK only) without waiting for it: window-modal over the
// active window, gone when closed. For notices that arise inside a library's
// callback, where a nested event loop could delete the caller under it.
void ShowNoticeLater(const QString& text, unsigned style);

// What a message would have shown, as an answerer sees it.
struct MessageBoxRequest {
    QString text;
    unsigned style = 0;
    QString title;
    MessageKind kind = MessageKind::Custom;
    QList<MessageButton> buttons;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;

// Test hook: while an answerer is installed, ShowMessageBox shows nothing and
// returns what the answerer returns (a kId* value). An empty function removes it.
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Installs an answerer for the life of the object, restoring the previous one
// afterwards. Typical use in a window test:
//   QStringList asked;
//   ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& r) {
//       asked << r.text; return kIdYes; });
class ScopedMessageBoxAnswerer {
public:
    explicit ScopedMessageBoxAnswerer(MessageBoxAnswerer answerer);
    ~ScopedMessageBoxAnswerer();
    ScopedMessageBoxAnswerer(const ScopedMessageBoxAnswerer&) = delete;
    ScopedMessageBoxAnswerer& operator=(const ScopedMessageBoxAnswerer&) = delete;

private:
    MessageBoxAnswerer previous_;
};

}  // namespace vormand
