#pragma once

// Test helpers for the PostgreSQL target kit (target-kit/create) on the
// loopback test server: build a fresh kit, point the configuration's
// NORVTAMO\ connection keys at it, and reach its databases as superuser.
// Tests that use the kit declare LOCKS target_kit.

#include <QString>

class KIVConfiguration;

namespace targetkit {

QString host(); // 127.0.0.1
QString port(); // NT_PG_PORT or 55432
QString superPassword(); // NT_PG_PASSWORD or ntsuper

// Takes the kit's lock for the rest of the process (other processes that
// build or hold the kit wait), then runs target-kit/create; false (with the
// script's output in *error) when it fails, e.g. because the server is not
// running.
bool create(int facilities = 2, const QString &fixture = QString(), QString *error = nullptr);

// Sets the target connection keys: type 2 through psqlODBC ("PostgreSQL
// Unicode"), data source "127.0.0.1,<port>", the given time-outs.
void configure(KIVConfiguration &config, int connectionTimeout = 10, int commandTimeout = 30);

// A classic connection string for a kit database as the superuser.
QString superuserConnectionString(const QString &database);

} // namespace targetkit
