#pragma once

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CWinHttpResponseCSV.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct CloudHttpResult;

// Results of the last upload, process-wide.
struct CloudUploadResults
{
    // The response body as read: each read chunk preceded by "&".
    QString UploadResponseText;
    // The HTTP status code as text ("" when no answer came).
    QString UploadStatusCode;
    // Data rows in the uploaded file: its CR LF count minus the header.
    qint32 CsvRowCount = 0;
};
CloudUploadResults &CloudUpload();

// The upload of a CSV file to one plant's import endpoint, as a multipart
// form over HTTPS on port 443 of the API host, through the system's proxy
// settings.
class CRequestUploadFileCSV final
{
public:
    QString Url; // the API base address
    QString PlantID;
    QString filepath;
    QString AccessToken;
    std::optional<CWinHttpResponseCSV> response;
    bool IsSuccessful = false;
    QList<CFFErrorCSV> FFErrors;

    static const QByteArray Boundary;
    // Status-code query of GetResponseHeader.
    static constexpr int StatusCodeQuery = 19;

    // Posts sFilename; true when the status code begins with "201". Fills
    // CloudUpload().
    bool pvPostFileHTTP(const QString &sFilename);
    // The body read in chunks of up to 4048 bytes, each preceded by "&"; ""
    // when nothing was answered.
    static QString GetResponseAsString(const CloudHttpResult &m_hInetRequest);
    // The status code for StatusCodeQuery; "" for other queries or no answer.
    static QString GetResponseHeader(const CloudHttpResult &m_hInetRequest, int lHeaderType);
    // The same upload through the login's request wrapper, with the form part
    // "uploadfile" (application/octet-stream); success on status 201.
    void UploadCSVFile();

private:
    QString ImportPath() const;
};
