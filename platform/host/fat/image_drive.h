// A drive that is a FAT disk image or device: its volume opened once, read-only, and
// the DOS services of searches, directory probes and free space answered from it.
#pragma once

#include "console/services.h"
#include "platform/host/fat/volume.h"

#include <string>

namespace zemrath::host {

// Where an image drive's volume is: a FAT image file or block device, and the partition
// (1-4 primary, 5 on logical, 0 the first FAT one).
struct ImagePlace {
    const std::string& path;
    unsigned partition;
};

// The volume behind an image drive; null when it cannot be used as a FAT volume.
const FatVolume* image_volume(const ImagePlace& place);

// Why image_volume gives null for `place`, in words for the user; empty when it does not.
std::string image_problem(const ImagePlace& place);

// Find First Matching File in table entry `directory` of the image, into `found`.
void image_find_first(const ImagePlace& place, const char* pattern, Word attributes,
                      const DirectoryTable& table, Size directory, FindArea& found, Word& result);
// Find Next Matching File, continuing the last image search, into `found`.
void image_find_next(FindArea& found, Word& result);

// Whether `path` (from its leading backslash, without the drive) is a directory of the
// image.
bool image_directory_exists(const ImagePlace& place, const char* path);

} // namespace zemrath::host
