// SPDX-License-Identifier: GPL-3.0-or-later
// Plain text: UTF-8 or an 8-bit code page, lines ended by LF or CR LF. A
// file runs from a cluster start to the first byte text does not hold.
#pragma once

#include <cstdint>

#include "recognisers/marker_formats.h"
#include "recognisers/plugin.h"

namespace kolvex {

class TextPlugin final : public Plugin {
public:
    // Shorter runs are a binary file's strings more often than a file.
    static constexpr uint64_t kMinBytes = 128;
    static constexpr uint64_t kMaxBytes = 64ull << 20;
    // How far back an open document claims the text after its begin.
    static constexpr uint64_t kDocumentBytes = 64ull << 20;

    TextPlugin(ScanCallback callback, intptr_t user);

    // The length of the text at the start of bytes (n of them), as far as
    // they go; 0 when they do not start like text. `more`: n bytes were all
    // text, so the text may go on.
    struct Measure {
        uint64_t length = 0;    // bytes of text, an unfinished UTF-8 sequence left out
        uint64_t spaces = 0;    // spaces, tabs and line ends among them
        bool eight_bit = false;  // some high byte is no UTF-8
        bool utf8 = false;       // some UTF-8 sequence of two bytes or more
        bool ended = false;      // a byte text does not hold was met
    };
    static void Continue(const uint8_t* bytes, size_t n, Measure& m);
    // Whether a measured run is a text file.
    static bool IsText(const Measure& m);

    // The recogniser of documents with begin and end markers: text where
    // one of them began and has not ended yet is that document's.
    void SetDocuments(const BeginEngPlugin* documents) { documents_ = documents; }

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    const BeginEngPlugin* documents_ = nullptr;
    // The clusters of the last run measured that was no text file: a later
    // start inside it is measured no differently, and measuring each one
    // again would cost the run's length per cluster.
    uint32_t no_text_until_ = 0;
};

}  // namespace kolvex
