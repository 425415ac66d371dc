// The terminal room: the sinks of the program's text, the progress row, and the
// keyboard side of the controlling terminal.
#pragma once

#include "platform/host/terminal/key_mode.h"
#include "platform/host/terminal/output_sinks.h"
#include "platform/host/terminal/progress.h"
