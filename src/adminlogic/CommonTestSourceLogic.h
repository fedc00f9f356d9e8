#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QList>
#include <QString>

#include <optional>

// What the read test's plot shows: the readings of the tested tag over the
// window the request read, the minutes a filter tag kept (each one minute
// long) and the computed value.
struct ReadTestPlot
{
    struct Point
    {
        KivDate date;
        double value = 0.0;
        friend bool operator==(const Point &, const Point &) = default;
    };

    KivDate windowStart;
    KivDate windowEnd;
    QList<Point> readings;
    bool filtered = false;
    QList<KivDate> keptMinutes;
    std::optional<double> value;

    bool isEmpty() const { return readings.isEmpty() && !value; }
};

// The source read test without its widgets: one request of the source
// object with the values typed by the user, its result message, and the
// data of the plot beside it. A command-line action uses the same object:
//
//     CommonTestSourceLogic read;
//     read.stat = "TWA"; read.stag = "FT-101"; read.dateS = ...; read.dateE = ...;
//     const auto result = read.ReadDouble();   // also fills read.plot
class CommonTestSourceLogic final
{
public:
    enum class Outcome { InvalidInput, ConnectionFailed, Value };
    struct Result
    {
        Outcome outcome = Outcome::InvalidInput;
        KivVariant value; // Null when the slot has no value
    };

    // The fields, with their initial values.
    QString stat = QStringLiteral("AVERAGE");
    QString stag = QStringLiteral("BIO_FIT_6001_1");
    KivDate dateS = KivDate::fromParts(2002, 1, 14);
    KivDate dateE = KivDate::fromParts(2002, 1, 15);
    QString filterOp;
    QString filterTag;
    QString filterValue;
    QString highRange;
    QString lowRange;
    QString deadBand;

    // The plot of the last double read (empty before one, and after a read
    // that failed validation or could not connect).
    ReadTestPlot plot;

    // One request through a new source object; the object and its connection
    // are released before it returns.
    Result ReadDouble();
    Result ReadText();
    // The two buttons, with their messages.
    void TestReadDoubleCommand();
    void TestReadStringCommand();
    // The message of a result, and showing it (titled when it is a value).
    static QString MessageText(const Result &result);
    static void ShowResult(const Result &result, const QString &title);

    // The display text of a date field ("MM/dd/yyyy HH:mm:ss").
    static QString DateFieldFormat() { return QStringLiteral("MM/dd/yyyy HH:mm:ss"); }

private:
    Result read(bool text);
    void readPlot(const KivVariant &value);
};
