// The cloud service's answers: error lists, the import summary, the users'
// tenant and the location lists.
#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CloudParsing.h"

#include "FuzzApp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzapp::Text(data, size);
    (void)CFFErrorCSV::ParseText(text);
    (void)ParseImportSummary(text);
    (void)FindTenantId(text, QStringLiteral("user@example.org"));
    (void)FindTenantId(text, QString());
    (void)ParseLocationLists(text);
    QString a;
    QString b;
    SplitCloudField(text, a, b);
    SplitKeyValueItem(text, a, b);
    return 0;
}
