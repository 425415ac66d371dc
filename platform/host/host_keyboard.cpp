// The keyboard is standard input. From a terminal, each key press (an escape sequence
// for cursor and function keys) becomes the PC key text and waits in a small queue, as
// in the PC's keyboard buffer; from a file or a pipe, every byte is one key.
#include "../../console/services.h"
#include "host_key_sequences.h"
#include "host_output.h"
#include "host_terminal.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace zemrath {

namespace {

// A lone Esc is told from the start of a sequence by the silence after it.
constexpr long lone_escape_ms = 50;
// How long one idle wait gives the processor back before the caller looks again.
constexpr int idle_ms = 100;

constexpr size_t sent_capacity = 64;
// Bytes the terminal sent that do not yet make a whole key.
uint8_t sent[sent_capacity];
size_t sent_count = 0;
timespec last_arrival{};

// Whole keys, as the bytes that Character Input Without Echo hands out one by one.
constexpr size_t queue_capacity = 2 * sent_capacity;
uint8_t queue[queue_capacity];
size_t queue_start = 0;
size_t queue_count = 0;

bool input_ended = false;

void push_key_byte(uint8_t byte) {
    queue[(queue_start + queue_count) % queue_capacity] = byte;
    ++queue_count;
}

uint8_t pop_key_byte() {
    const uint8_t byte = queue[queue_start];
    queue_start = (queue_start + 1) % queue_capacity;
    --queue_count;
    return byte;
}

long milliseconds_since(const timespec& then) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

// poll(2) on standard input; false on a timeout or an interruption.
bool input_readable(int timeout_ms) {
    pollfd watched{0, POLLIN, 0};
    return poll(&watched, 1, timeout_ms) > 0 && watched.revents != 0;
}

// One read of what the terminal has sent; an end or an error means no key can come.
void read_sent_bytes() {
    const ssize_t got = read(0, sent + sent_count, sent_capacity - sent_count);
    if (got > 0) {
        sent_count += static_cast<size_t>(got);
        clock_gettime(CLOCK_MONOTONIC, &last_arrival);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended = true;
    }
}

void translate_sent_bytes(bool more_may_follow) {
    while (sent_count > 0 && queue_capacity - queue_count >= 2) {
        const host::TerminalKey key = host::read_terminal_key(sent, sent_count, more_may_follow);
        if (!key.complete) {
            return;
        }
        for (size_t i = 0; i < key.length; ++i) {
            push_key_byte(key.text[i]);
        }
        for (size_t i = key.consumed; i < sent_count; ++i) {
            sent[i - key.consumed] = sent[i];
        }
        sent_count -= key.consumed;
    }
}

// In key mode: waits up to timeout_ms (-1: no limit) for the terminal to send
// something, then makes whole keys of it. A begun sequence is given its 50 ms.
void gather_terminal_keys(int timeout_ms) {
    if (queue_count > 0) {
        return;
    }
    if (sent_count == 0 && !input_ended) {
        if (!input_readable(timeout_ms)) {
            return;
        }
        read_sent_bytes();
    } else if (sent_count < sent_capacity && !input_ended && input_readable(0)) {
        read_sent_bytes();
    }
    translate_sent_bytes(!input_ended);
    while (queue_count == 0 && sent_count > 0) {
        const long left = lone_escape_ms - milliseconds_since(last_arrival);
        if (left <= 0 || input_ended) {
            translate_sent_bytes(false);
            return;
        }
        if (input_readable(static_cast<int>(left))) {
            read_sent_bytes();
        }
        translate_sent_bytes(!input_ended);
    }
}

// Not a terminal: the next byte, if one is there, is the next key.
void take_input_byte(bool wait) {
    if (input_ended || (!wait && !input_readable(0))) {
        return;
    }
    uint8_t byte = 0;
    for (;;) {
        const ssize_t got = read(0, &byte, 1);
        if (got == 1) {
            push_key_byte(byte);
            return;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        input_ended = true;
        return;
    }
}

void pause_briefly() {
    poll(nullptr, 0, idle_ms);
}

// Where key mode is not held for the whole run, it stays on between an idle wait and
// the key that ends the wait, so that no key typed in the meantime is echoed or held
// back for a line end.
bool wait_under_way = false;
// The next byte handed out is the scan code of an extended key.
bool scan_code_next = false;

void gather_from_terminal(int timeout_ms) {
    if (host::terminal_is_ours()) {
        host::enter_key_mode();
        gather_terminal_keys(timeout_ms);
    } else {
        host::leave_key_mode();
        if (timeout_ms != 0) {
            pause_briefly();
        }
    }
}

void key_handed_out(uint8_t byte) {
    scan_code_next = !scan_code_next && byte == 0;
    if (!scan_code_next) {
        wait_under_way = false;
        host::leave_key_mode();
    }
}

} // namespace

void check_standard_input_status(bool& waiting) {
    if (queue_count == 0) {
        if (!host::input_is_terminal()) {
            take_input_byte(false);
        } else {
            gather_from_terminal(0);
        }
    }
    waiting = queue_count > 0;
    // A waiting key is read next, still in key mode.
    if (!waiting && !wait_under_way) {
        host::leave_key_mode();
    }
}

void character_input_without_echo(Byte& character) {
    // The user sees everything written before the program waits for a key.
    host::flush_standard_output();
    while (queue_count == 0 && !input_ended) {
        if (!host::input_is_terminal()) {
            take_input_byte(true);
        } else {
            gather_from_terminal(idle_ms);
        }
    }
    // Past the end of the input every read gives Enter, never a key that would start
    // an extended key or stop the run.
    character = queue_count > 0 ? pop_key_byte() : 0x0D;
    key_handed_out(character);
}

void idle_while_waiting_for_key(bool& key_can_come) {
    host::flush_standard_output();
    if (queue_count == 0 && !input_ended) {
        if (!host::input_is_terminal()) {
            input_readable(idle_ms);
        } else {
            wait_under_way = true;
            gather_from_terminal(idle_ms);
        }
    }
    key_can_come = queue_count > 0 || !input_ended;
    if (!key_can_come) {
        wait_under_way = false;
        host::leave_key_mode();
    }
}

} // namespace zemrath
