#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CommonVarGatherer;
class KivDate;
class CommonVarGathererCSV;
class KivConnection;
class QObject;

// The procedures that turn a user command or a scheduled service run into an
// import: open the target with feedback, check the collector, gather its
// variables, choose the date range and start the import engine, reporting
// each step as an activity line. The import entry points return whether the
// import reported success (the run-once command turns it into the exit
// status); the interactive callers ignore it.

// Imports all variables of the collector. True when the import succeeded or
// there was nothing to import; false when the preparation failed, the user
// cancelled or the import ended with errors.
bool ImportAll(bool testMode);
// Imports all variables listed in the CSV input file (CSV-mode runs).
bool ImportAllFromCsv(bool testMode);
// The user picks variables, then they are imported (interactive only).
bool ImportSelectedVariables(bool testMode);

// Opens a target connection configured by a ConnectionManager: directly in
// service mode, else with the connect-progress window or, when useDialog, the
// connect dialog. False with "number - description" in errorText on failure.
bool OpenTargetConnection(
    KivConnection &connection, QString &errorText, bool useDialog = false, QObject *owner = nullptr);

// Connects, checks the collector and gathers its variables, last-run dates
// and lock dates; nothing when a step failed (already reported).
std::unique_ptr<CommonVarGatherer> GatherCollectorVariables();
// Reads the variables of the CSV input file (no target connection, no
// collector or lock-date check); nothing when the file could not be read.
std::unique_ptr<CommonVarGathererCSV> GatherCsvVariables();

// Sets DefaultStart and DefaultEnd of the gatherer's LookupLastRun; false
// when the user cancelled the picker or picked a range that
// ImportRangeRefusal refuses (its message shown).
bool SelectImportDateRange(CommonVarGatherer &gatherer);
bool SelectImportDateRangeUTC(CommonVarGatherer &gatherer);
bool SelectImportDateRange(CommonVarGathererCSV &gatherer);
bool SelectImportDateRangeUTC(CommonVarGathererCSV &gatherer);

// The refusal of a picked range whose start is not before its end ("The
// date range imports nothing: its start ... is not before its end ...");
// nothing for a range that selects time.
std::optional<QString> ImportRangeRefusal(const KivDate &start, const KivDate &end);

// Runs the import engine over the gatherer; true when it reported success.
bool RunImport(CommonVarGatherer &gatherer, bool testMode);
// The CSV-output runs over a target gatherer and over the CSV gatherer;
// after a successful import the file is uploaded when "CSV\CSV_EXPORT" is
// "YES". True when the import, and the upload when there is one, succeeded.
bool RunImportToCsv(CommonVarGatherer &gatherer, bool testMode);
bool RunImportCsvToCsv(CommonVarGathererCSV &gatherer, bool testMode);

// Compares the version the collector row links to with this program's.
void ValidateCollectorVersion();
void CompareCollectorVersion(const QString &version);

// True from the entry of ImportAll, ImportSelectedVariables or
// ImportAllFromCsv (test forms included) to its return, its dialogs
// included: the window must not start a second import or change settings
// meanwhile (the import lets events through).
bool ImportInProgress();
// Runs one import command while holding the import-in-progress flag and the
// program folder's import lock (ImportLock). When this process imports
// already, the command does not run and the result is false. When another
// process holds the lock, the command does not run either: the refusal
// ("Import refused: another import of the program folder ... is running
// (pid ...)."), shown in a message box (in service mode an activity line),
// is then LastImportRefusal() and the result is false.
bool RunExclusiveImport(const std::function<bool()> &command);
// The refusal of the last import command that another process's lock kept
// from running; nothing when the last one ran.
std::optional<QString> LastImportRefusal();
