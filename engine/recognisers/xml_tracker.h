// SPDX-License-Identifier: GPL-3.0-or-later
// Follows XML markup across the clusters of a candidate file until its root
// element closes: start and end tags counted by depth, quoted attribute
// values, comments, CDATA sections, processing instructions and
// declarations (which may nest markup of their own) stepped over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kolvex {

class XmlTracker {
public:
    static constexpr size_t npos = std::string_view::npos;

    // Back to the start of a document.
    void Reset();
    // Index of the '>' that closes the root element, or npos when it is not
    // in these bytes; the state carries over to the next call.
    size_t Scan(const uint8_t* data, size_t length);
    // Whether the root element's name, as far as scanned, is this one.
    bool RootIs(std::string_view name) const;

private:
    enum class Mode : uint8_t {
        Text,
        AfterOpen,
        Bang,
        StartTag,
        EndTag,
        Instruction,
        Comment,
        CData,
        Declaration
    };

    // Each step consumes bytes from data[i] on (all of them when the
    // construct goes on past length) and answers whether the root element
    // closed at the '>' just before the new i.
    bool Step(const uint8_t* data, size_t length, size_t& i);
    void FindMarkupStart(const uint8_t* data, size_t length, size_t& i);
    void ChooseMarkup(uint8_t c);
    void TellBangMarkupApart(uint8_t c);
    bool ReadStartTag(const uint8_t* data, size_t length, size_t& i);
    bool ReadEndTag(const uint8_t* data, size_t length, size_t& i);
    void SkipToClosingSequence(const uint8_t* data, size_t length, size_t& i);
    void ReadDeclaration(uint8_t c);
    bool ReadRootName(const uint8_t* data, size_t length, size_t& i);

    Mode mode_ = Mode::Text;
    int32_t depth_ = 0;
    uint8_t quote_ = 0;
    uint8_t previous_ = 0;
    uint32_t run_ = 0;  // dashes, brackets or declaration depth, by mode
    uint32_t bang_length_ = 0;
    enum class Root : uint8_t { Ahead, Reading, Read };
    Root root_ = Root::Ahead;
    uint8_t root_length_ = 0;  // up to one past the name's room
    char root_name_[8] = {};
};

}  // namespace kolvex
