/*
 * Shows the last-run records that CommonLastRunViewerLogic loads, one grid row per record with
 * eight text columns, of which only the date can be edited. Save copies the grid's dates back into
 * m_logic.rows before the logic saves. That copy goes by row index, so the grid must keep the
 * logic's row order between showRows and readDates. showModal runs one dialog on the stack per
 * call.
 */
#include "ui/CommonLastRunViewer.h"

#include "ui_CommonLastRunViewer.h"

#include "ui/CommonUI.h"
#include "ui/ConfigWindowSupport.h"
#include "ui/DialogKeys.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"

#include <QHeaderView>

namespace {

// The position of lastRunDate in the cells array of showRows; readDates reads the same column, so
// both depend on this one value.
constexpr int kDateColumn = 2;

} // namespace

CommonLastRunViewer::CommonLastRunViewer(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonLastRunViewer>())
{
    m_ui->setupUi(this);
    InitKeyedToolbar(m_ui->myToolBar, [this](const QString &key) { toolbarCommand(key); });
    m_ui->fpSpread->horizontalHeader()->setStretchLastSection(true);
    load();
    BindToolbarKeys(this, QString(), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonLastRunViewer::~CommonLastRunViewer() = default;

void CommonLastRunViewer::showModal(QWidget *parent)
{
    CommonLastRunViewer dialog(parent);
    dialog.exec();
}

void CommonLastRunViewer::load()
{
    {
        // The busy pointer lives only for this block, so it is gone before the grid is filled.
        BusyPointer busy;
        m_logic.Load();
    }
    showRows();
}

void CommonLastRunViewer::showRows()
{
    QTableWidget *grid = m_ui->fpSpread;
    grid->setRowCount(static_cast<int>(m_logic.rows.size()));
    for (int r = 0; r < m_logic.rows.size(); ++r) {
        const CommonLastRunViewerLogic::Row &row = m_logic.rows.at(r);
        const QString cells[] = {row.facility, row.facilityId, row.lastRunDate, row.auditUser,
            row.workstation, row.netUser, row.ip, row.localPath};
        // 8 is the number of entries in cells; adding a column means changing both.
        for (int c = 0; c < 8; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Only the last-run date is read back; the other cells only show.
            if (c != kDateColumn)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            grid->setItem(r, c, item);
        }
    }
    grid->resizeColumnsToContents();
}

void CommonLastRunViewer::readDates()
{
    for (int r = 0; r < m_logic.rows.size(); ++r) {
        const QTableWidgetItem *item = m_ui->fpSpread->item(r, kDateColumn);
        // A missing item gives an empty date instead of a null dereference.
        m_logic.rows[r].lastRunDate = item ? item->text() : QString();
    }
}

void CommonLastRunViewer::toolbarCommand(const QString &key)
{
    if (key == QLatin1String("save")) {
        // The logic saves from its own rows, not from the grid, so the edited dates must be read
        // back first.
        readDates();
        m_logic.SaveCommand();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12213"));
    } else if (key == QLatin1String("close")) {
        hide();
        reject();
    }
}
