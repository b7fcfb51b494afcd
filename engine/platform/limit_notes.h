// SPDX-License-Identifier: GPL-3.0-or-later
// Limits a crafted or damaged volume made the engine reach (KOLVEX_LIMIT_*
// bits). Parsers deep in a walk note them without knowing their handle: the
// C entry point that runs the walk collects what its thread notes.
#pragma once

#include <atomic>
#include <cstdint>

namespace kolvex {

// Records a limit for the collection the calling thread runs under; nothing
// without one.
void NoteLimit(uint32_t limit);

// Collects the notes of the calling thread into `into` while it lives.
class LimitNotes {
public:
    explicit LimitNotes(std::atomic<uint32_t>& into);
    ~LimitNotes();
    LimitNotes(const LimitNotes&) = delete;
    LimitNotes& operator=(const LimitNotes&) = delete;

private:
    std::atomic<uint32_t>* previous_;
};

}  // namespace kolvex
