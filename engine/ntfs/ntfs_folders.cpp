// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/ntfs_folders.h"

#include <vector>

namespace kolvex {
namespace {

uint32_t RecordOf(uint64_t reference) { return uint32_t(reference & 0xFFFFFFFF); }
uint16_t SequenceOf(uint64_t reference) { return uint16_t(reference >> 48); }
bool IsTop(uint32_t record) { return record == 0 || record == kRootDirectoryRecord; }

}  // namespace

uint32_t NtfsFolders::Orphans() {
    if (orphans_ == UINT32_MAX) orphans_ = folders_.Enter(FolderPaths::kRoot, kOrphanFolder);
    return orphans_;
}

uint32_t NtfsFolders::FolderOf(uint64_t parent_reference) {
    const uint32_t record = RecordOf(parent_reference);
    if (IsTop(record)) return FolderPaths::kRoot;
    const CNTFSDrive::Directory* dir = drive_.FindDirectory(record);
    // The parent's record now holds a file, nothing readable or another
    // folder: its path is not this file's.
    if (!dir || !CNTFSDrive::SameDirectory(SequenceOf(parent_reference), *dir)) return Orphans();
    return DirectoryFolder(record, *dir);
}

uint32_t NtfsFolders::DirectoryFolder(uint32_t record, const CNTFSDrive::Directory& dir) {
    if (const auto made = made_.find(record); made != made_.end()) return made->second;
    // Up from record by record numbers alone, to the top, a record that is
    // no directory, a directory whose folder is made, or one already on the
    // chain (a loop). Links whose sequence no longer matches are climbed
    // past as well: a loop through one still ends a walk up where it
    // returns. Each directory is climbed past once over the whole listing.
    std::vector<uint32_t> chain{record};
    std::vector<const CNTFSDrive::Directory*> dirs{&dir};
    std::unordered_map<uint32_t, size_t> on_chain{{record, 0}};
    uint32_t base = FolderPaths::kRoot;
    size_t loop_at = SIZE_MAX;
    for (;;) {
        const uint64_t up = dirs.back()->parent_reference;
        const uint32_t next = RecordOf(up);
        if (IsTop(next)) break;
        if (const auto again = on_chain.find(next); again != on_chain.end()) {
            loop_at = again->second;
            break;
        }
        const CNTFSDrive::Directory* parent = drive_.FindDirectory(next);
        if (!parent) {
            base = Orphans();
            break;
        }
        if (const auto made = made_.find(next); made != made_.end()) {
            base = CNTFSDrive::SameDirectory(SequenceOf(up), *parent) ? made->second : Orphans();
            break;
        }
        on_chain.emplace(next, chain.size());
        chain.push_back(next);
        dirs.push_back(parent);
    }
    size_t below = chain.size();
    if (loop_at != SIZE_MAX) {
        ResolveLoop(std::vector<uint32_t>(chain.begin() + std::ptrdiff_t(loop_at), chain.end()),
                    std::vector<const CNTFSDrive::Directory*>(dirs.begin() + std::ptrdiff_t(loop_at), dirs.end()));
        below = loop_at;
    }
    // Down again, each folder from its parent's.
    for (size_t i = below; i-- > 0;) {
        uint32_t parent = base;
        if (i + 1 < chain.size())
            parent = CNTFSDrive::SameDirectory(SequenceOf(dirs[i]->parent_reference), *dirs[i + 1])
                             ? made_.at(chain[i + 1])
                             : Orphans();
        made_.emplace(chain[i], folders_.Enter(parent, dirs[i]->name));
    }
    return made_.at(record);
}

void NtfsFolders::ResolveLoop(const std::vector<uint32_t>& loop,
                              const std::vector<const CNTFSDrive::Directory*>& dirs) {
    // A walk up from member i goes round the loop and stops when it comes
    // back to i, whatever that last link's sequence: it ends as an orphan
    // at the first other link whose sequence no longer matches, and
    // otherwise at the member just below i, which then heads the path.
    const size_t n = loop.size();
    std::vector<size_t> broken;
    std::vector<bool> holds(n);
    for (size_t i = 0; i < n; ++i) {
        holds[i] = CNTFSDrive::SameDirectory(SequenceOf(dirs[i]->parent_reference), *dirs[(i + 1) % n]);
        if (!holds[i]) broken.push_back(i);
    }
    const auto heads_itself = [&](size_t i) {
        return broken.empty() || (broken.size() == 1 && broken[0] == (i + n - 1) % n);
    };
    const auto round_from = [&](size_t i) {
        // The members from the one below i round to i, outermost first.
        return folders_.EnterNested(FolderPaths::kRoot, n, [&, i](size_t k) -> std::u16string_view {
            return dirs[(i + 2 * n - 1 - k) % n]->name;
        });
    };
    if (broken.empty()) {
        for (size_t i = 0; i < n; ++i) made_.emplace(loop[i], round_from(i));
        return;
    }
    // Down the loop from a broken link: each member's folder is inside the
    // next one's, or an orphan's.
    const size_t start = broken[0];
    for (size_t step = 0; step < n; ++step) {
        const size_t i = (start + n - step) % n;
        uint32_t folder;
        if (heads_itself(i)) folder = round_from(i);
        else if (!holds[i]) folder = folders_.Enter(Orphans(), dirs[i]->name);
        else folder = folders_.Enter(made_.at(loop[(i + 1) % n]), dirs[i]->name);
        made_.emplace(loop[i], folder);
    }
}

}  // namespace kolvex
