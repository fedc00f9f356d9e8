/*
 * Answers the scripted window's variable picker as "select all" and OK would: every variable of
 * every facility goes into a fresh gatherer. The copy also takes the source's facility-name
 * lookup, its last-run lookup and its collector info.
 */
#include "UiTestSupport.h"

#include "catalogue/CommonVarGatherer.h"

// Picks every variable, as "select all" and OK in the picker would.
bool ScriptedWindowUi::pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked)
{
    record(QStringLiteral("variables"));
    picked = std::make_unique<CommonVarGatherer>();
    all.MoveFirst();
    while (!all.EOF_Facility()) {
        while (!all.EOF_Variable()) {
            picked->ADHOCAddVariable(all.Current_Facility(), all.Current_Variable());
            all.MoveNext_Variable();
        }
        all.MoveNext_Facility();
    }
    picked->FacilID2FacilNameHash = all.FacilID2FacilNameHash;
    picked->LookupLastRun = all.LookupLastRun;
    picked->CopyCollectorInfo(all);
    return true;
}
