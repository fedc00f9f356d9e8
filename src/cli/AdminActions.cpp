#include "cli/AdminActions.h"

#include "cli/AdminCommandLine.h"

// Every administration action, in the order --help lists them. A new action
// is one more line here and its function beside the others.
QList<AdminAction> StandardAdminActions()
{
    return {
        ConfigShowAction(),
        ConfigSetAction(),
        ConfigCheckAction(),
        TargetTestAction(),
        CollectorListAction(),
        CollectorSetAction(),
        SourceTestAction(),
        SourceReadAction(),
        LastRunListAction(),
        LastRunSetAction(),
        ImportAction(),
        TagsExportAction(),
        DefinitionUploadAction(),
        ServiceStatusAction(),
        ServiceLogAction(),
    };
}
