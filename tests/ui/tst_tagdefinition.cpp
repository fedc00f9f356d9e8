// The tag definition file ("kivdataxml") written from the source dialog
// against a real MariaDB source, byte for byte; its file dialog's completion
// rules; the UTC stamps; and the dialog's connection and mapping tests.

#include "BrowserSource.h"
#include "ConfigWindowTestSupport.h"

#include "adminlogic/frmSaveDatabaseDefLogic.h"
#include "adminlogic/KIVXMLWriter.h"
#include "ui/CustomConfig.h"
#include "ui/frmSaveDatabaseDef.h"

#include "config/HashTable.h"
#include "runtime/NetInfo.h"
#include "runtime/TimeUtils.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The fixed "now" of definitionFile: noon local time, which the standard-time zone below turns
// into the stamp 02:00Z.
const KivDate kNow = KivDate::fromParts(2024, 3, 5, 12, 0, 0);

// A zone ten hours east of UTC, in standard time now.
TimeZoneInfo EastOfUtc(bool daylightNow)
{
    TimeZoneInfo zone;
    // Bias is in minutes: -600 puts local time ten hours ahead, so noon local gives 02:00Z;
    // daylightBias adds a further -60, giving 01:00Z while daylightNow is set.
    zone.bias = -600;
    zone.standardName = QStringLiteral("AUS Eastern Standard Time");
    zone.daylightBias = -60;
    zone.hasDaylightDate = true;
    zone.daylightNow = daylightNow;
    return zone;
}

// Empty when the file does not exist, so a missing export compares as empty.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line ends with CRLF, the last one included.
QByteArray Lines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

// The file the Part lays out around the given records.
QByteArray ExpectedFile(const QStringList &records, const QString &stamp)
{
    // GetNetInfo fills the network values before they are read, so the expected trace block
    // carries this machine's current user, addresses and system version rather than fixed text.
    NetInfo &net = AppNetInfo();
    net.GetNetInfo();
    // Escaping with the writer's own function keeps paths and names containing markup characters
    // comparable.
    auto esc = [](const QString &t) { return KIVXMLWriter::Escaped(t); };
    QStringList lines{QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<kivdataxml>"),
        QStringLiteral(
            "<spec revision=\"2\" collector=\"R52817\" context=\"raw\" encrypted=\"False\" "
            "compressed=\"False\">https://support.norvtamo.example/instantkb/Article.aspx?id=12115</spec>"),
        QStringLiteral("<data>")};
    // The records sit between <data> and </data>; with none, the two tags are adjacent.
    lines += records;
    lines += QStringList{QStringLiteral("</data>"), QStringLiteral("<trace>"), QStringLiteral("<r>"),
        QStringLiteral("<audituser>R52817</audituser>"),
        QStringLiteral("<audittimestamp>") + stamp + QStringLiteral("</audittimestamp>"),
        QStringLiteral("<apptitle>Norv_TAMO_R52817_Interface</apptitle>"),
        QStringLiteral("<appexename>norvtamo-r52817</appexename>"),
        QStringLiteral("<appversion>8.0.0</appversion>"),
        QStringLiteral("<apppath>") + esc(App().ProgramDir) + QStringLiteral("</apppath>"),
        QStringLiteral("<netuser>") + esc(net.NetUser()) + QStringLiteral("</netuser>"),
        QStringLiteral("<ip>") + esc(net.IPAddrs()) + QStringLiteral("</ip>"),
        QStringLiteral("<winversion>") + esc(net.WinVersion() + QLatin1Char(' ') + net.WinBuild())
            + QStringLiteral("</winversion>"),
        QStringLiteral("</r>"), QStringLiteral("</trace>"), QStringLiteral("</kivdataxml>")};
    return Lines(lines);
}

QStringList Record(const QString &s, const QString &t, const QString &d)
{
    // One record: source text, tag text, the stamp, value 0 and five empty elements in fixed
    // order.
    return {QStringLiteral("<r>"), QStringLiteral("<s>") + s + QStringLiteral("</s>"),
        QStringLiteral("<t>") + t + QStringLiteral("</t>"),
        QStringLiteral("<d>") + d + QStringLiteral("</d>"), QStringLiteral("<v>0</v>"),
        QStringLiteral("<q /><u /><c /><a /><x />"), QStringLiteral("</r>")};
}

// One tag of a table as listed and as the file must show it.
struct Listed
{
    QString tag;
    QString s; // the <s> text, escaped
    QString t; // the <t> text, escaped
};

// The records in the order of the tag listing's key table.
QStringList Records(const QList<Listed> &tags, const QString &stamp)
{
    // Each tag is added as both key and value, then read back through Keys(), so the records come
    // out in the order the key table lists the tags, not in input order.
    HashTable<QString> order;
    for (const Listed &l : tags)
        order.Add(l.tag, l.tag);
    QStringList out;
    const QList<QString> keys = order.Keys();
    for (const QString &tag : keys) {
        for (const Listed &l : tags) {
            if (l.tag == tag)
                out += Record(l.s, l.t, stamp);
        }
    }
    return out;
}

// Answers the file dialog that the export opens: folder, name, Save.
void AnswerFileDialog(const QString &folder, const QString &name)
{
    // Queued with a zero timer before the click: the click opens the file dialog modally, and the
    // timer fires inside its event loop to fill both fields and press Save.
    QTimer::singleShot(0, [folder, name] {
        auto *dialog = qobject_cast<frmSaveDatabaseDef *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        Type(Child<QLineEdit>(dialog, "txtLocation"), folder);
        Type(Child<QLineEdit>(dialog, "txtFileName"), name);
        Child<QPushButton>(dialog, "cmdSave")->click();
    });
}

} // namespace

class tst_TagDefinition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void definitionFile_data();
    void definitionFile();
    void cancelledFileDialogWritesNothing();
    void unwritableFolderIsSaid();
    void unreachableSourceKeepsTheEarlierFile();
    void utcStamps();
    void fileDialogCompletesItsTexts_data();
    void fileDialogCompletesItsTexts();
    void connectionAndMappingTests_data();
    void connectionAndMappingTests();

private:
    // Lives as long as the test object, so the source created in initTestCase stays on disk for
    // every test.
    QTemporaryDir m_sourceDir;
};

void tst_TagDefinition::initTestCase()
{
    QVERIFY(m_sourceDir.isValid());
    // Create gives an empty string on success and an error text otherwise.
    const QString error = browsersource::Create(m_sourceDir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_TagDefinition::definitionFile_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("records");
    // The UTC form of kNow for the standard-time zone that definitionFile sets.
    const QString stamp = QStringLiteral("2024-03-05T02:00:00Z");
    // With no tables the file holds only its frame and trace block.
    QTest::newRow("no tables") << QStringList() << QStringList();
    QTest::newRow("layout-1 table")
        << QStringList{QStringLiteral("HIST")}
        << Records({{QStringLiteral("A"), QStringLiteral("HIST"), QStringLiteral("A")},
                       {QStringLiteral("B"), QStringLiteral("HIST"), QStringLiteral("B")}},
               stamp);
    // The source text keeps its inner and trailing blanks; in <t> the tag's &, < and > are escaped
    // while the apostrophe stays as it is.
    QTest::newRow("layout-2 table, source kept with its blanks, markup escaped")
        << QStringList{QStringLiteral("LOG")}
        << Records({{QStringLiteral("T1"), QStringLiteral("LOG:: S1 "), QStringLiteral("T1")},
                       {QStringLiteral("Q'1&<2>"), QStringLiteral("LOG::S2"),
                           QStringLiteral("Q'1&amp;&lt;2&gt;")}},
               stamp);
}

void tst_TagDefinition::definitionFile()
{
    QFETCH(QStringList, tables);
    QFETCH(QStringList, records);
    UiTestApp t;
    // The manual clock and the standard-time zone fix the stamp, so the file can be compared byte
    // for byte.
    ManualClock clock(kNow);
    SetClock(&clock);
    const TimeZoneInfo zone = EastOfUtc(false);
    SetTimeZoneInfo(&zone);
    browsersource::Configure(tables);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    CustomConfig dialog;
    dialog.show();
    // Must be queued before the click, which blocks in the file dialog.
    AnswerFileDialog(out.path(), QStringLiteral("defs"));
    Child<QPushButton>(&dialog, "btnGenerateXMLFile")->click();

    // Compared as strings so a mismatch prints readable text.
    QCOMPARE(QString::fromUtf8(FileBytes(out.filePath(QStringLiteral("defs.xml")))),
        QString::fromUtf8(ExpectedFile(records, QStringLiteral("2024-03-05T02:00:00Z"))));
    // The dialog's shared state keeps the completed texts: "defs" gained ".xml" and the folder a
    // trailing slash.
    QCOMPARE(frmSaveDatabaseDef::state().txtFileName, QStringLiteral("defs.xml"));
    QCOMPARE(frmSaveDatabaseDef::state().txtLocation, out.path() + QLatin1Char('/'));
    QVERIFY(t.ui.boxes.isEmpty());
}

void tst_TagDefinition::cancelledFileDialogWritesNothing()
{
    UiTestApp t;
    browsersource::Configure({QStringLiteral("HIST")});
    QTemporaryDir out;
    CustomConfig dialog;
    dialog.show();
    // Cancel instead of Save; response then reads 2 and nothing is written.
    QTimer::singleShot(0, [] {
        auto *fileDialog = qobject_cast<frmSaveDatabaseDef *>(QApplication::activeModalWidget());
        QVERIFY(fileDialog);
        Child<QPushButton>(fileDialog, "cmdCancel")->click();
    });
    // Set before the click, so the dialog opens on the empty temporary folder.
    frmSaveDatabaseDef::state().txtLocation = out.path();
    Child<QPushButton>(&dialog, "btnGenerateXMLFile")->click();
    QCOMPARE(frmSaveDatabaseDef::state().response, 2);
    QVERIFY(QDir(out.path()).isEmpty());
}

void tst_TagDefinition::unwritableFolderIsSaid()
{
    UiTestApp t;
    browsersource::Configure({QStringLiteral("HIST")});
    QTemporaryDir out;
    // A path under the temporary folder whose folders do not exist.
    const QString missing = out.filePath(QStringLiteral("no/such/folder"));
    CustomConfig dialog;
    dialog.show();
    AnswerFileDialog(missing, QStringLiteral("defs.xml"));
    Child<QPushButton>(&dialog, "btnGenerateXMLFile")->click();
    QVERIFY(!QFile::exists(missing + QStringLiteral("/defs.xml")));
    // The writer's failure goes to the log, while the prompt names the full file path.
    QVERIFY(t.app.logContains(QStringLiteral("ERROR: CreateFile() ")));
    QCOMPARE(t.ui.prompts(),
        QStringList{missing + QStringLiteral("/defs.xml could not be written (the log says why)")});
}

// A table whose source cannot be reached fails the export with a message
// naming it; the file written before stays as it was, and no part of the
// new one is left beside it.
void tst_TagDefinition::unreachableSourceKeepsTheEarlierFile()
{
    UiTestApp t;
    browsersource::Configure({QStringLiteral("HIST")});
    // An unknown data source name makes the table's connection fail.
    SourceTestDb::setKey(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"), QStringLiteral("nt_no_such_dsn"));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("defs.xml"));
    {
        // Written in its own block so the file is closed before the export starts.
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export\r\n");
    }
    CustomConfig dialog;
    dialog.show();
    AnswerFileDialog(out.path(), QStringLiteral("defs.xml"));
    Child<QPushButton>(&dialog, "btnGenerateXMLFile")->click();
    QCOMPARE(FileBytes(file), QByteArray("the earlier export\r\n"));
    // Hidden files are included, so a temporary or partial file beside the earlier one would show
    // here.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("defs.xml")});
    // The last prompt names the table's number, its name and its key, then the target file.
    QCOMPARE(t.ui.prompts().value(t.ui.prompts().size() - 1),
        QStringLiteral("Connection to database failed for table 1 'HIST' (R52817\\TABLE1): ") + file
            + QStringLiteral(" was not written"));
}

void tst_TagDefinition::utcStamps()
{
    UiTestApp t;
    // A mid-year noon, while the zone reports standard time now.
    const KivDate noon = KivDate::fromParts(2024, 6, 15, 12, 0, 0);
    const TimeZoneInfo standard = EastOfUtc(false);
    SetTimeZoneInfo(&standard);
    QCOMPARE(LocalTimeToUTC(noon), QStringLiteral("2024-06-15T02:00:00Z"));
    // The offset in force now decides, whatever the season of the date.
    const TimeZoneInfo daylight = EastOfUtc(true);
    SetTimeZoneInfo(&daylight);
    // With daylight in force the extra -60 minutes gives 01:00Z for the same date.
    QCOMPARE(LocalTimeToUTC(noon), QStringLiteral("2024-06-15T01:00:00Z"));

    QTemporaryDir out;
    KIVXMLWriter writer;
    // The <d> element shows noon with a Z suffix: the writer prints the date as passed, not
    // shifted by the daylight zone still set above.
    writer.setUsesUTC(true);
    QVERIFY(writer.CreateFile(QStringLiteral("utc.xml"), out.path()));
    QVERIFY(writer.WriteData(QStringLiteral("S"), QStringLiteral("T"), noon, KivVariant(0)));
    QVERIFY(writer.CloseFile());
    QVERIFY(FileBytes(out.filePath(QStringLiteral("utc.xml"))).contains("<d>2024-06-15T12:00:00Z</d>\r\n"));
}

void tst_TagDefinition::fileDialogCompletesItsTexts_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("completedLocation");
    QTest::addColumn<QString>("completedName");
    // The rows give the rules: a missing trailing slash is added to the folder, ".xml" is appended
    // unless the name already ends in lower-case ".xml" with text before it, and empty texts fall
    // back to the program folder and the default name.
    QTest::newRow("bare name") << "/srv/x"
                               << "defs"
                               << "/srv/x/"
                               << "defs.xml";
    QTest::newRow("upper-case extension") << "/srv/x/"
                                          << "a.XML"
                                          << "/srv/x/"
                                          << "a.XML.xml";
    QTest::newRow("extension kept") << "/srv/x/"
                                    << "x.xml"
                                    << "/srv/x/"
                                    << "x.xml";
    QTest::newRow("extension alone") << "/srv/x/"
                                     << ".xml"
                                     << "/srv/x/"
                                     << ".xml.xml";
    QTest::newRow("empty texts") << ""
                                 << ""
                                 << "<program>/"
                                 << "R52817DatabaseDef.xml";
}

void tst_TagDefinition::fileDialogCompletesItsTexts()
{
    QFETCH(QString, location);
    QFETCH(QString, name);
    QFETCH(QString, completedLocation);
    QFETCH(QString, completedName);
    UiTestApp t;
    completedLocation.replace(QStringLiteral("<program>"), t.app.programDir());
    // Resets the shared state so the dialog opens with no remembered texts.
    frmSaveDatabaseDef::state() = frmSaveDatabaseDefLogic();
    frmSaveDatabaseDef dialog;
    dialog.show();
    // An empty dialog offers the program folder and the default name.
    QCOMPARE(Child<QLineEdit>(&dialog, "txtLocation")->text(), t.app.programDir());
    QCOMPARE(Child<QLineEdit>(&dialog, "txtFileName")->text(), QStringLiteral("R52817DatabaseDef.xml"));
    Type(Child<QLineEdit>(&dialog, "txtLocation"), location);
    Type(Child<QLineEdit>(&dialog, "txtFileName"), name);
    Child<QPushButton>(&dialog, "cmdSave")->click();
    // Save sets response to 1.
    QCOMPARE(dialog.logic().response, 1);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtLocation")->text(), completedLocation);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtFileName")->text(), completedName);
    // The next use offers the completed texts again.
    frmSaveDatabaseDef again;
    QCOMPARE(Child<QLineEdit>(&again, "txtFileName")->text(), completedName);
}

void tst_TagDefinition::connectionAndMappingTests_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("valueColumn");
    QTest::addColumn<QString>("connectionMessage");
    QTest::addColumn<QString>("mappingMessage");
    // kDsn reaches the source; VAL is a value column the mapping test accepts and READING one it
    // rejects; an unknown DSN fails both tests with the same message.
    QTest::newRow("source reachable, mapping right") << browsersource::kDsn << "VAL"
                                                     << "Connection to database was successful."
                                                     << "Test Database mappings was successful.";
    QTest::newRow("source reachable, mapping wrong") << browsersource::kDsn << "READING"
                                                     << "Connection to database was successful."
                                                     << "Test Database mappings failed";
    QTest::newRow("source unreachable") << "nt_ui_no_such_dsn"
                                        << "VAL"
                                        << "Connection to database failed"
                                        << "Connection to database failed";
}

void tst_TagDefinition::connectionAndMappingTests()
{
    QFETCH(QString, provider);
    QFETCH(QString, valueColumn);
    QFETCH(QString, connectionMessage);
    QFETCH(QString, mappingMessage);
    UiTestApp t;
    browsersource::Configure({QStringLiteral("HIST")});
    CustomConfig dialog;
    dialog.show();
    Type(Child<QLineEdit>(&dialog, "provider"), provider);
    // The account's real password, typed: it must reach no log or activity line.
    Type(Child<QLineEdit>(&dialog, "txtPassword"), testservers::mariaPassword());
    Type(Child<QLineEdit>(&dialog, "txtValueCol"), valueColumn);
    Child<QPushButton>(&dialog, "btnTestConnection")->click();
    Child<QPushButton>(&dialog, "btnTestMappings")->click();

    // Each test prompts once, the connection test first.
    QCOMPARE(t.ui.prompts(), (QStringList{connectionMessage, mappingMessage}));
    const bool connected = connectionMessage.endsWith(QLatin1String("successful."));
    // The first box's title and style depend on whether the connection succeeded; the style values
    // are compared as the code sets them.
    QCOMPARE(t.ui.boxes.at(0).title, connected ? QStringLiteral("Connection successful") : QString());
    QCOMPARE(t.ui.boxes.at(0).style, connected ? 64 : 48);
    // The activity lines show the connection string with the password masked.
    QVERIFY(
        t.ui.activity.join(QLatin1Char('\n')).contains(QStringLiteral("Connection String: DSN=") + provider));
    // Both spellings of the password key, each followed by the typed password and a semicolon,
    // must be absent from the log and from the activity lines.
    for (const char *item : {"Password=", "PWD="}) {
        const QString secret = QLatin1String(item) + testservers::mariaPassword() + QLatin1Char(';');
        QVERIFY2(!t.app.logText().contains(secret), item);
        QVERIFY2(!t.ui.activity.join(QLatin1Char('\n')).contains(secret), item);
    }
}

QTEST_MAIN(tst_TagDefinition)
#include "tst_tagdefinition.moc"
