// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/limit_notes.h"

namespace kolvex {

namespace {

thread_local std::atomic<uint32_t>* collecting = nullptr;

}  // namespace

void NoteLimit(uint32_t limit) {
    // fetch_or only adds bits, so limits noted repeatedly accumulate in one value.
    if (collecting) collecting->fetch_or(limit);
}

// Keeping the previous target lets collections nest: the destructor puts the outer one back.
LimitNotes::LimitNotes(std::atomic<uint32_t>& into) : previous_(collecting) { collecting = &into; }

LimitNotes::~LimitNotes() { collecting = previous_; }

}  // namespace kolvex
