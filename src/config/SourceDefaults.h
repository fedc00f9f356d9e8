#pragma once

#include <QString>

class KIVConfiguration;

// Defines the "R52817\" source keys with their defaults: the section, one
// read of the configuration file (so a first start creates the file at this
// point, with the keys defined so far), then the connection keys, the 100
// table mappings and the templates.
void DefineSourceDefaults(KIVConfiguration &config);
// The same on the process-wide configuration.
void DefineSourceDefaults();

// The number of table mappings that keys exist for.
constexpr int kSourceTableSlots = 100;
