/*
 * Runs CommonImport's loop over a CSV gatherer. StartImport keeps a pointer to the gatherer only
 * while RunImportLoop runs, and the two overrides, called from inside that loop, reach the
 * catalogue data through it. Outside StartImport the pointer is null.
 */
#include "csvcloud/CommonImportCSVFromCSV.h"

#include "csvcloud/CommonVarGathererCSV.h"
#include "engine/ImportGatherer.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"

CommonImportCSVFromCSV::CommonImportCSVFromCSV() = default;

CommonImportCSVFromCSV::~CommonImportCSVFromCSV() = default;

bool CommonImportCSVFromCSV::StartImport(CommonVarGathererCSV &aVarGatgerer, bool TestMode)
{
    m_csvGatherer = &aVarGatgerer;
    ImportGathererOf<CommonVarGathererCSV> gatherer(aVarGatgerer);
    const bool ok = RunImportLoop(gatherer, TestMode);
    m_csvGatherer = nullptr;
    return ok;
}

bool CommonImportCSVFromCSV::LoadVariableRecords(CommonTypeVar &catalogue)
{
    AppLogger().WriteLog(QStringLiteral("StartImport: About to ReadNorvTAMOCSV"), 9);
    if (!catalogue.ReadNorvTAMOCSV(*m_csvGatherer))
        return false;
    AppLogger().WriteLog(QStringLiteral("StartImport: ReadNorvTAMOCSV expand variable metadata complete"), 9);
    return true;
}

CommonTypeVar::Record CommonImportCSVFromCSV::CurrentVariableRecord(
    CommonTypeVar &catalogue, const QString &facility)
{
    // The current variable is its definition string, which the catalogue looks up under the given
    // facility.
    return catalogue.GetVarRecordCSV(facility, m_csvGatherer->Current_Variable());
}
