#pragma once

#include <QString>

// The process-wide copy of the "CSV\" configuration values, filled at
// start-up and refreshed by the advanced settings dialog. A flag is true only
// when its key is exactly "YES".
struct CsvSettingsRecord
{
    bool OutputEnabled = false;
    bool InputEnabled = false;
    QString OutPath;
    QString OutFileName;
    bool OutOverwrite = false;
    bool OutScadaStat = false;
    QString InPath;
    QString InFileName;
    bool ExportEnabled = false;
    QString ExpUrl;
    QString ExpUser;
    QString ExpPassword; // plain form; the key holds the scrambled form
    QString ExpProxy;
    QString ExpPlant;
    QString ExpPlantId;
};

// The process-wide CSV state: the settings read at start-up and the file most
// recently written. ResetApp resets it with the other process-wide values.
struct CsvState
{
    CsvSettingsRecord CsvSettings;
    QString LastCsvFilePath;
};

CsvState &AppCsv();
