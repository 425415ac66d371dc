/*
 * Reads small kernel files and folders whole into memory and closes each descriptor before handing
 * back the result. Failures go through one filter that drops plain absence and keeps the first
 * real error, so a caller can pass a single fault through a series of reads and report it once at
 * the end. The boolean result says only whether there is anything to use; the fault says whether
 * something present went unread.
 */
#include "platform/host/machine/kernel_files.h"

#include "platform/host/terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace zemrath::host {

namespace {

bool is_absence(int error) {
    return error == ENOENT || error == ENOTDIR;
}

void note(KernelFileFault& fault, int error, const std::string& path) {
    // Once an error is held, later ones are dropped, so the error and the path stay a matching
    // pair.
    if (fault.error == 0 && !is_absence(error)) {
        fault.error = error;
        fault.path = path;
    }
}

} // namespace

bool read_kernel_file(const std::string& path, std::string& text, KernelFileFault& fault,
                      size_t limit) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        note(fault, errno, path);
        return false;
    }
    // On the heap, not the stack; sysfs gives a whole attribute in one read, /proc a
    // page at a time.
    try {
        text.resize(limit);
    } catch (const std::bad_alloc&) {
        note(fault, ENOMEM, path);
        close(fd);
        return false;
    }
    size_t length = 0;
    // One read may return less than asked, so reading goes on until a zero count or the limit. A
    // longer file is cut at the limit and still counts as success.
    while (length < limit) {
        const ssize_t got = ::read(fd, text.data() + length, limit - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            note(fault, errno, path);
            close(fd);
            text.clear();
            return false;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<size_t>(got);
    }
    close(fd);
    text.resize(length);
    return true;
}

std::string first_line_of(const std::string& path, KernelFileFault& fault) {
    std::string text;
    if (!read_kernel_file(path, text, fault)) {
        return {};
    }
    // Without a newline, find gives npos, the largest size_t, so the minimum keeps the whole text.
    text.resize(std::min(text.find('\n'), text.size()));
    return text;
}

bool read_kernel_folder(const std::string& path, std::vector<std::string>& names,
                        KernelFileFault& fault) {
    names.clear();
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        note(fault, errno, path);
        return false;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(folder);
    if (error != 0) {
        note(fault, error, path);
        names.clear();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

void note_unread_figure(const char* figure, const KernelFileFault& fault) {
    if (fault.error == 0) {
        return;
    }
    const std::string line = std::string("zemrath: ") + figure + " could not be read (" +
                             fault.path + ": " + std::strerror(fault.error) + ")\n";
    write_to_standard_error(line.data(), line.size());
}

} // namespace zemrath::host
