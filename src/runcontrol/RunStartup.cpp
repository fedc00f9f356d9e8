#include "runcontrol/RunStartup.h"

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "config/SourceDefaults.h"
#include "csvcloud/CsvSettings.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "runtime/NetInfo.h"
#include "runtime/ProgramIdentity.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The process-wide objects, created once by the start-up and never replaced
// while the program runs.
struct ProcessObjects
{
    NetInfo netInfo;
    KIVLoggerTXT logger;
    KIVmsgBoxHandler msgBoxHandler;
    KIVConfiguration configuration;
};

std::unique_ptr<ProcessObjects> g_objects;

QString YesNoFlagText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// A numeric setting as a 16-bit integer (fractions to the nearest, halves to
// even) clamped to low..high; the fallback when it is not numeric.
int ClampedSetting(const QString &text, int low, int high, int fallback)
{
    const KivVariant v(text);
    if (!v.isNumeric())
        return fallback;
    const double d = std::nearbyint(v.toDouble());
    return static_cast<int>(std::clamp(d, static_cast<double>(low), static_cast<double>(high)));
}

void PrintConfigurationError(const QString &exeName, const QString &message, const QString &reason)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(exeName), qPrintable(message));
    if (!reason.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(exeName), qPrintable(reason));
}

QString ModuleHandleText()
{
    // The load address of the module that holds this code.
    static const char anchor = 0;
    Dl_info info = {};
    if (dladdr(&anchor, &info) != 0 && info.dli_fbase)
        return QString::number(reinterpret_cast<quintptr>(info.dli_fbase));
    return QStringLiteral("0");
}

} // namespace

QString InteractiveCaption()
{
    return QStringLiteral("R") + ProgramIdentity::ProductNumber() + QLatin1Char(' ')
        + ProgramIdentity::Description() + QStringLiteral(" v") + ProgramIdentity::VersionText()
        + QStringLiteral(" - Interactive Mode");
}

CsvSettingsRecord ReadCsvSettings(KIVConfiguration &config)
{
    auto flag = [&config](const char *key) {
        return config.item(QString::fromLatin1(key)) == QLatin1String("YES");
    };
    auto text = [&config](const char *key) { return config.item(QString::fromLatin1(key)); };
    CsvSettingsRecord r;
    r.OutputEnabled = flag("CSV\\CSV_OUTPUT");
    r.InputEnabled = flag("CSV\\CSV_INPUT");
    r.OutPath = text("CSV\\CSV_OUT_PATH");
    r.OutFileName = text("CSV\\CSV_OUT_FILENAME");
    r.OutOverwrite = flag("CSV\\CSV_OUT_OVERWRITE");
    r.OutScadaStat = flag("CSV\\CSV_OUT_SCADA_STAT");
    r.InPath = text("CSV\\CSV_IN_PATH");
    r.InFileName = text("CSV\\CSV_IN_FILENAME");
    r.ExportEnabled = flag("CSV\\CSV_EXPORT");
    r.ExpUrl = text("CSV\\CSV_EXP_URL");
    r.ExpUser = text("CSV\\CSV_EXP_USER");
    r.ExpPassword = UnscramblePassword(text("CSV\\CSV_EXP_PWD"));
    r.ExpProxy = text("CSV\\CSV_EXP_PROXY");
    r.ExpPlant = text("CSV\\CSV_EXP_PLANT");
    r.ExpPlantId = text("CSV\\CSV_EXP_PLANT_ID");
    return r;
}

QString ProgramDirectoryProblem()
{
    const QString configured = qEnvironmentVariable("NORVTAMO_PROGRAM_DIR").trimmed();
    QString last = configured;
    while (last.size() > 1 && last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.section(QLatin1Char('/'), -1);
    // "NAME" of the template unit's "%i": the instance "." or ".." would make
    // the folder the shared parent (or above it).
    if (last == QLatin1String(".") || last == QLatin1String(".."))
        return QStringLiteral("NORVTAMO_PROGRAM_DIR='") + configured + QStringLiteral("' ends in '") + last
            + QStringLiteral("': name the instance's own folder (a service instance named \".\" or \"..\" "
                             "is refused)");
    return {};
}

QString ProgramDirectory()
{
    const QString configured = qEnvironmentVariable("NORVTAMO_PROGRAM_DIR").trimmed();
    if (configured.isEmpty())
        return QCoreApplication::applicationDirPath();
    return QDir::cleanPath(QDir(configured).absolutePath());
}

void SetHelpFile()
{
    const QString dir = (App().ExecutableDir.isEmpty() ? App().ProgramDir : App().ExecutableDir).trimmed();
    App().HelpFile
        = dir.endsWith(QLatin1Char('/')) ? dir + QStringLiteral("help") : dir + QStringLiteral("/help");
}

QString HelpTopicPath(const QString &topic)
{
    return App().HelpFile + QLatin1Char('/') + topic + QStringLiteral(".html");
}

bool RunStartup(const CommandLineRequest &request, const QString &programDir, const QString &exeName,
    UserInterface *ui, const QString &executableDir)
{
    // 1. The process-wide objects.
    ResetApp();
    AppContext &app = App();
    app.ProgramDir = programDir;
    app.ExeName = exeName;
    if (executableDir != programDir)
        app.ExecutableDir = executableDir;
    app.CommandLine = request.argumentString;
    g_objects = std::make_unique<ProcessObjects>();
    app.netInfo = &g_objects->netInfo;
    app.logger = &g_objects->logger;
    app.msgBoxHandler = &g_objects->msgBoxHandler;
    app.configuration = &g_objects->configuration;

    // 2. The run mode. A single run is unattended: it takes the service's
    // silent behaviour but keeps its own log name and leaves the service's
    // pointer file alone.
    const bool unattended = request.mode == RunMode::Service || request.mode == RunMode::RunOnce;
    app.NTServiceMode = unattended;
    app.ui = unattended ? nullptr : ui;

    // 3. The log.
    KIVLoggerTXT &logger = g_objects->logger;
    logger.setLogPath(programDir + QStringLiteral("/log"));
    logger.setEnabled(true);
    logger.setBufferLength(1);
    switch (request.mode) {
    case RunMode::Service:
        logger.setPostfix(QStringLiteral("_ntservice"));
        break;
    case RunMode::RunOnce:
        logger.setPostfix(QStringLiteral("_runonce"));
        break;
    case RunMode::Interactive:
        logger.setPostfix(QStringLiteral("_interactive"));
        break;
    case RunMode::Admin:
        logger.setPostfix(QStringLiteral("_admin"));
        break;
    }
    logger.setLogHandleAssertion(request.mode == RunMode::Service);

    // 4.-5. Host information and the start-up block.
    g_objects->netInfo.GetNetInfo();
    logger.WriteLog(ProgramIdentity::Description(), 0);
    logger.WriteLog(ProgramIdentity::Title() + QStringLiteral(" version ") + ProgramIdentity::VersionText()
            + QStringLiteral(" (Build ") + ProgramIdentity::BuildStamp() + QLatin1Char(')'),
        0);
    logger.WriteLog(QStringLiteral("Build Numbers : %1 (Application)  %2 (Type) %3 (Platform)")
                        .arg(ProgramIdentity::BuildStamp())
                        .arg(ProgramIdentity::TypeBuildNumber)
                        .arg(ProgramIdentity::PlatformBuildNumber),
        0);
    logger.WriteLog(QStringLiteral("ID: ") + ProgramIdentity::ProductNumber(), 0);
    logger.WriteLog(QStringLiteral("Running on ") + g_objects->netInfo.AllTextDump(), 0);

    // 6.-7. Message boxes and the configuration store.
    g_objects->msgBoxHandler.setLogHandler(&logger);
    g_objects->msgBoxHandler.setSilentOperation(unattended);
    KIVConfiguration &config = g_objects->configuration;
    config.setLogHandler(&logger);
    const QString configPath = programDir + QLatin1Char('/') + exeName + QStringLiteral(".xml");
    config.setPath(configPath);
    // Unattended, and for an administration action, a file that cannot be
    // decrypted is an unreadable one: the defaults would send the account's
    // password to the default server.
    config.setFailOnDecryptError(unattended || request.mode == RunMode::Admin);

    // 8.-9. Every key with its default; the source keys read the file once.
    DefineCommonKeys(config, Now());
    DefineSourceDefaults(config);

    // 10. The configuration.
    if (!config.ReadConfig()) {
        const QString prompt = QStringLiteral("Unable to read configuration at ") + configPath;
        KivMsgBox(prompt, 48, QStringLiteral("Unable to start ") + ProgramIdentity::Title());
        // The service's log is in a file; its manager's journal gets the
        // reason from standard error.
        if (unattended)
            PrintConfigurationError(exeName, prompt, config.LastReadError());
        else if (request.mode == RunMode::Admin && !config.LastReadError().isEmpty())
            PrintConfigurationError(exeName, config.LastReadError(), QString());
        return false;
    }

    // 11.-12. Log verbosity and retention, corrected and written back.
    const QString verbosityKey = QStringLiteral("OPTIONS\\LOG_VERBOSITY");
    const int verbosity = ClampedSetting(config.item(verbosityKey), 0, 9, 0);
    config.setItem(verbosityKey, QString::number(verbosity));
    logger.setVerbosity(verbosity);
    logger.AssertVerbosity();
    const QString keepKey = QStringLiteral("OPTIONS\\KEEP_LOGS_FOR");
    const int keepDays = ClampedSetting(config.item(keepKey), 7, 1000, 30);
    config.setItem(keepKey, QString::number(keepDays));
    logger.LSM_Init(keepDays);
    logger.LSM_Run();

    // 13. Encryption of the data element on the next save.
    config.setEncryptData(
        config.item(QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG")).toUpper() == QLatin1String("YES"));

    // 14.-16. Diagnostics.
    logger.WriteLog(QStringLiteral("PATH=") + programDir, 2);
    logger.WriteLog(QStringLiteral("EXENAME=") + exeName, 2);
    logger.WriteLog(QStringLiteral("COMMAND=") + LogSafe(request.argumentString), 2);
    logger.WriteLog(QStringLiteral("THREAD_ID=") + QString::number(static_cast<qint64>(::gettid())), 2);
    logger.WriteLog(QStringLiteral("TASK_VISIBLE=") + YesNoFlagText(!unattended), 2);
    logger.WriteLog(QStringLiteral("TASK_UNATTENTED_APP=") + YesNoFlagText(unattended), 2);
    logger.WriteLog(QStringLiteral("HINSTANCE=") + ModuleHandleText(), 2);
    SetHelpFile();
    logger.WriteLog(QStringLiteral("HELPFILE=") + app.HelpFile, 2);
    config.dumpConfiguration();

    // 17. The CSV settings.
    AppCsv().CsvSettings = ReadCsvSettings(config);
    return true;
}
