// What terminals send for one key press, and the PC key text it must become.
#include "platform/host/terminal/key_sequences.h"

#include <gtest/gtest.h>

#include <string>

namespace zemrath::host {
namespace {

// The texts are std::string because they may hold zero bytes, which would cut a plain C string
// short. The name is only shown when a check fails.
struct SequenceCase {
    const char* name;
    std::string sent;
    std::string key; // the key text: one byte, or 0 and the scan code; empty: swallowed
};

// The fixture adds nothing to the parameter it carries. The parameterized cases register under the
// prefix Table/, so the plain tests below can use the same suite name without a fixture.
class TerminalKeys : public ::testing::TestWithParam<SequenceCase> {};

// The last argument says that more bytes may follow, so each sequence must be known as complete
// from its own bytes and not because the input ended. Swallowed sequences too must be consumed
// whole, or their tail would be read as typed keys.
TEST_P(TerminalKeys, WholeSequenceIsOneKey) {
    const SequenceCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.sent.data());

    const TerminalKey key = read_terminal_key(bytes, c.sent.size(), true);

    ASSERT_TRUE(key.complete) << c.name;
    EXPECT_EQ(key.consumed, c.sent.size()) << c.name;
    // The text is built from pointer and length, as an extended key begins with a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.text), key.length), c.key) << c.name;
}

// The explicit length 1 keeps the zero byte, which would otherwise end the literal at once. For
// example, extended(0x48) is the two bytes 00 48.
std::string extended(unsigned char scan_code) {
    return std::string("\0", 1) + static_cast<char>(scan_code);
}

// In the tilde forms the first number picks the key and a modifier after it is ignored: "24;2" is
// still F12, 00 86. The numbers have gaps, at 16 and 22 for example, so they cannot be turned into
// scan codes by one subtraction; the codes jump as well, from 44 for F10 to 85 for F11. Ctrl @
// arrives as a lone zero byte, which as key text would look like the start of an extended key, so
// it becomes 00 03. An intermediate byte makes even a known final letter no key.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalKeys,
    ::testing::Values(SequenceCase{"letter", "a", "a"}, SequenceCase{"enter", "\r", "\r"},
                      SequenceCase{"up", "\x1b[A", extended(0x48)},
                      SequenceCase{"down", "\x1b[B", extended(0x50)},
                      SequenceCase{"right", "\x1b[C", extended(0x4D)},
                      SequenceCase{"left", "\x1b[D", extended(0x4B)},
                      SequenceCase{"up, application mode", "\x1bOA", extended(0x48)},
                      SequenceCase{"ctrl up", "\x1b[1;5A", extended(0x48)},
                      SequenceCase{"home", "\x1b[H", extended(0x47)},
                      SequenceCase{"home, vt", "\x1b[1~", extended(0x47)},
                      SequenceCase{"end", "\x1b[F", extended(0x4F)},
                      SequenceCase{"insert", "\x1b[2~", extended(0x52)},
                      SequenceCase{"delete", "\x1b[3~", extended(0x53)},
                      SequenceCase{"page up", "\x1b[5~", extended(0x49)},
                      SequenceCase{"page down", "\x1b[6~", extended(0x51)},
                      SequenceCase{"F1", "\x1bOP", extended(0x3B)},
                      SequenceCase{"F4", "\x1bOS", extended(0x3E)},
                      SequenceCase{"F1, Linux console", "\x1b[[A", extended(0x3B)},
                      SequenceCase{"F1, rxvt", "\x1b[11~", extended(0x3B)},
                      SequenceCase{"no key below F1", "\x1b[10~", ""},
                      SequenceCase{"F5", "\x1b[15~", extended(0x3F)},
                      SequenceCase{"no key between F5 and F6", "\x1b[16~", ""},
                      SequenceCase{"no key between F10 and F11", "\x1b[22~", ""},
                      SequenceCase{"F5, Linux console", "\x1b[[E", extended(0x3F)},
                      SequenceCase{"not a Linux console key", "\x1b[[F", ""},
                      SequenceCase{"F6", "\x1b[17~", extended(0x40)},
                      SequenceCase{"F7", "\x1b[18~", extended(0x41)},
                      SequenceCase{"F8", "\x1b[19~", extended(0x42)},
                      SequenceCase{"F9", "\x1b[20~", extended(0x43)},
                      SequenceCase{"F10", "\x1b[21~", extended(0x44)},
                      SequenceCase{"F11", "\x1b[23~", extended(0x85)},
                      SequenceCase{"F12", "\x1b[24~", extended(0x86)},
                      SequenceCase{"shift F12", "\x1b[24;2~", extended(0x86)},
                      SequenceCase{"ctrl @", std::string("\0", 1), extended(0x03)},
                      SequenceCase{"unknown CSI", "\x1b[200~", ""},
                      SequenceCase{"three digits, no key", "\x1b[123~", ""},
                      SequenceCase{"intermediate before the final", "\x1b[2 ~", ""},
                      SequenceCase{"intermediate before a letter", "\x1b[1$A", ""},
                      SequenceCase{"alt with a letter", "\x1bx", ""},
                      SequenceCase{"private reply", "\x1b[?1;2c", ""},
                      SequenceCase{"mouse report", "\x1b[<0;12;5M", ""}));

TEST(TerminalKeys, LoneEscapeWaitsForWhatMayFollowThenStandsAlone) {
    const uint8_t escape[] = {0x1B};

    // With more bytes possible, this Esc may be the start of an arrow or function key, so no key
    // is reported yet.
    EXPECT_FALSE(read_terminal_key(escape, 1, true).complete);

    // The same byte with nothing more to come is the Esc key itself; only the last argument
    // differs.
    const TerminalKey alone = read_terminal_key(escape, 1, false);
    ASSERT_TRUE(alone.complete);
    EXPECT_EQ(alone.consumed, 1u);
    ASSERT_EQ(alone.length, 1u);
    EXPECT_EQ(alone.text[0], 0x1B);
}

// Esc pressed twice quickly is two Escs, the first at once: a double press stops the
// walk as a single one does.
TEST(TerminalKeys, EscTwiceIsTwoEscapes) {
    const uint8_t twice[] = {0x1B, 0x1B};
    // More may follow here too, yet the first Esc is complete, because a second Esc cannot
    // continue it. Just one byte is consumed, so the other stays for the next read.
    const TerminalKey first = read_terminal_key(twice, sizeof twice, true);
    ASSERT_TRUE(first.complete);
    EXPECT_EQ(first.consumed, 1u);
    ASSERT_EQ(first.length, 1u);
    EXPECT_EQ(first.text[0], 0x1B);
    const TerminalKey second = read_terminal_key(twice + 1, 1, false);
    ASSERT_TRUE(second.complete);
    ASSERT_EQ(second.length, 1u);
    EXPECT_EQ(second.text[0], 0x1B);
}

TEST(TerminalKeys, UnfinishedSequenceIsNotYetAKey) {
    // These bytes could still become Insert with a tilde, or F12 with "4~", so reporting or
    // swallowing them now would split a key.
    const uint8_t begun[] = {0x1B, '[', '2'};
    EXPECT_FALSE(read_terminal_key(begun, sizeof begun, true).complete);
}

TEST(TerminalKeys, KeyAfterASequenceIsLeftForTheNextRead) {
    const uint8_t two_keys[] = {0x1B, '[', 'A', 'x'};
    const TerminalKey first = read_terminal_key(two_keys, sizeof two_keys, true);
    // The caller moves on by the consumed count: three bytes for the arrow, which puts the letter
    // at offset 3.
    EXPECT_EQ(first.consumed, 3u);
    const TerminalKey second = read_terminal_key(two_keys + 3, 1, true);
    EXPECT_EQ(second.text[0], 'x');
}

// A sequence broken off by a byte no sequence holds ends before that byte, which
// begins the next key: an Esc, so that the key after it is read whole.
TEST(TerminalKeys, ByteThatNoSequenceHoldsBeginsTheNextKey) {
    struct Case {
        const char* name;
        std::string sent;
        size_t first_consumed;
        std::string second_key;
    };
    // In the second case Esc, bracket and 1 are consumed as three bytes without a key, and the
    // three bytes left are a whole Down, 00 50. Had the second Esc been consumed with the broken
    // part, "[B" would be left over as typed characters.
    const Case cases[] = {
        {"Linux console form broken off", "\x1b[[\x1b[A", 3, extended(0x48)},
        {"parameters broken off", "\x1b[1\x1b[B", 3, extended(0x50)},
        {"application form broken off", "\x1bO\x1b[C", 2, extended(0x4D)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.sent.data());
        const TerminalKey first = read_terminal_key(bytes, c.sent.size(), true);
        ASSERT_TRUE(first.complete);
        EXPECT_EQ(first.consumed, c.first_consumed);
        // Length 0 with a complete result means swallowed: the caller must skip the consumed bytes
        // and report no key, not even an Esc.
        EXPECT_EQ(first.length, 0u);
        const TerminalKey second =
            read_terminal_key(bytes + first.consumed, c.sent.size() - first.consumed, true);
        ASSERT_TRUE(second.complete);
        EXPECT_EQ(second.consumed, c.sent.size() - first.consumed);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.text), second.length),
                  c.second_key);
    }
}

// No key is longer than 32 bytes: a sequence that runs on is swallowed at 32, and what
// follows begins anew; one that ends at the 32nd byte is read whole.
TEST(TerminalKeys, NoiseEndsAtTheLongestSequence) {
    struct Case {
        const char* name;
        std::string sent;
        size_t consumed;
    };
    // The limit counts the two introducer bytes: 2 + 29 digits + the tilde is exactly 32. With 30
    // digits the tilde is the 33rd byte and is left for the next read, and with 40 digits ten of
    // the 42 bytes are left.
    const Case cases[] = {
        {"parameters running on", "\x1b[" + std::string(40, '1'), 32},
        {"intermediates running on", "\x1b[" + std::string(40, ' '), 32},
        {"parameters then intermediates", "\x1b[" + std::string(20, '1') + std::string(20, ' '),
         32},
        {"final byte the 32nd", "\x1b[" + std::string(29, '1') + "~", 32},
        {"final byte the 33rd", "\x1b[" + std::string(30, '1') + "~", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalKey key =
            read_terminal_key(reinterpret_cast<const uint8_t*>(c.sent.data()), c.sent.size(), true);
        // Completion is required although more may follow; otherwise a sequence without a final
        // byte would keep the reader waiting for good.
        ASSERT_TRUE(key.complete);
        EXPECT_EQ(key.consumed, c.consumed);
        EXPECT_EQ(key.length, 0u);
    }
}

// Only the bytes read so far count: a sequence cut short at their end waits for more,
// whatever the buffer holds behind them.
TEST(TerminalKeys, BytesBehindTheReadAreNotLookedAt) {
    const struct {
        const char* name;
        std::string buffer; // the first `read` bytes were read
        // Each buffer holds a final letter behind the bytes counted as read. In the first case two
        // bytes are read, and a look at the third would wrongly make it Up.
        size_t read;
    } cases[] = {
        {"after the introducer", "\x1b[A", 2},
        {"after a parameter", "\x1b[1A", 3},
        {"after an intermediate", "\x1b[  A", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            read_terminal_key(reinterpret_cast<const uint8_t*>(c.buffer.data()), c.read, true)
                .complete);
    }
}

} // namespace
} // namespace zemrath::host
