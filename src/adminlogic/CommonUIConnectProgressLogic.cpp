/*
 * Opens the prepared connection once when the connect window activates, writing progress lines to
 * the activity list and leaving the outcome in AttemptConnect and ResErrorMessage. Callers read
 * those fields after Activate returns true, and busy() reports an open in progress.
 */
#include "adminlogic/CommonUIConnectProgressLogic.h"

#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/LogSafe.h"
#include "runtime/UserInterface.h"

#include <QScopeGuard>

QString CommonUIConnectProgressLogic::Caption()
{
    return QStringLiteral("Norv TAMO");
}

bool CommonUIConnectProgressLogic::Activate()
{
    if (!ShowOnActivate || m_activated)
        return false;
    // This is set before any work, so a later call returns false even when this attempt failed or
    // InCnn was null.
    m_activated = true;
    UserInterface &ui = AppUi();
    AttemptConnect = false;
    ResErrorMessage.clear();
    if (!InCnn) {
        ResErrorMessage = QStringLiteral("91 - Object variable not set");
        ui.addActivityLine(QStringLiteral("Failed to Connect to Norv TAMO."));
        return true;
    }
    ui.addActivityLine(QStringLiteral("Connecting to Norv TAMO server '")
        + LogSafe(InCnn->Property(QStringLiteral("Data Source"))) + QStringLiteral("' ..."));
    m_busy = true;
    // The guard clears m_busy on every exit, including when Open throws.
    const auto idle = qScopeGuard([this] { m_busy = false; });
    try {
        KivConnection *connection = InCnn;
        ui.runResponsive([connection] { connection->Open(); });
        ui.addActivityLine(QStringLiteral("Connection to Norv TAMO was established."));
        AttemptConnect = true;
    } catch (const KivError &e) {
        ui.addActivityLine(QStringLiteral("Failed to Connect to Norv TAMO."));
        // Error number 5 with description "Timeout", for example, gives "5 - Timeout".
        ResErrorMessage = QString::number(e.number()) + QStringLiteral(" - ") + e.description();
    }
    return true;
}
