// Directory searches of a drive that is a host tree, in any order, over directory tables
// of any shape: names that exist and names that do not, directories reached through
// files, symbolic links and chains deeper than the searches keep open. Each search must
// give what a plain reading of the same directory gives: opened from the root one name
// at a time, never through a symbolic link, with nothing kept between searches.
#include "console/services.h"
#include "disk/directory_links.h"
#include "platform/host/drives/drives.h"
#include "platform/host/find_area/find_area.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zemrath;
using zemrath::host::result_no_more_files;
using zemrath::host::result_path_not_found;

std::string fixture_root;
int root_fd = -1;

// Names found in the fixture tree; an input names them by number so that the
// searches reach real directories often.
const char* const known_names[] = {"a",    "b",     "c",     ".hidden", "link_to_a",
                                   "file", "chain", "empty", "n\nl",    "long_" /* +250 */};
constexpr size_t known_name_count = sizeof known_names / sizeof known_names[0];
std::string long_name;

constexpr size_t chain_depth = 24; // more levels than the searches keep open
constexpr Size entry_limit = 64;
constexpr int entries_per_search_limit = 1000;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void make_directory(const std::string& path) {
    require(mkdir(path.c_str(), 0755) == 0);
}

void make_file(const std::string& path, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0);
    require(ftruncate(fd, static_cast<off_t>(size)) == 0);
    close(fd);
}

void prepare_tree() {
    char pattern[] = "/tmp/zemrath-search-fuzz-XXXXXX";
    require(mkdtemp(pattern) != nullptr);
    fixture_root = pattern;
    std::atexit([] { std::filesystem::remove_all(fixture_root); });
    const std::string& r = fixture_root;
    long_name = "long_" + std::string(250, 'x');
    make_directory(r + "/a");
    make_directory(r + "/a/b");
    make_directory(r + "/a/b/c");
    make_directory(r + "/.hidden");
    make_directory(r + "/empty");
    make_directory(r + "/n\nl");
    make_directory(r + "/" + long_name);
    make_file(r + "/file", 5000);
    make_file(r + "/a/file", 1);
    make_file(r + "/a/.hidden", 2);
    make_file(r + "/a/b/c/file", 3);
    require(symlink("a", (r + "/link_to_a").c_str()) == 0);
    std::string chain = r;
    for (size_t level = 0; level < chain_depth; ++level) {
        chain += "/chain";
        make_directory(chain);
        make_file(chain + "/file", level);
    }
    root_fd = open(r.c_str(), O_RDONLY | O_DIRECTORY);
    require(root_fd >= 0);
    setenv("ZEMRATH_DRIVE_Q", r.c_str(), 1);
    setenv("ZEMRATH_DRIVE_R", (r + "/empty").c_str(), 1);
    zemrath::host::discover_drives();
}

// Reads the input front to back; past its end every byte is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool ended() const { return at >= size; }
};

struct Table {
    DirectoryEntry entries[entry_limit];
    char names[entry_limit * 256];
    DirectoryTable table{entries, entry_limit, names, sizeof names, 0};
    Size count = 0;

    void add(Size parent, const char* name, size_t length) {
        DirectoryEntry& entry = entries[count];
        entry.parent = parent;
        entry.name_offset = table.name_bytes_used;
        entry.name_length = length;
        entry.bytes = 0;
        std::memcpy(names + table.name_bytes_used, name, length);
        table.name_bytes_used += length;
        link_directory_entry(table, count);
        ++count;
    }
};

// A name as a directory can hold one: 1 to 255 bytes, no "/" or zero byte, not "." or
// "..".
size_t read_name(Input& input, char (&name)[256]) {
    const uint8_t choice = input.next();
    if (choice < 0x80) {
        const size_t pick = choice % known_name_count;
        const std::string known = pick == known_name_count - 1 ? long_name : known_names[pick];
        std::memcpy(name, known.data(), known.size());
        return known.size();
    }
    size_t length = 1 + input.next() % 255;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = input.next();
        name[i] = byte == '/' || byte == 0 ? '_' : static_cast<char>(byte);
    }
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) {
        name[0] = '_';
    }
    return length;
}

struct Given {
    std::string name;
    Byte attribute;
    UnsignedFigure size;
    bool operator<(const Given& other) const { return name < other.name; }
    bool operator==(const Given& other) const {
        return name == other.name && attribute == other.attribute && size == other.size;
    }
};

// What a search of table entry `directory` should give; false when the directory
// cannot be reached.
bool expected_listing(const Table& table, Size directory, Word attributes,
                      std::vector<Given>& expected) {
    std::vector<Size> way;
    for (Size at = directory; at != 0; at = table.entries[at].parent) {
        way.push_back(at);
    }
    struct stat root_status {};
    require(fstat(root_fd, &root_status) == 0);
    int fd = dup(root_fd);
    for (auto step = way.rbegin(); step != way.rend() && fd >= 0; ++step) {
        const DirectoryEntry& entry = table.entries[*step];
        const std::string name(table.names + entry.name_offset, entry.name_length);
        const int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = inner;
    }
    if (fd < 0) {
        return false;
    }
    DIR* listing = fdopendir(fd);
    require(listing != nullptr);
    rewinddir(listing); // a duplicate of the root shares its reading position
    if (directory != 0) {
        expected.push_back({".", attribute_directory, 0});
        expected.push_back({"..", attribute_directory, 0});
    }
    while (const dirent* record = readdir(listing)) {
        const std::string name = record->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        require(fstatat(dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0);
        const Byte hidden = name[0] == '.' ? attribute_hidden : 0;
        if (hidden != 0 && (attributes & attribute_hidden) == 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if ((attributes & attribute_directory) == 0 || status.st_dev != root_status.st_dev) {
                continue;
            }
            expected.push_back({name, static_cast<Byte>(attribute_directory | hidden), 0});
        } else {
            expected.push_back({name, hidden, static_cast<UnsignedFigure>(status.st_size)});
        }
    }
    closedir(listing);
    return true;
}

void check_search(const Table& table, const char* pattern, Word attributes, Size directory,
                  FindArea& found) {
    std::vector<Given> given;
    Word result = 0;
    find_first_matching_file(pattern, attributes, table.table, directory, result);
    while (result == 0) {
        require(given.size() < entries_per_search_limit);
        require(strnlen(found.name, sizeof found.name) < sizeof found.name);
        given.push_back({found.name, found.attribute, found.size});
        find_next_matching_file(result);
    }
    const bool drive_named = (pattern[0] == 'Q' || pattern[0] == 'q') && pattern[1] == ':';
    std::vector<Given> expected;
    if (!drive_named) {
        require(result == result_path_not_found && given.empty());
    } else if (attributes == attribute_volume_label) {
        // The fixture is no file system's root: it has no label.
        require(result == result_no_more_files && given.empty());
    } else if (!expected_listing(table, directory, attributes, expected)) {
        require(result != 0 && result != result_no_more_files && given.empty());
    } else {
        require(result == result_no_more_files);
        std::sort(given.begin(), given.end());
        std::sort(expected.begin(), expected.end());
        require(given == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size};
    // Large, so kept from one input to the next; but emptied whole, as a run's table
    // starts: nothing of an earlier input's entries may show through.
    static Table table;
    std::memset(table.entries, 0, sizeof table.entries);
    std::memset(table.names, 0, sizeof table.names);
    table.count = 0;
    table.table.name_bytes_used = 0;
    table.add(0, "", 0);

    // The table: each entry below an earlier one, as the breadth-first walk makes it.
    const size_t entries = 1 + input.next() % (entry_limit - 1);
    char name[256];
    for (size_t i = 1; i < entries; ++i) {
        const Size parent = input.next() % table.count;
        const size_t length = read_name(input, name);
        table.add(parent, name, length);
    }

    FindArea found{};
    set_disk_transfer_address(disk_transfer_address_of(found));
    // The searches keep the directories they opened by table index, for the one table
    // of a run; a search of another drive lets them go, so this input's table starts
    // afresh.
    Word result = 0;
    find_first_matching_file("R:\\*.*", attribute_directory, table.table, 0, result);
    // Then searches of its entries in the order the input gives.
    while (!input.ended()) {
        const uint8_t how = input.next();
        const Size directory = input.next() % table.count;
        const char letters[] = {'Q', 'q', '@', '1', 0};
        const char pattern[] = {
            letters[how % 5], static_cast<char>((how & 0x08) ? ':' : '\\'), '\\', '*', '.', '*', 0};
        const Word attributes = (how & 0x10)
                                    ? attribute_volume_label
                                    : static_cast<Word>((how & 0x20 ? attribute_hidden : 0) |
                                                        (how & 0x40 ? attribute_directory : 0));
        check_search(table, pattern, attributes, directory, found);
    }
    return 0;
}
