#include "Shots.h"

#include "ShotContext.h"

#include "app/ImportRunControl.h"
#include "catalogue/CommonLastRunReadWrite.h"
#include "runtime/db/KivDb.h"
#include "runtime/UserInterface.h"
#include "target/ConnectionManager.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUI.h"
#include "ui/CustomConfig.h"
#include "ui/frmSaveDatabaseDef.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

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

// The source dialog on its table mappings, as the configuration defines them.
void SourceConfiguration(ShotContext &c)
{
    CustomConfig dialog(&c.mainWindow());
    dialog.show();
    c.save(&dialog, QStringLiteral("CustomConfig"));
    dialog.findChild<QTabWidget *>(QStringLiteral("tabSource"))->setCurrentIndex(1);
    c.save(&dialog, QStringLiteral("CustomConfig-tables"));
}

void DefinitionFileDialog(ShotContext &c)
{
    frmSaveDatabaseDef dialog(&c.mainWindow());
    dialog.show();
    c.save(&dialog, QStringLiteral("frmSaveDatabaseDef"));
}

void AdvancedConfiguration(ShotContext &c)
{
    c.saveModal(QStringLiteral("CommonConfigAdvanced"),
        [&c] { c.mainWindow().findChild<QAction *>(QStringLiteral("mnuNorvOptions"))->trigger(); });
}

// The last-run dates after one service run has stored FAC1's.
void LastRunDates(ShotContext &c)
{
    ConnectionManager manager;
    if (InitConnectionManager(manager)) {
        KivConnection root;
        manager.ConfigCnn4KIVROOT(root);
        try {
            root.Open();
            CommonLastRunReadWrite lastRun;
            lastRun.SetLastRunDate(QStringLiteral("FAC1"), Now().dateOnly().addHours(-18), root, 1);
            // The target records who ran it; the kit has no trigger for that.
            root.Execute(QStringLiteral(
                "UPDATE z8_server_run SET audituser = 'NTSERVICE', workstation = 'PLANT-SCADA1', "
                "netuser = 'svc-collector', ip = '10.20.1.15', "
                "localpath = '/opt/collector' WHERE filename = 'FAC1'"));
            root.Close();
        } catch (const KivError &) {
            // The window then shows both facilities without a date.
        }
    }
    c.saveModal(QStringLiteral("CommonLastRunViewer"),
        [&c] { c.mainWindow().findChild<QAction *>(QStringLiteral("mnuLastRun"))->trigger(); });
}

// The read test after reading yesterday morning's average inflow.
void SourceReadTest(ShotContext &c)
{
    CommonTestSource dialog(&c.mainWindow());
    dialog.show();
    const KivDate start = Now().dateOnly().addDays(-1).addHours(6);
    dialog.findChild<QLineEdit *>(QStringLiteral("stag"))->setText(QStringLiteral("FT-101"));
    dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateS"))->setDateTime(start.toQDateTime());
    dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateE"))->setDateTime(start.addHours(3).toQDateTime());
    dialog.findChild<QPushButton *>(QStringLiteral("btnReadDouble"))->click();
    c.save(&dialog, QStringLiteral("CommonTestSource"));
}

} // namespace

const QList<Shot> &AllShots()
{
    static const QList<Shot> shots{
        {QStringLiteral("CommonUI"), MainWindow},
        {QStringLiteral("CommonHelpAbout"), About},
        {QStringLiteral("CustomConfig"), SourceConfiguration},
        {QStringLiteral("frmSaveDatabaseDef"), DefinitionFileDialog},
        {QStringLiteral("CommonConfigAdvanced"), AdvancedConfiguration},
        {QStringLiteral("CommonLastRunViewer"), LastRunDates},
        {QStringLiteral("CommonTestSource"), SourceReadTest},
    };
    return shots;
}
