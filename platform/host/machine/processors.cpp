// The processors this process may run on, as its affinity mask allows.
#include "platform/host/machine/machine.h"

#include <sched.h>
#include <thread>

namespace zemrath::host {

unsigned usable_processors() {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int count = sched_getaffinity(0, sizeof processors, &processors) == 0
                          ? CPU_COUNT(&processors)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

} // namespace zemrath::host
