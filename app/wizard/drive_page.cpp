// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/drive_page.h"

#include "app/controls/hidden_rows.h"
#include "app/controls/skin.h"
#include "app/results/choice_selection.h"
#include "core/texts/string_table.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// Item data role under which each list row keeps its device string. The selection signal,
// Selected() and the matching loop in Fill all read it.
constexpr int kDeviceRole = Qt::UserRole + 1;

// A source shows as locked when it cannot be read and is not a disk image. An image file never
// gets the padlock, whatever its readable flag says.
bool Locked(const DriveInfo& drive) { return !drive.readable && !drive.isImage; }

// What the lock means, for the tooltip and for a screen reader.
QString LockText(const DriveInfo& drive) {
    // An empty result tells Fill that the drive has no tooltip and no lock prefix.
    if (!Locked(drive)) return {};
    // The caption depends on whether the device opens through UDisks, so the text can point to the
    // password route instead of the plain one.
    return Str(drive.opensThroughUDisks ? StringId::CAPTION_DRIVE_LOCKED_PASSWORD : StringId::CAPTION_DRIVE_LOCKED);
}

// A padlock in the picture's lower right corner.
void DrawLock(QPainter& p) {
    // The coordinates are in the 48×48 picture. The shackle arc spans x 31–41 from y 25, and its
    // two short legs drop to y 33, where the body starts.
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(31, 25, 10, 12), 0, 180 * 16);
    p.drawLine(QPointF(31, 31), QPointF(31, 33));
    p.drawLine(QPointF(41, 31), QPointF(41, 33));
    // The body is drawn after the shackle, so it covers the shackle's lower ends.
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0xe0, 0xa1, 0x1b));
    p.drawRoundedRect(QRectF(28, 33, 16, 13), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x3a, 0x3a));
    p.drawEllipse(QRectF(34.5, 37, 3, 3));
}

// The entry's picture: a memory card for removable sources, a disk otherwise.
QPixmap DrivePicture(const DriveInfo& drive) {
    // The picture is a fixed 48×48 pixmap. It is cleared to transparent so the list's background
    // shows around the shape.
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // An image takes the first colour even when it is also removable. Removable non-image devices
    // take the second colour, and everything else takes the third.
    const QColor body = drive.isImage ? QColor(0x5b, 0x6b, 0x8c) : drive.removable ? QColor(0x2f, 0x7d, 0xd1)
                                                                                    : QColor(0x4a, 0x55, 0x66);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // Only removable non-image sources get the card shape. A removable image falls to the disk
    // branch with its two text lines.
    if (drive.removable && !drive.isImage) {
        // The card has a cut top-right corner, from (32,4) to (38,10).
        QPolygonF card({{12, 4}, {32, 4}, {38, 10}, {38, 44}, {12, 44}});
        p.drawPolygon(card);
        p.setBrush(QColor(0xf2, 0xc1, 0x4e));
        // Four contacts are drawn at x = 15, 20.5, 26 and 31.5, each 3 wide and 8 tall.
        for (int i = 0; i < 4; ++i) p.drawRect(QRectF(15 + i * 5.5, 7, 3, 8));
    } else {
        p.drawRoundedRect(QRectF(4, 12, 40, 26), 5, 5);
        p.setBrush(QColor(0x9f, 0xe0, 0x7a));
        p.drawEllipse(QRectF(34, 28, 5, 5));
        if (drive.isImage) {
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(10, 20), QPointF(28, 20));
            p.drawLine(QPointF(10, 26), QPointF(22, 26));
        }
    }
    // The lock is painted last, so it sits above whichever body was drawn.
    if (Locked(drive)) DrawLock(p);
    return picture;
}

// Builds the row shown inside one list item: the picture on the left, then a column with the name
// and file system on one line, a usage gauge, and the space text. The widget only displays; Fill
// attaches it to the item with setItemWidget.
QWidget* MakeEntry(const DriveInfo& drive, QWidget* parent) {
    auto* entry = new QWidget(parent);
    entry->setObjectName(u"PanelSelDisk"_s);
    entry->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(12, 8, 16, 8);
    row->setSpacing(14);
    auto* image = new QLabel(entry);
    image->setObjectName(u"ImageSelDisk"_s);
    image->setPixmap(DrivePicture(drive));
    row->addWidget(image);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* top = new QHBoxLayout;
    auto* name = MakeLabel(u"LabelSelDisk"_s, drive.DisplayName(), "SUBTITLE", entry);
    auto* fileSystem = MakeLabel(u"LabelFS"_s, drive.FileSystemText(), "HINT", entry);
    top->addWidget(name, 1);
    top->addWidget(fileSystem);
    column->addLayout(top);
    auto* gauge = new QProgressBar(entry);
    gauge->setObjectName(u"GaugeSelDisk"_s);
    gauge->setRange(0, 100);
    // A negative UsedPercent means the free space is unknown. The value is clamped to 0 so the bar
    // stays inside its 0–100 range, and the next line hides it.
    gauge->setValue(std::max(drive.UsedPercent(), 0));
    gauge->setTextVisible(false);
    gauge->setFixedHeight(8);
    gauge->setAccessibleName(drive.DisplayName());
    gauge->setVisible(drive.UsedPercent() >= 0);  // free space is known for mounted volumes only
    column->addWidget(gauge);
    column->addWidget(MakeLabel(u"LabelSize"_s, drive.SpaceText(), "HINT", entry));
    row->addLayout(column, 1);
    // Clicks belong to the list: the entry only shows.
    entry->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Because the entry ignores the mouse, clicks and double-clicks reach the QListWidget and
    // drive its currentItemChanged and itemDoubleClicked signals.
    return entry;
}

}  // namespace

DrivePage::DrivePage(QWidget* parent)
    : PageFrame(u"PageSelectDrive"_s, u"LabelSelectDrive"_s, u"Выберите диск, на котором нужно восстановить файлы"_s,
                parent) {
    // One list holds every source. Each row is a QListWidgetItem with an entry widget set on it.
    list_ = new QListWidget(this);
    list_->setObjectName(u"ScrollBoxDrive"_s);
    list_->setAccessibleName(u"Диски"_s);
    // A screen reader's Toggle or selection chooses the drive the wizard goes on with.
    ChoiceSelection::Install(list_, false);
    // Pixel scrolling makes ScrollPosition and SetScrollPosition pixel offsets, so a position
    // saved before leaving the page can be restored exactly.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSpacing(5);
    // Uniform sizes match the fixed 74-pixel height that Fill gives every item.
    list_->setUniformItemSizes(true);
    HideRowsWhileHidden(list_);
    Body()->addWidget(list_, 1);
    // The caption's %1 is filled by CountLabel::SetCount with the number of unreadable devices.
    // The label stays hidden until ShowNoAccessNotice gets a positive count.
    noAccess_ = new CountLabel(u"Дисков без права на чтение: %1. Чтобы программа видела их, добавьте пользователя "
                               u"в группу disk (sudo usermod -aG disk $USER) и войдите в систему заново."_s,
                               this);
    noAccess_->setObjectName(u"LabelNoAccess"_s);
    SetSkinSection(noAccess_, u"ERROR"_s);
    noAccess_->setWordWrap(true);
    noAccess_->setAlignment(Qt::AlignCenter);
    noAccess_->setVisible(false);
    Body()->addWidget(noAccess_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    refresh_ = new QPushButton(u"ОБНОВИТЬ СПИСОК ДИСКОВ"_s, this);
    refresh_->setObjectName(u"ButtonRefreshDisk"_s);
    refresh_->setAccessibleName(refresh_->text());
    refresh_->setMinimumWidth(276);

    openImage_ = new QPushButton(u"ОТКРЫТЬ ОБРАЗ ДИСКА..."_s, this);
    openImage_->setObjectName(u"ButtonOpenImage"_s);
    openImage_->setAccessibleName(openImage_->text());
    openImage_->setMinimumWidth(276);

    // A failing card is copied once, and the copy scanned.
    imageFirst_ = new QPushButton(u"СНАЧАЛА СДЕЛАТЬ ОБРАЗ ЭТОЙ КАРТЫ"_s, this);
    imageFirst_->setObjectName(u"ButtonImageFirst"_s);
    imageFirst_->setAccessibleName(imageFirst_->text());

    buttons->addWidget(refresh_);
    buttons->addWidget(openImage_);
    buttons->addWidget(imageFirst_);
    buttons->addStretch();
    Body()->addLayout(buttons);

    connect(refresh_, &QPushButton::clicked, this, &DrivePage::refreshRequested);
    connect(openImage_, &QPushButton::clicked, this, &DrivePage::openImageRequested);
    connect(imageFirst_, &QPushButton::clicked, this, &DrivePage::imageFirstRequested);
    // Rebuilding the list in Fill changes the current item through clear() and setCurrentRow. The
    // filling_ flag keeps those changes from being reported as user choices; a null item, as after
    // clear(), is never reported either.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!filling_ && item) emit selectionChanged(item->data(kDeviceRole).toString());
    });
    // The item is made current before activated is sent, so a receiver that reads Selected() sees
    // the double-clicked drive.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        list_->setCurrentItem(item);
        emit activated();
    });
}

// Updates are off and filling_ is set for the whole rebuild. The caller learns the chosen device
// from the return value rather than from selectionChanged.
QString DrivePage::Fill(const std::vector<DriveInfo>& drives, const QString& wanted) {
    filling_ = true;
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (const DriveInfo& drive : drives) {
        auto* item = new QListWidgetItem(list_);
        item->setData(kDeviceRole, drive.device);
        // The entry widget shows the texts; assistive tools read these.
        item->setData(Qt::AccessibleTextRole, drive.DisplayName());
        QString description = drive.FileSystemText() + u", "_s + drive.SpaceText();
        if (const QString lock = LockText(drive); !lock.isEmpty()) {
            description = lock + u". "_s + description;
            item->setData(Qt::ToolTipRole, lock);
        }
        item->setData(Qt::AccessibleDescriptionRole, description);
        item->setSizeHint(QSize(0, 74));
        list_->setItemWidget(item, MakeEntry(drive, list_));
    }
    // Only the first row whose device equals chosen becomes current. If no row matches, for
    // example when chosen is empty, no setCurrentRow call is made.
    const QString chosen = SelectDriveEntry(drives, wanted);
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->data(kDeviceRole).toString() == chosen) {
            list_->setCurrentRow(i);
            break;
        }
    }
    list_->setUpdatesEnabled(true);
    // filling_ is cleared only after the current row is set, so the programmatic selection above
    // emits nothing.
    filling_ = false;
    return chosen;
}

QString DrivePage::Selected() const {
    const QListWidgetItem* item = list_->currentItem();
    // Returns an empty string when no row is current.
    return item ? item->data(kDeviceRole).toString() : QString();
}

void DrivePage::ShowNoAccessNotice(int unreadableDevices) {
    // The count is written even when it is zero, so the label text stays current while it is
    // hidden.
    noAccess_->SetCount(unreadableDevices);
    noAccess_->setVisible(unreadableDevices > 0);
}

// The caption is stored as given. No text is set until SetCount or SetCaption runs.
CountLabel::CountLabel(const QString& caption, QWidget* parent) : QLabel(parent), caption_(caption) {}

void CountLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    // Re-applies the stored count, so swapping the wording for another language keeps the number
    // shown.
    SetCount(count_);
}

void CountLabel::SetCount(int count) {
    count_ = count;
    // QString::arg replaces the lowest-numbered placeholder. A caption "…: %1." with count 3 shows
    // "…: 3.".
    setText(caption_.arg(count));
}

int DrivePage::EntryCount() const { return list_->count(); }

// This is a pixel offset, because the list scrolls per pixel.
int DrivePage::ScrollPosition() const { return list_->verticalScrollBar()->value(); }

void DrivePage::SetScrollPosition(int y) { list_->verticalScrollBar()->setValue(y); }

}  // namespace vormand::app
