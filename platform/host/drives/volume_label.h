#pragma once

#include <string>

namespace zemrath::host {

// The label of the file system whose root directory `root_fd` is open on; empty when it
// has none or its file system cannot tell one.
std::string file_system_label(int root_fd);

} // namespace zemrath::host
