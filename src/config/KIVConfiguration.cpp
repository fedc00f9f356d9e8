#include "config/KIVConfiguration.h"

#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/FileModes.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/LogSafe.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/SharedHelpers.h"
#include "runtime/UserInterface.h"

#include <QDomText>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <QXmlStreamWriter>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRootTag = QStringLiteral("kivconfigurationxml");
const QString kHeaderTag = QStringLiteral("spec");
const QString kDataTag = QStringLiteral("data");
const QString kArticle = ProgramIdentity::MakerWebSite() + QStringLiteral("/instantkb/article.aspx?id=10770");

QString Separator()
{
    return QStringLiteral(">>>") + QString(62, QLatin1Char('-'));
}

QList<QString> SplitKey(const QString &key)
{
    return key.split(QLatin1Char('\\'));
}

// The first direct child element with exactly this tag.
QDomElement FirstChildWithTag(const QDomElement &parent, const QString &tag)
{
    return parent.firstChildElement(tag);
}

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key of the form written before Argon2id: one unsalted hash of the
// passphrase. Only read, never written.
QByteArray HashedKey(const QString &passphrase)
{
    const QByteArray material = passphrase.toUtf8();
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), static_cast<size_t>(key.size()),
        reinterpret_cast<const unsigned char *>(material.constData()),
        static_cast<unsigned long long>(material.size()), nullptr, 0);
    return key;
}

// The last key derived from a passphrase, with the salt and passphrase it
// came from. A run reads its configuration more than once and reads back
// what it saved; each Argon2id derivation costs 64 MiB and tens of
// milliseconds, and the same passphrase and salt always give the same key.
// The passphrase stays in the process for its whole life anyway, so holding
// the key it gives exposes nothing more.
class DerivedKeyMemo final
{
public:
    DerivedKeyMemo() = default;
    DerivedKeyMemo(const DerivedKeyMemo &) = delete;
    DerivedKeyMemo &operator=(const DerivedKeyMemo &) = delete;
    ~DerivedKeyMemo() { forget(); }

    QByteArray find(const QByteArray &material, const QByteArray &salt)
    {
        const QMutexLocker lock(&m_mutex);
        return !m_key.isEmpty() && m_salt == salt && m_material == material ? m_key : QByteArray();
    }
    void keep(const QByteArray &material, const QByteArray &salt, const QByteArray &key)
    {
        const QMutexLocker lock(&m_mutex);
        forget();
        m_material = material;
        m_salt = salt;
        m_key = key;
    }

private:
    void forget()
    {
        for (QByteArray *b : {&m_material, &m_key}) {
            if (!b->isEmpty())
                sodium_memzero(b->data(), static_cast<size_t>(b->size()));
            b->clear();
        }
        m_salt.clear();
    }

    QMutex m_mutex;
    QByteArray m_material, m_salt, m_key;
};

DerivedKeyMemo &KeyMemo()
{
    static DerivedKeyMemo memo;
    return memo;
}

// The key of the current form: the random key file's bytes as they are, or
// Argon2id over the passphrase and the file's salt. Empty when the
// derivation fails (it needs 64 MiB of memory).
QByteArray DerivedKey(const KIVConfiguration::Secret &secret, const unsigned char *salt)
{
    if (secret.source == KIVConfiguration::Secret::Source::RandomKeyFile)
        return secret.key;
    const QByteArray material = secret.passphrase.toUtf8();
    const QByteArray saltBytes(reinterpret_cast<const char *>(salt), crypto_pwhash_SALTBYTES);
    if (QByteArray known = KeyMemo().find(material, saltBytes); !known.isEmpty())
        return known;
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()),
            static_cast<unsigned long long>(key.size()), material.constData(),
            static_cast<unsigned long long>(material.size()), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    KeyMemo().keep(material, saltBytes, key);
    return key;
}

// Opens a secretbox whose nonce stands at 'nonce' and whose sealed text
// follows it up to the end of 'box'.
bool OpenBox(const QByteArray &box, qsizetype nonceAt, const QByteArray &key, QByteArray &plain)
{
    const qsizetype sealedAt = nonceAt + static_cast<qsizetype>(crypto_secretbox_NONCEBYTES);
    const qsizetype sealedSize = box.size() - sealedAt;
    if (key.size() != static_cast<qsizetype>(crypto_secretbox_KEYBYTES)
        || sealedSize < static_cast<qsizetype>(crypto_secretbox_MACBYTES))
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(box.constData());
    plain = QByteArray(sealedSize - static_cast<qsizetype>(crypto_secretbox_MACBYTES), '\0');
    return crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), bytes + sealedAt,
               static_cast<unsigned long long>(sealedSize), bytes + nonceAt,
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

// XML cannot carry control characters (not even as character references)
// nor U+FFFE/U+FFFF, and a parser turns a carriage return into a line feed.
// Such characters, which the scrambled password form can contain, are stored
// as private-use characters so that every value reads back as written.
constexpr char16_t kEscapeBase = 0xE000;

QString ToStoredText(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            c = QChar(static_cast<char16_t>(kEscapeBase + u));
        else if (u == 0xFFFE || u == 0xFFFF)
            c = QChar(static_cast<char16_t>(kEscapeBase + 0x20 + (u - 0xFFFE)));
    }
    return out;
}

QString FromStoredText(const QString &stored)
{
    QString out = stored;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= kEscapeBase && u < kEscapeBase + 0x20)
            c = QChar(static_cast<char16_t>(u - kEscapeBase));
        else if (u == kEscapeBase + 0x20 || u == kEscapeBase + 0x21)
            c = QChar(static_cast<char16_t>(0xFFFE + (u - kEscapeBase - 0x20)));
    }
    return out;
}

// The attributes of an element in a fixed order: "version" before
// "encrypted", any others after them by name. QtXml keeps attributes in a
// hash whose order changes from one process to the next, so its own writer
// would change the file between two saves of the same settings.
QStringList OrderedAttributeNames(const QDomElement &element)
{
    static const QStringList first = {QStringLiteral("version"), QStringLiteral("encrypted")};
    QStringList names;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    const auto rank = [](const QString &name) {
        const qsizetype at = first.indexOf(name);
        return at < 0 ? first.size() : at;
    };
    std::sort(names.begin(), names.end(), [&rank](const QString &a, const QString &b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    return names;
}

bool HasTextChild(const QDomElement &element)
{
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText() || n.isCDATASection())
            return true;
    }
    return false;
}

void WriteNode(QXmlStreamWriter &writer, const QDomNode &node)
{
    if (node.isText() || node.isCDATASection()) {
        writer.writeCharacters(node.toCharacterData().data());
        return;
    }
    if (!node.isElement())
        return;
    const QDomElement element = node.toElement();
    writer.writeStartElement(element.tagName());
    for (const QString &name : OrderedAttributeNames(element))
        writer.writeAttribute(name, element.attribute(name));
    // Indentation inside an element with text of its own would become part
    // of that text when the file is read back.
    const bool formatting = writer.autoFormatting();
    if (HasTextChild(element))
        writer.setAutoFormatting(false);
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        WriteNode(writer, child);
    writer.writeEndElement();
    writer.setAutoFormatting(formatting);
}

// The document as UTF-8 text with a declaration, indented by two blanks.
QByteArray DocumentText(const QDomDocument &doc)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    WriteNode(writer, doc.documentElement());
    writer.writeEndDocument();
    return out;
}

// An exclusive lock on the configuration file for one save: two programs
// that save the same file (the window and a command-line action) take turns
// between checking the file and replacing it. The lock is on the file that
// stands at the path; a writer that waited for it finds the replaced file
// when it checks the path and refuses.
class FileLock final
{
public:
    explicit FileLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace

QString ElementOwnText(const QDomElement &element)
{
    QString text;
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText() || n.isCDATASection())
            text += n.toCharacterData().data();
    }
    return text;
}

void SetElementOwnText(QDomDocument &doc, QDomElement &element, const QString &text)
{
    for (QDomNode n = element.firstChild(); !n.isNull();) {
        const QDomNode next = n.nextSibling();
        if (n.isText() || n.isCDATASection())
            element.removeChild(n);
        n = next;
    }
    if (!text.isEmpty())
        element.insertBefore(doc.createTextNode(text), element.firstChild());
}

KIVConfiguration::KIVConfiguration()
{
    m_treeHash.SetSize(4096, 0, 0);
    // Built from single characters so the whole key never stands in the binary.
    const char16_t parts[10] = {u'K', u'v', u'7', u'#', u'p', u'Q', u'2', u'!', u'z', u'R'};
    for (char16_t c : parts)
        m_builtInKey += QChar(c);
}

void KIVConfiguration::setPath(const QString &path)
{
    m_path = path.trimmed();
}
QString KIVConfiguration::path() const
{
    return m_path;
}
void KIVConfiguration::setLogHandler(KIVLoggerTXT *logger)
{
    m_logHandler = logger;
}
void KIVConfiguration::setEncryptData(bool on)
{
    m_encryptData = on;
}
bool KIVConfiguration::EncryptData() const
{
    return m_encryptData;
}
bool KIVConfiguration::ChangeWasMade() const
{
    return m_changeWasMade;
}
void KIVConfiguration::setChangeWasMade(bool changed)
{
    m_changeWasMade = changed;
}
QList<QString> KIVConfiguration::keys() const
{
    return m_treeHash.Keys();
}

bool KIVConfiguration::ItemExists(const QString &key) const
{
    if (key.isEmpty())
        return false;
    return m_treeHash.Exists(key);
}

QString KIVConfiguration::NormalisedDefinedKey(const QString &key) const
{
    const QString k = UpperCaseKey(key);
    if (k.isEmpty() || !m_treeHash.Exists(k))
        throw KivError(10781, QStringLiteral("Key does not exist in TreeHash (KB10781): ") + k);
    return k;
}

QString KIVConfiguration::item(const QString &key) const
{
    // One look-up: the value of a defined key, or the undefined-key error.
    const QString k = UpperCaseKey(key);
    const QString *value = k.isEmpty() ? nullptr : m_treeHash.find(k);
    if (value)
        return *value;
    const auto optional = m_optionalKeys.constFind(k);
    if (optional == m_optionalKeys.constEnd())
        throw KivError(10781, QStringLiteral("Key does not exist in TreeHash (KB10781): ") + k);
    return optional.value();
}

void KIVConfiguration::setItem(const QString &key, const QString &value)
{
    const QString k = UpperCaseKey(key);
    if (!k.isEmpty() && !m_treeHash.Exists(k) && m_optionalKeys.contains(k))
        m_treeHash.Add(k, value);
    m_treeHash.setItem(NormalisedDefinedKey(key), value);
    m_changeWasMade = true;
}

void KIVConfiguration::DefineTree(const QString &key, const QString &defaultValue)
{
    const QString k = key.toUpper().trimmed();
    if (!m_treeHash.Exists(k))
        m_treeHash.Add(k, defaultValue);
}

void KIVConfiguration::DefineOptional(const QString &key, const QString &defaultValue)
{
    const QString k = key.toUpper().trimmed();
    if (!m_treeHash.Exists(k))
        m_optionalKeys.insert(k, defaultValue);
}

void KIVConfiguration::log(const QString &text, int level) const
{
    if (m_logHandler)
        m_logHandler->WriteLog(text, level);
}

bool KIVConfiguration::ReadConfig()
{
    m_lastReadError.clear();
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.exists()) {
        log(QStringLiteral("Configuration file does not exist at ") + m_path, 0);
        log(QStringLiteral("Attempting to create a default configuration file..."), 0);
        if (!CreateDefaultConfigFile()) {
            m_lastReadError = QStringLiteral(
                "Unable to create default configuration file in KIVConfiguration.ReadConfig().");
            log(m_lastReadError, 0);
            return false;
        }
        log(QStringLiteral("Default configuration file successfully created."), 0);
    }

    QByteArray bytes;
    QString openError;
    const bool opened = ReadFileBytes(bytes, openError);
    if (opened && HoldsWhatFileGives(bytes)) {
        m_changeWasMade = false;
        return true;
    }
    QDomDocument doc;
    if (!LoadXML(doc, bytes, openError)) {
        log(QStringLiteral("LoadXML() failed in KIVConfiguration.ReadConfig()."), 0);
        return false;
    }
    QDomElement root = doc.documentElement();
    bool decryptFailed = false;
    if (!ValidateXMLformat(root, decryptFailed)) {
        if (!decryptFailed)
            m_lastReadError = QStringLiteral("ValidateXMLFormat failed in KIVConfiguration.ReadConfig().");
        log(QStringLiteral("ValidateXMLFormat failed in KIVConfiguration.ReadConfig()."), 0);
        return false;
    }
    QDomElement data = FirstChildWithTag(root, kDataTag);
    if (!XMLtoTreeHash(data)) {
        m_lastReadError = QStringLiteral("XMLtoTreeHash() failed in KIVConfiguration.ReadConfig().");
        log(m_lastReadError, 0);
        return false;
    }
    m_document = doc;
    m_changeWasMade = false;
    m_decryptionFailed = decryptFailed;
    m_fileBytes = bytes;
    RememberSavedValues();
    RememberState(
        FirstChildWithTag(root, kHeaderTag).attribute(QStringLiteral("encrypted")) != QLatin1String("True"));
    return true;
}

void KIVConfiguration::RememberState(bool plainFile)
{
    // An encrypted file is always read again: its key may have changed
    // (another key file, another passphrase) although its bytes did not.
    m_stateBytes = plainFile && !m_decryptionFailed ? m_fileBytes : QByteArray();
    m_stateOptionalKeys = m_optionalKeys.size();
}

bool KIVConfiguration::HoldsWhatFileGives(const QByteArray &bytes) const
{
    // Reading a file sets each defined key the file holds to its value and
    // defines the optional keys it holds; reading the same bytes again into
    // the keys and values that read (or the save that wrote them) left
    // changes nothing. Keys are only ever added, so equal counts and equal
    // values mean no key was set or defined since.
    if (m_stateBytes.isEmpty() || bytes != m_stateBytes || m_decryptionFailed
        || m_optionalKeys.size() != m_stateOptionalKeys || m_treeHash.Count() != m_savedValues.size())
        return false;
    const QStringList keys = m_treeHash.Keys();
    const QList<QString> values = m_treeHash.Values();
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
        const auto saved = m_savedValues.constFind(keys.at(i));
        if (saved == m_savedValues.constEnd() || *saved != values.at(i))
            return false;
    }
    return keys.size() == values.size();
}

void KIVConfiguration::RememberSavedValues()
{
    m_savedValues.clear();
    const QStringList keys = m_treeHash.Keys();
    const QList<QString> values = m_treeHash.Values();
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
        m_savedValues.insert(keys.at(i), values.at(i));
}

QString KIVConfiguration::savedItem(const QString &key) const
{
    const QString k = key.toUpper();
    const auto found = m_savedValues.constFind(k);
    return found != m_savedValues.constEnd() ? *found : item(key);
}

bool KIVConfiguration::ReadFileBytes(QByteArray &bytes, QString &error) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

bool KIVConfiguration::LoadXML(QDomDocument &doc, const QByteArray &bytes, const QString &openError)
{
    QString error = openError;
    bool ok = openError.isEmpty();
    if (ok) {
        int line = 0, column = 0;
        ok = doc.setContent(bytes, &error, &line, &column);
        if (!ok)
            error = QStringLiteral("%1 (line %2, column %3)").arg(error).arg(line).arg(column);
    }
    if (!ok) {
        log(Separator(), 2);
        log(QStringLiteral("DocumentRoot.LoadXmlFile returned 0 in KIVConfiguration.LoadXML()"), 2);
        log(QStringLiteral("    Details:"), 2);
        m_lastReadError = LogSafe(error);
        log(m_lastReadError, 2);
        log(Separator(), 2);
    }
    return ok;
}

bool KIVConfiguration::ValidateXMLformat(QDomElement &root, bool &decryptFailed)
{
    if (root.isNull() || root.tagName() != kRootTag)
        return false;
    QDomElement specElement = FirstChildWithTag(root, kHeaderTag);
    QDomElement data = FirstChildWithTag(root, kDataTag);
    if (specElement.isNull() || data.isNull())
        return false;
    if (!specElement.hasAttribute(QStringLiteral("version"))
        || specElement.attribute(QStringLiteral("version")) != QLatin1String("1"))
        return false;
    if (specElement.attribute(QStringLiteral("encrypted")) == QLatin1String("True")) {
        QDomDocument doc = root.ownerDocument();
        if (!DecryptTree(doc, data)) {
            m_lastReadError
                = QStringLiteral("Failed to decrypt XML data in KIVConfiguration.ValidateXMLformat()");
            log(m_lastReadError, 0);
            decryptFailed = true;
            // A save would put the values held now over this file's settings.
            m_decryptionFailed = true;
            // Unattended, default settings must not stand in for the real
            // ones: the read fails as for an unreadable file.
            if (m_failOnDecryptError)
                return false;
        }
    }
    return true;
}

bool KIVConfiguration::XMLtoTreeHash(QDomElement &data)
{
    QDomDocument doc = data.ownerDocument();
    // Elements by key path. A parent's children are indexed by tag once, on
    // first use, so reading every key takes one pass over the document instead
    // of a scan of the siblings for each key (the source section alone holds
    // about a thousand elements). The first child with a tag wins, as a scan
    // from the first child would find it.
    QHash<QString, QDomElement> byPath;
    QSet<QString> indexed;
    const auto childPath = [](const QString &path, const QString &name) {
        return path.isEmpty() ? name : path + QLatin1Char('\\') + name;
    };
    const QList<QString> all = m_treeHash.Keys();
    for (const QString &key : all) {
        QDomElement current = data;
        QString path;
        bool missing = false;
        for (const QString &name : SplitKey(key)) {
            if (!indexed.contains(path)) {
                indexed.insert(path);
                for (QDomElement c = current.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                    const QString p = childPath(path, c.tagName());
                    if (!byPath.contains(p))
                        byPath.insert(p, c);
                }
            }
            path = childPath(path, name);
            auto it = byPath.find(path);
            if (it == byPath.end()) {
                QDomElement child = doc.createElement(name);
                current.appendChild(child);
                it = byPath.insert(path, child);
                missing = true;
            }
            current = it.value();
        }
        if (!missing)
            m_treeHash.setItem(key, FromStoredText(ElementOwnText(current)));
    }
    // An optional key that the file holds becomes defined with the file's
    // value; one it does not hold stays undefined, so no save adds it.
    for (auto it = m_optionalKeys.constBegin(); it != m_optionalKeys.constEnd(); ++it) {
        if (m_treeHash.Exists(it.key()))
            continue;
        QDomElement current = data;
        for (const QString &name : SplitKey(it.key())) {
            current = FirstChildWithTag(current, name);
            if (current.isNull())
                break;
        }
        if (!current.isNull())
            m_treeHash.Add(it.key(), FromStoredText(ElementOwnText(current)));
    }
    return true;
}

bool KIVConfiguration::TreeHashToXML(QDomDocument &doc, QDomElement &data)
{
    const QList<QString> all = m_treeHash.Keys();
    const QList<QString> values = m_treeHash.Values();
    for (qsizetype i = 0; i < all.size(); ++i) {
        QDomElement current = data;
        for (const QString &name : SplitKey(all[i])) {
            QDomElement child = FirstChildWithTag(current, name);
            if (child.isNull()) {
                child = doc.createElement(name);
                if (child.isNull())
                    return false; // not a valid element name
                current.appendChild(child);
            }
            current = child;
        }
        if (!values[i].isEmpty())
            SetElementOwnText(doc, current, ToStoredText(values[i]));
    }
    return true;
}

bool KIVConfiguration::BuildTree(QDomDocument &doc, QDomElement &specElement, QDomElement &data)
{
    specElement = doc.createElement(kHeaderTag);
    specElement.setAttribute(QStringLiteral("version"), QStringLiteral("1"));
    specElement.setAttribute(QStringLiteral("encrypted"), QStringLiteral("False"));
    specElement.appendChild(doc.createTextNode(kArticle));
    data = doc.createElement(kDataTag);
    return TreeHashToXML(doc, data);
}

bool KIVConfiguration::CreateDefaultConfigFile()
{
    QDomDocument doc;
    QDomElement specElement, data;
    if (!BuildTree(doc, specElement, data))
        return false;
    QDomElement root = doc.createElement(kRootTag);
    root.appendChild(specElement);
    root.appendChild(data);
    doc.appendChild(root);
    return SaveXML(doc, m_path);
}

QString KIVConfiguration::SaveRefusedText() const
{
    return QStringLiteral("Configuration not saved: the file at ") + m_path
        + QStringLiteral(" could not be decrypted when it was read, and saving would write default values "
                         "over the settings it holds. Start the program with the configuration key the file "
                         "was saved with.");
}

QString KIVConfiguration::ChangedOnDiskText() const
{
    return QStringLiteral("Configuration not saved: the file at ") + m_path
        + QStringLiteral(" was changed on disk since it was read (another window or a command-line action "
                         "saved it). Saving would undo that change; read the configuration again and make "
                         "this change there.");
}

bool KIVConfiguration::SaveConfig()
{
    m_lastSaveError.clear();
    if (m_decryptionFailed) {
        m_lastSaveError = SaveRefusedText();
        log(m_lastSaveError, 0);
        return false;
    }
    QDomDocument doc;
    QDomElement specElement, data;
    if (!BuildTree(doc, specElement, data))
        return false;
    if (m_encryptData) {
        if (ConfigSecret().source == Secret::Source::BuiltIn) {
            log(QStringLiteral(
                    "WARNING : The configuration is encrypted with the built-in key, so its settings "
                    "are only obscured: anyone with a copy of this program can decrypt them. Set "
                    "NORVTAMO_CONFIG_KEY, or put a key file of 32 random bytes at ")
                    + KeyFilePath() + QStringLiteral(", to protect them."),
                0);
        }
        if (EncryptTree(doc, data)) {
            specElement.setAttribute(QStringLiteral("encrypted"), QStringLiteral("True"));
        } else {
            log(QStringLiteral(
                    "EncyptTree() failed in KIVConfiguration.SaveConfig(). Will have to save without "
                    "requested encyption."),
                2);
            specElement.setAttribute(QStringLiteral("encrypted"), QStringLiteral("False"));
        }
    } else {
        specElement.setAttribute(QStringLiteral("encrypted"), QStringLiteral("False"));
    }
    QDomElement root = doc.createElement(kRootTag);
    root.appendChild(specElement);
    root.appendChild(data);
    doc.appendChild(root);
    const FileLock lock(m_path);
    if (!m_fileBytes.isEmpty()) {
        QFile current(m_path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() != m_fileBytes) {
            m_lastSaveError = ChangedOnDiskText();
            log(m_lastSaveError, 0);
            return false;
        }
    }
    const bool saved = SaveXML(doc, m_path);
    m_changeWasMade = false;
    if (saved) {
        RememberSavedValues();
        RememberState(specElement.attribute(QStringLiteral("encrypted")) != QLatin1String("True"));
    }
    return saved;
}

bool KIVConfiguration::SaveXML(const QDomDocument &doc, const QString &path)
{
    const QByteArray text = DocumentText(doc);
    QString error;
    if (!WriteKeepingOwnership(text, path, error)) {
        m_lastSaveError = error;
        log(Separator(), 2);
        log(QStringLiteral("XMLTree.SaveXML returned 0 in KIVConfiguration.SaveXML()"), 2);
        log(QStringLiteral("    Details:"), 2);
        log(error, 2);
        log(Separator(), 2);
        return false;
    }
    m_fileBytes = text;
    return true;
}

// Written to a temporary file and renamed, so a failed write never leaves
// half a configuration behind. The new file takes the old one's owner and
// group: a save by root must not turn a root:service-group file into a
// root:root one that the service can no longer read.
bool KIVConfiguration::WriteKeepingOwnership(const QByteArray &text, const QString &path, QString &error)
{
    struct stat old = {};
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    const QFileDevice::Permissions mode = ReplacementFileMode(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (existed && ::fchown(file.handle(), old.st_uid, old.st_gid) != 0) {
        const int reason = errno;
        struct stat now = {};
        if (::fstat(file.handle(), &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
            file.cancelWriting();
            error = QStringLiteral("cannot keep the owner and group (%1:%2) of %3: %4")
                        .arg(old.st_uid)
                        .arg(old.st_gid)
                        .arg(path, QString::fromLocal8Bit(std::strerror(reason)));
            return false;
        }
    }
    // After the owner: changing the owner may clear the mode's special bits.
    file.setPermissions(mode);
    file.write(text);
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QString KIVConfiguration::KeyFilePath() const
{
    if (App().ProgramDir.isEmpty())
        return {};
    return App().ProgramDir + QLatin1Char('/') + App().ExeName + QStringLiteral(".configkey");
}

KIVConfiguration::Secret KIVConfiguration::ConfigSecret() const
{
    Secret secret;
    const QByteArray fromEnv = qgetenv("NORVTAMO_CONFIG_KEY");
    if (!fromEnv.isEmpty()) {
        secret.source = Secret::Source::Environment;
        secret.passphrase = QString::fromUtf8(fromEnv);
        return secret;
    }
    const QString keyFilePath = KeyFilePath();
    if (!keyFilePath.isEmpty()) {
        QFile keyFile(keyFilePath);
        if (keyFile.open(QIODevice::ReadOnly)) {
            const QByteArray content = keyFile.read(4096);
            const qsizetype lineEnd = content.indexOf('\n');
            const QString line = QString::fromUtf8(lineEnd < 0 ? content : content.left(lineEnd)).trimmed();
            if (content.size() == static_cast<qsizetype>(crypto_secretbox_KEYBYTES) && keyFile.atEnd()) {
                secret.source = Secret::Source::RandomKeyFile;
                secret.key = content;
                secret.passphrase = line;
                return secret;
            }
            if (!line.isEmpty()) {
                secret.source = Secret::Source::KeyFile;
                secret.passphrase = line;
                return secret;
            }
        }
    }
    secret.passphrase = m_builtInKey;
    return secret;
}

QString KIVConfiguration::ConfigKey() const
{
    return ConfigSecret().passphrase;
}

// The protected form: base64 of salt, nonce and the sealed XML text of the
// children of "data". The salt is fresh for every save, so the same settings
// never give the same key twice.
bool KIVConfiguration::EncryptTree(QDomDocument &doc, QDomElement &data)
{
    if (!SodiumReady())
        return false;
    // Preparation: the children of "data" as XML text.
    QString plainText;
    for (QDomNode n = data.firstChild(); !n.isNull(); n = n.nextSibling()) {
        QString piece;
        QTextStream stream(&piece);
        n.save(stream, -1);
        plainText += piece;
    }
    const QByteArray plain = plainText.toUtf8();
    constexpr qsizetype saltSize = crypto_pwhash_SALTBYTES;
    constexpr qsizetype nonceSize = crypto_secretbox_NONCEBYTES;
    QByteArray box(
        saltSize + nonceSize + static_cast<qsizetype>(crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(bytes, static_cast<size_t>(saltSize + nonceSize));
    QByteArray key = DerivedKey(ConfigSecret(), bytes);
    if (key.isEmpty())
        return false;
    const int sealed = crypto_secretbox_easy(bytes + saltSize + nonceSize,
        reinterpret_cast<const unsigned char *>(plain.constData()),
        static_cast<unsigned long long>(plain.size()), bytes + saltSize,
        reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    if (sealed != 0)
        return false;
    while (data.hasChildNodes())
        data.removeChild(data.firstChild());
    data.appendChild(doc.createTextNode(QString::fromLatin1(box.toBase64())));
    return true;
}

// Reads the current form and the form written before it (nonce and sealed
// text, key hashed from the passphrase). Each is authenticated, so a wrong
// guess of the form fails like a wrong key.
bool KIVConfiguration::DecryptTree(QDomDocument &doc, QDomElement &data)
{
    if (!SodiumReady())
        return false;
    const QByteArray box = QByteArray::fromBase64(ElementOwnText(data).trimmed().toLatin1());
    const Secret secret = ConfigSecret();
    QByteArray plain;
    bool opened = false;
    constexpr qsizetype saltSize = crypto_pwhash_SALTBYTES;
    if (box.size() >= saltSize) {
        QByteArray key = DerivedKey(secret, reinterpret_cast<const unsigned char *>(box.constData()));
        opened = OpenBox(box, saltSize, key, plain);
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    }
    if (!opened)
        opened = OpenBox(box, 0, HashedKey(secret.passphrase), plain);
    if (!opened)
        return false;
    // Reverse of the preparation: parse the children back under "data".
    QDomDocument fragment;
    if (!fragment.setContent(QStringLiteral("<data>") + QString::fromUtf8(plain) + QStringLiteral("</data>")))
        return false;
    while (data.hasChildNodes())
        data.removeChild(data.firstChild());
    const QDomElement parsed = fragment.documentElement();
    for (QDomNode n = parsed.firstChild(); !n.isNull(); n = n.nextSibling())
        data.appendChild(doc.importNode(n, true));
    return true;
}

bool KIVConfiguration::IsSecretKey(const QString &key)
{
    const QString last = SplitKey(key.toUpper()).constLast();
    return last.endsWith(QLatin1String("PASSWORD")) || last.endsWith(QLatin1String("PWD"));
}

bool KIVConfiguration::HoldsConnectionItems(const QString &key)
{
    const QString last = SplitKey(key.toUpper()).constLast();
    return last.endsWith(QLatin1String("_CUSTOMIZATION")) || last.endsWith(QLatin1String("_CUSTOMIZATIONS"))
        || last == QLatin1String("CONNECTION_ALIVE_STRATEGY_CUSTOM");
}

QString KIVConfiguration::MaskedValue(const QString &key, const QString &value)
{
    if (IsSecretKey(key) && !value.isEmpty())
        return QStringLiteral("********");
    return HoldsConnectionItems(key) ? KivConnection::maskPassword(value) : value;
}

void KIVConfiguration::dumpConfiguration()
{
    if (!m_logHandler || m_logHandler->Verbosity() <= 1)
        return;
    log(Separator(), 2);
    log(QStringLiteral("Configuration Settings :"), 2);
    const QList<QString> all = m_treeHash.Keys();
    const QList<QString> values = m_treeHash.Values();
    for (qsizetype i = 0; i < all.size(); ++i) {
        log(all[i] + QStringLiteral(" : ") + LogSafe(MaskedValue(all[i], values[i])), 2);
    }
    log(Separator(), 2);
}

bool SaveConfigurationIfChanged()
{
    KIVConfiguration &config = AppConfiguration();
    if (!config.ChangeWasMade())
        return true;
    if (config.DecryptionFailed()) {
        ShowActivity(config.SaveRefusedText(), 0);
        return false;
    }
    config.setEncryptData(
        config.item(QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG")).toUpper() == QLatin1String("YES"));
    // Whether to ask is decided by the file on disk, not by the values this
    // change has just set: switching protection off is a change that needs
    // the password too. Switching it on sets the password through the
    // change-password prompt before, so a file without protection asks none.
    if (config.savedItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG")) == QLatin1String("YES")) {
        if (!AppUi().askConfigurationPassword())
            return false;
    }
    if (!config.SaveConfig()) {
        // The window's message only says that the save failed; the activity
        // list says why (another program saved the file meanwhile, ...).
        if (!config.LastSaveError().isEmpty())
            ShowActivity(config.LastSaveError(), 0);
        return false;
    }
    ShowActivity(QStringLiteral("Configuration saved to ") + config.path(), 0);
    return true;
}
