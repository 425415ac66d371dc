// Which mounted file systems take the automatic drive letters C: to Z:.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zemrath::host {

// C: to Z:, the letters a mount table can give.
inline constexpr size_t lettered_drive_count = 24;

// The roots of C:, D:, ... as a mount table in the kernel's mountinfo form gives them:
// "/" for C:, then each other real file system once, in mount-point order. Real are
// disks, overlays and network file systems; not proc, sysfs, tmpfs and the other
// pseudo file systems.
std::vector<std::string> lettered_mount_points(const char* mount_table);

} // namespace zemrath::host
