#pragma once

#include "runtime/KivDate.h"

#include <QString>

class CommonTypeVarRec;

// What the import engine asks of a facility writer: write one value of a
// variable, drop the connection before a retry, and report through the
// result fields what the last write did. The database writer and the CSV
// writer implement it, so the engine's loop serves both.
class ImportWriter
{
public:
    virtual ~ImportWriter() = default;

    // Writes one value of variable R under the slot stamp; false means the
    // write failed (the engine drops the connection and retries).
    virtual bool WriteRecordValue(
        const CommonTypeVarRec &R, const KivDate &stamp, double value, const QString &text)
        = 0;
    virtual void DestroyConnection() = 0;

    // Result fields, reset at the start of every write.
    bool PerfromedPhysicalWrite = false; // the database was changed
    bool PerfromedLogicalWrite = false; // the value was accepted (or would have been in test mode)
    bool ApprovalLevelDisabledWrite = false; // refused by the lock date or the stored value's approval
    KivDate PerfromedWriteDateStamp; // the slot stamp the write addressed (zero when none)

protected:
    ImportWriter() = default;
    ImportWriter(const ImportWriter &) = delete;
    ImportWriter &operator=(const ImportWriter &) = delete;

    void ResetResultFields()
    {
        PerfromedPhysicalWrite = false;
        PerfromedLogicalWrite = false;
        ApprovalLevelDisabledWrite = false;
        PerfromedWriteDateStamp = KivDate();
    }
};
