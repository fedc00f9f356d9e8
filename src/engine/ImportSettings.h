#pragma once

#include <QString>

// Reading the import's settings the way the engine needs them: whole numbers
// and Booleans converted from their configuration text. A whole number that
// is not a number raises 13 (Type mismatch), one beyond 32 bits 6 (Overflow):
// the run's error handler reports them.
namespace ImportSettings {

QString Text(const QString &key);
qint32 WholeNumber(const QString &key);
bool Flag(const QString &key);
// Waits the given milliseconds (a plain sleep; callers let pending events
// through where they should), telling the health report every second that
// the process is alive; raises 6 (Overflow) when the wait does not fit 32
// bits.
void SleepMilliseconds(qint64 milliseconds);

} // namespace ImportSettings
