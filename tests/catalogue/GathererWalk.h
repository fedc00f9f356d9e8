#pragma once

#include "catalogue/CommonVarGatherer.h"

#include <QString>
#include <QStringList>

// Walks a gatherer's two-level cursor from the start and writes what it
// visits as "FACILITY:var,var|FACILITY:var".
inline QString Walk(CommonVarGatherer &g)
{
    QStringList facilities;
    g.MoveFirst();
    while (!g.EOF_Facility()) {
        QStringList vars;
        while (!g.EOF_Variable()) {
            vars << QString::number(g.Current_Variable());
            g.MoveNext_Variable();
        }
        facilities << g.Current_Facility() + QLatin1Char(':') + vars.join(QLatin1Char(','));
        g.MoveNext_Facility();
    }
    return facilities.join(QLatin1Char('|'));
}
