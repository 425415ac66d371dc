// The processor and coprocessor observations, run as the real instructions. A 64-bit
// user program can execute every one of them; only the FLAGS test reads differently,
// since the I/O privilege level cannot be set outside the kernel, but the nested-task
// bit can, and that alone tells an 80386 from an 80286.
//
// On any other processor (arm64, s390x, ...) there are no such instructions: the
// probes hear so first and give the codes past their tables, which the report prints
// without a name and with no speed.
#include "console/services.h"

#include <stdint.h>

namespace zemrath {

#if defined(__x86_64__)

void observe_x86_instructions(bool& present) {
    present = true;
}

// The pushes below go under the stack pointer, where the compiler may keep a leaf
// function's locals (the red zone): each of those sequences steps over it first, and
// takes no memory operand that could be addressed through the moved stack pointer.

void observe_pushed_stack_pointer(bool& equal) {
    uint16_t pushed = 0;
    uint16_t after_pop = 0;
    asm volatile("lea -128(%%rsp), %%rsp\n\t"
                 "pushw %%sp\n\t" // 66 54
                 "popw %0\n\t"
                 "movw %%sp, %1\n\t"
                 "lea 128(%%rsp), %%rsp"
                 : "=r"(pushed), "=r"(after_pop));
    equal = pushed == after_pop;
}

void observe_shift_by_33_carry(bool& carry) {
    uint8_t carried = 0;
    asm volatile("movw $0xFFFF, %%ax\n\t"
                 "movb $33, %%cl\n\t"
                 "shlw %%cl, %%ax\n\t"
                 "setc %0"
                 : "=r"(carried)
                 :
                 : "ax", "cl", "cc");
    carry = carried != 0;
}

void observe_flags_bits_12_to_14(Word& bits) {
    // Only the low 16 bits are loaded, as a 16-bit POPF does; the whole register
    // comes back right after, so the direction, trap and nested-task bits are never
    // left changed for the compiled code around.
    uint16_t read_back = 0;
    asm volatile("lea -128(%%rsp), %%rsp\n\t"
                 "pushfq\n\t"
                 "pushw $0x7000\n\t"
                 "popfw\n\t"
                 "pushfw\n\t"
                 "popw %0\n\t"
                 "popfq\n\t"
                 "lea 128(%%rsp), %%rsp"
                 : "=r"(read_back)
                 :
                 : "cc");
    bits = read_back & 0x7000;
}

// The coprocessor probes keep the control word the program had; what they leave in
// the status word is cleared.

void observe_control_word_after_init(Word& exchange) {
    uint16_t saved = 0;
    uint16_t stored = 0;
    asm volatile("fnstcw %0\n\t"
                 "fninit\n\t"
                 "fnstcw %1\n\t"
                 "fldcw %0"
                 : "+m"(saved), "+m"(stored)
                 :
                 : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    exchange = stored;
}

void observe_control_word_after_fdisi(Word control, Word& exchange) {
    uint16_t saved = 0;
    uint16_t loaded = static_cast<uint16_t>(control);
    uint16_t stored = 0;
    asm volatile("fnstcw %0\n\t"
                 "fwait\n\t"
                 "fldcw %1\n\t"
                 // FDISI (9B DB E1), a no-operation from the 80287 on; as bytes,
                 // since not every assembler knows the 8087-only mnemonic.
                 ".byte 0x9B, 0xDB, 0xE1\n\t"
                 "fstcw %2\n\t"
                 "fnclex\n\t"
                 "fldcw %0"
                 : "+m"(saved), "+m"(loaded), "+m"(stored));
    exchange = stored;
}

void observe_status_after_infinity_compare(Word& exchange) {
    uint16_t saved = 0;
    uint16_t stored = 0;
    // GNU syntax names the reversed forms the other way round: "fdivrp %st, %st(1)"
    // is DE F9, which Intel writes FDIVP ST(1),ST: ST(1) = 1 / 0, then pop.
    asm volatile("fnstcw %0\n\t"
                 "fwait\n\t"
                 "finit\n\t"
                 "fld1\n\t"
                 "fldz\n\t"
                 "fdivrp %%st, %%st(1)\n\t"
                 "fld %%st(0)\n\t"
                 "fchs\n\t"
                 "fcompp\n\t"
                 "fstsw %1\n\t"
                 "fwait\n\t"
                 "fnclex\n\t"
                 "fldcw %0"
                 : "+m"(saved), "+m"(stored)
                 :
                 : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    exchange = stored;
}

#else

void observe_x86_instructions(bool& present) {
    present = false;
}

// Never asked for: without x86 instructions there is nothing to observe.
void observe_pushed_stack_pointer(bool& equal) {
    equal = false;
}
void observe_shift_by_33_carry(bool& carry) {
    carry = false;
}
void observe_flags_bits_12_to_14(Word& bits) {
    bits = 0;
}
void observe_control_word_after_init(Word& exchange) {
    exchange = 0;
}
void observe_control_word_after_fdisi(Word, Word& exchange) {
    exchange = 0;
}
void observe_status_after_infinity_compare(Word& exchange) {
    exchange = 0;
}

#endif

} // namespace zemrath
