#pragma once

#include <QString>

// One narrow table of the source as the source dialog edits it (the
// "R52817\TABLEn\" keys).
struct TableMappingRecord
{
    QString Name;
    QString Owner;
    QString DateCol;
    QString TagCol;
    QString ValueCol;
    QString SourceCol;
    qint16 Layout = 1; // 1 date/tag/value, 2 date/source/tag/value
    QString StatusCol;

    friend bool operator==(const TableMappingRecord &, const TableMappingRecord &) = default;
};
