#pragma once

// A small MariaDB source with two narrow tables for the tag browser exports
// (a database of its own per test program, reached through a DSN of a
// test-written odbc.ini):
//   HIST (layout 1): tags A and B in the last week of its data, OLD before it;
//   LOG  (layout 2): T1 from source " S1 " (blanks kept), Q'1&<2> from S2.
// The source dialog reaches it as type 7 (MySQL), whose dialect does not
// know bracketed names.

#include "SourceTestDb.h"
#include "support/TestServers.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace browsersource {

inline const QString kDsn = QStringLiteral("nt_ui_browser_source");

inline QString Database()
{
    return QStringLiteral("nt_") + QCoreApplication::applicationName().toLower();
}

// Writes the odbc.ini into dir and (re)creates the database; the error
// text, empty on success.
inline QString Create(const QString &dir)
{
    try {
        const QString admin = kDsn + QStringLiteral("_admin");
        SourceTestDb::installOdbcIni(
            dir, {SourceTestDb::mariaDsn(kDsn, Database()), SourceTestDb::mariaDsn(admin)});
        SourceTestDb::recreateMariaDatabase(admin, Database());
        KivConnection cnn;
        cnn.setConnectionString(SourceTestDb::dsnConnection(kDsn));
        cnn.Open();
        for (const char *sql :
            {"CREATE TABLE HIST (TS DATETIME, TAG VARCHAR(40), VAL DOUBLE)",
                "INSERT INTO HIST VALUES ('2024-02-01 00:00:00', 'OLD', 1), ('2024-03-03 10:00:00', 'A', 1), "
                "('2024-03-04 10:00:00', 'B', 2), ('2024-03-04 10:01:00', 'A', 3)",
                "CREATE TABLE LOG (TS DATETIME, SRC VARCHAR(40), TAG VARCHAR(40), VAL DOUBLE)",
                "INSERT INTO LOG VALUES ('2024-03-04 09:00:00', ' S1 ', 'T1', 1), "
                "('2024-03-04 09:00:00', 'S2', 'Q''1&<2>', 2)"})
            SourceTestDb::exec(cnn, QString::fromLatin1(sql));
        cnn.Close();
        return {};
    } catch (const KivError &e) {
        return QStringLiteral("MariaDB test server (%1:%2) not usable: ")
                   .arg(testservers::host(), testservers::mariaPort())
            + e.description();
    }
}

// The "R52817\" keys of the source and the mappings of the named tables,
// in the order given.
inline void Configure(const QStringList &tables)
{
    SourceTestDb::configureSource(
        7, kDsn, testservers::host(), Database(), testservers::mariaUser(), testservers::mariaPassword());
    SourceTestDb::setKey(QStringLiteral("TABLE_COUNT"), QString::number(tables.size()));
    int n = 0;
    for (const QString &name : tables) {
        SourceTestDb::Mapping m;
        m.Name = name;
        if (name == QLatin1String("LOG")) {
            m.Layout = 2;
            m.SourceCol = QStringLiteral("SRC");
        }
        SourceTestDb::setMapping(++n, m);
    }
}

} // namespace browsersource
