// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery session without a window: uploads to a real FTP server
// (pyftpdlib) and burns onto libburn's stdio: pseudo-drive, answering its
// questions through Answer() from the event loop as the window does.
#include "core/net/delivery_session.h"
#include "core/sources/write_gate.h"
#include "core/texts/string_table.h"
#include "qt_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace vormand {
namespace {

// Polls `done` while pumping the event loop in 50 ms slices, with a 5 ms sleep between rounds, so
// queued signals from the session reach their receivers. Returns false once `ms` has passed, by
// default 60 s; callers turn that into a failed ASSERT.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// The predicate never holds, so this always runs the loop for the full `ms`. It lets any late
// signal arrive before a check that none did.
void Settle(int ms) {
    WaitFor([] { return false; }, ms);
}

// The test server on root, speaking plain FTP.
std::unique_ptr<TestServer> StartFtp(const QString& root, const QStringList& more = {}) {
    // Any further arguments follow the root, for example a read limit that slows the server down.
    return std::make_unique<TestServer>(QStringLiteral("ftp_server.py"), QStringList{QStringLiteral("--root"), root} + more);
}

// Runs xorriso with osirrox on against the image and returns its standard output. It waits up to
// 60 s; a failed run yields whatever was printed, possibly nothing.
QString Xorriso(const QString& image, const QStringList& commands) {
    QProcess xorriso;
    xorriso.start(QStringLiteral("xorriso"), QStringList{QStringLiteral("-osirrox"), QStringLiteral("on"),
                                                         QStringLiteral("-indev"), image} +
                                                 commands);
    xorriso.waitForFinished(60000);
    return QString::fromUtf8(xorriso.readAllStandardOutput());
}

// A file that cannot be opened reads as empty, so a comparison fails on its content rather than
// stopping the test.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the session says, and the window's part: the questions are answered
// from the top of the event loop, by answer (Yes when it gives nothing).
struct Recorder {
    // Every connection uses `context` as receiver, so no lambda runs once the Recorder is
    // destroyed.
    explicit Recorder(DeliverySession& session) {
        // Each question is recorded, then answered through a zero-delay single shot. Answer
        // therefore runs from the top of the event loop after the emitter has returned. When
        // `answer` gives nullopt, the question stays open for the test to answer itself.
        QObject::connect(&session, &DeliverySession::question, &context, [this, &session](StringId id) {
            questions << id;
            const std::optional<bool> yes = answer ? answer(id) : std::optional<bool>(true);
            if (yes) QTimer::singleShot(0, &context, [&session, yes] { session.Answer(*yes); });
        });
        QObject::connect(&session, &DeliverySession::message, &context, [this](const QString& text) { messages << text; });
        QObject::connect(&session, &DeliverySession::delivered, &context, [this](const QString& w, const QString& s) {
            where = w;
            summary = s;
            ++deliveries;
        });
        QObject::connect(&session, &DeliverySession::volumeLabelShown, &context,
                         [this](const QString& label) { labels << label; });
        QObject::connect(&session, &DeliverySession::discDevicesShown, &context, [this] { ++readings; });
    }
    QObject context;
    // Left unset, every question is answered Yes.
    std::function<std::optional<bool>(StringId)> answer;  // nullopt: held back
    QList<StringId> questions;
    QStringList messages;
    QStringList labels;
    QString where;
    QString summary;
    // `deliveries` counts delivered signals; `readings` counts discDevicesShown, one per completed
    // device reading.
    int deliveries = 0;
    int readings = 0;
};

class DeliverySessionTest : public ::testing::Test {
protected:
    // Two files with non-ASCII names, of 150000 and 90000 bytes, are written into the working
    // folder and recorded in its manifest. mine.txt is written but never recorded, so the tests
    // can tell the program's files from the user's.
    void SetUp() override {
        app_ = CoreApplicationIfNone();
        // No secret store answers here, and the user's own is never asked.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        ASSERT_TRUE(work_.isValid() && root_.isValid());
        local_ = work_.filePath(QStringLiteral("restored"));
        ASSERT_TRUE(QDir().mkpath(local_));
        store_ = std::make_unique<QSettings>(work_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        files_ = {{QStringLiteral("Фото отпуск.jpg"), QByteArray(150000, 'a')},
                  {QStringLiteral("документ.docx"), QByteArray(90000, 'b')}};
        for (const auto& [fileName, bytes] : files_) {
            const QString path = QDir(local_).filePath(fileName);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            // Recording marks the file as the program's; the tests expect only recorded files to
            // be uploaded, burned and removed afterwards.
            FolderManifest(local_).Record(path);
        }
        QFile own(QDir(local_).filePath(QStringLiteral("mine.txt")));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("the user's own");
    }

    // The password "secret" is the text the settings file is later searched for.
    FtpSettings Fields(int port, const QString& folder = QStringLiteral("up")) const {
        FtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = QString::number(port);
        s.user = QStringLiteral("user");
        s.password = QStringLiteral("secret");
        s.folder = folder;
        return s;
    }

    // A session whose extra burner writes into image.
    std::unique_ptr<DeliverySession> DiscSession(const QString& image) {
        // The stdio: pseudo-drive writes the disc into the image file. It is expected as the last
        // of the device lines.
        auto session = std::make_unique<DeliverySession>(store_.get());
        session->SetExtraDevices({QStringLiteral("stdio:") + image});
        return session;
    }

    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir work_;
    QTemporaryDir root_;
    QString local_;
    std::unique_ptr<QSettings> store_;
    std::map<QString, QByteArray> files_;
};

TEST_F(DeliverySessionTest, UploadDeliversTheFilesAndEmptiesTheWorkingFolder) {
    const auto server = StartFtp(root_.path());
    ASSERT_GT(server->Port(), 0);
    DeliverySession session(store_.get());
    Recorder said(session);
    QList<int> pages;
    QObject::connect(&session, &DeliverySession::viewChanged, &said.context,
                     [&](const DeliveryView& view) { pages << view.innerPage; });
    session.Enter(DeliveryKind::Ftp, local_);
    // Entering for FTP opens the files page. The summary shown there must come back unchanged with
    // the delivered signal.
    EXPECT_EQ(session.InnerPage(), int(PageFilesFTP));
    const QString summary = session.View().filesSummary;
    EXPECT_FALSE(summary.isEmpty());
    session.SetFtpFields(Fields(server->Port()), QStringLiteral("0"));
    session.Next();
    EXPECT_TRUE(session.Uploading());
    ASSERT_TRUE(WaitFor([&] { return said.deliveries > 0; }));
    // The test server offers no TLS: the password went in clear after a Yes.
    EXPECT_EQ(said.questions, QList<StringId>{StringId::MSG_FTP_PLAIN_PASSWORD});
    EXPECT_EQ(said.messages, QStringList{Str(StringId::CAPTION_FTP_DONE)});
    EXPECT_TRUE(pages.contains(int(PageFTP)));
    // The delivered location names user, host, port and folder with a trailing slash, never the
    // password.
    EXPECT_EQ(said.where, QStringLiteral("ftp://user@127.0.0.1:%1/up/").arg(server->Port()));
    EXPECT_EQ(said.summary, summary);
    for (const auto& [fileName, bytes] : files_)
        EXPECT_EQ(ReadFile(root_.filePath(QStringLiteral("up/") + fileName)), bytes) << fileName.toStdString();
    // What the program wrote there is gone; the user's own file stays.
    EXPECT_EQ(QDir(local_).entryList(QDir::Files), QStringList{QStringLiteral("mine.txt")});
    EXPECT_FALSE(session.Uploading());
    // The settings are kept, never the password.
    EXPECT_EQ(LoadFtpSettings(*store_, QDate::currentDate()).host, QStringLiteral("127.0.0.1"));
    // The raw INI text is searched, so the password cannot be present in any form QSettings would
    // write it.
    EXPECT_FALSE(ReadFile(store_->fileName()).contains("secret"));
}

// The cancel question is still open when the transfer ends on its own (the
// server went away): the late Yes changes nothing, and the next upload runs.
TEST_F(DeliverySessionTest, ALateYesToCancelAfterTheUploadEndedLeavesThePageUsable) {
    // A read limit of 2048 keeps the upload running long enough for the cancel question to be
    // asked mid-transfer.
    const auto slow = StartFtp(root_.path(), {QStringLiteral("--read-limit"), QStringLiteral("2048")});
    ASSERT_GT(slow->Port(), 0);
    DeliverySession session(store_.get());
    Recorder said(session);
    // Only the cancel question is held open; the plain-password question still gets Yes.
    said.answer = [](StringId id) -> std::optional<bool> {
        if (id == StringId::MSG_INF_CANCELRESTOREFTP) return std::nullopt;
        return true;
    };
    session.Enter(DeliveryKind::Ftp, local_);
    session.SetFtpFields(Fields(slow->Port()), QStringLiteral("0"));
    session.Next();
    // PageFTP is the progress page. Next pressed there asks whether to cancel rather than moving
    // on.
    ASSERT_TRUE(WaitFor([&] { return session.InnerPage() == PageFTP; }));
    session.Next();  // asks whether to cancel; the user takes a while
    ASSERT_TRUE(WaitFor([&] { return said.questions.contains(StringId::MSG_INF_CANCELRESTOREFTP); }));
    // Stopping the server ends the transfer on its own while the cancel question is still
    // unanswered.
    slow->Stop();
    ASSERT_TRUE(WaitFor([&] { return !session.Uploading() && session.InnerPage() == PageFilesFTP; }));
    // Exactly one message arrives: the abort report, which begins with the MSG_FTP_ABORTED text.
    ASSERT_EQ(said.messages.size(), 1);
    EXPECT_TRUE(said.messages.first().startsWith(Str(StringId::MSG_FTP_ABORTED)));
    // Answered directly, after the upload has already ended back on the files page.
    session.Answer(true);
    Settle(200);
    EXPECT_EQ(session.InnerPage(), int(PageFilesFTP));
    EXPECT_FALSE(session.Uploading());
    EXPECT_EQ(said.deliveries, 0);

    // A fresh server on the same root. The new folder "again" keeps these files apart from
    // anything the cut-off attempt left behind.
    const auto server = StartFtp(root_.path());
    session.SetFtpFields(Fields(server->Port(), QStringLiteral("again")), QStringLiteral("0"));
    session.Next();
    ASSERT_TRUE(WaitFor([&] { return said.deliveries > 0; }));
    for (const auto& [fileName, bytes] : files_)
        EXPECT_EQ(ReadFile(root_.filePath(QStringLiteral("again/") + fileName)), bytes) << fileName.toStdString();
}

TEST_F(DeliverySessionTest, BurnDeliversTheProgramsFilesOntoTheDisc) {
    const QString image = work_.filePath(QStringLiteral("disc.iso"));
    const auto session = DiscSession(image);
    Recorder said(*session);
    session->Enter(DeliveryKind::Disc, local_);
    EXPECT_EQ(session->InnerPage(), int(PageFilesDVD));
    // Entering the disc page starts a device reading at once: busy and not ready until
    // discDevicesShown arrives.
    EXPECT_TRUE(session->DiscBusy());
    EXPECT_FALSE(session->DiscReady());
    ASSERT_TRUE(WaitFor([&] { return said.readings > 0; }));
    const int last = session->View().deviceLines.size() - 1;
    ASSERT_GE(last, 0);
    EXPECT_TRUE(session->View().deviceLines.last().startsWith(QStringLiteral("stdio:") + image));
    // If the selected device is not the stdio one, choosing it starts another reading, hence the
    // wait for a second one.
    if (session->View().device != last) {
        session->DeviceChosen(last);
        ASSERT_TRUE(WaitFor([&] { return said.readings > 1; }));
    }
    ASSERT_TRUE(session->DiscReady());
    EXPECT_TRUE(session->View().devicesEnabled);
    EXPECT_TRUE(session->View().discControlsEnabled);
    EXPECT_FALSE(session->View().freeSize.isEmpty());
    EXPECT_TRUE(session->View().speedReason.isEmpty());
    DiscFields fields;
    fields.device = last;
    // The label "my photos" comes back as "MY_PHOTOS", both in volumeLabelShown and in the saved
    // disc settings.
    fields.volume = QStringLiteral("my photos");
    fields.folder = QStringLiteral("Found");
    session->SetDiscFields(fields);
    session->Next();
    EXPECT_TRUE(session->Burning());
    EXPECT_EQ(session->InnerPage(), int(PageBurn));
    ASSERT_TRUE(WaitFor([&] { return said.deliveries > 0; }, 120000));
    // The burn path asks no question, unlike the FTP path's plain-password one.
    EXPECT_TRUE(said.questions.isEmpty());
    EXPECT_EQ(said.messages, QStringList{Str(StringId::MSG_INF_OK_BURN)});
    EXPECT_EQ(said.labels.last(), QStringLiteral("MY_PHOTOS"));
    EXPECT_EQ(said.where, local_);  // the burned files stay in the working folder
    EXPECT_EQ(session->View().burnPercent, 100);
    EXPECT_FALSE(session->Burning());

    // Lists every file in the image. Single quotes are stripped from xorriso's output before
    // comparing.
    QStringList burned = Xorriso(image, {QStringLiteral("-find"), QStringLiteral("/"), QStringLiteral("-type"),
                                         QStringLiteral("f")})
                             .split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : burned) line = line.remove(u'\'');
    burned.sort();
    QStringList expected;
    // Only the manifest's files, under the chosen folder /Found; mine.txt must not be on the disc.
    for (const auto& [fileName, bytes] : files_) expected << QStringLiteral("/Found/") + fileName;
    expected.sort();
    EXPECT_EQ(burned, expected);
    const QString extracted = work_.filePath(QStringLiteral("back"));
    // Extracts /Found into a new folder and compares every file byte for byte.
    Xorriso(image, {QStringLiteral("-extract"), QStringLiteral("/Found"), extracted});
    for (const auto& [fileName, bytes] : files_)
        EXPECT_EQ(ReadFile(QDir(extracted).filePath(fileName)), bytes) << fileName.toStdString();
    // The disc settings are kept.
    EXPECT_EQ(LoadDiscSettings(*store_).volume, QStringLiteral("MY_PHOTOS"));
}

// A device reading still on its way when the page is left shows nothing;
// entering again reads anew.
TEST_F(DeliverySessionTest, ADeviceReadingAfterLeaveIsDropped) {
    const QString image = work_.filePath(QStringLiteral("disc.iso"));
    const auto session = DiscSession(image);
    Recorder said(*session);
    session->Enter(DeliveryKind::Disc, local_);
    ASSERT_TRUE(session->DiscBusy());
    // Leaving while the reading is still busy clears the busy state at once.
    session->Leave();
    EXPECT_FALSE(session->DiscBusy());
    // 1.5 s gives the abandoned reading time to finish; its result must not be shown or counted.
    Settle(1500);
    EXPECT_EQ(said.readings, 0);
    EXPECT_TRUE(session->View().deviceLines.isEmpty());
    EXPECT_FALSE(session->DiscReady());

    session->Enter(DeliveryKind::Disc, local_);
    ASSERT_TRUE(WaitFor([&] { return said.readings > 0; }));
    // Waits past the first result so that a stray result from the abandoned reading would show up
    // as a second count.
    Settle(300);
    EXPECT_EQ(said.readings, 1);
    EXPECT_FALSE(session->View().deviceLines.isEmpty());
    EXPECT_TRUE(said.questions.isEmpty());
}

}  // namespace
}  // namespace vormand
