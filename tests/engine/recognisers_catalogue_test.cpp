// SPDX-License-Identifier: GPL-3.0-or-later
// The whole catalogue, asked cluster by cluster as the full scan asks it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "recognisers/catalogue.h"
#include "recognisers/text_plugin.h"
#include "recognisers_harness.h"

namespace kolvex::test {
namespace {

struct Record {
    size_t recogniser;  // position in the catalogue
    uint32_t cluster;
    uint32_t first_cluster;
    uint64_t size;
    std::string extension;
    int32_t kind;
};

// The questioning of the scan: for each cluster the recognisers in order,
// until one reports a file or is told to stop. Every answer must leave the
// reader where it was and tell the callback of a found file exactly once.
std::vector<Record> AskCatalogue(RecogniserImage& img, Catalogue& catalogue, CallbackLog& log) {
    std::vector<Record> records;
    for (uint32_t c = 2; c - 2 < img.clusters(); ++c) {
        for (size_t i = 0; i < catalogue.size(); ++i) {
            const Answer a = img.Ask(*catalogue[i], c, &log);
            if (a.size == 0 && a.go_on) continue;
            if (a.go_on) records.push_back({i, c, a.first_cluster, a.size, a.extension, a.kind});
            break;
        }
    }
    return records;
}

// A recogniser that counts how often the base class lets a cluster through
// and reports every cluster it is asked about.
class CountingPlugin final : public Plugin {
public:
    using Plugin::Plugin;
    int candidates = 0;

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override {
        ++candidates;
        return Report(context, result, 1, "x");
    }
};

// The base class turns a cluster away on its first byte, a byte further in
// or its signature before the recogniser sees it, and always hands back a
// fresh result.
TEST(RecognisersCatalogue, BaseClassRejectsBeforeTheRecogniserLooks) {
    RecogniserImage img(ToBytes("unused"));
    CountingPlugin by_byte(nullptr, 0, kind::kRar, FirstBytes{'R', 'S'});
    CountingPlugin by_signature(nullptr, 0, kind::kRar, std::string_view("RIFF"));
    CountingPlugin by_gate(nullptr, 0, kind::kRar, ByteGate{2, FirstBytes{'F'}});
    const struct {
        const char* bytes;
        uint32_t available;
        bool by_byte;
        bool by_signature;
        bool by_gate;
    } cases[] = {
        {"RIFF", 4, true, true, true},
        {"SIFF", 4, true, false, true},
        {"RIF", 3, true, false, true},  // the signature does not fit
        {"XIFF", 4, false, false, true},
        {"RIxF", 4, true, false, false},
        {"RI", 2, true, false, true},  // too short for the gate: let through
        {"RIFF", 0, false, false, false},  // nothing to look at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const ClusterContext context{ByteView(reinterpret_cast<const uint8_t*>(c.bytes), c.available),
                                     img.reader(), 9, 100, 512, 0};
        for (auto [plugin, expected] : {std::pair{&by_byte, c.by_byte},
                                        std::pair{&by_signature, c.by_signature},
                                        std::pair{&by_gate, c.by_gate}}) {
            const int before = plugin->candidates;
            RecogniseResult result{77, "stale", 3};
            EXPECT_TRUE(plugin->Recognize(context, result));
            EXPECT_EQ(plugin->candidates - before, expected ? 1 : 0);
            EXPECT_EQ(result.size, expected ? 1u : 0u);
            EXPECT_EQ(result.first_cluster, 9u);
            if (!expected) {
                EXPECT_EQ(result.extension, nullptr);
            }
        }
    }
    EXPECT_TRUE(by_signature.MayStartWith('R'));
    EXPECT_FALSE(by_signature.MayStartWith('S'));
    EXPECT_EQ(by_signature.gate(), nullptr);
    ASSERT_NE(by_gate.gate(), nullptr);
    EXPECT_TRUE(by_gate.MayStartWith('X'));
}

// The text recogniser is asked last: a document that is all text is named by
// its own format, and only text that begins no format is plain text. Each
// document fits in one cluster, so its format is told at the very cluster
// where the text recogniser would take it as well.
TEST(RecognisersCatalogue, TextIsOnlyWhatNoFormatClaims) {
    std::string words;
    for (int i = 0; i < 4; ++i) words += "Some words of the document, line " + std::to_string(i) + ".\n";
    const struct {
        std::string bytes;
        const char* extension;
        int32_t kind;
    } documents[] = {
        {"<!DOCTYPE html>\n<html><body>\n" + words + "</body></html>\n", "html", kind::kHtml},
        {"<?xml version=\"1.0\"?>\n<notes>\n" + words + "</notes>\n", "xml", kind::kXml},
        {"{\\rtf1\\ansi{\\pard " + words + "\\par}}", "rtf", kind::kRtf},
        {"%PDF-1.4\n% " + words + "trailer\n<< /Root 1 0 R >>\n%%EOF\n", "pdf", kind::kPdf},
        {words + words, "txt", kind::kText},
    };
    Bytes image;
    std::vector<uint32_t> clusters;
    for (const auto& d : documents) {
        ASSERT_LE(d.bytes.size(), RecogniserImage::kClusterSize);
        clusters.push_back(RecogniserImage::ClusterAt(image.size()));
        Append(image, d.bytes);
        PadTo(image, RecogniserImage::kClusterSize);
        image.resize(image.size() + RecogniserImage::kClusterSize, 0);
    }
    // The text recogniser reads up to 64 KiB at a time: room for its reads.
    image.resize(image.size() + (128u << 10), 0);
    RecogniserImage img(image);
    CallbackLog log;
    Catalogue catalogue = CreateCatalogue(&CallbackLog::Callback, log.user());
    const std::vector<Record> records = AskCatalogue(img, catalogue, log);
    for (size_t i = 0; i < std::size(documents); ++i) {
        const auto& d = documents[i];
        SCOPED_TRACE(d.extension);
        TextPlugin text(nullptr, 0);
        EXPECT_EQ(img.Ask(text, clusters[i]).size, d.bytes.size()) << "asked alone, text takes it";
        std::vector<Record> found;
        for (const Record& r : records)
            if (r.first_cluster == clusters[i]) found.push_back(r);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].extension, d.extension);
        EXPECT_EQ(found[0].kind, d.kind);
        EXPECT_EQ(found[0].size, d.bytes.size());
    }
}

Bytes RiffForm(const char* form) {
    Bytes b = ToBytes("RIFF");
    const uint32_t length = 600 - 8;
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(length >> (8 * i)));
    Append(b, std::string(form, 4));
    b.resize(600, 0x20);
    return b;
}

// Every sample made with the real tools, plus the RIFF forms no tool here
// writes, each at a cluster start; the scan's records must name and size
// each one as the catalogue's table says.
TEST(RecognisersCatalogue, EverySampleIsFoundWithItsSizeExtensionAndKind) {
    const auto dir = FormatSamples();
    if (dir.empty()) GTEST_SKIP() << "zip, 7z or ffmpeg missing";
    struct Placed {
        std::string name;
        std::string extension;
        uint64_t size;
        bool found;
        uint32_t cluster;
    };
    std::vector<Placed> placed;
    Bytes image;
    auto place = [&](const std::string& name, const std::string& extension, uint64_t size,
                     bool found, const Bytes& bytes) {
        placed.push_back({name, extension, size, found, RecogniserImage::ClusterAt(image.size())});
        Append(image, bytes);
        PadTo(image, 512);
        image.resize(image.size() + 512, 0);  // a free cluster between files
    };
    for (const SampleRow& row : SampleRows(dir))
        place(row.name, row.extension, row.size, row.found, ReadFileBytes(dir / row.name));
    for (const auto& [form, extension] : std::map<std::string, std::string>{
             {"RMID", "rmi"}, {"RDIB", "rdi"}, {"RMMP", "mmp"}, {"PAL ", "pal"}})
        place(form, extension, 600, true, RiffForm(form.c_str()));
    ASSERT_GT(placed.size(), 20u);

    RecogniserImage img(image);
    CallbackLog log;
    Catalogue catalogue = CreateCatalogue(&CallbackLog::Callback, log.user());
    const std::vector<Record> records = AskCatalogue(img, catalogue, log);

    // Which recogniser may report which extension, and under which kind.
    using namespace kind;
    const std::map<std::string, std::pair<std::set<size_t>, std::set<int32_t>>> table = {
        {"avi", {{2}, {kRiff}}},
        {"wav", {{2}, {kRiff}}},
        {"rmi", {{2}, {kRiff}}},
        {"rdi", {{2}, {kRiff}}},
        {"mmp", {{2}, {kRiff}}},
        {"pal", {{2}, {kRiff}}},
        {"zip", {{3}, {kZipRecorded}}},
        {"docx", {{3}, {kZipRecorded}}},
        {"xlsx", {{3}, {kZipRecorded}}},
        {"pptx", {{3}, {kZipRecorded}}},
        {"odt", {{3}, {kZipRecorded}}},
        {"ods", {{3}, {kZipRecorded}}},
        {"odp", {{3}, {kZipRecorded}}},
        {"epub", {{3}, {kZipRecorded}}},
        {"rar", {{4}, {kRar}}},
        {"doc", {{5}, {kCompoundDocument}}},
        {"xls", {{5}, {kCompoundDocument}}},
        {"ppt", {{5}, {kCompoundDocument}}},
        {"mp3", {{6}, {kMp3}}},
        {"mp4", {{7}, {kMp4}}},
        {"m4a", {{7}, {kMp4}}},
        {"mkv", {{8}, {kMatroska}}},
        {"webm", {{8}, {kMatroska}}},
        {"7z", {{9}, {kSevenZip}}},
        {"pdf", {{10}, {kPdf}}},
        {"html", {{10}, {kHtml}}},
        {"rtf", {{10}, {kRtf}}},
        {"xml", {{10}, {kXml}}},
        {"svg", {{10}, {kXml}}},
        {"mpg", {{10, 11}, {kMpegVideo}}},
        {"ts", {{11}, {kMpegVideo}}},
        {"webp", {{15}, {21}}},
        {"ogg", {{16}, {22}}},
        {"opus", {{16}, {22}}},
        {"flac", {{17}, {24}}},
        {"ico", {{18}, {25}}},
        {"sqlite", {{19}, {23}}},
        {"tar", {{20}, {26}}},
        {"gz", {{21}, {27}}},
        {"bz2", {{22}, {28}}},
        {"xz", {{23}, {29}}},
        {"jp2", {{26}, {32}}},
        {"j2k", {{26}, {32}}},
        {"orf", {{28}, {34}}},
        {"asf", {{29}, {35}}},
        {"wma", {{29}, {35}}},
        {"wmv", {{29}, {35}}},
        {"flv", {{30}, {36}}},
        {"amr", {{31}, {37}}},
        // Text inside a sample that is no file of its own: the scan asks the
        // text recogniser only outside the files it found.
        {"txt", {{32}, {kText}}},
    };
    for (const Record& r : records) {
        const auto row = table.find(r.extension);
        ASSERT_NE(row, table.end()) << r.extension;
        EXPECT_TRUE(row->second.first.count(r.recogniser)) << r.extension << " from " << r.recogniser;
        EXPECT_TRUE(row->second.second.count(r.kind)) << r.extension << " kind " << r.kind;
    }
    for (const Placed& p : placed) {
        const Record* hit = nullptr;
        for (const Record& r : records) {
            if (r.first_cluster == p.cluster) hit = &r;
        }
        if (!p.found) {
            EXPECT_EQ(hit, nullptr) << p.name;
            continue;
        }
        ASSERT_NE(hit, nullptr) << p.name;
        EXPECT_EQ(hit->size, p.size) << p.name;
        EXPECT_EQ(hit->extension, p.extension) << p.name;
    }
    // The ZIP family is announced with its own kind and recorded with another.
    for (const CallbackCall& call : log.calls) {
        if (call.extension == "zip" || call.extension == "docx") {
            EXPECT_EQ(call.kind, kind::kZipAnnounced);
        }
    }
}

// Files as a carver meets them on a used card: each at a 4 KiB boundary,
// with random bytes before and after; each must come back whole, its length
// measured from its own structure and not from the clusters it ends in.
struct PlacedSample {
    SampleRow row;
    uint32_t cluster;
};

// An elementary video stream has no structure that says where it ends: the
// markers need the bytes after it to be no stream.
bool Elementary(const SampleRow& row) { return row.name.ends_with(".m1v") || row.name.ends_with(".m2v"); }

void ExpectEachMeasuredExactly(const Bytes& image, const std::vector<PlacedSample>& placed) {
    RecogniserImage img(image);
    CallbackLog log;
    Catalogue catalogue = CreateCatalogue(&CallbackLog::Callback, log.user());
    const std::vector<Record> records = AskCatalogue(img, catalogue, log);
    for (const PlacedSample& p : placed) {
        const Record* hit = nullptr;
        for (const Record& r : records)
            if (r.first_cluster == p.cluster) hit = &r;
        EXPECT_NE(hit, nullptr) << p.row.name << " at cluster " << p.cluster;
        if (!hit) continue;
        EXPECT_EQ(hit->size, p.row.size) << p.row.name << " at cluster " << p.cluster;
        EXPECT_EQ(hit->extension, p.row.extension) << p.row.name;
    }
}

TEST(RecognisersCatalogue, EverySampleBetweenRandomBytesIsMeasuredExactly) {
    const auto dir = FormatSamples();
    if (dir.empty()) GTEST_SKIP() << "zip, 7z or ffmpeg missing";
    std::mt19937 random(36);
    auto noise = [&](Bytes& to, size_t n) {
        for (size_t i = 0; i < n; ++i) to.push_back(uint8_t(random()));
    };
    std::vector<PlacedSample> placed;
    Bytes image;
    noise(image, 4096);
    for (const SampleRow& row : SampleRows(dir)) {
        if (!row.found || Elementary(row)) continue;
        placed.push_back({row, RecogniserImage::ClusterAt(image.size())});
        Append(image, ReadFileBytes(dir / row.name));
        noise(image, (4096 - image.size() % 4096) % 4096 + 4096);
    }
    ExpectEachMeasuredExactly(image, placed);
}

// As files lie on a card: a file and the next one of the same format in the
// cluster after its end, the slack between them zeros. Neither the first
// file's measure nor what its walk read may swallow the second.
TEST(RecognisersCatalogue, SamplesOfOneFormatBackToBackAreTwoFiles) {
    const auto dir = FormatSamples();
    if (dir.empty()) GTEST_SKIP() << "zip, 7z or ffmpeg missing";
    std::mt19937 random(38);
    std::vector<PlacedSample> placed;
    Bytes image;
    for (const SampleRow& row : SampleRows(dir)) {
        if (!row.found || Elementary(row)) continue;
        const Bytes bytes = ReadFileBytes(dir / row.name);
        for (int copy = 0; copy < 2; ++copy) {
            placed.push_back({row, RecogniserImage::ClusterAt(image.size())});
            Append(image, bytes);
            PadTo(image, RecogniserImage::kClusterSize);
        }
        for (size_t i = 0; i < 4096; ++i) image.push_back(uint8_t(random()));
    }
    ExpectEachMeasuredExactly(image, placed);
}

TEST(RecognisersCatalogue, ArbitraryBytesKeepTheContract) {
    // Random clusters with the signatures of every recogniser sown in.
    std::mt19937 random(7);
    Bytes image(512 * 600);
    for (uint8_t& b : image) b = uint8_t(random());
    const std::vector<Bytes> starts = {
        ToBytes("RIFF"), {0x50, 0x4B, 0x03, 0x04}, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00},
        {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, ToBytes("ID3"), {0xFF, 0xFB, 0x90, 0x00},
        ToBytes("\0\0\0\x18" "ftyp"), {0x1A, 0x45, 0xDF, 0xA3}, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C},
        ToBytes("%PDF-1.4"), ToBytes("<html>"), ToBytes("{\\rtf1\\"), ToBytes("<?xml "),
        {0, 0, 1, 0xB3}, {0, 0, 1, 0xBA}, {0x47}, ToBytes("BM"), ToBytes("8BPS"),
        ToBytes("FUJIFILMCCD-RAW "), ToBytes(std::string("II\x1A\0\0\0HEAPCCDR", 14)),
        ToBytes(std::string("IIU\0\x08\0\0\0", 8)), ToBytes(std::string("MMOR\0\0\0\x08", 8)),
        ToBytes(std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)), {0xFF, 0x4F, 0xFF, 0x51}};
    for (size_t c = 0; c < 600; c += 3) {
        const Bytes& s = starts[(c / 3) % starts.size()];
        std::copy(s.begin(), s.end(), image.begin() + ptrdiff_t(c * 512));
    }
    RecogniserImage img(image);
    CallbackLog log;
    Catalogue catalogue = CreateCatalogue(&CallbackLog::Callback, log.user());
    const std::vector<Record> records = AskCatalogue(img, catalogue, log);
    for (const Record& r : records) {
        EXPECT_NE(r.size, 0u);
        EXPECT_LE(r.first_cluster, r.cluster);
    }
}

}  // namespace
}  // namespace kolvex::test
