/*
 * Keeps one process-wide target connection and uses it to measure the gap between the target
 * server's clock and the local clock. The connection-less SyncServerTime() forwards the stored
 * pointer, which is not owned here, so a caller must set it before syncing.
 */
#include "target/ServerTime.h"

#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivDate.h"
#include "target/StoredProcedure.h"

namespace {
KivConnection *g_targetConnection = nullptr;
}

void SetServerTimeConnection(KivConnection *connection)
{
    g_targetConnection = connection;
}

KivConnection *ServerTimeConnection()
{
    return g_targetConnection;
}

bool SyncServerTime()
{
    return SyncServerTime(g_targetConnection);
}

bool SyncServerTime(KivConnection *connection)
{
    if (!connection)
        return false;
    try {
        auto cmd
            = MakeProcedure(connection, QStringLiteral("GETSERVERTIME"), {procparam::dateOut("date_out")});
        // The first result is thrown away, so the local time read next is paired only with the
        // second call.
        cmd->Execute(); // warm-up
        const KivDate local = Now();
        cmd->Execute();
        const KivVariant server = cmd->value(QStringLiteral("date_out"));
        if (server.isNull() || server.isEmpty())
            return false;
        // The offset is written only once a usable server time arrived; every earlier exit leaves
        // it untouched.
        App().ServerClockOffset = static_cast<int>(KivDate::diffSeconds(local, server.toDate()));
        return true;
    } catch (const KivError &) {
        return false;
    }
}
