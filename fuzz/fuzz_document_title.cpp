// SPDX-License-Identifier: GPL-3.0-or-later
// Titles of songs and documents on arbitrary bytes: the whole reader over a
// stream for each kind of file, then every parser straight on the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exif/document_title.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* extension : {"mp3", "pdf", "docx"}) {
        kolvex::MemoryStream stream;
        stream.bytes().assign(data, data + size);
        const kolvex::DocumentTitle title = kolvex::ReadDocumentTitle(stream, size, extension);
        if (title.title.size() > kolvex::kMaxTitleBytes || title.author.size() > kolvex::kMaxTitleBytes)
            __builtin_trap();
    }
    const kolvex::ByteView view(data, size);
    kolvex::DocumentTitle out;
    kolvex::ParseId3v2(view, out);
    kolvex::ParseId3v1(view, out);
    kolvex::ParsePdfTitle(view, view, out);
    kolvex::ParseCoreProperties(std::string(reinterpret_cast<const char*>(data), size), out);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kolvex::ParseOfficeTitle(view, 0,
                             [&](uint64_t offset, uint32_t length, std::string& piece) {
                                 if (offset > bytes.size()) return false;
                                 piece = bytes.substr(size_t(offset), length);
                                 return !piece.empty();
                             },
                             out);
    return 0;
}
