/*
 * Re-reads the configuration file behind a loaded KIVConfiguration, for auditing and listing.
 * Check copies the loaded keys as definitions into a fresh configuration, reads the file again and
 * hands the result to KeyRules::Audit. ListedKeys orders keys by their position in the section
 * tree with the private FileOrder class, filters them by an 'under' prefix and can hide table
 * slots that are unused and hold their defaults. SectionOf gives the path part that both of them
 * group by.
 */
#include "adminlogic/ConfigurationFile.h"

#include "config/KIVConfiguration.h"
#include "runtime/KivVariant.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace ConfigurationFile {

std::optional<QList<KeyRules::Finding>> Check(const KIVConfiguration &loaded, QString *error)
{
    KIVConfiguration file;
    // A fresh object on the same path, so the corrections start-up made in memory are not carried
    // over.
    file.setPath(loaded.path());
    file.setFailOnDecryptError(true);
    // Each loaded key is defined with its loaded value, and that value stands wherever the file
    // lacks the key.
    for (const QString &key : loaded.keys())
        file.DefineTree(key, loaded.item(key));
    if (!file.ReadConfig()) {
        if (error)
            *error = file.LastReadError().isEmpty() ? loaded.path() + QStringLiteral(": cannot be read")
                                                    : file.LastReadError();
        return std::nullopt;
    }
    return KeyRules::Audit(file);
}

QString SectionOf(const QString &key)
{
    // A key with no backslash has no section: "A" gives an empty string.
    const qsizetype slash = key.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? QString() : key.left(slash);
}

namespace {

// The keys in the order of the file's elements, which are nested by
// section: a section's own settings first, then its sub-sections, each in
// the order its first key was written (the order of the key table), as the
// file holds them.
class FileOrder
{
public:
    // Builds a tree in which the root is the empty string. Keys "A\X", "B\Y", "A\Z\W" give root
    // children [A, B], A's children [A\X, A\Z] and A\Z's children [A\Z\W].
    explicit FileOrder(const QList<QString> &keys)
    {
        for (const QString &key : keys) {
            QString parent;
            for (const QString &name : key.split(QLatin1Char('\\'))) {
                const QString path = parent.isEmpty() ? name : parent + QLatin1Char('\\') + name;
                // The first appearance of a path fixes its place, so later keys under the same
                // prefix do not reorder it.
                if (!m_known.contains(path)) {
                    m_known.insert(path);
                    m_children[parent].append(path);
                }
                parent = path;
            }
        }
    }

    // A path with children is a section, even if it was also written as a key of its own, and is
    // then left out of the listing.
    bool isSection(const QString &key) const { return m_children.contains(key); }

    QList<QString> keys() const
    {
        QList<QString> out;
        walk(QString(), out);
        return out;
    }

private:
    // Lists a section's leaf keys first, then recurses into its sub-sections in order. The example
    // tree gives A\X, A\Z\W, B\Y.
    void walk(const QString &section, QList<QString> &out) const
    {
        const QStringList children = m_children.value(section);
        for (const QString &child : children) {
            if (!isSection(child))
                out.append(child);
        }
        for (const QString &child : children) {
            if (isSection(child))
                walk(child, out);
        }
    }

    QSet<QString> m_known;
    QHash<QString, QStringList> m_children;
};

} // namespace

QList<QString> ListedKeys(const KIVConfiguration &config, const QString &under, bool all)
{
    const FileOrder order(config.keys());
    bool counted = false;
    // When TABLE_COUNT is not a number, 'counted' stays false and no slot is hidden.
    const int tableCount = KivVariant(config.item(QStringLiteral("R52817\\TABLE_COUNT"))).toInt(&counted);
    // Matches only settings exactly one level below R52817\TABLEn and captures n and the setting
    // name.
    static const QRegularExpression slotKey(QStringLiteral("^R52817\\\\TABLE(\\d+)\\\\(\\w+)$"));
    // Only 'under' is upper-cased; keys are compared with it case-sensitively.
    const QString wanted = under.toUpper();

    QList<QString> out;
    for (const QString &key : order.keys()) {
        // The trailing backslash keeps "R52817\TABLE1" from selecting keys under "R52817\TABLE10".
        if (!wanted.isEmpty() && key != wanted && !key.startsWith(wanted + QLatin1Char('\\')))
            continue;
        const QRegularExpressionMatch slot = slotKey.match(key);
        // When 'under' lies within the slot's own section, the slot's keys are shown even if
        // unused.
        if (!all && slot.hasMatch() && !wanted.startsWith(SectionOf(key))) {
            const int n = slot.captured(1).toInt();
            const QString name = slot.captured(2);
            const QString value = config.item(key);
            // Example: TABLE_COUNT 2 and R52817\TABLE5\NAME = "Table5" is hidden; the same key
            // holding "Flow", or any key of TABLE1, is listed.
            const bool unused = counted && n > tableCount;
            const bool asDefined = value.isEmpty()
                || (name == QLatin1String("NAME") && value == QStringLiteral("Table") + QString::number(n))
                || (name == QLatin1String("FORMAT") && value == QLatin1String("1"));
            if (unused && asDefined)
                continue;
        }
        out.append(key);
    }
    return out;
}

} // namespace ConfigurationFile
