// Drive letters on Linux: C: is the file system at /, D: onwards the other real mounted
// file systems in mount-point order, and ZEMRATH_DRIVE_<L> maps any letter to any
// directory, or to a FAT disk image or device (`path`, or `path@N` for partition N).
#pragma once

#include "platform/host/drives/volume_label.h"

#include <string>

namespace zemrath::host {

struct HostDrive {
    std::string root;       // absolute host path of the drive's root directory
    bool file_system_root;  // the root is the root of a mounted file system
    bool image = false;     // root is a FAT image file or device, read by the program itself
    unsigned partition = 0; // of the image: 1-4 primary, 5 on logical, 0 the first FAT
    std::string refusal;    // for a mapping that names nothing: why, for the user
};

// The drive of a letter (either case), or null when the letter names no drive.
const HostDrive* drive_of_letter(char letter);
// The drive number (0 = A) whose root holds the working directory.
unsigned char default_drive_number();

// The working directory, absolute; empty when it cannot be told.
std::string working_directory();

// True when the directory `root` is `path` or holds it (both absolute, canonical).
bool holds(const std::string& root, const std::string& path);

// Reads the mount table and the environment; called once at start-up.
void discover_drives();
// Maps `letter` to `path` for this run as ZEMRATH_DRIVE_<letter>=path does, in place
// of whatever the letter named before.
void map_drive(char letter, const std::string& path);

// Why the root of the drive `letter` cannot be entered, as one line for standard error
// that names the letter, the host path and the cause.
std::string drive_refusal_line(char letter);

// How many threads read the directories of the drive whose root is open as `root_fd`:
// ZEMRATH_THREADS when set (1 reads on the walk's own thread only), otherwise one on a
// rotating disk and the processors at hand, at most eight, elsewhere.
unsigned reading_threads(int root_fd);

} // namespace zemrath::host
