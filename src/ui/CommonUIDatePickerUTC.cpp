/*
 * Lets the user pick an import range that the logic holds together with a display zone. Init
 * passes the collector's zone id and offsets to the logic, fills the zone list and loads the
 * default range. After that, the editors show the logic's start and end, and two labels show the
 * logic's UTC texts. A change of zone, of shortcut or of either editor updates the logic first and
 * then the labels. Accepting calls Finish before the window closes, so InteractiveStart and
 * InteractiveEnd are ready when exec returns.
 */
#include "ui/CommonUIDatePickerUTC.h"

#include "adminlogic/CommonUIDatePickerLogic.h"
#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonUIDatePickerUTC.h"

CommonUIDatePickerUTC::CommonUIDatePickerUTC(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUIDatePickerUTC>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonUIDatePickerUTCLogic::Caption());
    FillToolbar(m_ui->myToolBar, CommonUIDatePickerUTCLogic::Toolbar(),
        [this](const QString &key) { onToolbar(key); });
    m_ui->cboRelDateSetting->addItems(CommonUIDatePickerLogic::ShortcutNames());

    // The combo's row index is cast straight to the Zone enum, so the list that ZoneItems returns
    // must keep the enum's order.
    connect(m_ui->cboTimeZone, &QComboBox::activated, this, [this](int index) {
        m_logic.ChangeZone(static_cast<CommonUIDatePickerUTCLogic::Zone>(index));
        refreshLabels();
    });
    connect(m_ui->cboRelDateSetting, &QComboBox::activated, this, [this](int index) {
        if (m_logic.ChooseShortcut(m_ui->cboRelDateSetting->itemText(index)))
            showRange();
    });
    connect(m_ui->dtStart, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &value) {
        m_logic.setStart(KivDate::fromQDateTime(value));
        refreshLabels();
    });
    connect(m_ui->dtEnd, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &value) {
        m_logic.setEnd(KivDate::fromQDateTime(value));
        refreshLabels();
    });
    BindToolbarKeys(this, QStringLiteral("wizard"), QStringLiteral("cancel"));
    RememberWindowLayout(this);
}

CommonUIDatePickerUTC::~CommonUIDatePickerUTC() = default;

void CommonUIDatePickerUTC::Init(const QString &collectTzId, double collectTzOff, double interfaceTzOff)
{
    m_logic.Init(collectTzId, collectTzOff, interfaceTzOff);
    m_ui->cboTimeZone->clear();
    m_ui->cboTimeZone->addItems(CommonUIDatePickerUTCLogic::ZoneItems(
        m_logic.ReadCollectorZoneName(), CommonUIDatePickerUTCLogic::InterfaceZoneName()));
    m_logic.Load();
    // The zone is selected after Load, so the combo shows the zone the logic loaded rather than
    // the first row.
    m_ui->cboTimeZone->setCurrentIndex(m_logic.zone());
    m_ui->cboRelDateSetting->setCurrentIndex(CommonUIDatePickerLogic::DefaultShortcutIndex);
    showRange();
}

void CommonUIDatePickerUTC::showRange()
{
    const KivDate start = m_logic.start();
    const KivDate end = m_logic.end();
    m_ui->dtStart->setDateTime(start.toQDateTime());
    m_ui->dtEnd->setDateTime(end.toQDateTime());
    refreshLabels();
}

void CommonUIDatePickerUTC::refreshLabels()
{
    m_ui->UTC_Start->setText(m_logic.UtcStartText());
    m_ui->UTC_End->setText(m_logic.UtcEndText());
}

void CommonUIDatePickerUTC::onToolbar(const QString &key)
{
    if (key == QLatin1String("wizard")) {
        m_logic.WasCancelled = false;
        refreshLabels();
        // Finish runs before accept, so values read after exec already reflect it.
        m_logic.Finish();
        accept();
    } else if (key == QLatin1String("cancel")) {
        reject();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12058"));
    }
}

void CommonUIDatePickerUTC::reject()
{
    m_logic.WasCancelled = true;
    QDialog::reject();
}
