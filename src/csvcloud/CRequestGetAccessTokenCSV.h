#pragma once

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CWinHttpResponseCSV.h"

#include <QList>
#include <QString>

#include <optional>

// The login: exchanges user and password for a bearer token.
class CRequestGetAccessTokenCSV final
{
public:
    QString Url;
    QString username;
    QString password;
    QString ClientId;
    QString ClientSecret;
    QString GrantType;
    QString Scope;
    QString AccessToken;
    std::optional<CWinHttpResponseCSV> response;
    bool IsSuccessful = false;
    QList<CFFErrorCSV> FFErrors;

    // The form body in its fixed order: client_id, client_secret, username,
    // password, grant_type, scope.
    QString RequestBody() const;
    void getAccessToken();
};
