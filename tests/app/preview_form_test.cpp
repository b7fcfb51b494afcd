// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window over a real FAT volume whose deleted files were made
// with ffmpeg, ImageMagick and exiftool, plus the corpus's camera RAW files
// when the corpus is present (no tool here writes a RAW file).
#include "app/localisation/message_box.h"
#include "app/preview/decode_client.h"
#include "app/preview/preview_form.h"
#include "app/preview/preview_host.h"
#include "app/preview/video_player.h"
#include "app/wizard/main_window.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"
#include "core/recovery/catalogue.h"
#include "core/recovery/engine_binding.h"
#include "core/sources/write_gate.h"
#include "corpus_skip.h"

#include "app/window_road.h"

#include <QApplication>
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTemporaryDir>
#include <QAbstractItemView>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

namespace {

bool Run(const QString& script) {
    QProcess shell;
    shell.start(u"bash"_s, {u"-c"_s, u"set -e; "_s + script});
    // Passes the script to bash -c behind "set -e", so the first failing command ends it. Returns
    // true only when bash finishes within 120 s, exits normally and returns 0. A timeout or crash
    // gives false, which the callers' QVERIFY turns into a failed case.
    return shell.waitForFinished(120000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// The results page's host, counting the copies it is asked to make.
class CountingHost : public ResultsPreviewHost {
public:
    using ResultsPreviewHost::ResultsPreviewHost;
    // Counts every copy before passing it on unchanged. theHundredMebibyteRule resets the counter
    // and reads it to learn whether opening the preview made a copy at all.
    bool RestoreFile(uint32_t engineIndex, const QString& target) const override {
        ++restores;
        return ResultsPreviewHost::RestoreFile(engineIndex, target);
    }
    // Copies are made on the preview's worker.
    mutable std::atomic<int> restores{0};
};

// Runs a step of the form and waits for the file it shows.
bool ShowAndWait(TFormPreview& form, const std::function<void()>& step) {
    // The spy is attached before the step runs, so a file shown synchronously inside step is still
    // caught by the isEmpty check. Otherwise it waits up to 30 s for a later fileShown.
    QSignalSpy shown(&form, &TFormPreview::fileShown);
    step();
    return !shown.isEmpty() || shown.wait(30000);
}

}  // namespace

// One fixture serves every case. initTestCase builds the volume, scan and results once, and each
// case leaves the shared state as it found it. Members are destroyed in reverse order, so
// answerer_, host_ and page_ go before the catalogue and engine they use, and work_ goes last.
class PreviewFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    // The FAT image file that the engine scans and the main-window case opens as its source.
    QString image_;
    // Folder where the host writes preview copies; TempFiles inspects it after each case.
    QString temp_;
    EngineBinding engine_;
    Catalogue catalogue_;
    std::unique_ptr<ResultsPage> page_;
    // Built last in initTestCase, from the page, catalogue and engine above.
    std::unique_ptr<CountingHost> host_;
    // Answers every message box raised during the run with answer_, after recording its text in
    // messages_.
    std::unique_ptr<ScopedMessageBoxAnswerer> answerer_;
    QStringList messages_;
    QString onSource_;  // the folder the host calls part of the scanned volume
    bool haveRaw_ = false;  // the corpus's RAW samples are on the volume
    // What the recorded message boxes return; restoreNowAppendsTheExtension changes it and puts it
    // back through a scope guard.
    int answer_ = kIdOk;

    // Path of a generated source file, used to compare restored sizes and to feed the decoder
    // directly without the volume.
    QString Media(const QString& name) const { return work_.filePath(u"media/"_s + name); }

    // Opens the preview on the row whose file name ends with suffix.
    std::unique_ptr<TFormPreview> OpenOn(const QString& suffix) {
        // Walks rows in display order and maps each row to its catalogue entry, because row and
        // entry numbers can differ. The first row whose name ends with suffix, ignoring case,
        // wins. The form receives only the host, so the row is selected before it is built.
        // Returns nullptr if no row matches or nothing is shown within 30 s; callers catch that
        // with QVERIFY(form).
        for (int row = 0; row < page_->RowCount(); ++row) {
            const Restoring& entry = catalogue_.Entries().at(size_t(page_->EntryOfRow(row)));
            if (entry.FileName.endsWith(suffix, Qt::CaseInsensitive)) {
                page_->SelectRow(row);
                auto form = std::make_unique<TFormPreview>(*host_, nullptr);
                QSignalSpy shown(form.get(), &TFormPreview::fileShown);
                form->show();
                if (!shown.wait(30000)) return nullptr;
                return form;
            }
        }
        return nullptr;
    }
    // The copies left in the working folder (its record of what the program
    // wrote there is no copy).
    QStringList TempFiles() const {
        // Hidden files are listed too, so a dot-named leftover copy still counts.
        QStringList files = QDir(temp_).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(FolderManifest::FileName());
        return files;
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        // Points data and settings under the temporary folder, so the run neither reads nor writes
        // the user's own.
        qputenv("XDG_DATA_HOME", work_.filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", work_.filePath(u"config"_s).toUtf8());
        const QString corpus = qEnvironmentVariable("KOLVEX_CORPUS_DIR");
        // The RAW cases need the corpus's raw folder; without it they skip, and the catalogue
        // count below drops by three.
        haveRaw_ = !corpus.isEmpty() && QDir(corpus + u"/raw"_s).exists();
        // Installed for the whole run; cases that want real boxes stack their own answerer on top.
        answerer_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& request) {
            messages_ << request.text;
            return answer_;
        });
        const QString media = work_.filePath(u"media"_s);
        QVERIFY(QDir().mkpath(media));
        // A 4:3 picture stored turned (EXIF orientation 6), a 720x576 video
        // with 16:15 pixels, its broken copy, a four-second MP3, garbage named
        // .jpg and .mp3, a text file, a photo with camera data and the RAW samples.
        QVERIFY(Run(uR"(cd '%1'
            convert -size 1600x1200 gradient:navy-orange -quality 85 turned.jpg
            exiftool -q -overwrite_original -Orientation#=6 turned.jpg
            ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2 -vf setsar=16/15 \
                   -c:v libx264 -pix_fmt yuv420p clip.mp4
            head -c 3000 clip.mp4 > cut.mp4
            head -c 20000 /dev/urandom > noise.jpg
            head -c 20000 /dev/urandom > noise.mp3
            echo "just text" > notes.txt
            ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=4.2 -c:a libmp3lame -b:a 64k song.mp3
            convert -size 100x68 gradient:teal-khaki -quality 90 canon.jpg
            exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 40D' -FNumber=7.1 \
                     -ExposureTime=1/160 -ISO=100 -FocalLength=135 '-DateTimeOriginal=2008:05:30 15:56:01' canon.jpg
        )"_s.arg(media)));
        // The three RAW files are copied in under short names, so the suffix-based lookups match
        // them.
        if (haveRaw_) {
            QVERIFY(Run(uR"(cd '%1'
                cp '%2/raw/FujiFilm.raf' fuji.raf
                cp '%2/raw/Panasonic.rw2' lumix.rw2
                cp '%2/raw/IMG_1361.dng' phone.dng
            )"_s.arg(media, corpus)));
        }
        image_ = work_.filePath(u"card.img"_s);
        // mkfs.fat takes its size in 1 KiB blocks, so 32768 gives a 32 MiB FAT16 image. Every file
        // is copied in and then deleted, so each is a deleted entry whose data is still in place.
        // MTOOLS_SKIP_CHECK stops mtools refusing the image over its own sanity checks.
        QVERIFY(Run(uR"(export MTOOLS_SKIP_CHECK=1
            mkfs.fat -F 16 -C '%1' 32768 >/dev/null
            cd '%2'
            for f in *; do mcopy -i '%1' "$f" "::/$f"; done
            for f in *; do mdel -i '%1' "::/$f"; done
        )"_s.arg(image_, media)));
        QVERIFY(engine_.FindFast(image_));
        AdmissionSettings everything;
        // Admits every record the scan finds, whatever its kind or state, so the count below is
        // exact.
        everything.admitAll = true;
        for (int i = 0; i < engine_.FoundCount(); ++i) {
            FoundRecord record;
            QVERIFY(engine_.ReadRecord(uint32_t(i), record, true));
            catalogue_.Admit(record, everything, false);
        }
        catalogue_.Finish(0, false);
        // Eight generated files: turned, clip, cut, noise.jpg, noise.mp3, notes, song and canon.
        // The three RAW copies raise the count to eleven.
        QCOMPARE(catalogue_.CatalogueCount(), haveRaw_ ? 11 : 8);
        page_ = std::make_unique<ResultsPage>();
        page_->Fill(catalogue_);
        temp_ = work_.filePath(u"temp/"_s);
        // The last argument tells the host whether a chosen folder lies on the scanned volume. It
        // is true only when onSource_ is set and both paths match after cleanPath, so ".../saved/"
        // and ".../saved" count as the same folder.
        host_ = std::make_unique<CountingHost>(*page_, catalogue_, engine_, temp_, true,
                                               [this](const QString& folder) {
                                                   return !onSource_.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(onSource_);
                                               });
    }

    // Runs before each case and each data row, so message indexes within a case start at 0.
    void init() { messages_.clear(); }

    // Orientation 6 turns the stored 1600x1200 into 1200x1600. Fitting that into 800x600 takes
    // min(800/1200, 600/1600) = 0.375, giving 450x600.
    void picturesAreTurnedAndFitted() {
        auto form = OpenOn(u".jpg"_s.prepend(u"urned"_s));
        QVERIFY(form);
        // 1600x1200 stored turned: shown upright, shrunk into 800x600.
        QCOMPARE(form->Picture().size(), QSize(450, 600));
        QVERIFY(!form->NoticeShown());
        // A picture is decoded for display without leaving a copy in the working folder.
        QVERIFY(TempFiles().isEmpty());
        // The chance, and what the bytes are.
        QCOMPARE(form->RecoveryLabel()->text(), u"95% ("_s + Str(StringId::CAPTION_BYTES_INTACT) + u')');
    }

    void cameraGroupOfAPhoto() {
        auto form = OpenOn(u"anon.jpg"_s);
        QVERIFY(form);
        // At 100x68 the photo is smaller than the box, so it is shown at its own size and not
        // enlarged.
        QCOMPARE(form->Picture().size(), QSize(100, 68));
        QVERIFY(!form->CameraGroup()->isHidden());
        QCOMPARE(form->CameraLabel()->text(), u"Canon EOS 40D"_s);
        QVERIFY(form->ApertureLabel()->text().startsWith(u"f/7"_s));
        QVERIFY(form->ExposureLabel()->text().startsWith(u"1/160"_s));
    }

    // An invalid QSize marks a RAW file expected to give no picture; the case then expects the
    // notice in its place.
    void rawThumbnails_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("size");
        QTest::newRow("RAF: JPEG thumbnail") << u"uji.raf"_s << QSize(160, 120);
        QTest::newRow("RW2: JPEG from raw") << u"umix.rw2"_s << QSize(8, 8);
        QTest::newRow("DNG without one") << u"hone.dng"_s << QSize();
    }
    void rawThumbnails() {
        if (!haveRaw_)
            QSKIP(kolvex::test::CorpusSkipReason("raw/FujiFilm.raf, Panasonic.rw2 and IMG_1361.dng").c_str());
        QFETCH(QString, suffix);
        QFETCH(QSize, size);
        auto form = OpenOn(suffix);
        QVERIFY(form);
        // An invalid expected size stands for an empty picture, which QImage reports as 0x0.
        QCOMPARE(form->Picture().size(), size.isValid() ? size : QSize(0, 0));
        QCOMPARE(form->NoticeShown(), !size.isValid());
        QVERIFY(TempFiles().isEmpty());
    }

    void damagedAndUnknownFilesGiveTheNotice_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("truncated video") << u"ut.mp4"_s;
        QTest::newRow("garbage picture") << u"oise.jpg"_s;
        QTest::newRow("text") << u"otes.txt"_s;
    }
    // Broken, random and plain-text files all end in the first notice, with no picture, no play
    // button and no copy left behind.
    void damagedAndUnknownFilesGiveTheNotice() {
        QFETCH(QString, suffix);
        auto form = OpenOn(suffix);
        QVERIFY(form);
        QVERIFY(form->NoticeShown());
        QCOMPARE(form->NoticeText(), Str(StringId::CAPTION_PLEASE_NOOPEN1));
        QVERIFY(form->Picture().isNull());
        QVERIFY(!form->PlayButtonShown());
        QVERIFY(TempFiles().isEmpty());
    }

    // The player's failure with the real message box, closed by a timer: the
    // box runs its own event loop, which is where a player deleted under its
    // own signal used to bring the program down.
    void playerFailureNoticeLeavesTheWindowStanding_data() {
        // The cut video needs a press on play before its player fails, while the damaged MP3 fails
        // without one, because audio opens its player as soon as it is shown.
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("play");
        QTest::newRow("cut video after play") << u"ut.mp4"_s << true;
        QTest::newRow("damaged MP3") << u"oise.mp3"_s << false;
    }
    void playerFailureNoticeLeavesTheWindowStanding() {
        QFETCH(QString, suffix);
        QFETCH(bool, play);
        // An answerer with an empty handler, stacked over the fixture's for this case only.
        ScopedMessageBoxAnswerer realBoxes({});
        QStringList shown;
        // Every 50 ms, each visible message form has its text recorded and its Ok button clicked.
        // The box's own event loop keeps running, so the timer still fires while a box is up.
        QTimer closer;
        closer.setInterval(50);
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<TMessageForm*>(window);
                if (!box || !box->isVisible()) continue;
                shown << box->MessageLabel()->text();
                box->Button(MessageButton::Ok)->click();
            }
        });
        closer.start();
        auto form = OpenOn(suffix);
        QVERIFY(form);
        if (play) form->ImagePlayBtnClick();
        // The player gives up on a damaged file in its own time, slow under
        // the sanitizers beside other tests.
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() == 1, 60000);
        QVERIFY2(shown.front().startsWith(Str(StringId::MSG_ERR_NOT_LOAD_FILE)), qPrintable(shown.front()));
        // The failed player is removed from the form after the notice, and the notice and hidden
        // play button take its place.
        QTRY_VERIFY(!form->Player());
        QVERIFY(form->NoticeShown());
        QVERIFY(!form->PlayButtonShown());
        // Stepping on and back: the window goes on working.
        QVERIFY(ShowAndWait(*form, [&] { form->ShowNextFile(); }));
        QVERIFY(ShowAndWait(*form, [&] { form->ShowPreviousFile(); }));
        // Lets any deferred deletes and queued signals from the player run before the window
        // closes.
        QTest::qWait(300);
        form->close();
        form.reset();
        // Retried, because removing the copy can wait for the event loop after the form is
        // destroyed.
        QTRY_VERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
        // No notice is left over for the next case.
        QTRY_VERIFY([] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(),
                                [](QWidget* w) { return qobject_cast<TMessageForm*>(w) && w->isVisible(); });
        }());
        // Nothing reached the fixture's recording answerer, so the only notice was the real box
        // that closer handled.
        QCOMPARE(messages_.size(), 0);
    }

    void videoStillIsCorrectedForItsPixelShape() {
        auto form = OpenOn(u"lip.mp4"_s);
        QVERIFY(form);
        // Pixels 16/15 wide make 720x576 a 4:3 picture. The still keeps the width and scales the
        // height by 15/16, 576 × 15/16 = 540, giving 720x540.
        QCOMPARE(form->Picture().size(), QSize(720, 540));
        QVERIFY(form->PlayButtonShown());
        QVERIFY(TempFiles().isEmpty());
    }

    // The same bytes are decoded under a .ts and a .mts name, straight through the decoder without
    // the volume. Equal sizes with different images show that the .mts name makes the decoder take
    // a later frame.
    void mtsFramesAreTakenLater() {
        const QString ts = Media(u"stream.ts"_s);
        const QString mts = Media(u"stream.mts"_s);
        QVERIFY(Run(u"ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 "
                    u"-c:v mpeg2video -f mpegts '%1' && cp '%1' '%2'"_s.arg(ts, mts)));
        const QImage plain = DecodeInHelper(DecodeMode::VideoFrame, ts).image;
        const QImage later = DecodeInHelper(DecodeMode::VideoFrame, mts).image;
        QCOMPARE(later.size(), QSize(320, 240));
        QCOMPARE(plain.size(), QSize(320, 240));
        QVERIFY(plain != later);
    }

    // VORMAND_DECODE names the program DecodeInHelper starts in place of the real decoder. Each
    // fake must give a null image, be reported as failed, and return in under 5 s, even though
    // three of them sleep for 30 s.
    void decoderFaultsAreContained() {
        // Decoders that crash, hang or answer garbage in place of the real one.
        const QString crash = work_.filePath(u"crash.sh"_s);
        const QString hang = work_.filePath(u"hang.sh"_s);
        const QString garbage = work_.filePath(u"garbage.sh"_s);
        // A well-formed answer larger than the preview box it was asked for.
        const QString oversize = work_.filePath(u"oversize.sh"_s);
        // The crash script kills itself with SIGSEGV, the hang script sleeps, and the garbage
        // script writes a few bytes it cannot parse and then sleeps. The oversize script writes a
        // header and a large zero-filled body and then sleeps.
        QVERIFY(Run(uR"(printf '#!/bin/sh\nkill -SEGV $$\n' > '%1'
            printf '#!/bin/sh\nexec sleep 30\n' > '%2'
            printf '#!/bin/sh\nprintf JUNKJUNKJUNKJUNK; exec sleep 30\n' > '%3'
            printf '#!/bin/bash\nprintf "VDEC\\350\\003\\000\\000\\350\\003\\000\\000"; head -c 4000000 /dev/zero; exec sleep 30\n' > '%4'
            chmod +x '%1' '%2' '%3' '%4')"_s.arg(crash, hang, garbage, oversize)));
        const QString file = Media(u"canon.jpg"_s);
        const struct {
            QString program;
            bool failed;
        } cases[] = {{crash, true},
                     {hang, true},
                     {garbage, true},
                     {oversize, true},
                     {work_.filePath(u"missing"_s), true}};
        // Clears the override even when a QVERIFY returns early from inside the loop, so later
        // cases are not left decoding with a fake.
        const auto restore = qScopeGuard([] { qunsetenv("VORMAND_DECODE"); });
        for (const auto& c : cases) {
            qputenv("VORMAND_DECODE", c.program.toUtf8());
            QElapsedTimer clock;
            clock.start();
            // The fourth argument, 700, is passed only in this loop, so these calls differ from
            // the real-decoder calls below.
            const DecodeOutcome outcome = DecodeInHelper(DecodeMode::Picture, file, QSize(800, 600), 700);
            QVERIFY2(outcome.image.isNull(), qPrintable(c.program));
            QVERIFY2(outcome.failed == c.failed, qPrintable(c.program));
            QVERIFY(clock.elapsed() < 5000);
        }
        // Cleared here as well, because the checks below need the real decoder while the guard
        // only fires at the end of the function.
        qunsetenv("VORMAND_DECODE");
        // The real decoder again, and it keeps serving after a file it cannot read.
        QCOMPARE(DecodeInHelper(DecodeMode::Picture, file, QSize(800, 600)).image.size(), QSize(100, 68));
        // Random bytes give a null image with failed false. A file the decoder cannot read is told
        // apart from a decoder that crashed, hung or answered badly.
        const DecodeOutcome noise = DecodeInHelper(DecodeMode::Picture, Media(u"noise.jpg"_s), QSize(800, 600));
        QVERIFY(noise.image.isNull());
        QVERIFY(!noise.failed);
        if (haveRaw_)
            QCOMPARE(DecodeInHelper(DecodeMode::RawThumbnail, Media(u"fuji.raf"_s)).image.size(), QSize(160, 120));
        // The serving decoder runs under its system-call filter, a CPU-time
        // limit and no right to write a file.
        QFile status(u"/proc/%1/status"_s.arg(DecoderProcessId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
#if !defined(__SANITIZE_ADDRESS__)  // a sanitizer build's decoder goes without the filter
        // On Linux, "Seccomp: 2" in /proc status means the process runs under a seccomp filter.
        QVERIFY2(status.readAll().contains("Seccomp:\t2"), "no system-call filter");
#endif
        QFile limits(u"/proc/%1/limits"_s.arg(DecoderProcessId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QByteArray table = limits.readAll().simplified();
        // simplified() folds the table's padding into single spaces: a soft CPU limit of 300 s, a
        // hard limit of 310 s and a file-size limit of 0.
        QVERIFY2(table.contains("Max cpu time 300 310 seconds"), table.constData());
        QVERIFY2(table.contains("Max file size 0 0 bytes"), table.constData());
    }

    void theHundredMebibyteRule() {
        const int row = [&] {
            for (int r = 0; r < page_->RowCount(); ++r)
                if (catalogue_.Entries().at(size_t(page_->EntryOfRow(r))).FileName.endsWith(u"anon.jpg"_s)) return r;
            return -1;
        }();
        QVERIFY(row >= 0);
        Restoring& entry = catalogue_.Entry(page_->EntryOfRow(row));
        const qint64 realSize = entry.FileSize;
        // 104857600 is 100 × 1024 × 1024. At exactly that size the file is still copied and shown
        // once; one byte more gives the second notice and no copy at all. The size is changed only
        // in the catalogue entry, not on the volume.
        for (const qint64 size : {qint64(104857600), qint64(104857601)}) {
            entry.FileSize = size;
            host_->restores = 0;
            auto form = OpenOn(u"anon.jpg"_s);
            QVERIFY(form);
            const bool tooLarge = size > 104857600;
            QCOMPARE(form->NoticeShown(), tooLarge);
            QCOMPARE(form->Picture().isNull(), tooLarge);
            QCOMPARE(host_->restores.load(), tooLarge ? 0 : 1);
            if (tooLarge) QCOMPARE(form->NoticeText(), Str(StringId::CAPTION_PLEASE_NOOPEN2));
        }
        // Puts back the real size so later cases that open canon.jpg see its true length.
        entry.FileSize = realSize;
    }

    void navigationWrapsAndLeavesNoCopy() {
        page_->SelectRow(page_->RowCount() - 1);
        auto form = OpenOn(catalogue_.Entries().at(size_t(page_->EntryOfRow(page_->RowCount() - 1))).FileName);
        QVERIFY(form);
        const QString count = QString::number(catalogue_.CatalogueCount());
        // From the last row the counter reads total of total; Right then wraps to row 0 and A
        // wraps back to the last row.
        QCOMPARE(form->Counter()->text(), count + u" из "_s + count);
        QVERIFY(ShowAndWait(*form, [&] { QTest::keyRelease(form.get(), Qt::Key_Right); }));
        QCOMPARE(page_->CurrentRow(), 0);
        QCOMPARE(form->Counter()->text(), u"1 из "_s + count);
        QCOMPARE(form->PreviewIndex(), page_->EntryOfRow(0));
        QVERIFY(ShowAndWait(*form, [&] { QTest::keyRelease(form.get(), Qt::Key_A); }));
        QCOMPARE(page_->CurrentRow(), page_->RowCount() - 1);
        // Every file once, with the keys and the buttons.
        for (int i = 0; i < page_->RowCount(); ++i) {
            QVERIFY(ShowAndWait(*form, [&] {
                if (i % 2)
                    QTest::keyRelease(form.get(), Qt::Key_D);
                else
                    form->findChild<QPushButton*>(u"ButtonNextImage"_s)->click();
            }));
            if (!form->PendingTempFile().isEmpty()) QCOMPARE(TempFiles().size(), 1);
            else QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
        }
        // Quick steps: only the last file's copy is left while the window is open.
        for (int i = 0; i < 4; ++i) QTest::keyRelease(form.get(), Qt::Key_Left);
        QVERIFY(ShowAndWait(*form, [&] { QTest::keyRelease(form.get(), Qt::Key_Left); }));
        QTRY_VERIFY(TempFiles().size() <= 1);
        if (form->PendingTempFile().isEmpty()) QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
        form->close();
        // Closing the window removes the last copy at once, with no retry.
        QVERIFY(TempFiles().isEmpty());
    }

    void closingWhileACopyIsMadeLeavesNothing_data() {
        QTest::addColumn<int>("waitMs");
        // With 0 the window closes while the worker is still copying.
        QTest::newRow("copy under way") << 0;
        // Long enough for the worker to finish: its answer waits in the queue.
        QTest::newRow("answer queued") << 3000;
    }
    void closingWhileACopyIsMadeLeavesNothing() {
        QFETCH(int, waitMs);
        auto form = OpenOn(u"lip.mp4"_s);
        QVERIFY(form);
        // Stepping away and straight back starts a new load for the file now shown.
        form->ShowNextFile();
        form->ShowPreviousFile();
        // qSleep blocks the event loop, so in the 3000 ms row the worker's finished answer stays
        // queued and undelivered when the window closes.
        QTest::qSleep(waitMs);
        form->close();
        form.reset();
        QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
    }

    // The mark box writes through to the catalogue entry and to the results list's check state. A
    // second click returns both to where they started.
    void markKeptInStepWithTheResults() {
        auto form = OpenOn(u"anon.jpg"_s);
        QVERIFY(form);
        const int index = form->PreviewIndex();
        const bool before = catalogue_.Entries().at(size_t(index)).Restore;
        QCOMPARE(form->MarkBox()->isChecked(), before);
        form->MarkBox()->click();
        QCOMPARE(catalogue_.Entries().at(size_t(index)).Restore, !before);
        const QModelIndex row = page_->List()->model()->index(page_->CurrentRow(), 0);
        QCOMPARE(row.data(Qt::CheckStateRole).value<Qt::CheckState>(), before ? Qt::Unchecked : Qt::Checked);
        form->MarkBox()->click();
        QCOMPARE(catalogue_.Entries().at(size_t(index)).Restore, before);
    }

    void restoreNowAppendsTheExtension() {
        auto form = OpenOn(u"anon.jpg"_s);
        QVERIFY(form);
        const QString out = work_.filePath(u"saved/"_s);
        QVERIFY(QDir().mkpath(out));
        QString proposed;
        QString filter;
        QString answer = out + u"copy"_s;
        // Replaces the save dialog. The chooser receives the proposed name and filter and returns
        // answer, and an empty answer means cancelled.
        form->SetSaveChooser([&](const QString& name, const QString& f) {
            proposed = name;
            filter = f;
            return answer;
        });
        QSignalSpy saved(form.get(), &TFormPreview::saveFinished);
        const auto save = [&] {
            saved.clear();
            form->ButtonRestoreClick();
            return saved.wait(30000);
        };
        QVERIFY(save());
        QVERIFY(proposed.endsWith(u"anon.jpg"_s));
        QCOMPARE(filter, u".jpg (*.jpg)"_s);
        QVERIFY(QFile::exists(out + u"copy.jpg"_s));
        QCOMPARE(QFileInfo(out + u"copy.jpg"_s).size(), QFileInfo(Media(u"canon.jpg"_s)).size());
        QCOMPARE(messages_.value(0), Str(StringId::MSG_FILE_RESTORED) + out + u"copy.jpg"_s);
        // The extension is compared with its case, so a name ending in .JPG still gets .jpg
        // appended.
        answer = out + u"copy.JPG"_s;
        QVERIFY(save());
        QVERIFY(QFile::exists(out + u"copy.JPG.jpg"_s));
        // "copy" again: the dialog never asked about copy.jpg, which stays.
        answer = out + u"copy"_s;
        QVERIFY(save());
        // copy.jpg already exists, so the plain name becomes copy_1.jpg. messages_ has gathered
        // one entry per save since init, hence index 2.
        QCOMPARE(messages_.value(2), Str(StringId::MSG_FILE_RESTORED) + out + u"copy_1.jpg"_s);
        answer = QString();  // cancelled
        // Not waited on: a cancelled choice writes nothing and raises no message, so the count
        // stays at 3.
        form->ButtonRestoreClick();
        QCOMPARE(messages_.size(), 3);
        answer = out + u"missing-folder/copy"_s;
        QVERIFY(save());
        // A missing folder is not created; the save fails and reports the full path it tried.
        QCOMPARE(messages_.value(3), Str(StringId::MSG_FILE_NOT_RESTORED) + out + u"missing-folder/copy.jpg"_s);
        // A folder on the scanned volume: asked first; No writes nothing.
        onSource_ = out;
        const auto back = qScopeGuard([this] {
            onSource_.clear();
            answer_ = kIdOk;
        });
        answer = out + u"onsource"_s;
        answer_ = kIdNo;
        // The answer No returns before any write; only the question is recorded, making five
        // messages.
        form->ButtonRestoreClick();
        QCOMPARE(messages_.value(4), Str(kRestoreOnSourceQuestion));
        QCOMPARE(messages_.size(), 5);
        QVERIFY(!QFile::exists(out + u"onsource.jpg"_s));
        answer_ = kIdYes;
        QVERIFY(save());
        QVERIFY(QFile::exists(out + u"onsource.jpg"_s));
    }

    void audioOpensThePlayerAndClosingRemovesTheCopy() {
        auto form = OpenOn(u"ong.mp3"_s);
        QVERIFY(form);
        // An MP3 opens its player at once, unlike a video, which waits for the play button.
        QVERIFY(form->Player());
        QVERIFY(form->Player()->IsAudio());
        QVERIFY(!form->Player()->MusicPicture()->isHidden());
        // The mark panel leaves the player's position bar free.
        QVERIFY(form->Player()->geometry().bottom() < form->MarkBox()->parentWidget()->geometry().top());
        // Audio plays from a copy in the working folder, which exists while the form is open.
        QVERIFY(!form->PendingTempFile().isEmpty());
        QVERIFY(QFile::exists(form->PendingTempFile()));
        // Audio waits for the play button.
        QTest::qWait(500);
        QVERIFY(!form->Player()->Playing());
        form->Player()->PlayButtonClick();
        // The position moving past 0 proves the player actually started.
        QVERIFY(QTest::qWaitFor([&] { return form->Player()->Player()->position() > 0; }, 5000));
        // The 4.2 s track shows as 0:00:04: the label drops the part of a second.
        QCOMPARE(form->Player()->DurationLabel()->text(), u"0:00:04"_s);
        QVERIFY(messages_.isEmpty());
        form->close();
        QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
    }

    void closingDuringVideoPlaybackRemovesTheCopy() {
        auto form = OpenOn(u"lip.mp4"_s);
        QVERIFY(form);
        form->ImagePlayBtnClick();
        QTRY_VERIFY(form->Player());
        QVERIFY(!form->Player()->IsAudio());
        // Playing a video makes one copy for the player.
        QCOMPARE(TempFiles().size(), 1);
        // It starts by itself; whether this machine can play it or not, the
        // copy must go when the window closes.
        (void)QTest::qWaitFor([&] { return !form->Player() || form->Player()->Playing(); }, 3000);
        form->close();
        QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
    }

    void opensFromTheResultsPage() {
        MainWindow::Options options;
        options.settingsFile = work_.filePath(u"settings.ini"_s);
        options.source = image_;
        MainWindow window(options);
        window.show();
        // Drives the real wizard through a scan of the image to the results page.
        QVERIFY(ScanFromDrivePage(window));
        QCOMPARE(window.CurrentPage(), int(PageResults));
        window.Results()->SelectRow(2);
        const int entry = window.Results()->CurrentEntry();
        bool seen = false;
        // The third button opens the preview modally and click() blocks until it closes. This
        // queued call therefore runs inside the preview's own loop, finds it as the active modal
        // widget, checks the entry shown, steps once and closes it.
        QTimer::singleShot(0, &window, [&] {
            auto* preview = qobject_cast<TFormPreview*>(QApplication::activeModalWidget());
            // A failing QVERIFY here only leaves the lambda; seen then stays false and the check
            // after click() fails.
            QVERIFY(preview);
            QSignalSpy shown(preview, &TFormPreview::fileShown);
            QVERIFY(shown.wait(30000));
            seen = preview->PreviewIndex() == entry;
            preview->ShowNextFile();
            preview->close();
        });
        window.ThirdButton()->click();
        QVERIFY(seen);
        // The step taken in the preview moved the results selection from row 2 to row 3.
        QCOMPARE(window.Results()->CurrentRow(), 3);
        // Nothing the preview copied is left in the application's folder.
        QVERIFY(QDir(window.AppFolder()).entryList(QDir::Files).isEmpty());
    }

    void playerControls() {
        auto form = OpenOn(u"lip.mp4"_s);
        QVERIFY(form);
        form->ImagePlayBtnClick();
        QTRY_VERIFY(form->Player());
        TFormVideoPlayer* player = form->Player();
        QVERIFY(QTest::qWaitFor([&] { return player->Playing(); }, 5000));
        // The icon buttons are named for screen readers as their hints say.
        for (QAbstractButton* button : {static_cast<QAbstractButton*>(player->PlayButton()),
                                        static_cast<QAbstractButton*>(player->StopButton())}) {
            QVERIFY(!button->toolTip().isEmpty());
            // An icon button's accessible name must equal its tooltip, which must not be empty.
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), button->toolTip());
        }
        // Mute and its hint.
        QCOMPARE(player->SoundButton()->toolTip(), Str(StringId::CAPTION_PLAYER_SOUND_OFF));
        player->SoundButton()->click();
        QCOMPARE(player->SoundButton()->toolTip(), Str(StringId::CAPTION_PLAYER_SOUND_ON));
        player->SoundButton()->click();
        // Play/pause.
        player->PlayButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return player->Player()->playbackState() == QMediaPlayer::PausedState; }, 3000));
        // Played to the end, the play button starts again from the beginning.
        player->Player()->setPosition(player->Player()->duration() - 100);
        player->PlayButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return player->Player()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 5000));
        player->PlayButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return player->Playing(); }, 5000));
        // After the end a press starts again from the beginning; a position under 1500 ms rules
        // out resuming at the end.
        QVERIFY(player->Player()->position() < 1500);
        // Stop returns to the start.
        player->StopButton()->click();
        QCOMPARE(player->TimeLabel()->text(), u"0:00:00"_s);
        QCOMPARE(player->ProgressBar()->value(), 0);
        QVERIFY(messages_.isEmpty());
        // Stepping on while the player holds the copy removes it.
        QVERIFY(ShowAndWait(*form, [&] { form->ShowNextFile(); }));
        QVERIFY(!form->Player());
        if (form->PendingTempFile().isEmpty()) QVERIFY2(TempFiles().isEmpty(), qPrintable(TempFiles().join(u' ')));
    }
};

// Builds the application object and runs each private slot in order, with initTestCase first and
// init before every case.
QTEST_MAIN(PreviewFormTest)
#include "preview_form_test.moc"
