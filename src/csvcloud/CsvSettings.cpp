/*
 * Gives the process-wide CSV state, created once and reset along with ResetApp.
 */
#include "csvcloud/CsvSettings.h"

#include "runtime/AppContext.h"

CsvState &AppCsv()
{
    static CsvState *state = [] {
        static CsvState s;
        OnResetApp([] { s = CsvState(); });
        return &s;
    }();
    return *state;
}
