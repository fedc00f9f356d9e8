#pragma once

#include "adminlogic/KeyRules.h"

#include <QList>
#include <QString>

#include <optional>

class KIVConfiguration;

// The configuration as its file holds it, for "config check" and "config
// show": start-up corrects some values in memory (the log settings), so the
// loaded configuration is not what the file says.
namespace ConfigurationFile {

// The keys of 'loaded' (in its order, with its values where the file lacks
// a key) read again from its file, without any correction. Nothing, with
// the reason, when the file cannot be read.
std::optional<QList<KeyRules::Finding>> Check(const KIVConfiguration &loaded, QString *error);

// The keys a listing shows: every key in the file's order (grouped by
// section: a section's own settings, then its sub-sections) except the
// section elements (keys that only group others) and, unless 'all', the
// settings of unused source table slots (R52817\TABLEn\... beyond
// R52817\TABLE_COUNT that hold their defaults). 'under' limits the list to
// a key and the keys below it; a slot named in 'under' is shown whole.
QList<QString> ListedKeys(const KIVConfiguration &config, const QString &under, bool all);

// The section a key is listed under: its path without the last name
// ("OPTIONS\AUTOMATED_IMPORT" for "OPTIONS\AUTOMATED_IMPORT\DEFAULT_LAST_RUN").
QString SectionOf(const QString &key);

} // namespace ConfigurationFile
