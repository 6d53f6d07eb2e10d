// The readers of the two outside pharmacy programs' databases (Фармнет and
// МедЗаказ): a connection of their own in WIN1251 with the login of the
// local settings (kept enciphered, never logged), their list of rejected
// series copied into the work table row by row under a stoppable wait.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "registries/BadSeriesSources.h"
#include "settings/AppIniFile.h"
#include "settings/SettingsCatalog.h"

#include <QCoreApplication>
#include <memory>

namespace {

// What Connect needs to open one outside base. The member order matters, because OutsideDb fills
// the struct by position.
struct TOutsideDb {
    QString Server, Port, Alias, User, Password;
};

// Asks Firebird's system tables whether DRUG has a column NAME: a count of 1 selects kFarmnetNew,
// 0 selects kFarmnetOld. Unquoted identifiers are stored there in upper case, hence the upper-case
// literals.
const char* const kFarmnetProbe =
    " select  count(*)  from RDB$RELATION_FIELDS a  where a.rdb$relation_name = 'DRUG'  and a.rdb$field_name = 'NAME' ";
// Gives the same column names as kFarmnetOld, so one copying branch serves both layouts. The left
// joins keep a brak row that has no registry, drug, form or fabr match; its names then come back
// NULL and are written as empty texts.
const char* const kFarmnetNew =
    " select  a.brakid,a.regid,a.letter_num,a.letter_date,a.serial,a.sign,a.sign_add,a.comments,a.inser_date,a.department, "
    "d.name,f.name as form_name,fb.name as fabr_name,  fb.name as name_producer from brak a left join registry r on a.regid = "
    "r.regid left join drug d on r.drugid = d.drugid left join form f on r.formid = f.formid left join fabr fb  on r.fabrid = "
    "fb.fabrid";
// The aliases do the matching here: letter becomes letter_num, data letter_date, seria serial,
// insertdate inser_date. A column added to one of the two statements needs the same name in the
// other.
const char* const kFarmnetOld =
    " select  a.brakid,a.regid,a.letter as letter_num,a.data as letter_date,a.seria as serial,a.sign_ as sign,a.sign_add,"
    "a.comments,a.insertdate as inser_date,a.department, d.drug as name,f.form as form_name,fb.fabr as fabr_name,    fb.fabr as "
    "name_producer from brak a left join registry r on a.regid = r.regid left join drug d on r.drugid = d.drugid left join form "
    "f on r.formid = f.formid left join fabr fb  on r.fabrid = fb.fabrid";
const char* const kMedZakaz =
    " select id,trade_name,fabr_name,series,begin_doc_name,begin_doc_date,foundation,drug_action  from tbl_brak a order by id";

// Opens a new connection owned by the caller. All properties, the character set among them, are
// set before Open, which uses them to connect.
std::unique_ptr<TFbDatabase> Connect(const TOutsideDb& D)
{
    auto db = std::make_unique<TFbDatabase>();
    QString server = D.Server;
    // The port only makes sense behind a server name: "srv" and "3050" give "srv/3050", while
    // without a server the port is ignored.
    if (!server.isEmpty() && !D.Port.isEmpty()) server += QStringLiteral("/") + D.Port;
    db->DatabaseName = MakeDatabaseConnectString(server, ExpandDatabaseFileName(D.Alias));
    db->UserName = D.User;
    db->Password = D.Password;
    db->CharSet = QStringLiteral("WIN1251");
    db->Open();
    return db;
}

// Reads the outside list completely and disconnects before Table is touched, so a failed
// connection or statement leaves the old contents of Table in place. From InitBadSeriesWorkTable
// on they are gone.
void ReadOutside(TClientDataSet* Table, bool Farmnet, const TOutsideDb& D, TMyWait* WF)
{
    // The declaration order matters when something throws: the query is destroyed first, then the
    // transaction, then the connection they depend on.
    std::unique_ptr<TFbDatabase> db = Connect(D);
    TFbTransaction tr(nullptr, db.get());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    QString sql = QString::fromLatin1(kMedZakaz);
    if (Farmnet) {
        q.SetSQL(QString::fromLatin1(kFarmnetProbe));
        q.ExecQuery();
        const bool newer = !q.Eof() && q.FieldValue(0).ToInt64() == 1;
        // The same query object runs the main statement next, so the probe's cursor is closed
        // first.
        q.Close();
        sql = QString::fromLatin1(newer ? kFarmnetNew : kFarmnetOld);
    }
    // A wait of its own is made only when the caller passes none; it lives until the function
    // returns or throws.
    std::unique_ptr<TMyWait> own;
    if (!WF) {
        own = std::make_unique<TMyWait>(Farmnet ? QStringLiteral("Идет загрузка данных из Фармнет")
                                                : QStringLiteral("Идет загрузка данных из системы МедЗаказ"),
                                        nullptr, nullptr, true);
        WF = own.get();
    }
    // The rows are read whole first, then copied.
    q.SetSQL(sql);
    q.ExecQuery();
    std::vector<std::vector<Variant>> rows;
    QStringList names;
    // Column names are upper-cased here and the requested name is upper-cased in value(), so the
    // lookup does not depend on the case the server returns.
    for (int i = 0; i < q.FieldCount(); ++i) names << q.FieldInfo(i).Name.toUpper();
    for (; !q.Eof(); q.Next()) rows.push_back(q.RowValues());
    q.Close();
    tr.Commit();
    db->Close();

    // A column that the statement does not return and a NULL in the row both give Null, so callers
    // need a single test.
    auto value = [&](const std::vector<Variant>& r, const char* f) {
        const int i = int(names.indexOf(QString::fromLatin1(f).toUpper()));
        return i >= 0 && !r[size_t(i)].IsEmptyOrNull() ? r[size_t(i)] : Variant::Null();
    };
    auto text = [&](const std::vector<Variant>& r, const char* f) {
        const Variant v = value(r, f);
        return v.IsEmptyOrNull() ? QString() : v.ToString();
    };

    Table->DisableControls();
    // Re-enables the controls on every way out, including the exception raised for a stop.
    struct Enable {
        TDataSet* T;
        ~Enable() { T->EnableControls(); }
    } enable{Table};
    InitBadSeriesWorkTable(Table);
    WF->SetAdvancedText(QStringLiteral("Добавление и изменение записей"));
    WF->SetProgressBounds(0, int(rows.size()));
    int n = 0;
    for (const auto& r : rows) {
        // Counted up before use, so the first row shows 1 and the last one reaches the upper
        // bound, the number of rows.
        WF->SetProgressBarPosition(++n);
        Table->Append();
        QString producer, country;
        // "Завод/Россия" becomes producer "Завод" and country "Россия"; without a slash the
        // country stays empty.
        SplitBadSeriesProducer(text(r, Farmnet ? "name_producer" : "fabr_name"), producer, country);
        Table->FieldByName(QStringLiteral("PRODUCERNAME"))->SetAsString(producer);
        Table->FieldByName(QStringLiteral("COUNTRYNAME"))->SetAsString(country);
        if (Farmnet) {
            // The prefix keeps the codes of the two programs apart: id 15 becomes "FN15" here and
            // "MZ15" in the other branch.
            Table->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("FN") + text(r, "brakid"));
            Table->FieldByName(QStringLiteral("NAME"))->SetAsString(text(r, "name"));
            Table->FieldByName(QStringLiteral("FORM"))->SetAsString(text(r, "form_name"));
            Table->FieldByName(QStringLiteral("SERIA"))->SetAsString(text(r, "serial"));
            Table->FieldByName(QStringLiteral("MESS"))->SetAsString(text(r, "letter_num"));
            // The separators are written even around empty parts: with only sign filled as "A" the
            // text is " / A / ".
            Table->FieldByName(QStringLiteral("PARAMNAME"))
                ->SetAsString(text(r, "sign_add") + QStringLiteral(" / ") + text(r, "sign") + QStringLiteral(" / ") +
                              text(r, "comments"));
            // A missing date leaves the field unset, so that no zero date is stored; the other
            // date fields below follow the same rule.
            if (!value(r, "letter_date").IsEmptyOrNull())
                Table->FieldByName(QStringLiteral("DATELETTER"))->SetAsDateTime(value(r, "letter_date").ToDateTime());
            if (!value(r, "inser_date").IsEmptyOrNull())
                Table->FieldByName(QStringLiteral("BREAKDATE"))->SetAsDateTime(value(r, "inser_date").ToDateTime());
        } else {
            Table->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("MZ") + text(r, "id"));
            Table->FieldByName(QStringLiteral("NAME"))->SetAsString(text(r, "trade_name"));
            Table->FieldByName(QStringLiteral("SERIA"))->SetAsString(text(r, "series"));
            Table->FieldByName(QStringLiteral("MESS"))->SetAsString(text(r, "begin_doc_name"));
            Table->FieldByName(QStringLiteral("PARAMNAME"))
                ->SetAsString(text(r, "foundation") + QStringLiteral(" / ") + text(r, "drug_action"));
            if (!value(r, "begin_doc_date").IsEmptyOrNull())
                Table->FieldByName(QStringLiteral("DATELETTER"))->SetAsDateTime(value(r, "begin_doc_date").ToDateTime());
        }
        Table->Post();
        // Lets a pending click on the stop button arrive before CheckStop asks for it. Both come
        // after Post, so a stop never leaves a half-filled row open.
        QCoreApplication::processEvents();
        if (WF->CheckStop()) throw Exception(QStringLiteral("Операция остановлена пользователем"));
    }
}

}  // namespace

namespace {

// The outside base's login: keys "User" and "Password" of its section, kept
// enciphered; the outside program's own login when none is stored.
QString StoredSecret(TAppIniFile* Ini, const QString& Section, const QString& Key, const QString& Default)
{
    const QString stored = Ini->ReadString(Section, Key, QString());
    // A key stored as empty counts as absent. Only a stored value is deciphered; Default is
    // returned as it is.
    return stored.isEmpty() ? Default : DecipherStoredSecret(stored);
}

TOutsideDb OutsideDb(TAppIniFile* Ini, const QString& Section)
{
    return {Ini->ReadString(Section, QStringLiteral("Server"), QString()), Ini->ReadString(Section, QStringLiteral("Port"), QString()),
            Ini->ReadString(Section, QStringLiteral("Alias"), QString()),
            StoredSecret(Ini, Section, QStringLiteral("User"), QStringLiteral("sysdba")),
            StoredSecret(Ini, Section, QStringLiteral("Password"), QStringLiteral("plumbtree"))};
}

}  // namespace

// Returns silently when there are no local settings, so a caller is not told that nothing was
// stored.
void SetBadSeriesOutsideLogin(const QString& Section, const QString& User, const QString& Password)
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteString(Section, QStringLiteral("User"), EncipherStoredSecret(User));
    ini->WriteString(Section, QStringLiteral("Password"), EncipherStoredSecret(Password));
}

void LoadBadSeriesFileFromFN(TClientDataSet* Table, TMyWait* WF)
{
    TAppIniFile* ini = AppIniFile();
    // Checked before any connection is tried, so without an alias the user gets this message and
    // Table keeps its contents.
    if (!ini || ini->FarmnetAlias().isEmpty())
        throw Exception(QStringLiteral("Не указана рабочая база системы Farmnet\rСмотрите настройки программы"));
    ReadOutside(Table, true, OutsideDb(ini, QStringLiteral("Farmnet")), WF);
}

void LoadBadSeriesFileFromMZ(TClientDataSet* Table, TMyWait* WF)
{
    TAppIniFile* ini = AppIniFile();
    if (!ini || ini->MedZakazAlias().isEmpty())
        throw Exception(QStringLiteral("Не указана рабочая база системы МедЗаказ\rОбратитесь в техподдержку"));
    ReadOutside(Table, false, OutsideDb(ini, QStringLiteral("MedZakaz")), WF);
}
