/*
 * Declares the source-connection settings and their defaults under the R52817 key: the live
 * connection, a fixed number of table slots, and the ready-made templates offered by the source
 * dialog. Every key goes through DefineTree, which leaves a key that already exists untouched.
 * ReadConfig is called once, right after the root key is defined and before its children.
 */
#include "config/SourceDefaults.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"

#include <iterator>

namespace {

// One table of a template, as text: its name, format code, owner and the names of its date, tag,
// value and source columns.
struct TemplateTable
{
    const char *name, *format, *owner, *dateCol, *tagCol, *valueCol, *sourceCol;
};

// A ready-made connection: its display name, its connection fields as text, and tableCount, the
// number of leading entries of tables that are used (at most 2, the array's size).
struct TemplateDef
{
    const char *name, *source, *catalog, *user, *password, *dbmsType, *provider, *customization;
    int tableCount;
    TemplateTable tables[2];
};

} // namespace

void DefineSourceDefaults(KIVConfiguration &config)
{
    const QString root = QStringLiteral("R52817\\");
    // DefineTree trims and upper-cases each key, so the mixed-case parts built below name the same
    // keys as their upper-case forms.
    auto def = [&config](const QString &key, const QString &value) { config.DefineTree(key, value); };
    auto text = [](const char *value) { return QString::fromLatin1(value); };

    // The result of ReadConfig is not checked, so the defaults below are defined whether or not
    // the read succeeds.
    def(QStringLiteral("R52817"), {});
    config.ReadConfig();

    def(root + text("DB_CONN_SOURCE"), {});
    def(root + text("DB_CONN_NAME"), {});
    def(root + text("DB_CONN_USERNAME"), {});
    // The last name ends with PASSWORD, so the dump masks this value; the two customization values
    // below are dumped with their connection-item secrets masked.
    def(root + text("DB_CONN_PASSWORD"), {});
    def(root + text("DB_CONN_DBMS_TYPE"), text("2"));
    def(root + text("DB_CONN_OLE_DB_PROVIDER"), text("SQLNCLI"));
    def(root + text("DB_CONN_TIMEOUT"), text("15"));
    def(root + text("DB_CONN_COMMAND_TIMEOUT"), text("30"));
    def(root + text("DB_CONN_CUSTOMIZATION"), {});
    def(root + text("CONNECTION_ALIVE_STRATEGY_TOP"), text("TRUE"));
    def(root + text("CONNECTION_ALIVE_STRATEGY_CUSTOM"), {});
    def(root + text("SOURCE_DATES_UTC"), text("FALSE"));
    def(root + text("TEMPLATE"), text("0"));
    def(root + text("STATUS_TYPE"), text("TEXT"));
    def(root + text("STATUS_VALUES"), {});
    // "FALSE" reads plain narrow tables: no data_type condition, no monthly table name.
    def(root + text("DATA_TYPE_FILTER"), text("TRUE"));
    def(root + text("MONTHLY_TABLES"), text("TRUE"));
    def(root + text("TABLE_COUNT"), text("0"));
    // Each slot gets a node key plus its fields; the default name follows the slot number, so slot
    // 3 is named "Table3".
    for (int n = 1; n <= kSourceTableSlots; ++n) {
        const QString table = root + QStringLiteral("TABLE") + QString::number(n);
        def(table, {});
        def(table + text("\\NAME"), QStringLiteral("Table") + QString::number(n));
        def(table + text("\\FORMAT"), text("1"));
        def(table + text("\\OWNER"), {});
        def(table + text("\\DATE_COL"), {});
        def(table + text("\\TAG_COL"), {});
        def(table + text("\\VALUE_COL"), {});
        def(table + text("\\SOURCE_COL"), {});
        def(table + text("\\STATUS_COL"), {});
    }

    // The ready-made definitions offered by the source dialog. The account
    // word of the first one is a setting like any other key.
    const TemplateDef templates[] = {
        {"ZororUdu", "sql.zororudu.example", "zororudu", "zororudu", "zororudu", "2", "SQLNCLI", "", 2,
            {{"REDUVAZARA_DATA", "2", "dbo", "TIMEDATE", "SENSORTYPE", "DATA", "TRAINNUMBER"},
                {"VADEZEVAD_DATA", "1", "dbo", "TIMEDATE", "SENSORTYPE", "DATA", "TRAINNUMBER"}}},
        {"PlantScape", "N/A", "N/A", "", "", "4", "EXPDataSourceDSN", "HOST=exphistoryserver", 1,
            {{"History1MinSnapshot", "1", "", "TimeStamp", "Parameter001", "Value001", ""}, {}}},
    };
    // std::size gives 2 here, so TEMPLATE_COUNT defaults to "2" and the templates are numbered
    // TEMPLATE1 and TEMPLATE2.
    def(root + text("TEMPLATE_COUNT"), QString::number(std::size(templates)));
    int t = 0;
    for (const TemplateDef &tpl : templates) {
        ++t;
        const QString prefix = root + QStringLiteral("TEMPLATE") + QString::number(t);
        // The name is defined twice: as the sibling key TEMPLATE1_NAME and as NAME inside the
        // template node.
        def(prefix + text("_NAME"), text(tpl.name));
        const QString p = prefix + QLatin1Char('\\');
        def(p + text("NAME"), text(tpl.name));
        def(p + text("DB_CONN_SOURCE"), text(tpl.source));
        def(p + text("DB_CONN_NAME"), text(tpl.catalog));
        def(p + text("DB_CONN_USERNAME"), text(tpl.user));
        def(p + text("DB_CONN_PASSWORD"), text(tpl.password));
        def(p + text("DB_CONN_DBMS_TYPE"), text(tpl.dbmsType));
        def(p + text("DB_CONN_OLE_DB_PROVIDER"), text(tpl.provider));
        def(p + text("DB_CONN_TIMEOUT"), text("15"));
        def(p + text("DB_CONN_COMMAND_TIMEOUT"), text("30"));
        def(p + text("DB_CONN_CUSTOMIZATION"), text(tpl.customization));
        def(p + text("TABLE_COUNT"), QString::number(tpl.tableCount));
        // Only tableCount entries are read, so the empty second entry of the second template is
        // never used; template tables get no STATUS_COL key.
        for (int n = 1; n <= tpl.tableCount; ++n) {
            const TemplateTable &tb = tpl.tables[n - 1];
            const QString table = p + QStringLiteral("TABLE") + QString::number(n);
            def(table, {});
            def(table + text("\\NAME"), text(tb.name));
            def(table + text("\\FORMAT"), text(tb.format));
            def(table + text("\\OWNER"), text(tb.owner));
            def(table + text("\\DATE_COL"), text(tb.dateCol));
            def(table + text("\\TAG_COL"), text(tb.tagCol));
            def(table + text("\\VALUE_COL"), text(tb.valueCol));
            def(table + text("\\SOURCE_COL"), text(tb.sourceCol));
        }
    }
}

// Uses the application-wide configuration.
void DefineSourceDefaults()
{
    DefineSourceDefaults(AppConfiguration());
}
