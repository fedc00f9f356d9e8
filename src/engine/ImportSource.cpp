/*
 * Holds the one process-wide source object, empty until first set.
 */
#include "engine/ImportSource.h"

#include "source/CustomSource.h"

std::unique_ptr<CustomSource> &myCustomSource()
{
    static std::unique_ptr<CustomSource> source;
    return source;
}
