// The source tag references ("TAG", "::SRC@@TAG", "TABLE@@TAG",
// "TABLE::SRC@@TAG"), the monthly table name and the SQL text values made
// from outside texts.
#include "source/SourceDefinition.h"

#include "FuzzApp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzapp::Get();
    const QString text = fuzzapp::Text(data, size);
    (void)SourceTagForm(text);
    (void)SourceTagTable(text);
    (void)SourceTagTableIndex(text);
    (void)SourceTagName(text);
    (void)SourceTagSource(text);
    (void)MonthlyTableName(text, KivDate::fromOADate(46000.5));
    for (bool backslashes : {false, true}) {
        // The value between quotes, as the queries place it: no quote or
        // backslash of the value may end the literal early. Inside, every
        // quote is doubled and (with backslash escapes) every backslash
        // escapes the character after it.
        const QString inner = SqlTextValue(text, backslashes);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\'')) {
                if (i + 1 >= inner.size() || inner[i + 1] != QLatin1Char('\''))
                    std::abort();
                ++i;
            } else if (backslashes && inner[i] == QLatin1Char('\\')) {
                if (i + 1 >= inner.size())
                    std::abort();
                ++i;
            }
        }
    }
    return 0;
}
