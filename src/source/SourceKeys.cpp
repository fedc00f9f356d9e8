/*
 * Reads the source's settings from the application configuration, all under the "R52817\" prefix,
 * and converts the few that are numbers or flags. The four free functions route logging, activity
 * lines and event processing to the application's shared services.
 */
#include "source/SourceKeys.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KivVariant.h"
#include "runtime/SharedHelpers.h"
#include "runtime/UserInterface.h"

#include <QStringBuilder>

#include <cmath>

namespace SourceKeys {

namespace {
QString fullKey(const QString &name)
{
    return QStringLiteral("R52817\\") % name;
}
} // namespace

QString text(const QString &name)
{
    return AppConfiguration().item(fullKey(name));
}

QString textOr(const QString &name, const QString &fallback)
{
    const QString key = fullKey(name);
    if (!AppConfiguration().ItemExists(key))
        return fallback;
    return AppConfiguration().item(key);
}

int number(const QString &name)
{
    bool ok = false;
    const double d = KivVariant(text(name)).toDouble(&ok);
    if (!ok)
        throw KivError(13, QStringLiteral("Type mismatch"));
    // The text goes through KivVariant's number conversion and is rounded to the nearest integer
    // with ties to even: "2.5" gives 2.
    return static_cast<int>(std::nearbyint(d));
}

QString table(int n, const QString &name)
{
    // Built in one allocation: several table keys are read for every request.
    return AppConfiguration().item(
        QStringLiteral("R52817\\TABLE") % QString::number(n) % QLatin1Char('\\') % name);
}

int dbType()
{
    return number(QStringLiteral("DB_CONN_DBMS_TYPE"));
}

bool sourceDatesUtc()
{
    // Only the exact text "TRUE" turns the conversion on; "true" leaves it off.
    return text(QStringLiteral("SOURCE_DATES_UTC")) == QLatin1String("TRUE");
}

bool dataTypeFilter()
{
    // These two are on unless the value is exactly "FALSE", so a missing key or "false" keeps them
    // on.
    return textOr(QStringLiteral("DATA_TYPE_FILTER"), QStringLiteral("TRUE")) != QLatin1String("FALSE");
}

bool monthlyTables()
{
    return textOr(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("TRUE")) != QLatin1String("FALSE");
}

} // namespace SourceKeys

void SourceLog(const QString &text, int level)
{
    if (App().logger)
        AppLogger().WriteLog(text, level);
}

bool SourceLogOn(int level)
{
    return App().logger && AppLogger().WouldWrite(level);
}

void SourceActivity(const QString &text, int level)
{
    ShowActivity(text, level);
}

void SourceYield()
{
    AppUi().processEvents();
}
