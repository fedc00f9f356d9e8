#pragma once

#include "cli/AdminAction.h"

// The administration actions, one function per action; StandardAdminActions
// (AdminActions.cpp) lists them. Each calls the core class of the window
// that does the same thing.

// "config show [KEY]", "config set KEY VALUE", "config check" (ConfigActions.cpp).
AdminAction ConfigShowAction();
AdminAction ConfigSetAction();
AdminAction ConfigCheckAction();
// "target test", "collector list", "collector set ID", "last-run list",
// "last-run set FACILITY DATE" (TargetActions.cpp).
AdminAction TargetTestAction();
AdminAction CollectorListAction();
AdminAction CollectorSetAction();
AdminAction LastRunListAction();
AdminAction LastRunSetAction();
// "source test", "source read TAG STATISTIC FROM TO", "tags export FILE"
// (SourceActions.cpp).
AdminAction SourceTestAction();
AdminAction SourceReadAction();
AdminAction TagsExportAction();
// "definition upload FILE": loads a collector definition package into the
// target, with the checks and messages of the main window's command.
AdminAction DefinitionUploadAction();
// "import": the window's Import For Vars / Import All on the terminal
// (ImportAction.cpp).
AdminAction ImportAction();
// "service status", "service log" (ServiceActions.cpp).
AdminAction ServiceStatusAction();
AdminAction ServiceLogAction();
