/*
 * Opens a definition package with libzip only after checking, from the raw end record, that it
 * declares few enough entries, then refuses it whole if any entry name could lead outside the
 * target folder or any entry is a Unix symbolic link. Only an archive that passed every check is
 * kept in Impl, so contains and extract never work on a refused one. Each extract streams one
 * named entry into a new local file and adds its bytes to m_extractedBytes, which close resets.
 * Every refusal goes through fail, which records the number and text.
 */
#include "publish/DefinitionArchive.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace {

QString LibzipText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

QString LibzipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = LibzipText(&error);
    // The message has already been copied into the QString, so freeing the error afterwards loses
    // nothing.
    zip_error_fini(&error);
    return text;
}

bool IsSymbolicLink(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // An entry whose attributes cannot be read is treated as no link.
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    // Unix archivers keep the file mode in the upper half of the attributes.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

QString TooManyEntriesText(qint64 count)
{
    return QStringLiteral("The package holds %1 entries (a definition package has at most %2); it was not "
                          "extracted.")
        .arg(count)
        .arg(DefinitionArchive::kMaxEntries);
}

quint64 LittleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    // Reads size bytes from at, least significant first: the bytes 05 00 give 5. The caller keeps
    // at + size inside bytes.
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

// The entry count of the zip's end of central directory record (or of its
// zip64 record); -1 when none is found, which libzip then reports.
qint64 DeclaredEntryCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    constexpr qint64 kEndRecord = 22;
    constexpr qint64 kMaxComment = 65535;
    // The end record is 22 bytes plus a comment of at most 65535, so it lies within the last 65557
    // bytes. A shorter file is read whole; one under 22 bytes cannot hold the record.
    const qint64 tailSize = std::min(file.size(), kEndRecord + kMaxComment);
    if (tailSize < kEndRecord || !file.seek(file.size() - tailSize))
        return -1;
    const QByteArray tail = file.read(tailSize);
    // The last signature is taken because the record stands at the end. A match with fewer than 22
    // bytes after it is no valid record.
    const qsizetype end = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + kEndRecord > tail.size())
        return -1;
    // Offset 10 of the end record holds the total entry count; 0xFFFF means the count is kept in
    // the zip64 record instead.
    const quint64 entries = LittleEndian(tail, end + 10, 2);
    if (entries != 0xFFFF)
        return static_cast<qint64>(entries);
    // Zip64: the locator stands right before the end record.
    const qsizetype locator = end - 20;
    // The zip64 locator must start 20 bytes before the end record. Its bytes 8 to 15 give the file
    // offset of the zip64 end record.
    if (locator < 0 || tail.mid(locator, 4) != QByteArrayLiteral("PK\x06\x07"))
        return -1;
    const quint64 recordAt = LittleEndian(tail, locator + 8, 8);
    if (recordAt > static_cast<quint64>(file.size()) || !file.seek(static_cast<qint64>(recordAt)))
        return -1;
    const QByteArray record = file.read(56);
    if (record.size() < 56 || !record.startsWith(QByteArrayLiteral("PK\x06\x06")))
        return -1;
    // Bytes 32 to 39 of the zip64 record hold the entry count. A count beyond qint64's range is
    // clamped, so it still exceeds kMaxEntries.
    return static_cast<qint64>(
        std::min<quint64>(LittleEndian(record, 32, 8), std::numeric_limits<qint64>::max()));
}

} // namespace

struct DefinitionArchive::Impl
{
    // Null until open has passed every check; open sets it only as its last step.
    zip_t *archive = nullptr;
};

DefinitionArchive::DefinitionArchive()
    : d(std::make_unique<Impl>())
{ }

DefinitionArchive::~DefinitionArchive()
{
    close();
}

bool DefinitionArchive::isOpen() const
{
    return d->archive != nullptr;
}

void DefinitionArchive::close()
{
    // Also restarts the byte budget, so kMaxTotalBytes counts per opened archive.
    if (d->archive)
        zip_discard(d->archive);
    d->archive = nullptr;
    m_extractedBytes = 0;
}

// Returns false so that callers can write return fail(...).
bool DefinitionArchive::fail(int number, const KivMessage &text)
{
    m_errorNumber = number;
    m_errorText = text;
    return false;
}

bool DefinitionArchive::isUnsafeEntryName(const QString &name)
{
    // A leading slash or backslash makes the name absolute, and a name holding a NUL is refused
    // outright.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || name.contains(QChar()))
        return true;
    // A letter followed by a colon, as in C:x, names a drive.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return true;
    // Backslashes become slashes first, so both a\..\b and a/../b yield a step "..". A step such
    // as "..." is allowed.
    const QStringList steps
        = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return steps.contains(QStringLiteral(".."));
}

bool DefinitionArchive::open(const QString &path)
{
    // Any previous archive is discarded and its error cleared, so a failed open leaves the object
    // closed.
    close();
    m_errorNumber = 0;
    m_errorText = KivMessage();
    // Counted from the archive's end record before libzip reads the whole
    // central directory: a package of a million entries costs seconds and
    // hundreds of megabytes to open.
    const qint64 declaredEntries = DeclaredEntryCount(path);
    // A result of -1 (no end record found) passes here, and zip_open then reports the problem.
    if (declaredEntries > kMaxEntries)
        return fail(kTooManyEntries, TooManyEntriesText(declaredEntries));
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        return fail(code, LibzipText(code));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Checked again on libzip's own count, because the raw count may have been unavailable.
    if (count > kMaxEntries) {
        zip_discard(archive);
        return fail(kTooManyEntries, TooManyEntriesText(count));
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        // One bad entry refuses the whole package, even if that entry would never be extracted.
        // The handle is discarded, so isOpen stays false.
        if (isUnsafeEntryName(name)) {
            zip_discard(archive);
            return fail(kUnsafeEntryName,
                KivMessage(QStringLiteral("The package holds an entry with an unsafe name ('"))
                    .outside(name)
                    .text(QStringLiteral("'); it was not extracted.")));
        }
        if (IsSymbolicLink(archive, index)) {
            zip_discard(archive);
            return fail(kSymbolicLinkEntry,
                KivMessage(QStringLiteral("The package holds a symbolic link ('"))
                    .outside(name)
                    .text(QStringLiteral("'); it was not extracted.")));
        }
    }
    d->archive = archive;
    return true;
}

bool DefinitionArchive::contains(const QString &entryName) const
{
    // Names match the stored bytes exactly, with no case folding. The result is false while
    // nothing is open.
    return d->archive && zip_name_locate(d->archive, entryName.toUtf8().constData(), ZIP_FL_ENC_RAW) >= 0;
}

bool DefinitionArchive::extract(const QString &entryName, const QString &localPath, bool missingIsOk)
{
    if (!d->archive)
        return fail(ZIP_ER_INVAL, LibzipText(ZIP_ER_INVAL));
    const zip_int64_t found = zip_name_locate(d->archive, entryName.toUtf8().constData(), ZIP_FL_ENC_RAW);
    if (found < 0) {
        if (missingIsOk)
            return true;
        return fail(ZIP_ER_NOENT,
            QStringLiteral("%1: the package holds no entry '%2'.").arg(LibzipText(ZIP_ER_NOENT), entryName));
    }
    const auto index = static_cast<zip_uint64_t>(found);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->archive, index, 0, &st) != 0)
        return fail(zip_error_code_zip(zip_get_error(d->archive)), LibzipText(zip_get_error(d->archive)));
    // A size the entry does not record counts as 0.
    const qint64 declared = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
    const qint64 compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<qint64>(st.comp_size) : 0;

    // Returns true when bytes fits every limit; otherwise it records the first limit broken.
    // Example: 2 MiB from 10 KiB compressed is refused as a bomb, since 2097152 > 10240 × 100. A
    // 512 KiB entry is never ratio-checked.
    auto tooLarge = [&](qint64 bytes) {
        if (bytes > kMaxEntryBytes)
            return fail(kEntryTooLarge,
                QStringLiteral("The entry '%1' is larger than %2 MiB.")
                    .arg(entryName)
                    .arg(kMaxEntryBytes >> 20));
        if (m_extractedBytes + bytes > kMaxTotalBytes)
            return fail(kPackageTooLarge,
                QStringLiteral("The package expands to more than %1 MiB.").arg(kMaxTotalBytes >> 20));
        if (bytes >= kRatioCheckFromBytes && bytes > qMax<qint64>(compressed, 1) * kMaxCompressionRatio)
            return fail(kZipBomb,
                QStringLiteral(
                    "The entry '%1' expands more than %2 times (a zip bomb); it was not extracted.")
                    .arg(entryName)
                    .arg(kMaxCompressionRatio));
        return true;
    };
    if (!tooLarge(declared))
        return false;

    zip_file_t *entry = zip_fopen_index(d->archive, index, 0);
    if (!entry)
        return fail(zip_error_code_zip(zip_get_error(d->archive)), LibzipText(zip_get_error(d->archive)));
    QFile out(localPath);
    // NewOnly refuses an existing localPath, so no file is ever overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        zip_fclose(entry);
        return fail(
            kLocalWriteFailed, QStringLiteral("Cannot write %1: %2").arg(localPath, out.errorString()));
    }
    bool ok = true;
    qint64 written = 0;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
        if (n < 0) {
            ok = fail(zip_error_code_zip(zip_file_get_error(entry)), LibzipText(zip_file_get_error(entry)));
            break;
        }
        if (n == 0)
            break;
        written += n;
        // The declared size may lie: the limits hold for what really comes out.
        if (written > declared) {
            // Bytes beyond the declared size are never written. If they break a limit, that
            // refusal stands; otherwise the entry is refused as inconsistent.
            if (tooLarge(written))
                fail(ZIP_ER_INCONS,
                    QStringLiteral("%1: the entry '%2' is longer than it declares.")
                        .arg(LibzipText(ZIP_ER_INCONS), entryName));
            ok = false;
            break;
        }
        if (out.write(buffer, n) != n) {
            ok = fail(
                kLocalWriteFailed, QStringLiteral("Cannot write %1: %2").arg(localPath, out.errorString()));
            break;
        }
    }
    zip_fclose(entry);
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        // Only the first failure is kept. A close error is recorded only when nothing failed
        // before it.
        if (ok)
            fail(kLocalWriteFailed, QStringLiteral("Cannot write %1: %2").arg(localPath, out.errorString()));
        // The partly written file is removed, so a failed extract leaves nothing behind.
        out.remove();
        return false;
    }
    // Only fully written entries count toward kMaxTotalBytes.
    m_extractedBytes += written;
    return true;
}
