/*
 * Turns the command tail into a drive letter and a subdirectory flag, and holds the root path. The
 * two are separate globals, so a caller must pass the letter to set_root_path after
 * read_run_options.
 */
#include "run_options.h"

#include "../console/services.h"
#include "drives.h"
#include "text_operations.h"

namespace zemrath {

RunOptions run_options;

namespace {

// No terminating zero: the length of 3 travels in the Text.
char root_path_bytes[3];

} // namespace

Text root_path() {
    return Text{root_path_bytes, sizeof root_path_bytes};
}

void set_root_path(char drive_letter) {
    root_path_bytes[0] = drive_letter;
    root_path_bytes[1] = ':';
    root_path_bytes[2] = '\\';
}

void read_run_options() {
    run_options.drive_letter = current_drive_letter().bytes[0];
    run_options.list_subdirectories = false;

    const Text typed = command_tail();
    if (typed.length == 0) {
        return;
    }
    char* tail_bytes = nullptr;
    reserve_text_buffer(TextUse::upper_case_tail, typed.length, tail_bytes);
    // Without a buffer the defaults set above stand.
    if (tail_bytes == nullptr) {
        return;
    }
    copy_bytes(tail_bytes, typed.bytes, typed.length);
    upper_case_ascii(tail_bytes, typed.length);
    const Text tail{tail_bytes, typed.length};

    const Size colon = find_text(tail, text_of(":"));
    // A colon at position 1 has no letter before it. For "C:" colon is 2, so the byte at position
    // 1 is taken.
    if (colon > 1) {
        run_options.drive_letter = middle_text(tail, colon - 1, 1).bytes[0];
    }
    if (find_text(tail, text_of("/S")) != 0) {
        run_options.list_subdirectories = true;
    }
}

} // namespace zemrath
