// Directory searches through INT 21h and the disk transfer address they fill.
#include "../../console/services.h"

namespace zemrath {

void get_disk_transfer_address(DiskTransferAddress& address) {
    Word segment = 0;
    Word offset = 0;
    // The service answers in ES, which the compiled code needs equal to DS again.
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(Word(0x2F00))
                 : "cc");
    address.segment = segment;
    address.offset = offset;
}

void set_disk_transfer_address(DiskTransferAddress address) {
    // The address may lie outside our segment (the one in force at start is in the
    // PSP, but another program's could be anywhere), so DS is loaded for the call.
    asm volatile("pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(Word(0x1A00)), "r"(address.segment), "d"(address.offset)
                 : "cc", "memory");
}

DiskTransferAddress disk_transfer_address_of(FindArea& area) {
    Word segment = 0;
    asm("movw %%ds, %0" : "=r"(segment));
    return DiskTransferAddress{segment, static_cast<Word>(reinterpret_cast<uintptr_t>(&area))};
}

// DOS searches by the pattern alone; the table and directory are for targets whose
// names cannot be written into a pattern.
void find_first_matching_file(const char* pattern, Word attributes, const DirectoryTable&, Size,
                              Word& result) {
    Word ax = 0x4E00;
    asm volatile("int $0x21" : "+a"(ax) : "c"(attributes), "d"(pattern) : "cc", "memory");
    result = ax;
}

void find_next_matching_file(Word& result) {
    Word ax = 0x4F00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    result = ax;
}

} // namespace zemrath
