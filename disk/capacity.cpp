#include "capacity.h"

#include "../console/services.h"
#include "byte_figures.h"
#include "disk_figures.h"

namespace zemrath {

void query_free_space(Text drive, Word& free_clusters, Word& total_clusters, Word& bytes_per_sector,
                      Word& sectors_per_cluster) {
    const Byte drive_number = drive.length == 0 ? Byte(0) : free_space_drive_number(drive.bytes[0]);
    get_disk_free_space(drive_number, free_clusters, total_clusters, bytes_per_sector,
                        sectors_per_cluster);
}

void survey_capacity(char drive_letter) {
    Word free_clusters = 0;
    Word total_clusters = 0;
    Word bytes_per_sector = 0;
    Word sectors_per_cluster = 0;
    query_free_space(Text{&drive_letter, 1}, free_clusters, total_clusters, bytes_per_sector,
                     sectors_per_cluster);

    // Every word is a count, so it widens without its sign. The cluster size is the full
    // product: clusters of 64 KB and more must not fold to 0.
    const UnsignedFigure cluster_size = byte_product(sectors_per_cluster, bytes_per_sector);
    disk_figures.bytes_per_cluster = cluster_size;
    disk_figures.total_bytes = byte_product(total_clusters, cluster_size);
    disk_figures.free_bytes = byte_product(free_clusters, cluster_size);
}

} // namespace zemrath
