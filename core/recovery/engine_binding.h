// SPDX-License-Identifier: GPL-3.0-or-later
// The binding of the program to the recovery engine: the one undeleter
// handle, the two find calls, the progress callback of the full scan and the
// reading of found-file records.
#pragma once

#include <kolvex.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vormand {

// Read block size the full scan is asked to use.
inline constexpr uint32_t kScanBlockSize = 8388608;

struct ExifSummary {
    QString make;
    QString model;
    QString datetime;
    float exposureTime = 0;
    float fNumber = 0;
    float focalLength = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t orientation = 0;
    // Embedded preview picture; the bytes belong to the engine handle.
    const uint8_t* thumbnail = nullptr;
    uint32_t thumbnailSize = 0;
};

// One found file as the engine describes it.
struct FoundRecord {
    uint32_t index = 0;
    QString longName;
    QByteArray shortName;  // the bytes as stored on the volume
    QString extension;     // the engine's extension text
    QString path;          // the wide directory path as the engine gives it
    uint64_t size = 0;
    uint8_t state = 0;
    uint8_t attributes = 0;
    int32_t kind = 0;
    // Read from pieces joined across clusters other data holds.
    bool joined = false;
    // A photo whose bytes do not decode to its end, however they are read.
    bool damaged = false;
    // Found by the full scan where a live file of the volume starts: the
    // file is still on the card.
    bool onVolume = false;
    // Set only when the engine answered the EXIF request; the EXIF fields
    // are meaningless otherwise.
    bool hasExif = false;
    ExifSummary exif;
    // What an unnamed file says of itself (ID3 title and artist, a
    // document's title and author); text from the volume, not yet safe.
    QString title;
    QString author;
    // Some of its bytes lie on sectors a rescued image's map lists as never
    // read: the image holds zeros there, not the file.
    bool unreadSectors = false;
    // First cluster as the full scan reported it; unknown for listings.
    std::optional<uint32_t> cluster;
};

// The engine's kind code of a volume found inside the scanned one.
inline constexpr int32_t kRecordKindPartition = 2;

// The recovery chance in per cent shown for a record's state (0 for state
// 0: clusters past the end of a truncated image).
int RecoveryChance(int state);

// The code page FAT volumes are read with when none is chosen.
inline constexpr int kDefaultCodePage = 437;

// Decodes a narrow engine string: FAT short names and extensions are in the
// volume's 8-bit code page (codePage), everything else is UTF-8.
QString DecodeCodePage(const QByteArray& bytes, int codePage);

// Owns EngineHandle. The find calls block and belong on a worker thread;
// everything else runs while no find runs. The engine's handle is not safe
// for two calls at once (records fill their caches as they are read), so
// reading a record and restoring take turns: a preview may copy a file on
// its worker while the window reads the next record.
// One line for the program's log per limit bit (KOLVEX_LIMIT_*) set.
QStringList LimitTexts(uint32_t limits);

class EngineBinding {
public:
    EngineBinding() = default;
    ~EngineBinding();
    EngineBinding(const EngineBinding&) = delete;
    EngineBinding& operator=(const EngineBinding&) = delete;

    // Closes the handle (a new scan and the return to the drive list do).
    void Close();
    bool IsOpen() const { return handle_.load() != nullptr; }

    // The 8-bit code page of FAT short names for the next find call and the
    // records read after it (an unusable value falls back to 437). A setting
    // of the handle the next find opens, so two bindings may differ.
    void SetCodePage(int codePage);
    int CodePage() const { return codePage_.load(); }

    // FindErasedFilesWithOptions(volume, 7, code page). False when the
    // engine gave no handle; FindError() then holds the engine's error code.
    bool FindFast(const QString& volumePath);
    // FindErasedFilesScan(volume, callback, this, kScanBlockSize).
    bool FindFull(const QString& volumePath);
    uint32_t FindError() const { return findError_.load(); }

    // Cancel as the user does: the full scan stops at its next callback.
    void Cancel() { cancelled_.store(true); }
    bool Cancelled() const { return cancelled_.load(); }
    void ClearCancel() { cancelled_.store(false); }

    double Progress() const { return progress_.load(); }
    void SetProgress(double value) { progress_.store(value); }

    // A full scan stops adding files at this many (a hostile image can hold
    // a small valid picture in every sector): memory stays bounded and the
    // front ends say that only the first ones are listed.
    static constexpr int kDefaultFoundFilesBound = 2'000'000;
    void SetFoundFilesBound(int bound) { foundBound_.store(bound > 0 ? bound : kDefaultFoundFilesBound); }
    int FoundFilesBound() const { return foundBound_.load(); }
    // The last full scan stopped at the bound.
    bool Capped() const { return capped_.load(); }

    int FoundCount() const;
    // The limits a crafted or damaged volume made the engine reach through
    // the open handle (KOLVEX_LIMIT_* bits; 0 without a handle).
    uint32_t LimitsReached() const;
    // Requests every part of record index (flags 7). False when the engine
    // filled nothing.
    bool ReadRecord(uint32_t index, FoundRecord& record, bool fatNames) const;
    // RestoreErasedFile into target (the engine replaces an existing file).
    // On failure, why (when given) gets the engine's words for it, such as
    // "write the target: No space left on device" (may be empty).
    // notWhole (when given) says the file was written as far as it can be
    // read but is not the whole file (overwritten, partial, on unread
    // sectors): no restore, yet a copy a preview can show.
    bool Restore(uint32_t index, const QString& target, QString* why = nullptr, bool* notWhole = nullptr) const;
    // The (offset, length) ranges of the source record index is read from;
    // nothing when the engine cannot read the file. Reads the whole file.
    std::optional<std::vector<std::pair<uint64_t, uint64_t>>> FileRanges(uint32_t index) const;
    // The bytes of the opened source (offsets as FileRanges gives them) that
    // were never read: the holes of a rescued image. From then on the
    // engine marks the records over them (FoundRecord::unreadSectors, state
    // partial) and fails their restore after writing what it has. Call it
    // between the find and the first ReadRecord; false without a handle.
    bool SetUnreadRanges(const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

    // The progress callback of the full scan (user value: the binding).
    static uint8_t ScanProgressCallback(void* object, const char* extension, int32_t kind,
                                        uint32_t sizeLow, uint32_t sizeHigh, int32_t foundCount,
                                        uint32_t cluster, uint32_t clusterBound, intptr_t user);

private:
    std::atomic<KolvexHandle> handle_{nullptr};
    std::atomic<uint32_t> findError_{0};
    std::atomic<int> codePage_{kDefaultCodePage};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> capped_{false};
    std::atomic<int> foundBound_{kDefaultFoundFilesBound};
    std::atomic<double> progress_{0.0};
    mutable std::mutex fileCalls_;  // ReadRecord and Restore take turns
    // Written by the callback on the scan thread, read once the find has
    // returned.
    std::vector<int64_t> scanClusters_;  // -1: not reported
};

}  // namespace vormand
