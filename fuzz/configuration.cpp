// The configuration file reader, plain and with an encrypted data element.
// The first byte chooses: even, the file is read as it is; odd, a 32-byte
// key file lies beside it (so no Argon2 derivation slows the run) and the
// data element is read as encrypted with that key when it is one.
#include "FuzzApp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzapp::Objects &app = fuzzapp::Get();
    if (size == 0)
        return 0;
    KIVConfiguration &config = app.configuration;
    const QString path = app.dir.filePath(QStringLiteral("norvtamo-r52817.xml"));
    const QString keyPath = config.KeyFilePath();
    if (data[0] & 1)
        fuzzapp::WriteFile(keyPath, QByteArray(32, '\x5a'));
    else
        QFile::remove(keyPath);
    fuzzapp::WriteFile(
        path, QByteArray(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1)));
    config.setPath(path);
    config.setFailOnDecryptError((data[0] & 2) != 0);
    (void)config.ReadConfig();
    return 0;
}
