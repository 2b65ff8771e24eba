// The seccomp filter of Confinement_linux.cc as data, for the test that
// runs it through a BPF interpreter on every architecture the filter knows
// (tests/confinement/filter-table.cc), where no kernel would install it:
// a cross build under emulation.
#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>

namespace console {

struct StreamFilter {
    const sock_filter* rules;
    std::size_t size;            // 0 where the filter does not know the architecture
    std::uint32_t architecture;  // the AUDIT_ARCH_ value the filter lets through
};

StreamFilter streamFilter();

}  // namespace console
