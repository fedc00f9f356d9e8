#pragma once

#include "config/HashTable.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>

class KIVLoggerTXT;

// All settings as text values under upper-case backslash key paths
// ("OPTIONS\LOG_VERBOSITY"), kept in a HashTable and persisted in one XML file
// next to the executable. Keys exist only once DefineTree has defined them;
// the file only supplies values. The "data" element can be stored encrypted
// (libsodium secretbox, key derived from the configuration secret with
// Argon2id, or a random key file).
class KIVConfiguration final
{
public:
    // Where the secret that protects the data element comes from.
    struct Secret
    {
        enum class Source { Environment, KeyFile, RandomKeyFile, BuiltIn };
        Source source = Source::BuiltIn;
        // The passphrase (for a random key file: its first line, which only
        // the form written before Argon2id was used can need).
        QString passphrase;
        // The 32 bytes of a random key file, used as the key itself.
        QByteArray key;
    };

    KIVConfiguration();

    void setPath(const QString &path); // trimmed
    QString path() const;
    void setLogHandler(KIVLoggerTXT *logger);
    void setEncryptData(bool on);
    bool EncryptData() const;

    // True when the key is defined, looked up exactly as passed.
    bool ItemExists(const QString &key) const;
    // The value; an optional key that is not defined yet gives its default;
    // KivError 10781 when the key is neither defined nor optional.
    QString item(const QString &key) const;
    // Sets the value and ChangeWasMade (an optional key becomes defined, so
    // a save writes it); KivError 10781 when undefined.
    void setItem(const QString &key, const QString &value);
    bool ChangeWasMade() const;
    void setChangeWasMade(bool changed);
    // The value as the file held it at the last successful read or save
    // (the value in memory when the file was neither read nor saved): what
    // the configuration password protects is decided by the file, never by
    // a value changed in memory since.
    QString savedItem(const QString &key) const;

    bool ReadConfig();
    // The reason of the last failed ReadConfig, for messages outside the log.
    QString LastReadError() const { return m_lastReadError; }
    // When set, a data element that cannot be decrypted fails ReadConfig
    // (unattended runs must not go on with default settings); otherwise the
    // read goes on and the keys keep the values they had.
    void setFailOnDecryptError(bool on) { m_failOnDecryptError = on; }
    // True after a read whose data element could not be decrypted, until a
    // later read succeeds: SaveConfig then refuses to write, because it
    // would put defaults over the settings that file still holds.
    bool DecryptionFailed() const { return m_decryptionFailed; }
    // The line with which a save is refused after a failed decryption.
    QString SaveRefusedText() const;
    // The line with which a save is refused when the file changed on disk.
    QString ChangedOnDiskText() const;
    // Writes the file readable by its owner and group only (a new file
    // 0640; an existing file keeps its owner, its group and its mode without
    // the rights of others). Refuses, with LastSaveError, when the file on
    // disk is no longer the one last read or saved here: another window or
    // a command-line action saved it meanwhile, and writing the values held
    // here would undo that save.
    bool SaveConfig();
    // The reason of the last refused or failed SaveConfig; empty after a
    // successful one.
    QString LastSaveError() const { return m_lastSaveError; }
    // Defines a key (trimmed, upper case) with its default; no effect when it exists.
    void DefineTree(const QString &key, const QString &defaultValue);
    // Declares a key that the default file does not hold: it reads as its
    // default until a file that holds it is read (or it is set), and from
    // then on it is defined like any other key, so saving keeps it.
    void DefineOptional(const QString &key, const QString &defaultValue);
    // Writes every key and value at level 2 when the verbosity is above 1;
    // secrets are masked.
    void dumpConfiguration();

    // All keys in enumeration order (the file's element order).
    QList<QString> keys() const;

    // The secret that protects the data element: the environment variable
    // NORVTAMO_CONFIG_KEY (a passphrase); else the key file
    // <program folder>/<exe>.configkey, which is the key itself when it holds
    // exactly 32 bytes and otherwise a passphrase on its first line; else
    // the built-in passphrase.
    Secret ConfigSecret() const;
    // The passphrase of ConfigSecret.
    QString ConfigKey() const;
    QString KeyFilePath() const;
    // True for keys whose value is a secret (the last name ends with
    // PASSWORD or PWD): masked in the dump.
    static bool IsSecretKey(const QString &key);
    // True for keys whose value holds connection-string items that may carry
    // a secret (*_CUSTOMIZATION(S), CONNECTION_ALIVE_STRATEGY_CUSTOM): the
    // dump masks those items' secrets.
    static bool HoldsConnectionItems(const QString &key);
    // A value as the dump and "config show" print it: a secret's value as
    // "********" (an empty one stays empty), the secrets of a
    // connection-items value masked.
    static QString MaskedValue(const QString &key, const QString &value);

private:
    bool ReadFileBytes(QByteArray &bytes, QString &error) const;
    // Parses the file's bytes; with an openError the file could not be read.
    bool LoadXML(QDomDocument &doc, const QByteArray &bytes, const QString &openError);
    bool ValidateXMLformat(QDomElement &root, bool &decryptFailed);
    bool XMLtoTreeHash(QDomElement &data);
    bool TreeHashToXML(QDomDocument &doc, QDomElement &data);
    bool CreateDefaultConfigFile();
    bool BuildTree(QDomDocument &doc, QDomElement &specElement, QDomElement &data);
    bool SaveXML(const QDomDocument &doc, const QString &path);
    bool WriteKeepingOwnership(const QByteArray &text, const QString &path, QString &error);
    bool EncryptTree(QDomDocument &doc, QDomElement &data);
    bool DecryptTree(QDomDocument &doc, QDomElement &data);
    void log(const QString &text, int level) const;
    QString NormalisedDefinedKey(const QString &key) const;
    void RememberSavedValues();
    // Notes what the last successful read or save left in memory, so that
    // a read of the same file into the same keys and values can be skipped.
    void RememberState(bool plainFile);
    bool HoldsWhatFileGives(const QByteArray &bytes) const;

    HashTable<QString> m_treeHash;
    // Optional keys and their defaults (upper case).
    QHash<QString, QString> m_optionalKeys;
    QString m_path;
    QDomDocument m_document;
    KIVLoggerTXT *m_logHandler = nullptr;
    QString m_builtInKey;
    QString m_lastReadError;
    QString m_lastSaveError;
    // The file's bytes as this object last read or wrote them; empty when it
    // has done neither (then a save has nothing to compare with). A file a
    // read accepts is never empty. Kept whole rather than as a digest: the
    // file is small and comparing it costs less than hashing it at each read.
    QByteArray m_fileBytes;
    // Every key's value as read from or written to the file (upper-case keys).
    QHash<QString, QString> m_savedValues;
    // The bytes of a plain file that the last successful read or save left
    // in memory as it is (empty otherwise), and the number of optional keys
    // declared then.
    QByteArray m_stateBytes;
    qsizetype m_stateOptionalKeys = -1;
    bool m_encryptData = false;
    bool m_changeWasMade = false;
    bool m_failOnDecryptError = false;
    bool m_decryptionFailed = false;
};

// The own text of an element (its direct text children, not those of its
// descendants), and setting it without touching the child elements.
QString ElementOwnText(const QDomElement &element);
void SetElementOwnText(QDomDocument &doc, QDomElement &element, const QString &text);

// Saves the configuration when something changed, after the password prompt
// when "OPTIONS\PASSWORD_PROTECT_CONFIG" is "YES". Used by the save commands
// of the main window and the settings dialogs.
bool SaveConfigurationIfChanged();
