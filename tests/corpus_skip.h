// SPDX-License-Identifier: GPL-3.0-or-later
// The third-party sample corpus (KOLVEX_CORPUS_DIR). A case that needs it
// skips when it is absent, with a reason that starts with kCorpusSkipMark:
// scripts/test counts those lines and says how to point at a corpus.
#pragma once

#include <cstdlib>
#include <string>

namespace kolvex::test {

inline constexpr const char kCorpusSkipMark[] = "corpus not present";

// Why a case that reads `what` (a path inside the corpus) did not run.
inline std::string CorpusSkipReason(const std::string& what) {
    const char* dir = std::getenv("KOLVEX_CORPUS_DIR");
    return std::string(kCorpusSkipMark) + ": this case reads " + what +
           " from the third-party corpus; set KOLVEX_CORPUS_DIR (now " +
           (dir && *dir ? std::string(dir) : std::string("unset")) + ") to a copy of it";
}

}  // namespace kolvex::test
