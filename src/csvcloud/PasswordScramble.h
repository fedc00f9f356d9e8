#pragma once

#include <QString>

// The stored form of the cloud password ("CSV\CSV_EXP_PWD"): the characters
// reversed and shifted by their position, wrapped in "|~" and five random
// characters (two in front, three behind).
QString ScramblePassword(const QString &password);
// The plain password of a stored form; empty for an empty text.
QString UnscramblePassword(const QString &stored);
