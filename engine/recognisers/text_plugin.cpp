// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/text_plugin.h"

#include <algorithm>
#include <array>
#include <vector>

#include "recognisers/read_window.h"

namespace kolvex {

namespace {

// What text makes of each byte value: a stop ends it (control bytes other
// than tab, line feed, form feed and carriage return, and DEL), a blank
// counts as a space, a high byte needs the UTF-8 or code-page rules.
constexpr uint8_t kStop = 1, kBlank = 2, kHigh = 4;
constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        const bool control = b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r';
        table[b] = control || b == 0x7F ? kStop : b >= 0x80 ? kHigh : 0;
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r') table[b] |= kBlank;
    }
    return table;
}();

constexpr FirstBytes TextFirstBytes() {
    FirstBytes bytes;
    for (unsigned b = 0; b < 256; ++b)
        if (!(kClass[b] & kStop)) bytes.add(uint8_t(b));
    return bytes;
}

// Whether one of the n bytes ends text whatever comes before it. On random
// data one byte in nine does, so this mostly stops within the first word.
bool HasStop(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t any = 0;
        for (int k = 0; k < 8; ++k) any |= kClass[p[i + k]];
        if (any & kStop) return true;
    }
    for (; i < n; ++i)
        if (kClass[p[i]] & kStop) return true;
    return false;
}

// Length of the UTF-8 sequence a lead byte starts, 0 when it starts none.
uint32_t Utf8Length(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

TextPlugin::TextPlugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kText, TextFirstBytes()) {}

void TextPlugin::Continue(const uint8_t* p, size_t n, Measure& m) {
    // The measure restarts at the last whole character, so a sequence cut by
    // the end of one piece is read whole with the next.
    size_t i = 0;
    while (i < n && !m.ended) {
        // Eight bytes at a time while none of them needs a second look: in a
        // code page any high byte is text, in UTF-8 it starts a sequence.
        const uint8_t simple_not = m.eight_bit ? kStop : kStop | kHigh;
        while (i + 8 <= n) {
            uint8_t any = 0, blanks = 0;
            for (int k = 0; k < 8; ++k) {
                const uint8_t c = kClass[p[i + k]];
                any |= c;
                blanks += c & kBlank;
            }
            if (any & simple_not) break;
            m.spaces += blanks >> 1;
            m.length += 8;
            i += 8;
        }
        // Then byte by byte up to the next word.
        const size_t stop = std::min(n, i + 8);
        while (i < stop) {
            const uint8_t b = p[i];
            const uint8_t c = kClass[b];
            if (c & kStop) {
                m.ended = true;
                return;
            }
            if (!(c & kHigh) || m.eight_bit) {
                m.spaces += (c & kBlank) >> 1;
                ++i;
                m.length += 1;
                continue;
            }
            const uint32_t need = Utf8Length(b);
            if (need != 0 && i + need > n) return;  // cut: read on with the next piece
            bool whole = need != 0;
            for (uint32_t k = 1; whole && k < need; ++k) whole = (p[i + k] & 0xC0) == 0x80;
            if (whole && need >= 3) {  // overlong forms and surrogates are no text
                const uint8_t second = p[i + 1];
                whole = !(b == 0xE0 && second < 0xA0) && !(b == 0xED && second >= 0xA0) &&
                        !(b == 0xF0 && second < 0x90) && !(b == 0xF4 && second >= 0x90);
            }
            if (whole) {
                m.utf8 = true;
                i += need;
                m.length += need;
                continue;
            }
            // Text that was UTF-8 so far ends at a broken sequence; before
            // any sequence, it is an 8-bit code page.
            if (m.utf8) {
                m.ended = true;
                return;
            }
            m.eight_bit = true;
            ++i;
            m.length += 1;
        }
    }
}

bool TextPlugin::IsText(const Measure& m) {
    // Words and lines: a run of letters without spaces is a table or a
    // binary file's data.
    return m.length >= kMinBytes && m.spaces * 33 >= m.length;
}

bool TextPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    if (context.cluster < no_text_until_) return true;
    // Most clusters hold a byte that no text does within their first bytes,
    // and no shorter run is a text file.
    if (HasStop(context.bytes.data(), std::min<size_t>(context.bytes.size(), kMinBytes)))
        return true;

    // Measured once: in the scan's buffer, then through the reader only
    // for text that runs on past it.
    Measure m;
    Continue(context.bytes.data(), size_t(std::min<uint64_t>(context.bytes.size(), kMaxBytes)), m);
    if (!m.ended && m.length < kMaxBytes) {
        ReadWindow window(context);
        // One read takes at most what the reader's buffer holds.
        std::vector<uint8_t> piece(std::min<uint32_t>(64 * 1024, window.largest_read()));
        while (!m.ended && m.length < kMaxBytes) {
            // Each piece starts after the last whole character measured.
            const uint64_t at = m.length;
            if (!window.seek_to(at)) break;
            const uint64_t room = window.limit() > window.position() ? window.limit() - window.position() : 0;
            const uint32_t want = uint32_t(std::min<uint64_t>({piece.size(), room, kMaxBytes - at}));
            // The volume's end or a read that fails ends the text.
            if (want == 0 || !window.read(piece.data(), want)) break;
            Continue(piece.data(), want, m);
            if (m.length == at) break;
        }
    }
    // Text in a document still open, at its start or in a piece after a
    // hole, is that document's; a begin whose end never came stops
    // counting after the largest document joined.
    const uint32_t reach = uint32_t(std::min<uint64_t>(context.cluster, kDocumentBytes / std::max(1u, context.cluster_size)));
    if (!IsText(m) || (documents_ && documents_->HasOpenBeginSince(context.cluster - reach))) {
        const uint64_t end = context.cluster + (m.length + context.cluster_size - 1) / std::max(1u, context.cluster_size);
        no_text_until_ = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
        return true;
    }
    return Report(context, result, std::min(m.length, kMaxBytes), "txt");
}

}  // namespace kolvex
