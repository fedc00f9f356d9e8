#pragma once

// Shared set-up of the catalogue tests that run against the PostgreSQL
// target kit: statements as the superuser, and a root connection opened the
// way the program opens it.

#include "runtime/db/KivDb.h"
#include "target/ConnectionManager.h"
#include "TargetKit.h"

#include <QtTest>

#include <memory>

namespace cataloguekit {

// Runs statements in a kit database as the superuser; the error text, empty
// on success.
inline QString Exec(const QString &database, const QStringList &statements)
{
    try {
        KivConnection cnn;
        cnn.setConnectionString(targetkit::superuserConnectionString(database));
        cnn.Open();
        for (const QString &sql : statements)
            cnn.Execute(sql);
        cnn.Close();
        return {};
    } catch (const KivError &e) {
        return database + QStringLiteral(": ") + e.description();
    }
}

// The first column of the rows of a query, as text ("NULL" for a null); the
// error text as the only element when the query fails.
inline QStringList Column(const QString &database, const QString &sql)
{
    try {
        KivConnection cnn;
        cnn.setConnectionString(targetkit::superuserConnectionString(database));
        cnn.Open();
        KivRecordset rs;
        rs.Open(sql, cnn, adOpenStatic, adLockReadOnly);
        QStringList out;
        while (!rs.isEOF()) {
            const KivVariant v = rs.field(0);
            out << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            rs.MoveNext();
        }
        rs.Close();
        cnn.Close();
        return out;
    } catch (const KivError &e) {
        return {QStringLiteral("error: ") + e.description()};
    }
}

// A root-schema connection through the configured connection manager;
// nullptr (with the reason in *error) when it cannot be opened.
inline std::unique_ptr<KivConnection> OpenRoot(QString *error = nullptr)
{
    try {
        ConnectionManager manager;
        if (!InitConnectionManager(manager)) {
            if (error)
                *error = QStringLiteral("InitConnectionManager failed");
            return nullptr;
        }
        auto cnn = std::make_unique<KivConnection>();
        manager.ConfigCnn4KIVROOT(*cnn);
        cnn->Open();
        return cnn;
    } catch (const KivError &e) {
        if (error)
            *error = e.description();
        return nullptr;
    }
}

} // namespace cataloguekit

// Opens the root connection into `name` or fails the test with the reason.
#define OPEN_ROOT(name)                                                                                      \
    QString name##Error;                                                                                     \
    const auto name = cataloguekit::OpenRoot(&name##Error);                                                  \
    QVERIFY2(name, qPrintable(name##Error))

// Runs kit statements or fails the test with the reason.
#define KIT_EXEC(database, ...)                                                                              \
    do {                                                                                                     \
        const QString kitError = cataloguekit::Exec(QStringLiteral(database), {__VA_ARGS__});                \
        QVERIFY2(kitError.isEmpty(), qPrintable(kitError));                                                  \
    } while (false)
