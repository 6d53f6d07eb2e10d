/*
 * Keeps the registered access rights and the rules of user groups in process-wide state behind one
 * lock, and decides whether a group may use a key. Registration feeds a vector, an index into it
 * and a mirror table. Rules come from db_policies through a reader function, are split into
 * granted and denied keys, and are cached by group. CheckPolicyAccess answers from that memory
 * alone, so a group's rules must be loaded first; until then a non-zero group is refused. Keys are
 * compared in the form NormalizeAccessKey gives them.
 */
#include "settings/Rights.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "db/FbClient.h"

#include <QMutex>
#include <map>
#include <memory>

namespace {
// Guards the four variables below. It is not recursive, so EnsureTable and WriteRow rely on the
// caller holding it and must not lock it themselves.
QMutex g_lock;
std::vector<TAccessRightInfo> g_rights;       // registration order
// The positions stay valid because rights are overwritten in place and never removed singly;
// ClearAccessRights empties both containers together.
QHash<QString, size_t> g_index;               // normal key -> position
std::unique_ptr<TClientDataSet> g_table;
QHash<int64_t, TGroupPolicies> g_groups;

void EnsureTable() {
    if (g_table) return;
    g_table = std::make_unique<TClientDataSet>();
    g_table->LogChanges = false;
    g_table->FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    g_table->FieldDefs.Add(QStringLiteral("MSG"), ftString, 250);
    g_table->FieldDefs.Add(QStringLiteral("HINT"), ftString, 250);
    g_table->FieldDefs.Add(QStringLiteral("DEFAULTVALUE"), ftSmallint);
    g_table->FieldDefs.Add(QStringLiteral("CHECKING"), ftSmallint);
    g_table->FieldDefs.Add(QStringLiteral("INDEXVALUE"), ftInteger);
    g_table->CreateDataSet();
    g_table->AddIndex(QStringLiteral("IDX_NAME"), QStringLiteral("NAME"), ixPrimary);
    // FindKey searches the current index, so WriteRow depends on IDX_NAME being selected here.
    g_table->SetIndexName(QStringLiteral("IDX_NAME"));
}

void WriteRow(const TAccessRightInfo& r, bool exists) {
    EnsureTable();
    if (exists && g_table->FindKey({Variant(r.Key)}))
        g_table->Edit();
    else
        g_table->Append();
    g_table->FieldByName(QStringLiteral("NAME"))->SetValue(r.Key);
    g_table->FieldByName(QStringLiteral("MSG"))->SetValue(r.Caption);
    g_table->FieldByName(QStringLiteral("HINT"))->SetValue(r.Hint);
    g_table->FieldByName(QStringLiteral("DEFAULTVALUE"))->SetValue(r.DefaultValue ? 1 : 0);
    g_table->FieldByName(QStringLiteral("CHECKING"))->SetValue(r.Checking ? 1 : 0);
    g_table->FieldByName(QStringLiteral("INDEXVALUE"))->SetValue(r.Order);
    g_table->Post();
}
}  // namespace

// Gives the spellings of one key a single form. "a  :  b" (7 characters) becomes "A : B" after one
// pass and "A:B" after the second; the third pass changes nothing and ends the loop. Blanks inside
// a segment stay.
QString NormalizeAccessKey(const QString& Key) {
    QString k = Key.toUpper();
    // Blanks around the colons go, however many there are.
    qsizetype n;
    // One replace takes a single blank from each side of a colon, hence the repetition until the
    // length stops shrinking.
    do {
        n = k.size();
        k.replace(QStringLiteral(" :"), QStringLiteral(":"));
        k.replace(QStringLiteral(": "), QStringLiteral(":"));
    } while (k.size() != n);
    return k.trimmed();
}

// Registering a known key again replaces its data but keeps its position, so the registration
// order holds. A key that is blank after normalizing is ignored.
void RegisterAccessRight(const TAccessRightInfo& Info) {
    TAccessRightInfo r = Info;
    r.Key = NormalizeAccessKey(Info.Key);
    if (r.Key.isEmpty()) return;
    // Caption and hint are cut to 250 characters, the size of the MSG and HINT fields.
    r.Caption = Info.Caption.left(250);
    r.Hint = (Info.Hint.isEmpty() ? Info.Caption : Info.Hint).left(250);
    QMutexLocker l(&g_lock);
    auto it = g_index.find(r.Key);
    const bool exists = it != g_index.end();
    if (exists)
        g_rights[*it] = r;
    else {
        // The size before push_back is the position the new entry is about to get, so the insert
        // has to come first.
        g_index.insert(r.Key, g_rights.size());
        g_rights.push_back(r);
    }
    WriteRow(r, exists);
}

bool AccessRightRegistered(const QString& Key) {
    const QString k = NormalizeAccessKey(Key);
    QMutexLocker l(&g_lock);
    return g_index.contains(k);
}

// Info is left untouched when the key is unknown.
bool FindAccessRight(const QString& Key, TAccessRightInfo& Info) {
    const QString k = NormalizeAccessKey(Key);
    QMutexLocker l(&g_lock);
    auto it = g_index.find(k);
    if (it == g_index.end()) return false;
    Info = g_rights[*it];
    return true;
}

// Returns a copy, so the caller can walk it without holding the lock.
std::vector<TAccessRightInfo> RegisteredAccessRights() {
    QMutexLocker l(&g_lock);
    return g_rights;
}

TClientDataSet* AccessRightsTable() {
    QMutexLocker l(&g_lock);
    EnsureTable();
    return g_table.get();
}

void ClearAccessRights() {
    QMutexLocker l(&g_lock);
    g_rights.clear();
    g_index.clear();
    // The data set is emptied rather than destroyed, so a pointer obtained from AccessRightsTable
    // remains valid.
    if (g_table) g_table->EmptyDataSet();
}

namespace {
const QString kGroupSQL = QStringLiteral("select isdisabled, admins from db_users_groups where id = :id");
const QString kPoliciesSQL = QStringLiteral("select name, enabled from db_policies where id_db_users_groups = :id");
// The user's active group with its rules, in one select: a row per rule (one
// row without a rule for a group that has none); no row for a user or group
// switched off or gone.
const QString kUserSQL = QStringLiteral(
    "select u.id_db_users_groups, g.admins, p.name, p.enabled from db_users u "
    "join db_users_groups g on g.id = u.id_db_users_groups left join db_policies p on p.id_db_users_groups = g.id "
    "where u.id = :id and coalesce(u.isdisabled, 0) = 0 and coalesce(g.isdisabled, 0) = 0");

bool flag(const Variant& V) { return !V.IsEmptyOrNull() && V.ToInt64() != 0; }

// A rule of a row (name, enabled) into the group's rules.
void addRule(TGroupPolicies& P, const Variant& Name, const Variant& Enabled) {
    // The left join in kUserSQL yields a null name for a group without rules; that row adds
    // nothing.
    if (Name.IsEmptyOrNull()) return;
    (flag(Enabled) ? P.Granted : P.Denied).insert(NormalizeAccessKey(Name.ToString()));
}

// A key with contradicting rows counts as denied.
void settleRules(TGroupPolicies& P) {
    // Must run after the last row is added, so that the order of rows does not matter. Rows "A:B"
    // enabled and "a : b" disabled meet under "A:B" in both sets, and the grant is dropped.
    for (const QString& k : P.Denied) P.Granted.remove(k);
}

TGroupPolicies readGroupPolicies(const TRightsReader& Read, int64_t GroupID) {
    TGroupPolicies p;
    const auto group = Read(kGroupSQL, GroupID);
    if (!group.empty() && group.front().size() >= 2) {
        p.Exists = true;
        p.Disabled = flag(group.front()[0]);
        p.Admins = flag(group.front()[1]);
    }
    for (const auto& row : Read(kPoliciesSQL, GroupID))
        if (row.size() >= 2) addRule(p, row[0], row[1]);
    settleRules(p);
    return p;
}

// Selects with the parameter :id in TR, each text prepared once.
TRightsReader readerOf(TFbTransaction* TR) {
    // A std::function must be copyable and a map of unique_ptr is not, so the map sits behind a
    // shared_ptr. Copies of the reader share the prepared queries, which must not outlive TR.
    auto kept = std::make_shared<std::map<QString, std::unique_ptr<TFbQuery>>>();
    return RightsReaderOf([TR, kept](const QString& SQL) -> TFbQuery& {
        std::unique_ptr<TFbQuery>& q = (*kept)[SQL];
        if (!q) {
            q = std::make_unique<TFbQuery>(nullptr, TR);
            q->SetSQL(SQL);
        }
        return *q;
    });
}

// A read-only transaction of its own on DB.
std::unique_ptr<TFbTransaction> readTransaction(TFbDatabase* DB) {
    auto tr = std::make_unique<TFbTransaction>(nullptr, DB);
    // With rec_version a read takes the last committed version of a row that another transaction
    // is changing, instead of failing on it.
    tr->Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                  QStringLiteral("nowait")};
    tr->StartTransaction();
    return tr;
}
}  // namespace

TGroupPolicies ReadGroupPolicies(TFbDatabase* DB, int64_t GroupID) {
    const auto tr = readTransaction(DB);
    // The temporary reader and its queries are destroyed at the end of this statement, before the
    // commit.
    const TGroupPolicies p = readGroupPolicies(readerOf(tr.get()), GroupID);
    tr->Commit();
    return p;
}

// The database is read before SetGroupPolicies takes the lock, so a slow query does not hold up
// access checks.
void LoadGroupPolicies(TFbDatabase* DB, int64_t GroupID) { SetGroupPolicies(GroupID, ReadGroupPolicies(DB, GroupID)); }

void SetGroupPolicies(int64_t GroupID, const TGroupPolicies& Policies) {
    QMutexLocker l(&g_lock);
    g_groups.insert(GroupID, Policies);
}

void ClearGroupPolicies() {
    QMutexLocker l(&g_lock);
    g_groups.clear();
}

// The order of the tests decides: an unregistered key is refused, group 0 gets the right's
// default, a missing or disabled group is refused, and administrators pass before denials are
// looked at. After that a denial beats a grant, and the default answers when no rule fits.
bool CheckPolicyAccess(const QString& Key, int64_t GroupID) {
    const QString key = NormalizeAccessKey(Key);
    if (key.isEmpty()) return true;
    bool start;
    {
        QMutexLocker l(&g_lock);
        auto it = g_index.find(key);
        if (it == g_index.end()) {
            // Released early so that logging does not run under the lock.
            l.unlock();
            if (AppFlagExists(QStringLiteral("DEBUG")))
                SaveToLog(QStringLiteral("Rights"), QStringLiteral("Незарегистрированный ключ прав доступа: ") + key);
            return false;
        }
        start = g_rights[*it].DefaultValue;
        if (GroupID == 0) return start;
        auto g = g_groups.constFind(GroupID);
        if (g == g_groups.cend() || !g->Exists || g->Disabled) return false;
        if (g->Admins) return true;
        QString k = key;
        // A denial covers the keys below it: for "A:B:C" the loop tries "A:B:C", "A:B" and "A",
        // and a denied "A" refuses the key.
        for (;;) {
            if (g->Denied.contains(k)) return false;
            const qsizetype colon = k.lastIndexOf(u':');
            if (colon < 0) break;
            k.truncate(colon);
        }
        // Grants are not inherited: a granted "A" leaves "A:B" to its own default.
        if (g->Granted.contains(key)) return true;
    }
    return start;
}

TRightsReader RightsReaderOf(std::function<TFbQuery&(const QString& SQL)> Statement) {
    return [Statement = std::move(Statement)](const QString& SQL, int64_t ID) {
        TFbQuery& q = Statement(SQL);
        q.SetParamByName(QStringLiteral("id"), Variant(ID));
        q.ExecQuery();
        // Rows are copied out in full and the query closed, because the same statement object is
        // handed out again for the next call with this SQL.
        std::vector<std::vector<Variant>> rows;
        for (; q.Open() && !q.Eof(); q.Next()) {
            std::vector<Variant> row;
            for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.FieldIsNull(i) ? Variant::Null() : q.FieldValue(i));
            rows.push_back(std::move(row));
        }
        q.Close();
        return rows;
    };
}

// Also caches the group's rules, so CheckPolicyAccess can be used right afterwards. If the user or
// group is absent or switched off, the result stays at its defaults and the cache is unchanged.
TUserRights ReadUserRights(const TRightsReader& Read, int64_t UserID) {
    TUserRights r;
    const auto rows = Read(kUserSQL, UserID);
    if (rows.empty() || rows.front().size() < 4 || rows.front()[0].IsEmptyOrNull()) return r;
    r.GroupID = rows.front()[0].ToInt64();
    r.Admins = flag(rows.front()[1]);
    TGroupPolicies p;
    // The select returns active groups only, so a row is proof enough that the group exists.
    p.Exists = true;
    p.Admins = r.Admins;
    for (const auto& row : rows) addRule(p, row[2], row[3]);
    settleRules(p);
    SetGroupPolicies(r.GroupID, p);
    return r;
}

TUserRights ReadUserRights(TFbDatabase* DB, TFbTransaction* TR, int64_t UserID) {
    std::unique_ptr<TFbTransaction> own;
    if (!TR) {
        own = readTransaction(DB);
        TR = own.get();
    }
    const TUserRights r = ReadUserRights(readerOf(TR), UserID);
    // A transaction passed in by the caller is left open; only the one started here is committed.
    if (own) own->Commit();
    return r;
}

// Writes the given rules and leaves the group's rules for other keys alone.
void SaveGroupPolicies(TFbDatabase* DB, int64_t GroupID, const QHash<QString, bool>& Rules) {
    QHash<QString, bool> rules;
    for (auto it = Rules.cbegin(); it != Rules.cend(); ++it) rules.insert(NormalizeAccessKey(it.key()), it.value());
    TFbTransaction tr(nullptr, DB);
    tr.StartTransaction();
    // Rows of the same keys written in another form (letter case, blanks)
    // give way to the one row in normal form.
    std::vector<int64_t> stale;
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select id, name from db_policies where id_db_users_groups = :grp"));
        q.SetParamByName(QStringLiteral("grp"), Variant(GroupID));
        q.ExecQuery();
        while (!q.Eof()) {
            const QString name = q.FieldValue(1).ToString();
            const QString key = NormalizeAccessKey(name);
            // With a rule for "A:B", a stored row named "a : b" is marked for deletion; otherwise
            // both rows would count and an old denial could override a new grant.
            if (name != key && rules.contains(key)) stale.push_back(q.FieldValue(0).ToInt64());
            q.Next();
        }
    }
    TFbQuery del(nullptr, &tr);
    del.SetSQL(QStringLiteral("delete from db_policies where id = :id"));
    for (int64_t id : stale) {
        del.SetParamByName(QStringLiteral("id"), Variant(id));
        del.ExecQuery();
    }
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral(
        "update or insert into db_policies (name, id_db_users_groups, enabled) values (:name, :grp, :enabled) "
        "matching (id_db_users_groups, name)"));
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        q.SetParamByName(QStringLiteral("name"), it.key());
        q.SetParamByName(QStringLiteral("grp"), Variant(GroupID));
        q.SetParamByName(QStringLiteral("enabled"), Variant(it.value() ? 1 : 0));
        q.ExecQuery();
    }
    tr.Commit();
    // Reads the rules back in a separate transaction, which sees the new rows only once they are
    // committed, and refreshes the cache.
    LoadGroupPolicies(DB, GroupID);
}

QString AccessRightCaptionPath(const QString& Key) {
    const QString key = NormalizeAccessKey(Key);
    QStringList parts;
    QMutexLocker l(&g_lock);
    // Walks the prefixes from the left; the pass without a further colon takes the whole key.
    // "УСТАНОВКИ:ПРАВА ДОСТУПА" gives "Установки → Правила доступа групп пользователей".
    // Unregistered parents are skipped, while an unregistered last key appears as itself.
    for (qsizetype colon = key.indexOf(u':'); ; colon = key.indexOf(u':', colon + 1)) {
        const QString prefix = colon < 0 ? key : key.left(colon);
        auto it = g_index.find(prefix);
        if (it != g_index.end()) parts << g_rights[*it].Caption;
        else if (colon < 0) parts << key;
        if (colon < 0) break;
    }
    return parts.join(QStringLiteral(" → "));
}

QString NoRightText(const QString& Command) { return QStringLiteral("Нет прав: ") + Command; }

void ShowNoRight(const QString& Command) { CreateHintW(NoRightText(Command)); }

void ShowRefusal(const QString& OwnText, const QString& Command) {
    if (OwnText.isEmpty())
        ShowNoRight(Command);
    else
        CreateHintW(OwnText);
}

void RegisterUsersRights() {
    RegisterAccessRight({QStringLiteral("УСТАНОВКИ"), QStringLiteral("Установки"),
                         QStringLiteral("Установки программы, печать и выбор пользователей"), true, true, 0});
    RegisterAccessRight({QString::fromUtf8(SettingsWindowRightKey), QStringLiteral("Окно «Установки»"),
                         QStringLiteral("Сервис → Установки: установки рабочего места и общие установки магазина"), true,
                         false, 0});
    // The key lies below "УСТАНОВКИ", so a group denied that one loses this right too.
    RegisterAccessRight({QStringLiteral("УСТАНОВКИ:ПРАВА ДОСТУПА"), QStringLiteral("Правила доступа групп пользователей"),
                         QStringLiteral("Редактор правил доступа группы пользователей"), true, false, 0});
}
