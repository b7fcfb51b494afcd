// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard window driven as a user drives it, against generated images:
// the whole road from the image to the dated folder, every guard's message,
// the NTFS road without the mode page, cancels and the close query.
#include "app/window_test_support.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/drive_page.h"
#include "app/wizard/main_window.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"
#include "app/wizard/single_instance.h"
#include "app/wizard/step_indicator.h"
#include "core/texts/string_table.h"

#include "app/window_road.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <utility>
#include <unistd.h>
#include <thread>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

// Records the addresses the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class WizardTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    QString fatImage_;
    QString ntfsImage_;
    QString bigFileImage_;
    QString sparseImage_;
    QString emptyImage_;
    UrlCatcher urls_;
    QStringList asked_;
    // Answers by message text; anything unlisted gets Yes.
    QHash<QString, int> answers_;
    // Runs while a question is up, before it is answered.
    std::function<void()> beforeAnswer_;
    std::unique_ptr<ScopedMessageBoxAnswerer> answerer_;

    std::unique_ptr<MainWindow> MakeWindow(const QString& source) {
        MainWindow::Options options;
        options.settingsFile = work_.filePath(u"settings.ini"_s);
        options.source = source;
        auto window = std::make_unique<MainWindow>(options);
        window->SetFolderChooser([this] { return work_.filePath(u"out"_s); });
        window->show();
        return window;
    }
    void Next(MainWindow& window) { window.NextButton()->click(); }
    bool WaitScan(MainWindow& window) {
        return QTest::qWaitFor([&] { return !window.ScanRunning(); }, 120000);
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        // No secret store answers here (and the user's own is never asked).
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        qputenv("XDG_DATA_HOME", work_.filePath(u"data"_s).toUtf8());
        QDesktopServices::setUrlHandler(u"file"_s, &urls_, "open");
        QDesktopServices::setUrlHandler(u"https"_s, &urls_, "open");
        answerer_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& request) {
            asked_ << request.text;
            if (beforeAnswer_) std::exchange(beforeAnswer_, {})();
            return answers_.value(request.text, kIdYes);
        });
        const QString fixtures = qEnvironmentVariable("KOLVEX_FIXTURES_DIR");
        const QString source = qEnvironmentVariable("KOLVEX_SOURCE_DIR");
        QVERIFY2(!fixtures.isEmpty() && !source.isEmpty(), "run through ctest");
        fatImage_ = fixtures + u"/fat/fat16.img"_s;
        QVERIFY(QFile::exists(fatImage_));
        ntfsImage_ = work_.filePath(u"ntfs-basic.img"_s);
        QVERIFY(Run(u"gzip -dc '%1/tests/fixtures/ntfs/ntfs-basic.img.gz' > '%2'"_s.arg(source, ntfsImage_)));
        // One deleted file large enough that its restore is still running
        // when cancelled, and a large empty FAT32 volume for the full scan.
        emptyImage_ = work_.filePath(u"empty.img"_s);
        QVERIFY(Run(u"mkfs.fat -F 16 -C '%1' 16384 >/dev/null"_s.arg(emptyImage_)));
        bigFileImage_ = work_.filePath(u"bigfile.img"_s);
        sparseImage_ = work_.filePath(u"sparse.img"_s);
        QVERIFY(Run(u"export MTOOLS_SKIP_CHECK=1; mkfs.fat -F 32 -C '%1' 262144 >/dev/null; "
                    u"head -c 150000000 /dev/urandom | base64 > '%3/BIG.TXT'; "
                    u"mcopy -i '%1' '%3/BIG.TXT' ::/BIG.TXT; mdel -i '%1' ::/BIG.TXT; "
                    u"mkfs.fat -F 32 -C '%2' 8388608 >/dev/null"_s.arg(bigFileImage_, sparseImage_, work_.path())));
    }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
    }

    void init() {
        asked_.clear();
        answers_.clear();
        QDir(work_.filePath(u"out"_s)).removeRecursively();
        QDir().mkpath(work_.filePath(u"out"_s));
        QFile::remove(work_.filePath(u"settings.ini"_s));
    }

    void wholeRoadFromImageToDatedFolder() {
        auto window = MakeWindow(fatImage_);
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
        QCOMPARE(window->SelectedDisk(), QFileInfo(fatImage_).absoluteFilePath());
        QCOMPARE(window->DriveList()->Selected(), window->SelectedDisk());
        QCOMPARE(window->Steps()->Steps().count, 9);
        QCOMPARE(window->Steps()->Steps().current, 1);

        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageMode));
        QVERIFY(!window->NextButton()->isEnabled());
        window->Mode()->FastButton()->click();
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        QCOMPARE(window->NextButton()->text(), Str(StringId::CAPTION_SCAN));

        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageProgress));
        QVERIFY(!window->BackButton()->isVisible());
        QVERIFY(WaitScan(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        const int found = window->Results()->List()->model()->rowCount();
        QVERIFY(found >= 2);
        QVERIFY(window->Controller().catalogue().AllMarked());
        QCOMPARE(window->Steps()->Steps().current, 5);

        // "ПРОСМОТР" is there exactly while a file is selected (the preview
        // window itself has its own test); a list that took the focus has
        // chosen its first file.
        QCOMPARE(window->ThirdButton()->isEnabled(), window->Results()->CurrentRow() >= 0);
        window->Results()->SelectRow(0);
        QVERIFY(window->ThirdButton()->isEnabled());

        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        window->Targets()->Button(1)->click();
        QCOMPARE(window->CurrentPage(), int(PageSaving));
        QVERIFY(restored.wait(60000));
        QCOMPARE(window->CurrentPage(), int(PageFinal));
        QCOMPARE(window->Steps()->Steps().current, 8);
        QVERIFY(asked_.isEmpty());

        const QString folder = window->RestFolder();
        QCOMPARE(folder, work_.filePath(u"out"_s) + u"/Vormand - "_s +
                             QDate::currentDate().toString(u"dd.MM.yyyy"_s) + u'/');
        // Every restored file is byte-identical to a deleted original.
        QHash<QString, QString> expected;  // md5 -> manifest path
        QFile manifest(QString(fatImage_).replace(u".img"_s, u".manifest.tsv"_s));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        for (const QByteArray& line : manifest.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 4 && fields[3] == "yes") expected.insert(QString::fromLatin1(fields[2]), QString::fromUtf8(fields[0]));
        }
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), found);
        for (const QString& name : files) QVERIFY2(expected.contains(Md5(folder + name)), qPrintable(name));
        QVERIFY(files.contains(u"Море и солнце.txt"_s));
        QVERIFY(!window->Final()->Result()->text().isEmpty());

        urls_.opened.clear();
        window->Final()->OpenButton()->click();
        QCOMPARE(urls_.opened.value(0), QUrl::fromLocalFile(folder));
        // No launcher takes the folder: the user is told where it is.
        QDesktopServices::unsetUrlHandler(u"file"_s);
        const QString path = qEnvironmentVariable("PATH");
        qputenv("PATH", "/nonexistent");
        asked_.clear();
        window->Final()->OpenButton()->click();
        qputenv("PATH", path.toLocal8Bit());
        QDesktopServices::setUrlHandler(u"file"_s, &urls_, "open");
        QCOMPARE(asked_, QStringList{CannotOpenNotice(QUrl::fromLocalFile(folder)).text});
        QVERIFY(asked_.value(0).contains(folder));

        // A new search starts again from the welcome page.
        window->ThirdButton()->click();
        QCOMPARE(window->CurrentPage(), int(PageWelcome));
    }

    // "Open disk image..." on an MBR image with two FAT partitions offers
    // each partition as a source of its own and the whole image after them;
    // the fast scan of the second finds and restores its deleted files and
    // no other's. An image without a table stays one entry.
    void openImageOffersEachPartition() {
        const QString image =
            QFileInfo(qEnvironmentVariable("KOLVEX_FIXTURES_DIR") + u"/partitions/mbr-two-fat.img"_s).absoluteFilePath();
        QVERIFY(QFile::exists(image));
        auto window = MakeWindow(QString());
        Next(*window);  // welcome -> drives
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
        QString chosen;
        window->SetImageChooser([&] { return chosen; });
        auto* open = window->findChild<QPushButton*>(u"ButtonOpenImage"_s);
        QVERIFY(open);
        QListWidget* list = window->DriveList()->List();
        const auto offered = [&](const QString& path) {
            QStringList devices;
            for (int i = 0; i < list->count(); ++i) {
                const QString device = list->item(i)->data(Qt::UserRole + 1).toString();
                if (device == path || device.startsWith(path + u'/')) devices << device;
            }
            return devices;
        };

        const QString plain = QFileInfo(fatImage_).absoluteFilePath();
        chosen = plain;
        open->click();
        QCOMPARE(offered(plain), QStringList{plain});
        QCOMPARE(window->SelectedDisk(), plain);

        chosen = image;
        open->click();
        QCOMPARE(offered(image), (QStringList{image + u"/p1"_s, image + u"/p2"_s, image}));
        QCOMPARE(window->SelectedDisk(), image + u"/p1"_s);
        QCOMPARE(window->DriveList()->Selected(), image + u"/p1"_s);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole + 1).toString() == image + u"/p2"_s) list->setCurrentRow(i);
        QCOMPARE(window->SelectedDisk(), image + u"/p2"_s);

        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageMode));
        window->Mode()->FastButton()->click();
        Next(*window);
        QVERIFY(WaitScan(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        // The deleted text files of the second partition (its other files
        // are of no format the options offer); the first partition has one too.
        QSet<QString> expected;
        QFile manifest(QString(image).replace(u".img"_s, u".tsv"_s));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        for (const QByteArray& line : manifest.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 3 && fields[0] == "2" && fields[1].endsWith(".txt"))
                expected.insert(QString::fromLatin1(fields[3]));
        }
        QCOMPARE(expected.size(), 1);
        QCOMPARE(window->Results()->List()->model()->rowCount(), int(expected.size()));

        Next(*window);
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        window->Targets()->Button(1)->click();
        QVERIFY(restored.wait(60000));
        QSet<QString> got;
        const QString folder = window->RestFolder();
        for (const QString& name : QDir(folder).entryList(QDir::Files)) got.insert(Md5(folder + name));
        QCOMPARE(got, expected);
    }

    // "Image this card first" from the drive page: the copy shows its
    // progress, then the image is the source and the wizard goes on.
    void imageFirstBecomesTheSourceAndGoesOn() {
        auto window = MakeWindow(fatImage_);
        const QString folder = work_.filePath(u"images"_s);
        QVERIFY(QDir().mkpath(folder));
        window->SetFolderChooser([folder] { return folder; });
        window->DriveList()->ImageFirstButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(window->CurrentPage(), int(PageMode), 30000);
        QVERIFY(asked_.isEmpty());
        QCOMPARE(QFileInfo(window->SelectedDisk()).absolutePath(), folder);
        QCOMPARE(Md5(window->SelectedDisk()), Md5(fatImage_));
        QTRY_VERIFY(!window->findChild<QDialog*>(u"FormImaging"_s));
    }

    void driveListKeepsTheHighlightAndDoubleClickGoesOn() {
        auto window = MakeWindow(ntfsImage_);
        QVERIFY(window->AddSource(fatImage_));
        QListWidget* list = window->DriveList()->List();
        QVERIFY(list->count() >= 2);
        const QString fat = QFileInfo(fatImage_).absoluteFilePath();
        QCOMPARE(window->DriveList()->Selected(), fat);
        window->DriveList()->RefreshButton()->click();
        QCOMPARE(window->DriveList()->Selected(), fat);
        QCOMPARE(window->SelectedDisk(), fat);

        // A click picks the other image; a double-click on it acts as Next.
        QListWidgetItem* ntfs = nullptr;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::AccessibleTextRole).toString().contains(u"ntfs-basic"_s)) ntfs = list->item(i);
        QVERIFY(ntfs);
        const QPoint centre = list->visualItemRect(ntfs).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(window->SelectedDisk(), ntfsImage_);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(window->CurrentPage(), int(PageOptions));
    }

    void guardsStopWithTheirMessages() {
        auto window = MakeWindow(fatImage_);
        Next(*window);
        window->Mode()->FastButton()->click();

        // No format checked.
        OptionsPage* options = window->OptionsView();
        for (int g = 0; g < kFormatGroupCount; ++g) {
            GroupCheckBox* group = options->GroupBox(static_cast<FormatGroup>(g));
            group->click();
            if (group->checkState() == Qt::Checked) group->click();
        }
        QVERIFY(options->Formats().NoneChecked());
        Next(*window);
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_NO_FORMAT_SELECT)});
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        options->GroupBox(FormatGroup::Documents)->click();

        // No file marked.
        Next(*window);
        QVERIFY(WaitScan(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        QTest::mouseClick(window->Results()->CheckedLabel(), Qt::LeftButton);
        QCOMPARE(window->Controller().catalogue().CountMarked(), 0);
        asked_.clear();
        Next(*window);
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_NO_FILE_SELECT)});
        QCOMPARE(window->CurrentPage(), int(PageResults));

        // Back from the results asks before discarding them.
        asked_.clear();
        answers_[Str(StringId::MSG_GO_BACK_CLEAR)] = kIdNo;
        window->BackButton()->click();
        QCOMPARE(window->CurrentPage(), int(PageResults));
        answers_.clear();
        window->BackButton()->click();
        QCOMPARE(asked_.size(), 2);
        QCOMPARE(window->CurrentPage(), int(PageOptions));
    }

    void formatGroupsAndSizeRange() {
        auto window = MakeWindow(fatImage_);
        OptionsPage* options = window->OptionsView();
        options->FormatBox(Format::Jpeg)->click();
        QCOMPARE(options->GroupBox(FormatGroup::Images)->checkState(), Qt::PartiallyChecked);
        options->GroupBox(FormatGroup::Images)->click();
        QCOMPARE(options->GroupBox(FormatGroup::Images)->checkState(), Qt::Checked);
        QVERIFY(options->FormatBox(Format::Jpeg)->isChecked());

        options->SizeBox()->setCurrentIndex(4);
        QVERIFY(options->CustomRangePanel()->isVisibleTo(options));
        options->EndEdit()->SetValue(3);
        options->StartEdit()->SetValue(5);
        QTRY_COMPARE_WITH_TIMEOUT(options->StartEdit()->Value(), 2, 1000);
        options->StartEdit()->SetValue(5);
        options->EndEdit()->SetValue(1);
        QTRY_COMPARE_WITH_TIMEOUT(options->EndEdit()->Value(), 6, 1000);
    }

    void temporaryFolderDeviceAsks() {
        // A fake system view in which the image is the device that holds
        // the temporary folder.
        const QString root = work_.filePath(u"fake"_s);
        QVERIFY(QDir().mkpath(root + u"/sys/fakedisk"_s) && QDir().mkpath(root + u"/dev"_s));
        QFile::remove(root + u"/dev/fakedisk"_s);
        QVERIFY(QFile::link(fatImage_, root + u"/dev/fakedisk"_s));
        QVERIFY(Run(u"cd '%1' && echo 7:99 > sys/fakedisk/dev && echo 16384 > sys/fakedisk/size && "
                    u"echo '36 1 7:99 / / rw - vfat /dev/fakedisk rw' > mountinfo"_s.arg(root)));
        auto window = MakeWindow(QString());
        DriveEnumerator& drives = window->Drives();
        drives.sysfsRoot = root + u"/sys"_s;
        drives.devRoot = root + u"/dev"_s;
        drives.mountInfoPath = root + u"/mountinfo"_s;
        const QString device = drives.GetTempPathDrive();
        QCOMPARE(device, root + u"/dev/fakedisk"_s);
        QVERIFY(window->AddSource(device));
        Next(*window);  // welcome -> drives
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
        QCOMPARE(window->SelectedDisk(), device);
        answers_[Str(StringId::MSG_TEMP_DISK)] = kIdNo;
        Next(*window);
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_TEMP_DISK)});
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));

        // Yes goes on. A restore folder on the scanned image, mounted for
        // real (fusefat, which does not say what it reads), is warned
        // about, with No as the default answer, and No keeps the target page.
        answers_.clear();
        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageMode));
        window->Mode()->FastButton()->click();
        Next(*window);
        QVERIFY(WaitScan(*window));
        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        const QString card = work_.filePath(u"card"_s);
        QVERIFY(QDir().mkpath(card));
        if (::geteuid() != 0 || !Run(u"command -v fusefat >/dev/null"_s)) QSKIP("mounting the image needs root and fusefat");
        QVERIFY(Run(u"fusefat -o ro '%1' '%2' >/dev/null 2>&1"_s.arg(fatImage_, card)));
        const auto unmount = qScopeGuard([&] { Run(u"umount '%1'"_s.arg(card)); });
        window->SetFolderChooser([card] { return card; });
        const QStringList before = QDir(card).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        MessageBoxRequest warning;
        ScopedMessageBoxAnswerer refuse([&](const MessageBoxRequest& request) {
            warning = request;
            return kIdNo;
        });
        window->Targets()->Button(1)->click();
        QCOMPARE(warning.text, Str(StringId::MSG_QUE_RESTORE_ON_SOURCE));
        QCOMPARE(warning.style, kMbIconWarning | kMbYesNo | kMbDefButton2);
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        // Nothing was written into the chosen folder, not even a probe file.
        QCOMPARE(QDir(card).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }

    void unreadableDevicesAreExplained() {
        if (geteuid() == 0) QSKIP("root reads every device");
        const QString root = work_.filePath(u"locked"_s);
        QVERIFY(QDir().mkpath(root + u"/sys/lockeddisk"_s) && QDir().mkpath(root + u"/dev"_s));
        QVERIFY(Run(u"cd '%1' && echo 8:99 > sys/lockeddisk/dev && echo 2048 > sys/lockeddisk/size && "
                    u"head -c 1048576 /dev/zero > dev/lockeddisk && chmod 000 dev/lockeddisk"_s.arg(root)));
        auto window = MakeWindow(QString());
        window->Drives().sysfsRoot = root + u"/sys"_s;
        window->Drives().devRoot = root + u"/dev"_s;
        Next(*window);
        QVERIFY(window->DriveList()->NoAccessNotice()->isVisible());
        QVERIFY(window->DriveList()->NoAccessNotice()->text().contains(u"disk"_s));
        // Naming such a device says the same.
        QVERIFY(!window->AddSource(root + u"/dev/lockeddisk"_s));
        QCOMPARE(asked_.size(), 1);
        QVERIFY(asked_.first().contains(u"usermod -aG disk"_s));
    }

    void ntfsSkipsTheModePage() {
        auto window = MakeWindow(ntfsImage_);
        QCOMPARE(window->Steps()->Steps().count, 9);
        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        QVERIFY(!window->FullScanChosen());
        QCOMPARE(window->Steps()->Steps().count, 8);
        QCOMPARE(window->Steps()->Steps().current, 2);
        window->BackButton()->click();
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
        QCOMPARE(window->SelectedDisk(), QFileInfo(ntfsImage_).absoluteFilePath());

        // And its fast scan reaches the results.
        Next(*window);
        Next(*window);
        QVERIFY(WaitScan(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        QCOMPARE(window->Steps()->Steps().current, 4);
    }

    // No file system to read: an unformatted card with a photo on it, and a
    // partitioned image's whole-disk entry (its partitions are offered
    // beside it). Next goes to the options with the full scan chosen.
    void sourceWithoutFileSystemGoesOnWithTheFullScan_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("findsFiles");
        QTest::newRow("unformatted card") << u"raw"_s << true;
        // Its files are text, which the full scan finds as well.
        QTest::newRow("whole disk") << u"disk"_s << true;
        QTest::newRow("blank card") << u"blank"_s << false;
    }
    void sourceWithoutFileSystemGoesOnWithTheFullScan() {
        QFETCH(QString, kind);
        QFETCH(bool, findsFiles);
        QString source;
        if (kind == u"raw"_s) {
            source = work_.filePath(u"unformatted.img"_s);
            QVERIFY(Run(u"truncate -s 4M '%1'; convert -size 64x48 gradient:red-blue '%2/p.jpg'; "
                        u"dd if='%2/p.jpg' of='%1' bs=512 seek=100 conv=notrunc status=none"_s.arg(source, work_.path())));
        } else if (kind == u"blank"_s) {
            source = work_.filePath(u"blank.img"_s);
            QVERIFY(Run(u"truncate -s 4M '%1'"_s.arg(source)));
        } else {
            source = QFileInfo(qEnvironmentVariable("KOLVEX_FIXTURES_DIR") + u"/partitions/mbr-two-fat.img"_s)
                         .absoluteFilePath();
        }
        auto window = MakeWindow(QString());
        Next(*window);
        QVERIFY(window->AddSource(source));
        if (kind == u"disk"_s) {
            QListWidget* list = window->DriveList()->List();
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole + 1).toString() == source) list->setCurrentRow(i);
        }
        QCOMPARE(window->SelectedDisk(), source);
        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        QVERIFY(window->FullScanChosen());
        QVERIFY(asked_.isEmpty());
        Next(*window);
        QVERIFY(WaitScan(*window));
        if (findsFiles) {
            QCOMPARE(window->CurrentPage(), int(PageResults));
            if (kind == u"raw"_s) QCOMPARE(window->Results()->List()->model()->rowCount(), 1);
            else QVERIFY(window->Results()->List()->model()->rowCount() > 0);
            window->BackButton()->click();  // asks, Yes
        } else {
            QCOMPARE(asked_, QStringList{Str(StringId::MSG_INF_NOFOUNDFILESFULLSCAN)});
        }
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        window->BackButton()->click();
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
    }

    // After a fast scan of FAT the results suggest the full scan, whose link
    // runs it; NTFS and the full scan's own results do not.
    void fullScanHintAfterTheFastScan() {
        auto window = MakeWindow(fatImage_);
        QVERIFY(ScanFromDrivePage(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        QVERIFY(window->Results()->FullScanHint()->isVisible());
        QSignalSpy scans(window.get(), &MainWindow::scanFinished);
        window->Results()->FullScanLink()->click();
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_QUE_FULL_SCAN)});
        QVERIFY(window->FullScanChosen());
        QVERIFY(scans.wait(120000));
        QCOMPARE(window->Controller().LastMode(), ScanMode::Full);
        QVERIFY(!window->Results()->FullScanHint()->isVisible());

        auto ntfs = MakeWindow(ntfsImage_);
        Next(*ntfs);
        Next(*ntfs);
        QVERIFY(WaitScan(*ntfs));
        QCOMPARE(ntfs->CurrentPage(), int(PageResults));
        QVERIFY(!ntfs->Results()->FullScanHint()->isVisible());
    }

    void emptyCardOffersTheFullScan() {
        auto window = MakeWindow(emptyImage_);
        Next(*window);
        window->Mode()->FastButton()->click();
        // No: back to the options.
        answers_[Str(StringId::MSG_INF_NOFOUNDFILES)] = kIdNo;
        Next(*window);
        QVERIFY(WaitScan(*window));
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_INF_NOFOUNDFILES)});
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        // Yes: the full scan runs at once on the progress page; it finds
        // nothing either and says so.
        answers_.clear();
        asked_.clear();
        QSignalSpy scans(window.get(), &MainWindow::scanFinished);
        Next(*window);
        QVERIFY(QTest::qWaitFor([&] { return scans.count() == 2; }, 60000));
        QCOMPARE(asked_, (QStringList{Str(StringId::MSG_INF_NOFOUNDFILES), Str(StringId::MSG_INF_NOFOUNDFILESFULLSCAN)}));
        QVERIFY(window->FullScanChosen());
        QCOMPARE(window->CurrentPage(), int(PageOptions));
    }

    void cancelScanAndCloseQuery() {
        auto window = MakeWindow(sparseImage_);
        Next(*window);
        window->Mode()->FullButton()->click();
        Next(*window);
        QCOMPARE(window->CurrentPage(), int(PageProgress));
        QVERIFY(window->ScanRunning());

        // No keeps the scan running, on Next and on closing alike.
        answers_[Str(StringId::MSG_INF_CANCELSCAN)] = kIdNo;
        Next(*window);
        QVERIFY(!window->close());
        QCOMPARE(asked_, QStringList(2, Str(StringId::MSG_INF_CANCELSCAN)));
        QVERIFY(window->ScanRunning());
        QVERIFY(window->isVisible());

        answers_.clear();
        QSignalSpy pages(window.get(), &MainWindow::pageChanged);
        Next(*window);
        QVERIFY(WaitScan(*window));
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        QCOMPARE(window->ScanProgress()->Gauge()->value(), 0);
        QVERIFY(window->ScanProgress()->ElapsedLabel()->text().isEmpty());

        // Closing during a scan: Yes cancels and closes.
        Next(*window);
        QVERIFY(window->ScanRunning());
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
    }

    void cancelRestoreAndCloseQuery() {
        auto window = MakeWindow(bigFileImage_);
        QVERIFY(ScanFromDrivePage(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        Next(*window);
        window->Targets()->Button(1)->click();
        QCOMPARE(window->CurrentPage(), int(PageSaving));

        // Closing asks; No stays.
        answers_[Str(StringId::MSG_INF_CANCELRESTORE)] = kIdNo;
        QVERIFY(!window->close());
        answers_.clear();
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        Next(*window);
        QCOMPARE(asked_, QStringList(2, Str(StringId::MSG_INF_CANCELRESTORE)));
        QVERIFY(restored.wait(60000));
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        // What was written under the catalogue's name is gone, and so is the
        // dated folder made for it; the chosen folder stays.
        QVERIFY(!QDir(window->RestFolder()).exists());
        QVERIFY(QDir(work_.filePath(u"out"_s)).exists());
    }

    // Yes to ОТМЕНА given only after the scan or the restore has ended is
    // judged by the state at that time: nothing left to stop, the page the
    // work led to stays usable and no wait cursor is left behind.
    void lateYesAfterTheWorkEndedLeavesThePageUsable() {
        auto window = MakeWindow(bigFileImage_);
        Next(*window);
        window->Mode()->FastButton()->click();
        struct Step {
            const char* what;
            std::function<void()> start;
            std::function<bool()> running;
            int pageAfter;
        };
        const Step steps[] = {
            {"scan", [&] { Next(*window); }, [&] { return window->ScanRunning(); }, int(PageResults)},
            {"restore",
             [&] {
                 Next(*window);
                 window->Targets()->Button(1)->click();
             },
             [&] { return window->RestoreRunning(); }, int(PageFinal)},
        };
        for (const Step& step : steps) {
            step.start();
            if (!step.running()) QSKIP("the work ended before ОТМЕНА could be pressed");
            beforeAnswer_ = [&] { (void)QTest::qWaitFor([&] { return !step.running(); }, 120000); };
            asked_.clear();
            Next(*window);
            QCOMPARE(asked_.size(), 1);
            QCOMPARE(window->CurrentPage(), step.pageAfter);
            QVERIFY2(window->NextButton()->isEnabled(), step.what);
            QVERIFY2(window->cursor().shape() != Qt::WaitCursor, step.what);
        }
        QVERIFY(QDir(window->RestFolder()).exists());
    }

    void discAndFtpTargetsLeadThroughTheDeliveryPages() {
        // A real FTP server on 127.0.0.1 that lets nothing be created, and a
        // file as the disc writer.
        QTemporaryDir serverRoot;
        QProcess server;
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(u"/usr/bin/python3"_s, {qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/tests/servers/ftp_server.py"_s,
                                             u"--root"_s, serverRoot.path(), u"--perm"_s, u"elr"_s});
        QVERIFY(server.waitForReadyRead(10000));
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        const QString image = work_.filePath(u"disc.iso"_s);
        qputenv("VORMAND_BURN_DEVICES", ("stdio:" + image).toUtf8());
        auto window = MakeWindow(fatImage_);
        qunsetenv("VORMAND_BURN_DEVICES");
        QVERIFY(ScanFromDrivePage(*window));
        Next(*window);
        const int marked = window->Controller().catalogue().CountMarked();

        // A file of the user's in the working folder: the program never deletes it.
        const QString appFolder = window->AppFolder();
        QVERIFY(QDir().mkpath(appFolder));
        {
            QFile own(appFolder + u"my_own_photo.jpg"_s);
            QVERIFY(own.open(QIODevice::WriteOnly));
            own.write("mine");
        }

        // FTP: the files are restored into the working folder first.
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        window->Targets()->Button(3)->click();
        QVERIFY(restored.wait(60000));
        QCOMPARE(window->CurrentPage(), int(PageFTPDVD));
        QCOMPARE(window->InnerPage(), int(PageFilesFTP));
        QCOMPARE(window->RestFolder(), window->AppFolder());
        QCOMPARE(QDir(window->AppFolder()).entryList(QDir::Files).size(), marked + 1);
        QVERIFY(QFile::exists(appFolder + u"my_own_photo.jpg"_s));
        QCOMPARE(window->Steps()->Steps().count, 10);
        QCOMPARE(window->NextButton()->text(), Str(StringId::CAPTION_UPLOAD));
        vormand::app::DeliveryPage* page = window->Delivery();
        QVERIFY(page->Folder()->text().startsWith(u"RestoredFiles"_s));
        // No secret store answers here: the page says passwords stay unremembered.
        QVERIFY(QTest::qWaitFor([&] { return page->NoSecretStore()->isVisible(); }, 15000));
        QCOMPARE(page->NoSecretStore()->text(), Str(StringId::CAPTION_NO_SECRET_STORE));
        QVERIFY(!page->ProxyHost()->isEnabled());
        page->UseProxy()->click();
        QVERIFY(page->ProxyHost()->isEnabled());
        page->UseProxy()->click();
        page->SavePassword()->setChecked(false);
        Next(*window);  // no server given
        // The upload runs on from the event loop: the window answers meanwhile.
        QVERIFY(window->Delivery()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !asked_.isEmpty(); }, 30000));
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_FTP_NO_CONNECT)});
        QCOMPARE(window->InnerPage(), int(PageFilesFTP));
        page->Server()->setText(u"127.0.0.1"_s);
        page->Port()->setText(port);
        page->User()->setText(u"user"_s);
        page->Password()->setText(u"secret"_s);
        // The folder cannot be made there: the root-folder question, No keeps
        // the progress page and the connection.
        // The test server offers no TLS: the password goes in clear only
        // after a Yes.
        asked_.clear();
        answers_[Str(StringId::MSG_FTP_PLAIN_PASSWORD)] = kIdYes;
        answers_[Str(StringId::MSG_FTP_NO_FOLDER)] = kIdNo;
        Next(*window);
        QVERIFY(!window->NextButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return asked_.size() >= 2; }, 30000));
        QCOMPARE(asked_, (QStringList{Str(StringId::MSG_FTP_PLAIN_PASSWORD), Str(StringId::MSG_FTP_NO_FOLDER)}));
        QCOMPARE(window->InnerPage(), int(PageFTP));
        QVERIFY(!window->BackButton()->isVisible());
        QVERIFY(page->TransferLog()->count() > 2);
        // Closing and cancelling the transfer both ask; No stays.
        asked_.clear();
        answers_[Str(StringId::MSG_INF_CANCELRESTOREFTP)] = kIdNo;
        QVERIFY(!window->close());
        Next(*window);
        QTRY_COMPARE(asked_, QStringList(2, Str(StringId::MSG_INF_CANCELRESTOREFTP)));
        QCOMPARE(window->InnerPage(), int(PageFTP));
        answers_.clear();
        Next(*window);
        QTRY_COMPARE(window->InnerPage(), int(PageFilesFTP));

        // Back to the targets; the disc reuses the restored files at once.
        window->BackButton()->click();
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        restored.clear();
        window->Targets()->Button(2)->click();
        QCOMPARE(window->CurrentPage(), int(PageFTPDVD));
        QCOMPARE(window->InnerPage(), int(PageFilesDVD));
        QCOMPARE(restored.count(), 0);
        QVERIFY(QTest::qWaitFor([&] { return !window->DeliveryWork()->DiscBusy(); }, 30000));
        QCOMPARE(window->NextButton()->text(), Str(StringId::CAPTION_BURN));
        QVERIFY(page->Devices()->currentText().startsWith(u"stdio:"_s + image));
        QVERIFY(page->FreeSize()->isVisible());
        QVERIFY(page->VolumeLabel()->text().startsWith(u"RESTORE_"_s));
        QVERIFY(page->DiscFolder()->text().startsWith(Str(StringId::REG_DEF_CD_FOLDER)));
        asked_.clear();
        QSignalSpy pages(window.get(), &MainWindow::pageChanged);
        Next(*window);
        QVERIFY(QTest::qWaitFor([&] { return window->CurrentPage() == PageFinal; }, 60000));
        QCOMPARE(asked_, QStringList{Str(StringId::MSG_INF_OK_BURN)});
        // The image holds every restored file, and only those: the user's own
        // file stays in the folder and is not burned.
        QProcess xorriso;
        xorriso.start(u"xorriso"_s, {u"-indev"_s, image, u"-find"_s, u"/"_s, u"-type"_s, u"f"_s});
        QVERIFY(xorriso.waitForFinished(60000));
        const QString burned = QString::fromUtf8(xorriso.readAllStandardOutput());
        QCOMPARE(burned.count(u'\n'), marked);
        QVERIFY(!burned.contains(u"my_own_photo"_s));
        // ОТКРЫТЬ ПАПКУ С ФАЙЛАМИ shows the burned files' working folder.
        urls_.opened.clear();
        window->Final()->OpenButton()->click();
        QCOMPARE(urls_.opened, QList<QUrl>{QUrl::fromLocalFile(appFolder)});
        server.kill();
        server.waitForFinished();
        // Closing removes what the program wrote there, and only that.
        window.reset();
        QCOMPARE(QDir(appFolder).entryList(QDir::Files | QDir::Hidden), QStringList{u"my_own_photo.jpg"_s});
    }

    void languageChangeReachesTheWizardsTexts() {
        auto window = MakeWindow(fatImage_);
        QFile file(work_.filePath(u"Custom.ini"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[VERSION131]\nCAPTION_NEXT=NEXT\nCAPTION_FORMATS_IMG=Images\nCAPTION_HINT_MAXIMIZE=Maximise\n");
        file.close();
        LanguageChoice custom;
        custom.kind = LanguageChoice::Kind::File;
        custom.path = file.fileName();
        QVERIFY(ChangeLanguage(custom));
        QCOMPARE(window->NextButton()->text(), u"NEXT"_s);
        QCOMPARE(window->OptionsView()->GroupBox(FormatGroup::Images)->text(), u"Images"_s);
        QVERIFY(ChangeLanguage(LanguageChoice{}));
        QCOMPARE(window->NextButton()->text(), Localization::BuiltInText(StringId::CAPTION_NEXT));
        QCOMPARE(window->OptionsView()->GroupBox(FormatGroup::Images)->text(),
                 Localization::BuiltInText(StringId::CAPTION_FORMATS_IMG));
    }

    void everyControlHasAnAccessibleName() {
        auto window = MakeWindow(fatImage_);
        QStringList unnamed;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(widget)) continue;
            // Parts Qt builds inside a control (a spin box's line edit, scroll
            // areas' viewports) are named through their control.
            if (widget->parentWidget() && (widget->parentWidget()->focusProxy() == widget ||
                                           widget->focusProxy() == widget->parentWidget()))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    }

    void wholeRoadByKeyboard() {
        auto window = MakeWindow(QString());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto press = [&](Qt::Key key) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : window.get(), key);
        };
        press(Qt::Key_Return);
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
        QVERIFY(window->AddSource(fatImage_));
        press(Qt::Key_Return);
        QCOMPARE(window->CurrentPage(), int(PageMode));
        press(Qt::Key_Space);  // the fast scan has the focus
        QCOMPARE(window->CurrentPage(), int(PageOptions));
        press(Qt::Key_Return);
        QVERIFY(WaitScan(*window));
        QCOMPARE(window->CurrentPage(), int(PageResults));
        // Space unmarks the current file, and marks it again.
        const int marked = window->Controller().catalogue().CountMarked();
        press(Qt::Key_Space);
        QCOMPARE(window->Controller().catalogue().CountMarked(), marked - 1);
        press(Qt::Key_Space);
        QCOMPARE(window->Controller().catalogue().CountMarked(), marked);
        press(Qt::Key_Return);
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        press(Qt::Key_Space);  // the folder target has the focus
        QVERIFY(restored.wait(60000));
        QCOMPARE(window->CurrentPage(), int(PageFinal));
        QCOMPARE(QDir(window->RestFolder()).entryList(QDir::Files).size(), marked);
    }

    void secondStartHandsOverItsSource() {
        auto window = MakeWindow(QString());
        SingleInstance first(work_.filePath(u"instance.sock"_s));
        QVERIFY(first.Listen());
        QObject::connect(&first, &SingleInstance::activationRequested, window.get(),
                         &MainWindow::ActivateFromOtherInstance);
        SingleInstance second(work_.filePath(u"instance.sock"_s));
        QSignalSpy handed(&first, &SingleInstance::activationRequested);
        // The second start blocks in its own process; here a thread stands in.
        std::atomic<bool> taken{false};
        std::thread starter([&] { taken = second.SendToRunning(ntfsImage_); });
        QVERIFY(handed.wait(5000));
        starter.join();
        QVERIFY(taken);
        QCOMPARE(window->CurrentPage(), int(PageSelectDrive));
        QCOMPARE(window->SelectedDisk(), ntfsImage_);
    }
};

QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
