#pragma once

// The process-wide objects a fuzz target's code reaches: a disabled logger,
// a configuration store with every key defined (no file), the silent user
// interface and a temporary program folder. Built once per process.

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "config/SourceDefaults.h"
#include "runtime/AppContext.h"
#include "runtime/KivDate.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzzapp {

struct Objects
{
    QTemporaryDir dir;
    KIVLoggerTXT logger;
    KIVConfiguration configuration;
    KIVmsgBoxHandler msgBox;

    Objects()
    {
        ResetApp();
        App().ProgramDir = dir.path();
        App().ExeName = QStringLiteral("norvtamo-r52817");
        App().NTServiceMode = true;
        logger.setEnabled(false);
        App().logger = &logger;
        msgBox.setSilentOperation(true);
        App().msgBoxHandler = &msgBox;
        App().configuration = &configuration;
        DefineCommonKeys(configuration, KivDate::fromOADate(46000.5));
        DefineSourceDefaults(configuration);
    }
};

inline Objects &Get()
{
    static Objects *objects = new Objects; // never destroyed: the fuzzer exits from anywhere
    return *objects;
}

inline QString Text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace fuzzapp
