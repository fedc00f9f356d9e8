#pragma once

// Defines the "R52817\" source keys with their defaults: the section, one
// read of the configuration file, then the connection keys, the 100 table
// mappings and the templates.
void DefineSourceDefaults();
