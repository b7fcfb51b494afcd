// SPDX-License-Identifier: GPL-3.0-or-later
// "Make an image of this card first": the dialog shows the copy the session
// runs on its worker and closes at its end; a file it must not overwrite is
// a message, not a copy.
#include "app/wizard/imaging_dialog.h"

#include "core/texts/string_table.h"

#include <QAccessible>
#include <QFile>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

// Runs an imaging session with its dialog on a real file copy, and on a target that already
// exists.
class ImagingDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Localization::Instance().UseBuiltInTexts(); }

    void copiesAndHandsTheImageBack() {
        QTemporaryDir dir;
        // 3 << 20 is 3,145,728 bytes. The generator seeded with 7 fills all of it as 786,432
        // quint32 words, the same each run.
        QByteArray bytes(3 << 20, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile source(dir.filePath(u"card.bin"_s));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(bytes);
        source.close();
        const QString image = dir.filePath(u"card.img"_s);
        ImagingSession session;
        // The dialog is tied to the session before Start, so it sees the copy from its beginning.
        TFormImaging dialog(session, image);
        QCOMPARE(QAccessible::queryAccessibleInterface(dialog.Gauge())->text(QAccessible::Name), u"Ход копирования"_s);
        // The spy is made before Start so a quick finish is not missed.
        QSignalSpy ended(&session, &ImagingSession::finished);
        session.Start(source.fileName(), image);
        dialog.open();
        QVERIFY(dialog.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        // The finished signal carries an ImagingResult whose end field tells how the copy ended.
        QVERIFY(ended.at(0).at(0).value<ImagingResult>().end == ImagingEnd::Finished);
        QVERIFY(!dialog.isVisible());
        // The dialog closed itself and counts as accepted, with the gauge at 100.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Gauge()->value(), 100);
        QFile copy(image);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll() == bytes);
        // A successful copy leaves a .map file beside the image.
        QVERIFY(QFile::exists(image + u".map"_s));
    }

    void neverOverwritesAnImageWithoutMap() {
        QTemporaryDir dir;
        QFile source(dir.filePath(u"card.bin"_s));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(QByteArray(4096, 'x'));
        source.close();
        const QString image = dir.filePath(u"card.img"_s);
        // A file already sits at the image path with no .map beside it.
        QFile existing(image);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        ImagingSession session;
        TFormImaging dialog(session, image);
        QSignalSpy ended(&session, &ImagingSession::finished);
        session.Start(source.fileName(), image);
        dialog.open();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        const ImagingResult result = ended.at(0).at(0).value<ImagingResult>();
        QVERIFY(result.end == ImagingEnd::ImageExists);
        // This ending has a message text, which replaces the copy.
        QVERIFY(!ImagingFailureText(result, source.fileName(), image).isEmpty());
        QVERIFY(!dialog.isVisible());
        QVERIFY(existing.open(QIODevice::ReadOnly));
        // The existing file still holds its four bytes.
        QCOMPARE(existing.readAll(), QByteArray("keep"));
    }
};

QTEST_MAIN(ImagingDialogTest)
#include "imaging_dialog_test.moc"
