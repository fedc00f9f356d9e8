/*
 * Builds two command-line actions for the installed service, each an AdminAction of command words,
 * summary and a run function returning an exit code. "service status" maps the configured service
 * name to a systemd unit name and prints the state ServiceStatus reports, and "service log" prints
 * the end of the service's current log file. Both read their settings from the application
 * configuration when they run, not when the action is built.
 */
#include "cli/AdminActions.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "service/KIVntSvcCM.h"
#include "service/KIVntSvcWatcher.h"

#include <QFileInfo>

namespace {

const QString kServiceNameKey = QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME");

} // namespace

AdminAction ServiceStatusAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("service"), QStringLiteral("status")};
    a.summary = QStringLiteral("the state of the service \"OPTIONS\\INSTANCE_SERVICE_NAME\" (systemd)");
    a.run = [](AdminContext &context) {
        const QString name = AppConfiguration().item(kServiceNameKey).trimmed();
        const QString unit = KIVntSvcCM::UnitName(name);
        // A name that yields no unit name fails before ServiceStatus is called.
        if (unit.isEmpty()) {
            context.error(kServiceNameKey + QStringLiteral(" = '") + name
                + QStringLiteral("' is not a systemd unit name"));
            return AdminExit::Failure;
        }
        const QString status = KIVntSvcCM().ServiceStatus(QString(), name);
        // ServiceStatus reports failure inside its text, with an "ERROR:" prefix, rather than by a
        // separate result.
        if (status.startsWith(QLatin1String("ERROR:"))) {
            context.error(unit + QStringLiteral(" (") + kServiceNameKey + QStringLiteral("): ") + status);
            return AdminExit::Failure;
        }
        context.print(
            unit + QStringLiteral(": ") + (status.isEmpty() ? QStringLiteral("(unknown state)") : status));
        return AdminExit::Success;
    };
    return a;
}

AdminAction ServiceLogAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("service"), QStringLiteral("log")};
    a.summary
        = QStringLiteral("the newest lines of the service's current log (the file its pointer file names)");
    a.options = {{QStringLiteral("--bytes"), QStringLiteral("N"),
        QStringLiteral("how much of the log's end to show (default \"OPTIONS\\REFRESH_LOGSIZE\")"), {}}};
    a.run = [](AdminContext &context) {
        const QString sizeText = context.hasOption(QStringLiteral("--bytes"))
            ? context.option(QStringLiteral("--bytes"))
            : AppConfiguration().item(QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"));
        bool ok = false;
        const qint64 size = KivVariant(sizeText).toInt(&ok);
        // Zero, negative or non-numeric sizes are a usage error, named after whichever source gave
        // the text: the option or the configuration key.
        if (!ok || size <= 0) {
            context.error(
                (context.hasOption(QStringLiteral("--bytes")) ? QStringLiteral("--bytes")
                                                              : QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"))
                + QStringLiteral(" = '") + sizeText + QStringLiteral("' is not a positive number"));
            return AdminExit::Usage;
        }
        const KIVntSvcWatcher watcher;
        QString error;
        const QString path = watcher.CurrentLogFile(&error);
        if (path.isEmpty()) {
            context.error(error);
            return AdminExit::Failure;
        }
        // An empty error after ReadLogTail means text holds the tail; a non-empty one fails the
        // action even if some text came back.
        QString text = KIVntSvcWatcher::ReadLogTail(path, size, &error);
        if (!error.isEmpty()) {
            context.error(path + QStringLiteral(": ") + error);
            return AdminExit::Failure;
        }
        const QFileInfo log(path);
        // The first line of a tail is usually cut: the terminal shows whole lines.
        if (log.size() > size) {
            // The cut line runs up to the first CRLF, so a tail with no CRLF prints nothing. A
            // file no bigger than size was read whole and keeps its first line.
            const qsizetype end = text.indexOf(QStringLiteral("\r\n"));
            text = end < 0 ? QString() : text.mid(end + 2);
        }
        // Without this a final CRLF would split off an empty last line.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        // Lines are split on CRLF with empty ones kept, and each passes through LogSafe before
        // printing.
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::KeepEmptyParts)) {
            if (!text.isEmpty())
                context.printRaw(LogSafe(line));
        }
        return AdminExit::Success;
    };
    return a;
}
