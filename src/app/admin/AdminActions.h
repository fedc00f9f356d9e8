#pragma once

#include "app/admin/AdminAction.h"

// The administration actions, one function per action; StandardAdminActions
// (AdminActions.cpp) lists them.

// "definition upload FILE": loads a collector definition package into the
// target, with the checks and messages of the main window's command.
AdminAction DefinitionUploadAction();
