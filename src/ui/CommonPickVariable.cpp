/*
 * Lets the user choose which of a gatherer's variables to import. CommonPickVariableLogic owns the
 * rows, their hidden and selected flags, the sort keys and the filter. The Model only presents
 * that data. showRows pushes the logic's state into the view, and the selection-changed handler
 * copies the view's selection back. The search box shows a grey placeholder until it gets focus.
 * Each key release restarts a single-shot timer, so filtering runs when typing pauses or when a
 * facility is picked. PreLoadVariables must run before the window shows; WasCancelled and
 * resultVarGatherer give the outcome afterwards.
 */
#include "ui/CommonPickVariable.h"

#include "catalogue/CommonVarGatherer.h"
#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonPickVariable.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QTimer>

namespace {

// Text colour for the search placeholder; setSearchPlaceholder applies it, and the FocusIn branch
// restores the default palette.
const QColor kPlaceholderGrey(192, 192, 192);

} // namespace

// The logic's rows, in its display order, as a read-only table.
class CommonPickVariable::Model final : public QAbstractTableModel
{
public:
    Model(const CommonPickVariableLogic &logic, QObject *parent)
        : QAbstractTableModel(parent)
        , m_logic(logic)
        , m_headers(CommonPickVariableLogic::Headers())
    { }

    int rowCount(const QModelIndex &parent) const override
    {
        // A flat table: the index of a cell has no child rows, so a valid parent gives 0.
        return parent.isValid() ? 0 : m_logic.rowCount();
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : CommonPickVariableLogic::ColumnCount;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the display role has data; other roles return an empty QVariant, so the view uses
        // its defaults.
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Each row is expected to hold ColumnCount cells, one per column.
        return m_logic.row(index.row()).cells.at(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_headers.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    void refresh()
    {
        // The model keeps no copy of the rows, so an empty reset makes the view re-read everything
        // from the logic after it has changed.
        beginResetModel();
        endResetModel();
    }

private:
    // The model reads the logic live through this reference.
    const CommonPickVariableLogic &m_logic;
    const QStringList m_headers;
};

CommonPickVariable::CommonPickVariable(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonPickVariable>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonPickVariableLogic::Caption());
    FillToolbar(
        m_ui->myToolBar, CommonPickVariableLogic::Toolbar(), [this](const QString &key) { onToolbar(key); });

    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("selectionCounts"));
    m_ui->StatusBar1->addWidget(m_counts, 1);
    m_model = new Model(m_logic, this);
    m_ui->lpVars->setModel(m_model);
    m_ui->lpVars->verticalHeader()->hide();
    // Tab moves on to the next control, not from cell to cell.
    m_ui->lpVars->setTabKeyNavigation(false);
    // Rows are the font's height plus 6 px; for example, a 13 px font gives 19 px rows.
    m_ui->lpVars->verticalHeader()->setDefaultSectionSize(m_ui->lpVars->fontMetrics().height() + 6);
    QHeaderView *header = m_ui->lpVars->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    // The logic turns the clicked column into new sort keys, and showRows redraws the rows and the
    // indicator from them.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        m_logic.HeaderClick(column);
        showRows();
    });
    connect(m_ui->lpVars->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // While showRows rebuilds the selection, this signal fires with partial selections;
        // returning here keeps them out of the logic.
        if (m_showingRows)
            return;
        // Every row, shown or hidden, takes its flag from the view's current selection.
        for (int row = 0; row < m_logic.rowCount(); ++row)
            m_logic.setSelected(row, m_ui->lpVars->selectionModel()->isRowSelected(row));
        showCounts();
    });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    // Because each key release restarts the timer, the filter runs once, SearchDelayMs after the
    // last key.
    m_timer->setSingleShot(true);
    m_timer->setInterval(CommonPickVariableLogic::SearchDelayMs);
    connect(m_timer, &QTimer::timeout, this, &CommonPickVariable::runFilter);
    m_ui->txtSearch->installEventFilter(this);
    setSearchPlaceholder();
    connect(m_ui->btnClearSearch, &QToolButton::clicked, this, &CommonPickVariable::clearSearch);
    // Choosing a facility filters at once, without waiting for the delay.
    connect(m_ui->cboFacility, &QComboBox::activated, this, &CommonPickVariable::runFilter);
    showCounts();
    BindToolbarKeys(this, QStringLiteral("wizard"), QStringLiteral("cancel"));
}

CommonPickVariable::~CommonPickVariable() = default;

void CommonPickVariable::PreLoadVariables(CommonVarGatherer &aVarGatherer)
{
    m_logic.PreLoadVariables(aVarGatherer);
    m_ui->cboFacility->clear();
    m_ui->cboFacility->addItems(m_logic.facilityItems());
    // The first facility entry is selected after each fill.
    m_ui->cboFacility->setCurrentIndex(0);
    showRows();
    // Columns are sized once, after the first fill, not on each refresh.
    m_ui->lpVars->resizeColumnsToContents();
    RememberWindowLayout(this);
}

std::unique_ptr<CommonVarGatherer> CommonPickVariable::resultVarGatherer() const
{
    return m_logic.resultVarGatherer();
}

void CommonPickVariable::showRows()
{
    m_showingRows = true;
    // The reset drops the view's hidden rows and selection, so the loop below reapplies both from
    // the logic.
    m_model->refresh();
    QItemSelection selection;
    for (int row = 0; row < m_logic.rowCount(); ++row) {
        const CommonPickVariableLogic::Row &r = m_logic.row(row);
        m_ui->lpVars->setRowHidden(row, r.hidden);
        if (r.selected)
            selection.select(
                m_model->index(row, 0), m_model->index(row, CommonPickVariableLogic::ColumnCount - 1));
    }
    // ClearAndSelect replaces the whole selection in one step, leaving exactly the logic's
    // selected rows selected.
    m_ui->lpVars->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const QList<CommonPickVariableLogic::SortKey> keys = m_logic.sortKeys();
    // With no sort key, the indicator stays as it was.
    if (!keys.isEmpty()) {
        m_ui->lpVars->horizontalHeader()->setSortIndicator(keys.first().column,
            keys.first().order == CommonPickVariableLogic::Order::Descending ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder);
    }
    m_showingRows = false;
    showCounts();
}

void CommonPickVariable::showCounts()
{
    m_counts->setText(m_logic.CountsText());
    // When no Import action is found, only the counts text changes.
    if (QAction *import = ToolbarCommand(this, QStringLiteral("wizard")))
        import->setEnabled(m_logic.ImportEnabled());
}

void CommonPickVariable::runFilter()
{
    // Stopping the timer keeps a pending timeout from filtering a second time after a facility
    // choice or a Clear.
    m_timer->stop();
    // While the box is grey, its text is the placeholder, and that text is what Filter receives.
    m_logic.Filter(m_ui->txtSearch->text(), m_ui->cboFacility->currentText());
    showRows();
}

void CommonPickVariable::setSearchPlaceholder()
{
    m_ui->txtSearch->setText(CommonPickVariableLogic::SearchPlaceholder());
    QPalette palette = m_ui->txtSearch->palette();
    palette.setColor(QPalette::Text, kPlaceholderGrey);
    m_ui->txtSearch->setPalette(palette);
    // The flag tells the placeholder apart from typed text that happens to match it; the logic's
    // helpers decide using both the text and the flag.
    m_searchGrey = true;
}

void CommonPickVariable::clearSearch()
{
    // The logic decides from the text and the grey flag whether Clear has anything to reset; if
    // not, neither the box nor the filter changes.
    if (!CommonPickVariableLogic::ClearButtonResets(m_ui->txtSearch->text(), m_searchGrey))
        return;
    setSearchPlaceholder();
    runFilter();
}

bool CommonPickVariable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->txtSearch) {
        // On focus, the placeholder is removed and the default palette restored, so typed text is
        // not grey.
        if (event->type() == QEvent::FocusIn
            && CommonPickVariableLogic::SearchClearsOnFocus(m_ui->txtSearch->text(), m_searchGrey)) {
            m_ui->txtSearch->clear();
            m_ui->txtSearch->setPalette(QPalette());
            m_searchGrey = false;
        } else if (event->type() == QEvent::KeyRelease) {
            // Every key release restarts the delay, including keys that do not change the text.
            m_timer->start();
        }
    }
    // The event is never consumed here; the line edit still gets it.
    return QDialog::eventFilter(watched, event);
}

void CommonPickVariable::onToolbar(const QString &key)
{
    if (key == QLatin1String("wizard")) {
        // Only Import clears WasCancelled; reject sets it, so every other way out counts as a
        // cancel.
        m_logic.WasCancelled = false;
        accept();
    } else if (key == QLatin1String("cancel")) {
        reject();
    } else if (key == QLatin1String("addall")) {
        m_logic.SelectAll();
        showRows();
    } else if (key == QLatin1String("removeall")) {
        m_logic.SelectNone();
        showRows();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12059"));
    }
}

void CommonPickVariable::reject()
{
    // Cancel, Escape and the close box all end up in reject, so setting the flag here covers all
    // three.
    m_logic.WasCancelled = true;
    QDialog::reject();
}
