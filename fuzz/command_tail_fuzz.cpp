// The command line is whatever the user typed: any bytes, any length. The tail is read
// into the run options and its drive checked against the Linux drives, from working
// directories shallow and deeper than a DOS path can say. The drive check must leave
// the default drive as it found it and answer by the drive's root alone.
#include "console/services.h"
#include "driver/drives.h"
#include "driver/run_options.h"
#include "platform/host/drives/drives.h"

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const uint8_t* tail_bytes = nullptr;
size_t tail_length = 0;
std::jmp_buf run_ended;
std::vector<std::string> working_directories;
std::string fixture_root;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void make_directory(const std::string& path) {
    require(mkdir(path.c_str(), 0755) == 0);
}

// D: a directory tree, E: a path to nothing, F: a plain file; the working directory
// is somewhere on D:.
void prepare_drives() {
    char pattern[] = "/tmp/zemrath-tail-fuzz-XXXXXX";
    require(mkdtemp(pattern) != nullptr);
    const std::string root = pattern;
    fixture_root = root;
    std::atexit([] { std::filesystem::remove_all(fixture_root); });
    make_directory(root + "/d");
    std::string deep = root + "/d";
    working_directories.push_back(deep);
    deep += "/sub";
    make_directory(deep);
    working_directories.push_back(deep);
    for (int level = 0; level < 4; ++level) {
        deep += "/level_of_twenty_bytes";
        make_directory(deep);
    }
    working_directories.push_back(deep);
    const std::string file = root + "/f";
    std::FILE* created = std::fopen(file.c_str(), "w");
    require(created != nullptr);
    std::fclose(created);
    setenv("ZEMRATH_DRIVE_D", (root + "/d").c_str(), 1);
    setenv("ZEMRATH_DRIVE_E", (root + "/missing").c_str(), 1);
    setenv("ZEMRATH_DRIVE_F", file.c_str(), 1);
    require(chdir(working_directories[1].c_str()) == 0);
    zemrath::host::discover_drives();
}

} // namespace

namespace zemrath {

void read_command_tail(const char*& bytes, Size& length) {
    bytes = reinterpret_cast<const char*>(tail_bytes);
    length = tail_length;
}

void resize_memory_block() {}

void terminate_with_return_code(Byte) {
    std::longjmp(run_ended, 1);
}

} // namespace zemrath

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_drives();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zemrath;
    if (size == 0) {
        return 0;
    }
    require(chdir(working_directories[data[0] % working_directories.size()].c_str()) == 0);
    tail_bytes = data + 1;
    tail_length = size - 1;
    if (setjmp(run_ended) != 0) {
        return 0;
    }

    read_run_options();
    set_root_path(run_options.drive_letter);
    Byte before = 0;
    get_current_default_drive(before);
    const bool exists = directory_exists(root_path());
    Byte after = 0;
    get_current_default_drive(after);
    require(after == before);

    switch (run_options.drive_letter) {
    case 'D':
        require(exists);
        break;
    case 'E':
    case 'F':
        require(!exists);
        break;
    default:
        if (run_options.drive_letter < 'A' || run_options.drive_letter > 'Z') {
            require(!exists);
        }
    }
    return 0;
}
