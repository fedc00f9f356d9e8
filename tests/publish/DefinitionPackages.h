#pragma once

// Definition packages for the tests, written with libzip: a sound package
// with every entry and the 28 description attributes, and the pieces to
// bend it (other attributes, other features, hostile entries).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testpackages {

using Attributes = QList<QPair<QString, QString>>;

struct Entry
{
    QString name;
    QByteArray data;
    bool symbolicLink = false; // stored as a Unix symbolic link to data
    bool uncompressed = false; // stored as it is (not deflated)
};

// The 28 attributes of "z8_server_lu", each with a plain value.
Attributes StandardAttributes();
// Three features of three attributes each.
QList<Attributes> StandardFeatures();
// The description; featureList false leaves out the element "z8_lu_f_lu".
QByteArray DefinitionXml(
    const Attributes &attributes, const QList<Attributes> &features, bool featureList = true);

// Binary contents of the package's program files (every byte value occurs).
QByteArray HelpBytes();
QByteArray BrowserBytes();

// All six entries of a package whose identity files hold these values.
QList<Entry> Package(const QString &collector = QStringLiteral("52817"),
    const QString &locale = QStringLiteral("1033"), const QString &version = QStringLiteral("8.0.0"),
    const QByteArray &definition = QByteArray());
// The list without the named entry, or with it replaced.
QList<Entry> Without(QList<Entry> entries, const QString &name);
QList<Entry> With(QList<Entry> entries, const Entry &entry);

// Writes the entries (deflated) as a zip archive; false with the reason.
bool WriteZip(const QString &path, const QList<Entry> &entries, QString *error = nullptr);

} // namespace testpackages
