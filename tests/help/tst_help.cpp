// The help folder: every topic id the windows name (and every id the code
// passes to ShowHelpTopic or as a message box's help context) has its page;
// every page is well-formed, renders, links only to pages and anchors that
// exist and is reachable from the contents. The program finds the folder
// beside its executable even when its program folder is elsewhere, and
// ShowHelpTopic opens the page there.

#include "runcontrol/ImportRunControl.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"
#include "ui/CommonUI.h"
#include "ui/WidgetUserInterface.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Taken from NT_SOURCE_DIR; when the variable is unset, every path below starts at the root, for
// example "/help".
QString SourceDir()
{
    return qEnvironmentVariable("NT_SOURCE_DIR");
}

QString HelpDir()
{
    return SourceDir() + QStringLiteral("/help");
}

// The topic ids of the main window, the dialogs and the service views.
const QStringList kTopicsOfTheWindows{QStringLiteral("12036"), QStringLiteral("12069"),
    QStringLiteral("0P2M5A"), QStringLiteral("7B8T6U"), QStringLiteral("0J2O1P"), QStringLiteral("12200"),
    QStringLiteral("12068"), QStringLiteral("12033"), QStringLiteral("1I4N6A"), QStringLiteral("12047"),
    QStringLiteral("12049"), QStringLiteral("12044"), QStringLiteral("12203"), QStringLiteral("12045"),
    QStringLiteral("12037"), QStringLiteral("12042"), QStringLiteral("12059"), QStringLiteral("12058"),
    QStringLiteral("12213"), QStringLiteral("12055"), QStringLiteral("12056"), QStringLiteral("12057"),
    QStringLiteral("12230")};

// Topic ids in the sources: ShowHelpTopic(QStringLiteral("...")) calls and
// the help contexts of message boxes (..., App().HelpFile, 12230).
QMap<QString, QString> TopicsInTheCode()
{
    // Finds only calls whose argument is one string literal with no quote inside; an id passed in
    // a variable is not found.
    static const QRegularExpression call(
        QStringLiteral("ShowHelpTopic\\(\\s*QStringLiteral\\(\\s*\"([^\"]*)\"\\s*\\)\\s*\\)"));
    // Matches a message-box call whose last two arguments are App().HelpFile and a decimal number.
    static const QRegularExpression context(QStringLiteral("App\\(\\)\\.HelpFile\\s*,\\s*(\\d+)\\s*\\)"));
    // The id is the key, so an id used in many places gives one test row.
    QMap<QString, QString> out; // id -> first file that uses it
    QDirIterator it(SourceDir() + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (const QRegularExpression *re : {&call, &context}) {
            for (auto m = re->globalMatch(text); m.hasNext();)
                out.insert(m.next().captured(1), path);
        }
    }
    return out;
}

QStringList Pages()
{
    // Only the top level of the help folder, sorted by name; these are the pages that
    // pagesAreSound and the reachability check go through.
    return QDir(HelpDir()).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

struct Page
{
    QString title;
    QString heading;
    QSet<QString> ids;
    QStringList links; // href values
    QString error;
};

// Reads the page as XML, so a page that is not well-formed is reported with its line. Every id and
// href of any element is collected. The title and h1 texts are read with readElementText, which
// consumes their child elements, so ids and hrefs nested inside a title or an h1 are not
// collected.
Page ReadPage(const QString &name)
{
    Page p;
    QFile f(HelpDir() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) {
        p.error = f.errorString();
        return p;
    }
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (attributes.hasAttribute(QStringLiteral("id")))
            p.ids.insert(attributes.value(QStringLiteral("id")).toString());
        if (attributes.hasAttribute(QStringLiteral("href")))
            p.links.append(attributes.value(QStringLiteral("href")).toString());
        if (xml.name() == QLatin1String("title"))
            p.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (xml.name() == QLatin1String("h1"))
            p.heading = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    if (xml.hasError())
        p.error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return p;
}

// Records the message boxes instead of showing them.
class PromptsUi final : public UserInterface
{
public:
    // Interactive, so the code under test raises its message boxes; each box is answered with 1
    // and its prompt is kept.
    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override
    {
        Q_UNUSED(buttons);
        Q_UNUSED(title);
        Q_UNUSED(helpFile);
        Q_UNUSED(context);
        prompts.append(prompt);
        return 1;
    }
    QStringList prompts;
};

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

    QList<QUrl> m_opened;

public slots:
    // The file-URL handler of the tests: it records the URL instead of launching a viewer.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private slots:
    // One row per window topic and one per id found in the sources. The second column says where
    // the id came from, for the failure text.
    void everyTopicHasItsPage_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("usedIn");
        for (const QString &t : kTopicsOfTheWindows)
            QTest::newRow(qPrintable(QStringLiteral("window topic ") + t))
                << t << QStringLiteral("the windows");
        const QMap<QString, QString> inCode = TopicsInTheCode();
        for (auto it = inCode.cbegin(); it != inCode.cend(); ++it)
            QTest::newRow(qPrintable(QStringLiteral("code topic ") + it.key())) << it.key() << it.value();
    }
    void everyTopicHasItsPage()
    {
        QFETCH(QString, topic);
        QFETCH(QString, usedIn);
        // A topic's page is the file <topic>.html directly in the help folder.
        QVERIFY2(QFileInfo::exists(HelpDir() + QLatin1Char('/') + topic + QStringLiteral(".html")),
            qPrintable(QStringLiteral("no help/%1.html for the topic used in %2").arg(topic, usedIn)));
    }

    void pagesAreSound_data()
    {
        QTest::addColumn<QString>("page");
        for (const QString &p : Pages())
            QTest::newRow(qPrintable(p)) << p;
    }
    void pagesAreSound()
    {
        QFETCH(QString, page);
        const Page p = ReadPage(page);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        QVERIFY(!p.title.isEmpty());
        // Every link leads to a file of the folder and, with an anchor, to an
        // element of that page.
        for (const QString &link : p.links) {
            // Links with a scheme, such as http or mailto, are not checked.
            const QUrl url(link);
            if (!url.scheme().isEmpty())
                continue;
            // A link with only a fragment points into the same page; for example, "#top" has an
            // empty path and is checked against this page's ids.
            const QString target = url.path().isEmpty() ? page : url.path();
            QVERIFY2(QFileInfo::exists(HelpDir() + QLatin1Char('/') + target),
                qPrintable(QStringLiteral("%1 links to the missing %2").arg(page, link)));
            // The target page is parsed again to check that it has an element with the anchor's
            // id.
            if (url.hasFragment())
                QVERIFY2(ReadPage(target).ids.contains(url.fragment()),
                    qPrintable(QStringLiteral("%1 links to the missing anchor %2").arg(page, link)));
        }
        // index.html needs only well-formed markup, a title and sound links; the heading, render
        // and length checks do not apply to it.
        if (page == QLatin1String("index.html"))
            return;
        QVERIFY(!p.heading.isEmpty());
        // It renders: the heading is in the text and no markup is left over.
        QFile f(HelpDir() + QLatin1Char('/') + page);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QTextDocument doc;
        // Qt's rich-text parser renders the page. A '<' or "&amp;" left in the plain text means
        // markup or an escape that did not render.
        doc.setHtml(QString::fromUtf8(f.readAll()));
        const QString text = doc.toPlainText();
        QVERIFY(text.contains(p.heading));
        QVERIFY2(
            !text.contains(QLatin1Char('<')) && !text.contains(QStringLiteral("&amp;")), qPrintable(text));
        QVERIFY2(text.size() > 300, "a page for the users, not a placeholder");
    }

    void everyPageIsReachableFromTheContents()
    {
        // A breadth-first walk over the links, starting from 12036.html as the contents; seen is
        // updated when a page is queued, so each page is read at most once.
        QSet<QString> seen{QStringLiteral("12036.html")};
        QStringList queue{QStringLiteral("12036.html")};
        while (!queue.isEmpty()) {
            const QString page = queue.takeFirst();
            for (const QString &link : ReadPage(page).links) {
                // Only the path counts, so "a.html#x" reaches "a.html".
                const QString target = QUrl(link).path();
                if (target.endsWith(QLatin1String(".html")) && !seen.contains(target)) {
                    seen.insert(target);
                    queue.append(target);
                }
            }
        }
        for (const QString &page : Pages()) {
            // index.html is the one page that need not be reachable.
            if (page != QLatin1String("index.html"))
                QVERIFY2(seen.contains(page),
                    qPrintable(page + QStringLiteral(" is not linked from the contents")));
        }
    }

    void theProgramFindsTheFolderBesideItsExecutable()
    {
        // A program folder elsewhere (a service instance's): the help stays
        // beside the executable, where the build copied it, and both the
        // "HELPFILE=" line and a message box's help file name it.
        const QString exeDir = qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src");
        QTemporaryDir programDir;
        QFile config(programDir.filePath(QStringLiteral("norvtamo-r52817.xml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // A minimal plain configuration for the program "norvtamo-r52817" in a temporary program
        // folder, away from the executable.
        config.write(
            "<?xml version=\"1.0\"?>\n<kivconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data>"
            "<OPTIONS><LOG_VERBOSITY>2</LOG_VERBOSITY></OPTIONS></data></kivconfigurationxml>\n");
        config.close();
        CommandLineRequest request;
        request.mode = RunMode::RunOnce;
        // The temporary folder is the program folder and exeDir is the executable's folder; the
        // assertions then show that the help path follows the executable, not the program folder.
        QVERIFY(RunStartup(request, programDir.path(), QStringLiteral("norvtamo-r52817"), nullptr, exeDir));
        QCOMPARE(App().ProgramDir, programDir.path());
        QCOMPARE(App().HelpFile, exeDir + QStringLiteral("/help"));
        QVERIFY(QFileInfo(App().HelpFile + QStringLiteral("/12230.html")).isFile());
        // Expected to raise a message box whose help file and context 12230 are logged; the log is
        // closed before it is read, so every line is on disk.
        CompareCollectorVersion(QStringLiteral("7.9.9"));
        AppLogger().closeLog();
        QString log;
        for (const QFileInfo &fi :
            QDir(programDir.filePath(QStringLiteral("log"))).entryInfoList(QDir::Files)) {
            QFile f(fi.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            log += QString::fromUtf8(f.readAll());
        }
        // Two line forms: the startup "HELPFILE=" line and the message box's "HELPFILE= " line
        // with a space. Both end in CRLF.
        QVERIFY2(log.contains(QStringLiteral(" : HELPFILE=") + exeDir + QStringLiteral("/help\r\n")),
            qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral(" : HELPFILE= ") + exeDir + QStringLiteral("/help\r\n")),
            qPrintable(log));
        QVERIFY(log.contains(QStringLiteral(" : CONTEXT= 12230\r\n")));
        // Restores the global App state for the later tests.
        ResetApp();
    }

    void showHelpTopicOpensThePage()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        // A program folder unrelated to the build, so the opened page can only come from
        // ExecutableDir.
        App().ProgramDir = QStringLiteral("/var/lib/norvtamo-r52817/plant1");
        App().ExecutableDir = qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src");
        SetHelpFile();
        ShowHelpTopic(QStringLiteral("12203"));
        // The handler is removed and App is reset before the comparisons, so a failing QCOMPARE
        // leaves neither behind.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        ResetApp();
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened[0].isLocalFile());
        QCOMPARE(m_opened[0].toLocalFile(),
            qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/help/12203.html"));
        QVERIFY(QFileInfo(m_opened[0].toLocalFile()).isFile());
    }

    // A page that is missing, or that no program opens, is said.
    void showHelpTopicSaysWhenThePageCannotBeOpened_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("handled"); // a program opens file pages
        QTest::addColumn<bool>("shown");
        QTest::newRow("page and a program") << QStringLiteral("12203") << true << true;
        QTest::newRow("no such page") << QStringLiteral("99999") << true << false;
        QTest::newRow("no program for the page") << QStringLiteral("12203") << false << false;
    }
    // Silent operation is turned off so the failure message reaches PromptsUi; only a failed open
    // gives the one prompt "Unable to display help".
    void showHelpTopicSaysWhenThePageCannotBeOpened()
    {
        QFETCH(QString, topic);
        QFETCH(bool, handled);
        QFETCH(bool, shown);
        TestApp app;
        app.msgBox().setSilentOperation(false);
        PromptsUi ui;
        app.setUi(&ui);
        App().ExecutableDir = qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src");
        SetHelpFile();
        // A handler that does not exist makes openUrl fail, as having no
        // program for the page does.
        if (handled)
            QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        else
            QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noSuchHandler");
        const bool result = ShowHelpTopic(topic);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Detaches ui before the scope ends, because ui, declared after app, is destroyed first.
        app.setUi(nullptr);
        QCOMPARE(result, shown);
        QCOMPARE(ui.prompts, shown ? QStringList() : QStringList{QStringLiteral("Unable to display help")});
    }

    // "cmake --build ... --target norvtamo-r52817" (the guides' form) puts
    // the help folder beside the program.
    void theProgramTargetBringsTheHelpPages()
    {
        // The macro holds a semicolon-separated list of the program target's dependencies; empty
        // items are dropped.
        const QStringList dependencies
            = QStringLiteral(NT_PROGRAM_DEPENDENCIES).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QVERIFY2(dependencies.contains(QStringLiteral("nt_help_pages")),
            qPrintable(dependencies.join(QLatin1Char(' '))));
    }

    void programDirectory_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("expected"); // empty: the executable's folder
        QTest::newRow("unset") << QByteArray() << QString();
        QTest::newRow("blank") << QByteArray("  ") << QString();
        QTest::newRow("an instance folder") << QByteArray("/var/lib/norvtamo-r52817/plant1")
                                            << QStringLiteral("/var/lib/norvtamo-r52817/plant1");
        QTest::newRow("trailing slash and dots") << QByteArray("/var/lib/norvtamo-r52817/./plant1/")
                                                 << QStringLiteral("/var/lib/norvtamo-r52817/plant1");
    }
    // The variable is set or removed for the call and then restored, so no row affects the next. A
    // null QByteArray means unset, unlike the blank "  ". An empty expected value stands for the
    // application's own folder. The last row shows "/./" and a trailing slash being normalized
    // away.
    void programDirectory()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("NORVTAMO_PROGRAM_DIR");
        if (variable.isNull())
            qunsetenv("NORVTAMO_PROGRAM_DIR");
        else
            qputenv("NORVTAMO_PROGRAM_DIR", variable);
        const QString dir = ProgramDirectory();
        if (saved.isNull())
            qunsetenv("NORVTAMO_PROGRAM_DIR");
        else
            qputenv("NORVTAMO_PROGRAM_DIR", saved);
        QCOMPARE(dir, expected.isEmpty() ? QCoreApplication::applicationDirPath() : expected);
    }
};

// Creates the application object and runs every private slot of TestHelp with its data rows.
QTEST_MAIN(TestHelp)
#include "tst_help.moc"
