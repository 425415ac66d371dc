#include "machine_figures.h"

namespace zemrath {

MachineFigures machine_figures;

} // namespace zemrath
