/*
 * Fills the shared machine_figures, then prints the report from them and from disk_figures.
 * Memory, ports, coprocessor, processor and speed are read first; the optional directory listing
 * comes next, and the summary lines follow it. Extended and expanded memory are the exception,
 * being read between the summary's own lines. The run ends here with an exit code that depends on
 * whether directories went unread.
 */
#include "summary.h"

#include "../console/console.h"
#include "../disk/disk_figures.h"
#include "../driver/end_run.h"
#include "../driver/run_options.h"
#include "../machine/machine_figures.h"
#include "../machine/machine_survey.h"
#include "../machine/processor_codes.h"
#include "directory_listing.h"
#include "joined_text.h"
#include "left_out_note.h"
#include "processor_names.h"

namespace zemrath {

namespace {

// The number field goes out first and print_line adds the label behind it, so the two calls must
// stay together.
void print_figure_line(Figure figure, Text label) {
    print_number_field(figure);
    print_line(label);
}

void print_unsigned_figure_line(UnsignedFigure figure, Text label) {
    print_unsigned_number_field(figure);
    print_line(label);
}

// A page of expanded memory is 16 KB; the product is formed wide so that the largest
// page count the driver can give stays exact.
Figure ems_kilobytes(UnsignedShortFigure pages) {
    // For instance, 65535 pages come to 1048560 KB, more than 16 bits can hold.
    return static_cast<Figure>(static_cast<UnsignedFigure>(pages) * 16);
}

void print_port_line(ShortFigure ports, Text label) {
    print_text(blanks(8));
    print_number(ports);
    print_line(label);
}

} // namespace

void print_report() {
    MachineFigures& machine = machine_figures;
    read_memory_and_ports(machine.conventional_memory_kb, machine.parallel_ports,
                          machine.serial_ports);
    identify_coprocessor(machine.coprocessor_type);
    const Text coprocessor_name = coprocessor_name_for(machine.coprocessor_type);
    identify_processor(machine.processor_type);
    const Text processor_name = processor_name_for(machine.processor_type);
    // The estimate takes the processor type as input, so it has to follow identify_processor.
    estimate_mhz(machine.processor_type, machine.mhz);
    const NumberText speed_text = number_text(machine.mhz);

    if (run_options.list_subdirectories) {
        print_directory_listing();
    }

    // The first line covers whatever the cursor stands behind: the progress text, or
    // the listing's last prompt.
    cursor_to_column_one();

    const DiskFigures& disk = disk_figures;
    {
        // Each label has a block and a buffer of its own, as a reused buffer would append to the
        // text before.
        JoinedText label{};
        label << text_of(" bytes total disk space  (")
              << unsigned_number_text(disk.bytes_per_cluster).text()
              << text_of(" bytes per cluster)");
        print_unsigned_figure_line(disk.total_bytes, label.text());
    }
    {
        JoinedText label{};
        label << text_of(" bytes in ") << number_text(disk.hidden_file_count).text()
              << text_of(" hidden files");
        print_unsigned_figure_line(disk.hidden_bytes, label.text());
    }
    {
        JoinedText label{};
        label << text_of(" bytes in ") << number_text(disk.user_file_count).text()
              << text_of(" user files");
        print_unsigned_figure_line(disk.user_bytes, label.text());
    }
    print_unsigned_figure_line(disk.free_bytes, text_of(" bytes available on disk"));
    print_line(empty_text);

    print_figure_line(machine.conventional_memory_kb, text_of(" kbytes total DOS memory"));
    // Relies on the codes rising with the model: an 80386 passes, while an 8088 or 80186 gets no
    // extended memory line.
    if (machine.processor_type >= processor_80286) {
        // Asked only now, and only of processors that can have memory above 1 MB.
        read_extended_memory(machine.extended_memory_kb);
        print_unsigned_figure_line(machine.extended_memory_kb, text_of(" kbytes extended memory"));
    }
    read_expanded_memory(machine.ems_total_pages, machine.ems_free_pages);
    // With no pages in total both lines are dropped; with some in total but none free, the second
    // still prints 0.
    if (machine.ems_total_pages != 0) {
        print_figure_line(ems_kilobytes(machine.ems_total_pages),
                          text_of(" kbytes total expanded memory"));
        print_figure_line(ems_kilobytes(machine.ems_free_pages),
                          text_of(" kbytes free expanded memory"));
    }
    print_line(empty_text);

    print_processor_line(processor_name, speed_text.text());
    print_coprocessor_line(coprocessor_name);
    print_port_line(machine.parallel_ports, text_of("Parallel Port(s)"));
    print_port_line(machine.serial_ports, text_of("Serial Port(s)"));
    print_left_out_notes();

    // end_run must not return, since print_report is declared noreturn.
    end_run(directories_left_out() ? incomplete_report_exit_code : Byte(0));
}

} // namespace zemrath
