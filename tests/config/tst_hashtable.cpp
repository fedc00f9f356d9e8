/*
 * Qt Test cases for HashTable covering the error numbers and texts of refused calls, the key hash,
 * enumeration order, slot numbering through growth, removal and clearing, and case-insensitive
 * keys. Each data-driven pair has a _data method that fills QTest rows and a test method that
 * fetches them. The errors rows store each failing call as a std::function that runs against a
 * fresh table. The tests' own notes place a one-letter key, after SetSize(16, …), in the bucket
 * given by its character code modulo 16, and the expected key orders follow from that.
 */
#include "config/HashTable.h"
#include "support/TestPrinters.h"

#include <QTest>

#include <functional>

class tst_HashTable : public QObject
{
    Q_OBJECT

private slots:
    void errors_data();
    void errors();
    void computeHash_data();
    void computeHash();
    void enumerationIsBucketThenInsertionOrder();
    void growsByChunks();
    void removeUnlinksAndReusesSlot();
    void removeAllReusesSlotsFromTheLowest();
    void ignoreCase();
    void itemOfMissingKeyIsEmpty();
};

// Each row is a call that must throw a KivError with exactly this number and description, so
// changing a code or its wording breaks the row.
void tst_HashTable::errors_data()
{
    QTest::addColumn<std::function<void(HashTable<QString> &)>>("operation");
    QTest::addColumn<long>("number");
    QTest::addColumn<QString>("description");
    using Op = std::function<void(HashTable<QString> &)>;
    // The table under test already holds K1, so adding K1 again must be refused.
    QTest::newRow("Add of an existing key")
        << Op([](HashTable<QString> &t) { t.Add(QStringLiteral("K1"), {}); }) << 457L
        << "This key is already associated with an element of this collection";
    QTest::newRow("Remove of a missing key")
        << Op([](HashTable<QString> &t) { t.Remove(QStringLiteral("NONE")); }) << 5L
        << "Invalid procedure call or argument";
    // Changing the case mode is refused once the table holds K1.
    QTest::newRow("IgnoreCase on a filled table")
        << Op([](HashTable<QString> &t) { t.setIgnoreCase(true); }) << 1001L << "The Hash Table isn't empty";
    // The empty QString is refused as a key by every operation listed here, including the
    // lookup-only Exists and item.
    QTest::newRow("empty key: Add") << Op([](HashTable<QString> &t) { t.Add(QString(), {}); }) << 1001L
                                    << "Invalid key";
    QTest::newRow("empty key: Exists")
        << Op([](HashTable<QString> &t) { t.Exists(QString()); }) << 1001L << "Invalid key";
    QTest::newRow("empty key: item") << Op([](HashTable<QString> &t) { t.item(QString()); }) << 1001L
                                     << "Invalid key";
    QTest::newRow("empty key: Remove")
        << Op([](HashTable<QString> &t) { t.Remove(QString()); }) << 1001L << "Invalid key";
}

void tst_HashTable::errors()
{
    QFETCH(std::function<void(HashTable<QString> &)>, operation);
    QFETCH(long, number);
    QFETCH(QString, description);
    HashTable<QString> table;
    table.Add(QStringLiteral("K1"), QStringLiteral("v"));
    // QFAIL ends the row if the call returns normally; an exception of any type other than
    // KivError is not caught here and fails the test.
    try {
        operation(table);
        QFAIL("no error raised");
    } catch (const KivError &e) {
        QCOMPARE(e.number(), number);
        QCOMPARE(e.description(), description);
    }
    // Count still being 1 checks that a refused call leaves the table unchanged.
    QCOMPARE(table.Count(), 1);
}

// The rows trace the hash rule: the key becomes Latin-1 bytes, with characters outside Latin-1
// turned into '?' (0x3f), and the bytes are packed little-endian into 32-bit words that are XOR-ed
// together. For example, "ABCDE" gives the word 0x44434241 XOR the trailing byte 0x45, and in
// "ABCDABCD" the two equal words cancel to 0.
void tst_HashTable::computeHash_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint32>("hash");
    QTest::newRow("one byte") << "A" << qint32(0x41);
    QTest::newRow("one word") << "ABCD" << qint32(0x44434241);
    QTest::newRow("word and a byte") << "ABCDE" << qint32(0x44434241 ^ 0x45);
    QTest::newRow("two words") << "ABCDABCD" << qint32(0);
    QTest::newRow("key path") << "OPTIONS" << qint32(0x49071e00);
    QTest::newRow("latin-1 letter") << QStringLiteral("Z\u00e9") << qint32(0xe95a);
    QTest::newRow("outside latin-1 is '?'") << QStringLiteral("\u20ac") << qint32(0x3f);
    // A top byte of 0xff makes the packed word negative as a qint32, so the expected value is that
    // wrapped, negative number.
    QTest::newRow("high top byte") << QStringLiteral("abc\u00ff") << qint32(0xff636261u);
    // An empty key hashes to 0, even though the table's operations refuse empty keys.
    QTest::newRow("empty") << QString() << qint32(0);
}

void tst_HashTable::computeHash()
{
    QFETCH(QString, key);
    QFETCH(qint32, hash);
    QCOMPARE(HashTable<QString>::ComputeHash(key), hash);
}

void tst_HashTable::enumerationIsBucketThenInsertionOrder()
{
    HashTable<QString> table;
    table.SetSize(16, 4, 2);
    // "A" (65) and "Q" (81) share bucket 1, "B" is in bucket 2, "P" (80) in bucket 0.
    table.Add(QStringLiteral("Q"), QStringLiteral("q"));
    table.Add(QStringLiteral("B"), QStringLiteral("b"));
    table.Add(QStringLiteral("A"), QStringLiteral("a"));
    table.Add(QStringLiteral("P"), QStringLiteral("p"));
    // Keys come out bucket by bucket from bucket 0, and within bucket 1 in insertion order, so Q
    // comes before A even though A was added later and sorts first.
    QCOMPARE(table.Keys(), Strings({"P", "Q", "A", "B"}));
    QCOMPARE(table.Values(), Strings({"p", "q", "a", "b"}));
}

void tst_HashTable::growsByChunks()
{
    HashTable<int> table;
    table.SetSize(8, 2, 3);
    // setItem on a missing key adds the key, so these ten calls add ten entries.
    for (int i = 1; i <= 10; ++i)
        table.setItem(QStringLiteral("K%1").arg(i), i);
    QCOMPARE(table.Count(), 10);
    for (int i = 1; i <= 10; ++i) {
        QCOMPARE(table.item(QStringLiteral("K%1").arg(i)), i);
        // Slot numbers start at 1 and follow insertion order across growth, so key Ki is expected
        // in slot i.
        QCOMPARE(table.slotOf(QStringLiteral("K%1").arg(i)), i);
    }
}

void tst_HashTable::removeUnlinksAndReusesSlot()
{
    HashTable<QString> table;
    table.SetSize(16, 8, 8);
    table.Add(QStringLiteral("A"), QStringLiteral("1")); // bucket 1, slot 1
    table.Add(QStringLiteral("Q"), QStringLiteral("2")); // bucket 1, slot 2
    table.Add(QStringLiteral("a"), QStringLiteral("3")); // bucket 1 (97), slot 3
    // Q sits in the middle of bucket 1's chain, so removing it must link A directly to a.
    table.Remove(QStringLiteral("Q"));
    QCOMPARE(table.Count(), 2);
    QCOMPARE(table.Keys(), Strings({"A", "a"}));
    QVERIFY(!table.Exists(QStringLiteral("Q")));
    // The freed slot is the next one taken; the new key goes to the end of its chain.
    table.Add(QStringLiteral("q"), QStringLiteral("4"));
    // The slot freed by Q (2) is taken before a new one. q (113 modulo 16 = 1) joins bucket 1
    // after a.
    QCOMPARE(table.slotOf(QStringLiteral("q")), 2);
    QCOMPARE(table.Keys(), Strings({"A", "a", "q"}));
    // Removing the chain's head must leave a as the new first key of bucket 1.
    table.Remove(QStringLiteral("A")); // the chain's head
    QCOMPARE(table.Keys(), Strings({"a", "q"}));
}

void tst_HashTable::removeAllReusesSlotsFromTheLowest()
{
    HashTable<QString> table;
    for (const char *k : {"X1", "X2", "X3", "X4"})
        table.Add(QString::fromLatin1(k), {});
    table.Remove(QStringLiteral("X2"));
    // After a Remove, RemoveAll must also reset slot allocation: new keys then take slots 1 and 2
    // rather than first reusing the slot freed by X2.
    table.RemoveAll();
    QCOMPARE(table.Count(), 0);
    QVERIFY(table.Keys().isEmpty());
    table.Add(QStringLiteral("NEW1"), {});
    table.Add(QStringLiteral("NEW2"), {});
    QCOMPARE(table.slotOf(QStringLiteral("NEW1")), 1);
    QCOMPARE(table.slotOf(QStringLiteral("NEW2")), 2);
}

void tst_HashTable::ignoreCase()
{
    HashTable<QString> table;
    // The case mode may only change while the table is empty (see the errors rows), so it is set
    // before any Add.
    table.setIgnoreCase(true);
    table.Add(QStringLiteral("Options"), QStringLiteral("v"));
    QVERIFY(table.Exists(QStringLiteral("OPTIONS")));
    // In this mode the stored key is the upper-cased form, not the spelling given to Add.
    QCOMPARE(table.Keys(), Strings({"OPTIONS"}));
    QCOMPARE(table.item(QStringLiteral("options")), QStringLiteral("v"));
}

void tst_HashTable::itemOfMissingKeyIsEmpty()
{
    HashTable<QString> table;
    // item on a missing key returns an empty value instead of raising an error, unlike Remove.
    QCOMPARE(table.item(QStringLiteral("NONE")), QString());
    table.setItem(QStringLiteral("NONE"), QStringLiteral("now"));
    QCOMPARE(table.Count(), 1);
    QCOMPARE(table.item(QStringLiteral("NONE")), QStringLiteral("now"));
    // By default keys are case-sensitive, so the lower-case spelling is not found.
    QVERIFY(!table.Exists(QStringLiteral("none")));
}

QTEST_GUILESS_MAIN(tst_HashTable)
#include "tst_hashtable.moc"
