#pragma once
// Access rights: the in-memory table of registered keys and the rules of the
// user groups (DB_USERS_GROUPS, DB_POLICIES).
//
// A key is a path of words joined by ":" ("REF:GOODS:EDIT"). Its normal form
// is upper case (Unicode-aware, so Cyrillic keys work), with every " :" and
// ": " made ":" and the ends trimmed.
//
// Modules register their keys from their register...Rights() function at
// start-up; a group's rules are loaded at log-on and again after the rule
// editor saves them (another workstation's edits count from the next log-on).
// All functions are safe from any thread.
#include "core/Variant.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TClientDataSet;
class TFbDatabase;
class TFbTransaction;
class TFbQuery;

struct TAccessRightInfo {
    QString Key;
    QString Caption;
    QString Hint;               // empty: the caption
    bool Checking = true;       // false: a heading without a check box in the editor
    bool DefaultValue = true;   // the answer when the group has no rule
    int Order = 0;              // order among siblings in the editor
};

QString NormalizeAccessKey(const QString& Key);

// Adds the key to the rights table or updates its row.
void RegisterAccessRight(const TAccessRightInfo& Info);
bool AccessRightRegistered(const QString& Key);
// The registered row of the key (normalised); false when there is none.
bool FindAccessRight(const QString& Key, TAccessRightInfo& Info);
// Every registered key, in registration order.
std::vector<TAccessRightInfo> RegisteredAccessRights();
// The rights table itself: fields NAME (100), MSG (250), HINT (250),
// DEFAULTVALUE, CHECKING (small integers 1/0) and INDEXVALUE (integer),
// indexed by NAME. Read it on the GUI thread only, while no module registers.
TClientDataSet* AccessRightsTable();
// Removes every registered key (tests).
void ClearAccessRights();

// The rules of one group as loaded from the database.
struct TGroupPolicies {
    bool Exists = false;    // the group is in DB_USERS_GROUPS
    bool Disabled = false;  // ISDISABLED = 1
    bool Admins = false;    // ADMINS = 1
    QSet<QString> Denied;   // normal keys with ENABLED = 0
    QSet<QString> Granted;  // normal keys with ENABLED <> 0
};

// Reads a group and its rules (no caching).
TGroupPolicies ReadGroupPolicies(TFbDatabase* DB, int64_t GroupID);
// Reads them and keeps them for CheckPolicyAccess.
void LoadGroupPolicies(TFbDatabase* DB, int64_t GroupID);
// Keeps the given rules for the group (tests, and the editor after saving).
void SetGroupPolicies(int64_t GroupID, const TGroupPolicies& Policies);
void ClearGroupPolicies();

// Whether the group holds the key:
//  1. an empty key: yes;
//  2. a key nobody registered: no (written to the "Rights" log when the
//     DEBUG flag is set);
//  3. no group (0): the key's registered default;
//  4. a group that is not loaded, not in the database, or disabled: no;
//  5. an administrators group: yes;
//  6. a rule with ENABLED = 0 for the key or any of its ":"-prefixes: no;
//  7. a rule with ENABLED = 1 for the key itself: yes;
//  8. else the key's registered default.
bool CheckPolicyAccess(const QString& Key, int64_t GroupID);

// The rights of a program user as the database holds them now, for work done
// on the user's behalf away from the user's own log-on (the HTTP server's
// writes): the user and the user's group active in DB_USERS and
// DB_USERS_GROUPS, read in TR (a transaction of its own when null), and the
// group's rules read anew. A user unknown or switched off, or a group missing
// or switched off, holds nothing. Holds answers as the windows' checks do
// (CheckPolicyAccess).
struct TUserRights {
    int64_t GroupID = 0;  // 0: the user may not act
    bool Admins = false;  // a group of administrators
    bool Holds(const QString& Key) const { return GroupID != 0 && CheckPolicyAccess(Key, GroupID); }
};
TUserRights ReadUserRights(TFbDatabase* DB, TFbTransaction* TR, int64_t UserID);
// The same through Read, which runs one of these selects with its parameter
// :id and gives its rows (the HTTP server's requests run them as statements
// kept prepared on their attachment).
using TRightsReader = std::function<std::vector<std::vector<Variant>>(const QString& SQL, int64_t ID)>;
TUserRights ReadUserRights(const TRightsReader& Read, int64_t UserID);
// The reader that runs each select on the statement Statement gives for its
// text (set to run in the caller's transaction).
TRightsReader RightsReaderOf(std::function<TFbQuery&(const QString& SQL)> Statement);

// Writes the rules of a group into DB_POLICIES (one row per key given, added
// or updated; rows of keys not given stay) in one transaction, then reloads
// the group.
void SaveGroupPolicies(TFbDatabase* DB, int64_t GroupID, const QHash<QString, bool>& Rules);

// The settings window "Сервис → Установки" (the workstation's settings and
// the shop's shared ones). A key of its own under "УСТАНОВКИ", so that a group
// keeps printing ("УСТАНОВКИ:ПЕЧАТЬ") without the window; a group denied
// "УСТАНОВКИ" has neither. Held only where given (and by administrators): a
// new group has no window until the administrator gives it.
inline constexpr const char* SettingsWindowRightKey = "УСТАНОВКИ:ОКНО";

// The captions of the key and of its registered ":"-parents, outermost
// first, joined by " → " ("Справочник товаров → Редактирование"); the key
// itself in place of its own caption when nobody registered it.
QString AccessRightCaptionPath(const QString& Key);
// A command the user's group may not run says so: "Нет прав: " and the
// command as the user names it (a menu path, a window and its button, or
// the right's captions), as a warning.
QString NoRightText(const QString& Command);
void ShowNoRight(const QString& Command);
// A refusal in the words of the window refusing (OwnText) where it has them,
// else "Нет прав: <Command>".
void ShowRefusal(const QString& OwnText, const QString& Command);

// The keys this subsystem guards itself: "УСТАНОВКИ" (the settings and what
// lies under them), SettingsWindowRightKey (the settings window; denied
// unless given, since it holds the shop's shared settings) and
// "УСТАНОВКИ:ПРАВА ДОСТУПА" (the rule editor; denied unless allowed, since
// whoever edits the rules holds every right).
void RegisterUsersRights();
