/*
 * A form over CommonConfigAdvancedLogic. Before each command, fromForm copies every field into the
 * logic. The command runs there, and toForm writes the possibly corrected values back, so the form
 * mirrors the logic after every action. The logic reports long work through its setBusy callback.
 * The throttle radios update the logic at once and enable or disable the controls that depend on
 * them.
 */
#include "ui/CommonConfigAdvanced.h"

#include "ui_CommonConfigAdvanced.h"

#include "ui/CommonUI.h"
#include "ui/ConfigWindowSupport.h"
#include "ui/DialogKeys.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"

#include "runtime/AppContext.h"
#include "runtime/UserInterface.h"

#include <QApplication>
#include <QFileDialog>
#include <QSignalBlocker>

CommonConfigAdvanced::CommonConfigAdvanced(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonConfigAdvanced>())
{
    m_ui->setupUi(this);
    // Each toolbar key is routed to toolbarCommand.
    InitKeyedToolbar(m_ui->myToolBar, [this](const QString &key) { toolbarCommand(key); });
    // Qt stacks override cursors, so each busy=true must be followed by one busy=false, or the
    // wait cursor stays.
    m_logic.setBusy = [this](bool busy) {
        m_ui->cboVTRPlant->setEnabled(!busy);
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    // Both radios are connected because a change toggles both of them. The handler reads only
    // optThrottleEnabled, so either signal gives the same value.
    for (QRadioButton *option : {m_ui->optThrottleEnabled, m_ui->optThrottleDisabled})
        connect(option, &QRadioButton::toggled, this, [this] {
            m_logic.throttle = m_ui->optThrottleEnabled->isChecked();
            showThrottleState();
        });
    // The test uses the values on screen, and the result is shown afterwards with everything the
    // logic changed.
    connect(m_ui->btnTest, &QPushButton::clicked, this, [this] {
        fromForm();
        m_logic.TestConnectionCommand();
        toForm();
    });
    // LoadPlants sets plantsLoaded, and toForm then refills the plant list.
    connect(m_ui->btnLoadTennant, &QPushButton::clicked, this, [this] {
        fromForm();
        m_logic.LoadPlants();
        toForm();
    });
    // No fromForm here: only the URL box is refreshed, and other unsaved edits stay as typed.
    connect(m_ui->btnDefaultURL, &QPushButton::clicked, this, [this] {
        m_logic.SetDefaultUrl();
        m_ui->txtVTRURL->setText(m_logic.url);
    });
    // A cancelled folder dialog yields an empty string, which is passed on as is. The box shows
    // whatever ChooseOutputFolder leaves in outputPath.
    connect(m_ui->btnOutCSVBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Browse for the destination folder for the exported file"));
        m_logic.ChooseOutputFolder(folder);
        m_ui->txtOutputCSVPath->setText(m_logic.outputPath);
    });
    connect(m_ui->btnInCSVBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Select Folder"), QString(), QStringLiteral("CSV (*.csv)"));
        // The typed file name is copied into the logic first, because ChooseInputFile may keep or
        // replace it. Both the path and the name are then written back.
        m_logic.inputFileName = m_ui->txtInputCSVFilename->text();
        m_logic.ChooseInputFile(file);
        m_ui->txtInputCSVPath->setText(m_logic.inputPath);
        m_ui->txtInputCSVFilename->setText(m_logic.inputFileName);
    });

    // The form is filled only after all signals are connected. toForm blocks the throttle signals
    // itself.
    m_logic.Load();
    toForm();
    BindToolbarKeys(this, QStringLiteral("check"), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonConfigAdvanced::~CommonConfigAdvanced() = default;

void CommonConfigAdvanced::showModal(QWidget *parent)
{
    // The dialog lives on the stack, so its logic state is gone once exec() returns.
    CommonConfigAdvanced dialog(parent);
    dialog.exec();
}

void CommonConfigAdvanced::toolbarCommand(const QString &key)
{
    if (key == QLatin1String("check")) {
        fromForm();
        m_logic.CheckCommand();
        toForm();
    } else if (key == QLatin1String("save")) {
        fromForm();
        m_logic.SaveCommand();
        toForm();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12045"));
    } else if (key == QLatin1String("close")) {
        // The dialog is hidden before reject, so exec() in showModal returns.
        hide();
        reject();
    }
}

void CommonConfigAdvanced::fromForm()
{
    CommonConfigAdvancedLogic &l = m_logic;
    // Numbers are copied as text, so their validation happens in the logic's commands rather than
    // here.
    l.logLevel = m_ui->o_log_level->currentText();
    l.keepDays = m_ui->o_log_keepdays->text();
    l.serviceName = m_ui->o_ntservice_name->text();
    l.refreshStatusSeconds = m_ui->o_display_status->text();
    l.refreshLogSeconds = m_ui->o_display_log->text();
    l.refreshLogSize = m_ui->o_display_bytes->text();
    l.encryptConfig = m_ui->o_protect_encrypt->isChecked();
    l.protectConfig = m_ui->o_protect_change->isChecked();
    l.protectInteractiveImport = m_ui->o_require_interactive->isChecked();
    l.targetAttempts = m_ui->o_tamo_reconnect_total->text();
    l.targetSeconds = m_ui->o_tamo_reconnect_second->text();
    l.sourceAttempts = m_ui->o_source_reconnect_total->text();
    l.sourceSeconds = m_ui->o_source_reconnect_second->text();
    l.throttle = m_ui->optThrottleEnabled->isChecked();
    l.pollWait = m_ui->txtPollWait->text();
    l.msgBefore = m_ui->optMsgBeforeEnabled->isChecked();
    l.msgAfter = m_ui->optMsgAfterEnabled->isChecked();
    l.outputCsv = m_ui->chkOutputCSV->isChecked();
    l.outputPath = m_ui->txtOutputCSVPath->text();
    l.outputFileName = m_ui->txtOutputCSVFilename->text();
    // overwrite is true when the first of the two file-exists options is checked.
    l.overwrite = m_ui->optOutputFileExist_0->isChecked();
    l.scadaStat = m_ui->chkOutScadaStat->isChecked();
    l.inputCsv = m_ui->chkInputCSV->isChecked();
    l.inputPath = m_ui->txtInputCSVPath->text();
    l.inputFileName = m_ui->txtInputCSVFilename->text();
    l.autoUpload = m_ui->chkAutoUpload->isChecked();
    l.url = m_ui->txtVTRURL->text();
    l.user = m_ui->txtVTRUser->text();
    l.password = m_ui->txtVTRPwd->text();
    l.proxy = m_ui->txtVTRProxy->text();
    l.plant = m_ui->cboVTRPlant->currentText();
}

void CommonConfigAdvanced::toForm()
{
    const CommonConfigAdvancedLogic &l = m_logic;
    m_ui->o_log_level->setCurrentText(l.logLevel);
    m_ui->o_log_keepdays->setText(l.keepDays);
    m_ui->o_ntservice_name->setText(l.serviceName);
    m_ui->o_display_status->setText(l.refreshStatusSeconds);
    m_ui->o_display_log->setText(l.refreshLogSeconds);
    m_ui->o_display_bytes->setText(l.refreshLogSize);
    m_ui->o_protect_encrypt->setChecked(l.encryptConfig);
    m_ui->o_protect_change->setChecked(l.protectConfig);
    m_ui->o_require_interactive->setChecked(l.protectInteractiveImport);
    m_ui->o_tamo_reconnect_total->setText(l.targetAttempts);
    m_ui->o_tamo_reconnect_second->setText(l.targetSeconds);
    m_ui->o_source_reconnect_total->setText(l.sourceAttempts);
    m_ui->o_source_reconnect_second->setText(l.sourceSeconds);
    {
        // Blocking both radios stops the toggled handler from running in the middle of toForm.
        // showThrottleState is called explicitly once the three radio groups are set.
        const QSignalBlocker on(m_ui->optThrottleEnabled);
        const QSignalBlocker off(m_ui->optThrottleDisabled);
        (l.throttle ? m_ui->optThrottleEnabled : m_ui->optThrottleDisabled)->setChecked(true);
    }
    // Only the radio that matches each flag is checked, and auto-exclusivity unchecks its partner.
    m_ui->txtPollWait->setText(l.pollWait);
    (l.msgBefore ? m_ui->optMsgBeforeEnabled : m_ui->optMsgBeforeDisabled)->setChecked(true);
    (l.msgAfter ? m_ui->optMsgAfterEnabled : m_ui->optMsgAfterDisabled)->setChecked(true);
    showThrottleState();
    m_ui->chkOutputCSV->setChecked(l.outputCsv);
    m_ui->txtOutputCSVPath->setText(l.outputPath);
    m_ui->txtOutputCSVFilename->setText(l.outputFileName);
    (l.overwrite ? m_ui->optOutputFileExist_0 : m_ui->optOutputFileExist_1)->setChecked(true);
    m_ui->chkOutScadaStat->setChecked(l.scadaStat);
    m_ui->chkInputCSV->setChecked(l.inputCsv);
    m_ui->txtInputCSVPath->setText(l.inputPath);
    m_ui->txtInputCSVFilename->setText(l.inputFileName);
    m_ui->chkAutoUpload->setChecked(l.autoUpload);
    m_ui->txtVTRURL->setText(l.url);
    m_ui->txtVTRUser->setText(l.user);
    m_ui->txtVTRPwd->setText(l.password);
    m_ui->txtVTRProxy->setText(l.proxy);
    // The plant list is replaced only after a plant load. Otherwise the existing items are kept
    // and only the current text is set.
    if (l.plantsLoaded) {
        m_ui->cboVTRPlant->clear();
        m_ui->cboVTRPlant->addItems(l.plantNames);
    }
    m_ui->cboVTRPlant->setCurrentText(l.plant);
}

void CommonConfigAdvanced::showThrottleState()
{
    // The dependent controls follow the logic's throttleControlsEnabled rather than the radio
    // directly.
    const bool on = m_logic.throttleControlsEnabled();
    for (QWidget *w : {static_cast<QWidget *>(m_ui->frmPollWait), static_cast<QWidget *>(m_ui->frmMsgBefore),
             static_cast<QWidget *>(m_ui->frmMsgAfter)})
        w->setEnabled(on);
    // The box looks like a button face while it cannot be edited.
    m_ui->txtPollWait->setBackgroundRole(on ? QPalette::Base : QPalette::Button);
}
