// The end of a run, written once: each room that leaves something to undo or to say
// (the progress row, the terminal's key mode, the reading threads, the note on what
// could not be read) registers it here, and every normal way out runs the list in one
// fixed order. Signal handlers keep their own minimal restore.
#pragma once

namespace zemrath::host {

// Why the run ends, for the steps that depend on it.
enum class RunEndCause {
    finished,    // the report's end, Esc, a refusal, or exit()
    write_error, // standard output could not be written
    reader_gone, // the reader of a pipe or socket went away
};

// The steps in the order they run; one function each.
enum class RunEndStep {
    progress_row,
    terminal,
    readers,
    image_notes,
    unreadable_note,
    count,
};

using RunEndAction = void (*)(RunEndCause cause);

// Sets what `step` does; a later call replaces it. The first call also makes exit()
// run the list.
void at_run_end(RunEndStep step, RunEndAction action);

// Runs every registered step once, in order; a second call does nothing. For exit()
// and for the ends below.
void run_end_steps(RunEndCause cause);

// Runs the steps and ends the process with `status` at once.
[[noreturn]] void end_process(int status, RunEndCause cause);

} // namespace zemrath::host
