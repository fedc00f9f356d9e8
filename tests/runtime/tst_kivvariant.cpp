#include "runtime/KivVariant.h"
#include "support/TestPrinters.h"

#include <QTest>

// Text that settings and records hold, read as numbers and as Booleans. A
// number is finite: "nan" and "inf" (which QString::toDouble accepts) are no
// numbers, so a setting holding them is corrected or refused like "abc".
class tst_KivVariant : public QObject
{
    Q_OBJECT

private slots:
    void textAsNumber_data();
    void textAsNumber();
};

void tst_KivVariant::textAsNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("boolean");
    QTest::newRow("whole") << "12" << true << 12.0 << true;
    QTest::newRow("blanks and fraction") << " 2.5 " << true << 2.5 << true;
    QTest::newRow("exponent") << "-1E3" << true << -1000.0 << true;
    QTest::newRow("zero") << "0" << true << 0.0 << false;
    QTest::newRow("true in any case") << "True" << false << 0.0 << true;
    QTest::newRow("word") << "abc" << false << 0.0 << false;
    QTest::newRow("empty") << "" << false << 0.0 << false;
    QTest::newRow("nan") << "nan" << false << 0.0 << false;
    QTest::newRow("NaN") << "NaN" << false << 0.0 << false;
    QTest::newRow("inf") << "inf" << false << 0.0 << false;
    QTest::newRow("-Infinity") << "-Infinity" << false << 0.0 << false;
    QTest::newRow("beyond double") << "1e400" << false << 0.0 << false;
}

void tst_KivVariant::textAsNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, number);
    QFETCH(bool, boolean);
    const KivVariant v(text);
    QCOMPARE(v.isNumeric(), numeric);
    bool ok = !numeric;
    QCOMPARE(v.toDouble(&ok), number);
    QCOMPARE(ok, numeric);
    ok = !numeric;
    QCOMPARE(v.toInt(&ok), static_cast<qint64>(number));
    QCOMPARE(ok, numeric);
    QCOMPARE(v.toBool(), boolean);
}

QTEST_GUILESS_MAIN(tst_KivVariant)
#include "tst_kivvariant.moc"
