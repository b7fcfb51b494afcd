// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/localisation/message_box.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vormand {

namespace {

// One row per MessageButton: the component name given to its push button, the string-table entry
// for its caption, and the dialog result its click returns; Help's -1 makes its click leave the
// dialog open.
struct ButtonInfo {
    MessageButton button;
    const char16_t* name;
    StringId caption;
    int result;
};

// Info() indexes this table by the enumerator's integer value, so the rows must stay in exactly
// the order MessageButton declares its members; adding an enumerator without a row here in the
// same place shifts every later lookup.
constexpr ButtonInfo kButtons[] = {
    {MessageButton::Yes, u"Yes", StringId::CAPTION_DLG_YES, kIdYes},
    {MessageButton::No, u"No", StringId::CAPTION_DLG_NO, kIdNo},
    {MessageButton::Ok, u"OK", StringId::CAPTION_DLG_OK, kIdOk},
    {MessageButton::Cancel, u"Cancel", StringId::CAPTION_DLG_CANCEL, kIdCancel},
    {MessageButton::Abort, u"Abort", StringId::CAPTION_DLG_ABORT, kIdAbort},
    {MessageButton::Retry, u"Retry", StringId::CAPTION_DLG_RETRY, kIdRetry},
    {MessageButton::Ignore, u"Ignore", StringId::CAPTION_DLG_IGNORE, kIdIgnore},
    {MessageButton::All, u"All", StringId::CAPTION_DLG_ALL, kIdAll},
    {MessageButton::NoToAll, u"NoToAll", StringId::CAPTION_DLG_NOTOALL, kIdNoToAll},
    {MessageButton::YesToAll, u"YesToAll", StringId::CAPTION_DLG_YESTOALL, kIdYesToAll},
    {MessageButton::Help, u"Help", StringId::CAPTION_DLG_HELP, -1},
    {MessageButton::Close, u"Close", StringId::CAPTION_DLG_CLOSE, kIdClose},
};

// No range check: the index is the enumerator's position, valid only while kButtons matches the
// enum one to one.
const ButtonInfo& Info(MessageButton button) { return kButtons[static_cast<int>(button)]; }

// A QPointer, so the stored window reads back as null once that widget is destroyed.
QPointer<QWidget>& MainWindow() {
    static QPointer<QWidget> window;
    return window;
}

// An empty std::function means no answerer is installed; callers test it with its bool conversion.
MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

// Scales value by numerator/denominator in floating point and rounds to the nearest integer,
// halves away from zero: MulDiv(7, 10, 4) = 17.5, which gives 18.
int MulDiv(int value, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// Drops every '&', so "&Yes" becomes "Yes" for measuring, accessible names and the clipboard.
QString WithoutAccelerators(QString caption) { return caption.remove(u'&'); }

// Separator line between the sections of ClipboardText: 27 dashes and CRLF.
const QString kDashes = QString(27, u'-') + QStringLiteral("\r\n");

}  // namespace

// Only the icon nibble counts: 0x24 (question icon, Yes/No) masks to 0x20 and gives Confirmation;
// 0 or any unlisted value gives Custom.
MessageKind MessageKindOfStyle(unsigned style) {
    switch (style & 0xF0) {
    case kMbIconWarning: return MessageKind::Warning;
    case kMbIconError: return MessageKind::Error;
    case kMbIconInformation: return MessageKind::Information;
    case kMbIconQuestion: return MessageKind::Confirmation;
    default: return MessageKind::Custom;
    }
}

// Only the low nibble counts; kMbOk (0) and any unlisted value fall to the OK-only set. The list
// order is the left-to-right order of the buttons and the index that the default-button bits pick
// from.
QList<MessageButton> MessageButtonsOfStyle(unsigned style) {
    using B = MessageButton;
    switch (style & 0x0F) {
    case kMbOkCancel: return {B::Ok, B::Cancel};
    case kMbAbortRetryIgnore: return {B::Abort, B::Retry, B::Ignore};
    case kMbYesNoCancel: return {B::Yes, B::No, B::Cancel};
    case kMbYesNo: return {B::Yes, B::No};
    case kMbRetryCancel: return {B::Cancel, B::Retry};
    default: return {B::Ok};
    }
}

// Sets made by MessageButtonsOfStyle always hold OK, Yes or Retry; nullopt comes only from a list
// given by other callers.
std::optional<MessageButton> DefaultMessageButton(const QList<MessageButton>& buttons) {
    for (MessageButton b : {MessageButton::Ok, MessageButton::Yes, MessageButton::Retry})
        if (buttons.contains(b)) return b;
    return std::nullopt;
}

std::optional<MessageButton> DefaultMessageButtonOfStyle(unsigned style) {
    const QList<MessageButton> buttons = MessageButtonsOfStyle(style);
    // DefButton3 wins when both bits are set. Yes/No with DefButton2 picks index 1, No. OK with
    // DefButton2 finds index 1 outside the one-button set and falls back to OK.
    const qsizetype chosen = (style & kMbDefButton3) != 0 ? 2 : (style & kMbDefButton2) != 0 ? 1 : 0;
    if (chosen > 0 && chosen < buttons.size()) return buttons.at(chosen);
    return DefaultMessageButton(buttons);
}

// Abort/Retry/Ignore has none of the three, so Escape gets nullopt there.
std::optional<MessageButton> EscapeMessageButton(const QList<MessageButton>& buttons) {
    for (MessageButton b : {MessageButton::Cancel, MessageButton::No, MessageButton::Ok})
        if (buttons.contains(b)) return b;
    return std::nullopt;
}

QString MessageButtonName(MessageButton button) { return QString::fromUtf16(Info(button).name); }
// Read from the string table at each call, so a dialog built after a language change shows the new
// captions.
QString MessageButtonCaption(MessageButton button) { return Str(Info(button).caption); }
int MessageButtonResult(MessageButton button) { return Info(button).result; }

QString ApplicationTitle() { return Str(StringId::PRODUCT_NAME); }

// Custom, and any value outside the switch, falls through to the product name.
QString MessageKindTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning: return Str(StringId::CAPTION_DLG_WARNING);
    case MessageKind::Error: return Str(StringId::CAPTION_DLG_ERROR);
    case MessageKind::Information: return Str(StringId::CAPTION_DLG_INFORMATION);
    case MessageKind::Confirmation: return Str(StringId::CAPTION_DLG_CONFIRM);
    case MessageKind::Custom: break;
    }
    return ApplicationTitle();
}

void SetMainWindowForMessages(QWidget* window) { MainWindow() = window; }

// Converting the QPointer gives null when the main window is gone, so the product name is then
// used.
QString DefaultMessageTitle() {
    QWidget* main = MainWindow();
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != main) return active->windowTitle();
    if (main != nullptr) return main->windowTitle();
    return ApplicationTitle();
}

// kind_ and buttons_ both come from the same style bits, so the default button found below is
// always one of buttons_.
TMessageForm::TMessageForm(const QString& text, unsigned styleBits, const QString& title, QWidget* parent)
    : QDialog(parent), kind_(MessageKindOfStyle(styleBits)), text_(text), buttons_(MessageButtonsOfStyle(styleBits)) {
    // The dialog, icon, label and buttons get fixed object names by which findChild can look them
    // up.
    setObjectName(QStringLiteral("MessageForm"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The custom kind ignores the given title.
    if (kind_ == MessageKind::Custom)
        setWindowTitle(ApplicationTitle());
    else
        setWindowTitle(title.isEmpty() ? MessageKindTitle(kind_) : title);

    // SP_CustomBase marks "no icon": the custom kind leaves icon_ null, and BuildLayout then
    // leaves out the icon column.
    QStyle::StandardPixmap standard = QStyle::SP_CustomBase;
    switch (kind_) {
    case MessageKind::Warning: standard = QStyle::SP_MessageBoxWarning; break;
    case MessageKind::Error: standard = QStyle::SP_MessageBoxCritical; break;
    case MessageKind::Information: standard = QStyle::SP_MessageBoxInformation; break;
    case MessageKind::Confirmation: standard = QStyle::SP_MessageBoxQuestion; break;
    case MessageKind::Custom: break;
    }
    if (standard != QStyle::SP_CustomBase) {
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("Image"));
        // 32 by 32, the size BuildLayout reserves for the icon (kIcon).
        icon_->setPixmap(style()->standardIcon(standard, nullptr, this).pixmap(32, 32));
        icon_->setAccessibleName(windowTitle());
    }

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("Message"));
    // Messages carry names read from volumes: never interpret them as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The accessible description keeps the text as given, CRLF included, while the label shows it
    // with LF line ends.
    setAccessibleDescription(text);

    const std::optional<MessageButton> defaultButton = DefaultMessageButtonOfStyle(styleBits);
    // buttonWidgets_ is filled in the order of buttons_, so the two lists share indexes; Button()
    // depends on that.
    for (MessageButton b : buttons_) {
        auto* button = new QPushButton(MessageButtonCaption(b), this);
        button->setObjectName(MessageButtonName(b));
        button->setAccessibleName(WithoutAccelerators(MessageButtonCaption(b)));
        // With auto-default off, moving focus does not make another button the default, so Enter
        // keeps pressing the style's default.
        button->setAutoDefault(false);
        // Comparing with an optional is true only when it is engaged and holds this button.
        if (b == defaultButton) button->setDefault(true);
        const int result = MessageButtonResult(b);
        // The result is captured by value; Help's -1 makes its click do nothing.
        connect(button, &QPushButton::clicked, this, [this, result] {
            if (result >= 0) done(result);
        });
        buttonWidgets_.append(button);
    }
    // Comes after the buttons exist, since BuildLayout sizes the row from their captions and size
    // hints.
    BuildLayout(text);
    // Button() cannot return null here, because the default was chosen from the same set as
    // buttons_.
    if (defaultButton) Button(*defaultButton)->setFocus();
}

// Linear search; null for a button this dialog does not have.
QPushButton* TMessageForm::Button(MessageButton button) const {
    const qsizetype index = buttons_.indexOf(button);
    return index < 0 ? nullptr : buttonWidgets_.at(index);
}

// Sizes are in quarters of the average letter width (cx) and eighths of the font height (cy). With
// cx 7 and cy 16: margins 20 and 22, spacings 22 and 24, button gap 7, buttons at least 100 by 29.
void TMessageForm::BuildLayout(const QString& text) {
    QString shown = text;
    // Only the shown copy is converted; text_ keeps CRLF for the clipboard.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message_->setText(shown);

    // The style sheet's fonts and button sizes apply only once polished.
    ensurePolished();
    const QFontMetrics metrics(message_->font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average width of the 52 letters, kept at least 1.
    const int cx = std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(letters) / 52.0)));
    const int cy = metrics.height();
    const int horzMargin = MulDiv(cx, 8, 4) + 6;
    const int vertMargin = MulDiv(cy, 8, 8) + 6;
    const int horzSpacing = MulDiv(cx, 10, 4) + 4;
    const int vertSpacing = MulDiv(cy, 10, 8) + 4;
    const int buttonSpacing = MulDiv(cx, 4, 4);
    int buttonHeight = MulDiv(cy, 14, 8) + 1;
    int buttonWidth = MulDiv(cx, 50, 4) + 12;
    // Every button gets the same width and height, that of the widest caption plus 8 or the
    // largest size hint.
    for (QPushButton* button : buttonWidgets_) {
        buttonWidth = std::max({buttonWidth, metrics.horizontalAdvance(WithoutAccelerators(button->text())) + 8,
                                button->sizeHint().width()});
        buttonHeight = std::max(buttonHeight, button->sizeHint().height());
    }

    constexpr int kTextWidth = 400;
    constexpr int kIcon = 32;
    const int flags = Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs;
    // Wrapping at 400 px with height 0 lets the height grow; the width exceeds 400 only when a
    // word cannot be broken.
    QRect textRect = metrics.boundingRect(QRect(0, 0, kTextWidth, 0), flags, shown);
    if (textRect.width() > kTextWidth) {
        // A single word longer than the line (a path) is broken anywhere rather than widening the window.
        message_->setWordWrap(true);
        textRect = metrics.boundingRect(QRect(0, 0, kTextWidth, 0), flags | Qt::TextWrapAnywhere, shown);
        textRect.setWidth(std::min(textRect.width(), kTextWidth));
        shown.clear();
        // QLabel wraps at word boundaries only, so insert the breaks ourselves.
        QString line;
        // Breaks character by character: when adding a character would pass 400 px, the line so
        // far is ended first. At 10 px a character, lines hold 40 characters. Existing line breaks
        // start a new line.
        for (QChar c : message_->text()) {
            if (c == u'\n') {
                shown += line + c;
                line.clear();
                continue;
            }
            if (metrics.horizontalAdvance(line + c) > kTextWidth) {
                shown += line + u'\n';
                line.clear();
            }
            line += c;
        }
        shown += line;
        message_->setText(shown);
        // Measured again on the text with the inserted breaks.
        textRect = metrics.boundingRect(QRect(0, 0, kTextWidth, 0), flags, shown);
    }
    // Slack for the label's own line breaking.
    const int textWidth = textRect.width() + 4;
    const int textHeight = textRect.height();

    // With an icon, the block adds the icon column and is at least 32 px high.
    int blockWidth = textWidth;
    int blockHeight = textHeight;
    if (icon_ != nullptr) {
        blockWidth += horzSpacing + kIcon;
        blockHeight = std::max(blockHeight, kIcon);
    }
    const int count = static_cast<int>(buttonWidgets_.size());
    // Three 100 px buttons with 7 px gaps make a 314 px row.
    const int rowWidth = count * buttonWidth + (count - 1) * buttonSpacing;
    // The dialog is fixed at the wider of the text block and the button row plus margins. A 358 px
    // block gives 40 + 358 = 398 px.
    const int clientWidth = 2 * horzMargin + std::max(blockWidth, rowWidth);
    const int clientHeight = blockHeight + buttonHeight + vertSpacing + 2 * vertMargin;
    setFixedSize(clientWidth, clientHeight);

    // In right-to-left layouts place() mirrors each x across the client width, so the icon and
    // buttons swap sides.
    const bool mirrored = QGuiApplication::isRightToLeft();
    auto place = [&](QWidget* widget, QRect r) {
        if (mirrored) r.moveLeft(clientWidth - r.left() - r.width());
        widget->setGeometry(r);
    };
    if (icon_ != nullptr) place(icon_, QRect(horzMargin, vertMargin, kIcon, kIcon));
    // The label is as tall as the block, so with AlignVCenter a short text sits centred beside the
    // icon.
    place(message_, QRect(blockWidth - textWidth + horzMargin, vertMargin, textWidth, blockHeight));
    // The row is right-aligned: 398 − 314 − 20 puts the first button at x = 64.
    int x = clientWidth - rowWidth - horzMargin;
    const int y = blockHeight + vertMargin + vertSpacing;
    for (QPushButton* button : buttonWidgets_) {
        place(button, QRect(x, y, buttonWidth, buttonHeight));
        x += buttonWidth + buttonSpacing;
    }
}

// Title, original text, then the current button captions, each followed by three spaces, between
// lines of dashes.
QString TMessageForm::ClipboardText() const {
    QString captions;
    for (QPushButton* button : buttonWidgets_) captions += WithoutAccelerators(button->text()) + QStringLiteral("   ");
    const QString crlf = QStringLiteral("\r\n");
    return kDashes + windowTitle() + crlf + kDashes + text_ + crlf + kDashes + captions + crlf + kDashes;
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
    // The test uses & on the modifiers, so Ctrl+Shift+C copies too; the beep signals the copy.
    if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
        QApplication::beep();
        QGuiApplication::clipboard()->setText(ClipboardText());
        event->accept();
        return;
    }
    // The key is accepted even when no button applies, so QDialog's own Escape handling, which
    // would close with 0, does not run.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // Without a Cancel, No or OK button Escape does nothing.
        if (const std::optional<MessageButton> escape = EscapeMessageButton(buttons_))
            done(MessageButtonResult(*escape));
        return;
    }
    QDialog::keyPressEvent(event);
}

// An OK-only question shows a warning or information notice and counts as yes however it closes.
// Otherwise only Yes returns true; Escape (No) and closing (0) return false.
bool ShowQuestion(const Question& question) {
    unsigned style = question.warning ? kMbIconWarning : kMbIconQuestion;
    if (question.buttons == Question::Buttons::Ok) {
        ShowMessageBox(question.text, question.warning ? kMbIconWarning : kMbIconInformation);
        return true;
    }
    style |= kMbYesNo;
    // DefButton2 on Yes/No makes No the default.
    if (question.safeIsNo) style |= kMbDefButton2;
    return ShowMessageBox(question.text, style) == kIdYes;
}

// Each answer goes to the asked question's Answered, whose result is the next question; the loop
// stops when it gives none.
void AskThrough(std::optional<Question> question) {
    while (question) {
        const Question asked = std::move(*question);
        question = asked.Answered(ShowQuestion(asked));
    }
}

bool ConfirmWriteOnSource() { return ShowQuestion(OnSourceQuestion()); }

// value_or evaluates DefaultMessageTitle even when a title is given. With an answerer installed,
// its return value is the result and no dialog is built.
int ShowMessageBox(const QString& text, unsigned style, const std::optional<QString>& title) {
    const MessageKind kind = MessageKindOfStyle(style);
    QString shownTitle = title.value_or(DefaultMessageTitle());
    if (kind == MessageKind::Custom) shownTitle = ApplicationTitle();
    if (const MessageBoxAnswerer& answerer = Answerer()) {
        return answerer(MessageBoxRequest{text, style, shownTitle, kind, MessageButtonsOfStyle(style)});
    }
    // Parent: the active window, else the main window; the dialog is centred on the parent's
    // screen, or on the primary one.
    QWidget* parent = QApplication::activeWindow();
    if (parent == nullptr) parent = MainWindow();
    TMessageForm form(text, style, shownTitle, parent);
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    // exec returns the value passed to done(), or 0 when the dialog closes any other way.
    return form.exec();
}

// Same title and answerer rules as ShowMessageBox, but the answerer's return value is dropped.
void ShowNoticeLater(const QString& text, unsigned style) {
    const MessageKind kind = MessageKindOfStyle(style);
    QString shownTitle = kind == MessageKind::Custom ? ApplicationTitle() : DefaultMessageTitle();
    if (const MessageBoxAnswerer& answerer = Answerer()) {
        answerer(MessageBoxRequest{text, style, shownTitle, kind, MessageButtonsOfStyle(style)});
        return;
    }
    QWidget* parent = QApplication::activeWindow();
    if (parent == nullptr) parent = MainWindow();
    // Allocated on the heap and deleted on close, because open() returns at once and the form
    // outlives this call.
    auto* form = new TMessageForm(text, style, shownTitle, parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    form->open();
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { Answerer() = std::move(answerer); }

// The current answerer moves into previous_ before the new one is installed; the destructor moves
// it back, so nested scopes restore in reverse order.
ScopedMessageBoxAnswerer::ScopedMessageBoxAnswerer(MessageBoxAnswerer answerer) : previous_(std::move(Answerer())) {
    Answerer() = std::move(answerer);
}

ScopedMessageBoxAnswerer::~ScopedMessageBoxAnswerer() { Answerer() = std::move(previous_); }

}  // namespace vormand
