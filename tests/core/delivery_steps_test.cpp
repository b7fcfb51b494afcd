// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery's decisions without its page: what a burn writes, the
// burn's gauge, and where an upload's or a burn's end leads.
#include "core/net/delivery_steps.h"
#include "core/sources/write_gate.h"
#include "core/texts/string_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

}  // namespace

TEST(DeliverySteps, BurnWritesWhatTheProgramWroteAndNothingOfTheUsers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FolderManifest manifest(dir.path());
    for (const QString& name : {u"b.jpg"_s, u"a.jpg"_s, u".hidden.jpg"_s}) {
        Touch(dir.filePath(name));
        manifest.Record(dir.filePath(name));
    }
    Touch(dir.filePath(u"my_own.jpg"_s));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub"_s));
    EXPECT_EQ(FilesToBurn(dir.path()),
              QStringList({dir.filePath(u".hidden.jpg"_s), dir.filePath(u"a.jpg"_s), dir.filePath(u"b.jpg"_s)}));
    EXPECT_TRUE(FilesToBurn(dir.filePath(u"missing"_s)).isEmpty());
}

TEST(DeliverySteps, BurnGaugeRunsFromOneToNinetyNine) {
    EXPECT_FALSE(BurnGauge({true, 0, 0}));  // the image's size is not known yet
    EXPECT_EQ(BurnGauge({true, 1000, 0}), 1);
    EXPECT_EQ(BurnGauge({true, 1000, 500}), 50);
    EXPECT_EQ(BurnGauge({true, 1000, 1000}), 99);
    EXPECT_EQ(BurnGauge({true, 1000, 1200}), 99);  // the drive's count runs past the image
}

TEST(DeliverySteps, UploadEnds) {
    FtpConnection address;
    address.host = u" files.example.org "_s;
    address.port = u"2121"_s;
    address.user = u"anna"_s;
    address.password = u"secret"_s;

    FtpResult sent;
    sent.outcome = FtpOutcome::Sent;
    sent.remoteFolder = u"photos"_s;
    const UploadEnd delivered = UploadEnded(sent, address);
    EXPECT_EQ(delivered.step, UploadEnd::Step::Delivered);
    EXPECT_EQ(delivered.message, Str(StringId::CAPTION_FTP_DONE));
    // The final page's link opens the folder, never with the password.
    EXPECT_EQ(delivered.where, u"ftp://anna@files.example.org:2121/photos/"_s);

    FtpResult refused;
    refused.outcome = FtpOutcome::NoConnect;
    refused.untrustedCertificate = true;
    const UploadEnd untrusted = UploadEnded(refused, address);
    EXPECT_EQ(untrusted.step, UploadEnd::Step::FilesPage);
    EXPECT_TRUE(untrusted.message.contains(u"files.example.org"_s));
    EXPECT_TRUE(untrusted.where.isEmpty());

    // Cut off halfway: never a success, and the files missing are named (at most 15).
    FtpResult aborted;
    aborted.outcome = FtpOutcome::Aborted;
    for (int i = 1; i <= 20; ++i) aborted.unsent << u"IMG_%1.JPG"_s.arg(i, 2, 10, QChar(u'0'));
    const UploadEnd cut = UploadEnded(aborted, address);
    EXPECT_EQ(cut.step, UploadEnd::Step::Reset);
    EXPECT_TRUE(cut.message.startsWith(Str(StringId::MSG_FTP_ABORTED)));
    EXPECT_TRUE(cut.message.contains(u"IMG_15.JPG"_s));
    EXPECT_FALSE(cut.message.contains(u"IMG_16.JPG"_s));
    EXPECT_TRUE(cut.message.contains(u"(+5)"_s));

    struct Quiet {
        FtpOutcome outcome;
        UploadEnd::Step step;
    };
    for (const Quiet& quiet : {Quiet{FtpOutcome::Cancelled, UploadEnd::Step::Reset},
                               Quiet{FtpOutcome::FolderDeclined, UploadEnd::Step::Stay},
                               Quiet{FtpOutcome::ClashDeclined, UploadEnd::Step::FilesPage}}) {
        FtpResult result;
        result.outcome = quiet.outcome;
        const UploadEnd end = UploadEnded(result, address);
        EXPECT_EQ(end.step, quiet.step);
        EXPECT_TRUE(end.message.isEmpty());
    }
}

TEST(DeliverySteps, BurnEnds) {
    const QString image = u"/home/anna/Vormand/14122026/"_s;  // the folder the disc was written from
    const BurnEnd written = BurnEnded(false, true, QString(), image);
    EXPECT_TRUE(written.delivered);
    EXPECT_EQ(written.message, Str(StringId::MSG_INF_OK_BURN));
    EXPECT_EQ(written.where, image);

    // A stop the user asked for wins over a write error.
    const BurnEnd stopped = BurnEnded(true, false, u"drive error"_s, image);
    EXPECT_FALSE(stopped.delivered);
    EXPECT_EQ(stopped.message, Str(StringId::MSG_INF_STOP_BURN));
    const BurnEnd failed = BurnEnded(false, false, u"drive error"_s, image);
    EXPECT_FALSE(failed.delivered);
    EXPECT_TRUE(failed.message.endsWith(u"drive error"_s));
    EXPECT_TRUE(failed.where.isEmpty());
}
