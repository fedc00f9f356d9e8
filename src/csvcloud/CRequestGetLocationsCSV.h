#pragma once

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CWinHttpResponseCSV.h"

#include <QList>
#include <QString>

#include <optional>

// The look-up of a tenant's locations (the plants offered for the upload).
class CRequestGetLocationsCSV final
{
public:
    QString Url; // the API base address
    QString TenantID;
    QString AccessToken;
    std::optional<CWinHttpResponseCSV> response;
    bool IsSuccessful = false;
    QList<CFFErrorCSV> FFErrors;

    void GetLocationsCSV();
};
