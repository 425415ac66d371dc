#include "platform/host/fat/image_drive.h"

#include "platform/host/ending/ending.h"
#include "platform/host/fat/directory.h"
#include "platform/host/find_area/find_area.h"
#include "platform/host/terminal/terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zemrath::host {

namespace {

// The first cluster of a subdirectory entry that names no directory of its own.
constexpr uint32_t no_directory = UINT32_MAX;

struct OpenedImage {
    bool usable = false;
    FatVolume volume;
    std::string problem; // why it is not usable
};
std::map<std::pair<std::string, unsigned>, OpenedImage> opened;

// What is said of each image that is shorter than its file system, once the report is
// out: the volume's figures stay those of its boot sector, as they would be on a disk
// whose last sectors cannot be read.
std::string short_image_notes;

void note_if_short(const ImagePlace& place, const FatVolume& volume) {
    const uint64_t claimed = claimed_bytes(volume);
    if (volume.limit >= claimed) {
        return;
    }
    std::string name = place.path;
    if (place.partition != 0) {
        name += '@';
        name += std::to_string(place.partition);
    }
    // Names may hold any byte: none reaches the terminal as a control sequence.
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    std::string note = "zemrath: ";
    note += name;
    note += volume.limited_by_table ? ": partition" : ": image";
    note += " is shorter than its file system claims (";
    note += std::to_string(volume.limit);
    note += " of ";
    note += std::to_string(claimed);
    note += " bytes)\n";
    short_image_notes += note;
    at_run_end(RunEndStep::image_notes, [](RunEndCause cause) {
        // A report that could not be written leaves nothing for a note to complete.
        if (cause != RunEndCause::write_error) {
            write_to_standard_error(short_image_notes.data(), short_image_notes.size());
        }
    });
}

// What the searches of one drive have learnt about its directories.
struct Learnt {
    const OpenedImage* image = nullptr;
    // First cluster of each subdirectory that can be entered, by its parent's table
    // index and its name. One whose cluster was already read as a directory when it was
    // found cannot be, and is not kept: a directory whose entries all lead back into
    // itself or its parents would otherwise cost far more memory than its image.
    std::unordered_map<std::string, uint32_t> children;
    // The table indexes whose directory the searches have read: a child of one that is
    // not among the children cannot be entered.
    std::unordered_set<Size> listed;
    // The table index whose search first read each directory: a directory reached a
    // second way (a cross-linked or looping tree) is not read again.
    std::unordered_map<uint32_t, Size> searched;
    ClusterClaims claims;
};
Learnt learnt;

struct Search {
    Size directory = 0;
    SearchRule rule{};
    DirectoryReader reader;
};
Search search;

std::string child_key(Size parent, const char* name, size_t length) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key.append(name, length);
    return key;
}

// A subdirectory's first cluster as its entry gives it: the root's own cluster, or one
// that is not in the volume, makes no directory.
uint32_t subdirectory_cluster(const FatVolume& volume, const FatEntry& entry) {
    if (!is_data_cluster(volume, entry.first_cluster) ||
        (volume.fat_bits == 32 && entry.first_cluster == volume.root_cluster)) {
        return no_directory;
    }
    return entry.first_cluster;
}

bool is_subdirectory(const FatEntry& entry) {
    return (entry.attribute & attribute_directory) != 0 &&
           (entry.attribute & attribute_volume_label) == 0;
}

// The subdirectory of `directory` whose name is `name`, as a directory path names it.
bool find_subdirectory(const FatVolume& volume, uint32_t directory, const char* name, size_t length,
                       uint32_t& cluster) {
    SearchRule rule{};
    if (std::memchr(name, '?', length) != nullptr || std::memchr(name, '*', length) != nullptr ||
        !make_search_rule(name, length, attribute_hidden | attribute_system | attribute_directory,
                          rule)) {
        return false;
    }
    static DirectoryReader reader;
    reader.claims = nullptr;
    if (!open_fat_directory(volume, directory, reader)) {
        return false;
    }
    FatEntry entry{};
    while (next_fat_entry(reader, entry) == EntryRead::entry) {
        if (is_subdirectory(entry) && search_finds(rule, entry)) {
            cluster = subdirectory_cluster(volume, entry);
            return cluster != no_directory;
        }
    }
    return false;
}

const char* entry_name_of(const DirectoryTable& table, Size index, size_t& length) {
    length = table.entries[index].name_length;
    return table.names + table.entries[index].name_offset;
}

// The first cluster of table entry `index` (0 for the root), from what the searches
// learnt, or else looked up down the entry's parents.
bool directory_cluster(const FatVolume& volume, const DirectoryTable& table, Size index,
                       uint32_t& cluster) {
    std::vector<Size> unknown;
    Size at = index;
    cluster = 0;
    while (at != 0) {
        size_t length = 0;
        const char* name = entry_name_of(table, at, length);
        const Size parent = table.entries[at].parent;
        const auto known = learnt.children.find(child_key(parent, name, length));
        if (known != learnt.children.end()) {
            cluster = known->second;
            break;
        }
        if (learnt.listed.count(parent) != 0) {
            return false;
        }
        unknown.push_back(at);
        if (unknown.size() > table.entry_capacity) {
            return false; // parents that never reach the root
        }
        at = table.entries[at].parent;
    }
    for (auto step = unknown.rbegin(); step != unknown.rend(); ++step) {
        size_t length = 0;
        const char* name = entry_name_of(table, *step, length);
        if (cluster == no_directory || !find_subdirectory(volume, cluster, name, length, cluster)) {
            return false;
        }
        learnt.children.emplace(child_key(table.entries[*step].parent, name, length), cluster);
    }
    return cluster != no_directory;
}

bool give_next(FindArea& found) {
    FatEntry entry{};
    const FatVolume& volume = *search.reader.volume;
    while (next_fat_entry(search.reader, entry) == EntryRead::entry) {
        if (!search_finds(search.rule, entry)) {
            continue;
        }
        char name[13];
        const size_t length = packed_name(entry, name);
        give_entry(found, name, entry.attribute, entry.size);
        if (is_subdirectory(entry) && !is_dot_entry(entry)) {
            const uint32_t cluster = subdirectory_cluster(volume, entry);
            if (cluster != no_directory && !learnt.claims.holds(cluster)) {
                learnt.children.emplace(child_key(search.directory, name, length), cluster);
            }
        }
        return true;
    }
    return false;
}

} // namespace

const FatVolume* image_volume(const ImagePlace& place) {
    const std::pair<std::string, unsigned> key{place.path, place.partition};
    const auto known = opened.find(key);
    if (known != opened.end()) {
        return known->second.usable ? &known->second.volume : nullptr;
    }
    OpenedImage& image = opened[key];
    // Not blocking: a pipe or terminal named as an image must not wait for a writer.
    const int fd = open(place.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        image.problem = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    off_t size = -1;
    if (S_ISREG(status.st_mode)) {
        size = status.st_size;
    } else if (S_ISBLK(status.st_mode)) {
        size = lseek(fd, 0, SEEK_END);
    }
    image.usable =
        size > 0 && open_fat_volume(fd, static_cast<uint64_t>(size), place.partition, image.volume);
    if (!image.usable) {
        image.problem =
            size < 0    ? "not a directory, disk image or block device"
            : size == 0 ? "an empty file"
                        : missing_volume_reason(fd, static_cast<uint64_t>(size), place.partition);
        close(fd);
        return nullptr;
    }
    note_if_short(place, image.volume);
    return &image.volume;
}

std::string image_problem(const ImagePlace& place) {
    if (image_volume(place) != nullptr) {
        return {};
    }
    return opened.find({place.path, place.partition})->second.problem;
}

void image_find_first(const ImagePlace& place, const char* pattern, Word attributes,
                      const DirectoryTable& table, Size directory, FindArea& found, Word& result) {
    result = result_path_not_found;
    const FatVolume* volume = image_volume(place);
    if (volume == nullptr) {
        return;
    }
    const OpenedImage* image = &opened.find({place.path, place.partition})->second;
    if (learnt.image != image) {
        learnt = Learnt{};
        learnt.image = image;
    }
    const char* last_name = std::strrchr(pattern, '\\');
    last_name = last_name != nullptr ? last_name + 1 : pattern + 2;
    SearchRule rule{};
    if (!make_search_rule(last_name, std::strlen(last_name), static_cast<unsigned>(attributes),
                          rule)) {
        return;
    }
    // The label search reads the root, whatever directory it names.
    const Size index = is_label_search(rule) ? 0 : directory;
    uint32_t cluster = 0;
    if (index != 0 && !directory_cluster(*volume, table, index, cluster)) {
        return;
    }
    const auto [first, first_search] = learnt.searched.emplace(cluster, index);
    if (first->second != index) {
        return;
    }
    search.reader.claims = &learnt.claims;
    search.reader.check_claims = first_search && index != 0;
    if (!open_fat_directory(*volume, cluster, search.reader)) {
        return;
    }
    search.rule = rule;
    search.directory = index;
    learnt.listed.insert(index);
    result = give_next(found) ? 0 : result_no_more_files;
}

void image_find_next(FindArea& found, Word& result) {
    result = give_next(found) ? 0 : result_no_more_files;
}

bool image_directory_exists(const ImagePlace& place, const char* path) {
    const FatVolume* volume = image_volume(place);
    if (volume == nullptr || path[0] != '\\') {
        return false;
    }
    uint32_t cluster = 0;
    for (const char* name = path + 1; *name != 0;) {
        const char* end = std::strchr(name, '\\');
        const size_t length = end != nullptr ? size_t(end - name) : std::strlen(name);
        if (length > 0 && !find_subdirectory(*volume, cluster, name, length, cluster)) {
            return false;
        }
        name += length + (end != nullptr ? 1 : 0);
    }
    static DirectoryReader reader;
    reader.claims = nullptr;
    return open_fat_directory(*volume, cluster, reader);
}

} // namespace zemrath::host
