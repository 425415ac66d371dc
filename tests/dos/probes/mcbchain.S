# MCBCHAIN: walks the DOS memory chain from its first block and writes one line per
# block: its segment, its signature letter, its owner and its size in paragraphs, all
# hexadecimal. The chain ends at the first "Z" block; any other signature than "M" or
# "Z" writes "broken" with the segment and ends the walk. 8086 instructions only, so
# it runs on every processor an emulator offers.
    .code16
    .arch   i8086
    .text
    .globl  start
start:
    cld
    movb    $0x52, %ah
    int     $0x21
    movw    %es:-2(%bx), %ax
next_block:
    movw    %ax, %es
    movb    %es:0, %bl
    cmpb    $'M', %bl
    je      1f
    cmpb    $'Z', %bl
    jne     broken
1:  call    put_hex_word
    call    put_blank
    movb    %bl, %dl
    call    put_char
    call    put_blank
    movw    %ax, %cx
    movw    %es:1, %ax
    call    put_hex_word
    call    put_blank
    movw    %es:3, %ax
    call    put_hex_word
    call    put_line_end
    cmpb    $'Z', %bl
    je      done
    # The next block follows this one's header paragraph and its paragraphs.
    addw    %cx, %ax
    incw    %ax
    jmp     next_block

broken:
    movw    $broken_text, %si
    call    put_text
    call    put_hex_word
    call    put_line_end
done:
    movw    $0x4C00, %ax
    int     $0x21

#include "print.inc"

broken_text:
    .asciz  "broken "
