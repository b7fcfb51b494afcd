// SPDX-License-Identifier: GPL-3.0-or-later
// PDF, HTML, RTF, XML and MPEG video found by their begin and end markers
// across clusters.
#include <gtest/gtest.h>

#include "recognisers/marker_formats.h"
#include "recognisers_harness.h"
#include "corpus_skip.h"

namespace kolvex::test {
namespace {

// Clusters of 512 bytes: each string starts a new cluster and is padded with
// `fill`.
Bytes Clusters(const std::vector<std::string>& clusters, char fill = ' ') {
    // Builds images cluster by cluster from strings and MPEG start codes, then runs one
    // BeginEngPlugin across all clusters in order. Each test checks where a file began, the
    // cluster at which its end was found and reported, its size and its extension. The plugin
    // holds open begins between questions, so a file is reported only at the cluster holding its
    // end, and several formats can be open at once. Clusters gives each string exactly one
    // 512-byte cluster, padding it with `fill` or cutting it to 512.
    Bytes b;
    for (const std::string& c : clusters) {
        const size_t start = b.size();
        Append(b, c);
        b.resize(start + 512, uint8_t(fill));
    }
    return b;
}

// Right-aligns s so that it ends on the cluster seam: Tail("%%EOF") is 507 spaces followed by the
// marker. s must be at most 512 bytes.
std::string Tail(const std::string& s) { return std::string(512 - s.size(), ' ') + s; }

struct MarkerCase {
    const char* what;
    Bytes image;
    // Files expected: first cluster, cluster where reported, size, extension.
    std::vector<std::tuple<uint32_t, uint32_t, uint64_t, std::string>> files;
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) Append(b, p);
    return b;
}

Bytes Fill(size_t n, uint8_t byte) { return Bytes(n, byte); }

// An MPEG start code: the prefix 00 00 01 and then the code byte.
Bytes Code(uint8_t code) { return Bytes{0, 0, 1, code}; }

TEST(RecognisersMarkers, FilesAreReportedWhereTheirEndIsFound) {
    const std::string pdf = "%PDF-1.4\n";
    std::string backslash_at_seam = "{\\rtf1\\ansi x";
    // 511 bytes of text and then a backslash as the cluster's last byte, so the escape spans the
    // seam.
    backslash_at_seam.resize(511, 'y');
    backslash_at_seam += '\\';
    // A video stream without an end code: ends before the zeros of the slack.
    const Bytes es = Join({Code(0xB3), Fill(600, 0x11), Code(0x00), Fill(100, 0x22)});
    // 4 + 600 + 4 = 608 bytes, ended by the sequence end code; es without it is 708 bytes.
    const Bytes es_with_end = Join({Code(0xB3), Fill(600, 0x11), Code(0xB7)});
    // 4 + 1020 bytes fill exactly two clusters, so the next code lands on a cluster start.
    Bytes es_to_boundary = Join({Code(0xB3), Fill(1020, 0x11)});
    // Sizes count from the file's first byte: "%PDF-1.4\n" is 9 bytes, so a pdf ending at "1 0 obj
    // %%EOF\n" is 9 + 14. In the slack case es takes 708 bytes and 316 zeros fill up to 1024, and
    // the stream is reported at cluster 4, where other data begins. In the megabyte case the last
    // start code lies in cluster 2, which ends at offset 512. Cluster 2051 begins at offset
    // 1049088, 1 MiB later, and the stream is reported there with the one cluster's size.
    const std::vector<MarkerCase> cases = {
        {"pdf ending 5 bytes into the third cluster after it, its line end kept",
         Clusters({pdf, "", "", "%%EOF\n"}), {{2, 5, 3 * 512 + 6, "pdf"}}},
        {"pdf followed by other text ends at its end marker",
         Clusters({pdf + "1 0 obj %%EOF\nsomething else %%EOF\n"}), {{2, 2, 9 + 14, "pdf"}}},
        {"pdf with incremental updates ends at the last end marker",
         Clusters({pdf + "1 0 obj\n%%EOF\n2 0 obj\n%%EOF\r\nxref\n0 1\n%%EOF\r\n"
                         "trailer\n%%EOF\rstartxref\n9\n%%EOF\n\n 12  0 obj\n%%EOF\r\n"}),
         {{2, 2, 9 + 96, "pdf"}}},
        {"update after the end marker and its line end across a cluster seam",
         Clusters({pdf, Tail("%%EOF"), "\n4 0 obj\n%%EOF\n"}), {{2, 4, 2 * 512 + 15, "pdf"}}},
        {"line end in the next cluster", Clusters({pdf, Tail("%%EOF"), "\r\n"}),
         {{2, 3, 2 * 512 + 2, "pdf"}}},
        {"an object number alone is no update", Clusters({pdf + "%%EOF\n12 0 \n"}),
         {{2, 2, 9 + 6, "pdf"}}},
        {"end marker across the seam", Clusters({pdf, Tail("%%E"), "OF rest"}),
         {{2, 4, 2 * 512 + 2, "pdf"}}},
        // A lone line end of the other kind than the file's lines is the disk's.
        {"lone CR after lines ending in LF", Clusters({pdf + "trailer\n%%EOF\rx"}), {{2, 2, 9 + 13, "pdf"}}},
        {"lone LF after lines ending in CRLF", Clusters({pdf + "trailer\r\n%%EOF\nx"}),
         {{2, 2, 9 + 14, "pdf"}}},
        {"lone CR after lines ending in CR", Clusters({pdf + "trailer\r%%EOF\rx"}), {{2, 2, 9 + 14, "pdf"}}},
        {"the line before in the cluster before, other kind", Clusters({pdf, Tail("\n%%E"), "OF\rrest"}),
         {{2, 4, 2 * 512 + 2, "pdf"}}},
        {"the line before in the cluster before, same kind", Clusters({pdf, Tail("\r%%E"), "OF\rrest"}),
         {{2, 4, 2 * 512 + 3, "pdf"}}},
        {"upper-case html with its line end", Clusters({"<HTML>\n<BODY>", "text</BODY></HTML>\n"}),
         {{2, 3, 512 + 19, "html"}}},
        {"html with CRLF", Clusters({"<html>", "x</html>\r\n<p>"}), {{2, 3, 512 + 10, "html"}}},
        {"doctype html", Clusters({"<!doctype HTML>\n<html>", "x</html>"}), {{2, 3, 512 + 8, "html"}}},
        {"doctype html after a byte-order mark",
         Clusters({"\xEF\xBB\xBF<!DOCTYPE html>\n", "</html>"}), {{2, 3, 512 + 7, "html"}}},
        {"html with namespaces", Clusters({"<html xmlns:o=\"x\">", "</html>"}),
         {{2, 3, 512 + 7, "html"}}},
        {"begin not at a cluster start", Clusters({" <html>", "</html>"}), {}},
        {"second begin replaces the first",
         Clusters({"<html>", "", "<html>", "", "</html>"}), {{4, 6, 2 * 512 + 7, "html"}}},
        {"rtf with a nested group", Clusters({"{\\rtf1\\ansi{\\fonttbl{\\f0 x;}}", "text}}} more"}),
         {{2, 3, 512 + 5, "rtf"}}},
        {"rtf escaped braces and backslashes are text",
         Clusters({"{\\rtf1\\ansi a\\{b\\}c\\}d\\\\", "}\r\nrest}"}), {{2, 3, 512 + 3, "rtf"}}},
        {"rtf backslash at the end of a cluster escapes the next one",
         Clusters({backslash_at_seam, "}still text}\n"}), {{2, 3, 512 + 13, "rtf"}}},
        {"mpeg video", Clusters({std::string("\0\0\1\xB3", 4) + "seq", "", std::string("xx\0\0\1\xB7", 6)}, '\x11'),
         {{2, 4, 2 * 512 + 6, "mpg"}}},
        {"mpeg video without end code ends before the slack",
         Join({es, Fill(1024 - es.size(), 0), ToBytes("\xFF\xD8\xFF other file")}),
         {{2, 4, es.size(), "mpg"}}},
        {"mpeg video followed by a program stream at a cluster boundary",
         Join({es_to_boundary, Code(0xBA), Fill(508, 0x44)}), {{2, 4, 1024, "mpg"}}},
        {"sequence header inside a multiplexed stream is no file",
         Join({Code(0xB3), Fill(300, 0x11), Code(0xBA), Fill(1000, 0x44)}), {}},
        {"repeated sequence header at a cluster start is the same stream",
         Join({Code(0xB3), Fill(508, 0x11), Code(0xB3), Fill(300, 0x11), Code(0xB7), Fill(200, 0)}),
         {{2, 3, 512 + 308, "mpg"}}},
        {"a stream ended in the slack and the next one begins",
         Join({es, Fill(1024 - es.size(), 0), es_with_end, Fill(400, 0)}),
         {{2, 4, es.size(), "mpg"}, {4, 5, es_with_end.size(), "mpg"}}},
        {"a megabyte without a start code ends the stream with its last code's cluster",
         Join({Code(0xB3), Fill(100, 0x11), Code(0x00), Fill(1153434, 0x11)}), {{2, 2051, 512, "mpg"}}},
        {"two formats open at once",
         Clusters({pdf, "<html>", "</html>", "%%EOF"}),
         {{3, 4, 512 + 7, "html"}, {2, 5, 3 * 512 + 5, "pdf"}}},
    };
    // Each case gets a fresh image, log and plugin, so open begins never carry between cases.
    // Files are listed in the order they are reported: in the two-formats case the html closes at
    // cluster 4, before the pdf at 5.
    for (const MarkerCase& c : cases) {
        RecogniserImage img(c.image);
        CallbackLog log;
        BeginEngPlugin plugin(&CallbackLog::Callback, log.user());
        const std::vector<Answer> found = img.AskAll(plugin, &log);
        // A count mismatch ends the whole test here, which keeps the indexing below inside both
        // lists.
        ASSERT_EQ(found.size(), c.files.size()) << c.what;
        for (size_t i = 0; i < found.size(); ++i) {
            const auto& [first, at, size, extension] = c.files[i];
            EXPECT_EQ(found[i].first_cluster, first) << c.what;
            EXPECT_EQ(found[i].cluster, at) << c.what;
            EXPECT_EQ(found[i].size, size) << c.what;
            EXPECT_EQ(found[i].extension, extension) << c.what;
            // The callback is given the file's first cluster, not the cluster where its end was
            // found.
            EXPECT_EQ(log.calls[i].cluster, first) << c.what;
            EXPECT_EQ(log.calls[i].size, size) << c.what;
        }
    }
}

TEST(RecognisersMarkers, KindIsTheLastCompletedFormat) {
    // The rtf opens and closes in cluster 2; the pdf opens in 3 and closes in 4.
    RecogniserImage img(Clusters({"{\\rtf1\\x}", "%PDF-1.7", "%%EOF"}));
    BeginEngPlugin plugin(nullptr, 0);
    EXPECT_EQ(plugin.GetKind(), kind::kNone);
    EXPECT_EQ(img.Ask(plugin, 2).kind, kind::kRtf);
    EXPECT_EQ(img.Ask(plugin, 3).size, 0u);
    // An open pdf leaves the kind at the last completed format until the pdf ends.
    EXPECT_EQ(plugin.GetKind(), kind::kRtf);
    EXPECT_EQ(img.Ask(plugin, 4).kind, kind::kPdf);
}

TEST(RecognisersMarkers, XmlEndsWhereItsRootElementCloses) {
    // The comment, the ">" quoted in an attribute and the CDATA section each hold text like the
    // root's tags that must not close it, so the root is still open at the cluster's end.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"v\">]>\n<!-- <r> in a comment -->\n"
        "<r a=\"1>2\"><empty/><c><![CDATA[</r> not markup]]></c>";
    const std::string rest = "<d>text</d></r>";
    const Bytes image = Clusters({xml, rest + "\n<other/>"});
    RecogniserImage img(image);
    BeginEngPlugin plugin(nullptr, 0);
    const std::vector<Answer> found = img.AskAll(plugin);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first_cluster, 2u);
    EXPECT_EQ(found[0].size, 512 + rest.size() + 1);  // and its line end
    EXPECT_EQ(found[0].extension, "xml");
    EXPECT_EQ(found[0].kind, kind::kXml);

    // A root that closes itself ends the file at once: 21 bytes of declaration plus 7 for
    // "<root/>" give 28.
    RecogniserImage empty_root(Clusters({"<?xml version='1.0'?><root/>"}));
    BeginEngPlugin again(nullptr, 0);
    EXPECT_EQ(empty_root.Ask(again, 2).size, 28u);
}

TEST(RecognisersMarkers, OpenBeginIsDroppedAfterTwoHundredMebibytes) {
    // Only positions are asked of the reader, so clusters far apart can be
    // shown without a volume of that size.
    RecogniserImage img(Clusters({"<html>", "</html>"}));
    const uint32_t far = 2 + 209715200 / 512;  // exactly 200 MiB after the begin
    BeginEngPlugin plugin(nullptr, 0);
    const Bytes begin = Clusters({"<html>"});
    const Bytes end = Clusters({"</html>"});
    const Bytes empty = Clusters({""});
    // Calls Recognize directly with blocks built here and cluster numbers far beyond the image;
    // the bound of far + 10 keeps each of them inside the volume, and the image supplies only the
    // reader.
    auto ask = [&](const Bytes& data, uint32_t cluster) {
        RecogniseResult result;
        plugin.Recognize({ByteView(data.data(), 512), img.reader(), cluster, far + 10, 512, 0}, result);
        return std::make_pair(result.size, result.first_cluster);
    };
    // 209715200 / 512 is 409600 clusters, so the empty cluster `far` is exactly 200 MiB after the
    // begin at cluster 2 and keeps it open, while the end at far + 1 comes past the limit and
    // finds nothing.
    EXPECT_EQ(ask(begin, 2).first, 0u);
    EXPECT_EQ(ask(empty, far).first, 0u);  // 200 MiB: still open
    EXPECT_EQ(ask(end, far + 1).first, 0u);  // past it: dropped
    // A new begin after the drop opens a fresh file, which its end closes one cluster later: 512
    // bytes plus the 7 of "</html>".
    EXPECT_EQ(ask(begin, far + 2).first, 0u);
    const auto [size, first] = ask(end, far + 3);
    EXPECT_EQ(size, 512u + 7);
    EXPECT_EQ(first, far + 2);
}

TEST(RecognisersMarkers, CallbackAnswerIsPassedOn) {
    RecogniserImage img(Clusters({"%PDF-1.5 %%EOF"}));
    CallbackLog log;
    // A zero answer from the callback must come back from Recognize as go_on false.
    log.answer = 0;
    BeginEngPlugin plugin(&CallbackLog::Callback, log.user());
    const Answer a = img.Ask(plugin, 2, &log);
    EXPECT_FALSE(a.go_on);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].kind, kind::kPdf);
    EXPECT_EQ(log.calls[0].extension, "pdf");
}

// A third-party MPEG-2 video elementary stream without a sequence end code,
// followed by free space.
TEST(RecognisersMarkers, VideoStreamWithoutEndCodeEndsAtItsLastByte) {
    const char* corpus = std::getenv("KOLVEX_CORPUS_DIR");
    if (!corpus || !*corpus) GTEST_SKIP() << CorpusSkipReason("formats/sample.mpg");
    Bytes image = ReadFileBytes(std::filesystem::path(corpus) / "formats/sample.mpg");
    if (image.empty()) GTEST_SKIP() << CorpusSkipReason("formats/sample.mpg");
    // 4096 zero bytes after the file act as the free space behind the stream, which must end
    // before them.
    image.resize(image.size() + 4096, 0);
    RecogniserImage img(image);
    BeginEngPlugin plugin(nullptr, 0);
    const std::vector<Answer> found = img.AskAll(plugin);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first_cluster, 2u);
    EXPECT_EQ(found[0].size, 711112u);
}

}  // namespace
}  // namespace kolvex::test
