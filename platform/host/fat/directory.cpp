/*
 * Walks the directories of a FAT volume slot by slot and decides which slots a DOS search finds. A
 * caller opens a reader on a directory, then asks for entries one at a time. They come out of a
 * chunk held in the reader, which is refilled from the disk along the cluster chain when it runs
 * out. Claims are shared by the readers that point at them, so a cluster read for one directory is
 * known when another runs into it. A pattern is turned once into an 11-byte rule, and each entry's
 * stored name and attributes are compared with that.
 */
#include "platform/host/fat/directory.h"

#include "console/services.h"
#include "platform/host/fat/layout.h"

#include <algorithm>
#include <cstring>

namespace zemrath::host {

namespace {

// No FAT directory holds more: its slots are numbered in 16 bits.
constexpr uint32_t directory_entry_limit = 65536;

// The bits a search must ask for before it finds an entry that has them; read-only
// and archive never keep an entry from being found.
constexpr uint8_t attributes_that_hide = attribute_hidden | attribute_system | attribute_directory;
constexpr uint8_t attributes_ignored = attribute_read_only | attribute_archive | attribute_device;

uint8_t upper_case(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

// Reads the next chunk of the directory, following its chain from cluster to cluster.
EntryRead fill_chunk(DirectoryReader& reader) {
    const FatVolume& volume = *reader.volume;
    uint64_t left = 0;
    uint64_t at = 0;
    if (reader.fixed_root) {
        // A root of 512 entries has 512 * 32 = 16384 bytes, just one chunk: the second call finds
        // nothing left and ends.
        left = uint64_t(volume.root_entries) * dir_entry_bytes - reader.offset;
        if (left == 0) {
            return EntryRead::end;
        }
        at = volume.root_offset + reader.offset;
    } else {
        // The table is asked for the next cluster only when this one is used up, so an end mark
        // met earlier spares the lookup.
        if (reader.offset == volume.cluster_bytes) {
            const uint32_t next = fat_entry(volume, reader.cluster);
            if (is_end_of_chain(volume, next)) {
                return EntryRead::end;
            }
            // The reader's own chain is searched as well as the claims, because claims may be
            // absent or unchecked and a looping chain must still stop.
            if (!is_data_cluster(volume, next) ||
                std::find(reader.chain.begin(), reader.chain.end(), next) != reader.chain.end()) {
                return EntryRead::broken;
            }
            reader.chain.push_back(next);
            // The claim comes before the test of check_claims, so that a reader that does not
            // check still marks its clusters for others.
            if (reader.claims != nullptr && !reader.claims->claim(next) && reader.check_claims) {
                return EntryRead::broken;
            }
            reader.cluster = next;
            reader.offset = 0;
        }
        left = volume.cluster_bytes - reader.offset;
        at = cluster_offset(volume, reader.cluster) + reader.offset;
    }
    // A 32 KB cluster takes two reads of 16384 bytes, a 4 KB cluster one of 4096; a chunk never
    // runs past its cluster, as the next one may lie anywhere.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof reader.chunk));
    if (!read_volume(volume, at, reader.chunk, count)) {
        return EntryRead::broken;
    }
    reader.offset += count;
    reader.chunk_filled = count;
    reader.chunk_next = 0;
    return EntryRead::entry;
}

} // namespace

// Cluster 130 is bit 2 of word 2. The bitmap grows only as far as the highest cluster claimed.
bool ClusterClaims::claim(uint32_t cluster) {
    const size_t word = cluster / 64;
    if (word >= bits.size()) {
        bits.resize(word + 1, 0);
    }
    const uint64_t bit = uint64_t(1) << (cluster % 64);
    const bool free = (bits[word] & bit) == 0;
    bits[word] |= bit;
    return free;
}

// A cluster past the end of the bitmap has never been claimed, and asking does not grow it.
bool ClusterClaims::holds(uint32_t cluster) const {
    const size_t word = cluster / 64;
    return word < bits.size() && (bits[word] & uint64_t(1) << (cluster % 64)) != 0;
}

bool open_fat_directory(const FatVolume& volume, uint32_t first_cluster, DirectoryReader& reader) {
    reader.volume = &volume;
    // Cluster 0 means the root: a fixed area outside the clusters on FAT12 and FAT16, an ordinary
    // chain from root_cluster on FAT32.
    reader.fixed_root = first_cluster == 0 && volume.fat_bits != 32;
    reader.cluster = first_cluster == 0 ? volume.root_cluster : first_cluster;
    reader.chain.assign(1, reader.cluster);
    reader.offset = 0;
    reader.ended = false;
    reader.entries_read = 0;
    reader.chunk_filled = 0;
    reader.chunk_next = 0;
    if (reader.fixed_root) {
        return true;
    }
    if (!is_data_cluster(volume, reader.cluster)) {
        return false;
    }
    // The claims are kept from one directory to the next, while the rest of the reader's state
    // starts afresh. A first cluster already claimed makes the open fail only when claims are
    // checked.
    return reader.claims == nullptr || reader.claims->claim(reader.cluster) || !reader.check_claims;
}

EntryRead next_fat_entry(DirectoryReader& reader, FatEntry& entry) {
    for (;;) {
        if (reader.ended) {
            return EntryRead::end;
        }
        // Deleted slots count too, so a long run of them cannot keep this loop going without
        // bound.
        if (reader.entries_read >= directory_entry_limit) {
            return EntryRead::broken;
        }
        if (reader.chunk_next >= reader.chunk_filled) {
            const EntryRead filled = fill_chunk(reader);
            if (filled != EntryRead::entry) {
                return filled;
            }
        }
        const uint8_t* slot = reader.chunk + reader.chunk_next;
        reader.chunk_next += dir_entry_bytes;
        ++reader.entries_read;
        if (slot[dir_name] == dir_end_mark) {
            reader.ended = true; // nothing after the mark counts
            return EntryRead::end;
        }
        if (slot[dir_name] == dir_deleted_mark) {
            continue;
        }
        // Copied out, since the next refill overwrites the chunk the slot lies in.
        std::memcpy(entry.name, slot + dir_name, sizeof entry.name);
        entry.attribute = slot[dir_attribute];
        // Older FAT16 tools leave other data in the high half: only FAT32 has one.
        const uint32_t high =
            reader.volume->fat_bits == 32 ? word_at(slot, dir_first_cluster_high) : 0;
        entry.first_cluster = high << 16 | word_at(slot, dir_first_cluster_low);
        entry.size = long_at(slot, dir_file_size);
        return EntryRead::entry;
    }
}

bool make_search_rule(const char* name, size_t length, unsigned attributes, SearchRule& rule) {
    if (length == 0) {
        return false;
    }
    std::memset(rule.name, ' ', sizeof rule.name);
    size_t at = 0;
    // The name fills 8 places and the extension 3; a star fills the rest of its part
    // with '?', and what does not fit is dropped.
    for (size_t field = 0, first = 0, width = dir_base_bytes; field < 2;
         ++field, first = dir_base_bytes, width = dir_name_bytes - dir_base_bytes) {
        size_t placed = 0;
        while (at < length && name[at] != '.') {
            const auto c = static_cast<uint8_t>(name[at++]);
            if (c == '*') {
                // The star leaves its part full, so later characters up to the dot are dropped:
                // "*A.TXT" is the same rule as "*.TXT".
                while (placed < width) {
                    rule.name[first + placed++] = '?';
                }
            } else if (placed < width) {
                rule.name[first + placed++] = upper_case(c);
            }
        }
        if (at < length) {
            ++at; // the dot
        }
    }
    if (rule.name[0] == dir_deleted_mark) {
        rule.name[0] = dir_stands_for_e5;
    }
    // With the ignored bits gone, a mask of label and read-only still equals the label alone in
    // is_label_search.
    rule.attributes = static_cast<uint8_t>(attributes & ~attributes_ignored);
    return true;
}

bool is_label_search(const SearchRule& rule) {
    return rule.attributes == attribute_volume_label;
}

bool is_long_name_slot(const FatEntry& entry) {
    return (entry.attribute & attribute_long_name_mask) == attribute_long_name;
}

bool is_dot_entry(const FatEntry& entry) {
    static const uint8_t dot[dir_name_bytes] = {'.', ' ', ' ', ' ', ' ', ' ',
                                                ' ', ' ', ' ', ' ', ' '};
    static const uint8_t dot_dot[dir_name_bytes] = {'.', '.', ' ', ' ', ' ', ' ',
                                                    ' ', ' ', ' ', ' ', ' '};
    return std::memcmp(entry.name, dot, dir_name_bytes) == 0 ||
           std::memcmp(entry.name, dot_dot, dir_name_bytes) == 0;
}

// A '?' matches a padding blank too, which is how "*.*" finds a name without an extension.
// Long-name slots must go first: their attribute includes the label bit, and a label search would
// take them for labels.
bool search_finds(const SearchRule& rule, const FatEntry& entry) {
    if (is_long_name_slot(entry)) {
        return false;
    }
    for (size_t i = 0; i < sizeof rule.name; ++i) {
        if (rule.name[i] != '?' && rule.name[i] != entry.name[i]) {
            return false;
        }
    }
    // A label is found by any search that asks for labels, and by no other; a label
    // search finds nothing else.
    if ((entry.attribute & attribute_volume_label) != 0) {
        return (rule.attributes & attribute_volume_label) != 0;
    }
    if (is_label_search(rule)) {
        return false;
    }
    // The mask only adds: with hidden asked for, plain files are still found, but a hidden
    // directory needs both bits.
    return (entry.attribute & attributes_that_hide & ~rule.attributes) == 0;
}

// At most 8 + 1 + 3 characters and the zero fill the 13 places. Blanks are trimmed from the right
// only, so one inside a name stays.
size_t packed_name(const FatEntry& entry, char (&name)[13]) {
    size_t length = 0;
    size_t base = dir_base_bytes;
    while (base > 0 && entry.name[base - 1] == ' ') {
        --base;
    }
    for (size_t i = 0; i < base; ++i) {
        name[length++] = static_cast<char>(entry.name[i]);
    }
    if (length > 0 && static_cast<uint8_t>(name[0]) == dir_stands_for_e5) {
        name[0] = static_cast<char>(dir_deleted_mark);
    }
    const uint8_t* extension_bytes = entry.name + dir_base_bytes;
    size_t extension = dir_name_bytes - dir_base_bytes;
    while (extension > 0 && extension_bytes[extension - 1] == ' ') {
        --extension;
    }
    if (extension > 0) {
        name[length++] = '.';
        for (size_t i = 0; i < extension; ++i) {
            name[length++] = static_cast<char>(extension_bytes[i]);
        }
    }
    name[length] = 0;
    return length;
}

} // namespace zemrath::host
