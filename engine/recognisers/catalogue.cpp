// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/catalogue.h"

#include "recognisers/bmp_plugin.h"
#include "recognisers/boot_sector_plugin.h"
#include "recognisers/decoded_images.h"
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
#include "recognisers/marker_formats.h"
#include "recognisers/mpeg_ps_plugin.h"
#include "recognisers/text_plugin.h"

namespace kolvex {
namespace {

using Factory = std::unique_ptr<Plugin> (*)(ScanCallback, intptr_t);

template <typename Recogniser>
std::unique_ptr<Plugin> Make(ScanCallback callback, intptr_t user) {
    return std::make_unique<Recogniser>(callback, user);
}

struct Entry {
    Factory make;
    bool in_images_only;  // also in CatalogueSet::ImagesOnly
};

// The order is the order of the questions: for each cluster the first
// recogniser that reports a file (or is told to stop) ends the questioning.
// One line per recogniser; a recogniser joins by taking its numbered place.
constexpr Entry kCatalogue[] = {
    {Make<GdiPlusPlugin>, true},     //  1 JPEG, TIFF, GIF
    {Make<BootSectorPlugin>, true},  //  2 FAT partition
    {Make<RiffPlugin>, false},       //  3 RIFF forms
    {Make<OpenXmlPlugin>, false},    //  4 ZIP, Office Open XML
    {Make<RarPlugin>, false},        //  5 RAR
    {Make<MsCbfPlugin>, false},      //  6 OLE compound documents
    {Make<Mp3Plugin>, false},        //  7 MP3
    {Make<Mp4Plugin>, false},        //  8 MP4
    {Make<MatroskaPlugin>, false},   //  9 Matroska
    {Make<SevenZipPlugin>, false},   // 10 7z
    {Make<BeginEngPlugin>, false},   // 11 PDF, HTML, RTF, XML, MPEG video by markers
    {Make<MpegPsPlugin>, false},     // 12 MPEG program and transport streams
    {Make<BmpPlugin>, true},         // 13 BMP
    {Make<PngPlugin>, true},         // 14 PNG
    {Make<PsdPlugin>, true},         // 15 PSD
    {Make<TextPlugin>, false},       // 16 plain text, where nothing else starts
};

}  // namespace

Catalogue CreateCatalogue(ScanCallback callback, intptr_t user, CatalogueSet set) {
    Catalogue catalogue;
    catalogue.reserve(std::size(kCatalogue));
    for (const Entry& entry : kCatalogue) {
        if (set == CatalogueSet::Full || entry.in_images_only)
            catalogue.push_back(entry.make(callback, user));
    }
    return catalogue;
}

}  // namespace kolvex
