// Drives and directories through INT 21h.
#include "../../console/services.h"

namespace zemrath {

void get_current_default_drive(Byte& drive_number) {
    Word ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    // The service answers in AL alone, counted from 0 for A:, so drive C: comes back as 2.
    drive_number = static_cast<Byte>(ax);
}

// Takes the same count from 0 as get_current_default_drive gives. The service signals no error
// here, so only asking for the default drive again shows whether the switch took place.
void select_disk(Byte drive_number) {
    Word ax = 0x0E00;
    asm volatile("int $0x21" : "+a"(ax) : "d"(Word(drive_number)) : "cc");
}

// DL = 0 asks for the default drive. The path comes back without drive letter or leading
// backslash, so the root is an empty string.
void get_current_directory(char (&buffer)[current_directory_buffer_size], Word& result) {
    Word ax = 0x4700;
    Byte failed = 0;
    asm volatile("int $0x21\n\t"
                 "setc %1"
                 : "+a"(ax), "=qm"(failed)
                 : "d"(Word(0)), "S"(buffer)
                 : "cc", "memory");
    // On failure (an empty drive, for one) the buffer was not written and AX holds the
    // error code.
    result = failed != 0 ? ax : 0;
}

void change_current_directory(const char* path, bool& changed) {
    Word ax = 0x3B00;
    Byte failed = 0;
    asm volatile("int $0x21\n\t"
                 "setc %1"
                 : "+a"(ax), "=qm"(failed)
                 : "d"(path)
                 : "cc", "memory");
    changed = failed == 0;
}

// Here 0 means the default drive and 1 means A:, one more than select_disk takes.
void get_disk_free_space(Byte drive_number, Word& free_clusters, Word& total_clusters,
                         Word& bytes_per_sector, Word& sectors_per_cluster) {
    Word ax = 0x3600;
    Word bx = 0;
    Word cx = 0;
    Word dx = drive_number;
    asm volatile("int $0x21" : "+a"(ax), "=b"(bx), "=c"(cx), "+d"(dx) : : "cc");
    free_clusters = bx;
    total_clusters = dx;
    bytes_per_sector = cx;
    // AX is FFFFh for an invalid drive, so this figure must be checked before the others are used.
    sectors_per_cluster = ax;
}

} // namespace zemrath
