// A drive that is a FAT disk image or device: its volume opened once, read-only, and
// the DOS services of searches, directory probes and free space answered from it.
#pragma once

#include "../../console/services.h"
#include "host_drives.h"
#include "host_fat_volume.h"

namespace zemrath::host {

// The volume behind an image drive; null when it cannot be used as a FAT volume.
const FatVolume* image_volume(const HostDrive& drive);

// Find First Matching File in table entry `directory` of the image, into `found`.
void image_find_first(const HostDrive& drive, const char* pattern, Word attributes,
                      const DirectoryTable& table, Size directory, FindArea& found, Word& result);
// Find Next Matching File, continuing the last image search, into `found`.
void image_find_next(FindArea& found, Word& result);

// Whether `path` (from its leading backslash, without the drive) is a directory of the
// image.
bool image_directory_exists(const HostDrive& drive, const char* path);

} // namespace zemrath::host
