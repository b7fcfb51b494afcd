// SPDX-License-Identifier: GPL-3.0-or-later
// What a file says of itself beyond EXIF: the title and author an MP3's ID3
// tag, a PDF's document information (or XMP) and an Office Open XML
// document's core properties hold. Everything here is read from a volume:
// bounded, valid UTF-8, without NUL; the caller still makes it safe before
// it names anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/stream.h"
#include "platform/byte_view.h"

namespace kolvex {

// Longest title or author handed out, in bytes of UTF-8.
constexpr size_t kMaxTitleBytes = 255;

struct DocumentTitle {
    std::string title;
    std::string author;
    bool empty() const { return title.empty() && author.empty(); }
};

// Whether files of this extension (any case) carry a title the reader knows.
bool HasTitleSource(std::string_view extension);

// Reads the title of a file of size bytes from stream, which stands at the
// file's first byte and moves only forward. Reads at most a few MiB.
DocumentTitle ReadDocumentTitle(Stream& stream, uint64_t size, std::string_view extension);

// The parsers, over bytes in memory.
// An ID3v2 tag from its "ID3" header on (the whole tag or its first part).
bool ParseId3v2(ByteView tag, DocumentTitle& out);
// The 128-byte ID3v1 tag ("TAG" ...).
bool ParseId3v1(ByteView tag, DocumentTitle& out);
// A PDF's first and last bytes (the same bytes twice for a small file).
bool ParsePdfTitle(ByteView head, ByteView tail, DocumentTitle& out);
// docProps/core.xml of an Office Open XML package.
bool ParseCoreProperties(std::string_view xml, DocumentTitle& out);
// A ZIP package's last bytes (its central directory) and a reader of any
// byte range of it: the core properties' title.
using ReadAt = std::function<bool(uint64_t offset, uint32_t length, std::string& out)>;
bool ParseOfficeTitle(ByteView tail, uint64_t tail_offset, const ReadAt& read_at, DocumentTitle& out);

}  // namespace kolvex
