#pragma once

#include "runtime/KivDate.h"

class KIVConfiguration;

// Defines the common keys (sections OPTIONS, SOURCE, TARGET, NORVTAMO, CSV)
// with their defaults, in catalogue order. The three date defaults are
// computed from 'now': yesterday 00:00:00, 24 hours before now, and now,
// each written "MM-dd-yyyy HH:mm:ss".
void DefineCommonKeys(KIVConfiguration &config, const KivDate &now);

// The default of "OPTIONS\PASSWORD_PROTECT_CONFIG_PASSWORD" (the password
// dialog names it as the initial password).
QString DefaultConfigPassword();

// The built-in default of "NORVTAMO\NORVTAMO_CONNECTION_DATASOURCE". It names
// no server anybody configured, so a run never connects to it.
QString DefaultTargetDataSource();

// The form in which date-time values are stored in the configuration.
QString ConfigDateText(const KivDate &date);
