// A directory table built by hand for tests of what reads one: the root, then entries
// named under given parents, linked as the walk links them unless told not to.
#pragma once

#include "disk/directory_links.h"
#include "disk/directory_paths.h"

#include <string>
#include <vector>

namespace zemrath {

struct HandTable {
    std::vector<DirectoryEntry> entries{DirectoryEntry{}};
    std::string names;

    Size add(Size parent, const std::string& name, bool link = true) {
        entries.push_back(DirectoryEntry{parent, static_cast<Size>(names.size()),
                                         static_cast<Size>(name.size()), 0, 0, 0, 0});
        names += name;
        const auto index = static_cast<Size>(entries.size() - 1);
        if (link) {
            DirectoryTable linked = table();
            link_directory_entry(linked, index);
        }
        return index;
    }
    DirectoryTable table() {
        return DirectoryTable{entries.data(), static_cast<Size>(entries.size()), names.data(),
                              static_cast<Size>(names.size()), static_cast<Size>(names.size())};
    }
    std::string path(Text root, Size index) {
        const DirectoryTable t = table();
        std::string text(directory_path_length(t, root, index), '?');
        write_directory_path(t, root, index, text.data());
        return text;
    }
};

} // namespace zemrath
