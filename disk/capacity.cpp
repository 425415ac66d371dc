#include "capacity.h"

#include "disk_figures.h"

namespace zemrath {

DiskFigures disk_figures;

void survey_capacity(char) {}

} // namespace zemrath
