// The definition upload against the PostgreSQL target kit: what a sound
// package stores, the same package twice, descriptions and packages that are
// refused (with their messages), and that a refused or hostile package
// leaves nothing in FILES or the description tables and writes nothing
// outside the upload's own temporary folder, which is gone afterwards.

#include "config/KIVConfiguration.h"
#include "csvcloud/RecordingApp.h"
#include "DefinitionPackages.h"
#include "publish/CommonDefUpload.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"
#include "TargetKit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testpackages;

// Lets a list of package entries be a column of data-driven test rows.
Q_DECLARE_METATYPE(QList<testpackages::Entry>)

namespace {

// Collects the prompt of each message box the recording UI saw, in order. Tests compare this list
// with the exact messages expected.
QStringList Prompts(const RecordingUi &ui)
{
    QStringList out;
    for (const RecordingUi::Box &b : ui.boxes)
        out << b.prompt;
    return out;
}

// The rows of a query on KIVROOT as texts ("<null>" for a database null).
QList<QStringList> Rows(const QString &sql)
{
    // Each call opens its own superuser connection to KIVROOT.
    KivConnection cn;
    cn.setConnectionString(targetkit::superuserConnectionString(QStringLiteral("KIVROOT")));
    cn.Open();
    KivRecordset rs;
    // A static, read-only recordset. Fields are read by position, so each row's texts follow the
    // select list's column order.
    rs.Open(sql, cn, adOpenStatic, adLockReadOnly);
    QList<QStringList> out;
    for (; !rs.isEOF(); rs.MoveNext()) {
        QStringList row;
        for (int i = 0; i < rs.fieldCount(); ++i) {
            const KivVariant v = rs.field(i);
            row << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        out << row;
    }
    return out;
}

// Returns the stored bytes of the FILES row with that name, or an empty array when there is no
// such row.
QByteArray StoredBytes(const QString &fileName)
{
    KivConnection cn;
    cn.setConnectionString(targetkit::superuserConnectionString(QStringLiteral("KIVROOT")));
    cn.Open();
    KivRecordset rs;
    rs.Open(QStringLiteral("select filedata from files where filename = '%1'").arg(fileName), cn,
        adOpenStatic, adLockReadOnly);
    return rs.isEOF() ? QByteArray() : rs.fieldBytes(QStringLiteral("filedata"));
}

int Count(const QString &table)
{
    // Takes the first field of the first row. An absent row gives empty text, which toInt turns
    // into 0.
    return Rows(QStringLiteral("select count(*) from ") + table).value(0).value(0).toInt();
}

// Works on a copy taken by value. It replaces the value of every attribute with that name and adds
// nothing when the name is missing.
Attributes Changed(Attributes a, const QString &name, const QString &value)
{
    for (auto &[n, v] : a) {
        if (n == name)
            v = value;
    }
    return a;
}

Attributes Removed(Attributes a, const QString &name)
{
    // Drops every attribute with that name from the copy.
    a.removeIf([&](const auto &p) { return p.first == name; });
    return a;
}

// An absolute entry name that a careless extractor would write to.
const QString kAbsoluteEntry = QStringLiteral("/tmp/norvtamo-upload-test-absolute-entry");

// The standard package with the fixed identity 52817, 1033, 8.0.0 and a description built from the
// given attributes and features.
QList<Entry> WithDefinition(
    const Attributes &attributes, const QList<Attributes> &features = StandardFeatures())
{
    return Package(QStringLiteral("52817"), QStringLiteral("1033"), QStringLiteral("8.0.0"),
        DefinitionXml(attributes, features));
}

} // namespace

class TestDefinitionUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<RecordingUi> m_ui;
    std::unique_ptr<TestApp> m_app;
    // The TMPDIR value from before the tests. A null array means it was unset, which cleanup tells
    // apart from an empty value.
    QByteArray m_savedTmpDir;

    // One fixed path, so each writePackage replaces the package written by the previous call.
    QString packagePath() const { return m_scratch->filePath(QStringLiteral("packages/new.z8_Server_lu")); }

    QString writePackage(const QList<Entry> &entries)
    {
        QString error;
        if (!WriteZip(packagePath(), entries, &error))
            qFatal("%s", qPrintable(error));
        return packagePath();
    }

    bool upload(const QString &path)
    {
        CommonDefUpload upload;
        // The chooser ignores the start folder it is offered and always returns the given package.
        return upload.UploadCurrentDefinition([path](const QString &) { return path; });
    }

    // Every file in the scratch folder (which holds $TMPDIR and the package).
    QStringList scratchFiles() const
    {
        QStringList out;
        // AllEntries lists folders too, so a folder the upload leaves behind shows up even when it
        // is empty.
        QDirIterator it(m_scratch->path(),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(m_scratch->path()).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    // After any upload only the package and the empty tmp folder may remain, which shows the
    // upload's own temporary folder is gone.
    static QStringList kScratchAfter()
    {
        return {
            QStringLiteral("packages"), QStringLiteral("packages/new.z8_Server_lu"), QStringLiteral("tmp")};
    }

private slots:
    void initTestCase()
    {
        // Saved once, so cleanup can restore it after each init changes it.
        m_savedTmpDir = qgetenv("TMPDIR");
        // Removed up front, so the existence check in refusedPackagesLeaveNothing reflects only
        // these tests.
        QFile::remove(kAbsoluteEntry);
        QString error;
        QVERIFY2(targetkit::create(1, QString(), &error), qPrintable(error));
    }

    void init()
    {
        m_scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_scratch->path()).mkpath(QStringLiteral("tmp")));
        QVERIFY(QDir(m_scratch->path()).mkpath(QStringLiteral("packages")));
        m_ui = std::make_unique<RecordingUi>();
        m_app = std::make_unique<TestApp>();
        // Boxes are not silenced, since tests read their prompts, titles and buttons from m_ui.
        m_app->msgBox().setSilentOperation(false);
        m_app->setUi(m_ui.get());
        targetkit::configure(m_app->config());
        // The upload's temporary folder goes into the scratch folder.
        qputenv("TMPDIR", QFile::encodeName(m_scratch->filePath(QStringLiteral("tmp"))));
        KivConnection cn;
        cn.setConnectionString(targetkit::superuserConnectionString(QStringLiteral("KIVROOT")));
        cn.Open();
        // All three tables start empty, so counts and row lists reflect only the current test.
        cn.Execute(QStringLiteral("delete from files; delete from z8_server_lu; delete from z8_lu_f_lu"));
    }

    void cleanup()
    {
        // Restores TMPDIR, or unsets it if it was unset, before the objects are destroyed.
        if (m_savedTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmpDir);
        // The app holds a plain pointer to the recording UI, so the app goes first.
        m_app.reset();
        m_ui.reset();
        m_scratch.reset();
    }

    void storesASoundPackage_data()
    {
        QTest::addColumn<QString>("collector");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("version");
        QTest::newRow("plain identity")
            << QStringLiteral("52817") << QStringLiteral("1033") << QStringLiteral("8.0.0");
        // Quotes and a comment marker in the identity must come back from the tables exactly as
        // given.
        QTest::newRow("quotes in the identity")
            << QStringLiteral("52'817") << QStringLiteral("10'33") << QStringLiteral("8.0'; --");
    }
    void storesASoundPackage()
    {
        QFETCH(QString, collector);
        QFETCH(QString, locale);
        QFETCH(QString, version);
        Attributes a = StandardAttributes();
        // Each change exercises one conversion: quotes in the description, three spellings of
        // true, and emptied captions.
        a = Changed(a, QStringLiteral("QUICK_DESC"), QStringLiteral("O'Neill's \"narrow\" collector'); --"));
        a = Changed(a, QStringLiteral("BROWSER_IMPLEMENTED"), QStringLiteral("True"));
        a = Changed(a, QStringLiteral("UD_REQ1"), QStringLiteral("true"));
        a = Changed(a, QStringLiteral("UD_REQ2"), QStringLiteral("TRUE"));
        a = Changed(a, QStringLiteral("UD_CAPTION3"), QString());
        a = Changed(a, QStringLiteral("BROWSER_REQ5"), QStringLiteral("true"));
        a = Changed(a, QStringLiteral("BROWSER_CAPTION1"), QString());
        a = Changed(a, QStringLiteral("COLLECTOR_DATEADJUST_IMPLEMENTED"), QStringLiteral("True"));
        a = Changed(a, QStringLiteral("COLLECTOR_DATEADJUST_CAPTION"), QString());
        // A missing caption, the count kept at 28 by an attribute nobody reads.
        a = Removed(a, QStringLiteral("UD_CAPTION2"));
        a.append({QStringLiteral("EXTRA"), QStringLiteral("ignored")});
        QCOMPARE(a.size(), 28);
        const QString path
            = writePackage(Package(collector, locale, version, DefinitionXml(a, StandardFeatures())));

        QVERIFY(upload(path));
        QCOMPARE(Prompts(*m_ui), QStringList());
        QVERIFY(m_ui->activity.contains(QStringLiteral("Upload Successful")));

        // The FILES folder name is the identity joined by hyphens in upper case; for the plain row
        // that is 52817-1033-8.0.0.
        const QString n = (collector + QLatin1Char('-') + locale + QLatin1Char('-') + version).toUpper();
        const QList<QStringList> files
            = Rows(QStringLiteral("select id, dirname, filename, audituser from files order by filename"));
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].mid(1), (QStringList{n, QStringLiteral("BROWSER.EXE"), CurrentAuditUser()}));
        QCOMPARE(files[1].mid(1), (QStringList{n, QStringLiteral("HELP.CHM"), CurrentAuditUser()}));
        QCOMPARE(StoredBytes(QStringLiteral("HELP.CHM")), HelpBytes());
        QCOMPARE(StoredBytes(QStringLiteral("BROWSER.EXE")), BrowserBytes());

        const QList<QStringList> lu = Rows(QStringLiteral(
            "select lu_id, lu_version, lu_locale_id, quick_desc, collector_context, collector_type, "
            "collector_com, "
            "browser_implemented, chm_file_id, ud_req1, ud_req2, ud_req3, ud_req4, ud_req5, ud_caption1, "
            "ud_caption2, "
            "ud_caption3, ud_caption4, ud_caption5, browser_plugin_file_id, browser_chm_article_id, "
            "browser_req1, "
            "browser_req2, browser_req3, browser_req4, browser_req5, browser_caption1, browser_caption2, "
            "browser_caption3, browser_caption4, browser_caption5, collector_dateadjust_imp, "
            "collector_dateadjust_caption from z8_server_lu"));
        QCOMPARE(lu.size(), 1);
        // Traced from the changes above: 'true' in ud_req1 and browser_req5 stores -1, while
        // 'TRUE' in ud_req2 and 'True' in browser_implemented store 0. 'True' in
        // collector_dateadjust_imp stores -1. The missing UD_CAPTION2 and the emptied
        // BROWSER_CAPTION1 store null, while the emptied UD_CAPTION3 and date-adjust caption store
        // empty text. The two file ids point at the HELP.CHM and BROWSER.EXE rows. R52817 stays
        // the same in both rows, whatever the package's collector.
        const QStringList expected{collector, version, locale,
            QStringLiteral("O'Neill's \"narrow\" collector'); --"), QStringLiteral("SERVER"),
            QStringLiteral("R52817"), QStringLiteral("NorvTamo.R52817"), QStringLiteral("0"), files[1][0],
            QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("User field 1"), QStringLiteral("<null>"), QString(),
            QStringLiteral("User field 4"), QStringLiteral("User field 5"), files[0][0],
            QStringLiteral("12203"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("<null>"),
            QStringLiteral("Browser field 2"), QStringLiteral("Browser field 3"),
            QStringLiteral("Browser field 4"), QStringLiteral("Browser field 5"), QStringLiteral("-1"),
            QString()};
        QCOMPARE(lu[0], expected);
        // Each of the three standard features becomes one row carrying the package's identity.
        QCOMPARE(
            Rows(QStringLiteral("select lu_id, lu_version, lu_locale_id, keyvalue, curvalue, key_desc from "
                                "z8_lu_f_lu order by keyvalue")),
            (QList<QStringList>{
                {collector, version, locale, QStringLiteral("FEATURE_1"), QStringLiteral("1"),
                    QStringLiteral("Feature 1")},
                {collector, version, locale, QStringLiteral("FEATURE_2"), QStringLiteral("2"),
                    QStringLiteral("Feature 2")},
                {collector, version, locale, QStringLiteral("FEATURE_3"), QStringLiteral("3"),
                    QStringLiteral("Feature 3")},
            }));
        QCOMPARE(scratchFiles(), kScratchAfter());
    }

    void replacesTheFileRowsOfAnEarlierAttempt()
    {
        // A FILES row of the same package and name that no definition uses
        // (left by an attempt whose clean-up could not run) is replaced, not
        // doubled, and the activity says so.
        KivConnection cn;
        cn.setConnectionString(targetkit::superuserConnectionString(QStringLiteral("KIVROOT")));
        cn.Open();
        // A row with this package's folder name but bytes unlike HELP.CHM's, which no definition
        // refers to.
        cn.Execute(QStringLiteral("insert into files (dirname, filename, filedata) values "
                                  "('52817-1033-8.0.0', 'HELP.CHM', '\\x00ff'::bytea)"));
        const QString leftId = Rows(QStringLiteral("select id from files")).value(0).value(0);

        QVERIFY(upload(writePackage(Package())));
        QCOMPARE(Count(QStringLiteral("files")), 2);
        QCOMPARE(StoredBytes(QStringLiteral("HELP.CHM")), HelpBytes());
        // The definition points at a new row, and the old id is gone from FILES, so the row was
        // replaced rather than reused.
        QVERIFY(Rows(QStringLiteral("select chm_file_id from z8_server_lu")).value(0).value(0) != leftId);
        QCOMPARE(Rows(QStringLiteral("select count(*) from files where id = ") + leftId).value(0).value(0),
            QStringLiteral("0"));
        // The activity names the old id that was replaced.
        QVERIFY2(
            m_ui->activity.contains(QStringLiteral("Replacing the file rows ") + leftId
                + QStringLiteral(" of 52817-1033-8.0.0, left by an earlier upload that did not complete.")),
            qPrintable(m_ui->activity.join(QLatin1Char('\n'))));
    }

    // An installed definition whose identity differs only in letter case
    // (locale "EN" installed, "en" uploaded) shares the package's upper-case
    // FILES name: the upload is refused before it stores anything, whether
    // it would have succeeded or failed later, and the installed rows stay
    // exactly as they were.
    void refusesAnIdentityThatDiffersOnlyInCase_data()
    {
        QTest::addColumn<QByteArray>("definition");
        QTest::newRow("a sound description") << DefinitionXml(StandardAttributes(), StandardFeatures());
        QTest::newRow("a description that fails later")
            << DefinitionXml(Removed(StandardAttributes(), QStringLiteral("QUICK_DESC")), StandardFeatures());
    }
    void refusesAnIdentityThatDiffersOnlyInCase()
    {
        QFETCH(QByteArray, definition);
        // Installs 52817, EN, 8.0.0-Beta, whose FILES folder is 52817-EN-8.0.0-BETA. That is the
        // same folder as for 52817, en, 8.0.0-beta below.
        QVERIFY(upload(writePackage(Package(QStringLiteral("52817"), QStringLiteral("EN"),
            QStringLiteral("8.0.0-Beta"), DefinitionXml(StandardAttributes(), StandardFeatures())))));
        const QString files = QStringLiteral(
            "select id, dirname, filename, audittimestamp, md5(filedata) from files order by id");
        const QList<QStringList> before = Rows(files);
        QCOMPARE(before.size(), 2);
        // Clears the first upload's boxes, so only the second upload's prompts are compared.
        m_ui->boxes.clear();

        QVERIFY(!upload(writePackage(Package(
            QStringLiteral("52817"), QStringLiteral("en"), QStringLiteral("8.0.0-beta"), definition))));
        QCOMPARE(
            Prompts(*m_ui), QStringList{QStringLiteral("Definition already exists. Operation Aborted.")});
        QCOMPARE(Rows(files), before);
        QCOMPARE(Rows(QStringLiteral("select lu_locale_id, lu_version from z8_server_lu")),
            (QList<QStringList>{{QStringLiteral("EN"), QStringLiteral("8.0.0-Beta")}}));
        QCOMPARE(Count(QStringLiteral("z8_lu_f_lu")), 3);
    }

    // FILES rows of the package name that an installed definition of
    // another identity uses (its identity only joins to the same name) are
    // never taken over.
    void leavesTheFilesOfAnotherDefinitionAlone()
    {
        // 52817-1033, 8, 0 joins to folder 52817-1033-8-0, and so does 52817, 1033-8, 0 below: the
        // same name for a different identity.
        QVERIFY(upload(writePackage(Package(QStringLiteral("52817-1033"), QStringLiteral("8"),
            QStringLiteral("0"), DefinitionXml(StandardAttributes(), StandardFeatures())))));
        const QString files
            = QStringLiteral("select id, dirname, filename, audittimestamp from files order by id");
        const QList<QStringList> before = Rows(files);
        m_ui->boxes.clear();
        QVERIFY(!upload(
            writePackage(Package(QStringLiteral("52817"), QStringLiteral("1033-8"), QStringLiteral("0")))));
        QCOMPARE(
            Prompts(*m_ui), QStringList{QStringLiteral("Definition already exists. Operation Aborted.")});
        QCOMPARE(Rows(files), before);
        QCOMPARE(Count(QStringLiteral("z8_server_lu")), 1);
    }

    void refusesTheSamePackageTwice()
    {
        const QString path = writePackage(Package());
        QVERIFY(upload(path));
        QVERIFY(!upload(path));
        QCOMPARE(
            Prompts(*m_ui), QStringList{QStringLiteral("Definition already exists. Operation Aborted.")});
        QCOMPARE(m_ui->boxes[0].buttons, 0);
        // The counts after the refused second attempt equal those after the first: two files, one
        // definition, three features.
        QCOMPARE(Count(QStringLiteral("files")), 2);
        QCOMPARE(Count(QStringLiteral("z8_server_lu")), 1);
        QCOMPARE(Count(QStringLiteral("z8_lu_f_lu")), 3);
        QCOMPARE(scratchFiles(), kScratchAfter());
    }

    void refusedPackagesLeaveNothing_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<qint64>("truncateTo"); // 0: the archive as written
        QTest::addColumn<QString>("message"); // a regular expression for the one message box
        const QString incorrect = QRegularExpression::escape(
            QStringLiteral("Could not read XML File. Z8_Server_LU file is in an incorrect state."));
        // An error number, possibly negative, and text come before the fixed message.
        const QString insertFailed
            = QStringLiteral("-?\\d+ - .+ Could not insert recordes into z8_lu or z8_lu_f_lu\\.");
        // The upload's temporary folder, which lies under the scratch tmp folder because TMPDIR
        // points there.
        const QString extractT
            = QStringLiteral(" Could not extract files to .*/tmp/norvtamo-definition-\\w+");
        auto row = [](const char *name, const QList<Entry> &entries, const QString &message,
                       qint64 truncate = 0) { QTest::newRow(name) << entries << truncate << message; };

        // The standard attributes plus one more, 29 in all.
        Attributes plus = StandardAttributes();
        plus.append({QStringLiteral("EXTRA"), QString()});
        QList<Attributes> fourth = StandardFeatures();
        // The second feature gets a fourth attribute.
        fourth[1].append({QStringLiteral("EXTRA"), QStringLiteral("x")});
        QList<Attributes> longFeature = StandardFeatures();
        // The third feature's first attribute gets 200 characters.
        longFeature[2][0].second = QString(200, QLatin1Char('K'));
        row("27 attributes", WithDefinition(Removed(StandardAttributes(), QStringLiteral("COLLECTOR_COM"))),
            incorrect);
        row("29 attributes", WithDefinition(plus), incorrect);
        row("feature with a fourth attribute", WithDefinition(StandardAttributes(), fourth), incorrect);
        row("description without a feature list",
            With(Package(),
                {QStringLiteral("definition.xml"), DefinitionXml(StandardAttributes(), {}, false)}),
            incorrect);
        row("description is no XML", With(Package(), {QStringLiteral("definition.xml"), "<z8_server_lu"}),
            incorrect);
        row("description value too long for its column",
            WithDefinition(
                Changed(StandardAttributes(), QStringLiteral("QUICK_DESC"), QString(300, QLatin1Char('Q')))),
            insertFailed);
        row("feature value too long for its column", WithDefinition(StandardAttributes(), longFeature),
            insertFailed);
        row("no help file", Without(Package(), QStringLiteral("help.chm")),
            QRegularExpression::escape(
                QStringLiteral("CHM File was not uploaded to the database properly.")));
        const QString noBrowser = QRegularExpression::escape(
            QStringLiteral("Browser File was not uploaded to the database properly. Action Aborted"));
        row("no browser program", Without(Package(), QStringLiteral("Browser.exe")), noBrowser);
        // Entry names are case sensitive, so browser.exe does not stand in for Browser.exe.
        row("browser program in lower case",
            With(Without(Package(), QStringLiteral("Browser.exe")),
                {QStringLiteral("browser.exe"), BrowserBytes()}),
            noBrowser);
        row("empty collector file", With(Package(), {QStringLiteral("collector"), QByteArray()}),
            QRegularExpression::escape(QStringLiteral(
                "There was an error Reading the collector, locale, or version definition files. ")));
        // Refusals during extraction begin with their error number and name the temporary folder
        // they were extracting to.
        row("no collector entry", Without(Package(), QStringLiteral("collector")),
            QStringLiteral("9 - .+") + extractT);
        row("entry named ../../x", With(Package(), {QStringLiteral("../../x"), "owned"}),
            QStringLiteral("9001 - .+") + extractT);
        row("absolute entry name", With(Package(), {kAbsoluteEntry, "owned"}),
            QStringLiteral("9001 - .+") + extractT);
        row("symbolic link entry",
            With(Package(), {QStringLiteral("help.chm"), "../../../../etc/passwd", true}),
            QStringLiteral("9002 - .+") + extractT);
        // 8 MiB of zeros. The message ends with the files subfolder of the temporary folder.
        row("zip bomb", With(Package(), {QStringLiteral("help.chm"), QByteArray(8 * 1024 * 1024, '\0')}),
            QStringLiteral("9005 - .+") + extractT + QStringLiteral("/files"));
        // Cut to 300 bytes after writing, through the truncateTo column.
        row("truncated archive", Package(), QStringLiteral("\\d+ - .+") + extractT, 300);
    }
    void refusedPackagesLeaveNothing()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(qint64, truncateTo);
        QFETCH(QString, message);
        const QString path = writePackage(entries);
        if (truncateTo > 0)
            QVERIFY(QFile::resize(path, truncateTo));

        QVERIFY(!upload(path));
        QCOMPARE(m_ui->boxes.size(), 1);
        // Anchored to the whole prompt, with dot matching line breaks, so a message spanning lines
        // must match from start to end.
        const QRegularExpression re(
            QRegularExpression::anchoredPattern(message), QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(re.match(m_ui->boxes[0].prompt).hasMatch(), qPrintable(m_ui->boxes[0].prompt));
        QCOMPARE(m_ui->boxes[0].buttons, 0);
        QCOMPARE(Count(QStringLiteral("files")), 0);
        QCOMPARE(Count(QStringLiteral("z8_server_lu")), 0);
        QCOMPARE(Count(QStringLiteral("z8_lu_f_lu")), 0);
        // Even a refused package leaves only itself and an empty tmp folder.
        QCOMPARE(scratchFiles(), kScratchAfter());
        // The absolute entry name was not written anywhere outside the scratch folder.
        QVERIFY(!QFile::exists(kAbsoluteEntry));
    }

    void unreachableTargetStopsBeforeThePackageIsAsked()
    {
        // The test expects the connection to this data source to fail.
        m_app->config().setItem(
            QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1,1"));
        bool asked = false;
        CommonDefUpload upload;
        // The chooser records whether it was ever called.
        QVERIFY(!upload.UploadCurrentDefinition([&](const QString &) {
            asked = true;
            return packagePath();
        }));
        // The connection is tried before a package is chosen, so a failure there means the chooser
        // is never called.
        QVERIFY(!asked);
        QCOMPARE(m_ui->boxes.size(), 1);
        QVERIFY(m_ui->boxes[0].prompt.startsWith(QStringLiteral("Error :\r\n")));
        QCOMPARE(m_ui->boxes[0].title, QStringLiteral("Failed to connect to Norv TAMO"));
        QCOMPARE(m_ui->boxes[0].buttons, 48);
    }

    void theCommandReportsAFailure()
    {
        bool askedWithProgramFolder = false;
        // The chooser checks that it is offered the program folder and returns an empty path,
        // meaning nothing was chosen.
        QVERIFY(!UploadDefinitionCommand([&](const QString &start) {
            askedWithProgramFolder = start == App().ProgramDir;
            return QString();
        }));
        QVERIFY(askedWithProgramFolder);
        // Nothing chosen: no message of the upload's own, the command's failure.
        QCOMPARE(Prompts(*m_ui), QStringList{QStringLiteral("Failed to upload")});
        QCOMPARE(m_ui->activity.last(), QStringLiteral("Upload Failed."));
    }
};

QTEST_GUILESS_MAIN(TestDefinitionUpload)
#include "tst_definitionupload.moc"
