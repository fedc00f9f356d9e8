#pragma once

#include <functional>

// The "check" and "save" commands of the settings dialogs' toolbar around a
// dialog's own apply step. Apply: a failed apply shows "Unable to apply
// settings". Save: apply, then SaveConfigurationIfChanged with "Saved
// successfully" or "Unable to save configuration". Both return whether every
// step succeeded.
bool ApplySettingsCommand(const std::function<bool()> &apply);
bool SaveSettingsCommand(const std::function<bool()> &apply);
