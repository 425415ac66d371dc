// The process services on Linux: the command tail, memory, and the run's end.
#include "console/services.h"
#include "platform/host/ending/ending.h"
#include "platform/host/main/process.h"
#include "platform/host/terminal/terminal.h"

#include <string>

namespace zemrath {

namespace {

std::string tail;

} // namespace

namespace host {

void set_command_tail(const std::string& text) {
    tail = text;
}

} // namespace host

void read_command_tail(const char*& bytes, Size& length) {
    bytes = tail.data();
    length = tail.size();
}

// Linux gives memory back by itself; there is nothing to resize.
void resize_memory_block() {}

void terminate_with_return_code(Byte code) {
    host::flush_standard_output();
    host::end_process(code, host::RunEndCause::finished);
}

} // namespace zemrath
