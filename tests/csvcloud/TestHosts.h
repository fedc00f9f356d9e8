#pragma once

#include <QHostAddress>
#include <QString>

// The cloud client's tests reach their local HTTPS servers the way the
// program reaches the portal: a configured address ("https://portal-test.
// example"), the system's name resolution, port 443 for the upload, and a
// certificate authority trusted through SSL_CERT_FILE. For that, this
// process (and what it starts) gets a private mount namespace in which
// /etc/hosts is a copy with these names added, each on a loopback address of
// the process's own (127.X.Y.n, X.Y from the process id), so servers of
// several test processes can all listen on port 443 at once:
//
//     api-test.example       the trusted server
//     api-untrusted.example  a server whose certificate no trusted CA signed
//     api-closed.example     nothing listens
//     api-silent.example     a TCP server that never answers
//
// Enter() must run first in main, while the process has one thread; it
// needs root (CI runs as root). Tests QSKIP with Error() otherwise.
namespace testhosts {

bool Enter();
bool Ready();
QString Error();
// The address a name above resolves to.
QHostAddress Address(const QString &name);

} // namespace testhosts
