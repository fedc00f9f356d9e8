#pragma once

#include "runtime/KivDate.h"

class CustomSource;

// The variables the source benchmarks read, one hourly slot at a time or
// through the source cache: the same three on the same MariaDB readings.
namespace ntbench {

struct SourceCase
{
    const char *name;
    const char *statistic;
    int variable;
    bool filtered; // AVERAGE filtered on the pump tag being 1
};

inline constexpr SourceCase kSourceCases[] = {
    {"AVERAGE", "AVERAGE", 1, false},
    {"TWA", "TWA", 2, false},
    {"AVERAGE, filter PUMP = 1", "AVERAGE", 3, true},
};

// The start of the current hour.
KivDate HourNow();

// Sets `src` up for the case's variable as the import would; dies when it
// does not validate.
void ConfigureSourceCase(CustomSource &src, const SourceCase &c);

} // namespace ntbench
