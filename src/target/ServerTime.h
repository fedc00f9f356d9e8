#pragma once

class KivConnection;

// Measures the target server's clock against this computer's with the
// target's "GETSERVERTIME" procedure and stores the difference (server minus
// local, whole seconds) in App().ServerClockOffset. On failure (no
// connection, an error, a Null time) it returns false and keeps the old
// offset.
bool SyncServerTime();
bool SyncServerTime(KivConnection *connection);

// The process-wide target connection slot SyncServerTime() uses. Nothing in
// the program fills it, so the offset stays 0 unless a caller hands one in.
void SetServerTimeConnection(KivConnection *connection);
KivConnection *ServerTimeConnection();
