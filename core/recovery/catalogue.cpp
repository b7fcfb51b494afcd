// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/catalogue.h"
#include "core/recovery/file_naming.h"

#include "core/recovery/format_table.h"

#include "core/support/app_data.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/support/usage_reporter.h"
#include "core/sources/volume_probe.h"

#include <QCollator>
#include <QHash>

#include <algorithm>
#include <limits>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// The boxes are the options page's design; what each covers is the
// engine's format table's.
struct FormatInfo {
    const char16_t* key;
    const char* caption;  // UTF-8
};

// Entry i describes the Format whose integer value is i, because InfoOf indexes this array by the
// enum. The order here must follow the enum's order.
constexpr FormatInfo kFormats[kFormatCount] = {
    {u"jpeg", "JPG, JPEG"}, {u"png", "PNG"},       {u"bmp", "BMP"},
    {u"gif", "GIF"},        {u"tiff", "TIFF"},     {u"psd", "PSD"},
    {u"raw", "RAW-форматы"}, {u"doc", "DOC, DOCX"}, {u"rtf", "RTF"},
    {u"xls", "XLS, XLSX"},  {u"ppt", "PPT, PPTX"}, {u"pdf", "PDF"},
    {u"txt", "TXT"},        {u"avi", "AVI"},       {u"mp4", "MP4"},
    {u"mkv", "MKV"},        {u"mp3", "MP3"},       {u"zip", "ZIP"},
    {u"7z", "7Z"},          {u"html", "HTML"},     {u"xml", "XML"},
    {u"php", "PHP"},
};

const FormatInfo& InfoOf(Format format) { return kFormats[static_cast<int>(format)]; }

// Engine group constants the switch does not list all fall into Other.
FormatGroup GroupFromEngine(int group) {
    switch (group) {
    case KOLVEX_GROUP_IMAGES: return FormatGroup::Images;
    case KOLVEX_GROUP_DOCUMENTS: return FormatGroup::Documents;
    case KOLVEX_GROUP_MULTIMEDIA: return FormatGroup::Multimedia;
    case KOLVEX_GROUP_ARCHIVES: return FormatGroup::Archives;
    default: return FormatGroup::Other;
    }
}

// The extensions of the formats no box covers, admitted when every box of
// their group is checked.
QStringList GroupOnlyExtensions(FormatGroup group) {
    // A format with an empty family belongs to no option box. Such formats are collected per group
    // so that checking a whole group also admits them.
    QStringList extensions;
    for (const KnownFormat& format : KnownFormats())
        if (format.family.isEmpty() && GroupFromEngine(format.group) == group) extensions << format.extensions;
    return extensions;
}

}  // namespace

QString FormatKey(Format format) { return QString::fromUtf16(InfoOf(format).key); }

QString FormatGroupKey(FormatGroup group) {
    switch (group) {
    case FormatGroup::Images: return u"images"_s;
    case FormatGroup::Documents: return u"documents"_s;
    case FormatGroup::Multimedia: return u"multimedia"_s;
    case FormatGroup::Archives: return u"archives"_s;
    case FormatGroup::Other: return u"other"_s;
    // Count only bounds the enum; it and any unlisted value give an empty key.
    case FormatGroup::Count: break;
    }
    return {};
}

QString FormatCaption(Format format) { return QString::fromUtf8(InfoOf(format).caption); }
// Scans the engine table on every call and takes the group of the first format whose family equals
// the box's key. A key no format carries gives Other.
FormatGroup GroupOf(Format format) {
    const QString key = FormatKey(format);
    for (const KnownFormat& known : KnownFormats())
        if (known.family == key) return GroupFromEngine(known.group);
    return FormatGroup::Other;
}

// Joins the extensions of every engine format of this box's family, in table order; a box with no
// matching format yields an empty list.
QStringList ExtensionsOf(Format format) {
    const QString key = FormatKey(format);
    QStringList extensions;
    for (const KnownFormat& known : KnownFormats())
        if (known.family == key) extensions << known.extensions;
    return extensions;
}

// The RAW box's extensions, worked out once when the program starts.
const QStringList kRawExtensions = ExtensionsOf(Format::Raw);

bool FormatChoices::AllChecked() const {
    return std::all_of(checked.begin(), checked.end(), [](bool on) { return on; });
}

bool FormatChoices::NoneChecked() const {
    return std::none_of(checked.begin(), checked.end(), [](bool on) { return on; });
}

// Uses GroupOf per checked box, so its cost grows with the table size times the box count.
bool FormatChoices::AnyInGroup(FormatGroup group) const {
    for (int i = 0; i < kFormatCount; ++i)
        if (checked[static_cast<size_t>(i)] && GroupOf(static_cast<Format>(i)) == group) return true;
    return false;
}

// Items 0 to 3 are the preset ranges; 4 and anything larger (or negative) fall to the custom
// caption.
QString SizeItemText(int item) {
    switch (item) {
    case 0: return Str(StringId::CAPTION_SIZE_ANY);
    case 1: return Str(StringId::CAPTION_SIZE_SMALL);
    case 2: return Str(StringId::CAPTION_SIZE_MEDIUM);
    case 3: return Str(StringId::CAPTION_SIZE_LARGE);
    default: return Str(StringId::CAPTION_SIZE_CUSTOM);
    }
}

// 0 is kilobytes, 1 megabytes, and any other value gigabytes, matching the unit choice in
// BuildAdmissionSettings.
QString SizeUnitText(int unitItem) {
    switch (unitItem) {
    case 0: return Str(StringId::CAPTION_UNIT_KB);
    case 1: return Str(StringId::CAPTION_UNIT_MB);
    default: return Str(StringId::CAPTION_UNIT_GB);
    }
}

AdmissionSettings BuildAdmissionSettings(const FormatChoices& formats, const SizeChoice& size) {
    AdmissionSettings settings;
    settings.wantedExtensions << QString();
    for (int i = 0; i < kFormatCount; ++i)
        if (formats.checked[static_cast<size_t>(i)]) settings.wantedExtensions << ExtensionsOf(static_cast<Format>(i));
    // A group is whole when none of its boxes is unchecked. A group with no box at all is
    // therefore always whole, and its box-less extensions are always admitted.
    for (int g = 0; g < kFormatGroupCount; ++g) {
        const FormatGroup group = static_cast<FormatGroup>(g);
        bool whole = true;
        for (int i = 0; i < kFormatCount; ++i)
            if (GroupOf(static_cast<Format>(i)) == group && !formats.checked[static_cast<size_t>(i)]) whole = false;
        if (whole) settings.wantedExtensions << GroupOnlyExtensions(group);
    }
    // Presets in bytes: item 1 admits up to 1 MiB, item 2 from 1 to 5 MiB, item 3 from 5 MiB up. A
    // sizeMax of 0 means no upper bound in JudgeRecord.
    constexpr qint64 kMiB = 1048576;
    switch (size.item) {
    case 0: break;
    case 1: settings.sizeMax = kMiB; break;
    case 2:
        settings.sizeMin = kMiB;
        settings.sizeMax = 5 * kMiB;
        break;
    case 3: settings.sizeMin = 5 * kMiB; break;
    default: {
        // Unit item 0 is 1024 bytes, 1 is 1 MiB, and any other value 1 GiB, as SizeUnitText
        // captions it.
        const qint64 unit = size.unitItem == 0 ? 1024 : size.unitItem == 1 ? kMiB : qint64(1073741824);
        // A stored or typed count can be anything: a wrapped product would
        // turn a range into one that admits everything or nothing.
        const auto times = [unit](qint64 count) {
            qint64 bytes = 0;
            // A count of zero or below gives 0. For the end, that lifts the upper bound: start 2
            // and end 0 in MB admit everything from 2 MiB up.
            if (count <= 0) return qint64(0);
            // On overflow the bound saturates at the largest qint64, so a huge end still means "no
            // files above it" rather than a wrapped negative.
            return __builtin_mul_overflow(count, unit, &bytes) ? std::numeric_limits<qint64>::max() : bytes;
        };
        settings.sizeMin = times(size.start);
        settings.sizeMax = times(size.end);
        break;
    }
    }
    return settings;
}

// Takes the text after the last '/' or '\\' (the whole path when neither occurs, since lastIndexOf
// gives -1), then after its last dot. "dir\\a.tar.gz" gives "gz", "README" gives empty, and
// ".profile" gives "profile".
QString ExtensionOf(const QString& path) {
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString last = path.mid(separator + 1);
    // An NTFS stream ("photo.jpg:Zone.Identifier") is judged by its file's type.
    if (const qsizetype colon = last.indexOf(u':'); colon > 0) last.truncate(colon);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0) return {};
    // mid keeps the dot itself, so it is removed afterwards; a trailing dot, as in "name.", leaves
    // an empty extension.
    QString ext = last.mid(dot);
    ext.remove(u'.');
    return ext;
}

// The long name's extension wins, with the record's own extension used only when the long name has
// none. Checks run in order: partition, type, size, then on-volume. The upper-cased extension is
// looked up, so only upper-case entries of wantedExtensions can match.
Verdict JudgeRecord(const FoundRecord& record, const AdmissionSettings& settings) {
    try {
        QString e = ExtensionOf(record.longName).trimmed();
        if (e.isEmpty()) e = record.extension;
        const qint64 size = static_cast<qint64>(record.size);
        // With sizeMin 1 MiB and sizeMax 5 MiB, a 3 MiB file fits and a 6 MiB one does not; a
        // sizeMax of 0 drops the upper test.
        const bool sizeFits = settings.sizeMin <= size && (settings.sizeMax == 0 || size <= settings.sizeMax);
        // Partitions skip the extension test entirely: they are refused as OtherType unless
        // admitted, then judged only by size.
        if (record.kind == kRecordKindPartition)
            return !settings.admitPartitions ? Verdict::OtherType : sizeFits ? Verdict::Admitted : Verdict::OtherSize;
        if (!settings.admitAll && (e.trimmed().isEmpty() || !settings.wantedExtensions.contains(e.toUpper())))
            return Verdict::OtherType;
        if (!sizeFits) return Verdict::OtherSize;
        return record.onVolume && !settings.admitOnVolume ? Verdict::OnVolume : Verdict::Admitted;
    } catch (...) {
        return Verdict::OtherType;
    }
}

QString FilterCaption(const FormatChoices& formats, const SizeChoice& size) {
    QStringList captions;
    for (int i = 0; i < kFormatCount; ++i)
        if (formats.checked[static_cast<size_t>(i)]) captions << FormatCaption(static_cast<Format>(i));
    QString sizeText;
    // Custom ranges read as "start-end unit", for instance 10-20 followed by the megabyte caption.
    if (size.item >= 4) {
        sizeText = QString::number(size.start) + u'-' + QString::number(size.end) + u' ' + SizeUnitText(size.unitItem);
    } else {
        sizeText = SizeItemText(size.item);
        // A preset caption of the form "X (Y)" shortens to "Y": mid drops the '(' and the final
        // character, taken as the closing parenthesis.
        const qsizetype open = sizeText.indexOf(u'(');
        if (open >= 0) sizeText = sizeText.mid(open + 1, sizeText.size() - open - 2);
    }
    QString caption;
    // All boxes checked gives the size text alone, or the all-files caption when no size limit is
    // chosen. A size limit with some boxes gives box captions plus size. Otherwise the text is the
    // no-format caption, or the names of the groups with any checked box.
    if (formats.AllChecked()) {
        caption = size.item != 0 ? sizeText : Str(StringId::CAPTION_ALL_FILTR);
    } else if (size.item != 0) {
        caption = captions.join(u',') + u" ; "_s + sizeText;
    } else if (formats.NoneChecked()) {
        caption = Str(StringId::CAPTION_FILTR_NO_FORMAT);
    } else {
        // Group captions appear in this fixed order, whatever order the boxes were checked in.
        const std::pair<FormatGroup, StringId> groups[] = {
            {FormatGroup::Images, StringId::CAPTION_FORMATS_IMG},
            {FormatGroup::Documents, StringId::CAPTION_FORMATS_DOC},
            {FormatGroup::Archives, StringId::CAPTION_FORMATS_ARCHIVES},
            {FormatGroup::Multimedia, StringId::CAPTION_FORMATS_MEDIA},
            {FormatGroup::Other, StringId::CAPTION_OTHER_FORMATS},
        };
        QStringList names;
        for (const auto& [group, id] : groups)
            if (formats.AnyInGroup(group)) names << Str(id);
        caption = names.join(u", "_s);
    }
    while (caption.endsWith(u',')) caption.chop(1);
    return caption;
}

// Dropped characters and whitespace both turn into one space, and only between kept characters. A
// run of them in the middle collapses to a single space; at the start they vanish.
QString SafeNameComponent(const QString& text) {
    QString out;
    bool space = false;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // Made-up names hold nothing any target refuses, whatever it is.
        const bool drop = c.isNull() || category == QChar::Other_Control || category == QChar::Other_Format ||
                          category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned ||
                          IsBidiControl(c.unicode()) || RefusedOnWindows(c);
        if (drop || c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        if (space) out += u' ';
        space = false;
        out += c;
    }
    // Caps the name at 120 UTF-16 units. A high surrogate left at the end has lost its pair, so it
    // goes too.
    out = out.left(120);
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    // No leading dot, even one behind a space: that would hide the file.
    qsizetype lead = 0;
    while (lead < out.size() && (out[lead] == u'.' || out[lead] == u' ')) ++lead;
    out = out.mid(lead).trimmed();
    return out == u"."_s || out == u".."_s ? QString() : out;
}

// An unnamed song or document by the title it carries: "Artist - Title"
// for music, the title alone for documents.
static QString TitleName(const FoundRecord& record) {
    // An unnamed record without a usable title gets no content name, and Admit then numbers it.
    const QString title = SafeNameComponent(record.title);
    if (title.isEmpty()) return {};
    const QString artist = SafeNameComponent(record.author);
    QString extension = record.extension;
    extension.remove(u'.');
    // Only mp3 records with an author get "Artist - Title"; the joined text goes through
    // SafeNameComponent again so the whole name keeps the 120-unit cap.
    if (extension.compare(u"mp3"_s, Qt::CaseInsensitive) == 0 && !artist.isEmpty())
        return SafeNameComponent(artist + u" - "_s + title);
    return title;
}

// EXIF records are named by date and camera only; a record with EXIF never falls back to its
// title.
QString ContentName(const FoundRecord& record) {
    if (!record.hasExif) return TitleName(record);
    // "YYYY:MM:DD HH:MM:SS", digits where digits belong.
    const QString& when = record.exif.datetime;
    static const QString shape = u"dddd:dd:dd dd:dd:dd"_s;
    bool dated = when.size() >= shape.size();
    // Every 'd' in the shape must be an ASCII digit and every other character must match exactly.
    // Text longer than the shape is allowed, since only its first 19 characters are read.
    for (qsizetype i = 0; dated && i < shape.size(); ++i)
        dated = shape[i] == u'd' ? when[i].isDigit() && when[i].unicode() < 0x80 : when[i] == shape[i];
    // A year of 0000 marks an unset clock, so such a stamp is treated as undated.
    if (dated && when.startsWith(u"0000"_s)) dated = false;
    const QString make = SafeNameComponent(record.exif.make);
    QString camera = SafeNameComponent(record.exif.model);
    // Most models already begin with the maker's name.
    if (!make.isEmpty() && !camera.startsWith(make.section(u' ', 0, 0), Qt::CaseInsensitive))
        camera = camera.isEmpty() ? make : make + u' ' + camera;
    // Without a valid stamp, no content name is made even when the camera is known.
    if (!dated) return {};
    // "YYYY:MM:DD HH:MM:SS" becomes "YYYY-MM-DD HH-MM-SS", since colons are refused in file names
    // on some targets.
    QString name = when.left(10).replace(u':', u'-') + u' ' + when.mid(11, 8).replace(u':', u'-');
    if (!camera.isEmpty()) name += u' ' + camera;
    return SafeNameComponent(name);
}

// Below 10 000 the number is zero-padded to four digits by adding 10001 and keeping the last four:
// 0 gives "0001" and 41 gives "0042". Larger numbers are printed as they are.
QString UnnamedNumber(int n) {
    if (n > 9999) return QString::number(n);
    return QString::number(n + 10001).right(4);
}

// Entries without EXIF share one empty summary, so callers always get a reference and never test
// for null.
const ExifSummary& FoundFacts::Exif() const {
    static const ExifSummary kNone;
    return exifBlock ? *exifBlock : kNone;
}

// Also forgets the content-name counters and the format pools, so names and format indexes start
// afresh for the next scan.
void Catalogue::Clear() {
    entries_.clear();
    displayOrder_.clear();
    shown_.clear();
    thumbnailCount_ = 0;
    hidden_ = {};
    facts_.reset();
    failedPreviews_.clear();
    contentNamesUsed_.clear();
    sharedTexts_.clear();
    formatIndex_.clear();
    formats_.clear();
}

// Returns the pooled copy of an equal text, so many entries share one QString buffer through
// implicit sharing. Empty texts are never pooled.
QString Catalogue::Shared(QHash<QString, QString>& pool, const QString& text) {
    if (text.isEmpty()) return {};
    const auto found = pool.constFind(text);
    if (found != pool.constEnd()) return *found;
    pool.insert(text, text);
    return text;
}

// A refused record only raises the hidden_ counter of its verdict. An admitted one invalidates the
// cached row facts, because the rows change.
bool Catalogue::Admit(const FoundRecord& record, const AdmissionSettings& settings, bool checkAll) {
    WriteDebugLog("проверка");
    switch (JudgeRecord(record, settings)) {
    case Verdict::OtherType: ++hidden_.byType; return false;
    case Verdict::OtherSize: ++hidden_.bySize; return false;
    case Verdict::OnVolume: ++hidden_.onVolume; return false;
    case Verdict::Admitted: break;
    }
    // n, taken before the arrays grow, is the new entry's position in displayOrder_ and shown_ and
    // its unnamed number.
    const int n = CatalogueCount();
    facts_.reset();

    // 1: grow the arrays.
    entries_.emplace_back();
    displayOrder_.push_back(n);
    shown_.push_back(n);
    Restoring& entry = entries_.back();
    WriteDebugLog("увеличили размеры массивов");

    // 2: display name and extension.
    QString displayExt;
    if (!record.longName.isEmpty()) {
        entry.FileName = record.longName;
        displayExt = ExtensionOf(record.longName);
    } else {
        displayExt = ExtensionOf(record.extension);
        if (displayExt.isEmpty()) displayExt = record.extension;
        const QString content = settings.contentNames ? ContentName(record) : QString();
        if (content.isEmpty()) {
            entry.numberedName = true;
            entry.FileName = Str(StringId::CAPTION_UNNAMED) + UnnamedNumber(n);
        } else {
            // Two photos of the same second and camera: numbered from the second.
            const int seen = ++contentNamesUsed_[content.toCaseFolded()];
            entry.FileName = seen == 1 ? content : content + u" ("_s + QString::number(seen) + u')';
        }
        // Only the command line's "any" admits a record without an extension.
        if (!displayExt.isEmpty()) entry.FileName += u'.' + displayExt;
    }
    // Exactly as long as the text: a million names add up.
    entry.FileName.squeeze();
    WriteDebugLog("данные в таблицу 1");

    // 3: size and upper-case extension.
    const QString format = displayExt.toUpper();
    // formats_ holds each distinct upper-case extension once, and the entry stores its index. The
    // first JPG gets 0, then PNG 1, and a later JPG 0 again.
    auto known = formatIndex_.constFind(format);
    if (known == formatIndex_.constEnd()) {
        known = formatIndex_.insert(format, static_cast<uint32_t>(formats_.size()));
        formats_.push_back(format);
    }
    entry.formatText = *known;
    WriteDebugLog("данные в таблицу 2");

    // 4: the entry.
    entry.FileIndex = record.index;
    entry.FileSize = static_cast<qint64>(record.size);
    // The long name's extension is the display one when there is a long name.
    const QString longExt = record.longName.isEmpty() ? QString() : displayExt;
    // A blank display extension falls back to the record's own extension; either way the text goes
    // through the shared pool.
    entry.FileExt = Shared(sharedTexts_, longExt.trimmed().isEmpty() ? record.extension : longExt);
    entry.IsEXIF = record.hasExif;
    FoundFacts& facts = entry.record;
    facts.path = Shared(sharedTexts_, record.path);
    facts.cluster = record.cluster;
    facts.kind = record.kind;
    facts.state = record.state;
    facts.attributes = record.attributes;
    facts.joined = record.joined;
    facts.damaged = record.damaged;
    facts.onVolume = record.onVolume;
    facts.hasExif = record.hasExif;
    facts.unreadSectors = record.unreadSectors;
    facts.lostFirstLetter = LostFirstLetter(record);
    // The EXIF block is only kept for EXIF records; the others use FoundFacts::Exif's empty
    // summary.
    if (record.hasExif) facts.exifBlock = std::make_shared<const ExifSummary>(record.exif);
    WriteDebugLog("данные в таблицу 3");

    // 5: preview key.
    if (entry.IsEXIF) ++thumbnailCount_;
    WriteDebugLog("добавили прочую информацию 1");

    // 6: thumbnail and mark.
    entry.ThumbSize = static_cast<int32_t>(record.exif.thumbnailSize);
    entry.ThumbPointer = record.exif.thumbnail;
    WriteDebugLog("добавили прочую информацию 2");
    // Files still on the card need no recovery: offered, not marked.
    entry.Restore = checkAll && !record.onVolume;
    WriteDebugLog("добавили прочую информацию 3");
    WriteDebugLog("добавили прочую информацию 4");
    return true;
}

// Out-of-range rows and unknown columns give empty text. The size is printed as plain bytes.
QString Catalogue::RowText(int entryIndex, int column) const {
    if (entryIndex < 0 || entryIndex >= CatalogueCount()) return {};
    const Restoring& entry = entries_[static_cast<size_t>(entryIndex)];
    switch (column) {
    case kColIndex: return QString::number(entryIndex);
    case kColName: return entry.FileName;
    case kColSize: return QString::number(entry.FileSize);
    case kColExt: return entry.formatText < formats_.size() ? formats_[entry.formatText] : QString();
    case kColPreview: {
        // Preview key: C for no EXIF, B for a failed preview, A otherwise. Numbered names add
        // their number, so the unnamed EXIF entry 7 reads "A0008".
        const QChar key = !entry.IsEXIF ? u'C' : entry.previewFailed ? u'B' : u'A';
        return entry.numberedName ? key + UnnamedNumber(entryIndex) : QString(key);
    }
    }
    return {};
}

// The usage report is sent before the pools are dropped. The facts built here are what Facts later
// returns without rebuilding; name ranks are only computed when rankNames is set.
void Catalogue::Finish(int fileSystemKind, bool fullScan, bool rankNames) {
    entries_.shrink_to_fit();
    const ScanReport report = ReportScanResult(fileSystemKind, fullScan);
    UsageReporter::Instance().SendEvent(report.event, report.values);
    displayOrder_.resize(entries_.size());
    displayOrder_.shrink_to_fit();
    ResetSearch();
    // The pools only serve admission.
    sharedTexts_ = {};
    formatIndex_ = {};
    // The facts and the names' order, while still off the window's thread.
    facts_ = MakeFacts(rankNames);
}

// Copies each entry's name, size, format index and three flag bits, in entry order, so row i of
// the facts is entry i.
std::shared_ptr<const RowFacts> Catalogue::MakeFacts(bool rankNames) const {
    auto facts = std::make_shared<RowFacts>();
    const size_t count = entries_.size();
    facts->Reserve(count);
    for (const Restoring& entry : entries_)
        facts->Add(entry.FileName, entry.FileSize, entry.formatText,
                   static_cast<uint8_t>((entry.IsEXIF ? RowFacts::Exif : 0) | (entry.numberedName ? RowFacts::NumberedName : 0) |
                                        (entry.record.lostFirstLetter ? RowFacts::LostFirstLetter : 0)));
    facts->formatTexts = formats_;
    if (rankNames) facts->nameRanks = CollationRanks(facts->names);
    return facts;
}

// Built lazily without name ranks; Admit's reset forces a rebuild after the next admission.
std::shared_ptr<const RowFacts> Catalogue::Facts() const {
    if (!facts_) facts_ = MakeFacts(false);
    return facts_;
}

int Catalogue::CountMarked() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Restoring& e) { return e.Restore; }));
}

bool Catalogue::AllMarked() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const Restoring& e) { return e.Restore; });
}

void Catalogue::SetAllMarks(bool marked) {
    for (Restoring& entry : entries_) entry.Restore = marked;
}

QString Catalogue::ShowFoundCounts() const { return FoundCountsText(CatalogueCount(), CountMarked()); }

// Counts marks only among the rows the current search or sort shows.
int Catalogue::CountMarkedShown() const {
    int marked = 0;
    for (const int index : shown_)
        if (entries_[static_cast<size_t>(index)].Restore) ++marked;
    return marked;
}

QString Catalogue::ShowShownCounts() const { return FoundCountsText(ShownCount(), CountMarkedShown()); }

// Pairs the shown row count with the mark count over all entries, not just the shown ones.
QString Catalogue::ShowPageCounts() const { return FoundCountsText(ShownCount(), CountMarked()); }

// Marking marks exactly the shown rows and clears all others; unmarking clears every entry, hidden
// ones too.
void Catalogue::MarkAllShown(bool marked) {
    if (marked)
        MarkShownRows();
    else
        SetAllMarks(false);
}

// An empty view counts as not all marked.
bool Catalogue::AllShownMarked() const {
    return !shown_.empty() &&
           std::all_of(shown_.begin(), shown_.end(), [&](int index) { return entries_[static_cast<size_t>(index)].Restore; });
}

// Clears every mark first, then marks shown rows: all of them, or only those whose FileIndex is in
// engineIndexes. It returns the requested indexes no shown row carries. With {4, 9} and shown
// FileIndexes 4 and 5, only 4 is marked and {9} comes back.
std::set<uint32_t> Catalogue::MarkShownRows(const std::optional<std::set<uint32_t>>& engineIndexes) {
    SetAllMarks(false);
    std::set<uint32_t> missing = engineIndexes.value_or(std::set<uint32_t>());
    for (const int index : shown_) {
        Restoring& entry = entries_[static_cast<size_t>(index)];
        entry.Restore = !engineIndexes || engineIndexes->contains(entry.FileIndex);
        missing.erase(entry.FileIndex);
    }
    return missing;
}

// Only EXIF entries can fail a preview, and each is listed in failedPreviews_ once, however often
// it fails.
void Catalogue::MarkPreviewFailed(int catalogueIndex) {
    if (catalogueIndex < 0 || catalogueIndex >= CatalogueCount()) return;
    Restoring& entry = entries_[static_cast<size_t>(catalogueIndex)];
    if (!entry.IsEXIF || entry.previewFailed) return;
    entry.previewFailed = true;
    failedPreviews_.push_back(catalogueIndex);
}

// Texts whose keys compare equal share a rank, and ranks have no gaps. For "b", "A", "a", the last
// two fold together: the result is 1, 0, 0.
std::vector<int> CollationRanks(const std::vector<QString>& texts) {
    // One collation key per text: comparing keys is far cheaper than
    // collating the texts again at every comparison. The text is folded
    // first: some collators ignore the case setting for their keys.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString& text : texts) keys.push_back(collator.sortKey(text.toCaseFolded()));
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<int> ranks(texts.size(), 0);
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) != 0) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// An out-of-range column is ignored. If WorkOutRows gives no answer, the shown rows and display
// order stay as they were.
void Catalogue::SortRows(int column, bool zeroPad, bool descending) {
    if (column < 0 || column >= kTableColumnCount) return;
    RowsQuery query = Query(RowsQuery::Source::Given, SortOrder::ByName, descending);
    query.sorts = {{column, zeroPad, descending}};
    if (std::optional<RowsAnswer> answer = WorkOutRows(query)) TakeRows(std::move(*answer));
}

namespace {
// A sort order's column; zero-padded for the sizes.
std::pair<int, bool> SortColumn(SortOrder order) {
    switch (order) {
    case SortOrder::ByName: return {kColName, false};
    case SortOrder::ByFormat: return {kColExt, false};
    case SortOrder::BySize: return {kColSize, true};
    case SortOrder::ByPreview: return {kColPreview, false};
    }
    return {-1, false};
}
}  // namespace

// Only a Given query carries the shown rows. Search and EveryEntry leave rows for the worker to
// choose. No sort is set when the catalogue is empty.
RowsQuery Catalogue::Query(RowsQuery::Source source, SortOrder order, bool descending) const {
    RowsQuery query;
    query.facts = Facts();
    query.source = source;
    if (source == RowsQuery::Source::Given) query.rows = shown_;
    if (!entries_.empty()) {
        const auto [column, zeroPad] = SortColumn(order);
        query.sorts = {{column, zeroPad, descending}};
    }
    query.failedPreviews = failedPreviews_;
    return query;
}

RowsQuery Catalogue::SortQuery(SortOrder order, bool descending) const {
    return Query(RowsQuery::Source::Given, order, descending);
}

RowsQuery Catalogue::SearchQuery(const QString& text, SortOrder order, bool descending) const {
    RowsQuery query = Query(RowsQuery::Source::Search, order, descending);
    query.search = text;
    return query;
}

RowsQuery Catalogue::EveryEntryQuery(SortOrder order, bool descending) const {
    return Query(RowsQuery::Source::EveryEntry, order, descending);
}

// The display order is replaced only by a sorted answer, so an unsorted search keeps the previous
// order.
void Catalogue::TakeRows(RowsAnswer answer) {
    shown_ = std::move(answer.rows);
    if (answer.sorted) displayOrder_ = std::move(answer.displayOrder);
}

// An empty catalogue is not sorted, but both log lines are still written.
void Catalogue::ApplySort(SortOrder order, bool descending) {
    WriteLog("SortingItems - start");
    if (!entries_.empty()) {
        const auto [column, zeroPad] = SortColumn(order);
        SortRows(column, zeroPad, descending);
    }
    WriteLog("SortingItems - end");
}

// A first short-name byte of 0xE5 is FAT's deleted-entry mark. The letter counts as lost only when
// the long name is at most 12 characters and, from its second character, starts with the rest of
// the short name.
bool LostFirstLetter(const FoundRecord& record) {
    const QByteArray& shortName = record.shortName;
    if (shortName.isEmpty() || static_cast<uint8_t>(shortName[0]) != 0xE5) return false;
    // A long name would keep the letter; the 8.3 name made into one does not.
    return record.longName.size() <= 12 &&
           record.longName.mid(1).startsWith(QString::fromLatin1(shortName.mid(1)), Qt::CaseInsensitive);
}

// For a lost letter, any first character of wanted is accepted, but only as a prefix: name
// "?HOTO.JPG" matches "photo". Single-character searches get no such leeway.
bool NameMatches(const QString& name, const QString& wanted, bool lostFirstLetter) {
    if (name.contains(wanted, Qt::CaseInsensitive)) return true;
    // The deleted entry's first byte holds the mark, not the letter: any
    // letter the search puts there matches.
    return lostFirstLetter && wanted.size() > 1 && name.size() >= wanted.size() &&
           QStringView(name).mid(1).startsWith(QStringView(wanted).mid(1), Qt::CaseInsensitive);
}

// Blank text changes nothing and reports false. Sorting is cleared, so matches keep the worker's
// order. Without an answer, the shown rows become those of a default-made answer.
bool Catalogue::SearchRows(const QString& text) {
    if (text.trimmed().isEmpty()) return false;
    RowsQuery query = SearchQuery(text, SortOrder::ByName, false);
    query.sorts.clear();
    std::optional<RowsAnswer> answer = WorkOutRows(query);
    const bool found = answer && answer->found;
    TakeRows(answer ? std::move(*answer) : RowsAnswer{});
    return found;
}

// Shows every entry again, in entry order.
void Catalogue::ResetSearch() {
    shown_.resize(entries_.size());
    for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = static_cast<int>(i);
    shown_.shrink_to_fit();
}

// Counts buckets 0 to 4 as pictures, media, documents, archives and everything else. An extension
// claimed by several formats counts in the group of the first. The values run: total, two blank
// slots, then other, documents, archives, media and pictures.
Catalogue::ScanReport Catalogue::ReportScanResult(int fileSystemKind, bool fullScan) const {
    ScanReport report;
    if (fileSystemKind == kFsNtfs)
        report.event = u"Search_Result_NTFS"_s;
    else
        report.event = fullScan ? u"Search_Result_FAT_full"_s : u"Search_Result_FAT_fast"_s;
    // One look-up per entry; the counts follow the format table's groups.
    static const QHash<QString, int> groupOf = [] {
        QHash<QString, int> groups;
        for (const KnownFormat& format : KnownFormats()) {
            int group = 4;
            switch (GroupFromEngine(format.group)) {
            case FormatGroup::Images: group = 0; break;
            case FormatGroup::Multimedia: group = 1; break;
            case FormatGroup::Documents: group = 2; break;
            case FormatGroup::Archives: group = 3; break;
            default: break;
            }
            for (const QString& ext : format.extensions)
                if (!groups.contains(ext)) groups.insert(ext, group);
        }
        return groups;
    }();
    int counts[5] = {};
    for (const Restoring& entry : entries_) {
        const auto found = groupOf.constFind(entry.FileExt.toUpper());
        if (found != groupOf.constEnd()) ++counts[*found];
    }
    const auto [pictures, media, documents, archives, web] = counts;
    report.values = {SizeBucketText(CatalogueCount()), QString(), QString(), SizeBucketText(web),
                     SizeBucketText(documents), SizeBucketText(archives), SizeBucketText(media),
                     SizeBucketText(pictures)};
    return report;
}

}  // namespace vormand
