/*
 * Shared helpers for the windows' logic: message boxes that report apply, save and service-binding
 * results, and text-to-number conversions that read through KivVariant and then round and
 * range-check. InitSourceConnection and CollectorId use those conversions. A bad time-out makes
 * InitSourceConnection return false, and a bad collector id makes CollectorId throw KivError, so
 * neither can quietly become zero.
 */
#include "adminlogic/UiCoreSupport.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/UserInterface.h"
#include "source/DBSourceConn.h"

#include <cmath>
#include <limits>

namespace UiCore {

namespace {

// Whatever KivVariant cannot read as a number throws KivError 13 here, before any rounding.
double NumberOf(const QString &text)
{
    bool ok = false;
    const double value = KivVariant(text).toDouble(&ok);
    if (!ok)
        throw KivError(13, QStringLiteral("Type mismatch"));
    return value;
}

// Rounds first, then checks the range of T before the cast, because casting an out-of-range double
// is undefined. For qint16, 32767.4 rounds to 32767 and fits, while 32767.6 rounds to 32768 and
// throws KivError 6. NaN and infinities throw as well.
template <typename T> T Whole(double value)
{
    const double rounded = std::nearbyint(value); // half to even in the default rounding mode
    if (!std::isfinite(rounded) || rounded < static_cast<double>(std::numeric_limits<T>::min())
        || rounded > static_cast<double>(std::numeric_limits<T>::max()))
        throw KivError(6, QStringLiteral("Overflow"));
    return static_cast<T>(rounded);
}

} // namespace

int PlatformMessageBox(const QString &prompt, int style, const QString &title)
{
    return AppUi().messageBox(prompt, style, title, QString(), 0);
}

void ReportServiceControlUnbound(const QString &error)
{
    KivMsgBox(QStringLiteral("Failed to Initialize Service Control for the following reason : \r\n") + error,
        StylePlain);
}

bool ReportApply(bool applied)
{
    if (!applied)
        KivMsgBox(QStringLiteral("Unable to apply settings"), StyleExclamation);
    return applied;
}

void SaveAfterApply(bool applied)
{
    // A failed apply shows only the ReportApply message; saving is attempted only after a
    // successful apply.
    if (!ReportApply(applied))
        return;
    if (SaveConfigurationIfChanged())
        KivMsgBox(QStringLiteral("Saved successfully"), StyleInformation);
    else
        KivMsgBox(QStringLiteral("Unable to save configuration"), StyleExclamation);
}

bool IsNumericText(const QString &text)
{
    return KivVariant(text).isNumeric();
}

qint16 ToInt16(const QString &text)
{
    return Whole<qint16>(NumberOf(text));
}

qint32 ToInt32(const QString &text)
{
    return Whole<qint32>(NumberOf(text));
}

qint32 ToInt32(double value)
{
    return Whole<qint32>(value);
}

bool InitSourceConnection(DBSourceConn &connection, const SourceConnectionFields &fields)
{
    qint32 connectionTimeout = 0;
    qint32 commandTimeout = 0;
    // A time-out that is no number, or that does not fit 32 bits, fails the whole call before any
    // connect is tried.
    try {
        connectionTimeout = ToInt32(fields.ConnectionTimeout);
        commandTimeout = ToInt32(fields.CommandTimeout);
    } catch (const KivError &) {
        return false;
    }
    return connection.InitConnection(static_cast<qint16>(fields.DbType), fields.Provider, fields.DataSource,
        fields.Database, fields.UserName, KivVariant(fields.Password), fields.Customization, false,
        connectionTimeout, commandTimeout);
}

qint16 CollectorId()
{
    // The configuration item is read on every call; a missing or non-numeric id propagates
    // ToInt16's KivError to the caller.
    return ToInt16(AppConfiguration().item(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID")));
}

} // namespace UiCore
