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

#include <tuple>

using namespace testpackages;

// Lets a list of package entries be a column of data-driven test rows, as refusals_data uses it.
Q_DECLARE_METATYPE(QList<testpackages::Entry>)

class TestDefinitionArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the entries as a zip into the scratch folder and returns its path. If the package
    // cannot be built, qFatal ends the whole run, since no test can go on without its input.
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
        // Hidden and System are included so that a dot-file or a link planted by an extraction is
        // counted too. Only files are listed, so empty folders do not show.
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        // Sorted so the result compares equal to a literal list, whatever order the iterator walks
        // in.
        out.sort();
        return out;
    }

private slots:
    // Dots count only as a whole path component: a..b and ... are ordinary names, while ..
    // anywhere refuses, with either kind of slash. A leading slash or backslash refuses as
    // absolute, and so does a drive letter with a colon.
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
        // Entry lookup is case sensitive: the package holds Browser.exe, so browser.exe is not
        // found.
        QVERIFY(!archive.contains(QStringLiteral("browser.exe")));
        // The local name need not match the entry name; the listing below proves that only this
        // one file appears.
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
        // ZIP_ER_NOENT is libzip's number for a missing entry, reported as is.
        QCOMPARE(archive.errorNumber(), ZIP_ER_NOENT);
        // The third argument turns a missing entry into success, and no local file is created.
        QVERIFY(archive.extract(QStringLiteral("HELP.CHM"), out.filePath(QStringLiteral("h")), true));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("h"))));
    }

    void refusals_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("entry"); // extracted after a successful open; empty: open fails
        QTest::addColumn<int>("number");
        // Two MiB of zeros compresses to very little, so the ratio is what gets refused, not the
        // size. That check happens only at extraction, which is why its row names an entry to
        // extract.
        const QByteArray zeros(2 * 1024 * 1024, '\0');
        // One byte over the per-entry cap.
        const QByteArray huge(DefinitionArchive::kMaxEntryBytes + 1, 'x');
        QTest::newRow("entry named ../../x") << With(Package(), {QStringLiteral("../../x"), "owned"})
                                             << QString() << int(DefinitionArchive::kUnsafeEntryName);
        QTest::newRow("absolute entry name") << With(Package(), {QStringLiteral("/tmp/x"), "owned"})
                                             << QString() << int(DefinitionArchive::kUnsafeEntryName);
        // The third field marks the entry as a symbolic link whose target is the given text; open
        // refuses it.
        QTest::newRow("symbolic link") << With(Package(), {QStringLiteral("help.chm"), "/etc/shadow", true})
                                       << QString() << int(DefinitionArchive::kSymbolicLinkEntry);
        QTest::newRow("zip bomb") << With(Package(), {QStringLiteral("help.chm"), zeros})
                                  << QStringLiteral("help.chm") << int(DefinitionArchive::kZipBomb);
        QTest::newRow("entry over the size cap")
            << With(Package(), {QStringLiteral("help.chm"), huge}) << QStringLiteral("help.chm")
            << int(DefinitionArchive::kEntryTooLarge);
        // Starting from the package's own n entries, the loop appends extra/n up to
        // extra/kMaxEntries. That leaves kMaxEntries + 1 entries, each with a distinct name.
        QList<Entry> crowded = Package();
        for (int i = crowded.size(); i <= DefinitionArchive::kMaxEntries; ++i)
            crowded.append({QStringLiteral("extra/%1").arg(i), "x"});
        QTest::newRow("one entry too many")
            << crowded << QString() << int(DefinitionArchive::kTooManyEntries);
    }
    void refusals()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, entry);
        QFETCH(int, number);
        const QString package = write(QStringLiteral("hostile.zip"), entries);
        QTemporaryDir out;
        DefinitionArchive archive;
        // An empty entry means the refusal must come from open itself.
        if (entry.isEmpty()) {
            QVERIFY(!archive.open(package));
        } else {
            QVERIFY2(archive.open(package), qPrintable(archive.errorText()));
            QVERIFY(!archive.extract(entry, out.filePath(QStringLiteral("local"))));
        }
        QCOMPARE(archive.errorNumber(), number);
        QVERIFY(!archive.errorText().isEmpty());
        // Whatever the refusal, the output folder stays empty, so nothing partial is left behind.
        QCOMPARE(filesBelow(out.path()), QStringList());
    }

    // The entry count is taken from the archive's end record before libzip
    // reads the directory: a package that declares a million entries is
    // refused at once, and a package of as many entries as allowed opens.
    void entryCount()
    {
        QList<Entry> full = Package();
        // Filled to exactly kMaxEntries, the limit itself, which must still open.
        while (full.size() < DefinitionArchive::kMaxEntries)
            full.append({QStringLiteral("extra/%1").arg(full.size()), "x"});
        DefinitionArchive archive;
        QVERIFY2(archive.open(write(QStringLiteral("full.zip"), full)), qPrintable(archive.errorText()));

        const QString package = write(QStringLiteral("million.zip"), Package());
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // lastIndexOf finds the end-of-central-directory record, which sits at the archive's tail.
        const qsizetype end = bytes.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
        QVERIFY(end > 0);
        // Zip64: the end record says "see the zip64 record", which declares 1,000,000.
        QByteArray record("PK\x06\x06", 4);
        record.append(QByteArray(52, '\0'));
        const quint64 million = 1000000;
        for (int i = 0; i < 8; ++i) {
            record[24 + i] = static_cast<char>((million >> (8 * i)) & 0xff);
            record[32 + i] = static_cast<char>((million >> (8 * i)) & 0xff);
        }
        const quint64 recordAt = static_cast<quint64>(end);
        // The zip64 locator is 20 bytes. Its eight-byte offset at 8 points to the zip64 record,
        // which is inserted exactly where the old end record began, so recordAt equals end.
        QByteArray locator("PK\x06\x07", 4);
        locator.append(QByteArray(16, '\0'));
        for (int i = 0; i < 8; ++i)
            locator[8 + i] = static_cast<char>((recordAt >> (8 * i)) & 0xff);
        QByteArray tail = bytes.mid(end);
        // Bytes 8 to 11 of the end record are its two 16-bit entry counts. 0xffff in both tells a
        // reader to use the zip64 record instead.
        tail[8] = tail[9] = tail[10] = tail[11] = '\xff';
        // The order is zip64 record, then locator, then the original end record, as the zip format
        // lays them out.
        bytes = bytes.left(end) + record + locator + tail;
        f.seek(0);
        f.write(bytes);
        f.close();
        DefinitionArchive hostile;
        QVERIFY(!hostile.open(package));
        // The refusal comes from the declaration alone, and the text names the declared count.
        QCOMPARE(hostile.errorNumber(), int(DefinitionArchive::kTooManyEntries));
        QVERIFY2(
            hostile.errorText().contains(QStringLiteral("1000000 entries")), qPrintable(hostile.errorText()));
    }

    // An entry that declares a small size and inflates to much more: the
    // limits count the bytes that really come out, not the declared size.
    void entryLongerThanDeclared()
    {
        // Highly compressible, so the stored entry stays small while 2 MiB come out.
        const QByteArray zeros(2 * 1024 * 1024, '\0');
        const QString package
            = write(QStringLiteral("liar.zip"), With(Package(), {QStringLiteral("help.chm"), zeros}));
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QByteArray name = "help.chm";
        // The uncompressed size of the entry's local header (offset 22) and
        // of its central directory record (offset 24): 1000 bytes.
        int patched = 0;
        // Local headers have a fixed 30-byte part before the name, and directory records a 46-byte
        // one. A header is patched only when help.chm follows at that offset, so other entries
        // keep their sizes.
        for (const auto &[signature, offset, nameAt] : {std::tuple{QByteArrayLiteral("PK\x03\x04"), 22, 30},
                 std::tuple{QByteArrayLiteral("PK\x01\x02"), 24, 46}}) {
            // Searching again from four bytes past each hit skips that signature, so each
            // occurrence is visited once.
            for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 4)) {
                if (bytes.mid(at + nameAt, name.size()) != name)
                    continue;
                // Little-endian byte order, as every zip size field uses.
                const char small[4] = {'\xe8', '\x03', '\0', '\0'};
                bytes.replace(at + offset, 4, QByteArray(small, 4));
                ++patched;
            }
        }
        // Exactly two patches are expected, one for help.chm's local header and one for its
        // directory record. Any other count means the layout was not as expected.
        QCOMPARE(patched, 2);
        f.seek(0);
        f.write(bytes);
        f.close();
        QTemporaryDir out;
        DefinitionArchive archive;
        // open succeeds because the declared size is small; the mismatch only shows while
        // inflating.
        QVERIFY2(archive.open(package), qPrintable(archive.errorText()));
        QVERIFY(!archive.extract(QStringLiteral("help.chm"), out.filePath(QStringLiteral("local"))));
        QVERIFY2(archive.errorText().contains(QStringLiteral("longer than it declares")),
            qPrintable(archive.errorText()));
        // Extraction stops partway, yet no partial file remains.
        QCOMPARE(filesBelow(out.path()), QStringList());
    }

    // Everything one archive extracts counts against the total cap: a 60 MiB
    // entry goes out four times, the fifth would pass 256 MiB.
    void totalCap()
    {
        // Stored as it is: no compression ratio to refuse, and quick to write.
        QByteArray data(60 * 1024 * 1024, 'x');
        const QString package = write(
            QStringLiteral("large.zip"), With(Package(), {QStringLiteral("help.chm"), data, false, true}));
        // The package already holds the data, so the 60 MiB buffer is freed before extracting.
        data.clear();
        QTemporaryDir out;
        DefinitionArchive archive;
        QVERIFY2(archive.open(package), qPrintable(archive.errorText()));
        for (int i = 0; i < 4; ++i) {
            const QString local = out.filePath(QStringLiteral("copy%1").arg(i));
            QVERIFY2(archive.extract(QStringLiteral("help.chm"), local), qPrintable(archive.errorText()));
            // Each copy is removed at once, so free disk space plays no part. The cap counts bytes
            // extracted through this archive object: 4 × 60 = 240 MiB after the loop.
            QFile::remove(local);
        }
        // A fifth copy would bring the total to 300 MiB, past 256 MiB, so it is refused and leaves
        // no file.
        QVERIFY(!archive.extract(QStringLiteral("help.chm"), out.filePath(QStringLiteral("copy4"))));
        QCOMPARE(archive.errorNumber(), int(DefinitionArchive::kPackageTooLarge));
        QCOMPARE(filesBelow(out.path()), QStringList());
    }

    void brokenArchives_data()
    {
        QTest::addColumn<int>("keepBytes"); // -1: not a zip file at all
        QTest::newRow("truncated") << 200;
        // -2 cuts the last ten bytes, which lands inside the end record at the archive's tail.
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
            // A line of comma-separated text in place of any zip content.
            f.write("collector,locale,version\r\n");
        } else {
            // Either only the first 200 bytes remain, or the file loses its last ten.
            f.resize(keepBytes == -2 ? f.size() - 10 : keepBytes);
        }
        f.close();
        DefinitionArchive archive;
        QVERIFY(!archive.open(package));
        // Each broken form must report a number from 1 to 99 together with a text.
        QVERIFY(archive.errorNumber() > 0 && archive.errorNumber() < 100);
        QVERIFY(!archive.errorText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDefinitionArchive)
#include "tst_definitionarchive.moc"
