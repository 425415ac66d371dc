# POWEROFF: writes every buffer the kernel holds back to its disk, then ends the
# emulated PC through its debug exit port (QEMU's isa-debug-exit at F4h), so that the
# disk images are complete when the emulator stops. Where no such port answers, it
# ends as a program and the session goes on.
    .code16
    .arch   i8086
    .text
    .globl  start
start:
    movb    $0x0D, %ah
    int     $0x21
    xorb    %al, %al
    outb    %al, $0xF4
    movw    $0x4C00, %ax
    int     $0x21
