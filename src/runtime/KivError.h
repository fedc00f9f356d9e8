#pragma once

#include <QString>

#include <exception>

// The program's error convention: an error carries a number and a description.
// Operations that the design lets fail raise it; callers catch it where the
// behaviour says so (log line, Boolean or Null result, retry).
class KivError final : public std::exception
{
public:
    KivError(long number, QString description)
        : m_number(number), m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }

    long number() const noexcept { return m_number; }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    long m_number;
    QString m_description;
    QByteArray m_utf8;
};
