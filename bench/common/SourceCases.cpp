/*
 * Prepares the source benchmarks' hourly work. HourNow truncates the current time to its hour.
 * ConfigureSourceCase resets a CustomSource, then applies one SourceCase's statistic, tag and
 * optional pump filter, and stops the benchmark when the result does not validate.
 */
#include "common/SourceCases.h"

#include "common/BenchSupport.h"

#include "runtime/KivVariant.h"
#include "source/CustomSource.h"

namespace ntbench {

KivDate HourNow()
{
    const KivDate now = Now();
    return now.dateOnly().addHours(now.hour());
}

void ConfigureSourceCase(CustomSource &src, const SourceCase &c)
{
    src.PrepareForNextFacility(KivVariant::null(), KivVariant::null(), KivVariant::null());
    src.PrepareForNextVariable();
    // Deadband and range filters are set to null so that nothing from a case run earlier on a
    // reused `src` carries over.
    src.setDeadBand(KivVariant::null());
    src.setLowRangeFilter(KivVariant::null());
    src.setHighRangeFilter(KivVariant::null());
    src.setSourceStatistic(KivVariant(QString::fromLatin1(c.statistic)));
    src.setSourceTag(KivVariant(Tag(c.variable)));
    // Unfiltered cases still set an empty tag and operator and a null value, which clears any
    // filter an earlier case left.
    src.setFilterTag(KivVariant(c.filtered ? QString::fromLatin1(kPumpTag) : QString()));
    src.setFilterOp(KivVariant(c.filtered ? QStringLiteral("=") : QString()));
    src.setFilterValue(c.filtered ? KivVariant(1.0) : KivVariant::null());
    if (!src.Validate())
        Die(QStringLiteral("the variable does not validate"));
}

} // namespace ntbench
