#pragma once

namespace zemrath {

// The cluster size and the total and free byte figures of the drive.
void survey_capacity(char drive_letter);

} // namespace zemrath
