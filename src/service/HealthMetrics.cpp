/*
 * Turns HealthMetrics into exposition text and back, and reads and replaces the metrics file.
 * toText writes every family with its HELP and TYPE lines through Writer, filling in the fixed
 * counter labels at zero. fromText splits the text into lines, parses each one with ParseSample,
 * keeps only names starting with norvtamo_ and checks their values. ReadMetricsFile and
 * WriteMetricsFile wrap the two around SafeFile, so a caller reads the previous state, updates it
 * and writes it back whole.
 */
#include "service/HealthMetrics.h"

#include "runtime/SafeFile.h"

#include <QFileInfo>

#include <cmath>

const QString HealthMetrics::kFileName = QStringLiteral("norvtamo-r52817.prom");

namespace {

// The file holds a few dozen lines; anything far larger is not ours.
constexpr qint64 kMaxMetricsFileBytes = 1 << 20;

const QByteArray kLastRun = "norvtamo_last_run_timestamp_seconds";
const QByteArray kLastSuccess = "norvtamo_last_success_timestamp_seconds";
const QByteArray kLastRunSuccess = "norvtamo_last_run_success";
const QByteArray kRuns = "norvtamo_runs_total";
const QByteArray kFailures = "norvtamo_failures_total";
const QByteArray kValuesWritten = "norvtamo_values_written_total";
const QByteArray kSourceReads = "norvtamo_source_reads_total";
const QByteArray kDuration = "norvtamo_last_run_duration_seconds";
const QByteArray kFacilityLastRun = "norvtamo_facility_last_run_timestamp_seconds";
const QByteArray kHealthy = "norvtamo_healthy";

// Label values emitted for the run and failure counters even when nothing was counted under them,
// so each series is present from the first file on.
const QStringList kResults = {QStringLiteral("success"), QStringLiteral("failure")};
const QStringList kKinds = {QStringLiteral("source"), QStringLiteral("target"), QStringLiteral("validation"),
    QStringLiteral("write")};

// A label value as the format wants it: backslash, double quote and line
// feed escaped, so a facility name cannot end the value or start a line.
QByteArray EscapedLabel(const QString &value)
{
    // Works on the UTF-8 bytes: a byte of a multibyte character is never one of the three special
    // ASCII bytes, so it passes through unchanged.
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Fixed notation with three decimals, e.g. 1.23456 becomes "1.235" and 1700000000.5 becomes
// "1700000000.500".
QByteArray Seconds(double value)
{
    return QByteArray::number(value, 'f', 3);
}

// Builds the text strictly in call order, so each family call must come before the samples that
// belong under its HELP and TYPE lines.
class Writer
{
public:
    void family(const QByteArray &name, const char *type, const char *help)
    {
        m_text += "# HELP " + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void sample(const QByteArray &name, const QByteArray &value) { m_text += name + ' ' + value + '\n'; }
    // One label per sample, its value escaped, e.g. a facility named a"b is written as
    // facility="a\"b".
    void sample(const QByteArray &name, const char *label, const QString &labelValue, const QByteArray &value)
    {
        m_text += name + '{' + label + "=\"" + EscapedLabel(labelValue) + "\"} " + value + '\n';
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

// One sample line: name, optional labels, value (a time stamp after the
// value is allowed by the format and ignored).
struct Sample
{
    QByteArray name;
    QMap<QByteArray, QString> labels;
    double value = 0;
};

// Letters, underscore and colon are allowed anywhere, digits only after the first character; the
// parser uses the same rule for label names.
bool IsNameChar(char c, bool first)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
        || (!first && c >= '0' && c <= '9');
}

// Scans by hand: a name, an optional {label="value",...} block, whitespace, the value and an
// optional time stamp. E.g. norvtamo_runs_total{result="success"} 4 gives the name
// norvtamo_runs_total, the label result=success and the value 4; any malformed part gives nothing.
std::optional<Sample> ParseSample(const QByteArray &line)
{
    Sample s;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && IsNameChar(line[i], i == 0))
        ++i;
    if (i == 0)
        return std::nullopt;
    s.name = line.left(i);
    if (i < n && line[i] == '{') {
        ++i;
        while (i < n && line[i] != '}') {
            const qsizetype start = i;
            while (i < n && IsNameChar(line[i], i == start))
                ++i;
            const QByteArray label = line.mid(start, i - start);
            // Each label needs a non-empty name followed directly by =" ; a space around the
            // equals sign fails the line.
            if (label.isEmpty() || i + 1 >= n || line[i] != '=' || line[i + 1] != '"')
                return std::nullopt;
            i += 2;
            QByteArray value;
            while (i < n && line[i] != '"') {
                // Unescapes: \n becomes a line feed and any other escaped byte stands for itself,
                // which undoes EscapedLabel.
                if (line[i] == '\\') {
                    if (++i >= n)
                        return std::nullopt;
                    value += line[i] == 'n' ? '\n' : line[i];
                } else {
                    value += line[i];
                }
                ++i;
            }
            if (i >= n)
                return std::nullopt;
            ++i; // the closing quote
            s.labels.insert(label, QString::fromUtf8(value));
            // The comma between labels is optional, and a trailing comma just before } is
            // accepted.
            if (i < n && line[i] == ',')
                ++i;
        }
        if (i >= n)
            return std::nullopt;
        ++i; // '}'
    }
    // A line that ends after the name or the braces, or has anything but a space or tab there, is
    // not a sample.
    if (i >= n || (line[i] != ' ' && line[i] != '\t'))
        return std::nullopt;
    // simplified collapses runs of spaces and tabs, so the rest splits into the value and at most
    // a time stamp, which is neither checked nor kept.
    const QList<QByteArray> rest = line.mid(i).simplified().split(' ');
    if (rest.size() > 2 || rest.first().isEmpty())
        return std::nullopt;
    bool ok = false;
    s.value = rest.first().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return s;
}

} // namespace

// Families always come in the same order; optional gauges keep their HELP and TYPE lines but have
// no sample until set, while the counters and healthy always have one.
QByteArray HealthMetrics::toText() const
{
    Writer w;
    const auto count = [](qint64 n) { return QByteArray::number(n); };

    w.family(kLastRun, "gauge", "When the last run ended, in seconds since 1970 (UTC).");
    if (lastRunTimestamp)
        w.sample(kLastRun, Seconds(*lastRunTimestamp));
    w.family(kLastSuccess, "gauge", "When the last successful run ended, in seconds since 1970 (UTC).");
    if (lastSuccessTimestamp)
        w.sample(kLastSuccess, Seconds(*lastSuccessTimestamp));
    w.family(kLastRunSuccess, "gauge", "1 when the last run succeeded, 0 when it failed.");
    if (lastRunSuccess)
        w.sample(kLastRunSuccess, *lastRunSuccess ? "1" : "0");
    w.family(kRuns, "counter", "Runs by result.");
    // Starts from the stored map and sets success and failure to their stored count or 0; other
    // result labels stay. QMap iterates in key order, so failure is written before success.
    QMap<QString, qint64> runs = runsTotal;
    for (const QString &result : kResults)
        runs.insert(result, runsTotal.value(result));
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it)
        w.sample(kRuns, "result", it.key(), count(it.value()));
    w.family(kFailures, "counter",
        "Failures by kind: failed source requests, failed target connections and writes, variables "
        "that failed validation, CSV files that could not be uploaded.");
    QMap<QString, qint64> failures = failuresTotal;
    // The four kinds likewise come out in key order: source, target, validation, write, with any
    // other kind sorted among them.
    for (const QString &kind : kKinds)
        failures.insert(kind, failuresTotal.value(kind));
    for (auto it = failures.constBegin(); it != failures.constEnd(); ++it)
        w.sample(kFailures, "kind", it.key(), count(it.value()));
    w.family(kValuesWritten, "counter", "Values written into the target or the CSV file.");
    w.sample(kValuesWritten, count(valuesWrittenTotal));
    w.family(kSourceReads, "counter", "Source requests answered (one per slot of a variable).");
    w.sample(kSourceReads, count(sourceReadsTotal));
    w.family(kDuration, "gauge", "How long the last run took, in seconds.");
    if (lastRunDurationSeconds)
        w.sample(kDuration, Seconds(*lastRunDurationSeconds));
    w.family(kFacilityLastRun, "gauge",
        "When the import of each facility last went through all its variables, in seconds since 1970 "
        "(UTC).");
    // One sample per facility that has finished a pass; with none, the family has only its HELP
    // and TYPE lines.
    for (auto it = facilityLastRunTimestamp.constBegin(); it != facilityLastRunTimestamp.constEnd(); ++it)
        w.sample(kFacilityLastRun, "facility", it.key(), Seconds(it.value()));
    w.family(
        kHealthy, "gauge", "0 while an import has made no progress for longer than the stall time, else 1.");
    w.sample(kHealthy, healthy ? "1" : "0");
    return w.text();
}

// Builds a fresh HealthMetrics line by line: comments and blank lines are skipped, a later sample
// of a series overwrites an earlier one, and the first bad line stops the read with its 1-based
// number in error.
std::optional<HealthMetrics> HealthMetrics::fromText(const QByteArray &text, QString *error)
{
    const auto fail = [error](int lineNumber, const QString &why) -> std::optional<HealthMetrics> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        return std::nullopt;
    };
    HealthMetrics m;
    bool sawRuns = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const std::optional<Sample> s = ParseSample(line);
        if (!s)
            return fail(lineNumber, QStringLiteral("not a sample"));
        // Foreign series are skipped only after they parsed, so a malformed line of another
        // program still fails the whole file.
        if (!s->name.startsWith("norvtamo_"))
            continue;
        // Holds for every series of ours, timestamps included: negative, infinite or NaN values
        // fail the file.
        if (!std::isfinite(s->value) || s->value < 0)
            return fail(lineNumber, QStringLiteral("impossible value"));
        // Counters are rounded to the nearest integer, e.g. 2.5 and 2.6 both give 3.
        const auto counter = [&s] { return static_cast<qint64>(std::llround(s->value)); };
        // The two flag gauges accept exactly 0 or 1; 0.5 fails the file.
        const auto flag = [&s] { return s->value == 0 || s->value == 1; };
        // A norvtamo_ name matching none of these branches is dropped without error.
        if (s->name == kRuns || s->name == kFailures || s->name == kFacilityLastRun) {
            const char *label = s->name == kRuns ? "result" : s->name == kFailures ? "kind" : "facility";
            // A labelled series without its expected label fails the file; any other labels on the
            // line are ignored.
            if (!s->labels.contains(label))
                return fail(lineNumber, QStringLiteral("no %1 label").arg(QString::fromLatin1(label)));
            const QString key = s->labels.value(label);
            if (s->name == kRuns) {
                m.runsTotal.insert(key, counter());
                sawRuns = true;
            } else if (s->name == kFailures) {
                m.failuresTotal.insert(key, counter());
            } else {
                m.facilityLastRunTimestamp.insert(key, s->value);
            }
        } else if (s->name == kValuesWritten) {
            m.valuesWrittenTotal = counter();
        } else if (s->name == kSourceReads) {
            m.sourceReadsTotal = counter();
        } else if (s->name == kLastRun) {
            m.lastRunTimestamp = s->value;
        } else if (s->name == kLastSuccess) {
            m.lastSuccessTimestamp = s->value;
        } else if (s->name == kDuration) {
            m.lastRunDurationSeconds = s->value;
        } else if (s->name == kLastRunSuccess) {
            if (!flag())
                return fail(lineNumber, QStringLiteral("impossible value"));
            m.lastRunSuccess = s->value == 1;
        } else if (s->name == kHealthy) {
            if (!flag())
                return fail(lineNumber, QStringLiteral("impossible value"));
            m.healthy = s->value == 1;
        }
    }
    // Every file this program writes has the run counters.
    if (!sawRuns)
        return fail(static_cast<int>(lines.size()), QStringLiteral("no %1").arg(QString::fromLatin1(kRuns)));
    return m;
}

// Missing when nothing is at the path, Read with the parsed metrics, Damaged with the reason when
// the read or the parse fails.
MetricsFileRead ReadMetricsFile(const QString &path)
{
    MetricsFileRead read;
    const QFileInfo info(path);
    // A link whose target is gone makes exists false but isSymLink true, so it goes on to the read
    // instead of counting as missing.
    if (!info.exists() && !info.isSymLink())
        return read;
    // Never read through a link: the folder may be the service account's.
    QByteArray content;
    // The read is limited to kMaxMetricsFileBytes (1 MiB); a failed read is Damaged with
    // SafeFile's reason.
    if (!SafeFile::ReadAll(path, &content, kMaxMetricsFileBytes, &read.error)) {
        read.state = MetricsFileRead::State::Damaged;
        return read;
    }
    QString error;
    if (std::optional<HealthMetrics> metrics = HealthMetrics::fromText(content, &error)) {
        read.state = MetricsFileRead::State::Read;
        read.metrics = *metrics;
    } else {
        read.state = MetricsFileRead::State::Damaged;
        read.error = error;
    }
    return read;
}

bool WriteMetricsFile(const QString &path, const HealthMetrics &metrics, QString *error)
{
    // A temporary file beside it, renamed over it: the exporter reads the
    // folder at any moment and must never see half a file. Its name does
    // not end in ".prom", so the exporter passes it over meanwhile. The
    // rename replaces a link at the path instead of writing through it.
    if (!SafeFile::Replace(path, metrics.toText(), 0644, error))
        return false;
    return true;
}
