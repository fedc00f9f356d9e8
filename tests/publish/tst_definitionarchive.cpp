// The package reader on its own: which entry names are unsafe, what a sound
// package extracts, and the refusals (with their numbers) of packages that
// try to write elsewhere, hide links or expand without bound.

#include "DefinitionPackages.h"
#include "publish/DefinitionArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace testpackages;

Q_DECLARE_METATYPE(QList<testpackages::Entry>)

class TestDefinitionArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const QList<Entry> &entries)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        if (!WriteZip(path, entries, &error))
            qFatal("%s", qPrintable(error));
        return path;
    }

    // Every file below the scratch folder, as relative paths.
    QStringList filesBelow(const QString &dir) const
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        out.sort();
        return out;
    }

private slots:
    void unsafeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << QStringLiteral("collector") << false;
        QTest::newRow("in a folder") << QStringLiteral("docs/help.chm") << false;
        QTest::newRow("dots inside a name") << QStringLiteral("a..b") << false;
        QTest::newRow("three dots") << QStringLiteral("...") << false;
        QTest::newRow("parent") << QStringLiteral("../x") << true;
        QTest::newRow("parent twice") << QStringLiteral("../../x") << true;
        QTest::newRow("parent in the middle") << QStringLiteral("a/../../x") << true;
        QTest::newRow("parent, backslashes") << QStringLiteral("..\\..\\x") << true;
        QTest::newRow("absolute") << QStringLiteral("/etc/cron.d/x") << true;
        QTest::newRow("absolute, backslash") << QStringLiteral("\\x") << true;
        QTest::newRow("drive letter") << QStringLiteral("C:x") << true;
    }
    void unsafeNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, unsafe);
        QCOMPARE(DefinitionArchive::isUnsafeEntryName(name), unsafe);
    }

    void extractsOnlyTheNamedEntryUnderTheGivenName()
    {
        const QString package = write(QStringLiteral("good.zip"), Package());
        QTemporaryDir out;
        DefinitionArchive archive;
        QVERIFY2(archive.open(package), qPrintable(archive.errorText()));
        QVERIFY(archive.contains(QStringLiteral("Browser.exe")));
        QVERIFY(!archive.contains(QStringLiteral("browser.exe")));
        QVERIFY(archive.extract(QStringLiteral("Browser.exe"), out.filePath(QStringLiteral("browser.exe"))));
        QCOMPARE(filesBelow(out.path()), QStringList{QStringLiteral("browser.exe")});
        QFile f(out.filePath(QStringLiteral("browser.exe")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), BrowserBytes());
        // An existing local file (or a link planted there) is never written through.
        QVERIFY(!archive.extract(QStringLiteral("help.chm"), out.filePath(QStringLiteral("browser.exe"))));
        QCOMPARE(archive.errorNumber(), int(DefinitionArchive::kLocalWriteFailed));
        // Letter case counts; a missing entry may be allowed.
        QVERIFY(!archive.extract(QStringLiteral("HELP.CHM"), out.filePath(QStringLiteral("h"))));
        QCOMPARE(archive.errorNumber(), ZIP_ER_NOENT);
        QVERIFY(archive.extract(QStringLiteral("HELP.CHM"), out.filePath(QStringLiteral("h")), true));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("h"))));
    }

    void refusals_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("entry"); // extracted after a successful open; empty: open fails
        QTest::addColumn<int>("number");
        const QByteArray zeros(2 * 1024 * 1024, '\0');
        const QByteArray huge(DefinitionArchive::kMaxEntryBytes + 1, 'x');
        QTest::newRow("entry named ../../x") << With(Package(), {QStringLiteral("../../x"), "owned"})
                                             << QString() << int(DefinitionArchive::kUnsafeEntryName);
        QTest::newRow("absolute entry name") << With(Package(), {QStringLiteral("/tmp/x"), "owned"})
                                             << QString() << int(DefinitionArchive::kUnsafeEntryName);
        QTest::newRow("symbolic link") << With(Package(), {QStringLiteral("help.chm"), "/etc/shadow", true})
                                       << QString() << int(DefinitionArchive::kSymbolicLinkEntry);
        QTest::newRow("zip bomb") << With(Package(), {QStringLiteral("help.chm"), zeros})
                                  << QStringLiteral("help.chm") << int(DefinitionArchive::kZipBomb);
        QTest::newRow("entry over the size cap")
            << With(Package(), {QStringLiteral("help.chm"), huge}) << QStringLiteral("help.chm")
            << int(DefinitionArchive::kEntryTooLarge);
    }
    void refusals()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, entry);
        QFETCH(int, number);
        const QString package = write(QStringLiteral("hostile.zip"), entries);
        QTemporaryDir out;
        DefinitionArchive archive;
        if (entry.isEmpty()) {
            QVERIFY(!archive.open(package));
        } else {
            QVERIFY2(archive.open(package), qPrintable(archive.errorText()));
            QVERIFY(!archive.extract(entry, out.filePath(QStringLiteral("local"))));
        }
        QCOMPARE(archive.errorNumber(), number);
        QVERIFY(!archive.errorText().isEmpty());
        QCOMPARE(filesBelow(out.path()), QStringList());
    }

    void brokenArchives_data()
    {
        QTest::addColumn<int>("keepBytes"); // -1: not a zip file at all
        QTest::newRow("truncated") << 200;
        QTest::newRow("central directory cut") << -2;
        QTest::newRow("not a zip") << -1;
    }
    void brokenArchives()
    {
        QFETCH(int, keepBytes);
        const QString package = write(QStringLiteral("broken.zip"), Package());
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (keepBytes == -1) {
            f.resize(0);
            f.write("collector,locale,version\r\n");
        } else {
            f.resize(keepBytes == -2 ? f.size() - 10 : keepBytes);
        }
        f.close();
        DefinitionArchive archive;
        QVERIFY(!archive.open(package));
        QVERIFY(archive.errorNumber() > 0 && archive.errorNumber() < 100);
        QVERIFY(!archive.errorText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDefinitionArchive)
#include "tst_definitionarchive.moc"
