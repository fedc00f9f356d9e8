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
    // A secret's value (one that occurs once in the text, so nothing else
    // shows it) never survives the masking.
    for (const kivodbc::ClassicItem &item : kivodbc::parseClassic(text)) {
        if (!kivodbc::isSecretKey(kivodbc::normalizedKey(item.key)) || item.value.size() < 4)
            continue;
        if (text.count(item.value) == 1 && masked.contains(item.value))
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
