// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/text_plugin.h"

#include <algorithm>
#include <vector>

#include "recognisers/read_window.h"

namespace kolvex {

namespace {

// Bytes below 0x20 that text holds: tab, line feed, form feed, carriage return.
constexpr bool kTextControl[32] = {false, false, false, false, false, false, false, false,
                                   false, true,  true,  false, true,  true,  false, false};

constexpr FirstBytes TextFirstBytes() {
    FirstBytes bytes;
    for (unsigned b = 0; b < 256; ++b)
        if ((b >= 0x20 && b != 0x7F) || (b < 0x20 && kTextControl[b])) bytes.add(uint8_t(b));
    return bytes;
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
        const uint8_t b = p[i];
        if (b < 0x80) {
            if ((b < 0x20 && !kTextControl[b]) || b == 0x7F) {
                m.ended = true;
                break;
            }
            if (b == ' ' || b == '\t' || b == '\n' || b == '\r') ++m.spaces;
            ++i;
            m.length += 1;
            continue;
        }
        if (!m.eight_bit) {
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
                break;
            }
            m.eight_bit = true;
        }
        ++i;
        m.length += 1;
    }
}

bool TextPlugin::IsText(const Measure& m) {
    // Words and lines: a run of letters without spaces is a table or a
    // binary file's data.
    return m.length >= kMinBytes && m.spaces * 33 >= m.length;
}

bool TextPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    if (context.cluster < no_text_until_) return true;
    // Most clusters end the question within their first bytes.
    Measure m;
    const size_t first = std::min<size_t>(context.bytes.size(), kMinBytes);
    Continue(context.bytes.data(), first, m);
    if (m.ended && m.length < kMinBytes) return true;

    ReadWindow window(context);
    // One read takes at most what the reader's buffer holds.
    std::vector<uint8_t> piece(std::min<uint32_t>(64 * 1024, window.largest_read()));
    m = Measure{};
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
