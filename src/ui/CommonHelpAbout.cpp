/*
 * Fills the About dialog's two-column grid with the label and value rows that CommonHelpAboutLogic
 * supplies, then fixes the grid's height to fit its rows so none scroll. It also fills two link
 * labels from the logic's addresses and wires Close to accept. ShowHelpAbout runs the dialog
 * modally on the stack, so it is destroyed when exec returns.
 */
#include "ui/CommonHelpAbout.h"

#include "adminlogic/CommonHelpAboutLogic.h"
#include "ui/DialogKeys.h"
#include "ui/IconManager.h"
#include "ui_CommonHelpAbout.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidgetItem>

namespace {

QString LinkText(const QString &address)
{
    // The address is HTML-escaped before it fills both %1 markers, the href and the visible text,
    // so characters such as & or < cannot break the markup.
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped());
}

} // namespace

CommonHelpAbout::CommonHelpAbout(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonHelpAbout>())
{
    m_ui->setupUi(this);
    AppIconManager().InitForm(this, QStringLiteral("ntamo"));

    const QList<CommonHelpAboutLogic::Row> rows = CommonHelpAboutLogic::Rows();
    m_ui->grdAbout->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        m_ui->grdAbout->setItem(r, 0, new QTableWidgetItem(rows.at(r).label));
        m_ui->grdAbout->setItem(r, 1, new QTableWidgetItem(rows.at(r).value));
    }
    m_ui->grdAbout->resizeColumnsToContents();
    m_ui->grdAbout->horizontalHeader()->setStretchLastSection(true);
    // The grid is as high as its rows.
    int height = 2 * m_ui->grdAbout->frameWidth();
    for (int r = 0; r < m_ui->grdAbout->rowCount(); ++r)
        height += m_ui->grdAbout->rowHeight(r);
    // With a 1 px frame and three 20 px rows this gives 2 + 60 = 62. The fixed height stops the
    // layout from stretching the grid, and the dialog then takes its size hint's height while
    // keeping its width.
    m_ui->grdAbout->setFixedHeight(height);
    resize(width(), sizeHint().height());

    const QStringList links = CommonHelpAboutLogic::Links();
    // value() gives an empty string when the logic returns fewer than two addresses, so a missing
    // address leaves an empty link rather than failing.
    m_ui->lblLink1->setText(LinkText(links.value(0)));
    m_ui->lblLink2->setText(LinkText(links.value(1)));
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    BindDialogKeys(this, m_ui->cmdClose, m_ui->cmdClose);
}

CommonHelpAbout::~CommonHelpAbout() = default;

void ShowHelpAbout(QWidget *parent)
{
    CommonHelpAbout dialog(parent);
    dialog.exec();
}
