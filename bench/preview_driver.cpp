// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the preview window over the deleted files of a FAT volume.
//   vormand_preview_driver time VOLUME ROUNDS
//       open-to-picture time: milliseconds from the request to show a file
//       (engine copy, decoder, fitting) until the picture is there; prints
//       "name ms ms ms ... | cpu-ms cpu-ms ..." per file, one figure per
//       round (negative: no picture); the processor time is this
//       process's and the decoder's together;
//   vormand_preview_driver grab VOLUME OUT_DIR
//       a picture of the window per file, named preview-<kind>.png (kind:
//       picture, raw, video, audio, no-preview).
#include "app/preview/decode_client.h"
#include "app/preview/preview_form.h"
#include "app/preview/preview_host.h"
#include "app/wizard/results_page.h"
#include "app/wizard/start_up.h"
#include "core/recovery/catalogue.h"
#include "core/recovery/engine_binding.h"
#include "core/texts/string_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <QFile>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

namespace {

// Processor time of this process and of the decoder process, in ms (the
// decoder's at the kernel's tick resolution).
double ProcessorMs() {
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    double ms = own.tv_sec * 1e3 + own.tv_nsec / 1e6;
    QFile stat(u"/proc/%1/stat"_s.arg(DecoderProcessId()));
    if (DecoderProcessId() > 0 && stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name in parentheses: utime and stime are 14 and 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12) ms += (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
    }
    return ms;
}

// The preview copies and decodes on a worker: the step is over at fileShown.
void ShowAndWait(TFormPreview& form, void (TFormPreview::*step)()) {
    bool shown = false;
    const auto connection = QObject::connect(&form, &TFormPreview::fileShown, [&shown] { shown = true; });
    (form.*step)();
    while (!shown) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(connection);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The language files lie beside the program in the build tree.
    const QString here = QCoreApplication::applicationDirPath();
    Localization::Instance().SetLanguageFolders({here + u"/../app/Lang/"_s, here + u"/Lang/"_s});
    PrepareApplication(app);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4 || (args.at(1) != u"time"_s && args.at(1) != u"grab"_s)) {
        std::fprintf(stderr, "usage: vormand_preview_driver time VOLUME ROUNDS | grab VOLUME OUT_DIR\n");
        return 2;
    }
    const bool grab = args.at(1) == u"grab"_s;
    const int rounds = grab ? 1 : std::max(1, args.at(3).toInt());
    EngineBinding engine;
    if (!engine.FindFast(args.at(2))) return 1;
    Catalogue catalogue;
    AdmissionSettings everything;
    everything.admitAll = true;
    for (int i = 0; i < engine.FoundCount(); ++i) {
        FoundRecord record;
        if (engine.ReadRecord(uint32_t(i), record, true)) catalogue.Admit(record, everything, false);
    }
    catalogue.Finish(0, false);
    ResultsPage page;
    page.Fill(catalogue);
    QTemporaryDir temp;
    ResultsPreviewHost host(page, catalogue, engine, temp.path() + u'/', true, static_cast<WriteGate*>(nullptr));
    TFormPreview form(host);
    form.resize(900, 720);
    form.show();
    QCoreApplication::processEvents();
    std::vector<double> cpu;
    for (int row = 0; row < page.RowCount(); ++row) {
        page.SelectRow(row);
        const Restoring& entry = catalogue.Entries().at(size_t(page.EntryOfRow(row)));
        if (grab) {
            ShowAndWait(form, &TFormPreview::ShowNextFile);
            ShowAndWait(form, &TFormPreview::ShowPreviousFile);
            // Let the window lay itself out and paint before the picture is taken.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 300) QCoreApplication::processEvents();
            static const char* const kinds[] = {"picture", "raw", "video", "audio", "none"};
            const char* kind = form.NoticeShown() ? "no-preview" : kinds[static_cast<int>(PreviewKindOf(entry.FileExt))];
            form.grab().save(args.at(3) + u"/preview-"_s + QString::fromLatin1(kind) + u".png"_s);
            continue;
        }
        std::printf("%s", qPrintable(entry.FileName));
        for (int r = 0; r < rounds; ++r) {
            // Stepping there and back shows the file again, as a user would.
            ShowAndWait(form, &TFormPreview::ShowNextFile);
            ShowAndWait(form, &TFormPreview::ShowPreviousFile);
            const double cpuBefore = ProcessorMs();
            QElapsedTimer clock;
            clock.start();
            ShowAndWait(form, &TFormPreview::ShowSelectedImage);
            const double ms = clock.nsecsElapsed() / 1e6;
            cpu.push_back(ProcessorMs() - cpuBefore);
            std::printf(" %.1f", form.Picture().isNull() ? -ms : ms);
        }
        std::printf(" |");
        for (double ms : cpu) std::printf(" %.0f", ms);
        cpu.clear();
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
