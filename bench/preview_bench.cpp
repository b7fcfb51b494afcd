// Open-to-picture time of the preview window: for each file of a FAT
// volume's deleted files, milliseconds from the request to show the file
// (engine copy, decoder process, fitting) until the picture is there.
//   vormand_preview_bench VOLUME ROUNDS
// Prints "name ms ms ms ..." per file, one figure per round.
#include "app/preview/preview_form.h"
#include "app/preview/preview_host.h"
#include "app/wizard/results_page.h"
#include "core/catalogue.h"
#include "core/engine_binding.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace vormand;
using namespace vormand::app;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vormand_preview_bench VOLUME ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, atoi(argv[2]));
    EngineBinding engine;
    if (!engine.FindFast(QString::fromLocal8Bit(argv[1]))) return 1;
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
    ResultsPreviewHost host(page, catalogue, engine, temp.path() + u'/', true);
    TFormPreview form(host);
    form.show();
    QCoreApplication::processEvents();
    for (int row = 0; row < page.RowCount(); ++row) {
        page.SelectRow(row);
        const Restoring& entry = catalogue.Entries().at(size_t(page.EntryOfRow(row)));
        std::printf("%s", qPrintable(entry.FileName));
        for (int r = 0; r < rounds; ++r) {
            // Stepping there and back shows the file again, as a user would.
            form.ShowNextFile();
            form.ShowPreviousFile();
            QElapsedTimer clock;
            clock.start();
            form.ShowSelectedImage();
            const double ms = clock.nsecsElapsed() / 1e6;
            std::printf(" %.1f", form.Picture().isNull() ? -ms : ms);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
