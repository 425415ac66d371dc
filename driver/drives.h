// The current default drive and the directory probe behind the drive check.
#pragma once

#include "../console/text.h"

namespace zemrath {

// "A" plus the number of the current default drive.
Text current_drive_letter();
// True when the path names an existing directory; the default drive and the current
// directory of every drive are the same afterwards.
bool directory_exists(Text path);

} // namespace zemrath
