#pragma once
// What the two GIS MT clients share about their tokens: the life of a new
// token, its row in orgs_tokens, the reading of the service's replies and
// the masking of secrets in their logs.
#include "core/DateTime.h"
#include "core/Json.h"

#include <QString>
#include <cstdint>
#include <functional>

class TFbDatabase;

// The hours a token lives when the reply tells nothing of it (the token life
// the True API description gives).
constexpr int kGisMTDefaultTokenHours = 10;

// How many seconds from the reply (ReplyTime, local) a new token lives: the
// member ExpireMember read as a date, else "expires_in", else the "exp" of
// the token when it is a JWT, else kGisMTDefaultTokenHours.
int64_t GisMTTokenSeconds(const TJson& Reply, const char* ExpireMember, const QString& Token, TDateTime ReplyTime);
// Writes the token of the organisation and type, valid from now for Seconds
// by the database's clock, which judges validity: one row per organisation
// and type ("update or insert ... matching(ID_ORGS,TOKEN_TYPE)").
void StoreGisMTToken(TFbDatabase* DB, int64_t ID_ORGS, const QString& Token, const QString& Type, int64_t Seconds);
// The tokens are stored enciphered like the program's other stored secrets.
// The clear token of a stored one (Stored as the column holds it); a token
// an older version kept in the clear is read as it is and rewritten
// enciphered.
QString GisMTStoredToken(TFbDatabase* DB, const QString& Stored);
// The reply as a JSON object; null when it is none.
TJson GisMTParseObject(const QString& Reply);
// A string member of an object as text; "" when missing or not a string.
QString GisMTString(const TJson& Object, const char* Member);
// The line with the values of "Authorization", "X-API-KEY", tokens and
// signed data replaced by "***".
QString MaskGisMTSecrets(const QString& Line);
// The renewal of the tokens of all head enterprises under the log and the
// database-wide lock Name: Renew does one enterprise (counting what it found,
// checked and made); a failure of one becomes FailurePrefix + ID + ": " +
// message; Closing gives the last line. The report's lines are joined by
// CR LF; never raises.
QString GisMTRefreshAllTokens(const QString& Name, const QString& FailurePrefix,
                              const std::function<void(int64_t ID, int& Found, int& Checked, int& Made)>& Renew,
                              const std::function<QString(int Heads, int Found, int Checked, int Made)>& Closing);
