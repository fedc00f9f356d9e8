#include "engine/ImportSettings.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KivVariant.h"
#include "runtime/RunHealth.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ImportSettings {

QString Text(const QString &key)
{
    return AppConfiguration().item(key);
}

qint32 WholeNumber(const QString &key)
{
    const KivVariant value(Text(key));
    if (!value.isNumeric())
        throw KivError(13, QStringLiteral("Type mismatch"));
    const double rounded = std::nearbyint(value.toDouble());
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        throw KivError(6, QStringLiteral("Overflow"));
    return static_cast<qint32>(rounded);
}

bool Flag(const QString &key)
{
    return KivVariant(Text(key)).toBool();
}

void SleepMilliseconds(qint64 milliseconds)
{
    if (milliseconds > std::numeric_limits<qint32>::max()
        || milliseconds < std::numeric_limits<qint32>::min())
        throw KivError(6, QStringLiteral("Overflow"));
    // Slept in slices of at most a second, each reported as a wait: the
    // service manager's watchdog must hear from a process that only waits,
    // however long the configured retry wait is.
    ReportWaiting();
    constexpr qint64 kSlice = 1000;
    for (qint64 left = milliseconds; left > 0; left -= kSlice) {
        QThread::msleep(static_cast<unsigned long>(std::min(left, kSlice)));
        ReportWaiting();
    }
}

} // namespace ImportSettings
