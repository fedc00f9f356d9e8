/*
 * Sends a CSV file as a single-part multipart form to the plant's import path in two ways.
 * pvPostFileHTTP calls CloudHttpExchange itself over the system proxy on port 443 and records the
 * body, status text and row count in the process-wide CloudUpload() results. UploadCSVFile goes
 * through CWinHttpRequestCSV and fills this object's response and FFErrors. Both read the whole
 * file with ReadWholeFile and build the body with FormPart around the fixed Boundary.
 */
#include "csvcloud/CRequestUploadFileCSV.h"

#include "csvcloud/CloudHttp.h"
#include "csvcloud/CWinHttpRequestCSV.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/LogSafe.h"
#include "runtime/SafeFile.h"

#include <QFile>
#include <QRegularExpression>

#include <limits>

namespace {

constexpr qsizetype kReadChunk = 4048;
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// Only "/" separates: with none, lastIndexOf gives -1 and the whole path is kept.
QString FileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QByteArray> ReadWholeFile(const QString &path)
{
    // The file lies in a folder the service account may write: read it
    // through the folder's handle, never through a link planted there.
    QByteArray content;
    // An empty path is refused before any read.
    if (path.isEmpty() || !SafeFile::ReadAll(path, &content, std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return content;
}

// Produces the boundary line, the disposition with field and file name, the content type, a blank
// line, the content and the closing boundary, with no CR LF after the closing boundary.
QByteArray FormPart(
    const QByteArray &name, const QString &fileName, const QByteArray &contentType, const QByteArray &content)
{
    QByteArray part;
    part += "--" + CRequestUploadFileCSV::Boundary + kCrLf;
    part += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName.toUtf8() + "\""
        + kCrLf;
    part += "Content-Type: " + contentType + kCrLf + kCrLf;
    part += content + kCrLf;
    part += "--" + CRequestUploadFileCSV::Boundary + "--";
    return part;
}

} // namespace

const QByteArray CRequestUploadFileCSV::Boundary = QByteArrayLiteral("2baa65e6-d0fe-8336-23a2-ded5da47a964");

CloudUploadResults &CloudUpload()
{
    // Created on first use and shared by every upload in the process.
    static CloudUploadResults results;
    return results;
}

QString CRequestUploadFileCSV::ImportPath() const
{
    return QStringLiteral("/operations/spreadsheet/v1/") + PlantID + QStringLiteral("/importfile");
}

bool CRequestUploadFileCSV::pvPostFileHTTP(const QString &sFilename)
{
    CloudUploadResults &results = CloudUpload();
    // Reset first so any early return leaves empty results instead of the previous upload's.
    results = CloudUploadResults();

    const std::optional<QByteArray> content = ReadWholeFile(sFilename);
    if (!content)
        return false;
    // E.g. a header line and three rows, each ending in CR LF, hold four CR LF and give 3.
    results.CsvRowCount = static_cast<qint32>(content->count(kCrLf)) - 1;

    // Host and object path of the import endpoint; the upload always uses port 443.
    QString target = Url + ImportPath();
    const qsizetype scheme = target.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return false;
    target = target.mid(scheme + 3);
    const qsizetype slash = target.indexOf(QLatin1Char('/'));
    QString host = target.left(slash);
    const QString objectPath = target.mid(slash);
    host.remove(QRegularExpression(QStringLiteral(":[0-9]*$")));
    if (host.isEmpty())
        return false;

    CloudHttpRequest request;
    request.verb = QByteArrayLiteral("POST");
    request.url = QUrl(QStringLiteral("https://") + host + objectPath);
    request.userAgent = QByteArrayLiteral("Uploader");
    // Unlike CWinHttpRequestCSV, which always connects directly.
    request.proxyMode = CloudProxyMode::System;
    request.headers = {
        {"Content-Type", "multipart/form-data; boundary=" + Boundary},
        {"Authorization", "Bearer " + AccessToken.toUtf8()},
        {"Accept", "*/*"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"Connection", "keep-alive"},
    };
    // The extra CR LF follows the closing boundary here only; UploadCSVFile sends the body without
    // it.
    request.body = FormPart("file", FileNameOf(sFilename), "text/csv", *content) + kCrLf;

    const CloudHttpResult result = CloudHttpExchange(request);
    // Without an answer the response text stays empty; the log says why.
    if (!result.responded && App().logger)
        AppLogger().WriteLog(QStringLiteral("File upload request failed: ") + LogSafe(result.errorText), 0);
    results.UploadResponseText = GetResponseAsString(result);
    results.UploadStatusCode = GetResponseHeader(result, StatusCodeQuery);
    // No answer gives an empty status text, so this is false.
    return results.UploadStatusCode.left(3) == QLatin1String("201");
}

QString CRequestUploadFileCSV::GetResponseAsString(const CloudHttpResult &m_hInetRequest)
{
    if (!m_hInetRequest.responded)
        return {};
    QByteArray text;
    // E.g. a 10000-byte body is taken as chunks of 4048, 4048 and 1904 bytes.
    for (qsizetype at = 0; at < m_hInetRequest.body.size(); at += kReadChunk)
        text += '&' + m_hInetRequest.body.mid(at, kReadChunk);
    return QString::fromUtf8(text);
}

QString CRequestUploadFileCSV::GetResponseHeader(const CloudHttpResult &m_hInetRequest, int lHeaderType)
{
    if (!m_hInetRequest.responded || lHeaderType != StatusCodeQuery)
        return {};
    return QString::number(m_hInetRequest.status);
}

void CRequestUploadFileCSV::UploadCSVFile()
{
    response.reset();
    IsSuccessful = false;
    FFErrors.clear();

    const std::optional<QByteArray> content = ReadWholeFile(filepath);
    if (!content)
        return;

    CWinHttpRequestCSV request;
    request.Url = Url + ImportPath();
    request.Verb = QStringLiteral("POST");
    // Differs from pvPostFileHTTP in the field name "uploadfile", the content type, an explicit
    // Content-Length, a direct connection and an error box when nothing answers.
    request.body = FormPart("uploadfile", FileNameOf(filepath), "application/octet-stream", *content);
    request.SetRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + AccessToken);
    request.SetRequestHeader(QStringLiteral("Accept"), QStringLiteral("*/*"));
    request.SetRequestHeader(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip, deflate, br"));
    request.SetRequestHeader(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    request.SetRequestHeader(QStringLiteral("Content-Type"),
        QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(Boundary));
    request.SetRequestHeader(QStringLiteral("Content-Length"), QString::number(request.body.size()));
    response = request.GetResponse();
    if (!response)
        return;
    // Only 201 counts; a 200 is a failure, with its body parsed into FFErrors.
    IsSuccessful = response->Status == 201;
    if (!IsSuccessful)
        FFErrors = CFFErrorCSV::ParseText(response->ResponseText);
}
