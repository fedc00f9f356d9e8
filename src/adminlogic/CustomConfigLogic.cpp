/*
 * Holds the editable state of the custom source database dialog: alive strategy, date handling,
 * connection fields, status settings and table mappings. Load and ChooseTemplate fill the fields
 * from the R52817 keys, or from a template's sub-keys, through LoadKeySet. The edit methods change
 * the table list and the shown table fields; tableFields mirrors the record at selectedTable,
 * which is -1 when no table is selected. Validate must pass before Apply writes everything back
 * under R52817. The test and export commands build a source connection from the current fields
 * without saving them.
 */
#include "adminlogic/CustomConfigLogic.h"

#include "adminlogic/KeyRules.h"
#include "adminlogic/TagBrowserExport.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "source/DBSourceConn.h"

namespace {

const QString kRoot = QStringLiteral("R52817\\");

QString TableKey(int n, const char *name)
{
    return kRoot + QStringLiteral("TABLE") + QString::number(n) + QLatin1Char('\\') + QLatin1String(name);
}

} // namespace

QStringList CustomConfigLogic::DbTypeNames()
{
    return {QStringLiteral("Oracle"), QStringLiteral("Microsoft SQL Server"),
        QStringLiteral("Microsoft Access"), QStringLiteral("ODBC (with DSN)"), QStringLiteral("Citect"),
        QStringLiteral("IP21"), QStringLiteral("MySQL")};
}

CustomConfigLogic::CustomConfigLogic()
{
    // Defaults used until Load or a template supplies timeouts.
    connection.ConnectionTimeout = QStringLiteral("15");
    connection.CommandTimeout = QStringLiteral("30");
    // Entry 0 is always the user-defined set, the R52817 keys themselves.
    templateNames.append(UserDefinedTemplate());
    setStatusRows({});
}

bool CustomConfigLogic::Load()
{
    try {
        KIVConfiguration &config = AppConfiguration();
        // TOP set to "TRUE" wins even when custom SQL is stored. Otherwise non-empty custom SQL
        // selects Custom, and the Date strategy is the remaining case.
        if (config.item(kRoot + QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP")) == QLatin1String("TRUE")) {
            aliveStrategy = AliveStrategy::Top;
        } else {
            const QString custom = config.item(kRoot + QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM"));
            if (!custom.isEmpty()) {
                aliveStrategy = AliveStrategy::Custom;
                customAliveSql = custom;
            } else {
                aliveStrategy = AliveStrategy::Date;
            }
        }
        sourceDatesUtc = config.item(kRoot + QStringLiteral("SOURCE_DATES_UTC")) == QLatin1String("TRUE");

        templateNames = {UserDefinedTemplate()};
        const int templateCount = UiCore::ToInt16(config.item(kRoot + QStringLiteral("TEMPLATE_COUNT")));
        // Template n's name is read from TEMPLATEn_NAME and lands at list index n.
        for (int n = 1; n <= templateCount; ++n)
            templateNames.append(config.item(
                kRoot + QStringLiteral("TEMPLATE") + QString::number(n) + QStringLiteral("_NAME")));
        const int chosen = UiCore::ToInt16(config.item(kRoot + QStringLiteral("TEMPLATE")));
        // An out-of-range stored choice leaves templateIndex as it was.
        if (chosen >= 0 && chosen < templateNames.size())
            templateIndex = chosen;

        // The fields always come from the root keys here, whichever template index was stored.
        LoadKeySet(kRoot);
        return true;
    } catch (const KivError &) {
        KivMsgBox(QStringLiteral("Failed to refresh UI from CONFIG"), UiCore::StylePlain);
        return false;
    }
}

void CustomConfigLogic::LoadKeySet(const QString &prefix)
{
    const KIVConfiguration &config = AppConfiguration();
    auto key = [&](const QString &name) { return config.item(prefix + name); };
    // Templates carry no status settings: those fields keep what they show.
    auto present = [&](const QString &name) { return config.ItemExists(prefix + name); };

    connection.DataSource = key(QStringLiteral("DB_CONN_SOURCE"));
    connection.Database = key(QStringLiteral("DB_CONN_NAME"));
    connection.UserName = key(QStringLiteral("DB_CONN_USERNAME"));
    connection.Password = key(QStringLiteral("DB_CONN_PASSWORD"));
    connection.Provider = key(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"));
    connection.ConnectionTimeout = key(QStringLiteral("DB_CONN_TIMEOUT"));
    connection.CommandTimeout = key(QStringLiteral("DB_CONN_COMMAND_TIMEOUT"));
    connection.Customization = key(QStringLiteral("DB_CONN_CUSTOMIZATION"));

    const int type = UiCore::ToInt16(key(QStringLiteral("DB_CONN_DBMS_TYPE")));
    // A type of 0 or less clears the type but leaves the enabled frames as they were; a type above
    // the list size leaves DbType unchanged.
    if (type <= 0) {
        connection.DbType = 0;
    } else if (type <= DbTypeNames().size()) {
        connection.DbType = type;
        // Stored types are 1-based positions in DbTypeNames.
        setDbTypeFramesFor(DbTypeNames().at(type - 1));
    }

    // Missing status keys leave statusNumeric and statusRows as they were.
    if (present(QStringLiteral("STATUS_TYPE")))
        statusNumeric = key(QStringLiteral("STATUS_TYPE")) != QLatin1String("TEXT");
    if (present(QStringLiteral("STATUS_VALUES"))) {
        const QString values = key(QStringLiteral("STATUS_VALUES"));
        setStatusRows(values.isEmpty() ? QStringList() : values.split(QLatin1Char(',')));
    }

    tables.clear();
    // The selection is reset before rebuilding, so clearTableFields below shows an empty name.
    selectedTable = -1;
    const int count = UiCore::ToInt16(key(QStringLiteral("TABLE_COUNT")));
    for (int n = 1; n <= count; ++n) {
        const QString table = QStringLiteral("TABLE") + QString::number(n) + QLatin1Char('\\');
        TableMappingRecord record;
        record.Name = key(table + QStringLiteral("NAME"));
        record.Layout = UiCore::ToInt16(key(table + QStringLiteral("FORMAT")));
        record.Owner = key(table + QStringLiteral("OWNER"));
        record.DateCol = key(table + QStringLiteral("DATE_COL"));
        record.TagCol = key(table + QStringLiteral("TAG_COL"));
        record.ValueCol = key(table + QStringLiteral("VALUE_COL"));
        record.SourceCol = key(table + QStringLiteral("SOURCE_COL"));
        // Without a stored STATUS_COL the record keeps its default.
        if (present(table + QStringLiteral("STATUS_COL")))
            record.StatusCol = key(table + QStringLiteral("STATUS_COL"));
        tables.append(record);
    }
    if (tables.isEmpty())
        clearTableFields();
    else
        SelectTable(0);
}

void CustomConfigLogic::ChooseTemplate(int index)
{
    if (index < 0 || index >= templateNames.size())
        return;
    templateIndex = index;
    try {
        // Index 0 reads the root keys and any other index reads the TEMPLATEn sub-keys.
        // templateIndex changes even when loading throws.
        LoadKeySet(index == 0
                ? kRoot
                : kRoot + QStringLiteral("TEMPLATE") + QString::number(index) + QLatin1Char('\\'));
    } catch (const KivError &) {
        KivMsgBox(QStringLiteral("Failed to refresh UI from CONFIG"), UiCore::StylePlain);
    }
}

void CustomConfigLogic::setDbTypeFramesFor(const QString &entry)
{
    // Decides which connection fields can be edited. ODBC and MySQL enable neither.
    if (entry == QLatin1String("Oracle") || entry == QLatin1String("Microsoft Access")) {
        dataSourceEnabled = true;
        databaseEnabled = false;
    } else if (entry == QLatin1String("Microsoft SQL Server") || entry == QLatin1String("Citect")
        || entry == QLatin1String("IP21")) {
        dataSourceEnabled = true;
        databaseEnabled = true;
    } else {
        dataSourceEnabled = false;
        databaseEnabled = false;
    }
}

void CustomConfigLogic::ChooseDbType(int position)
{
    const QStringList names = DbTypeNames();
    if (position < 1 || position > names.size())
        return;
    // Choosing a type replaces provider, data source and database with that type's defaults,
    // discarding what was typed.
    connection.DbType = position;
    const QString &entry = names.at(position - 1);
    setDbTypeFramesFor(entry);
    if (entry == QLatin1String("Oracle")) {
        connection.Provider = QStringLiteral("OraOLEDB.Oracle");
        connection.DataSource.clear();
        connection.Database = QStringLiteral("N/A");
    } else if (entry == QLatin1String("Microsoft SQL Server") || entry == QLatin1String("Citect")) {
        connection.Provider = QStringLiteral("SQLNCLI");
        connection.DataSource.clear();
        connection.Database.clear();
    } else if (entry == QLatin1String("Microsoft Access")) {
        connection.Provider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
        connection.DataSource = QStringLiteral("c:\\source.mdb");
        connection.Database = QStringLiteral("N/A");
    } else if (entry == QLatin1String("IP21")) {
        connection.Provider = QStringLiteral("MSDASQL");
        connection.DataSource = QStringLiteral("IP21");
        connection.Database.clear();
    } else {
        connection.Provider = QStringLiteral("Enter DSN Here");
        connection.DataSource = QStringLiteral("N/A");
        connection.Database = QStringLiteral("N/A");
    }
}

void CustomConfigLogic::showTable(int index)
{
    const TableMappingRecord &record = tables.at(index);
    // A record with an empty name leaves the shown fields and sourceColEnabled as they were.
    if (record.Name.isEmpty())
        return;
    tableFields = record;
    // Layout 1 has no source column.
    sourceColEnabled = record.Layout != 1;
}

void CustomConfigLogic::SelectTable(int index)
{
    if (index < 0 || index >= tables.size())
        return;
    selectedTable = index;
    showTable(index);
}

void CustomConfigLogic::clearTableFields()
{
    // Keeps the selected table's name visible while emptying every other field.
    const QString shown = selectedTable >= 0 ? tables.at(selectedTable).Name : QString();
    tableFields = TableMappingRecord();
    tableFields.Name = shown;
    sourceColEnabled = false;
}

void CustomConfigLogic::EditTableField(TableField field, const QString &text)
{
    QString TableMappingRecord::*member = nullptr;
    switch (field) {
    case TableField::Name:
        member = &TableMappingRecord::Name;
        break;
    case TableField::Owner:
        member = &TableMappingRecord::Owner;
        break;
    case TableField::DateCol:
        member = &TableMappingRecord::DateCol;
        break;
    case TableField::TagCol:
        member = &TableMappingRecord::TagCol;
        break;
    case TableField::ValueCol:
        member = &TableMappingRecord::ValueCol;
        break;
    case TableField::SourceCol:
        member = &TableMappingRecord::SourceCol;
        break;
    case TableField::StatusCol:
        member = &TableMappingRecord::StatusCol;
        break;
    }
    // Writes both to the shown fields and to the selected record, so the table list stays in step
    // with what is edited.
    tableFields.*member = text;
    if (selectedTable >= 0)
        tables[selectedTable].*member = text;
}

void CustomConfigLogic::ChooseLayout(int layout)
{
    tableFields.Layout = static_cast<qint16>(layout);
    sourceColEnabled = layout != 1;
    if (selectedTable >= 0)
        tables[selectedTable].Layout = static_cast<qint16>(layout);
}

void CustomConfigLogic::AddTable()
{
    auto taken = [this](const QString &name) {
        for (const TableMappingRecord &t : tables) {
            if (t.Name == name)
                return true;
        }
        return false;
    };
    int i = 1;
    // Takes the lowest free number: with NewTable2 alone present the new name is NewTable1; with
    // NewTable1 and NewTable2 present it is NewTable3.
    while (taken(QStringLiteral("NewTable") + QString::number(i)))
        ++i;
    TableMappingRecord record;
    record.Name = QStringLiteral("NewTable") + QString::number(i);
    tables.append(record);
    SelectTable(static_cast<int>(tables.size()) - 1);
    // Runs after SelectTable so the new table shows its name with all other fields empty and the
    // source column off.
    clearTableFields();
}

void CustomConfigLogic::RemoveTable()
{
    if (selectedTable < 0 || selectedTable >= tables.size())
        return;
    const int removed = selectedTable;
    tables.removeAt(removed);
    selectedTable = -1;
    if (tables.isEmpty())
        clearTableFields();
    else
        SelectTable(removed == 0 ? 0 : removed - 1);
}

void CustomConfigLogic::setStatusRows(const QStringList &values)
{
    statusRows = values;
    // Shorter lists are padded with blanks up to StatusRowCount; longer lists are kept whole.
    while (statusRows.size() < StatusRowCount)
        statusRows.append(QString());
}

bool CustomConfigLogic::Validate()
{
    // The time-outs: the connection reads them as whole numbers and fails
    // on anything else, so they are checked by their keys' rule.
    for (const auto &[name, text] :
        {std::pair{QStringLiteral("DB_CONN_TIMEOUT"), connection.ConnectionTimeout},
            std::pair{QStringLiteral("DB_CONN_COMMAND_TIMEOUT"), connection.CommandTimeout}}) {
        // The first timeout that fails its key rule is reported, and validation stops there.
        const KeyRules::Verdict verdict = KeyRules::CheckValue(kRoot + name, text);
        if (!verdict.accepted) {
            KivMsgBox(KeyRules::InvalidValueText(kRoot + name, verdict.reason), UiCore::StyleExclamation,
                QStringLiteral("Validation failed"));
            return false;
        }
    }
    // Text status values need no check.
    if (!statusNumeric)
        return true;
    for (const QString &row : statusRows) {
        // Blank rows are skipped; other rows are trimmed before the numeric test.
        if (!row.isEmpty() && !UiCore::IsNumericText(row.trimmed())) {
            KivMsgBox(
                QStringLiteral(
                    "Status Values Data Type is set to Numeric\r\nand the list contains non-numeric data!"),
                UiCore::StyleExclamation);
            return false;
        }
    }
    return true;
}

bool CustomConfigLogic::Apply()
{
    try {
        KIVConfiguration &config = AppConfiguration();
        auto set = [&](const QString &name, const QString &value) { config.setItem(kRoot + name, value); };

        set(QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP"),
            aliveStrategy == AliveStrategy::Top ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        // With the Top strategy the custom key is left untouched, so earlier custom SQL survives
        // in the file.
        if (aliveStrategy == AliveStrategy::Custom)
            set(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM"), customAliveSql.trimmed());
        else if (aliveStrategy == AliveStrategy::Date)
            set(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM"), QString());
        set(QStringLiteral("SOURCE_DATES_UTC"),
            sourceDatesUtc ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        set(QStringLiteral("TEMPLATE"), QString::number(templateIndex));

        set(QStringLiteral("DB_CONN_SOURCE"), connection.DataSource.trimmed());
        set(QStringLiteral("DB_CONN_NAME"), connection.Database.trimmed());
        set(QStringLiteral("DB_CONN_USERNAME"), connection.UserName.trimmed());
        set(QStringLiteral("DB_CONN_PASSWORD"), connection.Password.trimmed());
        set(QStringLiteral("DB_CONN_DBMS_TYPE"), QString::number(connection.DbType));
        set(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"), connection.Provider.trimmed());
        set(QStringLiteral("DB_CONN_TIMEOUT"), connection.ConnectionTimeout.trimmed());
        set(QStringLiteral("DB_CONN_COMMAND_TIMEOUT"), connection.CommandTimeout.trimmed());
        set(QStringLiteral("DB_CONN_CUSTOMIZATION"), connection.Customization.trimmed());

        set(QStringLiteral("STATUS_TYPE"), statusNumeric ? QStringLiteral("NUMBER") : QStringLiteral("TEXT"));
        QStringList values;
        // Blank rows are dropped: rows "1", " 2 ", "", "" are written as "1,2".
        for (const QString &row : statusRows) {
            if (!row.isEmpty())
                values.append(row.trimmed());
        }
        set(QStringLiteral("STATUS_VALUES"), values.join(QLatin1Char(',')));

        set(QStringLiteral("TABLE_COUNT"), QString::number(tables.size()));
        // Slots above the new TABLE_COUNT are not removed and keep their old keys; table fields
        // are written untrimmed.
        for (int i = 1; i <= tables.size(); ++i) {
            const TableMappingRecord &t = tables.at(i - 1);
            config.setItem(TableKey(i, "NAME"), t.Name);
            config.setItem(TableKey(i, "DATE_COL"), t.DateCol);
            config.setItem(TableKey(i, "TAG_COL"), t.TagCol);
            config.setItem(TableKey(i, "SOURCE_COL"), t.SourceCol);
            config.setItem(TableKey(i, "VALUE_COL"), t.ValueCol);
            config.setItem(TableKey(i, "STATUS_COL"), t.StatusCol);
            config.setItem(TableKey(i, "OWNER"), t.Owner);
            config.setItem(TableKey(i, "FORMAT"), QString::number(t.Layout));
        }
        return true;
    } catch (const KivError &) {
        // A configuration error aborts part-way, leaving the keys already set in place.
        return false;
    }
}

void CustomConfigLogic::CheckCommand()
{
    // Nothing is written when validation fails.
    if (Validate())
        UiCore::ReportApply(Apply());
}

void CustomConfigLogic::SaveCommand()
{
    if (Validate())
        UiCore::SaveAfterApply(Apply());
}

bool CustomConfigLogic::ConnectionWorks() const
{
    // Uses the current, possibly unsaved, fields; the connection is destroyed whether or not it
    // opened.
    DBSourceConn source;
    const bool connected = UiCore::InitSourceConnection(source, connection);
    source.DestroyConnection();
    return connected;
}

CustomConfigLogic::MappingCheck CustomConfigLogic::CheckMappings(const TableMappingRecord &table) const
{
    DBSourceConn source;
    MappingCheck result = MappingCheck::NotConnected;
    // NotConnected when the source cannot be opened, else the mapping verification decides between
    // Passed and Failed.
    if (UiCore::InitSourceConnection(source, connection))
        result = source.VerifyTableMappings(table.Name, table.Owner, table.DateCol, table.TagCol,
                     table.ValueCol, table.SourceCol, table.StatusCol)
            ? MappingCheck::Passed
            : MappingCheck::Failed;
    source.DestroyConnection();
    return result;
}

void CustomConfigLogic::TestConnectionCommand() const
{
    if (ConnectionWorks())
        UiCore::PlatformMessageBox(QStringLiteral("Connection to database was successful."),
            UiCore::StyleInformation, QStringLiteral("Connection successful"));
    else
        UiCore::PlatformMessageBox(QStringLiteral("Connection to database failed"), UiCore::StyleExclamation);
}

void CustomConfigLogic::TestMappingsCommand() const
{
    // Tests the shown fields rather than the stored record.
    switch (CheckMappings(tableFields)) {
    case MappingCheck::NotConnected:
        UiCore::PlatformMessageBox(QStringLiteral("Connection to database failed"), UiCore::StyleExclamation);
        break;
    case MappingCheck::Failed:
        UiCore::PlatformMessageBox(QStringLiteral("Test Database mappings failed"), UiCore::StyleExclamation);
        break;
    case MappingCheck::Passed:
        UiCore::PlatformMessageBox(QStringLiteral("Test Database mappings was successful."),
            UiCore::StyleInformation, QStringLiteral("Mappings successful"));
        break;
    }
}

bool CustomConfigLogic::GenerateBrowserTable(QObject *owner) const
{
    // Uses the current connection fields and table list, applied or not.
    return TagBrowserExport::GenTagstoTAMO(connection, tables, owner);
}

bool CustomConfigLogic::SaveDefinitionFile(
    const QString &location, const QString &fileName, QString *failure) const
{
    return TagBrowserExport::SaveDBDefToXML(connection, tables, location, fileName, failure);
}

bool CustomConfigLogic::GenerateDefinitionFileCommand(const QString &location, const QString &fileName) const
{
    QString failure;
    if (SaveDefinitionFile(location, fileName, &failure))
        return true;
    // The failure text filled in by SaveDefinitionFile is shown as it is.
    KivMsgBox(failure, UiCore::StyleExclamation);
    return false;
}
