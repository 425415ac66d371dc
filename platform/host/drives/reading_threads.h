// Whether the disk under a block device seeks, read from sysfs through the devices
// stacked on it: a loop device's backing file, the members of device-mapper and md
// devices, a partition's whole disk.
#pragma once

#include <string>
#include <sys/types.h>

namespace zemrath::host {

// True when some physical disk that holds the data of `device` says it rotates and is
// not a paravirtual disk, whose flag says nothing. `root` stands for "/": empty for the
// live system, a fixture tree in tests (a loop device's backing file is looked for under
// it too). A device sysfs does not know (a file system with no block device) never seeks.
bool device_seeks_under(const std::string& root, dev_t device);

// The reading threads for a drive on `device`: ZEMRATH_THREADS when it is a whole number
// of at least one (at most 64), else one where the device seeks and
// default_reading_threads of the processors at hand elsewhere.
unsigned reading_threads_under(const std::string& root, dev_t device);
// The reading threads beside the walk's own on `processors` processors that do not
// seek: one fewer than the processors, at least two (a single reading thread is the
// walk's own) and at most eight; one on a single processor.
unsigned default_reading_threads(unsigned processors);

} // namespace zemrath::host
