# FINDATTR hh pattern: runs a directory search (INT 21h functions 4Eh and 4Fh) for the
# pattern with the attribute given as two hexadecimal digits, and writes one line per
# entry found: its name and its attribute byte in hexadecimal. A search that fails
# from the start writes "error" and the service's code.
    .code16
    .arch   i8086
    .text
    .globl  start
start:
    cld
    # The default find area overlaps the command tail that holds the pattern.
    movb    $0x1A, %ah
    movw    $find_area, %dx
    int     $0x21

    movw    $0x81, %si
    call    skip_blanks
    lodsb
    call    hex_digit_value
    movb    $4, %cl
    shlb    %cl, %al
    movb    %al, %ch
    lodsb
    call    hex_digit_value
    orb     %ch, %al
    movb    %al, attribute
    call    skip_blanks
    movw    %si, %dx
1:  lodsb
    cmpb    $' ', %al
    ja      1b
    movb    $0, -1(%si)

    movb    attribute, %cl
    xorb    %ch, %ch
    movb    $0x4E, %ah
    int     $0x21
    jc      failed
found:
    movw    $find_area + 0x1E, %si
    call    put_text
    call    put_blank
    movb    find_area + 0x15, %al
    call    put_hex_byte
    call    put_line_end
    movb    $0x4F, %ah
    int     $0x21
    jnc     found
    jmp     done

failed:
    movw    $error_text, %si
    call    put_text
    call    put_hex_byte
    call    put_line_end
done:
    movw    $0x4C00, %ax
    int     $0x21

skip_blanks:
    lodsb
    cmpb    $' ', %al
    je      skip_blanks
    decw    %si
    ret

# Turns the hexadecimal digit in AL (either case) into its value.
hex_digit_value:
    cmpb    $'9', %al
    jbe     1f
    andb    $0xDF, %al
    subb    $7, %al
1:  subb    $'0', %al
    ret

#include "print.inc"

error_text:
    .asciz  "error "
attribute:
    .byte   0
find_area:
    .fill   43, 1, 0
