#pragma once

#include "runtime/KivMessage.h"

#include <QString>
#include <QStringList>

#include <memory>

// Reads a collector definition package (a zip archive) and extracts named
// entries into a folder of our choosing. Only the entry names the caller
// asks for are read, each is written under a local name the caller gives,
// and no path stored in the archive is ever used, so "../" and absolute
// entry names cannot place a file anywhere. Opening refuses a package that
// carries an entry with an unsafe name or a symbolic link at all: such a
// package was not made by the definition tools.
//
// Limits against packages that would fill the disk or the memory: at most
// kMaxEntries entries, at most
// kMaxEntryBytes per extracted entry, kMaxTotalBytes for everything one
// archive object extracts, and an entry of at least kRatioCheckFromBytes
// that expands more than kMaxCompressionRatio times is refused as a zip
// bomb. The limits hold against the bytes really decompressed, not only the
// sizes the archive declares.
class DefinitionArchive final
{
public:
    static constexpr qint64 kMaxEntryBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 256LL * 1024 * 1024;
    static constexpr qint64 kMaxCompressionRatio = 100;
    // A package holds six entries; a few dozen more are tolerated.
    static constexpr qint64 kMaxEntries = 64;
    // A small entry's ratio says nothing about a bomb (a page of blanks
    // compresses a thousand times): the ratio counts from this size on.
    static constexpr qint64 kRatioCheckFromBytes = 1024 * 1024;

    // Error numbers of the refusals; libzip's own failures keep its numbers
    // (ZIP_ER_*, below 100).
    enum Refusal {
        kUnsafeEntryName = 9001,
        kSymbolicLinkEntry = 9002,
        kEntryTooLarge = 9003,
        kPackageTooLarge = 9004,
        kZipBomb = 9005,
        kLocalWriteFailed = 9006,
        kTooManyEntries = 9007,
    };

    DefinitionArchive();
    ~DefinitionArchive();
    DefinitionArchive(const DefinitionArchive &) = delete;
    DefinitionArchive &operator=(const DefinitionArchive &) = delete;

    // Opens and checks the archive; false with errorNumber/errorText set.
    bool open(const QString &path);
    bool isOpen() const;
    void close();

    bool contains(const QString &entryName) const;
    // Extracts the entry named exactly entryName (letter case counts) to
    // localPath, which must not exist yet. A missing entry is an error
    // (ZIP_ER_NOENT) unless missingIsOk; then nothing is written and the
    // result is true.
    bool extract(const QString &entryName, const QString &localPath, bool missingIsOk = false);

    int errorNumber() const { return m_errorNumber; }
    QString errorText() const { return m_errorText.raw(); }
    // The same with the entry names it quotes apart from the program's text.
    const KivMessage &errorMessage() const { return m_errorText; }

    // True when an archive entry name could lead outside the folder it is
    // extracted to (absolute, a drive letter, a ".." step, a NUL).
    static bool isUnsafeEntryName(const QString &name);

private:
    bool fail(int number, const KivMessage &text);

    struct Impl;
    std::unique_ptr<Impl> d;
    qint64 m_extractedBytes = 0;
    int m_errorNumber = 0;
    KivMessage m_errorText;
};
