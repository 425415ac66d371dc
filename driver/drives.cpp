#include "drives.h"

#include "../console/services.h"
#include "text_operations.h"

namespace zemrath {

namespace {

// The longest path Change Current Directory takes, and its terminator.
constexpr Size probe_path_limit = 66;

} // namespace

Text current_drive_letter() {
    Byte drive_number = 0;
    get_current_default_drive(drive_number);
    return char_text(static_cast<Word>('A' + drive_number));
}

bool directory_exists(Text path) {
    if (path.length == 0) {
        return false;
    }
    char probe_path[probe_path_limit + 1];
    const Size probe_length = length_before_zero(
        path.bytes, path.length < probe_path_limit ? path.length : probe_path_limit);
    copy_bytes(probe_path, path.bytes, probe_length);
    probe_path[probe_length] = 0;

    Byte remembered_drive = 0;
    get_current_default_drive(remembered_drive);
    if (path.length >= 3 && path.bytes[1] == ':') {
        select_disk(select_disk_number(path.bytes[0]));
    }

    // The remembered directory is "\" and what the service returned; the service may
    // fail on an empty drive and leave its buffer untouched, and then there is nothing
    // to go back to.
    char remembered_directory[1 + current_directory_buffer_size];
    remembered_directory[0] = '\\';
    char returned[current_directory_buffer_size];
    returned[0] = 0;
    Word read_result = 0;
    get_current_directory(returned, read_result);
    const bool directory_known = read_result == 0;
    if (directory_known) {
        const Size length = length_before_zero(returned, current_directory_buffer_size - 1);
        copy_bytes(remembered_directory + 1, returned, length);
        remembered_directory[1 + length] = 0;
    }

    bool changed = false;
    change_current_directory(probe_path, changed);

    if (directory_known) {
        bool restored = false;
        change_current_directory(remembered_directory, restored);
    }
    select_disk(remembered_drive);
    return changed;
}

} // namespace zemrath
