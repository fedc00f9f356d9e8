/*
 * Holds the variable grid of the import picker. PreLoadVariables adds one row per facility and
 * variable from a CommonVarGatherer; PopFields completes each row from its facility's VarDesc
 * table and sorts by facility and variable number. Filter, the select commands, HeaderClick and
 * SelectMatching then change which rows are hidden or selected and their order. resultVarGatherer
 * turns the selected rows into a new gatherer that takes the facility names and last-run lookup
 * kept from the preloaded one and copies its collector information, so that gatherer must still
 * exist when it is called.
 */
#include "adminlogic/CommonPickVariableLogic.h"

#include "catalogue/CatalogueSupport.h"
#include "catalogue/CommonVarGatherer.h"
#include "catalogue/VarTypeFunctions.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/LogSafe.h"
#include "runtime/SharedHelpers.h"
#include "target/ConnectionManager.h"

#include <QSet>

#include <algorithm>

namespace {

// Cells compare as numbers when both read as numbers, otherwise as text
// without regard to case.
int CompareCells(const QString &a, const QString &b)
{
    // Example: "9" and "10" are both numbers, so 9 sorts first; "9" against "abc" compares as
    // text, and "Pump" and "pump" compare equal.
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber)
        return x < y ? -1 : (x > y ? 1 : 0);
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

CommonPickVariableLogic::CommonPickVariableLogic()
    : m_columnOrder(ColumnCount, Order::None)
{ }

CommonPickVariableLogic::~CommonPickVariableLogic() = default;

QString CommonPickVariableLogic::Caption()
{
    return QStringLiteral("Pick Norv TAMO Variables to Import Into");
}

QList<ToolbarButton> CommonPickVariableLogic::Toolbar()
{
    return {
        {QStringLiteral("Import"), QStringLiteral("wizard"),
            QStringLiteral("Start Import for selected variables")},
        {QStringLiteral("Select All"), QStringLiteral("addall"), QStringLiteral("Selects All Variables")},
        {QStringLiteral("Select None"), QStringLiteral("removeall"), QStringLiteral("Selects No Variables")},
        {QStringLiteral("Help"), QStringLiteral("help"), QString()},
        {QStringLiteral("Cancel"), QStringLiteral("cancel"), QStringLiteral("Cancels Import")},
    };
}

QStringList CommonPickVariableLogic::Headers()
{
    return {QStringLiteral("FacilID"), QStringLiteral("varid"), QStringLiteral("Facility"),
        QStringLiteral(" Var #"), QStringLiteral("Location Path"), QStringLiteral(" Var Name"),
        QStringLiteral(" Units"), QStringLiteral("Scada Tag"), QStringLiteral("Statistic"),
        QStringLiteral("Track Every"), QStringLiteral("Type"), QStringLiteral("Description"),
        QStringLiteral("Scale Factor"), QStringLiteral("Dec Pl")};
}

QStringList CommonPickVariableLogic::ColumnNames()
{
    return {QStringLiteral("facilid"), QStringLiteral("varid"), QStringLiteral("Facility"),
        QStringLiteral("Var #"), QStringLiteral("LocPath"), QStringLiteral("Var Name"),
        QStringLiteral("Units"), QStringLiteral("ScadaTag"), QStringLiteral("Stat"),
        QStringLiteral("TrackEvery"), QStringLiteral("Type"), QStringLiteral("Description"),
        QStringLiteral("factor"), QStringLiteral("DecPlaces")};
}

// The match ignores case, so "stat" finds the "Stat" column; a name that is not in ColumnNames
// gives -1.
int CommonPickVariableLogic::ColumnIndex(const QString &name)
{
    const QStringList names = ColumnNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString CommonPickVariableLogic::SearchPlaceholder()
{
    return QStringLiteral("Search");
}

// True only while the grey placeholder is showing, so the word "Search" typed by the user in
// normal colour is kept when the box takes focus.
bool CommonPickVariableLogic::SearchClearsOnFocus(const QString &text, bool grey)
{
    return text == SearchPlaceholder() && grey;
}

bool CommonPickVariableLogic::ClearButtonResets(const QString &text, bool grey)
{
    // False only for the word "Search" in normal colour; the grey placeholder and any other text
    // make the clear button reset the search.
    return !(text == SearchPlaceholder() && !grey);
}

void CommonPickVariableLogic::PreLoadVariables(CommonVarGatherer &aVarGatherer)
{
    m_rows.clear();
    // "All" always leads the facility list, and each facility's name follows in the gatherer's
    // order.
    m_facilityItems = {QStringLiteral("All")};
    aVarGatherer.MoveFirst();
    while (!aVarGatherer.EOF_Facility()) {
        const QString facility = aVarGatherer.Current_Facility();
        // Each row starts with only its facility id and variable id; PopFields fills in the rest.
        while (!aVarGatherer.EOF_Variable()) {
            const QString variable = QString::number(aVarGatherer.Current_Variable());
            Row row;
            row.cells[FacilID] = facility;
            row.cells[VarId] = variable;
            m_rows.append(row);
            ShowActivity(QStringLiteral("Loading ") + LogSafe(facility) + QStringLiteral(" ") + variable
                    + QStringLiteral(" to browser list"),
                9);
            aVarGatherer.MoveNext_Variable();
        }
        m_facilityItems.append(aVarGatherer.FacilID2FacilNameHash->item(facility));
        aVarGatherer.MoveNext_Facility();
    }
    ShowActivity(QStringLiteral("Variable List Loaded"), 9);
    PopFields(*aVarGatherer.FacilID2FacilNameHash);
    m_facilityNames = aVarGatherer.FacilID2FacilNameHash;
    ShowActivity(QStringLiteral("SavedPointer1 = aVarGatherer.FacilID2FacilNameHash complete"), 9);
    m_lastRun = aVarGatherer.LookupLastRun;
    // Only the address of the caller's gatherer is kept; resultVarGatherer copies collector
    // information from it, so it must outlive every later call of that method.
    m_saved = &aVarGatherer;
    ShowActivity(QStringLiteral("PerLoadVariables Complete"), 9);
}

void CommonPickVariableLogic::PopFields(const HashTable<QString> &facilityNames)
{
    ShowActivity(QStringLiteral("In PopFields - ") + QString::number(m_rows.size()), 9);
    QString cachedFacility;
    std::unique_ptr<KivConnection> connection;
    for (Row &row : m_rows) {
        const QString facility = row.cells[FacilID];
        ShowActivity(QStringLiteral("Col 0 is ") + LogSafe(facility), 9);
        ShowActivity(QStringLiteral("Col 1 is ") + row.cells[VarId], 9);
        const int varId = row.cells[VarId].toInt();
        ShowActivity(QStringLiteral("Loaded thisfacilId ") + LogSafe(facility)
                + QStringLiteral("   thisVarID") + QString::number(varId),
            0);
        // PreLoadVariables appends rows grouped by facility, so one connection serves consecutive
        // rows of a facility; a new one is opened only when the facility changes or the last open
        // failed.
        if (facility != cachedFacility || !connection) {
            connection.reset();
            ConnectionManager manager;
            if (!InitConnectionManager(manager)) {
                // Since connection stays empty after this, the next row tries again, so this
                // message can appear once for each row.
                KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), 48);
            } else {
                auto opened = std::make_unique<KivConnection>();
                manager.ConfigCnn4FACILITY(*opened, facility);
                try {
                    opened->Open();
                    connection = std::move(opened);
                    cachedFacility = facility;
                } catch (const KivError &) {
                    // No connection: the row keeps its key columns only.
                }
            }
        }
        // A row without a connection keeps only its key columns and an empty Facility cell.
        if (!connection)
            continue;
        row.cells[Facility] = facilityNames.item(facility);
        ShowActivity(QStringLiteral("Loaded Col 2 with ") + LogSafe(row.cells[Facility]), 9);
        ReadVarRec(*connection, varId, row);
    }
    // The order is reset to facility id, then variable number, both ascending, whatever the
    // columns showed before the load.
    m_columnOrder.fill(Order::None);
    m_columnOrder[FacilID] = Order::Ascending;
    m_columnOrder[VarNum] = Order::Ascending;
    m_sortKeys = {{FacilID, Order::Ascending}, {VarNum, Order::Ascending}};
    Sort();
    ShowActivity(QStringLiteral("PopFields complete"), 9);
}

bool CommonPickVariableLogic::ReadVarRec(KivConnection &connection, int varId, Row &row) const
{
    try {
        KivRecordset rs;
        // varId is an int written as digits, so no text from the row reaches the query.
        rs.Open(QStringLiteral("select varnum,name,vartype,units,decplaces,description,scadatag,statistic,"
                               "scalefactor,LOCID FROM VarDesc where varid=")
                + QString::number(varId),
            connection, adOpenStatic, adLockReadOnly);
        // A varid without a VarDesc record leaves the row's other columns as they were.
        if (rs.isEOF()) {
            rs.Close();
            return false;
        }
        ShowActivity(QStringLiteral("In ReadVarRec"), 9);
        const qint32 number = CatalogueSupport::ToLong(rs.field(QStringLiteral("varnum")));
        const QString vartype = rs.field(QStringLiteral("vartype")).toString();
        const KivVariant decplaces(rs.field(QStringLiteral("decplaces")).toString());
        // A non-numeric decimal-places value shows as "0", and the stored value 9999 shows as "Not
        // Fixed".
        QString decimals = decplaces.isNumeric() ? decplaces.toString() : QStringLiteral("0");
        if (decimals == QLatin1String("9999"))
            decimals = QStringLiteral("Not Fixed");
        const KivVariant factor = rs.field(QStringLiteral("scalefactor"));
        // A non-numeric scale factor shows as 1; a number is written with up to 15 significant
        // digits, so 0.25 shows as "0.25".
        const double scale = factor.isNumeric() ? factor.toDouble() : 1.0;
        ShowActivity(QStringLiteral("About to set LocPath"), 9);
        const QString location = rs.field(QStringLiteral("LOCID")).toString();
        const QString name = rs.field(QStringLiteral("name")).toString();

        QStringList &c = row.cells;
        c[VarNum] = QString::number(number);
        c[LocPath] = location;
        c[VarName] = name;
        c[Units] = rs.field(QStringLiteral("units")).toString();
        c[TrackEvery] = VarTypeFunctions::IntervalName(vartype);
        c[Type] = VarTypeFunctions::VarTypeClassName(vartype);
        c[DecPlaces] = decimals;
        c[Description] = rs.field(QStringLiteral("description")).toString();
        c[ScadaTag] = rs.field(QStringLiteral("scadatag")).toString();
        // The statistic cell is found by name through ColumnIndex rather than by a fixed index.
        c[ColumnIndex(QStringLiteral("stat"))] = rs.field(QStringLiteral("statistic")).toString();
        c[Factor] = QString::number(scale, 'g', 15);
        rs.Close();
        ShowActivity(QStringLiteral("PopFields - Adding record ") + QString::number(number)
                + QStringLiteral(" ") + LogSafe(location) + QStringLiteral(" ") + LogSafe(name),
            9);
        return true;
    } catch (const KivError &e) {
        // Without a logger the error leaves no trace but the false result.
        if (App().logger)
            AppLogger().WriteLog(QStringLiteral("Error in CommonPickVariable: ") + QString::number(e.number())
                    + QStringLiteral("\n") + LogSafe(e.description()),
                0);
        return false;
    }
}

void CommonPickVariableLogic::setSelected(int index, bool selected)
{
    // An index outside the rows is ignored.
    if (index >= 0 && index < m_rows.size())
        m_rows[index].selected = selected;
}

int CommonPickVariableLogic::selectedCount() const
{
    return static_cast<int>(
        std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return r.selected; }));
}

int CommonPickVariableLogic::shownCount() const
{
    return static_cast<int>(
        std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return !r.hidden; }));
}

QString CommonPickVariableLogic::CountsText() const
{
    // Example: 120 rows, 40 of them passing the filter and 5 selected, read "5 of 40 shown
    // variables selected".
    return QStringLiteral("%1 of %2 shown variables selected").arg(selectedCount()).arg(shownCount());
}

void CommonPickVariableLogic::Filter(const QString &searchText, const QString &facilityText)
{
    // The placeholder counts as no search, and both texts are upper-cased so that matching ignores
    // case.
    const QString search = searchText == SearchPlaceholder() ? QString() : searchText.toUpper();
    const QString facility = facilityText.toUpper();
    for (Row &row : m_rows) {
        // The facility choice matches any part of the facility name, so "All" in any case shows
        // every facility, and a name that occurs inside another facility's name also shows that
        // facility.
        bool excluded = facility != QLatin1String("ALL") && !row.cells[Facility].toUpper().contains(facility);
        if (!excluded && !search.isEmpty()) {
            bool hit = false;
            // The loop stops at the first column containing the text; a row with no such column is
            // hidden.
            for (int column = Facility; column <= Factor && !hit; ++column)
                hit = row.cells[column].toUpper().contains(search);
            excluded = !hit;
        }
        row.hidden = excluded;
        // Losing the selection here keeps a selection made before filtering from carrying a hidden
        // row into resultVarGatherer.
        if (excluded)
            row.selected = false;
    }
}

void CommonPickVariableLogic::SelectAll()
{
    // Selects exactly the shown rows and clears any hidden one.
    for (Row &row : m_rows)
        row.selected = !row.hidden;
}

void CommonPickVariableLogic::SelectNone()
{
    for (Row &row : m_rows)
        row.selected = false;
}

void CommonPickVariableLogic::HeaderClick(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // A column never sorted, or last sorted descending, sorts ascending; one sorted ascending
    // turns descending, so clicking Units twice gives ascending, then descending.
    const Order order = m_columnOrder[column] == Order::Ascending ? Order::Descending : Order::Ascending;
    m_columnOrder.fill(Order::None);
    m_columnOrder[column] = order;
    m_sortKeys = {{column, order}};
    // Any other column keeps facility id ascending as the tie-break; sorting by facility id alone
    // leaves the rows of one facility in their previous order, since the sort is stable.
    if (column != FacilID) {
        m_columnOrder[FacilID] = Order::Ascending;
        m_sortKeys.append({FacilID, Order::Ascending});
    }
    Sort();
}

bool CommonPickVariableLogic::SelectMatching(
    const QStringList &facilities, const QStringList &variables, QString *refusal)
{
    // Every refusal clears the whole selection and, when the caller gave a place for it, hands
    // back the reason.
    auto refuse = [this, refusal](const QString &text) {
        SelectNone();
        if (refusal)
            *refusal = text;
        return false;
    };
    // A facility argument matches a row by its facility id or, once loaded, its facility name,
    // case ignored.
    auto inFacility = [](const Row &row, const QString &facility) {
        return row.cells[FacilID].compare(facility, Qt::CaseInsensitive) == 0
            || (!row.cells[Facility].isEmpty()
                && row.cells[Facility].compare(facility, Qt::CaseInsensitive) == 0);
    };
    auto facilityNamed = [&](const Row &row) {
        if (facilities.isEmpty())
            return true;
        for (const QString &f : facilities) {
            if (inFacility(row, f))
                return true;
        }
        return false;
    };
    // Each facility argument is checked against all rows before any variable is looked at, so a
    // facility matching no row is refused even when the variables would match.
    for (const QString &f : facilities) {
        bool found = false;
        for (const Row &row : std::as_const(m_rows))
            found = found || inFacility(row, f);
        if (!found)
            return refuse(QStringLiteral("--facility '") + f
                + QStringLiteral("' is none of the collector's facilities (id or name)"));
    }
    QSet<int> chosen;
    for (const QString &v : variables) {
        QStringList where;
        QList<int> hits;
        for (int i = 0; i < m_rows.size(); ++i) {
            const Row &row = m_rows[i];
            // A variable argument must equal the variable id or the source tag exactly, case kept,
            // within the named facilities, or within all rows when none are named.
            if (!facilityNamed(row) || (row.cells[VarId] != v && row.cells[ScadaTag] != v))
                continue;
            hits.append(i);
            const QString place = row.cells[FacilID]
                + (row.cells[Facility].isEmpty()
                        ? QString()
                        : QStringLiteral(" (") + row.cells[Facility] + QLatin1Char(')'));
            if (!where.contains(place))
                where.append(place);
        }
        if (hits.isEmpty())
            return refuse(QStringLiteral("--variable '") + v
                + (facilities.isEmpty()
                        ? QStringLiteral("' is no varid or source tag of the collector's variables")
                        : QStringLiteral("' is no varid or source tag of the named facilities")));
        // Example: "FLOW1" found as a tag in facilities A and B gives two places and is refused;
        // two matching rows in one facility give one place and both are selected.
        if (where.size() > 1)
            return refuse(QStringLiteral("--variable '") + v
                + QStringLiteral("' is in more than one facility: ") + where.join(QStringLiteral(", "))
                + QStringLiteral("; name the one you mean with --facility"));
        for (const int i : hits)
            chosen.insert(i);
    }
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].selected = variables.isEmpty() ? facilityNamed(m_rows[i]) : chosen.contains(i);
    return true;
}

void CommonPickVariableLogic::Sort()
{
    // stable_sort keeps rows that tie on every key in their current order; keys are tried in
    // m_sortKeys order, and the first unequal one decides.
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const Row &a, const Row &b) {
        for (const SortKey &key : m_sortKeys) {
            const int c = CompareCells(a.cells[key.column], b.cells[key.column]);
            if (c != 0)
                return key.order == Order::Descending ? c > 0 : c < 0;
        }
        return false;
    });
}

std::unique_ptr<CommonVarGatherer> CommonPickVariableLogic::resultVarGatherer() const
{
    // Without PreLoadVariables there is no gatherer to copy collector information from, so none is
    // built.
    if (!m_saved)
        return nullptr;
    try {
        auto result = std::make_unique<CommonVarGatherer>();
        for (const Row &row : m_rows) {
            if (row.selected)
                result->ADHOCAddVariable(
                    row.cells[FacilID], CatalogueSupport::ToLong(KivVariant(row.cells[VarId])));
        }
        result->FacilID2FacilNameHash = m_facilityNames;
        result->LookupLastRun = m_lastRun;
        result->CopyCollectorInfo(*m_saved);
        return result;
    } catch (const KivError &) {
        return nullptr;
    }
}
