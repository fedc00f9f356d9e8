/*
 * Edits the automated-import settings held by CommonConfigNTSvcLogic. LoadCommand fills the logic,
 * and showFields puts the values on the form while remembering the start date as shown. Before
 * Check or Save, takeFields copies the form back and marks the start as known once the picker
 * differs from that remembered value. After either command, showFields runs again, so the form and
 * m_shownStart match the logic.
 */
#include "ui/CommonConfigNTSvc.h"

#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/IconManager.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonConfigNTSvc.h"

CommonConfigNTSvc::CommonConfigNTSvc(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonConfigNTSvc>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonConfigNTSvcLogic::Caption());
    FillToolbar(
        m_ui->myToolBar, CommonConfigNTSvcLogic::Toolbar(), [this](const QString &key) { onToolbar(key); });
    AppIconManager().initToolbar(m_ui->myToolBar);
    // After a failed load the fields show what could be read; the start
    // date is only written once the user chooses one.
    m_logic.LoadCommand();
    showFields();
    BindToolbarKeys(this, QStringLiteral("check"), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonConfigNTSvc::~CommonConfigNTSvc() = default;

void CommonConfigNTSvc::showFields()
{
    m_ui->txtTimeShift->setText(m_logic.txtTimeShift);
    // When no start is known, the picker keeps its current value; m_shownStart records it either
    // way.
    if (m_logic.startKnown)
        m_ui->dtStart->setDateTime(m_logic.dtStart.toQDateTime());
    m_shownStart = m_ui->dtStart->dateTime();
    // Each radio is set explicitly, so only the one matching schedule stays checked.
    m_ui->optDaily->setChecked(m_logic.schedule == CommonConfigNTSvcLogic::Schedule::Daily);
    m_ui->optHourly->setChecked(m_logic.schedule == CommonConfigNTSvcLogic::Schedule::Hourly);
    m_ui->optMinutely->setChecked(m_logic.schedule == CommonConfigNTSvcLogic::Schedule::Minutely);
    m_ui->dayTimeHour->setText(m_logic.dayTimeHour);
    m_ui->dayTimeMinutes->setText(m_logic.dayTimeMinutes);
    m_ui->HourTimeMinutes->setText(m_logic.HourTimeMinutes);
    m_ui->MinutelyMinutes->setText(m_logic.MinutelyMinutes);
    m_ui->optCalcAll->setChecked(m_logic.optCalcAll);
    m_ui->optCalcNone->setChecked(!m_logic.optCalcAll);
    m_ui->modeReal->setChecked(m_logic.modeReal);
    m_ui->modeTest->setChecked(!m_logic.modeReal);
}

void CommonConfigNTSvc::takeFields()
{
    m_logic.txtTimeShift = m_ui->txtTimeShift->text();
    // startKnown is only ever set here, never cleared. Because showFields resets m_shownStart
    // after each command, the next comparison is against the newly shown date.
    if (m_ui->dtStart->dateTime() != m_shownStart)
        m_logic.startKnown = true;
    // The picker's date is copied even when unchanged, and startKnown is left as it was in that
    // case.
    m_logic.dtStart = KivDate::fromQDateTime(m_ui->dtStart->dateTime());
    // Daily is the fallback when neither Hourly nor Minutely is checked, including when no radio
    // is checked.
    m_logic.schedule = m_ui->optHourly->isChecked() ? CommonConfigNTSvcLogic::Schedule::Hourly
        : m_ui->optMinutely->isChecked()            ? CommonConfigNTSvcLogic::Schedule::Minutely
                                                    : CommonConfigNTSvcLogic::Schedule::Daily;
    m_logic.dayTimeHour = m_ui->dayTimeHour->text();
    m_logic.dayTimeMinutes = m_ui->dayTimeMinutes->text();
    m_logic.HourTimeMinutes = m_ui->HourTimeMinutes->text();
    m_logic.MinutelyMinutes = m_ui->MinutelyMinutes->text();
    m_logic.optCalcAll = m_ui->optCalcAll->isChecked();
    m_logic.modeReal = m_ui->modeReal->isChecked();
}

void CommonConfigNTSvc::onToolbar(const QString &key)
{
    // Check and Save share the copy-in and show-again steps and differ only in the logic call.
    if (key == QLatin1String("check") || key == QLatin1String("save")) {
        takeFields();
        if (key == QLatin1String("check"))
            m_logic.CheckCommand();
        else
            m_logic.SaveCommand();
        // A field whose entry was refused shows the stored value again.
        showFields();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12044"));
    } else if (key == QLatin1String("close")) {
        close();
    }
}

void ShowAutomatedImportConfiguration(QWidget *parent)
{
    // The dialog is modal on the stack, and its logic is discarded when exec() returns.
    CommonConfigNTSvc dialog(parent);
    dialog.exec();
}
