#pragma once

#include "adminlogic/ToolbarButton.h"

#include <QList>
#include <QString>

// Which collector row of the target this installation imports for: the
// list of this program's collectors, the choice stored in
// "NORVTAMO\Z8_SERVER_INTERFACE_ID", the version check of the choice, and
// the start of the configured collector program.
class CommonConfigCollectorLogic final
{
public:
    struct Entry
    {
        QString name;
        qint32 interfaceId = 0;
        QString version;
    };

    static QString Caption();
    static QString Question();
    // Entry 0: no collector chosen (interface id 0).
    static QString NotAssigned();
    static QList<ToolbarButton> Toolbar();

    // Fills the list from the target (entry 0 first, then the collectors of
    // this program in the order of their lower-case names) and selects the
    // stored designation. Problems are reported by message boxes; the list
    // then holds entry 0 only.
    void Load();
    const QList<Entry> &entries() const { return m_entries; }
    // False when the collectors could not be read from the target.
    bool listLoaded() const { return m_listLoaded; }
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    // Selects the entry of an interface id; false when it is not listed.
    bool selectInterfaceId(qint32 id);
    // True when "COLLECTOR_OPTIONS\COLLECTOR_ID" names a collector program.
    static bool launchAvailable();

    // Stores the selected entry's interface id ("0" for entry 0) and checks
    // the version of a chosen collector. When the list could not be read
    // the stored designation is kept: a short target outage must not wipe a
    // working one. Always succeeds.
    bool Apply();
    // "check" and "save" of the toolbar: Apply, the designation line in the
    // activity list, and for "save" the configuration saved.
    void ApplyCommand();
    bool SaveCommand();

    // <program folder>/collector/r<COLLECTOR_OPTIONS\COLLECTOR_ID>.
    static QString CollectorProgramPath();
    // Starts the collector program detached with the argument "VISIBLE".
    // An id with characters other than letters, digits, "_" and "-", a
    // missing program or a failed start are reported as not available.
    static bool LaunchCollector();

private:
    void AddDesignationLine() const;

    QList<Entry> m_entries;
    bool m_listLoaded = false;
    int m_selected = 0;
};
