#pragma once

#include <memory>

class CustomSource;

// The process-wide source object. The import engine creates and renews it;
// with "SOURCE\STATICCOMMONIMPORT" true it, and its open source connection,
// live from one import to the next.
std::unique_ptr<CustomSource> &myCustomSource();
