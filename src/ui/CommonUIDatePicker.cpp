/*
 * Lets the user pick the local import range held by CommonUIDatePickerLogic. The logic loads its
 * default range and the two date-time editors show it. Edits in either editor flow back into the
 * logic as KivDate values. A shortcut makes the logic recompute the range, and the editors are
 * redrawn only when ChooseShortcut reports true. Each way out sets WasCancelled before the window
 * closes, so callers read it after exec.
 */
#include "ui/CommonUIDatePicker.h"

#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonUIDatePicker.h"

CommonUIDatePicker::CommonUIDatePicker(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUIDatePicker>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonUIDatePickerLogic::Caption());
    FillToolbar(
        m_ui->myToolBar, CommonUIDatePickerLogic::Toolbar(), [this](const QString &key) { onToolbar(key); });
    m_ui->cboRelDateSetting->addItems(CommonUIDatePickerLogic::ShortcutNames());

    // Load must come before showRange, or the editors would show what the form set instead of the
    // loaded range.
    m_logic.Load();
    showRange();
    m_ui->cboRelDateSetting->setCurrentIndex(CommonUIDatePickerLogic::DefaultShortcutIndex);

    connect(m_ui->cboRelDateSetting, &QComboBox::activated, this, [this](int index) {
        if (m_logic.ChooseShortcut(m_ui->cboRelDateSetting->itemText(index)))
            showRange();
    });
    connect(m_ui->dtStart, &QDateTimeEdit::dateTimeChanged, this,
        [this](const QDateTime &value) { m_logic.setStart(KivDate::fromQDateTime(value)); });
    connect(m_ui->dtEnd, &QDateTimeEdit::dateTimeChanged, this,
        [this](const QDateTime &value) { m_logic.setEnd(KivDate::fromQDateTime(value)); });
    BindToolbarKeys(this, QStringLiteral("wizard"), QStringLiteral("cancel"));
    RememberWindowLayout(this);
}

CommonUIDatePicker::~CommonUIDatePicker() = default;

void CommonUIDatePicker::showRange()
{
    const KivDate start = m_logic.start();
    const KivDate end = m_logic.end();
    // After the constructor has connected the editors, setting them here emits dateTimeChanged,
    // which writes the shown values back into the logic.
    m_ui->dtStart->setDateTime(start.toQDateTime());
    m_ui->dtEnd->setDateTime(end.toQDateTime());
}

void CommonUIDatePicker::onToolbar(const QString &key)
{
    if (key == QLatin1String("wizard")) {
        m_logic.WasCancelled = false;
        accept();
    } else if (key == QLatin1String("cancel")) {
        reject();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12058"));
    }
}

void CommonUIDatePicker::reject()
{
    m_logic.WasCancelled = true;
    QDialog::reject();
}
