/*
 * Wraps a dialog's apply callback with message boxes. Save runs apply first and stops when it
 * fails, so a configuration is never saved after a failed apply.
 */
#include "adminlogic/SettingsCommands.h"

#include "config/KIVConfiguration.h"
#include "runtime/KIVmsgBoxHandler.h"

namespace {

constexpr int kExclamation = 48;
constexpr int kInformation = 64;

} // namespace

bool ApplySettingsCommand(const std::function<bool()> &apply)
{
    if (apply())
        return true;
    KivMsgBox(QStringLiteral("Unable to apply settings"), kExclamation);
    return false;
}

bool SaveSettingsCommand(const std::function<bool()> &apply)
{
    if (!ApplySettingsCommand(apply))
        return false;
    // Reached only after apply succeeded; the failure box has then been shown at most once.
    if (SaveConfigurationIfChanged()) {
        KivMsgBox(QStringLiteral("Saved successfully"), kInformation);
        return true;
    }
    KivMsgBox(QStringLiteral("Unable to save configuration"), kExclamation);
    return false;
}
