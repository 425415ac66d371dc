// Every figure of the report goes through these formats, byte for byte.
#include "console/console.h"
#include "driver/text_operations.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace zemrath {
namespace {

// The length bounds the copy, not a terminator, so a text holding a zero byte would be compared
// whole.
std::string as_string(Text text) {
    return std::string(text.bytes, text.length);
}

// One figure with its two forms: text is the bare number, field the same number set to the right
// in nine columns.
struct NumberCase {
    Figure value;
    const char* text;
    const char* field;
};

class NumberFormats : public ::testing::TestWithParam<NumberCase> {};

// The reset empties the captured output, so it holds this one field alone when it is compared.
TEST_P(NumberFormats, TextAndField) {
    const NumberCase& c = GetParam();
    fake::reset();

    EXPECT_EQ(as_string(number_text(c.value).text()), c.text);
    print_number_field(c.value);
    EXPECT_EQ(fake::machine.output, c.field);
}

// 640 takes three characters, so six blanks go before it to fill nine columns. 1234567890 needs
// ten and is printed whole, pushing the column wider instead of losing a digit. INT32_MIN has no
// positive counterpart in 32 bits, so its digits cannot come from simply negating it.
INSTANTIATE_TEST_SUITE_P(Table, NumberFormats,
                         ::testing::Values(NumberCase{0, "0", "        0"},
                                           NumberCase{640, "640", "      640"},
                                           NumberCase{-1, "-1", "       -1"},
                                           NumberCase{-5, "-5", "       -5"},
                                           NumberCase{123456789, "123456789", "123456789"},
                                           NumberCase{-12345678, "-12345678", "-12345678"},
                                           NumberCase{1234567890, "1234567890", "1234567890"},
                                           NumberCase{-100000000, "-100000000", "-100000000"},
                                           NumberCase{2147483647, "2147483647", "2147483647"},
                                           NumberCase{INT32_MIN, "-2147483648", "-2147483648"}));

// The figure must widen with its sign: widened without it, the same bits would print as 65535.
TEST(NumberFormats, SixteenBitFigureWithAllBitsSetIsMinusOne) {
    const ShortFigure all_bits = static_cast<ShortFigure>(0xFFFF);
    EXPECT_EQ(as_string(number_text(all_bits).text()), "-1");
}

// The blank follows each number and none goes before it, so two calls in a row give separated
// figures and a trailing blank.
TEST(NumberFormats, PrintNumberAddsOneBlank) {
    fake::reset();
    print_number(2);
    print_number(-32768);
    EXPECT_EQ(fake::machine.output, "2 -32768 ");
}

// A negative count must be caught before it is used as a length, where -3 would turn into a huge
// unsigned number.
TEST(Blanks, CountOfZeroOrLessIsEmpty) {
    EXPECT_EQ(as_string(blanks(0)), "");
    EXPECT_EQ(as_string(blanks(-3)), "");
    EXPECT_EQ(as_string(blanks(1)), " ");
    EXPECT_EQ(as_string(blanks(40)), std::string(40, ' '));
}

// print_text adds no line end, so the empty text between the two lines leaves no trace in the
// output.
TEST(Lines, EmptyLineIsCrLfAlone) {
    fake::reset();
    print_line(empty_text);
    print_text(empty_text);
    print_line(text_of("ab"));
    EXPECT_EQ(fake::machine.output, "\r\nab\r\n");
}

// The literal is split after \x1b because B is a hex digit and would be read as part of the
// escape. The four bytes come out unchanged, the lone line feed included, and the line's own CR LF
// follows them.
TEST(Lines, OutsideTextIsPrintedAsItIsOnDos) {
    fake::reset();
    print_outside_line(Text{"A\x1b"
                            "B\n",
                            4});
    EXPECT_EQ(fake::machine.output, "A\x1b"
                                    "B\n\r\n");
}

// The bytes waiting before the call, the key one call returns, and how many bytes it leaves
// waiting.
struct KeyCase {
    std::vector<Byte> typed;
    std::string key;
    size_t left;
};

class KeyPoll : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyPoll, TakesOneKeyPerCall) {
    const KeyCase& c = GetParam();
    fake::reset();
    fake::machine.keys.assign(c.typed.begin(), c.typed.end());

    const KeyText key = poll_key();

    EXPECT_EQ(std::string(key.bytes, key.length), c.key);
    EXPECT_EQ(fake::machine.keys.size(), c.left);
}

// A leading zero byte marks a key of two bytes: {0, 0x48, 'x'} gives the first two and leaves the
// x. Those keys are built with an explicit length, as a plain literal would end at its zero.
INSTANTIATE_TEST_SUITE_P(Table, KeyPoll,
                         ::testing::Values(KeyCase{{}, "", 0}, KeyCase{{0x1B}, "\x1b", 0},
                                           KeyCase{{'a', 0x1B}, "a", 1},
                                           KeyCase{{0, 0x3B}, std::string("\0\x3b", 2), 0},
                                           KeyCase{{0, 0x48, 'x'}, std::string("\0\x48", 2), 1}));

// The length counts as well as the bytes: 0x1B as the second byte of a two-byte key is not Escape.
TEST(KeyPoll, EscapeIsTheOneByteText) {
    EXPECT_TRUE(is_escape(KeyText{{0x1B, 0}, 1}));
    EXPECT_FALSE(is_escape(KeyText{{0, 0x1B}, 2}));
    EXPECT_FALSE(is_escape(KeyText{{0, 0}, 0}));
}

// Positions count from 1, which leaves 0 free to mean not found.
struct FindCase {
    const char* text;
    const char* pattern;
    Size position;
};

class FindText : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindText, Position) {
    const FindCase& c = GetParam();
    EXPECT_EQ(find_text(text_of(c.text), text_of(c.pattern)), c.position);
}

// In "//S" the first slash matches but the next character does not, so the search has to start
// again at the second slash and gives 2. An empty pattern is found at 1, even in an empty text.
INSTANTIATE_TEST_SUITE_P(Table, FindText,
                         ::testing::Values(FindCase{"D:/S", ":", 2}, FindCase{"X:Y:", ":", 2},
                                           FindCase{"", ":", 0}, FindCase{"ABC", "", 1},
                                           FindCase{"", "", 1}, FindCase{"/", "/S", 0},
                                           FindCase{"//S", "/S", 2}, FindCase{"A/SUB", "/S", 2},
                                           FindCase{"AB", "ABC", 0}, FindCase{"AB", "B", 2}));

// Starts count from 1: from 4 only D and E remain, so a length of 9 is cut to two. A start of 0 or
// past the end gives an empty text. char_text keeps the low byte, 0x41 of 0x141.
TEST(TextOperations, MiddleAndLeftCutAtTheEnd) {
    const Text text = text_of("ABCDE");
    EXPECT_EQ(as_string(middle_text(text, 2, 3)), "BCD");
    EXPECT_EQ(as_string(middle_text(text, 4, 9)), "DE");
    EXPECT_EQ(as_string(middle_text(text, 0, 2)), "");
    EXPECT_EQ(as_string(middle_text(text, 6, 1)), "");
    EXPECT_EQ(as_string(middle_text(text, 1, 0)), "");
    EXPECT_EQ(as_string(left_text(text, 2)), "AB");
    EXPECT_EQ(as_string(left_text(text, 9)), "ABCDE");
    EXPECT_EQ(as_string(char_text(0x141)), "A");
}

// The characters just outside a to z and A to Z catch a range that is off by one. The size leaves
// out the terminating zero.
TEST(TextOperations, UpperCaseTouchesOnlyAsciiLetters) {
    char bytes[] = "az{`@AZ\xe1";
    upper_case_ascii(bytes, sizeof bytes - 1);
    EXPECT_STREQ(bytes, "AZ{`@AZ\xe1");
}

} // namespace
} // namespace zemrath
