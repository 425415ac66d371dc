// The small files and folders of /proc and /sys, read with one descriptor at a time and
// with little stack: the survey runs where a user's limits may leave few of either.
#pragma once

#include <string>
#include <vector>

namespace zemrath::host {

// Why a file that should be there could not be read (no descriptor left, no memory):
// the first such error and its path. A file that does not exist is no fault: a machine
// without the device has no file for it.
struct KernelFileFault {
    int error = 0;
    std::string path;
};

// The file's text, up to `limit` bytes; false when it is absent or could not be read,
// the latter also noted in `fault` unless a fault is noted there already.
bool read_kernel_file(const std::string& path, std::string& text, KernelFileFault& fault,
                      size_t limit = 4096);
// The file's first line, without its end; empty when it cannot be read.
std::string first_line_of(const std::string& path, KernelFileFault& fault);
// The names in a folder but "." and "..", sorted, read to the end before the folder is
// closed; false (and `fault` as above) when the folder cannot be read.
bool read_kernel_folder(const std::string& path, std::vector<std::string>& names,
                        KernelFileFault& fault);

// One line on standard error saying that `figure` could not be read, and why.
void note_unread_figure(const char* figure, const KernelFileFault& fault);

} // namespace zemrath::host
