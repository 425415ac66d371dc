#pragma once

#include "../console/text.h"

namespace zemrath {

// Get Disk Free Space for the drive named by the first character of `drive` (the
// default drive for the empty text), each word as the service returned it.
void query_free_space(Text drive, Word& free_clusters, Word& total_clusters, Word& bytes_per_sector,
                      Word& sectors_per_cluster);

// The cluster size and the total and free byte figures of the drive.
void survey_capacity(char drive_letter);

} // namespace zemrath
