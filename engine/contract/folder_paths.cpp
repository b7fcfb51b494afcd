// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/folder_paths.h"

#include "kolvex.h"
#include "platform/limit_notes.h"
#include "platform/text.h"

namespace kolvex {

FolderPaths::FolderPaths(Style style, size_t max_chars) : style_(style), max_chars_(max_chars) {
    // Path 0 is the empty path of the root. Node 0 is the root: it is its own parent, and its own
    // and shown paths are both that empty path.
    paths_.push_back({});
    nodes_.push_back({kRoot, 0, 0, {}});
}

bool FolderPaths::Extend(std::u16string& text, bool at_root, std::u16string_view name) const {
    // In the Relative style, a child of the root gets no separator. For example, the name "A" at
    // the root gives "A" in Relative and "\A" in Leading.
    const size_t separator = at_root && style_ == Style::Relative ? 0 : 1;
    // The cap counts UTF-16 units, separator included. With a 1024 cap, a 1020-unit path plus a
    // separator plus a 4-unit name makes 1025 and is refused.
    if (text.size() + separator + name.size() > max_chars_) {
        NoteLimit(KOLVEX_LIMIT_PATH_LENGTH);
        return false;
    }
    if (separator) text += u'\\';
    text += name;
    return true;
}

uint32_t FolderPaths::AddPath(std::u16string text) {
    Path path;
    // Without a narrow name from the volume, the narrow path is converted from the wide text.
    path.utf8 = Utf16ToUtf8(text);
    path.wide = std::move(text);
    paths_.push_back(std::move(path));
    return uint32_t(paths_.size() - 1);
}

uint32_t FolderPaths::AddPath(std::u16string text, std::string narrow) {
    paths_.push_back({std::move(narrow), std::move(text)});
    return uint32_t(paths_.size() - 1);
}

uint32_t FolderPaths::AddNode(uint32_t parent, uint32_t own, uint32_t shown, std::u16string_view name) {
    // Folders are bounded by the volume long before this; past it a new
    // folder is its parent.
    if (nodes_.size() >= kNone) return parent;
    nodes_.push_back({parent, own, shown, std::u16string(name)});
    return uint32_t(nodes_.size() - 1);
}

uint32_t FolderPaths::Enter(uint32_t parent, std::u16string_view name) {
    return EnterWith(parent, name, nullptr);
}

uint32_t FolderPaths::Enter(uint32_t parent, std::u16string_view name, std::string_view narrow) {
    return EnterWith(parent, name, &narrow);
}

uint32_t FolderPaths::EnterWith(uint32_t parent, std::u16string_view name, const std::string_view* narrow) {
    // The same fallback as Node: an index outside the store counts as the root.
    if (parent >= nodes_.size()) parent = kRoot;
    const FolderNode& above = nodes_[parent];
    const uint32_t above_shown = above.shown;
    const uint32_t above_own = above.own;
    // A folder inside a capped one is capped as well, and its files show what the parent's files
    // show.
    if (above_own == kNone) return AddNode(parent, kNone, above_shown, name);
    std::u16string text = paths_[above_own].wide;
    // Past the cap, the new folder has no path of its own and inherits the parent's shown path.
    if (!Extend(text, parent == kRoot, name)) return AddNode(parent, kNone, above_shown, name);
    uint32_t own;
    if (narrow) {
        std::string narrow_text = paths_[above_own].utf8;
        // Follows the separator rule of Extend, so the narrow and wide paths nest the same way.
        if (!(parent == kRoot && style_ == Style::Relative)) narrow_text += '\\';
        narrow_text += *narrow;
        own = AddPath(std::move(text), std::move(narrow_text));
    } else {
        own = AddPath(std::move(text));
    }
    // A nameless folder in the Relative style still stores "parent\" as its own path, so its
    // subfolders get their separator. Its files, however, show the parent's path.
    const bool hidden = name.empty() && style_ == Style::Relative;
    return AddNode(parent, own, hidden ? above_shown : own, name);
}

uint32_t FolderPaths::EnterNested(uint32_t parent, size_t count,
                                  const std::function<std::u16string_view(size_t)>& name_at) {
    // With no names to enter, no node is added and the parent itself is the answer.
    if (count == 0) return parent;
    if (parent >= nodes_.size()) parent = kRoot;
    const FolderNode& above = nodes_[parent];
    uint32_t shown = above.shown;
    // Under a capped parent, only the innermost name is asked for, since no path is built.
    if (above.own == kNone) return AddNode(parent, kNone, shown, name_at(count - 1));
    std::u16string text = paths_[above.own].wide;
    // What the innermost shows when it or the ones above it have no name:
    // the length of the last named one's path, or the parent's path.
    size_t shown_length = SIZE_MAX;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view name = name_at(i);
        if (!Extend(text, parent == kRoot && i == 0, name)) {
            // Past the cap: the deepest path that fits.
            if (shown_length != SIZE_MAX) shown = AddPath(text.substr(0, shown_length));
            // If no name set a shown length, the innermost node shows the parent's shown path.
            return AddNode(parent, kNone, shown, name_at(count - 1));
        }
        // In the Leading style, every name, even an empty one, moves the shown length. In the
        // Relative style, only named folders move it.
        if (!name.empty() || style_ == Style::Leading) shown_length = text.size();
    }
    const uint32_t own = AddPath(text);
    // Example at the root in the Relative style with names "A" and "": text becomes "A" (shown
    // length 1), then "A\". The own path is "A\", and shown becomes a new path "A".
    if (shown_length == text.size()) shown = own;
    else if (shown_length != SIZE_MAX) shown = AddPath(text.substr(0, shown_length));
    return AddNode(parent, own, shown, name_at(count - 1));
}

}  // namespace kolvex
