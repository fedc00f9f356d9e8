#pragma once

#include "adminlogic/ToolbarButton.h"

#include <QStringList>

#include <optional>

// The target connection settings: the six "NORVTAMO\NORVTAMO_CONNECTION_..."
// keys, loaded into editable values and stored only after a connection built
// from those values has been tested successfully.
class CommonConfigNorvTAMOLogic final
{
public:
    // What the dialog's boxes hold.
    struct Values
    {
        int dbTypeIndex = 1; // 0 Oracle, 1 Microsoft SQL Server
        QString provider;
        QString datasource;
        QString customization;
        QString connectionTimeout;
        QString commandTimeout;
    };

    static QString Caption();
    // The settings toolbar (myToolBar) and the test toolbar (Toolbar1).
    static QList<ToolbarButton> Toolbar();
    static QList<ToolbarButton> TestToolbar();
    // "Oracle", "Microsoft SQL Server".
    static QStringList DbTypeItems();
    // The provider a database type choice puts into the provider box.
    static QString ProviderFor(int dbTypeIndex);
    // The time-out range Apply stores.
    static constexpr int MinimumTimeout = 1;
    static constexpr int MaximumTimeout = 99;

    // The stored values; false after "Failed to refresh UI from CONFIG" (a
    // stored type that is no number, for example).
    static bool Load(Values &values);
    // Opens a root-schema connection built from the values, through the
    // connect window when a window exists, and reports the outcome in a
    // message box. Used by the dialog's test button and by Apply. A time-out
    // its rule refuses is reported ("Invalid value provided for '<key>':
    // ...") and no connection is tried.
    static bool TestConnection(const Values &values);
    // Checks both time-outs by their keys' rules, then tests the values and,
    // only when both succeed, stores them: the type code, the trimmed texts
    // and each time-out clamped to 1-99. A refused time-out is reported, its
    // box reset to the stored value, and nothing is stored.
    static bool Apply(Values &values);
    // The message for the first time-out its rule refuses; nothing when both pass.
    static std::optional<QString> RefusedTimeout(const Values &values);
};
