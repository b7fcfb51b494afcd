#include "recognisers/catalogue.h"

#include "recognisers/bmp_plugin.h"
#include "recognisers/boot_sector_plugin.h"
#include "recognisers/gdiplus_plugin.h"
#include "recognisers/png_plugin.h"
#include "recognisers/psd_plugin.h"
#include "recognisers/riff_plugin.h"
#include "recognisers/zip_plugin.h"
#include "recognisers/rar_plugin.h"
#include "recognisers/ms_cbf_plugin.h"
#include "recognisers/mp3_plugin.h"
#include "recognisers/mp4_plugin.h"
#include "recognisers/matroska_plugin.h"
#include "recognisers/seven_zip_plugin.h"
#include "recognisers/begin_eng_plugin.h"
#include "recognisers/mpeg_ps_plugin.h"

namespace kolvex {
namespace {

using Factory = std::unique_ptr<Plugin> (*)(ScanCallback, intptr_t);

template <typename Recogniser>
std::unique_ptr<Plugin> Make(ScanCallback callback, intptr_t user) {
    return std::make_unique<Recogniser>(callback, user);
}

// The order is the order of the questions: for each cluster the first
// recogniser that reports a file (or is told to stop) ends the questioning.
// One line per recogniser; a recogniser joins by taking its numbered place.
constexpr Factory kCatalogue[] = {
    Make<GdiPlusPlugin>,    //  1 JPEG, TIFF, GIF
    Make<BootSectorPlugin>, //  2 FAT partition
    Make<RiffPlugin>,       //  3 RIFF forms
    Make<OpenXmlPlugin>,    //  4 ZIP, Office Open XML
    Make<RarPlugin>,        //  5 RAR
    Make<MsCbfPlugin>,      //  6 OLE compound documents
    Make<Mp3Plugin>,        //  7 MP3
    Make<Mp4Plugin>,        //  8 MP4
    Make<MatroskaPlugin>,   //  9 Matroska
    Make<SevenZipPlugin>,   // 10 7z
    Make<BeginEngPlugin>,   // 11 PDF, HTML, RTF, XML, MPEG video by markers
    Make<MpegPsPlugin>,     // 12 MPEG program and transport streams
    Make<BmpPlugin>,        // 13 BMP
    Make<PngPlugin>,        // 14 PNG
    Make<PsdPlugin>,        // 15 PSD
};

}  // namespace

Catalogue CreateCatalogue(ScanCallback callback, intptr_t user) {
    Catalogue catalogue;
    catalogue.reserve(std::size(kCatalogue));
    for (Factory make : kCatalogue) catalogue.push_back(make(callback, user));
    return catalogue;
}

}  // namespace kolvex
