#pragma once

#include "adminlogic/TableMappingRecord.h"
#include "adminlogic/UiCoreSupport.h"

#include <QList>
#include <QString>
#include <QStringList>

class QObject;

// The source configuration dialog without its widgets: the values its
// fields show, the rules of every control, and the "R52817\" key writes.
// The dialog copies its widgets into these members and back; a command-line
// action uses the same object:
//
//     CustomConfigLogic source;
//     source.Load();
//     bool up = source.ConnectionWorks();
//     auto mapped = source.CheckMappings(source.tables.value(0));
class CustomConfigLogic final
{
public:
    enum class AliveStrategy { Top, Date, Custom };
    enum class TableField { Name, Owner, DateCol, TagCol, ValueCol, SourceCol, StatusCol };

    // The DBMS type entries, in list order (position 1 is type 1).
    static QStringList DbTypeNames();
    // Rows the status grid shows at least.
    static constexpr int StatusRowCount = 10;
    static QString UserDefinedTemplate() { return QStringLiteral("User Defined"); }

    // -- What the fields show --------------------------------------------
    UiCore::SourceConnectionFields connection; // DbType: 1-based position, 0 none
    bool dataSourceEnabled = true; // frmDataSource
    bool databaseEnabled = true; // frmDatabase
    AliveStrategy aliveStrategy = AliveStrategy::Top;
    QString customAliveSql = QStringLiteral("Select SYSDATE()");
    bool sourceDatesUtc = false;
    QStringList templateNames; // entry 0 is "User Defined"
    int templateIndex = 0;
    bool statusNumeric = false; // optDataType: false "Text", true "Numeric"
    QStringList statusRows; // the grid, top to bottom
    // The working table list (cboTableName in order) and its selection.
    QList<TableMappingRecord> tables;
    int selectedTable = -1;
    // The table fields (txtTableName ... txtStatusCol and the layout options).
    TableMappingRecord tableFields;
    bool sourceColEnabled = false; // txtSourceCol and lblSourceCol

    CustomConfigLogic();

    // Form load: every field from the stored keys. False (after showing
    // "Failed to refresh UI from CONFIG") when a key could not be read; the
    // fields stay as far as they got.
    bool Load();
    // The connection and table fields from one key set: "R52817\" or
    // "R52817\TEMPLATEn\". Raises KivError when a key cannot be read.
    void LoadKeySet(const QString &prefix);
    // User choices.
    void ChooseTemplate(int index);
    void ChooseDbType(int position);
    void SelectTable(int index);
    void EditTableField(TableField field, const QString &text);
    void ChooseLayout(int layout);
    void AddTable();
    void RemoveTable();

    // The checks before Apply and Save: the two time-outs by their keys'
    // rule (KeyRules), then the status values; false after the message.
    bool Validate();
    // Stores every field into the keys (the file is not written); false on any error.
    bool Apply();

    // Toolbar commands with their messages.
    void CheckCommand();
    void SaveCommand();

    enum class MappingCheck { NotConnected, Failed, Passed };
    // Whether the connection fields reach the source, and whether a table's
    // mapping names columns the source accepts.
    bool ConnectionWorks() const;
    MappingCheck CheckMappings(const TableMappingRecord &table) const;
    // The two test buttons, with their messages.
    void TestConnectionCommand() const;
    void TestMappingsCommand() const;

    // The tag browser table and the definition file, from the current
    // connection fields and the working table list.
    bool GenerateBrowserTable(QObject *owner = nullptr) const;
    // The definition file is written only when whole (TagBrowserExport);
    // otherwise false with the reason in *failure.
    bool SaveDefinitionFile(
        const QString &location, const QString &fileName, QString *failure = nullptr) const;
    // The window's command: the file, or a message naming why it was not written.
    bool GenerateDefinitionFileCommand(const QString &location, const QString &fileName) const;

private:
    void setDbTypeFramesFor(const QString &entry);
    void showTable(int index);
    void clearTableFields();
    void setStatusRows(const QStringList &values);
};
