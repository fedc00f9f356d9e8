#pragma once

#include <QList>
#include <QString>

// A message made of the program's own text and of values from outside it: a
// driver's or a server's error text, a file or archive entry name, a tag, a
// line of an input file. The two travel apart, so each place that shows the
// message can treat them as it must:
// - a message box shows everything as it stands (raw()): a driver's message
//   keeps its real line breaks;
// - a log line or a terminal gets the outside values through LogSafe
//   (logSafe()), so that no value can end the line and forge one that looks
//   like the program's own; the program's own text keeps its line breaks.
//
//     KivMsgBox(KivMessage(QStringLiteral("Error :\r\n")).outside(driverText), 48);
//     KivMsgBox(KivMessage(QStringLiteral("The package holds '")).outside(entry).text(QStringLiteral("'")));
//
// A plain QString converts to a message that is all the program's own text.
class KivMessage final
{
public:
    KivMessage() = default;
    // The program's own text.
    KivMessage(const QString &own); // NOLINT(google-explicit-constructor): own text is the common case

    // Appends the program's own text.
    KivMessage &text(const QString &own);
    // Appends a value from outside the program.
    KivMessage &outside(const QString &value);
    // Appends another message, keeping which of its parts came from outside.
    KivMessage &append(const KivMessage &other);

    // Everything as it stands, for a message box.
    QString raw() const;
    // The outside values through LogSafe, for a log line or a terminal.
    QString logSafe() const;
    bool isEmpty() const;

private:
    struct Part
    {
        QString text;
        bool outside = false;
    };
    QList<Part> m_parts;
};
