#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

class CustomSource;

// The statistics over readings.sql, shared by every real source the tests
// run against (the same SQL of the MySQL dialect on MariaDB and SQLite).
namespace SourceStatisticCases {

// The mappings of readings.sql: 1 RD_1_2020 (monthly, status column Q),
// 2 RS_1_2020 (layout 2, source column SRC), 3 READINGS, 4 BAD_1_2020
// (a value column that does not exist). Raw readings: no data-type filter.
void defineReadingsMappings();

// The slot of the fixture: 2021-03-05 00:00 to 01:00.
KivDate slotStart();
KivDate slotEnd();

// Columns: ref (QString), stat (QString), deadBand (KivVariant), expected (KivVariant).
void addStatisticColumns();
void addStatisticRows();

// One request through the source's public calls, as the import makes it.
KivVariant request(CustomSource &src, const QString &ref, const QString &stat, bool &error,
    const KivVariant &deadBand = KivVariant::null(), KivDate start = slotStart(), KivDate end = slotEnd());

} // namespace SourceStatisticCases
