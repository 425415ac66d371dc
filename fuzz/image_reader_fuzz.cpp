// Any bytes as a disk image: the bare volume and the partitions it may hold are opened,
// and every directory reached from each root is read through the search rules of the
// walk, with the same guard against chains and trees that lead back on themselves.
// Reaches the partition table, the boot sector, the FAT's counting pass and its block
// cache, and the directory reader of platform/host/fat.
#include "platform/host/fat/directory.h"
#include "platform/host/fat/volume.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using namespace zemrath;
using namespace zemrath::host;

// Far more directories than the seeds hold; keeps one input's run short.
constexpr size_t directory_limit = 2048;

void walk(const FatVolume& volume) {
    ClusterClaims claims;
    std::unordered_set<uint32_t> searched{0};
    std::vector<uint32_t> queue{0};
    SearchRule rule{};
    make_search_rule(
        "*.*", 3,
        attribute_hidden | attribute_system | attribute_volume_label | attribute_directory, rule);
    static DirectoryReader reader;
    for (size_t next = 0; next < queue.size() && next < directory_limit; ++next) {
        reader.claims = &claims;
        reader.check_claims = next != 0;
        if (!open_fat_directory(volume, queue[next], reader)) {
            continue;
        }
        FatEntry entry{};
        while (next_fat_entry(reader, entry) == EntryRead::entry) {
            if (!search_finds(rule, entry)) {
                continue;
            }
            char name[13];
            const size_t length = packed_name(entry, name);
            if (length > 12 || name[length] != 0) {
                __builtin_trap();
            }
            const bool directory =
                (entry.attribute & (attribute_directory | attribute_volume_label)) ==
                attribute_directory;
            if (directory && !is_dot_entry(entry) && is_data_cluster(volume, entry.first_cluster) &&
                searched.insert(entry.first_cluster).second) {
                queue.push_back(entry.first_cluster);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("image", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        return 0;
    }
    for (const unsigned partition : {0U, 1U, 2U, 4U, 5U, 6U, 9U}) {
        FatVolume volume;
        if (open_fat_volume(fd, size, partition, volume)) {
            walk(volume);
        }
    }
    return 0;
}
