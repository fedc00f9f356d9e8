#include "Shots.h"

#include "ShotContext.h"

#include "catalogue/CommonLastRunReadWrite.h"
#include "catalogue/CommonVarGatherer.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/UserInterface.h"
#include "target/ConnectionManager.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUIDatePickerUTC.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/CustomConfig.h"
#include "ui/DialogLaunchers.h"
#include "ui/frmSaveDatabaseDef.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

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

void TargetConnection(ShotContext &c)
{
    c.saveModal(
        QStringLiteral("CommonConfigNorvTAMO"), [&c] { ShowTargetConnectionDialog(&c.mainWindow()); });
}

// The collector list comes from the target's collector table.
void CollectorDesignation(ShotContext &c)
{
    c.saveModal(
        QStringLiteral("CommonConfigCollector"), [&c] { ShowCollectorDesignationDialog(&c.mainWindow()); });
}

// The window shown while the target connection opens.
void ConnectProgress(ShotContext &c)
{
    CommonUIConnectProgress window(&c.mainWindow());
    window.show();
    c.save(&window, QStringLiteral("CommonUIConnectProgress"));
}

// The collector's variables of both facilities, those of the first one
// selected.
void PickVariable(ShotContext &c)
{
    const std::unique_ptr<CommonVarGatherer> all = GatherCollectorVariables();
    if (!all) {
        c.save(nullptr, QStringLiteral("CommonPickVariable"));
        return;
    }
    CommonPickVariable picker(&c.mainWindow());
    picker.PreLoadVariables(*all);
    auto *facilities = picker.findChild<QComboBox *>(QStringLiteral("cboFacility"));
    auto *addAll = picker.findChild<QAction *>(QStringLiteral("addall"));
    if (facilities && addAll && facilities->count() > 1) {
        // The filter follows the user's choice (activated), not every index change.
        facilities->setCurrentIndex(1);
        emit facilities->activated(1);
        addAll->trigger();
        facilities->setCurrentIndex(0);
        emit facilities->activated(0);
    }
    c.saveModal(QStringLiteral("CommonPickVariable"), [&picker] { picker.exec(); });
}

void DatePicker(ShotContext &c)
{
    CommonUIDatePicker picker(&c.mainWindow());
    c.saveModal(QStringLiteral("CommonUIDatePicker"), [&picker] { picker.exec(); });
}

// An indirect collector in the target's zone 2, five hours west of UTC;
// this computer's offset is its real one, so the labels show real UTC.
void DatePickerUtc(ShotContext &c)
{
    CommonUIDatePickerUTC picker(&c.mainWindow());
    picker.Init(QStringLiteral("2"), -300, QDateTime::currentDateTime().offsetFromUtc() / 60.0);
    c.saveModal(QStringLiteral("CommonUIDatePickerUTC"), [&picker] { picker.exec(); });
}

// The same collector after the shortcut "LAST HOUR": the range is the last
// whole hour of the collector's clock, which the labels give in UTC.
void DatePickerUtcShortcut(ShotContext &c)
{
    CommonUIDatePickerUTC picker(&c.mainWindow());
    picker.Init(QStringLiteral("2"), -300, QDateTime::currentDateTime().offsetFromUtc() / 60.0);
    if (auto *shortcuts = picker.findChild<QComboBox *>(QStringLiteral("cboRelDateSetting"))) {
        const int index = shortcuts->findText(QStringLiteral("LAST HOUR"));
        shortcuts->setCurrentIndex(index);
        emit shortcuts->activated(index);
    }
    c.saveModal(QStringLiteral("CommonUIDatePickerUTC-lasthour"), [&picker] { picker.exec(); });
}

// The prompts with something typed, as the user sees them before OK.
void Type(QWidget &dialog, const char *field, const QString &text)
{
    if (auto *edit = dialog.findChild<QLineEdit *>(QLatin1String(field)))
        edit->setText(text);
}

void AskConfigPassword(ShotContext &c)
{
    CommonAskForConfigPassword dialog(&c.mainWindow());
    Type(dialog, "pOld", QStringLiteral("secret"));
    c.saveModal(QStringLiteral("CommonAskForConfigPassword"), [&dialog] { dialog.exec(); });
}

void ChangeConfigPassword(ShotContext &c)
{
    CommonChangeConfigPassword dialog(&c.mainWindow());
    Type(dialog, "pOld", QStringLiteral("secret"));
    Type(dialog, "pNew1", QStringLiteral("river-2026"));
    c.saveModal(QStringLiteral("CommonChangeConfigPassword"), [&dialog] { dialog.exec(); });
}

void SuperUserLogin(ShotContext &c)
{
    CommonUISuperUserLogin dialog(&c.mainWindow());
    Type(dialog, "username", QStringLiteral("ADMIN"));
    Type(dialog, "password", QStringLiteral("secret"));
    c.saveModal(QStringLiteral("CommonUISuperUserLogin"), [&dialog] { dialog.exec(); });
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

// The service's state from the manager (scripts/screenshots runs a
// stand-in for systemd's on a private bus).
void ServiceStatus(ShotContext &c)
{
    // The window opens at once and fills in the state when the manager answers.
    c.saveModal(
        QStringLiteral("CommonNTControl"), [&c] { ShowServiceStatusAndControl(&c.mainWindow()); },
        [](QWidget *window) {
            const auto *label = window->findChild<QLabel *>(QStringLiteral("UIsvcLabel"));
            return label && !label->text().isEmpty();
        });
}

// The service's log view over this program's own log (the main window's
// test import wrote it), named by the pointer file as the service names its.
void ServiceActivity(ShotContext &c)
{
    QFile pointer(App().ProgramDir + QLatin1Char('/') + App().ExeName + QStringLiteral(".log_handle"));
    if (pointer.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pointer.write((AppLogger().currentFilePath() + QStringLiteral("\r\n")).toUtf8());
    pointer.close();
    CommonNTActivity *window = ShowServiceActivityView(&c.mainWindow());
    window->resize(900, 420);
    // The log and the state follow the manager's answer.
    ShotContext::waitFor([window] {
        const auto *log = window->findChild<QPlainTextEdit *>(QStringLiteral("UI_logview"));
        return log && !log->toPlainText().isEmpty();
    });
    c.save(window, QStringLiteral("CommonNTActivity"));
    window->close();
}

void AutomatedImportConfiguration(ShotContext &c)
{
    c.saveModal(
        QStringLiteral("CommonConfigNTSvc"), [&c] { ShowAutomatedImportConfiguration(&c.mainWindow()); });
}

} // namespace

const QList<Shot> &AllShots()
{
    static const QList<Shot> shots{
        {QStringLiteral("CommonUI"), MainWindow},
        {QStringLiteral("CommonHelpAbout"), About},
        {QStringLiteral("CommonConfigNorvTAMO"), TargetConnection},
        {QStringLiteral("CommonConfigCollector"), CollectorDesignation},
        {QStringLiteral("CommonUIConnectProgress"), ConnectProgress},
        {QStringLiteral("CommonPickVariable"), PickVariable},
        {QStringLiteral("CommonUIDatePicker"), DatePicker},
        {QStringLiteral("CommonUIDatePickerUTC"), DatePickerUtc},
        {QStringLiteral("CommonUIDatePickerUTC-lasthour"), DatePickerUtcShortcut},
        {QStringLiteral("CommonAskForConfigPassword"), AskConfigPassword},
        {QStringLiteral("CommonChangeConfigPassword"), ChangeConfigPassword},
        {QStringLiteral("CommonUISuperUserLogin"), SuperUserLogin},
        {QStringLiteral("CustomConfig"), SourceConfiguration},
        {QStringLiteral("frmSaveDatabaseDef"), DefinitionFileDialog},
        {QStringLiteral("CommonConfigAdvanced"), AdvancedConfiguration},
        {QStringLiteral("CommonLastRunViewer"), LastRunDates},
        {QStringLiteral("CommonTestSource"), SourceReadTest},
        {QStringLiteral("CommonNTControl"), ServiceStatus},
        {QStringLiteral("CommonNTActivity"), ServiceActivity},
        {QStringLiteral("CommonConfigNTSvc"), AutomatedImportConfiguration},
    };
    return shots;
}
