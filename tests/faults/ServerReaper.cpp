#include "ServerReaper.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads one line from the pipe; anything but "done" (end of file when the
// test process died) stops the servers. MariaDB removes its pid file last,
// so the folder is removed only after that (at most a minute).
const char kWatcher[] = R"(
read -r word || true
[ "$word" = done ] && exit 0
script=$1; shift
for dir in "$@"; do NT_SERVER_DIR="$dir" bash "$script" stop >/dev/null 2>&1 || true; done
for dir in "$@"; do
  for _ in $(seq 1 60); do [ -f "$dir/mariadb.pid" ] || break; sleep 1; done
  rm -rf "$dir"
done
)";

} // namespace

ServerReaper::ServerReaper(const QStringList &serverFolders)
{
    int fds[2];
    // Both ends close on exec: no program the test starts keeps the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Everything the child needs is prepared before fork (only async-signal-safe calls after it).
    QList<QByteArray> args{QByteArrayLiteral("bash"), QByteArrayLiteral("-c"), QByteArray(kWatcher),
        QByteArrayLiteral("nt-server-reaper"), qgetenv("NT_SOURCE_DIR") + "/scripts/test-servers"};
    for (const QString &folder : serverFolders)
        args << folder.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        m_error = QStringLiteral("fork failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (child == 0) {
        // A session of its own, then a grandchild that init adopts: neither
        // CTest's kill of the test's process tree nor its group reaches it.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::close(fds[1]);
        ::dup2(fds[0], 0); // dup2 clears close-on-exec on the copy
        // Not the test's output: CTest waits until every holder of it is gone.
        const int nul = ::open("/dev/null", O_RDWR);
        ::dup2(nul, 1);
        ::dup2(nul, 2);
        ::execv("/bin/bash", argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    m_writeFd = fds[1];
}

ServerReaper::~ServerReaper()
{
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

void ServerReaper::release()
{
    if (m_writeFd < 0)
        return;
    const char done[] = "done\n";
    [[maybe_unused]] const ssize_t n = ::write(m_writeFd, done, sizeof done - 1);
    ::close(m_writeFd);
    m_writeFd = -1;
}
