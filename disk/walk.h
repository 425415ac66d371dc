#pragma once

namespace zemrath {

// Prints the volume line and the progress text, then walks the whole drive.
void survey_directories();

} // namespace zemrath
