// Directories of a FAT volume: their 32-byte entries read in disk order by cluster
// chain, the 8.3 names as the DOS search gives them, and the DOS search's rules for
// which entries a pattern and an attribute mask find.
#pragma once

#include "platform/host/fat/layout.h"
#include "platform/host/fat/volume.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zemrath::host {

struct FatEntry {
    uint8_t name[dir_name_bytes]; // name and extension, blank-padded, as stored
    uint8_t attribute;
    uint32_t first_cluster;
    uint32_t size;
};

// Clusters already read as some directory: a chain that runs into one of them is
// cross-linked, and reading it again could make a walk that never ends.
struct ClusterClaims {
    std::vector<uint64_t> bits;
    bool claim(uint32_t cluster); // false when it was claimed already
    bool holds(uint32_t cluster) const;
};

struct DirectoryReader {
    const FatVolume* volume = nullptr;
    ClusterClaims* claims = nullptr; // null: read without claiming
    bool check_claims = false;       // a claimed cluster ends the directory as broken
    bool fixed_root = false;
    uint32_t cluster = 0;
    std::vector<uint32_t> chain; // the clusters read so far: a chain may come back on itself
    uint64_t offset = 0;         // within the cluster, or within the fixed root
    uint32_t entries_read = 0;
    bool ended = false;
    uint32_t chunk_filled = 0;
    uint32_t chunk_next = 0;
    uint8_t chunk[16384];
};

// A directory: 0 names the root, anything else the first cluster of a subdirectory.
// False when that is not a cluster of the volume.
bool open_fat_directory(const FatVolume& volume, uint32_t first_cluster, DirectoryReader& reader);

enum class EntryRead { entry, end, broken };
// The next slot in use (deleted ones skipped), until the end-of-directory mark.
EntryRead next_fat_entry(DirectoryReader& reader, FatEntry& entry);

// The pattern and the attribute mask of one search, in the form the rules compare.
struct SearchRule {
    uint8_t name[dir_name_bytes]; // '?' matches any byte
    uint8_t attributes;
};
// The rule for a pattern's last name ("*.*", "IO.SYS", "A?C*") and a mask; false
// when the name is empty.
bool make_search_rule(const char* name, size_t length, unsigned attributes, SearchRule& rule);
// Whether the mask asks for the volume label alone, which only the root can hold.
bool is_label_search(const SearchRule& rule);
// Whether the search finds this entry. Long-name slots never.
bool search_finds(const SearchRule& rule, const FatEntry& entry);

// The name as the search gives it: the name, and a dot and the extension when there is
// one, without their trailing blanks; zero-terminated. Gives its length.
size_t packed_name(const FatEntry& entry, char (&name)[13]);
bool is_long_name_slot(const FatEntry& entry);
bool is_dot_entry(const FatEntry& entry);

} // namespace zemrath::host
