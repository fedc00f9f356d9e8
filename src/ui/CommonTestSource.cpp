/*
 * Runs one read of the source with the values on the form. Each read button first copies every
 * field into CommonTestSourceLogic, then calls the logic's read under a busy pointer. The result
 * is shown in a label and then passed to the logic's ShowResult. Only the double read updates the
 * plot, from the logic's plot data. The two date fields start from the logic's initial dates, and
 * fromForm converts them back.
 */
#include "ui/CommonTestSource.h"

#include "ui_CommonTestSource.h"

#include "ui/ConfigWindowSupport.h"
#include "ui/DialogKeys.h"
#include "ui/WindowMemory.h"

namespace {

QDateTime FieldTime(const KivDate &date)
{
    // Joins KivDate's date and time parts into one QDateTime; KivDate::fromQDateTime in fromForm
    // is the reverse step.
    return QDateTime(date.date(), date.time());
}

} // namespace

CommonTestSource::CommonTestSource(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonTestSource>())
{
    m_ui->setupUi(this);
    m_ui->dateS->setDateTime(FieldTime(m_logic.dateS));
    m_ui->dateE->setDateTime(FieldTime(m_logic.dateE));

    connect(m_ui->btnReadDouble, &QPushButton::clicked, this, [this] {
        // The logic reads from its own fields, so without this copy a read would use the previous
        // values instead of what is typed.
        fromForm();
        CommonTestSourceLogic::Result result;
        {
            BusyPointer busy;
            result = m_logic.ReadDouble();
        }
        // The plot is set after the busy block, so the pointer is already restored while it
        // redraws.
        m_ui->plotReadings->setPlot(m_logic.plot);
        showResult(result, QStringLiteral("Double Result"));
    });
    connect(m_ui->btnReadString, &QPushButton::clicked, this, [this] {
        fromForm();
        CommonTestSourceLogic::Result result;
        {
            BusyPointer busy;
            result = m_logic.ReadText();
        }
        showResult(result, QStringLiteral("Text Result"));
    });
    connect(m_ui->btnClose, &QPushButton::clicked, this, [this] {
        hide();
        reject();
    });
    // There is no default button; the cast gives the null a button pointer type.
    BindDialogKeys(this, static_cast<QAbstractButton *>(nullptr), m_ui->btnClose);
    RememberWindowLayout(this);
}

CommonTestSource::~CommonTestSource() = default;

void CommonTestSource::showModal(QWidget *parent)
{
    CommonTestSource dialog(parent);
    dialog.exec();
}

void CommonTestSource::fromForm()
{
    m_logic.stat = m_ui->stat->text();
    m_logic.stag = m_ui->stag->text();
    m_logic.dateS = KivDate::fromQDateTime(m_ui->dateS->dateTime());
    m_logic.dateE = KivDate::fromQDateTime(m_ui->dateE->dateTime());
    m_logic.filterOp = m_ui->FilterOp->text();
    m_logic.filterTag = m_ui->FilterTag->text();
    m_logic.filterValue = m_ui->FilterValue->text();
    m_logic.highRange = m_ui->HighRange->text();
    m_logic.lowRange = m_ui->LowRange->text();
    m_logic.deadBand = m_ui->DeadBand->text();
}

void CommonTestSource::showResult(const CommonTestSourceLogic::Result &result, const QString &title)
{
    const QString text = CommonTestSourceLogic::MessageText(result);
    m_ui->lblResult->setText(
        result.outcome == CommonTestSourceLogic::Outcome::Value ? title + QStringLiteral(": ") + text : text);
    CommonTestSourceLogic::ShowResult(result, title);
}
