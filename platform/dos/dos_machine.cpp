// Memory and equipment from the BIOS, the expanded-memory driver, and far memory.
#include "../../console/services.h"

namespace zemrath {

void get_memory_size(Word& kilobytes) {
    Word ax = 0;
    asm volatile("int $0x12" : "=a"(ax) : : "cc");
    kilobytes = ax;
}

void get_equipment_list(Word& equipment) {
    Word ax = 0;
    asm volatile("int $0x11" : "=a"(ax) : : "cc");
    equipment = ax;
}

// The carry is cleared first: a handler that returns by IRET leaves the caller's flags,
// and only one that lacks the service sets it.
void get_extended_memory_size(Word& kilobytes, bool& carry) {
    Word ax = 0x8800;
    bool carry_set = false;
    asm volatile("clc\n\t"
                 "int $0x15"
                 : "+a"(ax), "=@ccc"(carry_set)
                 :
                 : "memory");
    kilobytes = ax;
    carry = carry_set;
}

void get_interrupt_vector(Byte number, Word& segment, Word& offset) {
    Word vector_segment = 0;
    Word vector_offset = 0;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(vector_segment), "=b"(vector_offset)
                 : "a"(Word(0x3500 | number))
                 : "cc");
    segment = vector_segment;
    offset = vector_offset;
}

void read_far_bytes(Word segment, Word offset, Byte* bytes, Size count) {
    for (Size i = 0; i < count; ++i) {
        const uint32_t at = static_cast<Word>(offset + i);
        Byte value = 0;
        asm volatile("pushw %%es\n\t"
                     "movw %w1, %%es\n\t"
                     "movb %%es:(%2), %0\n\t"
                     "popw %%es"
                     : "=q"(value)
                     : "r"(segment), "r"(at)
                     : "memory");
        bytes[i] = value;
    }
}

void get_unallocated_page_count(Byte& status, Word& total_pages, Word& free_pages) {
    Word ax = 0x4200;
    Word bx = 0;
    Word dx = 0;
    asm volatile("int $0x67" : "+a"(ax), "=b"(bx), "=d"(dx) : : "cc", "memory");
    status = static_cast<Byte>(ax >> 8);
    total_pages = dx;
    free_pages = bx;
}

} // namespace zemrath
