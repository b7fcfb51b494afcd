// SPDX-License-Identifier: GPL-3.0-or-later
#include "carving/pdf_gap.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "io/fragment_reader.h"
#include "platform/limit_notes.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

// How far from the end a PDF's startxref is looked for.
constexpr uint64_t kTailBytes = 1024;
// Sections of the cross-reference chain followed.
constexpr int kMaxSections = 64;
// Cluster boundaries tried as the cut, and the bytes all the tries may read.
constexpr uint64_t kMaxCuts = 64;
constexpr uint64_t kMaxTriedBytes = 256ull << 20;
// A cross-reference stream's entries, inflated: room for a million objects.
constexpr uint64_t kMaxXrefStreamBytes = 8ull << 20;

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

class Pdf {
public:
    Pdf(const uint8_t* bytes, uint64_t size) : b_(bytes), n_(size) {}

    bool At(uint64_t at, std::string_view word) const {
        return at <= n_ && n_ - at >= word.size() && std::memcmp(b_ + at, word.data(), word.size()) == 0;
    }

    // A decimal number at `at` (no sign); false when there is none or it is
    // too long to be an offset.
    bool Number(uint64_t& at, uint64_t& value) const {
        const uint64_t start = at;
        value = 0;
        while (at < n_ && IsDigit(b_[at]) && at - start < 12) value = value * 10 + (b_[at++] - '0');
        return at > start && (at >= n_ || !IsDigit(b_[at]));
    }

    void SkipSpace(uint64_t& at) const {
        while (at < n_ && IsSpace(b_[at])) ++at;
    }

    // "N G obj" at `at` for object number N.
    bool ObjectHeader(uint64_t at, uint64_t number) const {
        uint64_t n, g;
        if (!Number(at, n) || n != number || at >= n_ || !IsSpace(b_[at])) return false;
        SkipSpace(at);
        if (!Number(at, g) || at >= n_ || !IsSpace(b_[at])) return false;
        SkipSpace(at);
        return At(at, "obj"sv);
    }

    // The last "startxref" value; false when the tail holds none.
    bool StartXref(uint64_t& offset) const {
        const uint64_t from = n_ > kTailBytes ? n_ - kTailBytes : 0;
        const std::string_view tail(reinterpret_cast<const char*>(b_ + from), size_t(n_ - from));
        const size_t k = tail.rfind("startxref"sv);
        if (k == std::string_view::npos) return false;
        uint64_t at = from + k + 9;
        SkipSpace(at);
        return Number(at, offset);
    }

    uint64_t Find(std::string_view word, uint64_t from, uint64_t to) const {
        to = std::min(to, n_);
        if (from >= to) return UINT64_MAX;
        const std::string_view s(reinterpret_cast<const char*>(b_ + from), size_t(to - from));
        const size_t k = s.find(word);
        return k == std::string_view::npos ? UINT64_MAX : from + k;
    }

    uint64_t size() const { return n_; }
    const uint8_t* data() const { return b_; }

private:
    const uint8_t* b_;
    uint64_t n_;
};

struct Listed {
    uint64_t number;
    uint64_t offset;  // as written
};

// The in-use entries of the table at `at` ("xref" there), and the trailer's
// /Prev; false when the table does not parse.
bool ReadTable(const Pdf& pdf, uint64_t at, std::vector<Listed>& out, uint64_t& prev) {
    prev = UINT64_MAX;
    at += 4;
    for (;;) {
        pdf.SkipSpace(at);
        if (pdf.At(at, "trailer"sv)) break;
        uint64_t first, count;
        if (!pdf.Number(at, first)) return false;
        pdf.SkipSpace(at);
        if (!pdf.Number(at, count) || count > (1u << 24)) return false;
        for (uint64_t i = 0; i < count; ++i) {
            pdf.SkipSpace(at);
            uint64_t offset, gen;
            if (!pdf.Number(at, offset)) return false;
            pdf.SkipSpace(at);
            if (!pdf.Number(at, gen)) return false;
            pdf.SkipSpace(at);
            if (pdf.At(at, "n"sv)) {
                if (offset != 0) out.push_back({first + i, offset});
            } else if (!pdf.At(at, "f"sv)) {
                return false;
            }
            ++at;
        }
    }
    const uint64_t end = pdf.Find("startxref"sv, at, at + 4096);
    const uint64_t p = pdf.Find("/Prev"sv, at, end);
    if (p != UINT64_MAX) {
        uint64_t q = p + 5;
        pdf.SkipSpace(q);
        if (!pdf.Number(q, prev)) return false;
    }
    return true;
}

// Inflates zlib data to its end, at most max bytes of output, kept in
// *kept when asked; used: the bytes taken, up to the end or to where the data
// went wrong.
struct Inflated {
    bool complete = false;
    uint64_t used = 0;
};

Inflated Inflate(const uint8_t* p, uint64_t n, std::vector<uint8_t>* kept = nullptr,
                 uint64_t max = 256ull << 20) {
    Inflated out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return out;
    std::vector<uint8_t> sink;
    std::vector<uint8_t>& buffer = kept ? *kept : sink;
    buffer.assign(size_t(std::min<uint64_t>(max, 64u << 10)), 0);
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(std::min<uint64_t>(n, UINT32_MAX));
    int status = Z_OK;
    while (status == Z_OK && z.total_out < max) {
        uint64_t at = 0;
        if (kept) {
            if (z.total_out == buffer.size()) buffer.resize(size_t(std::min<uint64_t>(max, buffer.size() * 2)));
            at = z.total_out;
        }
        z.next_out = buffer.data() + at;
        z.avail_out = uInt(buffer.size() - at);
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_out != 0) break;  // the input ran out
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    out.complete = status == Z_STREAM_END;
    out.used = z.total_in;
    if (kept) kept->resize(size_t(z.total_out));
    inflateEnd(&z);
    return out;
}

// Where an object's stream data starts (0: no stream) and whether it is
// compressed with zlib.
struct StreamData {
    uint64_t data = 0;
    bool flate = false;
};

// The stream whose keyword is at `stream`, its dictionary from `from` on.
StreamData StreamAt(const Pdf& pdf, uint64_t from, uint64_t stream) {
    StreamData out;
    uint64_t data = stream + 6;
    if (pdf.At(data, "\r\n"sv)) data += 2;
    else if (pdf.At(data, "\n"sv)) data += 1;
    else return out;
    out.data = data;
    const uint64_t filter = pdf.Find("/Filter"sv, from, stream);
    if (filter != UINT64_MAX) {
        uint64_t f = filter + 7;
        pdf.SkipSpace(f);
        if (pdf.At(f, "["sv)) {
            ++f;
            pdf.SkipSpace(f);
        }
        out.flate = pdf.At(f, "/FlateDecode"sv);
    }
    return out;
}

StreamData FindStream(const Pdf& pdf) {
    const uint64_t end_obj = pdf.Find("endobj"sv, 0, pdf.size());
    const uint64_t stream = pdf.Find("stream"sv, 0, end_obj);
    return stream == UINT64_MAX ? StreamData{} : StreamAt(pdf, 0, stream);
}

// A dictionary value "/Key N" or "/Key [N N ...]" between from and to.
bool Numbers(const Pdf& pdf, std::string_view key, uint64_t from, uint64_t to, std::vector<uint64_t>& out) {
    out.clear();
    uint64_t at = pdf.Find(key, from, to);
    if (at == UINT64_MAX) return false;
    at += key.size();
    pdf.SkipSpace(at);
    const bool list = pdf.At(at, "["sv);
    if (list) ++at;
    for (int k = 0; k < 4096; ++k) {
        pdf.SkipSpace(at);
        uint64_t value;
        if (!pdf.Number(at, value)) break;
        out.push_back(value);
        if (!list) break;
    }
    return !out.empty() && (!list || pdf.At(at, "]"sv));
}

// Undoes the PNG row filters a cross-reference stream's /Predictor 10 to 15
// asks for (one byte per pixel); false for rows that do not fit.
bool Unpredict(std::vector<uint8_t>& data, uint64_t columns) {
    const size_t row = size_t(columns) + 1;
    if (columns == 0 || columns > 64 || data.size() % row != 0) return false;
    std::vector<uint8_t> out;
    out.reserve(data.size() / row * columns);
    std::vector<uint8_t> above(row - 1, 0), line(row - 1, 0);
    for (size_t r = 0; r < data.size(); r += row) {
        for (size_t i = 0; i + 1 < row; ++i) {
            const int x = data[r + 1 + i];
            const int a = i > 0 ? line[i - 1] : 0;
            const int b = above[i];
            const int c = i > 0 ? above[i - 1] : 0;
            int v;
            switch (data[r]) {
                case 0: v = x; break;
                case 1: v = x + a; break;
                case 2: v = x + b; break;
                case 3: v = x + (a + b) / 2; break;
                case 4: {
                    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                    v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
                    break;
                }
                default: return false;
            }
            line[i] = uint8_t(v);
        }
        out.insert(out.end(), line.begin(), line.end());
        above.swap(line);
    }
    data.swap(out);
    return true;
}

// The in-use entries of the cross-reference stream object at `at`, and its
// /Prev; false when it does not parse. Objects inside object streams have
// no offset of their own and are left out.
bool ReadXrefStream(const Pdf& pdf, uint64_t at, std::vector<Listed>& out, uint64_t& prev) {
    prev = UINT64_MAX;
    const uint64_t stream = pdf.Find("stream"sv, at, at + 4096);
    if (stream == UINT64_MAX) return false;
    std::vector<uint64_t> w, index, size, columns, predictor, found_prev;
    if (!Numbers(pdf, "/W"sv, at, stream, w) || w.size() != 3 || w[0] > 8 || w[1] > 8 || w[2] > 8) return false;
    if (!Numbers(pdf, "/Size"sv, at, stream, size)) return false;
    if (!Numbers(pdf, "/Index"sv, at, stream, index)) index = {0, size[0]};
    if (index.size() % 2 != 0) return false;
    if (Numbers(pdf, "/Prev"sv, at, stream, found_prev)) prev = found_prev[0];
    const StreamData data = StreamAt(pdf, at, stream);
    if (data.data == 0 || !data.flate) return false;
    const uint64_t width = w[0] + w[1] + w[2];
    uint64_t entries = 0;
    for (size_t i = 1; i < index.size(); i += 2) entries += std::min<uint64_t>(index[i], 1u << 24);
    std::vector<uint8_t> rows;
    if (!Inflate(pdf.data() + data.data, pdf.size() - data.data, &rows,
                 std::min<uint64_t>(entries * (width + 1), kMaxXrefStreamBytes))
             .complete)
        return false;
    if (Numbers(pdf, "/Predictor"sv, at, stream, predictor) && predictor[0] >= 10) {
        if (!Numbers(pdf, "/Columns"sv, at, stream, columns) || columns[0] != width ||
            !Unpredict(rows, columns[0]))
            return false;
    }
    if (width == 0 || rows.size() < entries * width) return false;
    const auto field = [&](size_t& p, uint64_t bytes, uint64_t fallback) {
        if (bytes == 0) return fallback;
        uint64_t v = 0;
        for (uint64_t k = 0; k < bytes; ++k) v = v << 8 | rows[p++];
        return v;
    };
    size_t p = 0;
    for (size_t i = 0; i + 1 < index.size(); i += 2)
        for (uint64_t k = 0; k < std::min<uint64_t>(index[i + 1], 1u << 24); ++k) {
            const uint64_t type = field(p, w[0], 1);
            const uint64_t offset = field(p, w[1], 0);
            field(p, w[2], 0);
            if (type == 1 && offset != 0) out.push_back({index[i] + k, offset});
        }
    return true;
}

// A cross-reference section at `at`: a table, or a stream object of type /XRef.
bool IsSection(const Pdf& pdf, uint64_t at) {
    if (pdf.At(at, "xref"sv)) return true;
    uint64_t end = at, number;
    if (!pdf.Number(end, number) || !pdf.ObjectHeader(at, number)) return false;
    const uint64_t stream = pdf.Find("stream"sv, at, at + 4096);
    return stream != UINT64_MAX && pdf.Find("/XRef"sv, at, stream) != UINT64_MAX;
}

bool ReadSection(const Pdf& pdf, uint64_t at, std::vector<Listed>& out, uint64_t& prev) {
    return pdf.At(at, "xref"sv) ? ReadTable(pdf, at, out, prev) : ReadXrefStream(pdf, at, out, prev);
}

// Whether the object at the start of these joined bytes is whole: a
// stream's data runs to "endstream" (a compressed one inflates to its end,
// checksum and all), and "endobj" follows. decided: whether bytes from a hole
// would have been caught; stored data of a stream cut inside is not.
bool ObjectWhole(const Pdf& joined, uint64_t cut, bool& decided) {
    decided = true;
    const uint64_t limit = joined.size();
    const uint64_t end_obj = joined.Find("endobj"sv, 0, limit);
    const StreamData stream = FindStream(joined);
    if (stream.data == 0) return end_obj != UINT64_MAX;
    const uint64_t data = stream.data;
    const bool flate = stream.flate;
    uint64_t data_end = UINT64_MAX;
    if (flate) {
        const Inflated inflated = Inflate(joined.data() + data, limit - data);
        if (!inflated.complete) return false;
        data_end = data + inflated.used;
    } else {
        // Stored data: only where it ends is known, not whether a hole is in it.
        data_end = joined.Find("endstream"sv, data, end_obj);
        if (data_end == UINT64_MAX) return false;
        decided = cut <= data || cut >= data_end;
        return true;
    }
    uint64_t at = data_end;
    joined.SkipSpace(at);
    return joined.At(at, "endstream"sv) && end_obj != UINT64_MAX && end_obj > at;
}

}  // namespace

GapJoin PdfGapCarver::FindIn(const uint8_t* bytes, uint64_t size, uint32_t u) {
    GapJoin none;
    if (u == 0 || size < 16) return none;
    const Pdf pdf(bytes, size);
    uint64_t xref;
    if (!pdf.StartXref(xref) || xref >= size) return none;

    // Every section of the chain, and every object they list, sits either
    // where it was written or one hole further on. The first section not
    // where it was written says how long the hole is; a linearized file's
    // chain starts at its first page's table, which the cut may leave in place.
    uint64_t hole = 0;
    uint64_t lo = 0, hi = UINT64_MAX;
    auto place = [&](uint64_t offset, bool shifted) {
        if (shifted) hi = std::min(hi, offset);
        else lo = std::max(lo, offset);
    };
    std::vector<Listed> listed;
    // Sections already read: two tables naming each other through /Prev
    // would otherwise be read again and again, their entries each time.
    std::vector<uint64_t> read;
    uint64_t section = xref;
    int k = 0;
    for (; k < kMaxSections && section < size; ++k) {
        // A section pointing at itself is the usual end; a longer cycle is
        // crafted.
        if (std::find(read.begin(), read.end(), section) != read.end()) {
            if (section != read.back()) NoteLimit(KOLVEX_LIMIT_PDF_SECTIONS);
            break;
        }
        read.push_back(section);
        const bool shifted = !IsSection(pdf, section);
        if (shifted && hole == 0)
            for (uint64_t at = section + u; at + 4 <= size && hole == 0; at += u)
                if (IsSection(pdf, at)) hole = at - section;
        if (shifted && (hole == 0 || section + hole >= size || !IsSection(pdf, section + hole))) return none;
        place(section, shifted);
        uint64_t prev;
        if (!ReadSection(pdf, section + (shifted ? hole : 0), listed, prev)) return none;
        // Every object listed takes bytes of its own: more entries than the
        // file could hold are a crafted chain of compressed tables.
        if (listed.size() > size / 2 + (1u << 16)) {
            NoteLimit(KOLVEX_LIMIT_PDF_SECTIONS);
            return none;
        }
        section = prev;
    }
    if (k == kMaxSections && section < size) NoteLimit(KOLVEX_LIMIT_PDF_SECTIONS);
    // Nothing out of place: the PDF is whole as found.
    if (hole == 0) return none;
    // One object may be found in neither place: the cut went through its
    // header, which the joined bytes must then make whole.
    const Listed* split = nullptr;
    for (const Listed& l : listed) {
        bool shifted;
        if (pdf.ObjectHeader(l.offset, l.number)) shifted = false;
        else if (l.offset + hole < size && pdf.ObjectHeader(l.offset + hole, l.number)) shifted = true;
        else if (!split) {
            split = &l;
            continue;
        } else {
            return none;
        }
        place(l.offset, shifted);
    }
    if (split) place(split->offset, false);
    // The cut falls in the last object in place.
    const Listed* first = nullptr;
    for (const Listed& l : listed)
        if (l.offset == lo) first = &l;
    if (lo >= hi || !first || (split && split != first)) return none;

    // The cut is a cluster boundary after the last object in place and no
    // later than the first one moved; with several, the object it falls in
    // must come out whole from exactly one.
    const uint64_t joined_size = size - hole;
    // Compressed data as found goes wrong soon after the cut: no later
    // boundary is tried, and only the few before.
    uint64_t top = std::min(hi, joined_size - 1);
    const Pdf found(bytes + lo, std::min(size, hi + hole + 16) - lo);
    if (const StreamData stream = FindStream(found); stream.data != 0 && stream.flate) {
        const Inflated inflated = Inflate(found.data() + stream.data, found.size() - stream.data);
        if (!inflated.complete) top = std::min(top, lo + stream.data + inflated.used);
    }
    // A header is a few bytes long.
    if (split) top = std::min(top, lo + 32);
    // Each try reads the object again: fewer of them for a large one.
    const uint64_t tries = std::clamp<uint64_t>(kMaxTriedBytes / (hi - lo), 1, kMaxCuts);
    const uint64_t highest = top / u * u;
    const uint64_t lowest = std::max((lo / u + 1) * u, highest >= tries * u ? highest - tries * u : 0);
    uint64_t chosen = 0;
    int fits = 0;
    for (uint64_t b = lowest; b <= highest; b += u) {
        const uint64_t end = std::min(joined_size, hi + 16);
        std::vector<uint8_t> view(size_t(end - lo));
        for (uint64_t i = lo; i < end; ++i) view[size_t(i - lo)] = i < b ? bytes[i] : bytes[i + hole];
        bool decided;
        const Pdf joined(view.data(), view.size());
        if (!joined.ObjectHeader(0, first->number) || !ObjectWhole(joined, b - lo, decided)) continue;
        if (!decided) return none;
        chosen = b;
        ++fits;
    }
    if (fits != 1) return none;
    GapJoin join;
    join.size = joined_size;
    join.first = {0, uint32_t(chosen / u)};
    join.second = {uint32_t((chosen + hole) / u), uint32_t((joined_size - chosen + u - 1) / u)};
    return join;
}

GapJoin PdfGapCarver::Find(const ScanVolume& volume, uint32_t cluster, uint64_t size) {
    GapJoin none;
    const ClusterMap& g = volume.clusters;
    const uint32_t u = g.ClusterBytes();
    if (u == 0 || !g.IsDataCluster(cluster) || size > kMaxFileBytes || size < 16) return none;
    const uint64_t units = (size + u - 1) / u;
    if (units > uint64_t(g.ClusterBound()) - cluster) return none;
    FragmentReader reader(&volume.handle, &g, volume.base, {{cluster, uint32_t(units)}}, size);
    // The tail first: most PDFs are whole, and their table is where startxref says.
    std::vector<uint8_t> tail(size_t(std::min<uint64_t>(size, kTailBytes)));
    if (reader.ReadAt(size - tail.size(), tail.data(), tail.size()) != tail.size()) return none;
    uint64_t xref;
    const Pdf end(tail.data(), tail.size());
    if (!end.StartXref(xref) || xref >= size) return none;
    uint8_t head[1024];
    const size_t got = reader.ReadAt(xref, head, sizeof head);
    if (got < 4) return none;
    // A section in its place says nothing before it was cut; only a
    // linearized file's chain goes on to a later section.
    if (IsSection(Pdf(head, got), 0)) {
        uint8_t start[1024];
        const size_t n = reader.ReadAt(0, start, sizeof start);
        if (Pdf(start, n).Find("/Linearized"sv, 0, n) == UINT64_MAX) return none;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (reader.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return none;
    return FromCluster(FindIn(bytes.data(), size, u), cluster);
}

}  // namespace kolvex
