#pragma once

#include "source/CustomSource.h"
#include "source/SourceQueries.h"

#include <QString>

#include <optional>

// What CustomSource reads from the configuration for its requests. While the
// settings are held each item is read at its first use and kept; otherwise
// at every use.
struct CustomSource::Settings
{
    // The statement that checks a kept connection; NoTables when the
    // one-row strategy has no table to read (the connection is then unusable).
    struct Check
    {
        bool NoTables = false;
        QString Sql;
    };
    static Check readCheck();

    // The mapping of a source tag reference, as a request resolves it.
    struct Resolution
    {
        QString Ref;
        bool Escapes = false;
        bool Found = false; // false: the request's result is Empty
        StatisticQueryParts Parts;
        QString Table;
    };

    // "SOURCE\CACHE\..." (whole numbers; a limit switched off is -1).
    struct Cache
    {
        bool Enabled = false;
        qint64 MaxReadings = -1;
        qint64 MaxDays = -1;
        qint64 MaxBytes = -1;
    };
    static Cache readCache();

    std::optional<int> DbType;
    std::optional<bool> DatesUtc;
    std::optional<bool> DataTypeFilter;
    std::optional<bool> MonthlyTables;
    std::optional<Check> ConnectionCheck;
    std::optional<Resolution> Resolved;
    std::optional<Cache> CacheKeys;
};

// The item from `slot` when settings are held and it was read before;
// otherwise read() (kept in `slot` when held). A read that raises keeps
// nothing, so it raises again at the next use.
template <typename T, typename Read> T Remembered(bool hold, std::optional<T> &slot, Read read)
{
    if (hold && slot)
        return *slot;
    T value = read();
    if (hold)
        slot = value;
    return value;
}
