#pragma once

#include <QString>

// The line breaking of --help and the manual page, shared by the program
// entry's help and the administration actions' help.
namespace HelpWrap {

// prefix and text, the text broken at blanks into lines of at most 79
// characters, the lines after the first indented under it.
QString Wrapped(const QString &prefix, const QString &text);

} // namespace HelpWrap
