// SPDX-License-Identifier: GPL-3.0-or-later
// MFT record parsing, run lists and the record reader, on records built
// byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/stream.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_record_reader.h"
#include "ntfs/run_list.h"
#include "ntfs_volume_builder.h"

using namespace kolvex;
using namespace kolvex::ntfs_test;

namespace {

// One run-list case: the encoded bytes, the runs Next must hand out in order, and the step that
// ends the loop.
struct RunCase {
    const char* what;
    Bytes bytes;
    std::vector<DataRun> runs;
    RunListDecoder::Step last;
};

// The header byte follows the layout EncodeRuns writes: the low nibble is the width of the length
// and the high nibble the width of the offset. For example, 0x21 04 10 00 is length 4 at offset
// 0x0010, so cluster 16. Offsets are signed and relative to the previous real run: 100 plus 0xC4
// (-60) gives 40. A sparse run has no offset bytes and leaves the base at 48, so the next offset
// of 2 lands on 50. In the overflow case, the second INT64_MAX offset cannot be added after the
// first run is delivered.
std::vector<RunCase> RunCases() {
    return {
        {"one run", {0x21, 0x04, 0x10, 0x00, 0x00}, {{4, 16, false}}, RunListDecoder::Step::End},
        {"negative offset moves back",
         {0x11, 0x02, 0x64, 0x11, 0x03, 0xC4, 0x00},
         {{2, 100, false}, {3, 40, false}},
         RunListDecoder::Step::End},
        {"three-byte negative offset",
         {0x31, 0x01, 0x00, 0x20, 0x00, 0x31, 0x01, 0x00, 0xF0, 0xFF, 0x00},
         {{1, 0x2000, false}, {1, 0x1000, false}},
         RunListDecoder::Step::End},
        {"sparse run keeps the cluster",
         {0x11, 0x02, 0x30, 0x01, 0x05, 0x11, 0x01, 0x02, 0x00},
         {{2, 48, false}, {5, 48, true}, {1, 50, false}},
         RunListDecoder::Step::End},
        {"no terminator", {0x11, 0x02, 0x30}, {{2, 48, false}}, RunListDecoder::Step::Corrupt},
        {"fields past the end", {0x44, 0x01, 0x02}, {}, RunListDecoder::Step::Corrupt},
        {"length wider than eight bytes", {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, {},
         RunListDecoder::Step::Corrupt},
        {"cluster below zero", {0x11, 0x01, 0x80, 0x00}, {}, RunListDecoder::Step::Corrupt},
        {"cluster number overflows",
         {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x01, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
         {{1, INT64_MAX, false}},
         RunListDecoder::Step::Corrupt},
    };
}

// Runs are collected while Next answers Run. Runs delivered before a Corrupt still count and must
// match the expected list.
TEST(NtfsRunList, DecodesTheCases) {
    for (const RunCase& c : RunCases()) {
        SCOPED_TRACE(c.what);
        RunListDecoder decoder(ByteView(c.bytes.data(), c.bytes.size()));
        std::vector<DataRun> got;
        DataRun run;
        RunListDecoder::Step step;
        while ((step = decoder.Next(run)) == RunListDecoder::Step::Run) got.push_back(run);
        EXPECT_EQ(step, c.last);
        ASSERT_EQ(got.size(), c.runs.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].length, c.runs[i].length) << i;
            EXPECT_EQ(got[i].sparse, c.runs[i].sparse) << i;
            EXPECT_EQ(got[i].lcn, c.runs[i].lcn) << i;
        }
        // Corrupt stays corrupt.
        if (step == RunListDecoder::Step::Corrupt) {
            // After Corrupt, a further Next answers Corrupt again, so a caller can never resume
            // past damage.
            EXPECT_EQ(decoder.Next(run), step);
        }
    }
}

TEST(NtfsRecord, SetupRejectsZeroAndOddSizes) {
    // A null handle is enough for resident records. Setup answers 0 only for 1024-byte records and
    // 512-byte sectors here: zero sizes and the odd sizes 1023 and 511 all give 87.
    CMFTRecord r(nullptr);
    EXPECT_EQ(r.Setup(0, 1024, 512), 0u);
    EXPECT_EQ(r.Setup(0, 0, 512), 87u);
    EXPECT_EQ(r.Setup(0, 1024, 0), 87u);
    EXPECT_EQ(r.Setup(0, 1023, 512), 87u);
    EXPECT_EQ(r.Setup(0, 1024, 511), 87u);
}

// Parses a record built in memory with no output; the error code.
uint32_t ParseOnly(CMFTRecord& r, Bytes& bytes, uint32_t record_size = 1024) {
    // Setup's result is ignored here. Fixups are applied in place, so the caller's buffer changes,
    // and a null output parses the record without extracting any data.
    r.Setup(0, record_size, 512);
    CMFTRecord::ApplyFixups(bytes.data(), uint32_t(bytes.size()), 512);
    return r.Parse(bytes.data(), uint32_t(bytes.size()), nullptr);
}

TEST(NtfsRecord, FixupsPutSectorEndsBack) {
    // Resident data across the first sector's end: its bytes 510 and 511 go
    // through the update-sequence array.
    Bytes value(700);
    // The pattern i * 7 + 3 (mod 256) makes any misplaced or unrestored byte show up in the
    // comparison.
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7 + 3);
    // Build(0x4242) writes the sequence number over every sector's last word, so byte 510 holds
    // 0x42 until the fixups restore it.
    Bytes record = RecordBuilder().File(u"a.bin", 5).Add(ResidentAttribute(0x80, value)).Build(0x4242);
    ASSERT_EQ(record[510], 0x42);

    CMFTRecord r(nullptr);
    // The parse runs on a copy because fixups rewrite the buffer. The second Parse reads the
    // already fixed-up copy and must extract the original 700 bytes.
    Bytes copy = record;
    ASSERT_EQ(ParseOnly(r, copy), 0u);
    MemoryStream out;
    ASSERT_EQ(r.Parse(copy.data(), uint32_t(copy.size()), &out), 0u);
    EXPECT_EQ(out.bytes(), value);

    // A sector end that does not carry the sequence number is left alone and
    // the record is still parsed.
    Bytes torn = record;
    // Only byte 510 changes, so the first sector's end no longer matches the sequence number.
    torn[510] = 0x00;
    CMFTRecord t(nullptr);
    EXPECT_EQ(ParseOnly(t, torn), 0u);
    // The mismatched word is left as it is. The saved word is not written over it, yet the name is
    // still parsed.
    EXPECT_EQ(torn[510], 0x00);
    EXPECT_EQ(t.name(), u"a.bin");
}

// An update-sequence array that runs past the record's end: the words that
// would come from beyond it are not taken, nothing beyond it is written, and
// the record is still read. The sector ends carry the sequence number, so
// any fixup that reached past the end would show in the record's bytes.
TEST(NtfsRecord, FixupArrayOutsideTheRecordIsHarmless) {
    // Built with sequence 0x0101, so the record's sector ends at bytes 510 and 1022 already hold
    // 0x0101.
    const Bytes built = RecordBuilder().File(u"x", 5).Build(0x0101);
    const size_t size = built.size();
    ASSERT_EQ(size, 1024u);
    // Offsets 1020, 1023 and 0xFFFF put the array partly or wholly beyond 1024 bytes. Sector size
    // 2 multiplies the sector ends ApplyFixups would visit.
    for (uint16_t offset : {uint16_t(1020), uint16_t(1023), uint16_t(0xFFFF)}) {
        for (uint16_t count : {uint16_t(3), uint16_t(0xFFFF)}) {
            for (uint32_t sector : {512u, 2u}) {
                SCOPED_TRACE(testing::Message() << "array at " << offset << ", " << count << " words, sector " << sector);
                Bytes buffer = built;
                Put16(buffer, 0x04, offset);
                Put16(buffer, 0x06, count);
                // The array's first word (the sequence number) where it fits.
                if (offset <= size - 2) Put16(buffer, offset, 0x0101);
                // Past the end: a sequence number's second byte, then words
                // that must never become the record's.
                buffer.push_back(0x01);
                buffer.insert(buffer.end(), 15, 0xAB);
                const Bytes before = buffer;
                // The record size, not buffer.size(), is passed, so the extra bytes lie outside
                // what ApplyFixups may use.
                CMFTRecord::ApplyFixups(buffer.data(), uint32_t(size), sector);
                // The sector ends already hold 0x0101, so a fixup using any array word, such as
                // the 0xAB bytes, would change the buffer. Equality proves none was applied.
                EXPECT_EQ(buffer, before);
                CMFTRecord r(nullptr);
                r.Setup(0, 1024, 512);
                EXPECT_EQ(r.Parse(buffer.data(), uint32_t(size), nullptr), 0u);
                EXPECT_EQ(r.name(), u"x");
            }
        }
    }
}

TEST(NtfsRecord, KeepsTheFirstWin32Name) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::u16string, uint8_t>> names;
        std::u16string kept;
    };
    const std::vector<Case> cases = {
        {"DOS then Win32", {{u"PHOTO~1.JPG", 2}, {u"photo one.jpg", 1}}, u"photo one.jpg"},
        {"Win32 then DOS", {{u"photo one.jpg", 1}, {u"PHOTO~1.JPG", 2}}, u"photo one.jpg"},
        {"Win32 and DOS in one", {{u"NOTE.TXT", 3}}, u"NOTE.TXT"},
        {"later names replace POSIX ones", {{u"posix", 0}, {u"LATER~1", 2}}, u"LATER~1"},
        {"a shorter later name leaves nothing behind", {{u"longer-name", 2}, {u"ab", 0}}, u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBuilder b;
        b.Add(StandardInformation());
        // Each name becomes its own file-name attribute, in the given order, all with parent 5.
        for (const auto& [name, ns] : c.names) b.Add(FileName(name, 5, 0x20, ns));
        Bytes record = b.Build();
        CMFTRecord r(nullptr);
        ASSERT_EQ(ParseOnly(r, record), 0u);
        EXPECT_EQ(r.name(), c.kept);
    }
}

TEST(NtfsRecord, DataSizeCountsOnlyUnnamedData) {
    Bytes record = RecordBuilder()
                           .File(u"s.txt", 5)
                           .Add(ResidentAttribute(0x80, Text("main stream")))
                           .Add(ResidentAttribute(0x80, Text("the alternate stream"), u"extra"))
                           .Build();
    CMFTRecord r(nullptr);
    Bytes copy = record;
    ASSERT_EQ(ParseOnly(r, copy), 0u);
    // 11 is the length of "main stream". The 20-byte stream named "extra" is not counted.
    EXPECT_EQ(r.data_size(), 11u);
    EXPECT_TRUE(r.in_use());
    MemoryStream out;
    CMFTRecord w(nullptr);
    w.Setup(0, 1024, 512);
    // With an output stream, only the unnamed stream's bytes are written.
    ASSERT_EQ(w.Parse(copy.data(), 1024, &out), 0u);
    EXPECT_EQ(out.bytes(), Text("main stream"));
}

TEST(NtfsRecord, AttributeInTheLastBytesIsStillRead) {
    // Fill the record so the data attribute starts within its last 64 bytes.
    RecordBuilder b;
    b.File(u"tail.txt", 5);
    // Build puts the first attribute at 0x38, which is 0x30 plus three 2-byte entries, rounded up
    // to 8. The standard-information attribute is 72 bytes and the file-name attribute for
    // "tail.txt" is 112, so used is 240. With data_at = 976, filler_value is 976 - 240 - 24 - 8 =
    // 704. The 712-byte filler value plus its 24-byte header is 736, ending exactly at 976.
    const size_t used = 0x38 + StandardInformation().size() + FileName(u"tail.txt", 5).size();
    const size_t data_at = 1024 - 48;
    const size_t filler_value = data_at - used - 0x18 - 8;
    b.Add(ResidentAttribute(0x40, Bytes(filler_value + 8, 0xEE)));
    b.Add(ResidentAttribute(0x80, Text("tiny")));
    // With no end marker, the 32-byte data attribute from 976 to 1008 is the last thing the
    // attribute walk meets before the record's end.
    Bytes record = b.NoEndMarker().Build();
    CMFTRecord r(nullptr);
    ASSERT_EQ(ParseOnly(r, record), 0u);
    EXPECT_EQ(r.data_size(), 4u);
}

TEST(NtfsRecord, BrokenRecordsGiveTheirAnswers) {
    struct Case {
        const char* what;
        Bytes record;
        uint32_t error;
        std::u16string name;
    };
    std::vector<Case> cases;
    {
        Bytes r = RecordBuilder().File(u"a", 5).Build();
        // Overwriting the FILE signature with BAAD must give 87 and no name.
        r[0] = 'B';
        r[1] = 'A';
        r[2] = 'A';
        r[3] = 'D';
        cases.push_back({"BAAD signature", r, 87, u""});
    }
    cases.push_back({"zeroed", Bytes(1024, 0), 87, u""});
    {
        Bytes r = RecordBuilder().File(u"a", 5).Build();
        // 600 bytes is shorter than the 1024-byte record Setup announced.
        r.resize(600);
        cases.push_back({"shorter than a record", r, 87, u""});
    }
    {
        // A zero length ends the walk before the name.
        Bytes si = StandardInformation();
        // Offset 4 is the attribute's length. Zero stops the walk with no error, before the
        // file-name attribute is reached.
        Put32(si, 4, 0);
        cases.push_back({"attribute length 0",
                         RecordBuilder().Add(si).Add(FileName(u"lost", 5)).Build(), 0, u""});
    }
    {
        Bytes fn = FileName(u"kept", 5);
        // The file name is still taken, even though the attribute claims a length that runs far
        // past the record.
        Put32(fn, 4, 0x7FFFFFF0);
        cases.push_back({"attribute length past the end",
                         RecordBuilder().Add(StandardInformation()).Add(fn).Build(), 0, u"kept"});
    }
    {
        Bytes fn = FileName(u"far", 5);
        // Offset 0x10 is the resident value's length (see ResidentAttribute). A 5000-byte value
        // cannot fit in the record, so the answer is 1392 with no name.
        Put32(fn, 0x10, 5000);
        cases.push_back({"value past the record", RecordBuilder().Add(fn).Build(), 1392, u""});
    }
    {
        Bytes fn = FileName(u"abc", 5);
        // The value starts at 0x18, and 0x40 within it is the name length in characters. Even so,
        // the three-character name is expected back.
        fn[0x18 + 0x40] = 250;  // name length far beyond the value
        cases.push_back({"name length past the value", RecordBuilder().Add(fn).Build(), 0, u"abc"});
    }
    {
        Bytes r = RecordBuilder().File(u"a", 5).Build();
        // Offset 0x14 holds the first attribute's offset, which Build sets. At 0xFFF8 no attribute
        // is read: there is no error and no name.
        Put16(r, 0x14, 0xFFF8);
        cases.push_back({"first attribute past the record", r, 0, u""});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMFTRecord r(nullptr);
        EXPECT_EQ(ParseOnly(r, c.record), c.error);
        if (c.error == 0) {
            // The name is compared only for cases expected to parse without an error.
            EXPECT_EQ(r.name(), c.name);
        }
    }
}

// A record whose unnamed data is non-resident over the given runs, on a
// memory volume of 512-byte clusters where cluster n holds bytes n.
struct RunVolume {
    // Every byte of a cluster holds the cluster index (mod 256), so extracted data shows which
    // cluster it came from. The default of 64 clusters is 32 KiB.
    explicit RunVolume(uint64_t clusters = 64) {
        Bytes v(clusters * 512);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i / 512);
        handle = MemoryVolume(v);
    }
    // Fixups are applied here so that Extract can hand the bytes to Parse unchanged.
    Bytes Record(const Bytes& runs, uint64_t real, uint64_t allocated) const {
        Bytes r = RecordBuilder()
                          .File(u"runs.bin", 5)
                          .Add(NonResidentAttribute(0x80, runs, real, allocated))
                          .Build();
        CMFTRecord::ApplyFixups(r.data(), uint32_t(r.size()), 512);
        return r;
    }
    // The extracted bytes and the error.
    std::pair<Bytes, uint32_t> Extract(const Bytes& record) const {
        // This record needs the volume handle because its data is non-resident.
        CMFTRecord r(&handle);
        r.Setup(0, 1024, 512);
        MemoryStream out;
        const uint32_t e = r.Parse(record.data(), uint32_t(record.size()), &out);
        return {out.bytes(), e};
    }
    FileHandle handle;
};

// Builds one 512-byte block per value, with a negative value becoming zeros for a sparse run, and
// cuts the last block to last_length. For example, {30, 31, 32} with 100 gives 1124 bytes.
Bytes Clusters(std::initializer_list<int> values, size_t last_length = 512) {
    Bytes out;
    size_t i = 0;
    for (int v : values) {
        const size_t n = ++i == values.size() ? last_length : 512;
        out.insert(out.end(), n, uint8_t(v < 0 ? 0 : v));
    }
    return out;
}

TEST(NtfsRecord, ExtractsThroughRuns) {
    RunVolume vol;
    struct Case {
        const char* what;
        std::vector<RunSpec> runs;
        uint64_t real;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"fragments, the second behind the first", {{2, 20}, {1, 7}}, 3 * 512, Clusters({20, 21, 7})},
        {"last run cut to the real size", {{3, 30}}, 2 * 512 + 100, Clusters({30, 31, 32}, 100)},
        // A sparse run is zeros, not the previous run's clusters again.
        {"sparse run reads as zeros", {{2, 10}, {2, -1}, {1, 40}}, 5 * 512,
         Clusters({10, 11, -1, -1, 40})},
        {"runs shorter than the size leave zeros", {{1, 12}}, 2 * 512, Clusters({12, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t allocated = 0;
        // allocated is the run clusters in bytes. When that falls short of real, it is raised to
        // real rounded up to 512: {{1, 12}} with 1024 real goes from 512 to 1024.
        for (const RunSpec& r : c.runs) allocated += r.length * 512;
        if (allocated < c.real) allocated = (c.real + 511) / 512 * 512;
        // EncodeRuns turns {{2, 20}, {1, 7}} into 11 02 14 11 01 F3 00. The second offset is -13
        // from 20, so the second fragment lies before the first.
        const auto [bytes, error] = vol.Extract(vol.Record(EncodeRuns(c.runs), c.real, allocated));
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(bytes, c.expected);
    }
}

TEST(NtfsRecord, ExtractionErrors) {
    RunVolume vol(64);
    {
        SCOPED_TRACE("a run past the volume's end delivers nothing");
        // Cluster 5000 is past the 64-cluster volume, so the answer is 30. The first run's cluster
        // 3 is still in the output.
        const auto [bytes, error] = vol.Extract(vol.Record(EncodeRuns({{1, 3}, {2, 5000}}), 1536, 1536));
        EXPECT_EQ(error, 30u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 512), Clusters({3}));
    }
    {
        SCOPED_TRACE("a run list that never ends");
        // A zero-length run fills the attribute up to its end: no padding
        // byte can pass for the terminator.
        const Bytes runs = {0x11, 0x01, 0x09, 0x31, 0x00, 0x00, 0x00, 0x00};
        const auto [bytes, error] = vol.Extract(vol.Record(runs, 4096, 4096));
        EXPECT_EQ(error, 1392u);
        // The one-cluster run at 9 is delivered before the run list turns out to have no end.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 512), Clusters({9}));
    }
}

TEST(NtfsRecord, OutputLimitRefusesBeforeAllocating) {
    RunVolume vol;
    // The data claims 2^40 bytes over a single one-cluster run.
    Bytes record = vol.Record(EncodeRuns({{1, 3}}), uint64_t(1) << 40, uint64_t(1) << 40);
    CMFTRecord r(&vol.handle);
    r.Setup(0, 1024, 512);
    // The limit is 64 clusters (32768 bytes). The oversize stream is refused with 1392 and nothing
    // written to the output.
    r.set_output_limit(64 * 512);
    MemoryStream out;
    EXPECT_EQ(r.Parse(record.data(), 1024, &out), 1392u);
    EXPECT_EQ(out.GetSize(), 0u);
}

TEST(NtfsRecordReader, ReadsOnlyTheClustersAsked) {
    RunVolume vol;
    const Bytes record = vol.Record(EncodeRuns({{2, 20}, {1, 7}}), 3 * 512 - 12, 3 * 512);
    // The reader works on the record's fixed-up bytes. available() is the real size, 1524, not the
    // 1536 bytes allocated.
    MFTRecordReader reader(&vol.handle, 0, 512, record.data(), 1024);
    ASSERT_FALSE(reader.error());
    EXPECT_EQ(reader.available(), 3u * 512 - 12);

    uint8_t head[4];
    uint32_t got = 0;
    ASSERT_TRUE(reader.Read(head, 4, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(head[0], 20);
    // system_reads counts reads from the volume. The first Read loads one cluster, and the second
    // read within it needs no new one.
    EXPECT_EQ(reader.system_reads(), 1u);
    ASSERT_TRUE(reader.Read(head, 4, &got));
    EXPECT_EQ(reader.system_reads(), 1u);

    // Skips over the second cluster without reading it.
    EXPECT_EQ(reader.Seek(1024 - 8, 1), 1024u);
    ASSERT_TRUE(reader.Read(head, 1, &got));
    EXPECT_EQ(head[0], 7);
    EXPECT_EQ(reader.system_reads(), 2u);

    // Past the end: a short read fails, a seek answers 0 and stays.
    std::vector<uint8_t> rest(1000);
    EXPECT_FALSE(reader.Read(rest.data(), 1000, &got));
    // From position 1025, only 1524 - 1025 = 499 bytes remain, so the 1000-byte Read fails after
    // delivering them.
    EXPECT_EQ(got, 512u - 12 - 1);
    EXPECT_EQ(reader.Seek(5, 1), 0u);
    // Seeking to 0 from the start answers the new position, 0, and the next byte read is cluster
    // 20's again.
    EXPECT_EQ(reader.Seek(0, 0), 0u);
    ASSERT_TRUE(reader.Read(head, 1, &got));
    EXPECT_EQ(head[0], 20);
}

TEST(NtfsRecordReader, ResidentAndBrokenRecords) {
    RunVolume vol;
    Bytes resident = RecordBuilder().File(u"r.txt", 5).Add(ResidentAttribute(0x80, Text("hello"))).Build();
    // Resident data is served from the record's own bytes, so no volume read happens.
    CMFTRecord::ApplyFixups(resident.data(), 1024, 512);
    MFTRecordReader r(&vol.handle, 0, 512, resident.data(), 1024);
    char text[6] = {};
    uint32_t got = 0;
    EXPECT_TRUE(r.Read(text, 5, &got));
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(r.system_reads(), 0u);

    Bytes broken(1024, 0);
    // A zeroed record sets error(). Reads then fail at once and report 0 bytes.
    MFTRecordReader b(&vol.handle, 0, 512, broken.data(), 1024);
    EXPECT_TRUE(b.error());
    EXPECT_FALSE(b.Read(text, 1, &got));
    EXPECT_EQ(got, 0u);
}

}  // namespace
