// SPDX-License-Identifier: GPL-3.0-or-later
// "Make an image of this card first": the dialog copies on its worker, shows
// progress and hands the finished image back; a file it must not overwrite
// is a message, not a copy.
#include "app/wizard/imaging_dialog.h"

#include "core/texts/string_table.h"

#include <QFile>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

class ImagingDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Localization::Instance().UseBuiltInTexts(); }

    void copiesAndHandsTheImageBack() {
        QTemporaryDir dir;
        QByteArray bytes(3 << 20, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile source(dir.filePath(u"card.bin"_s));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(bytes);
        source.close();
        const QString image = dir.filePath(u"card.img"_s);
        TFormImaging dialog(source.fileName(), image);
        QSignalSpy ready(&dialog, &TFormImaging::imageReady);
        dialog.Start();
        QVERIFY(dialog.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QCOMPARE(ready.at(0).at(0).toString(), image);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.Gauge()->value(), 100);
        QFile copy(image);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll() == bytes);
        QVERIFY(QFile::exists(image + u".map"_s));
    }

    void neverOverwritesAnImageWithoutMap() {
        QTemporaryDir dir;
        QFile source(dir.filePath(u"card.bin"_s));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(QByteArray(4096, 'x'));
        source.close();
        const QString image = dir.filePath(u"card.img"_s);
        QFile existing(image);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        TFormImaging dialog(source.fileName(), image);
        QSignalSpy failed(&dialog, &TFormImaging::imageFailed);
        dialog.Start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep"));
    }
};

QTEST_MAIN(ImagingDialogTest)
#include "imaging_dialog_test.moc"
