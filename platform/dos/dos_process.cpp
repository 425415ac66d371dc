// The process: its command tail in the PSP, its memory block and its end.
#include "../../console/services.h"
#include "dos_program_block.h"

// The PSP's command tail, placed at 80h and 81h of the segment by zemrath.ld.
extern "C" const zemrath::Byte zemrath_psp_tail_length;
extern "C" const char zemrath_psp_tail[127];

namespace zemrath {

void read_command_tail(const char*& bytes, Size& length) {
    bytes = zemrath_psp_tail;
    length = zemrath_psp_tail_length;
}

// ES holds the PSP segment throughout: the start-up leaves ES = DS = the PSP, and the
// compiled code relies on ES = DS anyway.
void resize_memory_block() {
    Word ax = 0x4A00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(dos::program_block_paragraphs) : "cc", "memory");
}

void terminate_with_return_code(Byte code) {
    asm volatile("int $0x21" : : "a"(Word(0x4C00 | code)) : "memory");
    __builtin_unreachable();
}

} // namespace zemrath
