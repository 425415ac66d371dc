// The keyboard is standard input. From a terminal, each key press (an escape sequence
// for cursor and function keys) becomes the PC key text and waits in a small queue, as
// in the PC's keyboard buffer; from a file or a pipe, every byte is one key.
#include "console/services.h"
#include "platform/host/terminal/key_mode.h"
#include "platform/host/terminal/key_sequences.h"
#include "platform/host/terminal/open_row.h"
#include "platform/host/terminal/output_sinks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace zemrath {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A lone Esc is told from the start of a sequence by the silence after it.
constexpr auto lone_escape_silence = 50ms;
// How long one idle wait gives the processor back before the caller looks again.
constexpr int idle_ms = 100;

constexpr size_t sent_capacity = 64;
// Bytes the terminal sent that do not yet make a whole key.
uint8_t sent[sent_capacity];
size_t sent_count = 0;
Clock::time_point last_arrival;

// Whole keys, as the bytes that Character Input Without Echo hands out one by one. Like
// the PC's keyboard buffer it holds only so much; the rest waits with the terminal.
constexpr size_t queue_capacity = 2 * sent_capacity;
// A ring of its own: a container that takes memory as the program starts would end a
// start with too little memory in an abort.
struct KeyQueue {
    uint8_t bytes[queue_capacity];
    size_t first = 0;
    size_t count = 0;

    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    uint8_t front() const { return bytes[first]; }
    void pop_front() {
        first = (first + 1) % queue_capacity;
        --count;
    }
    void push_back(uint8_t byte) { bytes[(first + count++) % queue_capacity] = byte; }
};
KeyQueue queue;

bool input_ended = false;

uint8_t pop_key_byte() {
    const uint8_t byte = queue.front();
    queue.pop_front();
    return byte;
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
        last_arrival = Clock::now();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended = true;
    }
}

void translate_sent_bytes(bool more_may_follow) {
    while (sent_count > 0 && queue_capacity - queue.size() >= 2) {
        const host::TerminalKey key = host::read_terminal_key(sent, sent_count, more_may_follow);
        if (!key.complete) {
            return;
        }
        for (size_t at = 0; at < key.length; ++at) {
            queue.push_back(key.text[at]);
        }
        std::copy(sent + key.consumed, sent + sent_count, sent);
        sent_count -= key.consumed;
    }
}

// In key mode: waits up to timeout_ms (-1: no limit) for the terminal to send
// something, then makes whole keys of it. A begun sequence is given its 50 ms.
void gather_terminal_keys(int timeout_ms) {
    if (!queue.empty()) {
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
    while (queue.empty() && sent_count > 0) {
        const auto left =
            lone_escape_silence -
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_arrival);
        if (left <= 0ms || input_ended) {
            translate_sent_bytes(false);
            return;
        }
        if (input_readable(static_cast<int>(left.count()))) {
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
            queue.push_back(byte);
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
    if (queue.empty()) {
        if (!host::input_is_terminal()) {
            take_input_byte(false);
        } else {
            gather_from_terminal(0);
        }
    }
    waiting = !queue.empty();
    // A waiting key is read next, still in key mode.
    if (!waiting && !wait_under_way) {
        host::leave_key_mode();
    }
}

void character_input_without_echo(Byte& character) {
    // The user sees everything written before the program waits for a key.
    host::flush_standard_output();
    while (queue.empty() && !input_ended) {
        if (!host::input_is_terminal()) {
            take_input_byte(true);
        } else {
            gather_from_terminal(idle_ms);
        }
    }
    // Past the end of the input every read gives Enter, never a key that would start
    // an extended key or stop the run.
    character = queue.empty() ? 0x0D : pop_key_byte();
    key_handed_out(character);
}

void idle_while_waiting_for_key(bool& key_can_come) {
    host::flush_standard_output();
    // Stopped at a pause and continued: the prompt is written again whole.
    if (host::continued_in_foreground()) {
        host::write_open_row_again();
    }
    if (queue.empty() && !input_ended) {
        if (!host::input_is_terminal()) {
            input_readable(idle_ms);
        } else {
            wait_under_way = true;
            gather_from_terminal(idle_ms);
        }
    }
    key_can_come = !queue.empty() || !input_ended;
    if (!key_can_come) {
        wait_under_way = false;
        host::leave_key_mode();
    }
}

} // namespace zemrath
