// The value, row-table and comment interfaces against the target kit's
// stored procedures: every sub-daily interval and the daily table.

#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "support/TestApp.h"
#include "target/CommentsInt.h"
#include "target/ConnectionManager.h"
#include "target/DataDDInt.h"
#include "target/DatatblInt.h"
#include "TargetKit.h"

#include <QTest>

#include <memory>

namespace {
// init sets this as the audit user before every test, and the tests expect it back in each audit
// field read.
const QString kUser = QStringLiteral("COLLECTOR1");
}

class TestValueInterfaces : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestApp> m_app;
    // One facility connection shared by every slot: opened in initTestCase, closed in
    // cleanupTestCase.
    KivConnection m_cn;

    // Returns the first column of the first row, or a default KivVariant when the query yields no
    // rows.
    KivVariant scalar(const QString &sql)
    {
        KivRecordset rs;
        rs.Open(sql, m_cn, adOpenStatic, adLockReadOnly);
        return rs.isEOF() ? KivVariant() : rs.field(0);
    }

private slots:
    // Builds the kit and opens the shared connection to fac1 through the manager, in lower case.
    void initTestCase()
    {
        m_app = std::make_unique<TestApp>();
        QString error;
        QVERIFY2(targetkit::create(1, QString(), &error), qPrintable(error));
        targetkit::configure(m_app->config());
        ConnectionManager cm;
        QVERIFY(InitConnectionManager(cm));
        cm.ConfigCnn4FACILITY(m_cn, QStringLiteral("fac1"));
        m_cn.Open();
    }
    // Runs before every test function and every data row.
    void init() { App().LastAuditUserDetected = kUser; }
    void cleanupTestCase()
    {
        m_cn.Close();
        m_app.reset();
    }

    // Minutes per interval is 1440 divided by the count, for example 96 gives 15 with code F. The
    // last row is the exception: a count of 1 reports code H and 1440 minutes.
    void intervals_data()
    {
        QTest::addColumn<int>("perDay");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("minutes");
        QTest::newRow("4 hours") << 6 << QStringLiteral("4") << 240;
        QTest::newRow("hour") << 24 << QStringLiteral("H") << 60;
        QTest::newRow("30 minutes") << 48 << QStringLiteral("3") << 30;
        QTest::newRow("15 minutes") << 96 << QStringLiteral("F") << 15;
        QTest::newRow("5 minutes") << 288 << QStringLiteral("5") << 5;
        QTest::newRow("minute") << 1440 << QStringLiteral("1") << 1;
        QTest::newRow("a daily count uses the hourly procedures") << 1 << QStringLiteral("H") << 1440;
    }

    void writeSeekDeleteForcedAndComments_data() { intervals_data(); }
    void writeSeekDeleteForcedAndComments()
    {
        QFETCH(int, perDay);
        QFETCH(QString, code);
        QFETCH(int, minutes);
        // A distinct variable per row, for example 1096 for 15 minutes. The table name follows the
        // code, so F gives dataddf, and the daily row shares datadd h with the hourly row under
        // another varid.
        const qint32 varid = 1000 + perDay;
        const QString table = QStringLiteral("datadd") + code.toLower();
        DataDDInt dd;
        dd.ConnectTo(&m_cn, perDay);
        QCOMPARE(dd.IntervalCode(), code);
        QCOMPARE(dd.GetMinutesPerInterval(), minutes);
        QCOMPARE(dd.GetCurrentIntervalsInDay(), perDay);
        QVERIFY(dd.NoMatch());

        // For 15 minutes, 10:37:20 gives a slot start of 10:30.
        const KivDate S = dd.GetSlotStartDateTime(KivDate::fromParts(2024, 3, 10, 10, 37, 20));
        KivDate dateOut = KivDate::fromParts(1999, 1, 1);
        // These sentinel values show which outputs a seek leaves untouched.
        KivVariant value(-1.0);
        QString text = QStringLiteral("untouched");
        QString auditUser;
        KivDate auditTime;
        qint32 status = -5, forced = -5;

        // an empty slot: NoMatch and every output left as it was
        dd.SeekData(S, varid, dateOut, value, text, &auditUser, &auditTime, &status, &forced);
        QVERIFY(dd.NoMatch());
        QCOMPARE(text, QStringLiteral("untouched"));
        QCOMPARE(status, -5);

        // The stored text comes back trimmed: "  first  " becomes "first".
        dd.WriteData(S, S, varid, 12.5, QStringLiteral("  first  "), 3);
        dd.SeekData(S, varid, dateOut, value, text, &auditUser, &auditTime, &status, &forced);
        QVERIFY(!dd.NoMatch());
        QCOMPARE(value.toDouble(), 12.5);
        QCOMPARE(text, QStringLiteral("first"));
        QCOMPARE(dateOut, S);
        QCOMPARE(auditUser, kUser);
        QVERIFY(auditTime > KivDate::fromParts(2020, 1, 1));
        QCOMPARE(status, 3);
        QCOMPARE(forced, 0);

        // the write replaces the slot's value, also under another stamp in it
        const KivDate inside = minutes > 1 ? S.addMinutes(minutes - 1) : S.addSecs(30);
        dd.WriteData(S, inside, varid, 13.0, QString(), 4);
        dd.WriteData(S.addMinutes(minutes), S.addMinutes(minutes), varid, 99.0, QString(), 4); // next slot
        dd.SeekData(S, varid, dateOut, value, text, &auditUser, &auditTime, &status, &forced);
        QCOMPARE(value.toDouble(), 13.0);
        QCOMPARE(dateOut, inside);
        QCOMPARE(text, QString());
        QCOMPARE(status, 4);
        QCOMPARE(
            scalar(QStringLiteral("select count(*) from %1 where varid = %2").arg(table).arg(varid)).toInt(),
            2);

        // forced: set through any date inside the slot, kept by later writes
        dd.SetForced(inside, varid, 1);
        dd.WriteData(S, S, varid, 14.0, QStringLiteral("again"), 4);
        // Null pointers skip the optional outputs.
        dd.SeekData(S, varid, dateOut, value, text, nullptr, nullptr, nullptr, &forced);
        QCOMPARE(forced, 1);
        QCOMPARE(value.toDouble(), 14.0);

        // comments
        QString comment = QStringLiteral("none");
        dd.SeekComment(S, varid, comment);
        QVERIFY(dd.NoMatch());
        QCOMPARE(comment, QStringLiteral("none"));
        // Non-ASCII text must round-trip unchanged.
        dd.WriteComment(S, S, varid, QStringLiteral("pump ✓ checked"));
        QString commentUser;
        KivDate commentTime;
        dd.SeekComment(S, varid, comment, &commentUser, &commentTime);
        QVERIFY(!dd.NoMatch());
        QCOMPARE(comment, QStringLiteral("pump ✓ checked"));
        QCOMPARE(commentUser, kUser);
        QVERIFY(commentTime > KivDate::fromParts(2020, 1, 1));
        dd.DeleteComment(S, varid);
        dd.SeekComment(S, varid, comment);
        QVERIFY(dd.NoMatch());

        // Deletes only slot S: the next slot's 99 remains.
        dd.DeleteData(S, varid);
        dd.SeekData(S, varid, dateOut, value, text);
        QVERIFY(dd.NoMatch());
        dd.SeekData(S.addMinutes(minutes), varid, dateOut, value, text);
        QVERIFY(!dd.NoMatch());
        QCOMPARE(value.toDouble(), 99.0);
    }

    void seekNextGivesTheNthValue()
    {
        DataDDInt dd;
        dd.ConnectTo(&m_cn, 288);
        const qint32 varid = 7001;
        const KivDate hour = KivDate::fromParts(2024, 3, 11, 9);
        // Written out of order: :50, :05 and :20, plus :60, which lies past the range end.
        // SeekNext returns the nth by date.
        dd.WriteData(hour.addMinutes(50), hour.addMinutes(50), varid, 3.0, QStringLiteral("c"), 1);
        dd.WriteData(hour.addMinutes(5), hour.addMinutes(5), varid, 1.0, QStringLiteral("a"), 1);
        dd.WriteData(hour.addMinutes(20), hour.addMinutes(20), varid, 2.0, QStringLiteral("b"), 2);
        dd.WriteData(hour.addMinutes(60), hour.addMinutes(60), varid, 4.0, QStringLiteral("d"), 1); // outside

        KivDate dateOut;
        KivVariant value;
        QString text, user;
        KivDate auditTime;
        qint32 status = 0, forced = 0;
        dd.SeekNext(
            hour, hour.addMinutes(60), varid, dateOut, value, text, 2, &user, &auditTime, &status, &forced);
        QVERIFY(!dd.NoMatch());
        QCOMPARE(value.toDouble(), 2.0);
        QCOMPARE(dateOut, hour.addMinutes(20));
        QCOMPARE(text, QStringLiteral("b"));
        QCOMPARE(status, 2);
        QCOMPARE(user, kUser);
        dd.SeekNext(hour, hour.addMinutes(60), varid, dateOut, value, text, 0); // 0 asks for the first
        QCOMPARE(value.toDouble(), 1.0);
        dd.SeekNext(hour, hour.addMinutes(60), varid, dateOut, value, text, 3);
        QCOMPARE(value.toDouble(), 3.0);
        // Only three values fall in range, so n = 4 gives NoMatch and leaves the outputs at their
        // previous values.
        dd.SeekNext(hour, hour.addMinutes(60), varid, dateOut, value, text, 4);
        QVERIFY(dd.NoMatch());
        QCOMPARE(value.toDouble(), 3.0);
    }

    void setStatusWritesOnlyAChange()
    {
        DataDDInt dd;
        dd.ConnectTo(&m_cn, 96);
        const qint32 varid = 7002;
        const KivDate S = KivDate::fromParts(2024, 3, 12, 10, 15);
        dd.WriteData(S, S.addMinutes(3), varid, 5.5, QStringLiteral("kept"), 5);
        // Backdating the audit fields shows whether a later SetStatus wrote anything.
        m_cn.Execute(
            QStringLiteral("update dataddf set audittimestamp = '2001-01-01', audituser = 'OLD' where "
                           "varid = %1")
                .arg(varid));
        // S+7 lies in the same 10:15 slot as the value written at S+3.
        dd.SetStatus(S.addMinutes(7), varid, 5); // same status: nothing written
        QCOMPARE(
            scalar(QStringLiteral("select audittimestamp from dataddf where varid = %1").arg(varid)).toDate(),
            KivDate::fromParts(2001, 1, 1));
        // A changed status updates only the status and the audit fields; value, text and date stay
        // as they were.
        dd.SetStatus(S.addMinutes(7), varid, 6);
        KivDate dateOut, auditTime;
        KivVariant value;
        QString text, user;
        qint32 status = 0;
        dd.SeekData(S, varid, dateOut, value, text, &user, &auditTime, &status);
        QCOMPARE(status, 6);
        QCOMPARE(value.toDouble(), 5.5);
        QCOMPARE(text, QStringLiteral("kept"));
        QCOMPARE(dateOut, S.addMinutes(3));
        QCOMPARE(user, kUser);
        QVERIFY(auditTime > KivDate::fromParts(2020, 1, 1));
        // on a slot without a value it writes nothing
        dd.SetStatus(S.addMinutes(60), varid, 6);
        QCOMPARE(
            scalar(QStringLiteral("select count(*) from dataddf where varid = %1").arg(varid)).toInt(), 1);
    }

    void setStatusSwallowsErrorsOthersRaise()
    {
        KivConnection closed;
        DataDDInt dd;
        dd.ConnectTo(&closed, 24);
        // SetStatus on a closed connection raises nothing, while WriteData on it and SeekData
        // without any connection both throw KivError.
        dd.SetStatus(KivDate::fromParts(2024, 1, 1), 1, 1);
        QVERIFY_THROWS_EXCEPTION(KivError,
            dd.WriteData(
                KivDate::fromParts(2024, 1, 1), KivDate::fromParts(2024, 1, 1), 1, 1.0, QString(), 1));
        DataDDInt unconnected;
        KivDate d;
        KivVariant v;
        QString t;
        QVERIFY_THROWS_EXCEPTION(KivError, unconnected.SeekData(KivDate(), 1, d, v, t));
    }

    void slotStart_data()
    {
        QTest::addColumn<int>("perDay");
        QTest::addColumn<KivDate>("date");
        QTest::addColumn<KivDate>("start");
        // Four-hour slots start at 0, 4, 8, 12, 16 and 20, so 19:59 falls in the slot starting at
        // 16:00.
        QTest::newRow("4 hours at 19:59")
            << 6 << KivDate::fromParts(2024, 1, 5, 19, 59) << KivDate::fromParts(2024, 1, 5, 16);
        QTest::newRow("5 minutes at 10:37")
            << 288 << KivDate::fromParts(2024, 1, 5, 10, 37, 59) << KivDate::fromParts(2024, 1, 5, 10, 35);
        QTest::newRow("30 minutes at 10:30")
            << 48 << KivDate::fromParts(2024, 1, 5, 10, 30) << KivDate::fromParts(2024, 1, 5, 10, 30);
        QTest::newRow("15 minutes at 10:44:59")
            << 96 << KivDate::fromParts(2024, 1, 5, 10, 44, 59) << KivDate::fromParts(2024, 1, 5, 10, 30);
        // The time is rounded to the second before the slot is taken: 10:37:59.500 becomes
        // 10:38:00. In the next row, 23:59:59.600 rounds up to midnight of the next day.
        QTest::newRow("minute rounds to the second")
            << 1440 << KivDate::fromParts(2024, 1, 5, 10, 37, 59, 500)
            << KivDate::fromParts(2024, 1, 5, 10, 38);
        QTest::newRow("hour: rounding carries into the next day")
            << 24 << KivDate::fromParts(2024, 1, 5, 23, 59, 59, 600) << KivDate::fromParts(2024, 1, 6);
        // A count outside the listed ones gives the start of the day.
        QTest::newRow("any other count: the day")
            << 7 << KivDate::fromParts(2024, 1, 5, 13, 10) << KivDate::fromParts(2024, 1, 5);
    }
    void slotStart()
    {
        QFETCH(int, perDay);
        QFETCH(KivDate, date);
        QFETCH(KivDate, start);
        DataDDInt dd;
        // No connection is needed, because the slot start is computed locally.
        dd.ConnectTo(nullptr, perDay);
        QCOMPARE(dd.GetSlotStartDateTime(date), start);
    }

    void dailyValues()
    {
        DatatblInt day;
        day.Connect(&m_cn);
        QVERIFY(day.NoMatch());
        const qint32 varid = 8001;
        const KivDate D = KivDate::fromParts(2024, 4, 2);
        KivVariant value(-1.0);
        QString text = QStringLiteral("untouched"), user;
        KivDate auditTime;
        qint32 forced = 7, status = -1;
        // With no match, forced is reset to 0 while text and status keep their sentinels.
        day.SeekDateVarId(D, varid, value, text, &user, &auditTime, &forced, &status);
        QVERIFY(day.NoMatch());
        QCOMPARE(forced, 0);
        QCOMPARE(text, QStringLiteral("untouched"));
        QCOMPARE(status, -1);

        day.WriteData(D, varid, 1.25, QStringLiteral(" abc "), 2);
        // Any time within the day finds the day's row, here 23:00.
        day.SeekDateVarId(D.addHours(23), varid, value, text, &user, &auditTime, &forced, &status);
        QVERIFY(!day.NoMatch());
        QCOMPARE(value.toDouble(), 1.25);
        QCOMPARE(text, QStringLiteral("abc"));
        QCOMPARE(user, kUser);
        QCOMPARE(status, 2);

        // A NULL text must come back as an empty string, and the old timestamp shows whether
        // SetStatus writes.
        m_cn.Execute(
            QStringLiteral("update datatbl set textvalue = NULL, audittimestamp = '2001-01-01' where "
                           "varid = %1")
                .arg(varid));
        day.SeekDateVarId(D, varid, value, text);
        QCOMPARE(text, QString());

        day.SetStatus(D, varid, 2);
        QCOMPARE(
            scalar(QStringLiteral("select audittimestamp from datatbl where varid = %1").arg(varid)).toDate(),
            KivDate::fromParts(2001, 1, 1));
        day.SetStatus(D, varid, 3);
        day.SeekDateVarId(D, varid, value, text, &user, &auditTime, &forced, &status);
        QCOMPARE(status, 3);
        QCOMPARE(value.toDouble(), 1.25);
        QVERIFY(auditTime > KivDate::fromParts(2020, 1, 1));

        // Forced survives the next write, as in the sub-daily tables.
        day.SetForced(D, varid, 1);
        day.WriteData(D, varid, 2.5, QString(), 3);
        day.SeekDateVarId(D, varid, value, text, &user, &auditTime, &forced, &status);
        QCOMPARE(forced, 1);
        QCOMPARE(value.toDouble(), 2.5);

        // Any time within the day deletes that day's row.
        day.deletedtbl(D.addHours(5), varid);
        day.SeekDateVarId(D, varid, value, text);
        QVERIFY(day.NoMatch());
    }

    void dailyComments()
    {
        CommentsInt comments;
        comments.Connect(&m_cn);
        const KivDate D = KivDate::fromParts(2024, 4, 3, 8, 30);
        // Two writes on the same day leave a single row holding the second text, and its datestamp
        // is the date alone, 2024-04-03.
        comments.WriteData(D, 8002, QStringLiteral("valve replaced"));
        comments.WriteData(D, 8002, QStringLiteral("valve replaced, flushed"));
        KivRecordset rs;
        rs.Open(QStringLiteral("select datestamp, commenttext, audituser from cmts where varid = 8002"), m_cn,
            adOpenStatic, adLockReadOnly);
        QCOMPARE(rs.RecordCount(), 1);
        QCOMPARE(rs.field(QStringLiteral("datestamp")).toDate(), KivDate::fromParts(2024, 4, 3));
        QCOMPARE(
            rs.field(QStringLiteral("commenttext")).toString(), QStringLiteral("valve replaced, flushed"));
        QCOMPARE(rs.field(QStringLiteral("audituser")).toString(), kUser);
        QString comment, user;
        KivDate when;
        // The test expects NoMatch here and comment left empty.
        comments.Seekcmts(D, 8002, comment, user, when);
        QVERIFY(comments.NoMatch());
        QVERIFY(comment.isEmpty());
        // deletecmts removes the day's row, so the count drops to 0.
        comments.deletecmts(D, 8002);
        QCOMPARE(scalar(QStringLiteral("select count(*) from cmts where varid = 8002")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestValueInterfaces)
#include "tst_valueinterfaces.moc"
