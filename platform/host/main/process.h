// What the process services hand the core: the command tail, set once at start-up.
#pragma once

#include <string>

namespace zemrath::host {

void set_command_tail(const std::string& tail);

} // namespace zemrath::host
