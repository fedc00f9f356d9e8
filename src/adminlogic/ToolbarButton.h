#pragma once

#include <QList>
#include <QString>

// One button of a window's toolbar: its caption, the key that names both its
// command and its image (IconManager), and its tool tip.
struct ToolbarButton
{
    QString caption;
    QString key;
    QString toolTip;
};

// The toolbar of the settings dialogs: apply, save, help and close.
inline QList<ToolbarButton> SettingsDialogToolbar()
{
    return {
        {QStringLiteral("Apply Settings"), QStringLiteral("check"),
            QStringLiteral("Applies settings (but does not save into configuration XML)")},
        {QStringLiteral("Save Settings"), QStringLiteral("save"),
            QStringLiteral("Applies Settings and Saves them into Configuration XML")},
        {QStringLiteral("Help"), QStringLiteral("help"), QStringLiteral("Displays Help Article")},
        {QStringLiteral("Close"), QStringLiteral("Close"), QStringLiteral("Closes this form")},
    };
}
