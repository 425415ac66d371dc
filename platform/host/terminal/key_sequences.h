// What a terminal sends for one key press, turned into the key text of the PC keyboard:
// one byte for an ordinary key, 0 and the scan code for a cursor or function key.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zemrath::host {

struct TerminalKey {
    // False when the bytes so far begin an escape sequence that may still go on.
    bool complete;
    // How many input bytes the key took.
    size_t consumed;
    uint8_t text[2];
    // 0 for a sequence that stands for no PC key: it is swallowed whole.
    size_t length;
};

// The first key of `bytes`. With `more_may_follow` false the input has stood still long
// enough that whatever sequence has begun is taken as complete.
TerminalKey read_terminal_key(const uint8_t* bytes, size_t count, bool more_may_follow);

} // namespace zemrath::host
