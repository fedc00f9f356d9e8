#pragma once

// The secrets the tests use: random texts of 16 or more characters, so that
// finding one in what the tests leave behind (log files, dumps, activity
// lines, the test output) proves a leak and matches nothing else. This file
// is the register: tests/support/check-secrets reads every QStringLiteral of
// 16 or more characters here. A secret made while a test runs (a random
// password of its own servers) is registered with registerSecret.

#include <QString>

namespace testsecrets {

// A source database account's password.
inline const QString kSourcePassword = QStringLiteral("7nLZO75mnfVKJxYEu4KoYp5W");
// A password inside a connection string's customisation.
inline const QString kCustomisationPassword = QStringLiteral("MoROypVe0NVkJMogwkOEL2O7");
// The cloud account's password.
inline const QString kCloudPassword = QStringLiteral("4MowiQ4jzoiRqmMvt79045Lk");
// The Norv TAMO account's password from the environment.
inline const QString kTargetPassword = QStringLiteral("GV4jT2MIrXWgYypfwO7Apnat");

// Records a secret made at run time under $NT_TEST_ARTIFACTS/registered/
// (nothing when that variable is not set).
void registerSecret(const QString &secret);

// Where the tests keep what they produce for the secrets check
// ($NT_TEST_ARTIFACTS); empty when the check is not set up.
QString artifactRoot();

} // namespace testsecrets
