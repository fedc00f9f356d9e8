/*
 * Pulls values out of the cloud service's JSON answers with plain string searches and splits
 * instead of a JSON parser. ParseImportSummary cuts out the key/value item array and hands each
 * item to SplitKeyValueItem. FindTenantId and ParseLocationLists cut out a region and hand its
 * comma-separated fields to SplitCloudField. ParseLocationLists makes two passes over the same
 * items: the first collects the parents, and the second keeps the plants whose parent is in that
 * finished list.
 */
#include "csvcloud/CloudParsing.h"

#include "runtime/LogSafe.h"

namespace {

const QString kQuote = QStringLiteral("\"");

// Empty both when the marker is missing and when it ends the text, so callers that must tell the
// two apart check indexOf first.
QString TextAfter(const QString &text, const QString &marker)
{
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? QString() : text.mid(at + marker.size());
}

} // namespace

void SplitKeyValueItem(const QString &item, QString &key, QString &value)
{
    // Cleared first, so an item that does not fit leaves both empty rather than keeping the
    // caller's old values.
    key.clear();
    value.clear();
    QString text = item;
    text.remove(QLatin1Char('"'));
    const QStringList pieces = text.split(QLatin1Char(','));
    if (pieces.size() < 2)
        return;
    // For example, the item with quotes removed "p:q:ImportedRecords,v:12" has the first piece
    // "p:q:ImportedRecords" and the second piece "v:12", giving the key "ImportedRecords" and the
    // value "12". Any pieces after the second are ignored.
    const QStringList keyParts = pieces.at(0).split(QLatin1Char(':'));
    const QStringList valueParts = pieces.at(1).split(QLatin1Char(':'));
    if (keyParts.size() < 3 || valueParts.size() < 2)
        return;
    key = keyParts.at(2);
    value = valueParts.at(1);
}

QString ParseImportSummary(const QString &responseText)
{
    const QString marker = QStringLiteral("keyValues") + kQuote + QStringLiteral(":{") + kQuote
        + QStringLiteral("items") + kQuote + QStringLiteral(":[{");
    const qsizetype at = responseText.indexOf(marker);
    if (at < 0)
        return {};
    QString items = responseText.mid(at + marker.size());
    // The list ends at the first "}]}". Truncating at end + 1 keeps the closing brace of the last
    // item and drops everything after it.
    const qsizetype end = items.indexOf(QLatin1String("}]}"));
    if (end < 0)
        return {};
    items.truncate(end + 1);

    QString summary;
    for (const QString &item : items.split(QLatin1String("},{"))) {
        QString key;
        QString value;
        SplitKeyValueItem(item, key, value);
        // Only these two keys are reported, and any other key is dropped, so the summary is empty
        // when neither is present.
        if (key == QLatin1String("ImportedRecords") || key == QLatin1String("MatchedTags"))
            summary += key + QLatin1Char('=') + LogSafe(value) + QStringLiteral("\r\n");
    }
    return summary;
}

void SplitCloudField(const QString &field, QString &name, QString &value)
{
    name.clear();
    value.clear();
    const QStringList parts = field.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return;
    // Trimming comes before quote removal, so spaces inside the quotes survive. For example, the
    // field ` "name" : " A " ` gives the name "name" and the value " A ".
    name = parts.at(0).trimmed().remove(QLatin1Char('"'));
    value = parts.at(1).trimmed().remove(QLatin1Char('"'));
}

std::optional<QString> FindTenantId(const QString &usersResponse, const QString &userName)
{
    QString text = usersResponse;
    // An empty user name is found at position 0, so the whole answer is searched, the same as when
    // the name is missing.
    const qsizetype user = text.indexOf(userName);
    if (user >= 0)
        text = text.mid(user + userName.size());
    const QString marker = QStringLiteral("tenants") + kQuote + QStringLiteral(":[{");
    if (text.indexOf(marker) < 0)
        return std::nullopt;
    text = TextAfter(text, marker);
    // The split runs over all of the rest of the text and does not stop at the tenant's closing
    // brace. An "id" field further on is returned when the first tenant has none.
    for (const QString &field : text.split(QLatin1Char(','))) {
        QString name;
        QString value;
        SplitCloudField(field, name, value);
        if (name == QLatin1String("id"))
            return value.trimmed();
    }
    return std::nullopt;
}

CloudLocationLists ParseLocationLists(const QString &locationsResponse)
{
    CloudLocationLists lists;
    const QString start = kQuote + QStringLiteral("items") + kQuote + QStringLiteral(":[{");
    if (locationsResponse.indexOf(start) < 0)
        return lists;
    QString text = TextAfter(locationsResponse, start);
    // When the closing marker is missing, everything after the start marker is parsed as items.
    const qsizetype end = text.indexOf(QStringLiteral("}],") + kQuote + QStringLiteral("searchOption"));
    if (end >= 0)
        text.truncate(end);

    QList<QStringList> items;
    // Items split at `},{"` and fields at `,"`, so a comma inside a value is split only when a
    // quote follows it.
    for (const QString &item : text.split(QStringLiteral("},{") + kQuote)) {
        QStringList fields = item.split(QLatin1Char(',') + kQuote);
        fields.removeLast(); // the last field of an item is never examined
        items.append(fields);
    }

    // The first pass stops an item at a categoryId other than "1". A parent is recorded at its
    // "name" with the twinReferenceId seen so far. For example, the fields categoryId 1,
    // twinReferenceId T1, name North give {T1, North}. An item with no categoryId before its name
    // also counts as a parent.
    for (const QStringList &fields : items) {
        QString twinReferenceId;
        for (const QString &field : fields) {
            QString name;
            QString value;
            SplitCloudField(field, name, value);
            if (name == QLatin1String("categoryId") && value != QLatin1String("1"))
                break;
            if (name == QLatin1String("twinReferenceId")) {
                twinReferenceId = value;
            } else if (name == QLatin1String("name")) {
                lists.parents.append({twinReferenceId, value});
                break;
            }
        }
    }

    // The second pass skips category "1" items, and each remaining item ends at its first
    // parentTwinReferenceId whether or not it matches. For example, categoryId 2, twinReferenceId
    // P7, name Mill, parentTwinReferenceId T1 gives the plant {P7, Mill} when T1 is a parent.
    for (const QStringList &fields : items) {
        QString twinReferenceId;
        QString locationName;
        for (const QString &field : fields) {
            QString name;
            QString value;
            SplitCloudField(field, name, value);
            if (name == QLatin1String("categoryId") && value == QLatin1String("1"))
                break;
            if (name == QLatin1String("twinReferenceId")) {
                twinReferenceId = value;
            } else if (name == QLatin1String("name")) {
                locationName = value;
            } else if (name == QLatin1String("parentTwinReferenceId")) {
                for (const CloudLocation &parent : std::as_const(lists.parents)) {
                    if (parent.twinReferenceId == value) {
                        lists.plants.append({twinReferenceId, locationName});
                        // Stops after the first matching parent, so parents that share an id still
                        // add the plant only once.
                        break;
                    }
                }
                break;
            }
        }
    }
    return lists;
}
