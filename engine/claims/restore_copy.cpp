// SPDX-License-Identifier: GPL-3.0-or-later
#include "claims/restore_copy.h"

#include <algorithm>
#include <vector>

#include "platform/last_error.h"

namespace kolvex {

namespace {

constexpr uint32_t kRestoreChunk = 5u << 20;

}  // namespace

bool CopyToTarget(Stream& in, uint64_t size, RestoreTarget& out, const FileTime& modified,
                  bool whole) {
    // The buffer is no larger than the file, so a small file allocates only its own size, and no
    // file allocates more than 5 MiB.
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(size, kRestoreChunk)));
    // The failure's own words stay, whatever the cleanup meets.
    const auto fail = [&out](uint32_t error, const char* step = nullptr) {
        if (step) SetLastErrorAt(error, step);
        else SetLastError(error);
        const KeptError kept;
        (void)out.SetSize(int64_t(out.written_end()));
        out.Close();
        return false;
    };
    // Cleared first so that a read which fails without setting an error can be told apart; the
    // read-fault code then reports it.
    SetLastError(0);
    uint64_t done = 0;
    while (done < size) {
        const uint32_t want = uint32_t(std::min<uint64_t>(chunk.size(), size - done));
        uint32_t got = 0;
        const bool complete = in.Read(chunk.data(), want, &got) && got == want;
        const uint32_t read_error = GetLastError();
        // Bytes that came in before a short or failed read are still written before that failure
        // is reported.
        if (got > 0 && !out.Write(chunk.data(), got, nullptr)) return fail(GetLastError());
        done += got;
        if (!complete) return fail(read_error ? read_error : uint32_t(KOLVEX_ERROR_READ_FAULT));
    }
    // A file that is not whole is copied to its end and still fails, so it keeps its bytes but
    // never gets the modification time.
    if (!whole) return fail(KOLVEX_ERROR_FILE_CORRUPT, kNotWholeStep);
    out.SetModificationTime(modified);
    return out.Close();
}

}  // namespace kolvex
