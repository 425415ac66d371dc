/*
 * Carries one run from start to finish: the options choose a drive, the drive is checked, and the
 * surveys and report follow only if both checks pass.
 */
#include "run.h"

#include "../console/console.h"
#include "../console/services.h"
#include "../disk/capacity.h"
#include "../disk/walk.h"
#include "../report/summary.h"
#include "banner.h"
#include "drives.h"
#include "end_run.h"
#include "run_options.h"
#include "text_operations.h"

namespace zemrath {

void run_zemrath() {
    resize_memory_block();
    print_banner();
    show_cursor();
    cursor_to_column_one();

    read_run_options();
    set_root_path(run_options.drive_letter);

    if (!directory_exists(root_path())) {
        print_line(text_of("Invalid Drive Specified"));
        end_run();
    }
    // The letter is the pattern, so A gives 1, B gives 2 and C gives 0.
    if (find_text(text_of("AB"), Text{&run_options.drive_letter, 1}) > 0) {
        print_line(text_of("Cannot check floppy drives"));
        end_run();
    }

    survey_capacity(run_options.drive_letter);
    survey_directories();
    print_report();
}

} // namespace zemrath
