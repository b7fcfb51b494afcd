// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/xml_tracker.h"

#include <algorithm>
#include <cstring>

namespace kolvex {

using namespace std::string_view_literals;

// Assigning a default-constructed tracker puts every field back to its initial value, the root's
// name and depth included.
void XmlTracker::Reset() {
    *this = XmlTracker();
}

// Each Step consumes at least one byte, so the loop always ends; when a step reports the root
// closed, i stands just past that '>', hence i - 1.
size_t XmlTracker::Scan(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length;) {
        if (Step(data, length, i)) return i - 1;
    }
    return npos;
}

bool XmlTracker::Step(const uint8_t* data, size_t length, size_t& i) {
    // The mode records which construct earlier bytes left open, so a buffer may end anywhere and
    // the next call resumes in the same mode.
    switch (mode_) {
        case Mode::Text:
            FindMarkupStart(data, length, i);
            return false;
        case Mode::AfterOpen:
            ChooseMarkup(data[i++]);
            return false;
        case Mode::Bang:
            TellBangMarkupApart(data[i++]);
            return false;
        case Mode::StartTag:
            return ReadStartTag(data, length, i);
        case Mode::EndTag:
            return ReadEndTag(data, length, i);
        case Mode::Instruction:
        case Mode::Comment:
        case Mode::CData:
            SkipToClosingSequence(data, length, i);
            return false;
        case Mode::Declaration:
            ReadDeclaration(data[i++]);
            return false;
    }
    return false;
}

void XmlTracker::FindMarkupStart(const uint8_t* data, size_t length, size_t& i) {
    // Text between tags is skipped whole; without a '<' the buffer is used up and the mode stays
    // Text.
    const void* hit = std::memchr(data + i, '<', length - i);
    if (!hit) {
        i = length;
        return;
    }
    i = size_t(static_cast<const uint8_t*>(hit) - data) + 1;
    mode_ = Mode::AfterOpen;
}

// The byte after '<'.
void XmlTracker::ChooseMarkup(uint8_t c) {
    // previous_ starts as this byte so that a tag closed by a '>' at the start of the next buffer
    // still knows which byte preceded it.
    previous_ = c;
    quote_ = 0;
    run_ = 0;
    bang_length_ = 0;
    // "<>" counts as text; any byte other than '?', '!', '/' or '>' begins a start tag, and that
    // byte is the first of its name.
    if (c == '?')
        mode_ = Mode::Instruction;
    else if (c == '!')
        mode_ = Mode::Bang;
    else if (c == '/')
        mode_ = Mode::EndTag;
    else if (c == '>')
        mode_ = Mode::Text;
    else
        mode_ = Mode::StartTag;
    // Only the first start tag met at depth 0 or below begins the root's name; root_ never returns
    // to Ahead until Reset.
    if (mode_ == Mode::StartTag && root_ == Root::Ahead && depth_ <= 0) {
        root_ = Root::Reading;
        root_name_[root_length_++] = char(c);
    }
}

// The rest of the root element's name, which may go on into the next bytes.
bool XmlTracker::ReadRootName(const uint8_t* data, size_t length, size_t& i) {
    for (; i < length; ++i) {
        const uint8_t c = data[i];
        // The delimiter is left unconsumed, so ReadStartTag still sees a '/' or '>' that ends the
        // tag.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>') {
            root_ = Root::Read;
            return true;
        }
        // A name longer than the eight bytes of room stops being stored, and its length is pinned
        // one past the room, so no name of up to eight bytes matches it.
        if (root_length_ < sizeof root_name_) root_name_[root_length_++] = char(c);
        else root_length_ = sizeof root_name_ + 1;
        previous_ = c;
    }
    return false;
}

bool XmlTracker::RootIs(std::string_view name) const {
    // A name still being read never matches, even when its bytes so far do.
    return root_ == Root::Read && root_length_ == name.size() &&
           std::memcmp(root_name_, name.data(), name.size()) == 0;
}

// "<!--" opens a comment, "<![CDATA[" a character section, any other "<!" a
// declaration (which may nest markup of its own).
void XmlTracker::TellBangMarkupApart(uint8_t c) {
    static constexpr std::string_view kCData = "[CDATA["sv;
    // n counts the bytes after "<!"; run_ records which prefix the earlier bytes followed (2 for
    // dashes, 7 for CDATA), so a byte only continues its own prefix. Example: "<![C" keeps run_ at
    // 7 through n = 1, while "<!-[" fails both tests at n = 1 and becomes a declaration.
    const size_t n = bang_length_++;
    const bool comment = n < 2 && c == '-' && (n == 0 || run_ == 2);
    const bool cdata = n < kCData.size() && c == uint8_t(kCData[n]) && (n == 0 || run_ == 7);
    if (comment) {
        run_ = 2;
        if (n == 1) {
            mode_ = Mode::Comment;
            run_ = 0;
        }
        return;
    }
    if (cdata) {
        run_ = 7;
        if (n + 1 == kCData.size()) {
            mode_ = Mode::CData;
            run_ = 0;
        }
        return;
    }
    // The bytes taken so far were '-' or CDATA letters: only this one can
    // matter to the declaration.
    mode_ = Mode::Declaration;
    // run_ now counts open angle brackets, including the '<' that began "<!"; a '<' here nests one
    // more.
    run_ = 1;
    quote_ = 0;
    if (c == '>')
        mode_ = Mode::Text;
    else if (c == '<')
        ++run_;
    else if (c == '"' || c == '\'')
        quote_ = c;
}

// Jumps from quote to quote and to the closing '>'.
bool XmlTracker::ReadStartTag(const uint8_t* data, size_t length, size_t& i) {
    // A root name cut off by the buffer's end consumes the whole buffer; the rest of the tag is
    // taken once the name ends.
    if (root_ == Root::Reading && !ReadRootName(data, length, i)) return false;
    const uint8_t* p = data + i;
    const size_t n = length - i;
    // Inside an attribute value '>' does not end the tag, so only the matching quote is looked
    // for.
    if (quote_) {
        const void* closing = std::memchr(p, quote_, n);
        if (!closing) {
            i = length;
            return false;
        }
        i = size_t(static_cast<const uint8_t*>(closing) - data) + 1;
        previous_ = quote_;
        quote_ = 0;
        return false;
    }
    // Only quotes before the tag's '>' matter; the earlier of the two kinds opens a value, and
    // scanning resumes after it.
    const auto* gt = static_cast<const uint8_t*>(std::memchr(p, '>', n));
    const size_t span = gt ? size_t(gt - p) : n;
    const auto* dq = static_cast<const uint8_t*>(std::memchr(p, '"', span));
    const auto* sq = static_cast<const uint8_t*>(std::memchr(p, '\'', span));
    const uint8_t* q = dq && (!sq || dq < sq) ? dq : sq;
    if (q) {
        quote_ = *q;
        i = size_t(q - data) + 1;
        return false;
    }
    if (!gt) {
        // The last byte is kept so that a '/' right before a '>' in the next buffer still marks an
        // empty element.
        previous_ = data[length - 1];
        i = length;
        return false;
    }
    // When the '>' is the first unconsumed byte, the byte before it came from an earlier step and
    // was kept in previous_.
    const uint8_t before = gt > p ? gt[-1] : previous_;
    i = size_t(gt - data) + 1;
    previous_ = '>';
    mode_ = Mode::Text;
    // An empty element: the document ends here when it is the root.
    if (before == '/') return depth_ <= 0;
    ++depth_;
    return false;
}

bool XmlTracker::ReadEndTag(const uint8_t* data, size_t length, size_t& i) {
    const void* hit = std::memchr(data + i, '>', length - i);
    if (!hit) {
        i = length;
        return false;
    }
    i = size_t(static_cast<const uint8_t*>(hit) - data) + 1;
    mode_ = Mode::Text;
    // The root closes when depth falls back to 0; stray end tags can drive depth below 0, which
    // also counts as closed.
    return --depth_ <= 0;
}

// An instruction, comment or CDATA section ends at a '>' right after "?",
// "--" or "]]" (which may have begun in the cluster before).
void XmlTracker::SkipToClosingSequence(const uint8_t* data, size_t length, size_t& i) {
    const uint8_t closer = mode_ == Mode::Instruction ? '?' : mode_ == Mode::Comment ? '-' : ']';
    const uint32_t needed = mode_ == Mode::Instruction ? 1 : 2;
    const uint8_t* p = data + i;
    const auto* gt = static_cast<const uint8_t*>(std::memchr(p, '>', length - i));
    const uint8_t* stop = gt ? gt : data + length;
    // trailing counts the closer bytes right before the '>' (or before the buffer's end), at most
    // 2, which is all that any construct needs.
    uint32_t trailing = 0;
    const uint8_t* back = stop;
    while (back > p && back[-1] == closer && trailing < 2) {
        --back;
        ++trailing;
    }
    // When only closers lie between the start and the stop, the run from the previous buffer
    // continues. Example: a comment ending in "-" in one buffer and "->" in the next gives
    // trailing 1 plus run_ 1, so 2, and the comment closes.
    if (back == p) trailing = std::min<uint32_t>(trailing + run_, 2);
    if (!gt) {
        run_ = trailing;
        i = length;
        return;
    }
    i = size_t(gt - data) + 1;
    // A '>' without enough closers before it is content; the construct goes on after it and the
    // run starts over.
    if (trailing >= needed) mode_ = Mode::Text;
    run_ = 0;
}

void XmlTracker::ReadDeclaration(uint8_t c) {
    // Brackets inside a quoted value neither nest nor close.
    if (quote_) {
        if (c == quote_) quote_ = 0;
    } else if (c == '"' || c == '\'') {
        quote_ = c;
    } else if (c == '<') {
        ++run_;
    } else if (c == '>' && --run_ == 0) {
        mode_ = Mode::Text;
    }
}

}  // namespace kolvex
