#pragma once

#include "csvcloud/CsvSettings.h"
#include "runtime/KivDate.h"

#include <QFile>
#include <QString>

// The facility writer of CSV mode: the same members as the target's facility
// writer, but each write appends one line "start","stop","tag","value" (CR LF)
// to a text file instead of writing into the target. The file is opened at
// construction (its name from "CSV\CSV_OUT_PATH" and the date tokens of
// "CSV\CSV_OUT_FILENAME" at the present time, recorded in AppCsv().LastCsvFilePath)
// and stays open until destruction. Test mode, lock date, variable id and
// approval level do not change what is written.
class CommonFacilityWriterCSV final
{
public:
    CommonFacilityWriterCSV();
    ~CommonFacilityWriterCSV();
    CommonFacilityWriterCSV(const CommonFacilityWriterCSV &) = delete;
    CommonFacilityWriterCSV &operator=(const CommonFacilityWriterCSV &) = delete;

    // Results of the last write.
    bool PerfromedPhysicalWrite = false;
    bool PerfromedLogicalWrite = false;
    bool ApprovalLevelDisabledWrite = false; // always false: this writer refuses nothing
    KivDate PerfromedWriteDateStamp; // 0 when the last call wrote nothing
    // The file was opened at construction.
    bool FileCreated = false;

    // Settings kept for the import loop; only facilID matters (empty: no write).
    bool TestMode = false;
    QString facilID = QStringLiteral("0");
    KivDate LockDate;

    bool WriteToNorvTAMO(const QString &Vartype, qint32 VarId, const KivDate &DateStamp, double CurValue,
        const QString &TextValue, qint32 ApprovalLevel, const QString &strScadaTag, qint32 lngStopTimeMinutes,
        const QString &strStatistic);
    // Always false: this writer holds no target connection.
    bool ConnectionAlive() const { return false; }
    // Nothing to drop; the recovery loop calls it between retries.
    void DestroyConnection() { }

    // The header line, without its line end.
    static QString HeaderLine();
    // One data line's fields as written (without line end); exposed for the
    // import's own checks and the tests.
    static QString FormatLine(
        const QString &start, const QString &stop, const QString &tag, const QString &value);
    // A number in general form with up to 15 significant digits (12.5, -0.003,
    // 1E+20) and the system's decimal separator.
    static QString FormatNumber(double value);
    // "yyyy/m/d h:nn" with the system's date and time separators for "/" and
    // ":" (the C locale keeps these two).
    static QString FormatStamp(const KivDate &date);

private:
    bool OpenCsvFile();
    void ResetResults();

    QFile m_file;
    QString m_fileName;
};
