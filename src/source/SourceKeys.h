#pragma once

#include <QString>

// Reading the "R52817\" keys of the source definition. Keys are defined with
// their defaults at start-up; values are text.
namespace SourceKeys {

// The value of "R52817\" + name (KivError 10781 when undefined).
QString text(const QString &name);
// The value of "R52817\" + name, or the fallback when the key is not defined.
QString textOr(const QString &name, const QString &fallback);
// The value converted to an integer; KivError 13 ("Type mismatch") when it
// does not read as a number.
int number(const QString &name);
// Table mapping key: "R52817\TABLE" n "\" + name.
QString table(int n, const QString &name);

int dbType();
bool sourceDatesUtc();
// "R52817\DATA_TYPE_FILTER" (default "TRUE"): "FALSE" leaves out the
// data-type condition of the statistics queries.
bool dataTypeFilter();
// "R52817\MONTHLY_TABLES" (default "TRUE"): "FALSE" queries the configured
// table name instead of its monthly form.
bool monthlyTables();

} // namespace SourceKeys

// Log line and activity line helpers used throughout the source: a no-op
// when no logger is installed.
void SourceLog(const QString &text, int level);
// True when SourceLog at this level would write (hot paths skip building the text otherwise).
bool SourceLogOn(int level);
void SourceActivity(const QString &text, int level);
// Lets pending events through once (between source requests).
void SourceYield();
