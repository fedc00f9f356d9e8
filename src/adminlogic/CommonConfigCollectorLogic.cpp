/*
 * Lets the user choose which collector row of the target this installation represents, and stores
 * that choice. Load rebuilds the list with the "not assigned" entry 0 first, then the z8_server
 * rows for this product number, and selects the row matching the stored interface id. Apply writes
 * the selected id only when that list was actually read, and for a real collector compares its
 * version. ApplyCommand adds the resulting designation line to the activity list, and SaveCommand
 * does the same inside the save wrapper. LaunchCollector starts the collector program named by the
 * COLLECTOR_OPTIONS key.
 */
#include "adminlogic/CommonConfigCollectorLogic.h"

#include "adminlogic/SettingsCommands.h"
#include "catalogue/CatalogueSupport.h"
#include "config/KIVConfiguration.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/SharedHelpers.h"
#include "runtime/UserInterface.h"
#include "target/ConnectionManager.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kExclamation = 48;
const QString kInterfaceId = QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID");
const QString kCollectorId = QStringLiteral("COLLECTOR_OPTIONS\\COLLECTOR_ID");

// The stored designation as the classic 16-bit conversion reads it.
qint16 StoredInterfaceId()
{
    // The stored text goes through the 16-bit conversion, and the result is then compared with the
    // 32-bit interface ids of the list in selectInterfaceId.
    return CatalogueSupport::ToInteger16(KivVariant(AppConfiguration().item(kInterfaceId)));
}

QString CollectorProgramId()
{
    KIVConfiguration &config = AppConfiguration();
    // A missing key yields an empty id, which makes launchAvailable false and makes
    // LaunchCollector refuse to start.
    return config.ItemExists(kCollectorId) ? config.item(kCollectorId) : QString();
}

} // namespace

QString CommonConfigCollectorLogic::Caption()
{
    return QStringLiteral("Collector Configuration");
}

QString CommonConfigCollectorLogic::Question()
{
    return QStringLiteral("Which Norv TAMO Z8 Interface Am I ?");
}

QString CommonConfigCollectorLogic::NotAssigned()
{
    return QStringLiteral("{{{    Not yet assigned    }}}");
}

QList<ToolbarButton> CommonConfigCollectorLogic::Toolbar()
{
    return SettingsDialogToolbar();
}

void CommonConfigCollectorLogic::Load()
{
    // The list is reset before anything can fail. On any error, only entry 0 remains and
    // m_listLoaded stays false, so Apply keeps the stored designation.
    m_entries = {Entry{NotAssigned(), 0, QString()}};
    m_selected = 0;
    m_listLoaded = false;
    try {
        ConnectionManager manager;
        if (!InitConnectionManager(manager)) {
            KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), kExclamation);
        } else {
            KivConnection connection;
            manager.ConfigCnn4KIVROOT(connection);
            QString errorText;
            if (!OpenTargetConnection(connection, errorText, false, nullptr)) {
                KivMsgBox(KivMessage(QStringLiteral("Error :\n")).outside(errorText), kExclamation,
                    QStringLiteral("Failed to connect to Norv TAMO"));
            } else {
                KivRecordset rs;
                rs.Open(QStringLiteral("select interface_id, name, lu_version from z8_server where lu_id=")
                        + ProgramIdentity::ProductNumber() + QStringLiteral(" order by lower(name)"),
                    connection, adOpenStatic, adLockReadOnly);
                QList<Entry> rows;
                while (!rs.isEOF()) {
                    // The columns are read by position: column 1 is the name, column 0 the
                    // interface id, and column 2 the version, in the order of Entry's members.
                    rows.append(Entry{rs.field(1).toString(), CatalogueSupport::ToLong(rs.field(0)),
                        rs.field(2).toString()});
                    rs.MoveNext();
                }
                rs.Close();
                connection.Close();
                m_entries.append(rows);
                m_listLoaded = true;
            }
        }
        // This runs whether or not the query succeeded. An id that is not listed, including any
        // non-zero id while only entry 0 exists, selects entry 0.
        selectInterfaceId(StoredInterfaceId());
    } catch (const KivError &) {
        KivMsgBox(QStringLiteral("Failed to refresh UI from CONFIG"));
    }
}

void CommonConfigCollectorLogic::setSelectedIndex(int index)
{
    // An out-of-range index is ignored, which keeps m_selected a valid position for Apply and
    // AddDesignationLine.
    if (index >= 0 && index < m_entries.size())
        m_selected = index;
}

bool CommonConfigCollectorLogic::selectInterfaceId(qint32 id)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].interfaceId == id) {
            m_selected = i;
            return true;
        }
    }
    m_selected = 0;
    return false;
}

bool CommonConfigCollectorLogic::launchAvailable()
{
    return !CollectorProgramId().isEmpty();
}

bool CommonConfigCollectorLogic::Apply()
{
    // Without a loaded list, nothing is written, which also covers Apply being called before any
    // Load.
    if (!m_listLoaded)
        return true;
    const Entry &entry = m_entries.at(m_selected);
    AppConfiguration().setItem(kInterfaceId, QString::number(entry.interfaceId));
    // Entry 0 has no version to compare, so the check runs only for a real collector.
    if (m_selected != 0)
        CompareCollectorVersion(entry.version);
    return true;
}

void CommonConfigCollectorLogic::AddDesignationLine() const
{
    if (m_listLoaded) {
        AppUi().addActivityLine(QStringLiteral("This Collector is now designated as : ")
            + LogSafe(m_entries.at(m_selected).name));
    } else {
        AppUi().addActivityLine(QStringLiteral("The list of collectors could not be read from Norv TAMO: the "
                                               "designation of this Collector was not changed."));
    }
}

void CommonConfigCollectorLogic::ApplyCommand()
{
    Apply();
    AddDesignationLine();
}

bool CommonConfigCollectorLogic::SaveCommand()
{
    // The lambda always reports success, matching Apply, so the save step is never blocked by this
    // dialog.
    return SaveSettingsCommand([this] {
        ApplyCommand();
        return true;
    });
}

QString CommonConfigCollectorLogic::CollectorProgramPath()
{
    return App().ProgramDir + QStringLiteral("/collector/r") + CollectorProgramId();
}

bool CommonConfigCollectorLogic::LaunchCollector()
{
    ShowActivity(QStringLiteral("Starting Collector"), 1);
    const QString path = CollectorProgramPath();
    static const QRegularExpression safeId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // All three conditions must hold, and they are checked in order: the id must match the
    // pattern, the path must be an existing file, and the detached start must succeed. Example: id
    // "7" gives <ProgramDir>/collector/r7 started with "VISIBLE".
    const bool started = safeId.match(CollectorProgramId()).hasMatch() && QFileInfo(path).isFile()
        && QProcess::startDetached(path, {QStringLiteral("VISIBLE")});
    if (!started)
        ShowActivity(
            QStringLiteral("Unable to launch ") + LogSafe(path) + QStringLiteral(", program not available"),
            0);
    return started;
}
