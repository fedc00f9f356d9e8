#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The service's metrics in the text format of the Prometheus exposition
// (what node_exporter's textfile collector reads). The file is rewritten
// whole after every run; the counters and the per-facility and last-success
// timestamps are read back from the previous file first, so they carry over
// from one process (a single run) to the next.
struct HealthMetrics
{
    static const QString kFileName;

    // Counters, by label value: runs by result ("success", "failure"),
    // failures by kind ("source", "target", "validation", "write").
    QMap<QString, qint64> runsTotal;
    QMap<QString, qint64> failuresTotal;
    qint64 valuesWrittenTotal = 0;
    qint64 sourceReadsTotal = 0;

    // Seconds since 1970 (UTC); absent until there was such a run.
    std::optional<double> lastRunTimestamp;
    std::optional<double> lastSuccessTimestamp;
    std::optional<bool> lastRunSuccess;
    std::optional<double> lastRunDurationSeconds;
    QMap<QString, double> facilityLastRunTimestamp;

    bool healthy = true;

    // Every known series (the counters' labels included, at 0) with its HELP
    // and TYPE lines.
    QByteArray toText() const;
    // Reads a file's text back; nothing, with the reason, when a line is not
    // a well-formed sample or a known series has an impossible value.
    static std::optional<HealthMetrics> fromText(const QByteArray &text, QString *error);
};

// The result of reading the previous metrics file.
struct MetricsFileRead
{
    enum class State { Missing, Read, Damaged };
    State state = State::Missing;
    HealthMetrics metrics;
    // Why a damaged file could not be read.
    QString error;
};

MetricsFileRead ReadMetricsFile(const QString &path);
// Replaces the file atomically (a reader sees the old file or the new one,
// never a part), readable by every local user (0644) whatever the umask:
// the metrics are no secret and the exporter runs as another user.
bool WriteMetricsFile(const QString &path, const HealthMetrics &metrics, QString *error);
