#pragma once

#include <QList>
#include <QString>

// The exit statuses with what each means, in one place for --help, the
// administration actions' help and the manual page.
struct ExitStatusMeaning
{
    int status;
    QString meaning;
};
QList<ExitStatusMeaning> ExitStatusMeanings();
