// The Linux clock estimate against a one-second window of the same addition chain, and
// the wall time of the whole machine survey as the report runs it.
//
// usage: zemrath_clock_bench [SURVEYS]
#include "machine/machine_figures.h"
#include "machine/machine_survey.h"
#include "platform/host/machine/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machine survey in the report's order.
void survey(zemrath::MachineFigures& figures) {
    using namespace zemrath;
    read_memory_and_ports(figures.conventional_memory_kb, figures.parallel_ports,
                          figures.serial_ports);
    identify_coprocessor(figures.coprocessor_type);
    identify_processor(figures.processor_type);
    // It is handed the processor type, and so is the test below, so both must come after
    // identify_processor has filled it in.
    estimate_mhz(figures.processor_type, figures.mhz);
    // For other processor types extended_memory_kb keeps the value it was created with, and main
    // prints that.
    if (figures.processor_type == 3 || figures.processor_type == 4) {
        read_extended_memory(figures.extended_memory_kb);
    }
    read_expanded_memory(figures.ems_total_pages, figures.ems_free_pages);
}

// Takes each addition of the dependent chain as one clock, so additions per microsecond are MHz:
// 3,300,000,000 additions in 1.1 seconds give 3000.
double reference_mhz() {
    constexpr zemrath::Word passes_per_block = 20000;
    zemrath::Word additions = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    // The time is looked at only between blocks, so the window ends a little past one second;
    // dividing by the measured time keeps that overrun out of the result.
    do {
        zemrath::host::run_dependent_chain(passes_per_block);
        additions += passes_per_block * zemrath::host::chain_adds_per_pass;
        elapsed = seconds_since(start);
    } while (elapsed < 1.0);
    return static_cast<double>(additions) / elapsed / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Text that atoi cannot read as a number gives 0, which is raised to 1. At least one survey
    // therefore runs, and max_element below has an element to point to.
    const int surveys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> wall_ms;
    std::vector<double> estimates;
    for (int run = 0; run < surveys; ++run) {
        zemrath::MachineFigures figures{};
        const Clock::time_point start = Clock::now();
        survey(figures);
        wall_ms.push_back(seconds_since(start) * 1000);
        estimates.push_back(static_cast<double>(figures.mhz));
        // The run's time is already stored here, so this output is not part of it.
        if (run == 0) {
            std::printf("survey: %lld KB conventional, %lld KB extended, processor %lld, "
                        "coprocessor %lld, %lld serial, %lld parallel\n",
                        static_cast<long long>(figures.conventional_memory_kb),
                        static_cast<long long>(figures.extended_memory_kb),
                        static_cast<long long>(figures.processor_type),
                        static_cast<long long>(figures.coprocessor_type),
                        static_cast<long long>(figures.serial_ports),
                        static_cast<long long>(figures.parallel_ports));
        }
    }
    const double reference = reference_mhz();

    double worst_ratio = 1.0;
    std::printf("estimates (MHz):");
    for (const double estimate : estimates) {
        std::printf(" %.0f", estimate);
        const double ratio = estimate / reference;
        // Compares distances from 1.0, so an error to either side counts: 0.93 replaces 1.04,
        // being 0.07 away against 0.04.
        worst_ratio = std::abs(ratio - 1.0) > std::abs(worst_ratio - 1.0) ? ratio : worst_ratio;
    }
    std::printf("\nreference, one-second window of the same chain: %.1f MHz\n", reference);
    std::printf("estimate / reference, furthest of %d: %.4f (goal: 0.95 to 1.05) %s\n", surveys,
                worst_ratio, std::abs(worst_ratio - 1.0) <= 0.05 ? "met" : "MISSED");

    // Judges the slowest run, not the average: 24 ms prints as 0.800 and met, while exactly 30 ms
    // is MISSED. The exit code is 0 either way.
    const double slowest = *std::max_element(wall_ms.begin(), wall_ms.end());
    std::printf("survey wall time, slowest of %d: %.2f ms; / 30 ms goal = %.3f %s\n", surveys,
                slowest, slowest / 30.0, slowest < 30.0 ? "met" : "MISSED");
    return 0;
}
