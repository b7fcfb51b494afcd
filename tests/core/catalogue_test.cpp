// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/catalogue.h"
#include "core/recovery/scan.h"
#include "core/texts/string_table.h"
#include "core/sources/volume_probe.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Builds a record with a long name, an optional engine extension and a size. The state is left at
// its default.
FoundRecord Named(uint32_t index, const QString& name, uint64_t size = 1000, const QString& ext = QString()) {
    FoundRecord record;
    record.index = index;
    record.longName = name;
    record.extension = ext;
    record.size = size;
    return record;
}

// Builds a record with no long name and state 4. The tests below expect such records to be named
// UnnamedNNNN.
FoundRecord Carved(uint32_t index, const QString& ext, uint64_t size = 1000) {
    FoundRecord record;
    record.index = index;
    record.extension = ext;
    record.size = size;
    record.state = 4;
    return record;
}

// Clears every box first, then checks only the listed formats, so Only({}) leaves no box checked.
FormatChoices Only(std::initializer_list<Format> formats) {
    FormatChoices choices;
    choices.checked.fill(false);
    for (Format f : formats) choices.Set(f, true);
    return choices;
}

// Every box of the group, as the command line's --types GROUP checks them.
FormatChoices Group(FormatGroup group) {
    FormatChoices choices;
    // A box is checked exactly when its format's GroupOf equals the group.
    for (int f = 0; f < kFormatCount; ++f) choices.Set(static_cast<Format>(f), GroupOf(static_cast<Format>(f)) == group);
    return choices;
}

// Loads the built-in texts, so the expected captions and counts below are those strings.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { Localization::Instance().UseBuiltInTexts(); }
};

}  // namespace

// The extension is the text after the last dot of the final path component, in its own case ("Txt"
// stays). A trailing dot, no dot, or a dot only in a folder ("dir.d/file") gives an empty
// extension. The backslash also separates folders, a leading dot still yields "bashrc", and a bare
// "png" has no extension.
TEST(ExtensionOf, Table) {
    const std::pair<QString, QString> cases[] = {
        {u"photo.jpg"_s, u"jpg"_s},       {u"archive.tar.gz"_s, u"gz"_s}, {u"README"_s, QString()},
        {u"README."_s, QString()},         {u"dir.d/file"_s, QString()},   {u"C:\\a.b\\c.Txt"_s, u"Txt"_s},
        {u".bashrc"_s, u"bashrc"_s},       {QString(), QString()},         {u"png"_s, QString()},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(ExtensionOf(path), ext) << path.toStdString();
}

TEST_F(CatalogueTest, AdmissionTable) {
    struct Case {
        const char* label;
        FoundRecord record;
        FormatChoices formats;
        SizeChoice size;
        Verdict verdict;
    };
    // Admitted, OtherType and OtherSize are the three verdicts these cases expect.
    constexpr Verdict yes = Verdict::Admitted, type = Verdict::OtherType, size = Verdict::OtherSize;
    constexpr qint64 MiB = 1048576;
    SizeChoice any;
    // As the cases use them, the fields are the size item, the low bound, the high bound and the
    // unit. Items 1 to 3 are the preset ranges and 4 is custom. For unit, 0 is KB, 1 MB and 2 GB,
    // and a high bound of 0 means no upper limit.
    SizeChoice small{1, 1, 2, 0};
    SizeChoice medium{2, 1, 2, 0};
    SizeChoice large{3, 1, 2, 0};
    SizeChoice fromOneMb{4, 1, 0, 1};
    SizeChoice kb{4, 10, 20, 0};
    SizeChoice gb{4, 1, 2, 2};
    // 2^40 GB is 2^70 bytes, beyond 64 bits. Wrapped, both bounds would become 0, which means no
    // limit, and the 3 GiB file would be admitted. OtherSize holds only if the bounds saturate.
    SizeChoice huge{4, qint64(1) << 40, qint64(1) << 41, 2};  // wraps when multiplied plainly
    // Formats without a box of their own (wav, rar, heic) pass only when every box of their group
    // is checked. A default FormatChoices admits any known picture type. An NTFS stream suffix is
    // judged by its file's extension. When the name has no dot, the engine's extension text is
    // used.
    const Case cases[] = {
        {"named JPEG with the JPEG box", Named(0, u"IMG_0001.JPG"_s), Only({Format::Jpeg}), any, yes},
        {"tiff is TIF's", Named(0, u"photo.tiff"_s), Only({Format::Tiff}), any, yes},
        {"tiff is no PNG", Named(0, u"photo.tiff"_s), Only({Format::Png}), any, type},
        {"wav with every multimedia box", Named(0, u"a.wav"_s), Group(FormatGroup::Multimedia), any, yes},
        {"wav needs every multimedia box", Named(0, u"a.wav"_s), Only({Format::Mp3}), any, type},
        {"rar with every archive box", Named(0, u"a.rar"_s), Group(FormatGroup::Archives), any, yes},
        {"heic with every image box", Named(0, u"a.heic"_s), Group(FormatGroup::Images), any, yes},
        {"tif is", Named(0, u"photo.tif"_s), Only({Format::Tiff}), any, yes},
        {"dng with RAW", Named(0, u"scene.dng"_s), Only({Format::Raw}), any, yes},
        {"cr3 with RAW", Named(0, u"IMG_0001.CR3"_s), Only({Format::Raw}), any, yes},
        {"raw is a picture type", Carved(0, u"nef"_s), FormatChoices(), any, yes},
        {"dng without RAW", Named(0, u"scene.dng"_s), Only({Format::Png}), any, type},
        {"recogniser text when no name", Carved(0, u"png"_s), Only({Format::Png}), any, yes},
        {"no extension at all", Carved(0, QString()), FormatChoices(), any, type},
        {"blank extension", Carved(0, u"  "_s), FormatChoices(), any, type},
        {"name without dot uses the engine's text", Named(0, u"README"_s, 10, u"TXT"_s), Only({Format::Txt}), any, yes},
        {"docx with DOC", Named(0, u"a.docx"_s), Only({Format::Doc}), any, yes},
        {"htm with HTML", Named(0, u"a.htm"_s), Only({Format::Html}), any, yes},
        {"a stream goes with its file", Named(0, u"photo.jpg:Zone.Identifier"_s), Only({Format::Jpeg}), any, yes},
        {"unknown extension", Named(0, u"a.xyz"_s), FormatChoices(), any, type},
        {"small: 1 MiB fits", Named(0, u"a.jpg"_s, MiB), FormatChoices(), small, yes},
        {"small: above", Named(0, u"a.jpg"_s, MiB + 1), FormatChoices(), small, size},
        {"medium: below", Named(0, u"a.jpg"_s, MiB - 1), FormatChoices(), medium, size},
        {"medium: 5 MiB", Named(0, u"a.jpg"_s, 5 * MiB), FormatChoices(), medium, yes},
        {"large: 5 MiB", Named(0, u"a.jpg"_s, 5 * MiB), FormatChoices(), large, yes},
        {"large: 5 GiB, 64-bit", Named(0, u"a.mkv"_s, 5ull << 30), FormatChoices(), large, yes},
        {"custom 1-0 MB: no upper bound", Named(0, u"a.jpg"_s, 100ull << 30), FormatChoices(), fromOneMb, yes},
        {"custom 1-0 MB: below", Named(0, u"a.jpg"_s, MiB - 1), FormatChoices(), fromOneMb, size},
        {"custom KB range", Named(0, u"a.jpg"_s, 15 * 1024), FormatChoices(), kb, yes},
        {"custom KB range above", Named(0, u"a.jpg"_s, 21 * 1024), FormatChoices(), kb, size},
        {"custom GB range", Named(0, u"a.jpg"_s, 3ull << 30), FormatChoices(), gb, size},
        {"custom range beyond 2^63 bytes saturates", Named(0, u"a.jpg"_s, 3ull << 30), FormatChoices(), huge, size},
        {"type is judged before size", Named(0, u"a.xyz"_s, 3ull << 30), FormatChoices(), gb, type},
    };
    for (const Case& c : cases) {
        const AdmissionSettings settings = BuildAdmissionSettings(c.formats, c.size);
        EXPECT_EQ(JudgeRecord(c.record, settings), c.verdict) << c.label;
    }
    // admitAll admits even a record with no extension, which the table rejects by type.
    AdmissionSettings anything = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    anything.admitAll = true;
    EXPECT_EQ(JudgeRecord(Carved(0, QString()), anything), yes);
}

// wantedExtensions starts with an empty entry and then lists every box's extensions in box order,
// JPEG first and PHP last. After that come the extensions only a whole group brings in, such as
// WAV.
TEST_F(CatalogueTest, WantedExtensionsInBoxOrder) {
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    ASSERT_FALSE(settings.wantedExtensions.isEmpty());
    EXPECT_EQ(settings.wantedExtensions.first(), QString());
    EXPECT_EQ(settings.wantedExtensions.mid(1, 3), (QStringList{u"JPG"_s, u"JPE"_s, u"JPEG"_s}));
    // The boxes' extensions in box order, then those of the formats only a
    // whole group covers.
    QStringList boxes{QString()};
    for (int f = 0; f < kFormatCount; ++f) boxes << ExtensionsOf(static_cast<Format>(f));
    EXPECT_EQ(settings.wantedExtensions.mid(0, boxes.size()), boxes);
    EXPECT_TRUE(settings.wantedExtensions.mid(boxes.size()).contains(u"WAV"_s));
    for (const QString& raw : {u"CR3"_s, u"CR2"_s, u"NEF"_s, u"ARW"_s, u"RAF"_s, u"RW2"_s, u"ORF"_s, u"DNG"_s,
                               u"PEF"_s, u"SRW"_s})
        EXPECT_TRUE(ExtensionsOf(Format::Raw).contains(raw)) << raw.toStdString();
    EXPECT_EQ(boxes.last(), u"PHP"_s);
}

// The first 9 999 numbers are n + 1 padded to four digits. n = 9999 gives "0000", and from 10 000
// on the number is n itself with no padding.
TEST_F(CatalogueTest, UnnamedNumbering) {
    const std::pair<int, QString> cases[] = {{0, u"0001"_s},    {1, u"0002"_s},     {9998, u"9999"_s},
                                             {9999, u"0000"_s}, {10000, u"10000"_s}, {123456, u"123456"_s}};
    for (const auto& [n, text] : cases) EXPECT_EQ(UnnamedNumber(n), text) << n;

    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    // The third argument is the entry's initial mark, so entries 0 and 2 are marked and
    // CountMarked gives 2.
    ASSERT_TRUE(catalogue.Admit(Carved(7, u"png"_s), settings, true));
    ASSERT_TRUE(catalogue.Admit(Carved(8, u"png"_s), settings, false));
    ASSERT_TRUE(catalogue.Admit(Named(9, u"IMG_0001.JPG"_s), settings, true));
    // Rejected records return false: xyz and an empty extension each add one to Hidden().byType.
    EXPECT_FALSE(catalogue.Admit(Carved(10, u"xyz"_s), settings, true));
    EXPECT_FALSE(catalogue.Admit(Carved(11, QString()), settings, true));
    EXPECT_EQ(catalogue.Hidden().byType, 2);
    EXPECT_EQ(catalogue.Hidden().bySize, 0);
    catalogue.Finish(kFsFat32, true);

    ASSERT_EQ(catalogue.ShownRows(), (std::vector<int>{0, 1, 2}));
    // Unnamed numbers follow the rows' positions, not the engine indexes: the record with index 7
    // becomes Unnamed0001.
    EXPECT_EQ(catalogue.RowText(0, kColName), u"Unnamed0001.png"_s);
    EXPECT_EQ(catalogue.RowText(1, kColName), u"Unnamed0002.png"_s);
    EXPECT_EQ(catalogue.RowText(2, kColName), u"IMG_0001.JPG"_s);
    EXPECT_EQ(catalogue.RowText(0, kColExt), u"PNG"_s);
    EXPECT_EQ(catalogue.RowText(0, kColSize), u"1000"_s);
    // The preview key is a letter plus, for unnamed files, their number: C with no EXIF here, A
    // with EXIF, B once the preview fails. A named file gets the bare letter.
    EXPECT_EQ(catalogue.RowText(0, kColPreview), u"C0001"_s);
    EXPECT_EQ(catalogue.RowText(2, kColPreview), u"C"_s);
    EXPECT_EQ(catalogue.Entries()[0].FileIndex, 7u);
    EXPECT_EQ(catalogue.Entries()[2].FileExt, u"JPG"_s);

    // Marks.
    EXPECT_EQ(catalogue.CountMarked(), 2);
    EXPECT_FALSE(catalogue.AllMarked());
    // The selected count appears only while something is marked. Unmarking everything leaves just
    // the found count.
    EXPECT_EQ(catalogue.ShowFoundCounts(), u"Найдено файлов: 3, выбрано: 2"_s);
    catalogue.SetAllMarks(false);
    EXPECT_EQ(catalogue.ShowFoundCounts(), u"Найдено файлов: 3"_s);
    catalogue.SetAllMarks(true);
    EXPECT_TRUE(catalogue.AllMarked());
    // An empty catalogue counts as all marked.
    EXPECT_TRUE(Catalogue().AllMarked());
}

// Select-all marks what the search shows and nothing it hides; the page
// counts the rows shown and every file marked (what the restore takes), so
// a search that found nothing finds none but still says what is marked.
TEST_F(CatalogueTest, SelectAllActsOnShownRows) {
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    ASSERT_TRUE(catalogue.Admit(Named(1, u"beach.jpg"_s, 10, u"jpg"_s), settings, false));
    ASSERT_TRUE(catalogue.Admit(Named(2, u"beach2.jpg"_s, 10, u"jpg"_s), settings, false));
    ASSERT_TRUE(catalogue.Admit(Named(3, u"cat.jpg"_s, 10, u"jpg"_s), settings, false));
    catalogue.Finish(kFsFat32, false);

    ASSERT_TRUE(catalogue.SearchRows(u"beach"_s));
    catalogue.Entry(2).Restore = true;  // marked before the search hid it
    EXPECT_FALSE(catalogue.AllShownMarked());
    catalogue.MarkAllShown(true);
    EXPECT_TRUE(catalogue.AllShownMarked());
    EXPECT_EQ(catalogue.CountMarked(), 2);
    EXPECT_FALSE(catalogue.Entries()[2].Restore);
    EXPECT_EQ(catalogue.ShowPageCounts(), u"Найдено файлов: 2, выбрано: 2"_s);

    // The search "dog" shows nothing. The page still reports the 2 marks, and MarkAllShown(true)
    // over no shown rows unmarks everything, leaving 0.
    EXPECT_FALSE(catalogue.SearchRows(u"dog"_s));
    EXPECT_EQ(catalogue.ShowPageCounts(), u"Найдено файлов: 0, выбрано: 2"_s);
    EXPECT_FALSE(catalogue.AllShownMarked());
    catalogue.MarkAllShown(true);
    EXPECT_EQ(catalogue.CountMarked(), 0);

    catalogue.ResetSearch();
    catalogue.MarkAllShown(true);
    EXPECT_EQ(catalogue.CountMarked(), 3);
    catalogue.MarkAllShown(false);
    EXPECT_EQ(catalogue.CountMarked(), 0);
}

// The compact entry keeps every fact the views, the JSON lines and the
// restore's folders read, whatever it shares or leaves out.
TEST_F(CatalogueTest, EntryKeepsWhatTheEngineSaid) {
    Catalogue catalogue;
    AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    settings.contentNames = false;
    FoundRecord photo = Carved(5, u"jpg"_s, 5368709120);
    photo.path = u"\\DCIM\\100CANON"_s;
    photo.cluster = 77;
    photo.kind = 3;
    photo.joined = true;
    photo.unreadSectors = true;
    photo.hasExif = true;
    photo.exif.make = u"Canon"_s;
    photo.exif.fNumber = 2.8f;
    FoundRecord plain = Named(6, u"notes"_s, 10, u"txt"_s);
    plain.path = photo.path;
    plain.state = 2;
    plain.onVolume = true;
    // admitOnVolume lets the live record in. admitAll covers the carved jpg regardless of the
    // boxes.
    settings.admitAll = true;
    settings.admitOnVolume = true;
    ASSERT_TRUE(catalogue.Admit(photo, settings, true));
    ASSERT_TRUE(catalogue.Admit(plain, settings, true));
    catalogue.Finish(kFsFat32, true);

    const Restoring& first = catalogue.Entries()[0];
    EXPECT_EQ(first.FileSize, 5368709120);
    EXPECT_EQ(first.record.path, photo.path);
    EXPECT_EQ(first.record.cluster, std::optional<uint32_t>(77));
    EXPECT_EQ(first.record.kind, 3);
    EXPECT_EQ(first.record.state, 4);
    EXPECT_TRUE(first.record.joined && first.record.unreadSectors && first.record.hasExif);
    EXPECT_FALSE(first.record.damaged || first.record.onVolume);
    EXPECT_EQ(first.record.Exif().make, u"Canon"_s);
    EXPECT_FLOAT_EQ(first.record.Exif().fNumber, 2.8f);
    EXPECT_EQ(catalogue.RowText(0, kColSize), u"5368709120"_s);
    // contentNames is off, so the EXIF photo is still unnamed. Its key is A for the EXIF plus its
    // number 0001.
    EXPECT_EQ(catalogue.RowText(0, kColPreview), u"A0001"_s);

    const Restoring& second = catalogue.Entries()[1];
    EXPECT_EQ(second.record.path, photo.path);
    // plain never got a cluster, so its entry reports none, and its EXIF reads empty because
    // hasExif is false.
    EXPECT_EQ(second.record.cluster, std::nullopt);
    EXPECT_TRUE(second.record.onVolume);
    EXPECT_FALSE(second.record.hasExif);
    EXPECT_TRUE(second.record.Exif().make.isEmpty());
    // A long name without an extension: the engine's one is the entry's, the
    // format column stays empty.
    EXPECT_EQ(second.FileExt, u"txt"_s);
    EXPECT_EQ(catalogue.RowText(1, kColExt), QString());
    // Although Admit was asked to mark it, a record still on the volume enters unmarked.
    EXPECT_FALSE(second.Restore);  // still on the card
}

// Sizes are 100, 9, 10, 1000, 2^50 and 2^44 + 3, the last two wider than the packed sort key.
// Ascending size order is therefore 1, 2, 0, 3, 5, 4.
TEST_F(CatalogueTest, SortingSizesNamesAndPreviewKeys) {
    Catalogue catalogue;
    AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    FoundRecord withThumb = Named(0, u"b.jpg"_s, 100);
    withThumb.hasExif = true;
    catalogue.Admit(withThumb, settings, true);               // 0: A, size 100
    catalogue.Admit(Named(1, u"A.txt"_s, 9), settings, true);  // 1: C, size 9
    catalogue.Admit(Carved(2, u"jpg"_s, 10), settings, true);  // 2: C0003, size 10
    FoundRecord failing = Carved(3, u"jpg"_s, 1000);
    failing.hasExif = true;
    catalogue.Admit(failing, settings, true);                  // 3: A0004 -> B0004
    // Sizes a few bits wider than the sort's copy packs them.
    catalogue.Admit(Named(4, u"huge.jpg"_s, qint64{1} << 50), settings, true);
    catalogue.Admit(Named(5, u"big.jpg"_s, (qint64{1} << 44) + 3), settings, true);
    catalogue.Finish(kFsFat32, false);
    catalogue.MarkPreviewFailed(3);

    auto order = [&] {
        std::vector<int> indexes;
        // Reads each shown row's index column. Engine index i is admission row i here.
        for (const int index : catalogue.ShownRows()) indexes.push_back(catalogue.RowText(index, kColIndex).toInt());
        return indexes;
    };
    catalogue.ApplySort(SortOrder::BySize, false);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0, 3, 5, 4}));  // 9 before 10 and 100
    EXPECT_EQ(catalogue.DisplayOrder(), (std::vector<int>{1, 2, 0, 3, 5, 4}));
    catalogue.ApplySort(SortOrder::BySize, true);
    EXPECT_EQ(order(), (std::vector<int>{4, 5, 3, 0, 2, 1}));
    // DisplayOrder holds the rows' positions before this sort.
    EXPECT_EQ(catalogue.DisplayOrder(), (std::vector<int>{5, 4, 3, 2, 1, 0}));

    catalogue.ApplySort(SortOrder::ByName, false);  // case-insensitive
    // Case-insensitive: A.txt, b.jpg, big.jpg, huge.jpg, then Unnamed0003.jpg and Unnamed0004.jpg.
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 5, 4, 2, 3}));

    catalogue.ApplySort(SortOrder::ByPreview, false);
    // A for named with EXIF, then B0004, then the bare C keys 1, 5 and 4 in their prior name
    // order, since a shorter text comes first, then C0003.
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 5, 4, 2}));  // A, B, C named, C unnamed
    EXPECT_EQ(catalogue.RowText(3, kColPreview), u"B0004"_s);
}

// The third argument of Finish ranks names ahead of time or leaves the ranking to the sort. Mixed
// case, Cyrillic with numbers and a leading underscore must give the same ascending and descending
// orders either way.
TEST_F(CatalogueTest, NameOrderIsTheSameRankedAheadOrAtTheSort) {
    const QStringList names = {u"b.jpg"_s, u"Фото 2.jpg"_s, u"A.txt"_s, u"a.TXT"_s, u"фото 10.jpg"_s, u"_x.doc"_s, u"B.JPG"_s};
    std::vector<std::vector<int>> orders;
    for (const bool rankNames : {true, false}) {
        Catalogue catalogue;
        const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
        for (int i = 0; i < names.size(); ++i) catalogue.Admit(Named(static_cast<uint32_t>(i), names[i]), settings, true);
        catalogue.Finish(kFsFat32, false, rankNames);
        for (const bool descending : {false, true}) {
            catalogue.ApplySort(SortOrder::ByName, descending);
            std::vector<int> order;
            order = catalogue.ShownRows();
            orders.push_back(order);
        }
    }
    // Orders are pushed as ranked-ascending, ranked-descending, unranked-ascending,
    // unranked-descending, so entries 0 and 2, and 1 and 3, must match.
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0], orders[2]);
    EXPECT_EQ(orders[1], orders[3]);
}

// A request taken on the window's thread is worked out elsewhere from its
// own copy: the catalogue may be cleared meanwhile, the answer is the one
// the catalogue's own search and sort give, and a raised flag stops it.
TEST_F(CatalogueTest, RowRequestsWorkFromTheirOwnCopy) {
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    auto fill = [&](Catalogue& catalogue) {
        catalogue.Admit(Named(0, u"img_b.jpg"_s, 500), settings, true);
        catalogue.Admit(Named(1, u"notes.txt"_s, 10), settings, true);
        catalogue.Admit(Named(2, u"IMG_a.png"_s, 500), settings, true);
        catalogue.Admit(Named(3, u"img_c.jpg"_s, 20), settings, true);
        catalogue.Finish(kFsFat32, false);
    };
    Catalogue reference;
    fill(reference);
    // Name descending gives 1, 3, 0, 2. The search "img" keeps 3, 0, 2, and the size sort puts 3
    // (20 bytes) first while 0 and 2 (both 500) keep their order.
    reference.ApplySort(SortOrder::ByName, true);
    ASSERT_TRUE(reference.SearchRows(u"img"_s));
    reference.ApplySort(SortOrder::BySize, false);

    Catalogue catalogue;
    fill(catalogue);
    const RowsQuery query = catalogue.SearchQuery(u"img"_s, SortOrder::BySize, false);
    // Clearing after the query is taken proves WorkOutRows reads only the query's own copy.
    catalogue.Clear();
    std::optional<RowsAnswer> answer = WorkOutRows(query);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->found);
    EXPECT_EQ(answer->rows, reference.ShownRows());  // 3 (20), then 0 and 2 (500) in catalogue order
    EXPECT_EQ(answer->rows, (std::vector<int>{3, 0, 2}));

    // The shown rows as they stand are the sort's starting point: ties keep them.
    fill(catalogue);
    catalogue.ApplySort(SortOrder::ByName, true);
    RowsQuery sort = catalogue.SortQuery(SortOrder::BySize, false);
    answer = WorkOutRows(sort);
    ASSERT_TRUE(answer);
    catalogue.TakeRows(*answer);
    // Name descending leaves 1, 3, 0, 2. By size this becomes 1 (10), 3 (20), then 0 and 2 (both
    // 500) in that kept order.
    EXPECT_EQ(catalogue.ShownRows(), (std::vector<int>{1, 3, 0, 2}));

    const std::atomic<bool> cancelled{true};
    // A flag already raised makes WorkOutRows return no answer at all.
    EXPECT_FALSE(WorkOutRows(catalogue.EveryEntryQuery(SortOrder::ByName, false), &cancelled));
    // A search that matches nothing still answers, with found set to false.
    EXPECT_FALSE(WorkOutRows(catalogue.SearchQuery(u"nothing"_s, SortOrder::ByName, false))->found);
}

// The sorts by size, format and preview key compare numbers made from the
// entries; the order must be the one of the row texts themselves (digits
// zero-padded for the size, Latin text folded, a shorter text first), ties
// in the order the rows had. Unnamed files past 9 999 carry 5-digit keys.
TEST_F(CatalogueTest, SortsKeepTheOrderOfTheRowTexts) {
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    const QString exts[] = {u"jpg"_s, u"PNG"_s, u"txt"_s, u"Doc"_s, u"mp4"_s};
    for (uint32_t i = 0; i < 10100; ++i) {
        FoundRecord record = i % 3 ? Named(i, u"n%1.%2"_s.arg(i * 7919 % 1000).arg(exts[i % 5]), (i * 104729) % 5000)
                                   : Carved(i, exts[i % 5], (i * 31) % 70000);
        record.hasExif = i % 4 == 0;
        catalogue.Admit(record, settings, true);
    }
    catalogue.Finish(kFsFat32, false);
    // Every eighth entry gets a failed preview, so B keys mix with A and C.
    for (int i = 0; i < 10100; i += 8) catalogue.MarkPreviewFailed(i);
    const std::pair<SortOrder, int> orders[] = {
        {SortOrder::BySize, kColSize}, {SortOrder::ByFormat, kColExt}, {SortOrder::ByPreview, kColPreview}};
    for (const bool descending : {false, true}) {
        for (const auto& [order, column] : orders) {
            // Each check starts from name order, so ties have a known order to keep.
            catalogue.ApplySort(SortOrder::ByName, false);
            std::vector<int> expected = catalogue.ShownRows();
            const auto text = [&](int entry) {
                QString t = catalogue.RowText(entry, column);
                if (column == kColSize) t = t.rightJustified(10, u'0');
                return t.toLatin1().toLower();
            };
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return text(a) < text(b); });
            if (descending) std::reverse(expected.begin(), expected.end());
            catalogue.ApplySort(order, descending);
            EXPECT_EQ(catalogue.ShownRows(), expected) << column << " " << descending;
        }
    }
}

// 7919 shares no factor with 70000 = 2^4·5^4·7, so i*7919 mod 70000 gives each of the 70 000
// extensions once. The strict less-than check then needs every neighbour to differ and ascend.
TEST_F(CatalogueTest, SortByFormatWithMoreFormatsThanPacked) {
    // A volume's names may bring tens of thousands of distinct extensions.
    Catalogue catalogue;
    AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    settings.admitAll = true;
    constexpr uint32_t kCount = 70000;
    for (uint32_t i = 0; i < kCount; ++i) catalogue.Admit(Named(i, u"f.x%1"_s.arg((i * 7919) % kCount), 1), settings, true);
    catalogue.Finish(kFsFat32, false);
    catalogue.ApplySort(SortOrder::ByFormat, false);
    const std::vector<int> rows = catalogue.ShownRows();
    ASSERT_EQ(rows.size(), kCount);
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LT(catalogue.RowText(rows[i - 1], kColExt).toLower(), catalogue.RowText(rows[i], kColExt).toLower()) << i;
}

TEST_F(CatalogueTest, SearchRows) {
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    catalogue.Admit(Named(0, u"IMG_0001.JPG"_s), settings, true);
    catalogue.Admit(Named(1, u"my_img.png"_s), settings, true);
    catalogue.Admit(Named(2, u"notes.txt"_s), settings, true);
    catalogue.Admit(Named(3, u"Фото.jpg"_s), settings, true);
    catalogue.Finish(kFsFat32, false);

    // A blank search returns false and keeps all rows shown. A search that finds nothing (zzz
    // below) also returns false but shows none.
    EXPECT_FALSE(catalogue.SearchRows(u"   "_s));
    EXPECT_EQ(catalogue.ShownRows().size(), 4u);
    // Matching ignores case: IMG_0001.JPG and my_img.png both match.
    EXPECT_TRUE(catalogue.SearchRows(u"img"_s));
    ASSERT_EQ(catalogue.ShownRows().size(), 2u);
    EXPECT_EQ(catalogue.RowText(catalogue.ShownRows()[1], kColName), u"my_img.png"_s);
    // The counts can follow the search.
    catalogue.Entry(1).Restore = false;
    // ShowShownCounts counts the 2 shown rows with 1 marked. ShowFoundCounts counts all 4 with 3
    // marked.
    EXPECT_EQ(catalogue.ShowShownCounts(), u"Найдено файлов: 2, выбрано: 1"_s);
    EXPECT_EQ(catalogue.ShowFoundCounts(), u"Найдено файлов: 4, выбрано: 3"_s);
    catalogue.SetAllMarks(true);
    // Case folding covers Cyrillic: "фото" finds "Фото.jpg".
    EXPECT_TRUE(catalogue.SearchRows(u"фото"_s));
    EXPECT_EQ(catalogue.ShownRows().size(), 1u);
    EXPECT_FALSE(catalogue.SearchRows(u"zzz"_s));
    EXPECT_TRUE(catalogue.ShownRows().empty());
    catalogue.ResetSearch();
    EXPECT_EQ(catalogue.ShownRows().size(), 4u);
    EXPECT_EQ(catalogue.ShowShownCounts(), catalogue.ShowFoundCounts());
}

TEST_F(CatalogueTest, MarksOfASelectionMadeOutsideTheView) {
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    catalogue.Admit(Named(4, u"a.jpg"_s), settings, false);
    catalogue.Admit(Named(7, u"b.jpg"_s), settings, false);
    catalogue.Admit(Named(9, u"c.txt"_s), settings, false);
    catalogue.Finish(kFsFat32, false);
    auto marks = [&] {
        std::vector<bool> out;
        for (const Restoring& entry : catalogue.Entries()) out.push_back(entry.Restore);
        return out;
    };
    // Every row shown, or only the listed engine indexes.
    EXPECT_TRUE(catalogue.MarkShownRows().empty());
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, true}));
    // With a set, only entries with those engine indexes are marked and the rest are unmarked. The
    // returned set holds the indexes no shown row had: 8.
    EXPECT_EQ(catalogue.MarkShownRows(std::set<uint32_t>{7, 8}), std::set<uint32_t>{8});
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));
    // A search narrows both: what it hides is unmarked and cannot be chosen.
    ASSERT_TRUE(catalogue.SearchRows(u".jpg"_s));
    EXPECT_TRUE(catalogue.MarkShownRows().empty());
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, false}));
    // Index 9 is c.txt, which the search hides, so it is returned as not chosen and stays
    // unmarked.
    EXPECT_EQ(catalogue.MarkShownRows(std::set<uint32_t>{4, 9}), std::set<uint32_t>{9});
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(catalogue.ShowShownCounts(), u"Найдено файлов: 2, выбрано: 1"_s);
}

// The format part lists the boxes' extensions, or the group names in a fixed order whatever the
// listing order. It is joined to the size part by " ; ". No boxes at all gives its own caption.
TEST_F(CatalogueTest, FilterCaptions) {
    struct Case {
        FormatChoices formats;
        SizeChoice size;
        QString caption;
    } cases[] = {
        {FormatChoices(), SizeChoice{}, u"Не задана"_s},
        {FormatChoices(), SizeChoice{1, 1, 2, 0}, u"до 1 Мб"_s},
        {Only({Format::Jpeg}), SizeChoice{3, 1, 2, 0}, u"JPG, JPEG ; от 5 Мб"_s},
        {Only({Format::Jpeg, Format::Png}), SizeChoice{4, 1, 5, 1}, u"JPG, JPEG,PNG ; 1-5 Мб"_s},
        {Only({}), SizeChoice{}, u"Форматы не выбраны"_s},
        {Only({Format::Zip, Format::Jpeg, Format::Mp3}), SizeChoice{}, u"Изображения, Архивы, Мультимедиа"_s},
        {Only({Format::Php}), SizeChoice{}, u"Прочее"_s},
    };
    for (const Case& c : cases) EXPECT_EQ(FilterCaption(c.formats, c.size), c.caption);
}

// The size captions come from the string table, so a language file changes them.
TEST_F(CatalogueTest, FilterCaptionsFollowTheLanguage) {
    Localization& l10n = Localization::Instance();
    // The language file is found through the KOLVEX_SOURCE_DIR environment variable.
    ASSERT_TRUE(l10n.LoadStringsFromFile(qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/Lang/English.ini"_s));
    EXPECT_EQ(FilterCaption(Only({Format::Jpeg}), SizeChoice{3, 1, 2, 0}), u"JPG, JPEG ; over 5 MB"_s);
    EXPECT_EQ(FilterCaption(FormatChoices(), SizeChoice{4, 1, 5, 2}), u"1-5 GB"_s);
    EXPECT_EQ(SizeItemText(0), u"Any size"_s);
    // Switching back to the built-in texts brings back the built-in captions.
    l10n.UseBuiltInTexts();
    EXPECT_EQ(FilterCaption(FormatChoices(), SizeChoice{3, 1, 2, 0}), u"от 5 Мб"_s);
}

TEST_F(CatalogueTest, ScanReportCountsByCategory) {
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    for (uint32_t i = 0; i < 12; ++i) catalogue.Admit(Named(i, u"p%1.jpg"_s.arg(i)), settings, true);
    catalogue.Admit(Named(20, u"a.mp3"_s), settings, true);
    catalogue.Admit(Named(21, u"b.xml"_s), settings, true);
    catalogue.Finish(kFsFat16, false);
    // The event name depends on the file system and the scan kind. values holds one bucket text
    // per position: 12 JPEGs fall in "10 to 25", single files in "up to 10", and some positions
    // are empty for this report.
    const Catalogue::ScanReport fast = catalogue.ReportScanResult(kFsFat16, false);
    EXPECT_EQ(fast.event, u"Search_Result_FAT_fast"_s);
    EXPECT_EQ(fast.values, (QStringList{u"Найдено от 10 до 25 файлов"_s, QString(), QString(), u"Найдено до 10 файлов"_s,
                                        u"Ничего не найдено"_s, u"Ничего не найдено"_s, u"Найдено до 10 файлов"_s,
                                        u"Найдено от 10 до 25 файлов"_s}));
    EXPECT_EQ(catalogue.ReportScanResult(kFsFat12, true).event, u"Search_Result_FAT_full"_s);
    EXPECT_EQ(catalogue.ReportScanResult(kFsNtfs, false).event, u"Search_Result_NTFS"_s);
}

TEST_F(CatalogueTest, EqualKeysKeepTheirOrder) {
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    // Six identical records: every key ties.
    for (uint32_t i = 0; i < 6; ++i) catalogue.Admit(Named(i, u"same.jpg"_s, 5), settings, true);
    catalogue.Finish(kFsFat32, false);
    std::vector<int> before;
    before = catalogue.ShownRows();
    catalogue.ApplySort(SortOrder::BySize, false);
    catalogue.ApplySort(SortOrder::ByName, false);
    std::vector<int> after;
    after = catalogue.ShownRows();
    // A size sort then a name sort keep the admission order.
    EXPECT_EQ(after, before);
    catalogue.ApplySort(SortOrder::ByFormat, true);
    std::vector<int> reversed;
    reversed = catalogue.ShownRows();
    // Descending reverses ties as well, giving the exact reverse of the ascending order.
    EXPECT_EQ(reversed, std::vector<int>(before.rbegin(), before.rend()));
}

// A deleted FAT short name lost its first letter to the mark byte: the
// search lets any letter stand there, for such names only.
TEST_F(CatalogueTest, SearchIgnoresLostFirstLetter) {
    // Builds a record whose stored short name starts with the mark byte while its shown name
    // carries a substitute letter.
    auto deleted = [](uint32_t index, const char* shortName, const QString& shown) {
        FoundRecord record = Named(index, shown);
        record.shortName = QByteArray(shortName);
        return record;
    };
    const struct {
        const char* label;
        FoundRecord record;
        QString search;
        bool found;
    } cases[] = {
        {"short name, lost letter", deleted(1, "\xE5MG_0001", u"σMG_0001.JPG"_s), u"IMG_"_s, true},
        {"lower case search", deleted(2, "\xE5MG_0002", u"σMG_0002.JPG"_s), u"img_0002"_s, true},
        {"text in the middle", deleted(3, "\xE5MG_0003", u"σMG_0003.JPG"_s), u"0003"_s, true},
        {"other text", deleted(4, "\xE5MG_0004", u"σMG_0004.JPG"_s), u"DSC_"_s, false},
        {"long name keeps its letter", deleted(5, "\xE5MG_00~1", u"Holiday.jpg"_s), u"Xoliday"_s, false},
        {"live name", Named(6, u"AMG_0006.JPG"_s), u"IMG_"_s, false},
    };
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Catalogue catalogue;
        ASSERT_TRUE(catalogue.Admit(c.record, settings, true));
        catalogue.Finish(kFsFat32, false);
        EXPECT_EQ(catalogue.SearchRows(c.search), c.found);
    }
}

// Files the full scan found still on the card are left out and counted
// unless asked for (the window and the command line alike), then offered
// unmarked; volumes inside a disk only when asked for.
TEST_F(CatalogueTest, OnVolumeAndPartitionRecords) {
    FoundRecord live = Carved(1, u"jpg"_s);
    live.onVolume = true;
    // A partition record with kind kRecordKindPartition and a size of 32 MiB.
    FoundRecord partition = Carved(2, u"partition"_s, 32u << 20);
    partition.kind = kRecordKindPartition;
    // The default ScanRequest gives the "by default" row's admitOnVolume, so the window and the
    // command line start from the same setting.
    const ScanRequest byDefault;
    const struct {
        const char* label;
        bool admitOnVolume;
        bool admitPartitions;
        bool admitAll;
        bool liveShown;
        bool partitionShown;
    } cases[] = {
        {"by default", byDefault.admitOnVolume, false, false, false, false},
        {"--include-live", true, false, false, true, false},
        {"--include-live --types any", true, false, true, true, false},
        {"--types partition", false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
        settings.admitOnVolume = c.admitOnVolume;
        settings.admitPartitions = c.admitPartitions;
        settings.admitAll = c.admitAll;
        Catalogue catalogue;
        EXPECT_EQ(catalogue.Admit(live, settings, true), c.liveShown);
        EXPECT_EQ(catalogue.Admit(partition, settings, true), c.partitionShown);
        // When the live record is rejected it is counted in Hidden().onVolume. When it is admitted
        // it enters unmarked.
        EXPECT_EQ(catalogue.Hidden().onVolume, c.liveShown ? 0 : 1);
        if (c.liveShown) {
            EXPECT_FALSE(catalogue.Entries()[0].Restore);
        }
    }
}

// Unnamed found files are named by their EXIF date and camera, songs by
// artist and title, documents by title; the text comes from the volume, so
// it is made one safe name component.
TEST_F(CatalogueTest, ContentNames) {
    // Builds a carved JPEG with EXIF make, model and date.
    auto photo = [](uint32_t index, const char* make, const char* model, const char* when) {
        FoundRecord record = Carved(index, u"jpg"_s);
        record.hasExif = true;
        record.exif.make = QString::fromUtf8(make);
        record.exif.model = QString::fromUtf8(model);
        record.exif.datetime = QString::fromUtf8(when);
        return record;
    };
    auto titled = [](uint32_t index, const QString& extension, const QString& title, const QString& author) {
        FoundRecord record = Carved(index, extension);
        record.title = title;
        record.author = author;
        return record;
    };
    const struct {
        const char* label;
        FoundRecord record;
        QString name;
    } cases[] = {
        {"make in model", photo(1, "Canon", "Canon EOS 80D", "2024:07:10 10:17:23"),
         u"2024-07-10 10-17-23 Canon EOS 80D.jpg"_s},
        {"same second again", photo(2, "Canon", "Canon EOS 80D", "2024:07:10 10:17:23"),
         u"2024-07-10 10-17-23 Canon EOS 80D (2).jpg"_s},
        {"make added", photo(3, "Apple", "iPhone 12", "2023:01:02 03:04:05"), u"2023-01-02 03-04-05 Apple iPhone 12.jpg"_s},
        {"no camera", photo(4, "", "", "2022:12:31 23:59:59"), u"2022-12-31 23-59-59.jpg"_s},
        {"separators, controls, bidi", photo(5, "Evil", "../x/\x1b[2J\u202Egpj.exe", "2021:05:06 07:08:09"),
         u"2021-05-06 07-08-09 Evil x [2J gpj.exe.jpg"_s},
        {"no date", photo(6, "Canon", "Canon EOS 80D", "0000:00:00 00:00:00"), u"Unnamed0006.jpg"_s},
        {"no EXIF", Carved(7, u"jpg"_s), u"Unnamed0007.jpg"_s},
        {"song", titled(8, u"mp3"_s, u"Blue Train"_s, u"John Coltrane"_s), u"John Coltrane - Blue Train.mp3"_s},
        {"same song again", titled(9, u"mp3"_s, u"blue train"_s, u"john coltrane"_s),
         u"john coltrane - blue train (2).mp3"_s},
        {"song without artist", titled(10, u"mp3"_s, u"Intro"_s, u""_s), u"Intro.mp3"_s},
        {"document: the author is not in the name", titled(11, u"pdf"_s, u"Annual Report"_s, u"Finance"_s),
         u"Annual Report.pdf"_s},
        {"hostile title", titled(12, u"docx"_s, u"..\\..\\\u202Ecod.exe\t"_s, u""_s), u"cod.exe.docx"_s},
        {"only an artist", titled(13, u"mp3"_s, u" \u200F "_s, u"Someone"_s), u"Unnamed0013.mp3"_s},
    };
    Catalogue catalogue;
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    for (const auto& c : cases) ASSERT_TRUE(catalogue.Admit(c.record, settings, true));
    // Entries are in admission order, so entry i belongs to case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(catalogue.Entries()[i].FileName, cases[i].name) << cases[i].label;

    AdmissionSettings plain = settings;
    plain.contentNames = false;
    Catalogue plainCatalogue;
    // With contentNames off, the same EXIF photo is plainly numbered as the first entry.
    ASSERT_TRUE(plainCatalogue.Admit(cases[0].record, plain, true));
    EXPECT_EQ(plainCatalogue.Entries()[0].FileName, u"Unnamed0001.jpg"_s);
}
