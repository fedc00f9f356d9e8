// The classic connection string's reading, masking and translation into an
// ODBC connection string for every driver family.
#include "runtime/db/ConnectionStringMap.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"

#include "FuzzApp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzapp::Text(data, size);
    const QString masked = kivodbc::maskSecrets(text, QStringLiteral("****"));
    // A secret's value never survives the masking. The value is looked for as
    // the item itself wrote it, quotes included ("{a;b}}c}", which reads as
    // "a;b}c", or an unterminated "{a;b}}c"), and only where the text holds
    // that once, so no other item shows it.
    for (const kivodbc::ClassicItem &item : kivodbc::parseClassic(text)) {
        if (!kivodbc::isSecretKey(kivodbc::normalizedKey(item.key)) || item.value.size() < 4)
            continue;
        const QString written = text.mid(item.valueStart, item.valueLength);
        if (text.count(written) == 1 && masked.contains(written))
            std::abort();
    }
    QString host;
    QString port;
    kivodbc::splitHostPort(text, host, port);
    static const KivOdbcRegistry registry{
        {{QStringLiteral("PostgreSQL Unicode"), QStringLiteral("psqlodbcw.so")},
            {QStringLiteral("MariaDB Unicode"), QStringLiteral("libmaodbc.so")},
            {QStringLiteral("FreeTDS"), QStringLiteral("libtdsodbc.so")},
            {QStringLiteral("SQLite3"), QStringLiteral("libsqlite3odbc.so")}},
        {{QStringLiteral("NT_SOURCE"), QStringLiteral("MariaDB Unicode")}}};
    try {
        (void)kivodbc::mapConnectionString(text, 15, 30, registry);
    } catch (const KivError &) {
        // refused: a value the driver could not read whole
    }
    return 0;
}
