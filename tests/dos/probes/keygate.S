# KEYGATE n text: tells the host where a batch file has got to and waits there for
# it. It writes the text and a line end to the debug console port (E9h), takes one key
# from the BIOS keyboard buffer (the host's "go on") and then waits until the buffer
# holds n more keys (one digit), which it leaves there for the next program: so keys
# typed ahead are in place before that program starts, however fast it reads them.
    .code16
    .arch   i8086
    .text
    .globl  start
start:
    cld
    movw    $0x81, %si
    call    skip_blanks
    lodsb
    subb    $'0', %al
    movb    %al, wanted
    call    skip_blanks
1:  lodsb
    cmpb    $0x0D, %al
    je      2f
    outb    %al, $0xE9
    jmp     1b
2:  outb    %al, $0xE9
    movb    $0x0A, %al
    outb    %al, $0xE9

    xorb    %ah, %ah
    int     $0x16
    # Keys waiting: the distance from the buffer's head to its tail, two bytes each,
    # within the 32-byte ring at 0040:001Eh.
    movw    $0x0040, %ax
    movw    %ax, %es
3:  movw    %es:0x1C, %ax
    subw    %es:0x1A, %ax
    andw    $0x1F, %ax
    shrw    $1, %ax
    cmpb    wanted, %al
    jb      3b
    movw    $0x4C00, %ax
    int     $0x21

skip_blanks:
    lodsb
    cmpb    $' ', %al
    je      skip_blanks
    decw    %si
    ret

wanted:
    .byte   0
