// The keyboard: the bytes of standard input, one key per call.
#include "../../console/services.h"
#include "host_terminal.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zemrath {

namespace {

bool input_ended = false;

bool byte_waiting(int timeout_ms) {
    if (input_ended) {
        return false;
    }
    pollfd watched{0, POLLIN, 0};
    const int ready = poll(&watched, 1, timeout_ms);
    return ready > 0 && (watched.revents & (POLLIN | POLLHUP)) != 0;
}

} // namespace

void check_standard_input_status(bool& waiting) { waiting = byte_waiting(0); }

void character_input_without_echo(Byte& character) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(0, &byte, 1);
        if (got == 1) {
            character = byte;
            return;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        input_ended = true;
        character = 0x0D;
        return;
    }
}

void idle_while_waiting_for_key(bool& key_can_come) {
    byte_waiting(100);
    key_can_come = !input_ended;
}

} // namespace zemrath

namespace zemrath::host {

void prepare_terminal() {}
void restore_terminal() {}

} // namespace zemrath::host
