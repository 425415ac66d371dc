#include "platform/host/terminal/key_mode.h"

#include "platform/host/ending/ending.h"
#include "platform/host/terminal/output_sinks.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

bool terminal_input = false;
// Key mode from the start of the run to its end, so that keys typed while the walk runs
// are neither echoed into the report nor taken as a line; they wait for the next look.
bool held_for_run = false;
// The settings found when key mode began. Key mode changes with the signals below
// blocked, so a handler sees these and key_mode_on always in step.
termios user_settings{};
volatile sig_atomic_t key_mode_on = 0;
volatile sig_atomic_t continued = 0;

// Every signal whose default course ends the process and that a handler can catch.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGABRT, SIGSEGV,
                                  SIGBUS,  SIGFPE,  SIGILL,    SIGTRAP, SIGSYS,  SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

bool foreground() {
    const pid_t group = tcgetpgrp(0);
    // No job control on a terminal that is not the controlling one.
    return group == -1 || group == getpgrp();
}

// A job that the shell has put in the background (stopped by a signal no handler sees,
// then continued there) leaves the settings to the shell, which has its own back.
void put_back_user_settings() {
    if (key_mode_on != 0) {
        if (foreground()) {
            tcsetattr(0, TCSANOW, &user_settings);
        }
        key_mode_on = 0;
    }
}

void take_key_mode() {
    if (!terminal_input || key_mode_on != 0 || !foreground()) {
        return;
    }
    if (tcgetattr(0, &user_settings) != 0) {
        return;
    }
    termios keys = user_settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before stay in the input queue.
    if (tcsetattr(0, TCSANOW, &keys) == 0) {
        key_mode_on = 1;
    }
}

void hold_signals(sigset_t& before) {
    sigset_t held{};
    sigemptyset(&held);
    for (int number : ending_signals) {
        sigaddset(&held, number);
    }
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &before);
}

struct SignalsHeld {
    sigset_t before{};
    SignalsHeld() { hold_signals(before); }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

void set_action(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Within a handler the others wait, so the settings change only once at a time.
    if (handler != SIG_DFL) {
        for (int other : ending_signals) {
            sigaddset(&action.sa_mask, other);
        }
        sigaddset(&action.sa_mask, SIGTSTP);
        sigaddset(&action.sa_mask, SIGCONT);
    }
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    sigaction(number, &action, nullptr);
}

// The terminal first, then the signal's own default course, so the parent sees how the
// program ended. A fault raised by an instruction comes again as soon as the handler
// returns, and then ends the process.
void end_by_signal(int number) {
    const int saved_errno = errno;
    put_back_user_settings();
    set_action(number, SIG_DFL);
    raise(number); // delivered as soon as this handler returns
    errno = saved_errno;
}

void stop_process(int number);

void install_stop_handler() {
    set_action(SIGTSTP, stop_process);
}

// While the job is stopped the terminal has the user's settings.
void stop_process(int number) {
    const int saved_errno = errno;
    put_back_user_settings();
    set_action(number, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(number); // stops here until SIGCONT
    continued = 1;
    install_stop_handler();
    if (held_for_run) {
        take_key_mode();
    }
    errno = saved_errno;
}

// Continued, perhaps from a stop that was not Ctrl-Z, perhaps into the foreground
// from the background: the mode comes back once the terminal is the job's.
void continue_process(int) {
    const int saved_errno = errno;
    if (held_for_run) {
        take_key_mode();
    }
    errno = saved_errno;
}

bool inherited_as_ignored(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A signal with a handler of its own already (a sanitizer's) keeps it.
bool has_default_action(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
           (current.sa_flags & SA_SIGINFO) == 0;
}

} // namespace

void prepare_terminal() {
    terminal_input = isatty(0) == 1;
    if (!terminal_input) {
        return;
    }
    // A signal the parent told us to ignore stays ignored (nohup, background jobs).
    for (int number : ending_signals) {
        if (has_default_action(number)) {
            set_action(number, end_by_signal);
        }
    }
    if (!inherited_as_ignored(SIGTSTP)) {
        install_stop_handler();
    }
    at_run_end(RunEndStep::terminal, [](RunEndCause) { restore_terminal(); });
    held_for_run = !standard_output_is_stream();
    if (held_for_run) {
        const SignalsHeld held;
        set_action(SIGCONT, continue_process);
        take_key_mode();
    }
}

void restore_terminal() {
    const SignalsHeld held;
    put_back_user_settings();
}

bool input_is_terminal() {
    return terminal_input;
}

bool terminal_is_ours() {
    return foreground();
}

void enter_key_mode() {
    if (key_mode_on != 0) {
        return;
    }
    const SignalsHeld held;
    take_key_mode();
}

bool take_continued() {
    if (continued == 0) {
        return false;
    }
    continued = 0;
    return true;
}

void leave_key_mode() {
    if (key_mode_on == 0 || held_for_run) {
        return;
    }
    const SignalsHeld held;
    put_back_user_settings();
}

} // namespace zemrath::host
