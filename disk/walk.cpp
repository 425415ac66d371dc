#include "walk.h"

#include "disk_figures.h"

namespace zemrath {

DirectoryTable directory_table;

void survey_directories() {}

} // namespace zemrath
