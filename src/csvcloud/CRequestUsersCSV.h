#pragma once

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CWinHttpResponseCSV.h"

#include <QList>
#include <QString>

#include <optional>

// The users look-up (with the tenants of each user).
class CRequestUsersCSV final
{
public:
    QString Url; // the API base address
    QString AccessToken;
    std::optional<CWinHttpResponseCSV> response;
    bool IsSuccessful = false;
    QList<CFFErrorCSV> FFErrors;

    void GetUsersCSV();
};
