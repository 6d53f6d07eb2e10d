#pragma once
// Program users' passwords as DB_USERS.PASS holds them.
//
// New values are salted PBKDF2-HMAC-SHA256 hashes in the self-describing
// form "pbkdf2$<iterations>$<salt, Base64>$<hash, Base64>". Values written by
// older versions of the program are the typed password ciphered with the
// fixed eight-character key; they are still accepted, and the caller writes a
// hash in their place after the next successful log-on.
#include <QString>

// A new hash of the password with a fresh random salt.
QString HashUserPassword(const QString& Password, int Iterations = 0);

// Whether the stored value is a hash of ours (else the older ciphered form or
// nothing).
bool IsPasswordHash(const QString& Stored);

struct TPasswordCheck {
    bool Ok = false;
    // The stored value is in the older form (or uses fewer iterations than
    // the program now does) and should be replaced by a new hash.
    bool NeedsRehash = false;
};

// Checks the typed password against DB_USERS.PASS. An empty stored value
// matches only an empty password (a user whose administrator set none).
// Comparison is exact (case-sensitive); a malformed hash matches nothing.
TPasswordCheck VerifyUserPassword(const QString& Stored, const QString& Typed);

// The older reversible form (for tests and for reading old databases only).
QString LegacyCipherUserPassword(const QString& Password);
QString LegacyDecipherUserPassword(const QString& Stored);

// Iterations used for new hashes.
int PasswordHashIterations();
