// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page marks a device this user cannot read yet: a padlock on its
// picture, and the same fact for a screen reader and in the tooltip.
#include "app/wizard/drive_page.h"

#include "core/texts/string_table.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QListWidget>
#include <QTest>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

// Checks how the drive page marks entries the user cannot read yet, and that accessible toggles
// and keys select the same row that is current.
class DrivePageTest : public QObject {
    Q_OBJECT

private slots:
    // Every case compares against Str(), so the built-in table is loaded first, whatever an
    // earlier case switched to.
    void init() { Localization::Instance().UseBuiltInTexts(); }

    void lockedDevicesAreMarked() {
        struct Case {
            const char* device;
            bool readable;
            bool opensThroughUDisks;
            bool isImage;
            // The text expected at the start of the description and as the tooltip, or nullopt
            // when no lock mark is expected.
            std::optional<StringId> lock;
        };
        // Readable gets no lock. Unreadable but opened through UDisks gets the password lock.
        // Unreadable otherwise gets the plain lock. An unreadable image gets no lock.
        const Case cases[] = {
            {"/dev/loop1", true, false, false, std::nullopt},
            {"/dev/loop2", false, true, false, StringId::CAPTION_DRIVE_LOCKED_PASSWORD},
            {"/dev/loop3", false, false, false, StringId::CAPTION_DRIVE_LOCKED},
            // An image the user added is opened as a file, never through polkit.
            {"/tmp/card.img", false, false, true, std::nullopt},
        };
        std::vector<DriveInfo> drives;
        for (const Case& c : cases) {
            DriveInfo drive;
            drive.device = QString::fromLatin1(c.device);
            drive.label = u"CARD"_s;
            drive.fileSystem = u"FAT32"_s;
            drive.removable = true;
            drive.readable = c.readable;
            drive.opensThroughUDisks = c.opensThroughUDisks;
            drive.isImage = c.isImage;
            // 1 << 30 is 1,073,741,824 bytes, the same for every entry, so only the lock fields
            // differ between pictures.
            drive.totalBytes = 1 << 30;
            drives.push_back(drive);
        }
        DrivePage page;
        // An empty second argument passes no drive to select.
        page.Fill(drives, QString());
        QCOMPARE(page.EntryCount(), int(std::size(cases)));

        // Where the padlock sits, an unlocked card's picture is empty.
        const QPoint lockSpot(40, 44);
        // Row 0 is the readable card with no lock, so its pixel at (40, 44) is the reference for
        // "no padlock".
        const QRgb bare = Picture(page, 0).pixel(lockSpot);
        for (int i = 0; i < page.EntryCount(); ++i) {
            const Case& c = cases[i];
            const QListWidgetItem* item = page.List()->item(i);
            const QString description = item->data(Qt::AccessibleDescriptionRole).toString();
            const QString tip = item->data(Qt::ToolTipRole).toString();
            const bool drawn = Picture(page, i).pixel(lockSpot) != bare;
            if (c.lock) {
                // The lock text must open the description; more text may follow it.
                QVERIFY2(description.startsWith(Str(*c.lock)), qPrintable(description));
                QCOMPARE(tip, Str(*c.lock));
                QVERIFY2(drawn, c.device);
            } else {
                QVERIFY2(!description.contains(Str(StringId::CAPTION_DRIVE_LOCKED)) &&
                             !description.contains(Str(StringId::CAPTION_DRIVE_LOCKED_PASSWORD)),
                         qPrintable(description));
                QVERIFY(tip.isEmpty());
                // An image has a different picture, so comparing it with the card's bare pixel
                // proves nothing; only that it has no lock text is checked.
                if (!c.isImage) QVERIFY2(!drawn, c.device);
            }
        }
    }

    // A screen reader's Toggle (or the keyboard) chooses the drive the
    // wizard goes on with: selected and current are one.
    void toggleChoosesTheDrive() {
        std::vector<DriveInfo> drives(3);
        for (size_t i = 0; i < drives.size(); ++i) {
            // Gives /tmp/card0.img, /tmp/card1.img and /tmp/card2.img. These are images, so no
            // lock mark gets in the way.
            drives[i].device = u"/tmp/card%1.img"_s.arg(i);
            drives[i].isImage = true;
        }
        DrivePage page;
        // Row 2 is selected from the start, which the Down key below relies on.
        page.Fill(drives, drives[2].device);
        // The spy starts after Fill, so any signal Fill emits is not counted.
        QSignalSpy chosen(&page, &DrivePage::selectionChanged);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page.List());
        const auto toggle = [&](int row) {
            // The toggle goes through the list's accessible table cell in column 0, the way a
            // screen reader reaches it.
            QAccessibleInterface* item = list->tableInterface()->cellAt(row, 0);
            item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            return item;
        };
        // Row 0 is toggled twice: the second toggle must keep it selected instead of clearing it.
        for (int row : {0, 0, 1}) {
            QAccessibleInterface* item = toggle(row);
            QCOMPARE(page.Selected(), drives[size_t(row)].device);
            QVERIFY(item->state().selected);
            QCOMPARE(page.List()->selectedItems().size(), 1);
            QCOMPARE(page.List()->selectedItems().first(), page.List()->currentItem());
            QCOMPARE(chosen.last().at(0).toString(), drives[size_t(row)].device);
        }
        // Two signals for three toggles: repeating row 0 emitted nothing, since chosen.last() was
        // still row 0's signal.
        QCOMPARE(chosen.count(), 2);
        page.List()->setFocus();
        // From row 1, Down must move both the current row and the selection to row 2.
        QTest::keyClick(page.List(), Qt::Key_Down);
        QCOMPARE(page.Selected(), drives[2].device);
        QCOMPARE(page.List()->selectedItems().first(), page.List()->currentItem());
    }

private:
    static QImage Picture(const DrivePage& page, int row) {
        // Assumes each row has an item widget holding a QLabel named ImageSelDisk; otherwise the
        // dereference fails.
        const QWidget* entry = page.List()->itemWidget(page.List()->item(row));
        const auto* image = entry->findChild<QLabel*>(u"ImageSelDisk"_s);
        return image->pixmap().toImage();
    }
};

QTEST_MAIN(DrivePageTest)
#include "drive_page_test.moc"
