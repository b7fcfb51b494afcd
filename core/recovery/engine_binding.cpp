// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/engine_binding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vormand {

namespace {

// The engine takes UTF-16 paths. Callers keep the returned string in a local while its c_str() is
// passed on, so the pointer stays valid for the whole engine call.
std::u16string ToEnginePath(const QString& path) { return path.toStdU16String(); }

// A null pointer from the engine becomes an empty string. Otherwise the text is read up to its
// first NUL.
QString FromWide(const char16_t* text) {
    if (text == nullptr) return {};
    return QString::fromUtf16(text);
}

// A null pointer becomes an empty byte array. Otherwise the bytes up to the first NUL are copied.
QByteArray Narrow(const char* text) { return text == nullptr ? QByteArray() : QByteArray(text); }

// Fixed-size EXIF text field: up to its first NUL, trailing blanks dropped.
QString ExifText(const char* field, size_t size) {
    // The scan stops at size even when no NUL is found, so a field that fills its whole array is
    // read to its end and no further. trimmed() then drops whitespace at both ends.
    size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return QString::fromUtf8(field, static_cast<qsizetype>(length)).trimmed();
}

// Records of a scan with more entries than this do not get a cluster slot.
constexpr int32_t kMaxTrackedRecords = 1 << 26;

}  // namespace

// Maps the engine's state to a percentage. State 4 gives 100, 1 gives 95, 3 gives 30, 0 and 2 give
// 0, and any other value gives 50.
int RecoveryChance(int state) {
    switch (state) {
    case 1: return 95;
    case 2: return 0;
    case 3: return 30;
    case 4: return 100;
    case 0: return 0;
    default: return 50;
    }
}

namespace {

// The iconv name is "CP" plus the number, for example 1251 gives "CP1251". When iconv cannot open
// that name, Latin-1 is used, so every byte still yields one character. The output has 4 bytes per
// input byte plus 4, enough for any UTF-8 character and for the 3-byte replacement.
QString ConvertCodePage(const QByteArray& bytes, int codePage) {
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
    QByteArray in = bytes;
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // A result other than -1 means all input was converted, so the loop ends.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        // Other errors, such as a full output buffer, end the loop and keep the text converted so
        // far.
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte the code page does not define: keep a replacement character.
        static const char kReplacement[] = "\xEF\xBF\xBD";
        // No room for the replacement: stop with what was written.
        if (outLeft < 3) break;
        std::memcpy(outPtr, kReplacement, 3);
        outPtr += 3;
        outLeft -= 3;
        ++inPtr;
        --inLeft;
    }
    iconv_close(cd);
    // The buffer was filled with NULs, so it is cut to the bytes actually written before decoding.
    out.truncate(static_cast<qsizetype>(outPtr - out.data()));
    return QString::fromUtf8(out);
}

}  // namespace

// Empty input returns at once and never touches the cache. The cache is per thread, so readers on
// different threads do not overwrite each other's last answer. For example, two records in a row
// with "JPG" under the same code page convert once.
QString DecodeCodePage(const QByteArray& bytes, int codePage) {
    if (bytes.isEmpty()) return {};
    // Most records of a volume share a handful of extensions: the last
    // answer is kept rather than opening a converter per record.
    thread_local int lastCodePage = 0;
    thread_local QByteArray lastBytes;
    thread_local QString lastText;
    if (codePage != lastCodePage || bytes != lastBytes) {
        lastText = ConvertCodePage(bytes, codePage);
        lastBytes = bytes;
        lastCodePage = codePage;
    }
    return lastText;
}

// Closing here means a binding that goes out of scope never leaves an engine handle open.
EngineBinding::~EngineBinding() { Close(); }

// exchange() takes the handle exactly once, so a second Close, or the destructor after Close, sees
// null and does not close it again. Clearing scanClusters_ keeps an earlier scan's cluster slots
// from attaching to a later scan's records.
void EngineBinding::Close() {
    KolvexHandle handle = handle_.exchange(nullptr);
    if (handle != nullptr) CloseErasedFiles(handle);
    scanClusters_.clear();
}

// Zero, negative and values above 65535 fall back to kDefaultCodePage. The bound keeps the
// uint16_t cast in FindFast lossless.
void EngineBinding::SetCodePage(int codePage) {
    codePage_.store(codePage > 0 && codePage <= 65535 ? codePage : kDefaultCodePage);
}

// The previous handle is closed first. The code page is read when the scan opens, and again per
// record in ReadRecord, so SetCodePage must come before FindFast. The options are zeroed, then
// struct_size tells the engine their layout. findError_ is 0 on success.
bool EngineBinding::FindFast(const QString& volumePath) {
    Close();
    const std::u16string path = ToEnginePath(volumePath);
    KolvexOpenOptions options{};
    options.struct_size = KOLVEX_OPEN_OPTIONS_SIZE;
    options.code_page = static_cast<uint16_t>(codePage_.load());
    KolvexHandle handle = FindErasedFilesWithOptions(path.c_str(), KOLVEX_MODE_ALL, &options);
    findError_.store(handle == nullptr ? KolvexGetLastError() : 0);
    handle_.store(handle);
    return handle != nullptr;
}

// capped_ is reset so an earlier scan's cap does not carry over. The binding's own address goes to
// the engine as the callback's user value.
bool EngineBinding::FindFull(const QString& volumePath) {
    Close();
    capped_.store(false);
    // Full-scan records have no names: the code page plays no part.
    const std::u16string path = ToEnginePath(volumePath);
    KolvexHandle handle = FindErasedFilesScan(path.c_str(), &EngineBinding::ScanProgressCallback,
                                              reinterpret_cast<intptr_t>(this), kScanBlockSize);
    findError_.store(handle == nullptr ? KolvexGetLastError() : 0);
    handle_.store(handle);
    return handle != nullptr;
}

// Returns 0 to end the scan and 1 to go on. A null user value gives 1 and leaves everything
// unchanged.
uint8_t EngineBinding::ScanProgressCallback(void* /*object*/, const char* extension, int32_t /*kind*/,
                                            uint32_t /*sizeLow*/, uint32_t /*sizeHigh*/,
                                            int32_t foundCount, uint32_t cluster,
                                            uint32_t clusterBound, intptr_t user) {
    auto* self = reinterpret_cast<EngineBinding*>(user);
    if (self == nullptr) return 1;
    if (self->cancelled_.load()) return 0;
    // A recogniser's call announces the record foundCount; past the bound
    // the scan ends with what it has.
    if (extension != nullptr && foundCount >= self->foundBound_.load()) {
        self->capped_.store(true);
        return 0;
    }
    // A recogniser's call announces the record the scan makes next.
    if (extension != nullptr && foundCount >= 0 && foundCount < kMaxTrackedRecords) {
        // Missing slots are filled with -1, which ReadRecord treats as having no cluster. For
        // example, foundCount 5 on an empty vector grows it to 6, leaving slots 0 to 4 at -1.
        const auto slot = static_cast<size_t>(foundCount);
        if (self->scanClusters_.size() <= slot) self->scanClusters_.resize(slot + 1, -1);
        self->scanClusters_[slot] = cluster;
    }
    // Progress is the cluster over its bound, so 250 of 1000 gives 0.25. A bound of 0 is taken as
    // the end: progress becomes 1, and the cancel flag makes this call return 0.
    if (clusterBound != 0) {
        self->progress_.store(static_cast<double>(cluster) / static_cast<double>(clusterBound));
    } else {
        self->progress_.store(1.0);
        self->cancelled_.store(true);
    }
    return self->cancelled_.load() ? 0 : 1;
}

// Without an open handle no limits are reported.
uint32_t EngineBinding::LimitsReached() const {
    KolvexHandle handle = handle_.load();
    return handle ? GetLimitsReached(handle) : 0;
}

// Gives one sentence per set bit, in table order. Bits not in the table are ignored, and 0 gives
// an empty list.
QStringList LimitTexts(uint32_t limits) {
    static const struct {
        uint32_t bit;
        const char* text;
    } kTexts[] = {
        {KOLVEX_LIMIT_LONG_NAME, "длинное имя (FAT) из большего числа частей, чем бывает: лишние части пропущены"},
        {KOLVEX_LIMIT_PATH_LENGTH, "путь вложенных папок (exFAT) длиннее 1024 знаков: файлы глубже записаны в последнюю папку, что уместилась"},
        {KOLVEX_LIMIT_FOLDER_COUNT, "папок (exFAT) больше 1048576: остальные не прочитаны"},
        {KOLVEX_LIMIT_CHAIN_WALK, "цепочки кластеров (петли, сборка из частей) исчерпали запас шагов: у остальных файлов не прослежены"},
        {KOLVEX_LIMIT_PDF_SECTIONS, "таблицы ссылок PDF ссылаются друг на друга через /Prev или их больше 64: каждая прочитана один раз"},
    };
    QStringList texts;
    for (const auto& entry : kTexts)
        if (limits & entry.bit) texts << QString::fromUtf8(entry.text);
    return texts;
}

// A negative count from the engine is shown as 0.
int EngineBinding::FoundCount() const {
    const int32_t count = GetFoundFilesCount(handle_.load());
    return count < 0 ? 0 : count;
}

// fileCalls_ lets only one thread at a time call the engine for a file. info is zeroed so fields
// the engine leaves alone read as 0 or null. filled is a set of section bits, and 0 means failure.
bool EngineBinding::ReadRecord(uint32_t index, FoundRecord& record, bool fatNames) const {
    KolvexHandle handle = handle_.load();
    if (handle == nullptr) return false;
    const std::lock_guard<std::mutex> turn(fileCalls_);
    FoundFileInfo info;
    std::memset(&info, 0, sizeof info);
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    info.request = KOLVEX_INFO_ALL | KOLVEX_INFO_TITLE;
    const int32_t filled = GetFileInfo(handle, index, &info);
    if (filled == 0) return false;

    // The record is reset so a reused record keeps nothing from an earlier file.
    record = FoundRecord{};
    record.index = index;
    if (filled & KOLVEX_INFO_NAMES) {
        const int codePage = codePage_.load();
        record.shortName = Narrow(info.short_name);
        const QByteArray extension = Narrow(info.extension);
        // FAT extensions are decoded with the volume's code page; other file systems give UTF-8.
        record.extension = fatNames ? DecodeCodePage(extension, codePage) : QString::fromUtf8(extension);
        record.longName = FromWide(info.long_name);
        record.path = FromWide(info.path_wide);
        // The two halves are joined: high 1 and low 0 give 4294967296.
        record.size = (static_cast<uint64_t>(info.size_high) << 32) | info.size_low;
        record.attributes = info.attributes;
        record.joined = (info.attributes & KOLVEX_ATTR_JOINED) != 0;
        record.damaged = (info.attributes & KOLVEX_ATTR_DAMAGED) != 0;
        // Listed files keep their FAT attribute bits; the flag is the scan's.
        record.onVolume = info.kind != 0 && (info.attributes & KOLVEX_ATTR_LIVE) != 0;
        record.kind = info.kind;
    }
    if (filled & KOLVEX_INFO_STATE) {
        record.state = info.state;
        record.unreadSectors = (info.attributes & KOLVEX_ATTR_UNREAD) != 0;
    }
    // The EXIF area is only trusted when the engine says it filled it: after
    // a failed extraction it may hold pointers to memory already released.
    if ((filled & KOLVEX_INFO_EXIF) && info.exif.exif_present != 0) {
        const ExifInfo& exif = info.exif;
        record.hasExif = true;
        record.exif.make = ExifText(exif.make, sizeof exif.make);
        record.exif.model = ExifText(exif.model, sizeof exif.model);
        record.exif.datetime = ExifText(exif.datetime, sizeof exif.datetime);
        record.exif.exposureTime = exif.exposure_time;
        record.exif.fNumber = exif.f_number;
        record.exif.focalLength = exif.focal_length;
        record.exif.width = exif.width;
        record.exif.height = exif.height;
        record.exif.orientation = exif.orientation;
        // The thumbnail is kept only when it has both a pointer and a size. It points into engine
        // memory.
        if (exif.thumbnail != nullptr && exif.thumbnail_size != 0) {
            record.exif.thumbnail = exif.thumbnail;
            record.exif.thumbnailSize = exif.thumbnail_size;
        }
    }
    if (filled & KOLVEX_INFO_TITLE) {
        // A null title or author becomes an empty text.
        record.title = QString::fromUtf8(info.title ? info.title : "");
        record.author = QString::fromUtf8(info.author ? info.author : "");
    }
    // Only FindFull's callback fills scanClusters_, so records of a fast scan get no cluster.
    if (index < scanClusters_.size() && scanClusters_[index] >= 0)
        record.cluster = static_cast<uint32_t>(scanClusters_[index]);
    return true;
}

// notWhole is cleared first so a success leaves it false. A nonzero engine result means the file
// was written. why and notWhole may both be null.
bool EngineBinding::Restore(uint32_t index, const QString& target, QString* why, bool* notWhole) const {
    if (notWhole) *notWhole = false;
    KolvexHandle handle = handle_.load();
    if (handle == nullptr) return false;
    const std::u16string path = ToEnginePath(target);
    const std::lock_guard<std::mutex> turn(fileCalls_);
    if (RestoreErasedFile(handle, index, path.c_str()) != 0) return true;
    // Thread-local in the engine: read on the thread that restored.
    if (why) *why = QString::fromUtf8(KolvexGetLastErrorMessage());
    if (notWhole) *notWhole = KolvexGetLastError() == KOLVEX_ERROR_FILE_CORRUPT;
    return false;
}

// Flattens the ranges into offset, length pairs. The count passed is capped at UINT32_MAX.
bool EngineBinding::SetUnreadRanges(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    KolvexHandle handle = handle_.load();
    if (handle == nullptr) return false;
    std::vector<uint64_t> pairs;
    pairs.reserve(ranges.size() * 2);
    for (const auto& [offset, length] : ranges) {
        pairs.push_back(offset);
        pairs.push_back(length);
    }
    const auto count = static_cast<uint32_t>(std::min<size_t>(ranges.size(), UINT32_MAX));
    const std::lock_guard<std::mutex> turn(fileCalls_);
    return KolvexSetUnreadRanges(handle, pairs.data(), count) != 0;
}

// Starts with room for 8 ranges. When the engine reports more than fit, the buffer grows to
// exactly that many and the call is repeated. For example, 20 ranges resize the buffer to 40
// values and the second call fits. A negative count gives no answer.
std::optional<std::vector<std::pair<uint64_t, uint64_t>>> EngineBinding::FileRanges(uint32_t index) const {
    KolvexHandle handle = handle_.load();
    if (handle == nullptr) return std::nullopt;
    const std::lock_guard<std::mutex> turn(fileCalls_);
    std::vector<uint64_t> pairs(16);
    for (;;) {
        const int32_t count = GetFileVolumeRanges(handle, index, pairs.data(), uint32_t(pairs.size() / 2));
        if (count < 0) return std::nullopt;
        if (size_t(count) * 2 <= pairs.size()) {
            std::vector<std::pair<uint64_t, uint64_t>> ranges;
            for (int32_t i = 0; i < count; ++i) ranges.emplace_back(pairs[size_t(2 * i)], pairs[size_t(2 * i + 1)]);
            return ranges;
        }
        pairs.resize(size_t(count) * 2);
    }
}

}  // namespace vormand
