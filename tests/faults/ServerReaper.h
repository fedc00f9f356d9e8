#pragma once

#include <QStringList>

// Stops the servers of a test process that ends without running its
// destructors: a Qt function time-out (qFatal, then abort), CTest's time-out
// (SIGKILL) or a crash. A watcher process of its own session, outside the
// test's process tree, waits on a pipe that only this process holds open; when
// the pipe closes without the word "done", the test ended early and the
// watcher stops the servers of every folder (scripts/test-servers stop) and
// removes the folders.
class ServerReaper final
{
public:
    explicit ServerReaper(const QStringList &serverFolders);
    ~ServerReaper();
    ServerReaper(const ServerReaper &) = delete;
    ServerReaper &operator=(const ServerReaper &) = delete;

    // Empty when the watcher runs; otherwise why not.
    QString error() const { return m_error; }
    // The servers were stopped the ordinary way: the watcher ends without
    // touching them.
    void release();

private:
    int m_writeFd = -1;
    QString m_error;
};
