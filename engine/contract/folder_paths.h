// SPDX-License-Identifier: GPL-3.0-or-later
// FolderPaths: the folders a listing found, each folder's full path made once
// and shared by every file in it.
//
// A depth-first walk keeps the index of the folder it is in, enters a child
// with Enter and stores that index with each file; a walk up from a file
// (NTFS) memoises the index of each directory it has built. The strings of a
// path never move once made: the pointers handed out in FoundFileInfo stay
// valid as long as the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kolvex {

class FolderPaths {
public:
    // Leading: "\A\B" (FAT, exFAT). Relative: "A\B" (NTFS), where a folder
    // without a name adds nothing to its own files' path (its subfolders
    // still get their separator), as NTFS listed them before.
    enum class Style : uint8_t { Leading, Relative };

    static constexpr uint32_t kRoot = 0;
    // The longest path kept, in UTF-16 units. Names are up to 255 characters
    // and folders may nest without end: past this a folder's files are
    // listed under the deepest path that fits, so memory grows with the
    // number of folders, never with the square of their depth.
    static constexpr size_t kMaxChars = 1024;

    explicit FolderPaths(Style style, size_t max_chars = kMaxChars);

    // The folder named name inside parent: a new index on every call.
    // Names are kept as the volume has them. A parent that is not a folder
    // of the store counts as the root.
    uint32_t Enter(uint32_t parent, std::u16string_view name);
    // The same, where the volume also keeps a narrow name of its own (FAT's
    // 8.3 bytes): the narrow path is made of those, not of the wide name.
    uint32_t Enter(uint32_t parent, std::u16string_view name, std::string_view narrow);
    // count folders nested one in the other inside parent, name_at(0) the
    // outermost; only the innermost gets a node (NTFS's directory loops,
    // where each member heads its own chain). Names past the cap are not
    // asked for.
    uint32_t EnterNested(uint32_t parent, size_t count,
                         const std::function<std::u16string_view(size_t)>& name_at);

    size_t size() const { return nodes_.size(); }
    uint32_t parent(uint32_t folder) const { return Node(folder).parent; }
    const std::u16string& name(uint32_t folder) const { return Node(folder).name; }
    // Past the cap: the folder and everything inside it.
    bool capped(uint32_t folder) const { return Node(folder).own == kNone; }
    // The path the folder's files are listed under.
    const std::string& utf8(uint32_t folder) const { return paths_[Node(folder).shown].utf8; }
    const std::u16string& wide(uint32_t folder) const { return paths_[Node(folder).shown].wide; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Path {
        std::string utf8;
        std::u16string wide;
    };
    struct FolderNode {
        uint32_t parent;
        uint32_t own;    // this folder's full path in paths_; kNone past the cap
        uint32_t shown;  // the path its files show
        std::u16string name;
    };
    const FolderNode& Node(uint32_t folder) const {
        return nodes_[folder < nodes_.size() ? folder : kRoot];
    }
    // Appends a child's name to a folder's full path; false, the text
    // unchanged, past the cap.
    bool Extend(std::u16string& text, bool at_root, std::u16string_view name) const;
    uint32_t EnterWith(uint32_t parent, std::u16string_view name, const std::string_view* narrow);
    uint32_t AddPath(std::u16string text);
    uint32_t AddPath(std::u16string text, std::string narrow);
    uint32_t AddNode(uint32_t parent, uint32_t own, uint32_t shown, std::u16string_view name);

    Style style_;
    size_t max_chars_;
    std::deque<FolderNode> nodes_;
    std::deque<Path> paths_;
};

}  // namespace kolvex
