// Runs the program on the scripted machine for a tree description and writes what it
// printed, byte for byte, to standard output. The DOSBox tests build a disk image from
// the same description and compare what ZEMRATH.EXE prints there with this.
//
//   parity_tool <description file> <drive letter> <command tail> <key file>
//
// Description lines (paths relative to the root, backslashes):
//   capacity <sectors per cluster> <bytes per sector> <total clusters> <free clusters>
//   label <volume label>
//   dir <path> [attribute letters R H S A]
//   file <path> <size> [attribute letters]
//   unreadable <path>: a directory whose search fails with "path not found"
#include "fake_machine.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace zemrath;

Byte attribute_of(const std::string& letters) {
    Byte attribute = 0;
    for (const char letter : letters) {
        switch (letter) {
        case 'R':
            attribute |= attribute_read_only;
            break;
        case 'H':
            attribute |= attribute_hidden;
            break;
        case 'S':
            attribute |= attribute_system;
            break;
        case 'A':
            attribute |= attribute_archive;
            break;
        default:
            break;
        }
    }
    return attribute;
}

bool load_description(const char* file_name, char letter) {
    std::ifstream description(file_name);
    if (!description) {
        std::cerr << "cannot read " << file_name << "\n";
        return false;
    }
    fake::FakeDrive& target = fake::add_drive(letter);
    const std::string root = std::string(1, target.letter) + ":\\";
    std::string line;
    int line_number = 0;
    while (std::getline(description, line)) {
        ++line_number;
        std::istringstream fields(line);
        std::string kind;
        if (!(fields >> kind) || kind[0] == '#') {
            continue;
        }
        if (kind == "capacity") {
            fake::FakeDrive& where = fake::drive(letter);
            fields >> where.sectors_per_cluster >> where.bytes_per_sector >> where.total_clusters >>
                where.free_clusters;
        } else if (kind == "label") {
            fields >> fake::drive(letter).label;
        } else if (kind == "dir") {
            std::string path;
            std::string letters;
            fields >> path >> letters;
            fake::add_directory(root + path, attribute_directory | attribute_of(letters));
        } else if (kind == "unreadable") {
            std::string path;
            fields >> path;
            fake::directory(root + path).search_error = 3;
        } else if (kind == "file") {
            std::string path;
            uint32_t size = 0;
            std::string letters;
            if (!(fields >> path >> size)) {
                std::cerr << file_name << ":" << line_number << ": file needs a path and a size\n";
                return false;
            }
            if (!(fields >> letters)) {
                letters = "A";
            }
            const size_t last = path.rfind('\\');
            const std::string folder =
                last == std::string::npos ? root : root + path.substr(0, last);
            const std::string name = last == std::string::npos ? path : path.substr(last + 1);
            fake::add_file(folder, name, size, attribute_of(letters));
        } else {
            std::cerr << file_name << ":" << line_number << ": unknown line\n";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || argv[2][0] == 0) {
        std::cerr << "usage: parity_tool <description> <drive letter> <command tail> <key file>\n";
        return 2;
    }
    fake::reset();
    if (!load_description(argv[1], argv[2][0])) {
        return 2;
    }
    fake::machine.command_tail = argv[3];
    std::ifstream key_file(argv[4], std::ios::binary);
    if (!key_file) {
        std::cerr << "cannot read " << argv[4] << "\n";
        return 2;
    }
    const std::string keys{std::istreambuf_iterator<char>(key_file),
                           std::istreambuf_iterator<char>()};
    for (const char key : keys) {
        fake::machine.keys.push_back(static_cast<Byte>(key));
    }
    const int exit_code = fake::run();
    std::fwrite(fake::machine.output.data(), 1, fake::machine.output.size(), stdout);
    return exit_code == 0 ? 0 : 3;
}
