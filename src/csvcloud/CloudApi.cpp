/*
 * Wires the cloud calls to the CSV export settings: every request address comes from
 * "CSV\CSV_EXP_URL" through BuildApiBaseUrl, and CloudLogin produces the bearer token that
 * RunCsvUpload passes on to the upload; GetUsersCSV and GetLocationsCSV take the token as a
 * parameter. Each call builds a fresh request object and reports failures in message boxes. The
 * upload's outcome is read back from the process-wide CloudUpload() results that pvPostFileHTTP
 * fills.
 */
#include "csvcloud/CloudApi.h"

#include "csvcloud/CloudParsing.h"
#include "csvcloud/CRequestGetAccessTokenCSV.h"
#include "csvcloud/CRequestGetLocationsCSV.h"
#include "csvcloud/CRequestUploadFileCSV.h"
#include "csvcloud/CRequestUsersCSV.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/LogSafe.h"
#include "runtime/SharedHelpers.h"

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

QString CloudClientId()
{
    return QStringLiteral("TAMOARTInterface");
}

QString CloudClientSecret()
{
    // A non-empty environment value wins; an unset or empty variable falls back to the built-in
    // value.
    const QString configured = qEnvironmentVariable("NORVTAMO_CLOUD_CLIENT_SECRET");
    return configured.isEmpty() ? QStringLiteral("6A1D3C52-9E47-4B0F-A2C8-7D15E93B04F6") : configured;
}

QString CloudGrantType()
{
    return QStringLiteral("password");
}

QString CloudScope()
{
    return QStringLiteral("FFAccessAPI");
}

QString DefaultCloudServiceUrl()
{
    return QStringLiteral("https://api-operations.vuvuzover.com");
}

QString BuildApiBaseUrl(const QString &prefix)
{
    const QString &url = AppCsv().CsvSettings.ExpUrl;
    const qsizetype dash = url.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return {};
    return QStringLiteral("https://") + prefix + url.mid(dash);
}

void CloudLogin(QString &token, bool showSuccess)
{
    // Cleared first so every early return below leaves the token empty, which RunCsvUpload takes
    // as a failed login.
    token.clear();
    const QString base = BuildApiBaseUrl(QStringLiteral("api"));
    if (base.isEmpty()) {
        KivMsgBox(QStringLiteral("Login Failed") + kCrLf + QStringLiteral("The cloud service address '")
                + AppCsv().CsvSettings.ExpUrl + QStringLiteral("' has no '-' in its host name."),
            0);
        return;
    }

    CRequestGetAccessTokenCSV request;
    request.Url = base + QStringLiteral("/connect/token");
    request.ClientId = CloudClientId();
    request.ClientSecret = CloudClientSecret();
    request.GrantType = CloudGrantType();
    request.Scope = CloudScope();
    request.username = AppCsv().CsvSettings.ExpUser;
    request.password = AppCsv().CsvSettings.ExpPassword;
    request.getAccessToken();
    // No response: the request's own error box has already reported the transport failure.
    if (!request.response)
        return;

    // AccessToken is set only on a 200 answer, so on this fresh request any refusal leaves the
    // token empty.
    token = request.AccessToken;
    QString errorText;
    // FFErrors is filled only for non-200 answers; each code and description goes through LogSafe
    // before being shown.
    for (const CFFErrorCSV &error : std::as_const(request.FFErrors))
        errorText += LogSafe(error.Code) + QStringLiteral(": ") + LogSafe(error.Description) + kCrLf;

    if (request.response->Status != 200) {
        KivMsgBox(QStringLiteral("Login Failed") + kCrLf + QStringLiteral("Return Status: ")
                + QString::number(request.response->Status) + QStringLiteral(": ") + errorText,
            0);
    } else if (showSuccess) {
        KivMsgBox(QStringLiteral("Successfully connected and logged into Ventara Kiv DM"), 0);
    }
}

QString UploadLastCsvFile(const QString &token, const QString &plantId, const QString &filePath)
{
    CRequestUploadFileCSV upload;
    // With no "-" in the address the base is empty, the target then has no "://", and
    // pvPostFileHTTP fails before sending, leading to the failure message.
    upload.Url = BuildApiBaseUrl(QStringLiteral("api"));
    upload.PlantID = plantId;
    upload.filepath = filePath;
    upload.AccessToken = token;
    // A reference to the shared results, read after the post returns, when pvPostFileHTTP has
    // filled them for this upload.
    const CloudUploadResults &results = CloudUpload();
    if (upload.pvPostFileHTTP(filePath)) {
        const QString summary = ParseImportSummary(results.UploadResponseText);
        ShowActivity(QStringLiteral("File Uploaded ") + filePath, 0);
        ShowActivity(QStringLiteral("Rows in file ") + QString::number(results.CsvRowCount), 0);
        ShowActivity(summary, 0);
        KivMsgBox(
            QStringLiteral("File successfully uploaded") + kCrLf + filePath + kCrLf + kCrLf + summary, 0);
        return {};
    }
    KivMsgBox(QStringLiteral("File upload failed!  Response = '") + LogSafe(results.UploadResponseText)
            + QLatin1Char('\''),
        0);
    return QStringLiteral("Error");
}

bool RunCsvUpload()
{
    if (App().logger)
        AppLogger().WriteLog(QStringLiteral("Start of file upload"), 9);
    QString token;
    CloudLogin(token, false);
    // A failed login (no answer, a refusal, no token) has shown its own
    // message: the file is not sent with an empty bearer token.
    if (token.isEmpty()) {
        if (App().logger)
            AppLogger().WriteLog(QStringLiteral("File upload not attempted: the login failed."), 0);
        return false;
    }
    // Only the "Error" return counts as failure; success returns "".
    return UploadLastCsvFile(token, AppCsv().CsvSettings.ExpPlantId, AppCsv().LastCsvFilePath)
        != QLatin1String("Error");
}

QString GetUsersCSV(const QString &token)
{
    CRequestUsersCSV request;
    request.Url = BuildApiBaseUrl(QStringLiteral("api"));
    request.AccessToken = token;
    request.GetUsersCSV();
    // The request has already shown its transport error, so only the marker text is returned.
    if (!request.response)
        return QStringLiteral("Error in GetUsers");
    if (request.response->Status != 200) {
        KivMsgBox(
            QStringLiteral("GetUsers response returned error ") + QString::number(request.response->Status),
            0);
        return QStringLiteral("Error in GetUsers");
    }
    return request.response->ResponseText;
}

QString GetLocationsCSV(const QString &tenantId, const QString &token)
{
    CRequestGetLocationsCSV request;
    request.Url = BuildApiBaseUrl(QStringLiteral("api"));
    request.TenantID = tenantId;
    request.AccessToken = token;
    request.GetLocationsCSV();
    if (!request.response)
        return QStringLiteral("Error in GetLocationsCSV");
    // Any status other than 200, including other 2xx codes, is shown with its number and returns
    // the marker text.
    if (request.response->Status != 200) {
        KivMsgBox(QStringLiteral("GetLocations response returned error ")
                + QString::number(request.response->Status),
            0);
        return QStringLiteral("Error in GetLocationsCSV");
    }
    return request.response->ResponseText;
}
