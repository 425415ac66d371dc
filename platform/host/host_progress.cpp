/*
 * Takes the walk's notice of a directory search and does nothing.
 */
#include "host_progress.h"

namespace zemrath::host {

void note_directory_searched() {}

} // namespace zemrath::host
