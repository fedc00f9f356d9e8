#pragma once

#include <QString>

// A value from outside the program (a tag, a facility or collector name, a
// driver's or the portal's error text, a line of an input file) as it may
// stand inside a log or activity line: its control characters are written
// as escapes (CR as \r, LF as \n, TAB as \t, others as \xNN; the Unicode
// line and paragraph separators as \u2028 and \u2029), so that the value
// cannot end the line and start one that looks like the program's own.
// Text without such characters comes back unchanged. Only the interpolated
// value is passed through it: the program's own texts keep their line
// breaks.
QString LogSafe(const QString &value);
