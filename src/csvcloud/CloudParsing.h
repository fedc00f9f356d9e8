#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Text rules that take the cloud service's JSON answers apart without a JSON
// parser. They fix which answers are understood: see each rule.

// The lines "ImportedRecords=<n>" and "MatchedTags=<n>" (each ending in
// CR LF, in item order) from the items after the marker
// `keyValues":{"items":[{`; "" when the marker is missing or anything fails.
QString ParseImportSummary(const QString &responseText);

// One summary item, quotes removed, split at ",": the key is the third
// ":"-part of the first piece, the value the second ":"-part of the second.
// Empty key and value when the item does not fit.
void SplitKeyValueItem(const QString &item, QString &key, QString &value);

// The tenant of the users answer: after the user name's first occurrence (or
// in the whole text), after `tenants":[{`, the first field named "id".
// Nothing when no such field is found.
std::optional<QString> FindTenantId(const QString &usersResponse, const QString &userName);

// A "name":value field of the look-up rules: name and value trimmed, double
// quotes removed; a value holding ":" is cut there. Both empty without ":".
void SplitCloudField(const QString &field, QString &name, QString &value);

struct CloudLocation
{
    QString twinReferenceId;
    QString name;
};

struct CloudLocationLists
{
    // Locations of category "1".
    QList<CloudLocation> parents;
    // Locations of other categories whose parent is one of the parents.
    QList<CloudLocation> plants;
};

// The parent and plant lists of the locations answer. A location counts only
// when its categoryId, twinReferenceId and name come before the field that
// ends it ("name" for parents, "parentTwinReferenceId" for plants).
CloudLocationLists ParseLocationLists(const QString &locationsResponse);
