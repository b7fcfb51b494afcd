// SPDX-License-Identifier: GPL-3.0-or-later
// Driver for bench/catalogue-memory.sh: what the catalogue holds per found
// file. Admits N records shaped like a full scan's (no long name, an
// extension, no EXIF) and like a listing's (a long name and a folder), and
// prints the heap bytes per record (mallinfo2 before and after) next to the
// bytes of the names themselves.
//
//   vormand_catalogue_memory [N]   (default 1000000)
#include "core/recovery/catalogue.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

using namespace vormand;

namespace {

// Small blocks from the heap and large ones mapped on their own.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void Measure(const char* shape, int count, bool listing) {
    const size_t before = HeapInUse();
    qint64 nameBytes = 0;
    {
        Catalogue catalogue;
        AdmissionSettings settings;
        settings.admitAll = true;
        FoundRecord record;
        record.extension = QStringLiteral("bmp");
        record.state = 4;
        record.kind = 3;
        for (int i = 0; i < count; ++i) {
            record.index = uint32_t(i);
            record.size = 246;
            if (listing) {
                record.longName = QStringLiteral("IMG_%1.JPG").arg(i, 7, 10, QLatin1Char('0'));
                record.path = QStringLiteral("/DCIM/100CANON");
                nameBytes += record.longName.size() * 2;
            }
            record.cluster = uint32_t(i);
            catalogue.Admit(record, settings, true);
        }
        catalogue.Finish(0, !listing, false);
        const size_t after = HeapInUse();
        std::printf("| %s | %d | %.0f | %.0f |\n", shape, catalogue.CatalogueCount(),
                    double(after - before) / count, double(nameBytes) / count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (count <= 0) return 2;
    std::printf("| records | count | heap bytes per record | of which name text |\n|---|---|---|---|\n");
    Measure("full scan (unnamed)", count, false);
    Measure("listing (named, in a folder)", count, true);
    return 0;
}
