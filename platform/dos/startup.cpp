// Entry of ZEMRATH.EXE. The header's relative CS and SS of -10h make the loader start
// us with CS = DS = ES = SS = the PSP segment and IP = 100h, as a COM file would be, so
// every pointer of the 16-bit C++ code is an offset in that one segment.
//
// Nothing but 8086 instructions may run until the processor has been shown to be an
// 80386 or later: the compiled code is full of 32-bit operand prefixes, which an older
// processor would take for something else and crash on.
#include "../../driver/run.h"

extern "C" [[noreturn, gnu::used]] void zemrath_dos_start() {
    zemrath::run_zemrath();
}

asm(R"(
    .code16
    .section .startup, "ax", @progbits
    .globl _start
_start:
    cld
    pushfw

    # On the 8086, 8088, 80186 and 80188 FLAGS bits 12 to 15 read back as ones
    # whatever was loaded into them.
    xorw    %ax, %ax
    pushw   %ax
    popfw
    pushfw
    popw    %ax
    andw    $0xF000, %ax
    cmpw    $0xF000, %ax
    # A global label, so a test can find the branch and force the refusal.
    .globl  zemrath_first_processor_test
zemrath_first_processor_test:
    je      older_than_80386

    # The 80286 in real mode keeps bits 12 to 14 clear; the 80386 lets them be set.
    movw    $0x7000, %ax
    pushw   %ax
    popfw
    pushfw
    popw    %ax
    testw   $0x7000, %ax
    jz      older_than_80386
    popfw

    # From here on 80386 code is allowed. The compiled code addresses its stack
    # through ESP and EBP, so their upper halves must be zero.
    movzwl  %sp, %esp
    xorl    %ebp, %ebp

    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb

    calll   zemrath_dos_start

older_than_80386:
    popfw
    # The memory beyond the program goes back before anything is written.
    movw    $0x4A00, %ax
    movw    $program_block_paragraphs, %bx
    int     $0x21
    movw    $0x4000, %ax
    movw    $1, %bx
    movw    $older_processor_message_length, %cx
    movw    $older_processor_message, %dx
    int     $0x21
    movw    $0x4C00, %ax
    int     $0x21

    .section .rodata.older_processor_message, "a", @progbits
older_processor_message:
    .ascii  "Requires an 80386 or later processor\r\n"
    .set    older_processor_message_length, . - older_processor_message

    .text
    .code16gcc
)");
