/*
 * Defines the drive's shared figures and table, both zeroed before the program starts.
 */
#include "disk_figures.h"

namespace zemrath {

DiskFigures disk_figures;
DirectoryTable directory_table;

} // namespace zemrath
