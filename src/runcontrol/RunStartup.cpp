#include "runcontrol/RunStartup.h"

#include "runcontrol/ExitStatus.h"
#include "runcontrol/TerminationSignals.h"
#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "config/SourceDefaults.h"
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// How long an unattended run has, after a stop request, to end by itself
// (it does so before its next slot) before the process is ended: a stop
// during a connect or a long source query would otherwise wait for the
// login or command time-out.
constexpr std::chrono::milliseconds kStopGrace{1000};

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

CommandLineRequest ParseCommandLine(const QStringList &arguments)
{
    CommandLineRequest request;
    request.argumentString = arguments.join(QLatin1Char(' '));
    if (arguments == QStringList{QStringLiteral("--version")}) {
        request.action = CommandLineRequest::Action::Version;
    } else if (arguments == QStringList{QStringLiteral("--help")}
        || arguments == QStringList{QStringLiteral("-h")}) {
        request.action = CommandLineRequest::Action::Help;
    } else if (arguments == QStringList{QStringLiteral("--run-once")}) {
        request.mode = RunMode::RunOnce;
    } else if (arguments == QStringList({QStringLiteral("--run-once"), QStringLiteral("--test")})) {
        request.mode = RunMode::RunOnce;
        request.testMode = true;
    } else if (request.argumentString.toUpper() == QLatin1String("NTSERVICE")) {
        request.mode = RunMode::Service;
    }
    return request;
}

QString VersionText()
{
    return ProgramIdentity::Title() + QStringLiteral(" version ") + ProgramIdentity::VersionText()
        + QStringLiteral(" (Build ") + ProgramIdentity::BuildStamp() + QStringLiteral(")\n")
        + ProgramIdentity::Description() + QLatin1Char('\n');
}

QString HelpText(const QString &exeName)
{
    return ProgramIdentity::Description() + QStringLiteral("\n\nUsage:\n")
        + QStringLiteral("  %1                   open the main window (needs a display)\n"
                         "  %1 NTSERVICE         run as the service: imports on the configured schedule\n"
                         "  %1 --run-once        run one import now with the service's settings, then exit\n"
                         "                       (status 0 when the import succeeded, 1 when it failed,\n"
                         "                       78 when the configuration cannot be read or decrypted)\n"
                         "  %1 --run-once --test the same in test mode: nothing is written to the target\n"
                         "  %1 --version         print the version\n"
                         "  %1 --help            print this help\n\n"
                         "The configuration is the file %1.xml beside the executable; the logs are\n"
                         "written to the folder log beside it.\n")
              .arg(exeName);
}

QString NoDisplayText(const QString &exeName)
{
    return QStringLiteral("%1: the interactive mode needs a display, and none was found (DISPLAY and "
                          "WAYLAND_DISPLAY are not set).\n"
                          "Run the service with \"%1 NTSERVICE\", or one import with \"%1 --run-once\" "
                          "(add --test for a test run).\n")
        .arg(exeName);
}

bool HasDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    if (!platform.isEmpty() && platform != QLatin1String("xcb")
        && !platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.startsWith(QLatin1String("wayland")))
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

Starters PlaceholderStarters()
{
    Starters s;
    s.interactive = [] {};
    s.service = [] {
        AppLogger().WriteLog(QStringLiteral("Service started. No scheduler is part of this build: "
                                            "waiting until the service is stopped."),
            0);
    };
    s.runOnce = [](bool) {
        const QString text = QStringLiteral("No import is configured yet: this build has no import engine.");
        AppLogger().WriteLog(text, 0);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return 3;
    };
    return s;
}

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
    app.CsvSettings = ReadCsvSettings(config);
    return true;
}

int Main(const CommandLineRequest &request, const Starters &starters)
{
    const QString exe = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    if (!RunStartup(request, ProgramDirectory(), exe, starters.ui, QCoreApplication::applicationDirPath()))
        return request.mode == RunMode::Interactive ? ExitStatus::RunFailed : ExitStatus::ConfigurationError;

    TerminationSignals termination;
    // Unattended, a stop request also reaches a run blocked in a driver call
    // (see TerminationSignals): it ends within the grace period unless a
    // write is in flight.
    if (request.mode != RunMode::Interactive)
        termination.endUnfinishedRunAfter(kStopGrace);
    QObject::connect(&termination, &TerminationSignals::terminationRequested, QCoreApplication::instance(),
        [&termination](int signalNumber) {
            if (!termination.watcherLogs())
                AppLogger().WriteLog(
                    QStringLiteral("Stop requested (signal %1); ending the program.").arg(signalNumber), 0);
            // A running import ends before its next read; the loop ends when it returns.
            App().ImportStopRequested = true;
            QCoreApplication::quit();
        });
    if (request.mode == RunMode::RunOnce)
        return starters.runOnce ? starters.runOnce(request.testMode) : ExitStatus::RunFailed;
    if (request.mode == RunMode::Service) {
        if (starters.service)
            starters.service();
    } else if (starters.interactive) {
        starters.interactive();
    }
    return QCoreApplication::exec();
}
