#pragma once

#include <QString>

// The cloud data-management service: login, upload of the last CSV file and
// the look-ups of the advanced settings dialog. Every call blocks the caller
// until its answer; every message goes through KivMsgBox.

// Fixed client values of the login. The client secret is a setting: the
// environment variable NORVTAMO_CLOUD_CLIENT_SECRET overrides the built-in
// default.
QString CloudClientId();
QString CloudClientSecret();
QString CloudGrantType();
QString CloudScope();

// The address the advanced settings dialog's "Set to Default" enters.
QString DefaultCloudServiceUrl();

// "https://" + prefix + the part of "CSV\CSV_EXP_URL" from its first "-";
// "" when the address has no "-".
QString BuildApiBaseUrl(const QString &prefix);

// Logs in with the configured user and password. token receives the bearer
// token, empty on failure; a failure is reported here.
void CloudLogin(QString &token, bool showSuccess);

// Uploads filePath to the plant and reports the outcome; "" on success,
// "Error" on failure.
QString UploadLastCsvFile(const QString &token, const QString &plantId, const QString &filePath);

// Login and upload of the last written CSV file to the configured plant;
// false when the upload failed. A failed login ends it: nothing is sent.
bool RunCsvUpload();

// The users answer (with tenants), or "Error in GetUsers" after a message.
QString GetUsersCSV(const QString &token);
// The tenant's locations answer, or "Error in GetLocationsCSV" after a message.
QString GetLocationsCSV(const QString &tenantId, const QString &token);
