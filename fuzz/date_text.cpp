// The date-text parser: every form it accepts gives a date that formats and
// parses back to itself.
#include "runtime/KivDate.h"

#include "FuzzApp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto date = KivDate::parse(fuzzapp::Text(data, size));
    if (!date)
        return 0;
    const QString again = date->format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    const auto back = KivDate::parse(again);
    // Whole seconds survive the round trip.
    if (!back || back->format(QStringLiteral("yyyy-mm-dd hh:nn:ss")) != again)
        std::abort();
    return 0;
}
