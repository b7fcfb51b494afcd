// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of found files: which records are admitted (formats and
// size), how each entry is named, the rows shown, marks, counts, sorting and
// searching. An entry is kept compact (a found file costs its name and about
// 150 bytes); the texts of a row are made when a view or the command line
// asks for them.
#pragma once

#include "core/recovery/engine_binding.h"
#include "core/recovery/shown_rows.h"
#include "core/support/settings.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vormand {

// The 22 format boxes of the options page, in admission order.
enum class Format : int {
    Jpeg, Png, Bmp, Gif, Tiff, Psd, Raw, Doc, Rtf, Xls, Ppt, Pdf, Txt,
    Avi, Mp4, Mkv, Mp3, Zip, SevenZip, Html, Xml, Php,
    Count
};
inline constexpr int kFormatCount = static_cast<int>(Format::Count);

enum class FormatGroup : int { Images, Documents, Multimedia, Archives, Other, Count };
inline constexpr int kFormatGroupCount = static_cast<int>(FormatGroup::Count);

// Short lower-case name of a format box ("jpeg", "7z") and of a group
// ("images", "documents", "multimedia", "archives", "other").
QString FormatKey(Format format);
QString FormatGroupKey(FormatGroup group);
// The box's caption on the options page ("JPG, JPEG", "RAW-форматы").
QString FormatCaption(Format format);
FormatGroup GroupOf(Format format);
// Extensions a checked box adds (upper case), from the engine's format
// table. The formats no box covers are admitted when every box of their
// group is checked.
QStringList ExtensionsOf(Format format);

extern const QStringList kRawExtensions;

struct FormatChoices {
    std::array<bool, kFormatCount> checked;
    FormatChoices() { checked.fill(true); }
    bool operator[](Format f) const { return checked[static_cast<size_t>(f)]; }
    void Set(Format f, bool on) { checked[static_cast<size_t>(f)] = on; }
    bool AllChecked() const;
    bool NoneChecked() const;
    bool AnyInGroup(FormatGroup group) const;
};

// The size box: items 0..4 and, for item 4, the custom range with its unit
// (0 "Кб", 1 "Мб", else "Гб").
struct SizeChoice {
    int item = 0;
    qint64 start = 1;
    qint64 end = 2;
    int unitItem = 0;
};
// Item texts of the size box.
QString SizeItemText(int item);
QString SizeUnitText(int unitItem);

struct AdmissionSettings {
    QStringList wantedExtensions;  // starts with one empty string
    qint64 sizeMin = 0;
    qint64 sizeMax = 0;  // 0: no upper bound
    // Admits every record, with or without an extension (the command line's
    // "any"); the size range still applies.
    bool admitAll = false;
    // Files the full scan found that are still on the volume: only when
    // asked, as ScanRequest says.
    bool admitOnVolume = false;
    // The volumes inside a scanned disk, as found files: only when asked.
    bool admitPartitions = false;
    // Unnamed found files are named by what they hold where it says
    // (a photo's EXIF date and camera); otherwise "Unnamed" and a number.
    bool contentNames = true;
};

// Text read from a volume made into one safe file-name component: no path
// separators, control, format or bidirectional characters; spaces folded,
// length bounded. Empty when nothing is left.
QString SafeNameComponent(const QString& text);
// A found file's name from what it holds ("2024-07-10 10-17-23 Canon EOS
// 80D" from a photo's EXIF, "Artist - Title" from a song's ID3 tag, a PDF's
// or Office document's title), without extension; empty when it says
// nothing.
QString ContentName(const FoundRecord& record);

AdmissionSettings BuildAdmissionSettings(const FormatChoices& formats, const SizeChoice& size);

// The extension of the last path component with every "." removed.
QString ExtensionOf(const QString& path);
// Why a record was or was not admitted: the type choice is tested before
// the size range.
// Whether a deleted FAT file's shown name begins with the mark byte in place
// of its lost first letter (no long name kept it).
bool LostFirstLetter(const FoundRecord& record);
// The search rule: the name holds the text, ignoring case; where the first
// letter is lost, the text may also begin with any letter there.
bool NameMatches(const QString& name, const QString& wanted, bool lostFirstLetter);

enum class Verdict { Admitted, OtherType, OtherSize, OnVolume };
Verdict JudgeRecord(const FoundRecord& record, const AdmissionSettings& settings);

// Found files the admission left out, so that "nothing found" is not said
// of a volume whose files were only hidden by the user's choice.
struct HiddenCounts {
    int byType = 0;  // other types, or no extension at all
    int bySize = 0;  // a wanted type outside the size range
    int onVolume = 0;  // still on the card (full scan), left out when asked
    bool Any() const { return byType > 0 || bySize > 0 || onVolume > 0; }
};

// The filter caption of the results page.
QString FilterCaption(const FormatChoices& formats, const SizeChoice& size);

// What the catalogue keeps of the engine's description of a found file:
// the numbers and marks packed, the folder shared by the files of one
// folder, the EXIF block only where there is one.
struct FoundFacts {
    QString path;  // the wide directory path as the engine gives it
    std::optional<uint32_t> cluster;
    std::shared_ptr<const ExifSummary> exifBlock;  // null without EXIF
    int32_t kind = 0;
    uint8_t state = 0;
    uint8_t attributes = 0;
    bool joined : 1 = false;
    bool damaged : 1 = false;
    bool onVolume : 1 = false;
    bool hasExif : 1 = false;
    bool unreadSectors : 1 = false;
    // LostFirstLetter of the record, for the search.
    bool lostFirstLetter : 1 = false;

    // The EXIF fields (all empty without EXIF).
    const ExifSummary& Exif() const;
};

// One catalogue entry. The texts of its row (size, format, preview key) are
// made when asked for (Catalogue::RowText); only the name is kept as text.
struct Restoring {
    QString FileName;
    QString FileExt;  // one copy per distinct extension, shared
    qint64 FileSize = 0;
    const uint8_t* ThumbPointer = nullptr;  // engine memory, valid while the handle is open
    FoundFacts record;                      // what the engine said about the file
    uint32_t FileIndex = 0;
    int32_t ThumbSize = 0;
    uint32_t formatText = 0;  // the format column's text, in the catalogue's table
    bool IsEXIF = false;
    bool Restore = false;
    bool numberedName = false;   // an "Unnamed" number: the preview key carries it
    bool previewFailed = false;  // the thumbnail did not decode
};

// Columns of a catalogue row.
enum TableColumn : int { kColIndex = 0, kColName = 1, kColSize = 2, kColExt = 3, kColPreview = 4 };
inline constexpr int kTableColumnCount = 5;

// Each text's place in the locale's case-insensitive order (equal texts share one).
std::vector<int> CollationRanks(const std::vector<QString>& texts);

// The four-digit number of the n-th unnamed position (n > 9999: n itself).
QString UnnamedNumber(int n);

class Catalogue {
public:
    void Clear();
    // Admits a record that passes the filter; true when it was admitted.
    bool Admit(const FoundRecord& record, const AdmissionSettings& settings, bool checkAll);
    // After the last record: trim, the usage event, master := result, and
    // with rankNames the names' collation order for a later sort by name.
    void Finish(int fileSystemKind, bool fullScan, bool rankNames = true);

    int CatalogueCount() const { return static_cast<int>(entries_.size()); }
    const std::vector<Restoring>& Entries() const { return entries_; }
    Restoring& Entry(int index) { return entries_.at(static_cast<size_t>(index)); }
    const std::vector<int>& DisplayOrder() const { return displayOrder_; }
    // The entries the rows show, in their order: every admitted entry, or
    // those the search found; sorted by ApplySort.
    const std::vector<int>& ShownRows() const { return shown_; }
    // A row's text for an entry, made on demand: its catalogue index, name,
    // size in bytes, upper-case format, preview key ("A", "B" or "C", plus
    // the number of an unnamed file).
    QString RowText(int entryIndex, int column) const;
    int ThumbnailCount() const { return thumbnailCount_; }
    // Records refused by Admit since the last Clear.
    const HiddenCounts& Hidden() const { return hidden_; }

    int CountMarked() const;
    bool AllMarked() const;
    void SetAllMarks(bool marked);
    QString ShowFoundCounts() const;
    // The same counts for the rows the search shows: the rows and the marked
    // entries among them.
    int ShownCount() const { return static_cast<int>(shown_.size()); }
    int CountMarkedShown() const;
    QString ShowShownCounts() const;
    // The results page's counter: the rows shown, and every file marked,
    // shown or not, since the restore takes them all.
    QString ShowPageCounts() const;
    // The results page's select-all: it marks what the rows show and no
    // hidden entry (MarkShownRows); clearing clears every mark. Its caption
    // follows AllShownMarked.
    void MarkAllShown(bool marked);
    bool AllShownMarked() const;

    // A selection made outside the results view (the command line): marks
    // the rows the search shows, all of them or only those with the listed
    // engine indexes, and unmarks every other entry. Returns the listed
    // indexes no shown row has.
    std::set<uint32_t> MarkShownRows(const std::optional<std::set<uint32_t>>& engineIndexes = std::nullopt);
    // Marks a thumbnail that failed to decode: its preview key "A..." becomes "B...".
    void MarkPreviewFailed(int catalogueIndex);

    // Sorts the shown rows by a column's texts (zeroPad: numbers of
    // different lengths compared as numbers).
    void SortRows(int column, bool zeroPad, bool descending);
    // ApplySort: name, format, size (zero-padded) or preview key.
    void ApplySort(SortOrder order, bool descending);
    // SearchRows: false (and nothing changed) for blank text.
    bool SearchRows(const QString& text);
    // The shown rows back to every admitted entry.
    void ResetSearch();

    // The same work as requests that may run on another thread (WorkOutRows):
    // the shown rows sorted, the search's rows sorted, every entry sorted.
    // Ties keep the order of the rows the request starts from.
    RowsQuery SortQuery(SortOrder order, bool descending) const;
    RowsQuery SearchQuery(const QString& text, SortOrder order, bool descending) const;
    RowsQuery EveryEntryQuery(SortOrder order, bool descending) const;
    // Shows a request's answer.
    void TakeRows(RowsAnswer answer);
    // What sorting and searching read, copied; made by Finish (or here,
    // when asked before it).
    std::shared_ptr<const RowFacts> Facts() const;

    // The scan-result usage event: name and values in reporting order.
    struct ScanReport {
        QString event;
        QStringList values;
    };
    ScanReport ReportScanResult(int fileSystemKind, bool fullScan) const;

private:
    std::vector<Restoring> entries_;
    std::vector<int> displayOrder_;
    std::vector<int> shown_;
    // Texts shared by many entries: one copy each.
    QString Shared(QHash<QString, QString>& pool, const QString& text);
    QHash<QString, QString> sharedTexts_;   // extensions and folders
    QHash<QString, uint32_t> formatIndex_;  // format column texts
    std::vector<QString> formats_;
    int thumbnailCount_ = 0;
    HiddenCounts hidden_;
    RowsQuery Query(RowsQuery::Source source, SortOrder order, bool descending) const;
    std::shared_ptr<const RowFacts> MakeFacts(bool rankNames) const;
    mutable std::shared_ptr<const RowFacts> facts_;
    std::vector<int> failedPreviews_;  // MarkPreviewFailed's entries, for the preview order
    QHash<QString, int> contentNamesUsed_;  // how often each content name was given
};

}  // namespace vormand
