#pragma once

#include "../console/text.h"

namespace zemrath {

struct RunOptions {
    char drive_letter;
    bool list_subdirectories;
};

extern RunOptions run_options;

// The drive letter followed by ":\".
Text root_path();
void set_root_path(char drive_letter);

// Fills run_options from the command tail; the default drive is the current one.
void read_run_options();

} // namespace zemrath
