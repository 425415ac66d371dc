#include "host_terminal.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

bool terminal_input = false;
// The settings found when key mode began. Key mode changes with the signals below
// blocked, so a handler sees these and key_mode_on always in step.
termios user_settings{};
volatile sig_atomic_t key_mode_on = 0;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void put_back_user_settings() {
    if (key_mode_on != 0) {
        tcsetattr(0, TCSANOW, &user_settings);
        key_mode_on = 0;
    }
}

struct SignalsHeld {
    sigset_t before{};
    SignalsHeld() {
        sigset_t held{};
        sigemptyset(&held);
        for (int number : ending_signals) {
            sigaddset(&held, number);
        }
        sigaddset(&held, SIGTSTP);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

void set_action(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    sigaction(number, &action, nullptr);
}

// The terminal first, then the signal's own default course, so the parent sees how the
// program ended.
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

// While the job is stopped the terminal has the user's settings; a key read still
// under way takes key mode up again by itself.
void stop_process(int number) {
    const int saved_errno = errno;
    put_back_user_settings();
    set_action(number, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(number); // stops here until SIGCONT
    install_stop_handler();
    errno = saved_errno;
}

bool inherited_as_ignored(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void prepare_terminal() {
    terminal_input = isatty(0) == 1;
    if (!terminal_input) {
        return;
    }
    // A signal the parent told us to ignore stays ignored (nohup, background jobs).
    for (int number : ending_signals) {
        if (!inherited_as_ignored(number)) {
            set_action(number, end_by_signal);
        }
    }
    if (!inherited_as_ignored(SIGTSTP)) {
        install_stop_handler();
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
    const pid_t foreground = tcgetpgrp(0);
    // No job control on a terminal that is not the controlling one.
    return foreground == -1 || foreground == getpgrp();
}

void enter_key_mode() {
    if (!terminal_input || key_mode_on != 0) {
        return;
    }
    const SignalsHeld held;
    if (tcgetattr(0, &user_settings) != 0) {
        return;
    }
    termios keys = user_settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the poll stay in the input queue.
    if (tcsetattr(0, TCSANOW, &keys) == 0) {
        key_mode_on = 1;
    }
}

void leave_key_mode() {
    if (key_mode_on == 0) {
        return;
    }
    const SignalsHeld held;
    put_back_user_settings();
}

} // namespace zemrath::host
