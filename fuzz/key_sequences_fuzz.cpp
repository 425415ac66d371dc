// Terminal input is outside input: any bytes at all may arrive. The decoder must make
// progress on every byte, keep within what it was given, and never change its mind
// about a key once it has called it complete.
#include "platform/host/terminal/key_sequences.h"

#include <cstdlib>
#include <cstring>

namespace {

using zemrath::host::read_terminal_key;
using zemrath::host::TerminalKey;

// No key a terminal sends is longer: an unfinished key never holds more.
constexpr size_t longest_sequence = 32;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool same_key(const TerminalKey& a, const TerminalKey& b) {
    return a.complete == b.complete && a.consumed == b.consumed && a.length == b.length &&
           std::memcmp(a.text, b.text, a.length) == 0;
}

void check_key(const TerminalKey& key, size_t count, bool more_may_follow) {
    if (!key.complete) {
        require(count == 0 || more_may_follow);
        require(key.consumed == 0 && key.length == 0);
        require(count < longest_sequence);
        return;
    }
    require(key.consumed >= 1 && key.consumed <= count);
    require(key.length <= 2);
    require(key.length != 2 || key.text[0] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte says whether the input has stood still after the last byte.
    const bool input_still = (data[0] & 1) != 0;
    const uint8_t* bytes = data + 1;
    size_t count = size - 1;
    while (count > 0) {
        const TerminalKey key = read_terminal_key(bytes, count, true);
        check_key(key, count, true);
        // The same bytes arriving a few at a time: a key complete on a prefix is the key
        // the whole input gives.
        for (size_t prefix = 1; prefix < count && prefix <= longest_sequence + 1; ++prefix) {
            const TerminalKey early = read_terminal_key(bytes, prefix, true);
            check_key(early, prefix, true);
            if (early.complete) {
                require(key.complete && same_key(early, key));
                break;
            }
        }
        if (!key.complete) {
            if (!input_still) {
                return 0;
            }
            const TerminalKey taken = read_terminal_key(bytes, count, false);
            check_key(taken, count, false);
            require(taken.complete);
            bytes += taken.consumed;
            count -= taken.consumed;
            continue;
        }
        bytes += key.consumed;
        count -= key.consumed;
    }
    return 0;
}
