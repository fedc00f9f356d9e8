#pragma once

#include "runtime/KivDate.h"
#include "ServerReaper.h"

#include "../engine/EngineFixture.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// What the fault scenarios share: servers of their own that a scenario may
// stop and start, a port that accepts and never answers, and the checks of
// the target after a run against what the source holds.
namespace FaultFixture {

// A PostgreSQL and a MariaDB server of this test process alone, started by
// scripts/test-servers in folders of their own on free ports with random
// passwords. While it lives, NT_PG_PORT / NT_PG_PASSWORD /
// NT_MARIADB_PORT / NT_MARIADB_PASSWORD name these servers, so every
// fixture (target kit, source loader, odbc.ini) uses them; the shared test
// servers are never touched. Everything is stopped and removed at the end,
// also when the test process ends early (see ServerReaper).
class OwnServers final
{
public:
    OwnServers();
    ~OwnServers();
    OwnServers(const OwnServers &) = delete;
    OwnServers &operator=(const OwnServers &) = delete;

    // Empty when both servers run; otherwise why not.
    QString error() const { return m_error; }
    QString pgFolder() const { return m_pgDir.path(); }
    QString mariaDbFolder() const { return m_mariaDir.path(); }

    bool stopMariaDb();
    bool startMariaDb();
    bool mariaDbAnswers() const;
    bool stopPostgres();
    bool startPostgres();
    bool postgresAnswers() const;

private:
    bool runScript(const QString &folder, const QString &action, QString *output = nullptr) const;

    QTemporaryDir m_pgDir;
    QTemporaryDir m_mariaDir;
    std::unique_ptr<ServerReaper> m_reaper;
    QString m_pgPort;
    QString m_mariaPort;
    QString m_pgPassword;
    QString m_mariaPassword;
    QMap<QByteArray, QByteArray> m_savedEnv;
    QString m_error;
};

// The start of a scenario that reads a source: servers of its own (kept in
// `servers`), its first day two days back (`day0`) and the readings `make`
// gives for it, loaded into the MariaDB database `database`. Empty when all
// went well, otherwise why not.
QString StartWithReadings(std::unique_ptr<OwnServers> &servers, KivDate &day0,
    QList<EngineFixture::Reading> &readings, const QString &database,
    QList<EngineFixture::Reading> (*make)(const KivDate &day0));

// A loopback port whose connections the kernel accepts and nobody ever
// answers (a listening socket that is never read).
class SilentPort final
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The multi-threaded libfaketime that the clock scenarios and the soak preload.
QString FakeTimeLibrary();

// The service logs (*_ntservice*) of a program folder, joined in name order.
QString ServiceLog(const TestApp &app);

// A service schedule for the scenarios: every 'minutes' minutes, continuing
// from lastRun.
void ScheduleMinutely(KIVConfiguration &config, const KivDate &lastRun, int minutes);

// A program the test starts ends with the test process, also when the test
// ends early without its destructors (the kernel sends it SIGKILL).
void EndWithTheTest(QProcess &process);

// A random text of `length` letters and digits.
QString RandomText(int length);
// A free loopback TCP port.
int FreePort();

// Adds to a facility a table nt_writes and a trigger that records every
// row the writer stores into dataddf, so a test can count writes per slot.
QString AddWriteCounter(const QString &facility = QStringLiteral("FAC1"));
// Empties nt_writes (called before each run).
void ResetWriteCounter(const QString &facility = QStringLiteral("FAC1"));
// Slots of variable `varid` stored more than once since the last reset.
int DoubledWrites(int varid, const QString &facility = QStringLiteral("FAC1"));

// Stores `count` approved values (status 200, value -777) for variable
// `varid` every hour from `first`: no run with a lower approval may change
// them.
QString SeedApproved(int varid, const KivDate &first, int count);
// Approved values that no longer hold -777 with status 200.
int ApprovedOverwritten(int varid);

// Slots from `from` up to `end` (each 15 minutes) that the readings give a
// value for but the facility holds none, or holds a different one (approved slots
// excepted): the values lost or wrong.
struct Comparison
{
    int lost = 0;
    int wrong = 0;
    QString firstProblem;
};
Comparison CompareWithSource(const QList<EngineFixture::Reading> &readings, const QString &tag,
    const QString &statistic, int decimals, int varid, const KivDate &from, const KivDate &end,
    const QString &facility = QStringLiteral("FAC1"));

} // namespace FaultFixture
