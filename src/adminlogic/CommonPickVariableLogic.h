#pragma once

#include "adminlogic/ToolbarButton.h"

#include <QList>
#include <QStringList>

#include <memory>

class CommonLastRun;
class KivConnection;
class CommonVarGatherer;
template <typename V> class HashTable;

// The variable picker of "Import For Selected Variables": one row per
// variable of the collector with its details from the facility's variable
// table, a facility filter and a free-text search, select all / none, sorting
// by a clicked column, and a gatherer of the selected rows for the import.
class CommonPickVariableLogic final
{
public:
    enum Column {
        FacilID,
        VarId,
        Facility,
        VarNum,
        LocPath,
        VarName,
        Units,
        ScadaTag,
        Stat,
        TrackEvery,
        Type,
        Description,
        Factor,
        DecPlaces,
        ColumnCount
    };
    enum class Order { None, Ascending, Descending };
    struct SortKey
    {
        int column;
        Order order;
        friend bool operator==(const SortKey &, const SortKey &) = default;
    };
    struct Row
    {
        QStringList cells = QStringList(ColumnCount);
        bool hidden = false;
        bool selected = false;
    };

    CommonPickVariableLogic();
    ~CommonPickVariableLogic();
    CommonPickVariableLogic(const CommonPickVariableLogic &) = delete;
    CommonPickVariableLogic &operator=(const CommonPickVariableLogic &) = delete;

    static QString Caption();
    static QList<ToolbarButton> Toolbar();
    static QStringList Headers();
    // Column names, matched without regard to case; -1 for an unknown name.
    static QStringList ColumnNames();
    static int ColumnIndex(const QString &name);

    // The search box: its grey placeholder text, the delay after the last
    // key before the search runs, and its rules.
    static QString SearchPlaceholder();
    static constexpr int SearchDelayMs = 600;
    // Focus clears the box when it shows the placeholder in grey.
    static bool SearchClearsOnFocus(const QString &text, bool grey);
    // The clear button resets the box, except when it holds the placeholder
    // text typed in black.
    static bool ClearButtonResets(const QString &text, bool grey);

    // Lists every variable of the gatherer (whose facility names, last-run
    // object and collector are kept for the result), reads the details of
    // each from its facility and sorts by facility, then variable number.
    void PreLoadVariables(CommonVarGatherer &aVarGatherer);
    // "All", then the name of each facility in gatherer order.
    QStringList facilityItems() const { return m_facilityItems; }

    // The rows in display (sort) order.
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const Row &row(int index) const { return m_rows.at(index); }
    void setSelected(int index, bool selected);
    QList<SortKey> sortKeys() const { return m_sortKeys; }
    int selectedCount() const;
    int shownCount() const;
    // The status bar's text: how many rows are selected and how many shown.
    QString CountsText() const;
    // Import needs at least one selected row.
    bool ImportEnabled() const { return selectedCount() > 0; }

    // Hides and deselects the rows outside the facility or without the
    // search text in columns 2 to 12 (substring tests, case ignored; the
    // placeholder text searches nothing); shows the others, keeping their
    // selection.
    void Filter(const QString &searchText, const QString &facilityText);
    // Selects every shown row and deselects every hidden one.
    void SelectAll();
    void SelectNone();
    // A header click: that column first (its order toggled), column 0 second.
    void HeaderClick(int column);

    // The selection of the command-line import: the rows of the named
    // facilities (id or name, case ignored; all when none is named) and,
    // when variables are named, only the rows whose varid or source tag is
    // one of them. Every row outside is deselected. False, with the reason in
    // *refusal and nothing selected, when a facility or a variable names no
    // row, or a variable names rows of more than one facility (the reason
    // lists them: a --facility tells them apart).
    bool SelectMatching(const QStringList &facilities, const QStringList &variables, QString *refusal);

    // A new gatherer holding exactly the selected rows, carrying the kept
    // facility names, last-run object and collector; nothing on an error.
    std::unique_ptr<CommonVarGatherer> resultVarGatherer() const;

    bool WasCancelled = true;

private:
    void PopFields(const HashTable<QString> &facilityNames);
    bool ReadVarRec(KivConnection &connection, int varId, Row &row) const;
    void Sort();

    QList<Row> m_rows;
    QStringList m_facilityItems;
    QList<SortKey> m_sortKeys;
    QList<Order> m_columnOrder;
    const CommonVarGatherer *m_saved = nullptr;
    std::shared_ptr<HashTable<QString>> m_facilityNames;
    std::shared_ptr<CommonLastRun> m_lastRun;
};
