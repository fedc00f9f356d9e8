#pragma once

#include "runtime/KivError.h"

#include <QList>
#include <QString>

#include <vector>

// A key in upper case. Keys are almost always plain upper-case ASCII already;
// those are returned as they are, without the cost of a case conversion.
inline QString UpperCaseKey(const QString &key)
{
    for (const QChar c : key) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.unicode() >= 0x80)
            return key.toUpper();
    }
    return key;
}

// The string-keyed table behind the configuration keys, facility names and
// other look-ups. Separate chaining over a fixed bucket array with a slot
// table and a free list; enumeration runs bucket by bucket and, within a
// bucket, in the order the keys were added. The element order of the
// configuration file depends on exactly this order, so the hash and the slot
// reuse must not change.
template <typename V> class HashTable final
{
public:
    HashTable() { SetSize(1024, 2048, 1024); }

    bool IgnoreCase() const { return m_ignoreCase; }
    void setIgnoreCase(bool on)
    {
        if (m_count != 0)
            throw KivError(1001, QStringLiteral("The Hash Table isn't empty"));
        m_ignoreCase = on;
    }

    void SetSize(int hashSize, int listSize, int chunkSize)
    {
        if (listSize < 1)
            listSize = m_listSize;
        if (chunkSize < 1)
            chunkSize = m_chunkSize;
        m_hashSize = hashSize;
        m_listSize = listSize;
        m_chunkSize = chunkSize;
        m_count = 0;
        m_freeHead = 0;
        m_buckets.assign(static_cast<size_t>(hashSize), 0);
        m_slots.assign(1, Slot());
        GrowSlotTable(m_listSize);
    }

    bool Exists(const QString &key) const { return FindExisting(key) != 0; }

    void Add(const QString &key, const V &value)
    {
        bool created = false;
        const qint32 slot = FindSlot(key, true, &created);
        if (!created)
            throw KivError(
                457, QStringLiteral("This key is already associated with an element of this collection"));
        m_slots[static_cast<size_t>(slot)].value = value;
    }

    // The value, or a default-constructed value when the key is missing.
    V item(const QString &key) const
    {
        const qint32 slot = FindExisting(key);
        return slot ? m_slots[static_cast<size_t>(slot)].value : V();
    }
    // Stores the value, creating the key when it is missing.
    void setItem(const QString &key, const V &value)
    {
        const qint32 slot = FindSlot(key, true, nullptr);
        m_slots[static_cast<size_t>(slot)].value = value;
    }
    // Direct access to a stored value (nullptr when missing).
    V *find(const QString &key)
    {
        const qint32 slot = FindExisting(key);
        return slot ? &m_slots[static_cast<size_t>(slot)].value : nullptr;
    }
    const V *find(const QString &key) const
    {
        const qint32 slot = FindExisting(key);
        return slot ? &m_slots[static_cast<size_t>(slot)].value : nullptr;
    }

    void Remove(const QString &key)
    {
        const QString k = Normalised(key);
        const qint32 bucket = Bucket(k);
        qint32 prev = 0;
        qint32 cur = m_buckets[static_cast<size_t>(bucket)];
        while (cur != 0 && m_slots[static_cast<size_t>(cur)].key != k) {
            prev = cur;
            cur = m_slots[static_cast<size_t>(cur)].next;
        }
        if (cur == 0)
            throw KivError(5, QStringLiteral("Invalid procedure call or argument"));
        Slot &s = m_slots[static_cast<size_t>(cur)];
        if (prev == 0)
            m_buckets[static_cast<size_t>(bucket)] = s.next;
        else
            m_slots[static_cast<size_t>(prev)].next = s.next;
        s = Slot();
        s.next = m_freeHead;
        m_freeHead = cur;
        --m_count;
    }

    void RemoveAll() { SetSize(m_hashSize, m_listSize, m_chunkSize); }
    // The slot number that holds a key, 0 when missing (free slots are taken
    // in ascending order; exposed for tests of that reuse).
    qint32 slotOf(const QString &key) const { return FindExisting(key); }
    qint32 Count() const { return m_count; }

    QList<QString> Keys() const
    {
        QList<QString> out;
        out.reserve(m_count);
        Enumerate([&](const Slot &s) { out.append(s.key); });
        return out;
    }
    QList<V> Values() const
    {
        QList<V> out;
        out.reserve(m_count);
        Enumerate([&](const Slot &s) { out.append(s.value); });
        return out;
    }

    // The bucket of a key: XOR of its single-byte code-page bytes taken as
    // 32-bit little-endian words, modulo the bucket count (signed remainder).
    // A character outside Latin-1 counts as '?', as the code-page conversion
    // gives it; the missing bytes of the last word are zero.
    static qint32 ComputeHash(const QString &key)
    {
        quint32 h = 0;
        const QChar *chars = key.constData();
        for (qsizetype i = 0; i < key.size(); ++i) {
            const char16_t u = chars[i].unicode();
            const quint32 byte = u < 0x100 ? u : static_cast<quint32>('?');
            h ^= byte << (8 * (i % 4));
        }
        return static_cast<qint32>(h);
    }

private:
    struct Slot
    {
        QString key;
        V value{};
        qint32 next = 0;
    };

    QString Normalised(const QString &key) const
    {
        if (key.isEmpty())
            throw KivError(1001, QStringLiteral("Invalid key"));
        return m_ignoreCase ? UpperCaseKey(key) : key;
    }

    // Keys of 7-bit characters always hash non-negative; a negative remainder
    // (possible only with bytes above 127) is folded to its absolute value.
    qint32 Bucket(const QString &k) const
    {
        const qint32 r = ComputeHash(k) % m_hashSize;
        return r < 0 ? -r : r;
    }

    qint32 FindExisting(const QString &key) const
    {
        const QString k = Normalised(key);
        qint32 cur = m_buckets[static_cast<size_t>(Bucket(k))];
        while (cur != 0) {
            const Slot &s = m_slots[static_cast<size_t>(cur)];
            if (s.key == k)
                return cur;
            cur = s.next;
        }
        return 0;
    }

    qint32 FindSlot(const QString &key, bool create, bool *created)
    {
        if (created)
            *created = false;
        const QString k = Normalised(key);
        const qint32 bucket = Bucket(k);
        qint32 cur = m_buckets[static_cast<size_t>(bucket)];
        qint32 last = 0;
        while (cur != 0) {
            if (m_slots[static_cast<size_t>(cur)].key == k)
                return cur;
            last = cur;
            cur = m_slots[static_cast<size_t>(cur)].next;
        }
        if (!create)
            return 0;
        if (m_freeHead == 0)
            GrowSlotTable(m_chunkSize);
        const qint32 slot = m_freeHead;
        Slot &s = m_slots[static_cast<size_t>(slot)];
        m_freeHead = s.next;
        s.key = k;
        s.next = 0;
        ++m_count;
        if (last == 0)
            m_buckets[static_cast<size_t>(bucket)] = slot;
        else
            m_slots[static_cast<size_t>(last)].next = slot;
        if (created)
            *created = true;
        return slot;
    }

    void GrowSlotTable(int n)
    {
        const qint32 oldHigh = static_cast<qint32>(m_slots.size()) - 1;
        m_slots.resize(m_slots.size() + static_cast<size_t>(n));
        for (qint32 i = oldHigh + 1; i <= oldHigh + n; ++i)
            m_slots[static_cast<size_t>(i)].next = i + 1;
        m_slots[static_cast<size_t>(oldHigh + n)].next = m_freeHead;
        m_freeHead = oldHigh + 1;
    }

    template <typename F> void Enumerate(F f) const
    {
        for (qint32 b = 0; b < m_hashSize; ++b) {
            for (qint32 cur = m_buckets[static_cast<size_t>(b)]; cur != 0;
                 cur = m_slots[static_cast<size_t>(cur)].next)
                f(m_slots[static_cast<size_t>(cur)]);
        }
    }

    std::vector<qint32> m_buckets;
    std::vector<Slot> m_slots;
    qint32 m_freeHead = 0;
    int m_hashSize = 0;
    int m_listSize = 0;
    int m_chunkSize = 0;
    qint32 m_count = 0;
    bool m_ignoreCase = false;
};
