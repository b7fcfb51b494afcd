// SPDX-License-Identifier: GPL-3.0-or-later
// Builds NTFS records and small NTFS volumes byte by byte, for the edge cases
// a real formatter never produces (and for the fuzzers' seeds).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_handle.h"

namespace kolvex::ntfs_test {

using Bytes = std::vector<uint8_t>;

// Grows the buffer when the field would run past its end, then stores little-endian. Put32 and
// Put64 write the low half first through the smaller helpers.
inline void Put16(Bytes& b, size_t o, uint16_t v) {
    if (b.size() < o + 2) b.resize(o + 2);
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t o, uint32_t v) {
    Put16(b, o, uint16_t(v));
    Put16(b, o + 2, uint16_t(v >> 16));
}
inline void Put64(Bytes& b, size_t o, uint64_t v) {
    Put32(b, o, uint32_t(v));
    Put32(b, o + 4, uint32_t(v >> 32));
}
// Pads with zeros to a multiple of 8, the alignment attributes keep within a record.
inline void PadTo8(Bytes& b) {
    while (b.size() % 8) b.push_back(0);
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A run: length clusters at absolute cluster lcn; lcn < 0 makes it sparse.
struct RunSpec {
    uint64_t length;
    int64_t lcn;
};

// Gives the fewest bytes, from 1 to 8, whose two's-complement range holds v. For example, -13
// gives 1, 0x2000 gives 2, and -0x1000 gives 2.
inline size_t SignedWidth(int64_t v) {
    size_t n = 1;
    while (n < 8) {
        const int64_t lo = -(int64_t(1) << (8 * n - 1));
        const int64_t hi = (int64_t(1) << (8 * n - 1)) - 1;
        if (v >= lo && v <= hi) break;
        ++n;
    }
    return n;
}

// Gives at least one byte even for zero, so every run length is written with at least one byte.
inline size_t UnsignedWidth(uint64_t v) {
    size_t n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
}

// The run-list bytes, offsets relative to the previous real run, with the
// terminating zero unless told otherwise.
inline Bytes EncodeRuns(const std::vector<RunSpec>& runs, bool terminate = true) {
    // {{2, 10}, {2, -1}, {1, 40}} encodes as 11 02 0A, 01 02, 11 01 1E, 00. A sparse run writes no
    // offset and leaves previous untouched, so the third delta is 40 - 10 = 30.
    Bytes out;
    int64_t previous = 0;
    for (const RunSpec& r : runs) {
        const size_t lw = UnsignedWidth(r.length);
        if (r.lcn < 0) {
            out.push_back(uint8_t(lw));
            for (size_t i = 0; i < lw; ++i) out.push_back(uint8_t(r.length >> (8 * i)));
            continue;
        }
        const int64_t delta = r.lcn - previous;
        const size_t ow = SignedWidth(delta);
        out.push_back(uint8_t(ow << 4 | lw));
        for (size_t i = 0; i < lw; ++i) out.push_back(uint8_t(r.length >> (8 * i)));
        for (size_t i = 0; i < ow; ++i) out.push_back(uint8_t(uint64_t(delta) >> (8 * i)));
        previous = r.lcn;
    }
    if (terminate) out.push_back(0);
    return out;
}

inline Bytes Utf16Le(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

inline Bytes ResidentAttribute(uint32_t type, const Bytes& value, const std::u16string& name = u"") {
    // Header fields: type at 0, non-resident flag at 8, name length at 9, name offset 0x18, value
    // length at 0x10, value offset at 0x14, total length at 4. The name is padded to 8 before the
    // value starts, and the value is padded to 8 as well. Text("tiny") alone gives a 32-byte
    // attribute with its value at 0x18.
    Bytes a(0x18, 0);
    Put32(a, 0, type);
    a[8] = 0;
    a[9] = uint8_t(name.size());
    Put16(a, 0x0A, 0x18);
    const Bytes n = Utf16Le(name);
    a.insert(a.end(), n.begin(), n.end());
    PadTo8(a);
    Put32(a, 0x10, uint32_t(value.size()));
    Put16(a, 0x14, uint16_t(a.size()));
    a.insert(a.end(), value.begin(), value.end());
    PadTo8(a);
    Put32(a, 4, uint32_t(a.size()));
    return a;
}

inline Bytes NonResidentAttribute(uint32_t type, const Bytes& runs, uint64_t real_size,
                                  uint64_t allocated_size, const std::u16string& name = u"",
                                  uint64_t last_vcn = 0) {
    // The 0x40-byte header holds the first VCN 0 at 0x10, the last VCN at 0x18, the run-list
    // offset at 0x20, the allocated size at 0x28, and the real size at both 0x30 and 0x38.
    Bytes a(0x40, 0);
    Put32(a, 0, type);
    a[8] = 1;
    a[9] = uint8_t(name.size());
    Put16(a, 0x0A, 0x40);
    const Bytes n = Utf16Le(name);
    a.insert(a.end(), n.begin(), n.end());
    PadTo8(a);
    Put64(a, 0x10, 0);
    Put64(a, 0x18, last_vcn);
    Put16(a, 0x20, uint16_t(a.size()));
    Put64(a, 0x28, allocated_size);
    Put64(a, 0x30, real_size);
    Put64(a, 0x38, real_size);
    a.insert(a.end(), runs.begin(), runs.end());
    PadTo8(a);
    Put32(a, 4, uint32_t(a.size()));
    return a;
}

constexpr uint32_t kDirectoryFlag = 0x10000000;

// A 48-byte value holds four 8-byte times (time, time+1, time+2, time+3) and the attributes at
// byte 32.
inline Bytes StandardInformation(uint64_t time = 0x01D1234567890000ull, uint32_t attributes = 0x20) {
    Bytes v(48, 0);
    for (int i = 0; i < 4; ++i) Put64(v, size_t(8 * i), time + uint64_t(i));
    Put32(v, 32, attributes);
    return ResidentAttribute(0x10, v);
}

inline Bytes FileName(const std::u16string& name, uint64_t parent, uint32_t flags = 0x20,
                      uint8_t name_space = 1, uint64_t allocated = 0) {
    // Value layout: parent reference at 0, allocated size at 0x28, flags at 0x38, name length in
    // characters at 0x40, namespace at 0x41, and the UTF-16LE name from 0x42.
    Bytes v(0x42, 0);
    Put64(v, 0x00, parent);
    Put64(v, 0x28, allocated);
    Put32(v, 0x38, flags);
    v[0x40] = uint8_t(name.size());
    v[0x41] = name_space;
    const Bytes n = Utf16Le(name);
    v.insert(v.end(), n.begin(), n.end());
    return ResidentAttribute(0x30, v);
}

inline Bytes EndMarker() { return Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}; }

// One MFT record with its update-sequence array applied, as on disk.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t size = 1024, bool in_use = true) : size_(size), in_use_(in_use) {}

    RecordBuilder& Add(const Bytes& attribute) {
        attributes_.insert(attributes_.end(), attribute.begin(), attribute.end());
        return *this;
    }
    // Standard information plus one Win32 name.
    RecordBuilder& File(const std::u16string& name, uint64_t parent, uint32_t flags = 0x20) {
        Add(StandardInformation());
        return Add(FileName(name, parent, flags));
    }
    // A directory's record carries the index flag in its header as well.
    RecordBuilder& Directory(const std::u16string& name, uint64_t parent, bool index_flag = true) {
        index_flag_ = index_flag;
        return File(name, parent, kDirectoryFlag);
    }
    RecordBuilder& NoEndMarker() {
        end_marker_ = false;
        return *this;
    }

    // entries is one sequence word plus one per stride: a 1024-byte record with 512-byte strides
    // has 3, so the first attribute sits at 0x38. Header flags at 0x16 are 1 for in use and 2 for
    // the index flag.
    Bytes Build(uint16_t sequence = 0x0101, uint32_t stride = 512) const {
        Bytes r(size_, 0);
        r[0] = 'F';
        r[1] = 'I';
        r[2] = 'L';
        r[3] = 'E';
        const uint16_t entries = uint16_t(size_ / stride + 1);
        Put16(r, 0x04, 0x30);
        Put16(r, 0x06, entries);
        Put16(r, 0x10, 1);  // sequence number of the record
        Put16(r, 0x12, 1);  // link count
        const size_t first = (0x30 + 2 * size_t(entries) + 7) / 8 * 8;
        Put16(r, 0x14, uint16_t(first));
        Put16(r, 0x16, uint16_t((in_use_ ? 1 : 0) | (index_flag_ ? 2 : 0)));
        Bytes body = attributes_;
        if (end_marker_) {
            const Bytes end = EndMarker();
            body.insert(body.end(), end.begin(), end.end());
        }
        // Attribute bytes that do not fit are dropped at the record's end. The bytes-used field at
        // 0x18 still reports the full body size.
        for (size_t i = 0; i < body.size() && first + i < size_; ++i) r[first + i] = body[i];
        Put32(r, 0x18, uint32_t(first + body.size()));
        Put32(r, 0x1C, size_);
        // Update sequence: the last word of every stride moves into the array.
        Put16(r, 0x30, sequence);
        // The word at each stride's end is saved into the array after the attributes are laid
        // down, then overwritten with the sequence number. Applying fixups moves it back.
        for (uint32_t i = 1; i < entries; ++i) {
            const size_t at = size_t(i) * stride - 2;
            r[0x30 + 2 * i] = r[at];
            r[0x30 + 2 * i + 1] = r[at + 1];
            Put16(r, at, sequence);
        }
        return r;
    }

private:
    uint32_t size_;
    bool in_use_;
    bool end_marker_ = true;
    bool index_flag_ = false;
    Bytes attributes_;
};

// A small volume: boot sector, an MFT at a fixed cluster whose record 0 is
// $MFT with one run over the whole MFT, record 5 the root directory, and any
// other records and data clusters the test sets.
class VolumeBuilder {
public:
    // A per_record of zero or below means 2^-n bytes (-10 gives 1024), and a positive value counts
    // clusters. Values below -31 are built as 1024 so the shift stays valid.
    VolumeBuilder(uint32_t cluster_size = 512, uint64_t clusters = 2048, uint32_t record_count = 64,
                  int8_t per_record = -10)
        : cluster_size_(cluster_size), clusters_(clusters), record_count_(record_count),
          per_record_(per_record) {
        // A size the drive must refuse is still built with 1,024-byte records.
        record_size_ = per_record < -31 ? 1024
                       : per_record <= 0 ? 1u << -per_record
                                         : uint32_t(per_record) * cluster_size;
    }

    uint32_t record_size() const { return record_size_; }
    uint32_t cluster_size() const { return cluster_size_; }
    uint64_t mft_cluster() const { return mft_cluster_; }
    uint64_t mft_clusters() const {
        // Rounded up to whole clusters. The defaults give 64 * 1024 / 512 = 128 clusters from
        // cluster 16, so data is free from cluster 144.
        return (uint64_t(record_count_) * record_size_ + cluster_size_ - 1) / cluster_size_;
    }
    // First cluster after the MFT, free for file data.
    uint64_t first_free_cluster() const { return mft_cluster_ + mft_clusters(); }

    // Setting record 0 or 5 replaces the default $MFT or root record that Build would otherwise
    // make.
    VolumeBuilder& SetRecord(uint32_t n, const Bytes& record) {
        records_[n] = record;
        return *this;
    }
    VolumeBuilder& WriteClusters(uint64_t lcn, const Bytes& data) {
        data_[lcn] = data;
        return *this;
    }
    // Replaces the boot sector's OEM text, record-0 name or MFT size.
    VolumeBuilder& Oem(const std::string& oem) {
        oem_ = oem;
        return *this;
    }
    VolumeBuilder& MftName(const std::u16string& name) {
        mft_name_ = name;
        return *this;
    }
    VolumeBuilder& MftRealSize(uint64_t bytes) {
        mft_real_size_ = bytes;
        return *this;
    }

    Bytes Build() const {
        // The boot sector holds the jump bytes, up to 8 OEM characters from byte 3, 512 bytes per
        // sector, sectors per cluster, the sector count less one, the MFT cluster, the mirror at
        // half the volume, the record-size byte and the 0x55AA signature.
        Bytes v(size_t(clusters_ * cluster_size_), 0);
        for (size_t i = 0; i < 8 && i < oem_.size(); ++i) v[3 + i] = uint8_t(oem_[i]);
        v[0] = 0xEB;
        v[1] = 0x52;
        v[2] = 0x90;
        Put16(v, 0x0B, 512);
        v[0x0D] = uint8_t(cluster_size_ / 512);
        Put64(v, 0x28, clusters_ * (cluster_size_ / 512) - 1);
        Put64(v, 0x30, mft_cluster_);
        Put64(v, 0x38, clusters_ / 2);
        v[0x40] = uint8_t(per_record_);
        v[0x44] = 0xF8;
        v[0x1FE] = 0x55;
        v[0x1FF] = 0xAA;

        const uint64_t mft_bytes = mft_clusters() * cluster_size_;
        // The real size defaults to record_count times the record size. MftRealSize lets a test
        // make $MFT claim any other size.
        const uint64_t real = mft_real_size_ ? mft_real_size_ : uint64_t(record_count_) * record_size_;
        RecordBuilder mft(record_size_);
        mft.Add(StandardInformation(0x01D1000000000000ull, 0x06));
        mft.Add(FileName(mft_name_, 5, 0x06));
        // One run covers the whole MFT from mft_cluster, and the last VCN is mft_clusters() - 1.
        mft.Add(NonResidentAttribute(0x80, EncodeRuns({{mft_clusters(), int64_t(mft_cluster_)}}),
                                     real, mft_bytes, u"", mft_clusters() - 1));
        std::map<uint32_t, Bytes> all = records_;
        if (!all.count(0)) all[0] = mft.Build();
        // The root is record 5, a directory named "." whose parent is itself.
        if (!all.count(5)) all[5] = RecordBuilder(record_size_).Directory(u".", 5).Build();
        const uint64_t base = mft_cluster_ * cluster_size_;
        for (const auto& [n, bytes] : all) {
            const uint64_t at = base + uint64_t(n) * record_size_;
            // Records and data clusters are copied byte by byte and clipped at the volume's end.
            // Data clusters are written after the records, so they overwrite any record bytes at
            // the same place.
            for (size_t i = 0; i < bytes.size() && at + i < v.size(); ++i) v[at + i] = bytes[i];
        }
        for (const auto& [lcn, bytes] : data_) {
            const uint64_t at = lcn * cluster_size_;
            for (size_t i = 0; i < bytes.size() && at + i < v.size(); ++i) v[at + i] = bytes[i];
        }
        return v;
    }

private:
    uint32_t cluster_size_;
    uint64_t clusters_;
    uint32_t record_count_;
    int8_t per_record_;
    uint32_t record_size_;
    uint64_t mft_cluster_ = 16;
    uint64_t mft_real_size_ = 0;
    std::string oem_ = "NTFS    ";
    std::u16string mft_name_ = u"$MFT";
    std::map<uint32_t, Bytes> records_;
    std::map<uint64_t, Bytes> data_;
};

// The bytes as an in-memory file behind a FileHandle.
inline FileHandle MemoryVolume(const Bytes& bytes) {
    // The volume lives in an anonymous in-memory file. If memfd_create fails, an empty FileHandle
    // comes back. Writing stops at the first failed or zero-length write.
    const int fd = memfd_create("ntfs-volume", MFD_CLOEXEC);
    if (fd < 0) return FileHandle();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    return FileHandle(fd);
}

}  // namespace kolvex::ntfs_test
