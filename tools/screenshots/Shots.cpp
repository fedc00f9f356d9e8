#include "Shots.h"

#include "ShotContext.h"

#include "app/ImportRunControl.h"
#include "runtime/UserInterface.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonUI.h"

namespace {

// The main window during a test import, at its second variable: activity
// lines, the progress bar beside the status panel.
void MainWindow(ShotContext &c)
{
    bool taken = false;
    c.ui().onProgress = [&](const ImportProgress &p) {
        if (!taken && p.variableNumber == 2) {
            taken = true;
            c.mainWindow().flushActivityLines();
            c.save(&c.mainWindow(), QStringLiteral("CommonUI"));
        }
    };
    c.mainWindow().findChild<QAction *>(QStringLiteral("mnuTestImportAll"))->trigger();
    c.ui().onProgress = nullptr;
    if (!taken)
        c.save(&c.mainWindow(), QStringLiteral("CommonUI"));
}

void About(ShotContext &c)
{
    c.saveModal(QStringLiteral("CommonHelpAbout"), [&c] { ShowHelpAbout(&c.mainWindow()); });
}

} // namespace

const QList<Shot> &AllShots()
{
    static const QList<Shot> shots{
        {QStringLiteral("CommonUI"), MainWindow},
        {QStringLiteral("CommonHelpAbout"), About},
    };
    return shots;
}
