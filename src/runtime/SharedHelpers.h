#pragma once

#include "runtime/KivDate.h"

#include <QString>

// One activity line: shown in the main window's list when the verbosity
// allows (interactive mode), always written to the log at the same level.
void ShowActivity(const QString &text, int level = 0);
void ClearActivityList();

// The user name under which every change to the target is written.
QString CurrentAuditUser();
// Rounds halves away from zero in decimal arithmetic; the input on error.
double RoundHalfAway(double value, int decimals);
// The target's date literal by TargetDbType (1 Oracle, 2 SQL Server, else "").
QString TargetDateLiteral(const KivDate &date);
// Replaces the first {m}/{mm}, {yyyy}/{yy}, {d}/{dd}, {h}/{hh}, {n}/{nn} token.
QString ExpandDateTokens(const QString &text, const KivDate &date);
