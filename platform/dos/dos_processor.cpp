// The processor and coprocessor observed instruction by instruction. Each sequence is
// one asm statement, so the compiler puts nothing of its own between the instructions.
#include "../../console/services.h"

namespace zemrath {

void observe_x86_instructions(bool& present) {
    present = true;
}

void observe_pushed_stack_pointer(bool& equal) {
    Byte same = 0;
    asm volatile("pushw %%sp\n\t"
                 "popw %%ax\n\t"
                 "cmpw %%sp, %%ax\n\t"
                 "sete %0"
                 : "=q"(same)
                 :
                 : "ax", "cc");
    equal = same != 0;
}

void observe_shift_by_33_carry(bool& carry) {
    Byte carried = 0;
    asm volatile("movw $0xFFFF, %%ax\n\t"
                 "movb $33, %%cl\n\t"
                 "shlw %%cl, %%ax\n\t"
                 "setc %0"
                 : "=q"(carried)
                 :
                 : "ax", "cx", "cc");
    carry = carried != 0;
}

// FLAGS is deliberately left as loaded: interrupts stay off until the speed loop's STI.
void observe_flags_bits_12_to_14(Word& bits) {
    Word flags = 0;
    asm volatile("pushw $0x7000\n\t"
                 "popfw\n\t"
                 "pushfw\n\t"
                 "popw %0\n\t"
                 "andw $0x7000, %0"
                 : "=r"(flags)
                 :
                 : "cc");
    bits = flags;
}

// No WAIT may come before this test has shown that a coprocessor answers: on a machine
// without one a WAIT could hang for ever.
void observe_control_word_after_init(Word& exchange) {
    asm volatile("fninit\n\t"
                 "movw $0, %0\n\t"
                 "fnstcw %0"
                 : "=m"(exchange));
}

// From here a coprocessor is known to be there, and every instruction is preceded by
// WAIT, as the 8087 needs.
void observe_control_word_after_fdisi(Word control, Word& exchange) {
    exchange = control;
    asm volatile("fwait\n\t"
                 "fldcw %0\n\t"
                 "fdisi\n\t" // 9B DB E1: WAIT, then FNDISI
                 "fstcw %0"  // 9B D9 /7: WAIT, then FNSTCW
                 : "+m"(exchange));
}

void observe_status_after_infinity_compare(Word& exchange) {
    asm volatile("finit\n\t" // 9B DB E3
                 "fwait\n\t"
                 "fld1\n\t"
                 "fwait\n\t"
                 "fldz\n\t"
                 "fwait\n\t"
                 ".byte 0xDE, 0xF9\n\t" // FDIVP ST(1),ST: 1 / 0 = +infinity
                 "fwait\n\t"
                 "fld %%st(0)\n\t"
                 "fwait\n\t"
                 "fchs\n\t"
                 "fwait\n\t"
                 "fcompp\n\t"
                 "fstsw %0\n\t" // 9B DD /7
                 "fwait"
                 : "=m"(exchange)
                 :
                 : "st", "st(1)", "cc");
}

} // namespace zemrath
