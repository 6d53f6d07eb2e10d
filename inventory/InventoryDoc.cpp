/*
 * Keeps inventory sheets: creates, opens, closes, captions, lists, totals and deletes them, and
 * loads their rows into an in-memory table. LoadInventoryRows fills the table that
 * CreateInventoryTable has laid out; calcFields then derives texts and sums for display, and
 * SetInventoryFilter narrows what is shown. Quantities are stored as a numerator and a _DNMR
 * denominator and are handled as TRational. Changes to a sheet or row go through
 * WriteInventorySheet, which compares the change stamps the caller loaded with the stored ones
 * before writing, so an edit based on outdated values is refused. Status changes do their own
 * stamp check under a document lock.
 */
#include "inventory/InventoryDoc.h"

#include "core/ClientDataSet.h"
#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/Rational.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocStamp.h"
#include "datamodule/SqlFragments.h"
#include "db/FbClient.h"
#include "db/OwnConnection.h"
#include "settings/Rights.h"

#include <QDate>
#include "inventory/InventoryHelpers.h"
#include "core/DateTime.h"

const char* const kInventoryDuplicateText = "Инвентаризация с указанным номером и складом уже существует, укажите другой номер";

namespace {
// A zero TDateTime stands for "no date" and is stored as null, so an unset date does not reach the
// database as a real day.
Variant dateOrNull(TDateTime d) { return d != 0 ? Variant::FromDateTime(d) : Variant::Null(); }

// The rational of a numerator field and its denominator field; false when the numerator is null.
bool rational(TDataSet& ds, const char* Num, TRational& R)
{
    // The denominator's field name is always the numerator's name plus _DNMR, so a new quantity
    // field needs a partner named that way. A numerator of 5 with a null denominator gives 5/1. R
    // is left untouched when the numerator is null, so the caller's initial value survives.
    TField* n = ds.FieldByName(QString::fromLatin1(Num));
    if (n->IsNull()) return false;
    TField* d = ds.FieldByName(QString::fromLatin1(Num) + QStringLiteral("_DNMR"));
    R = TRational(n->AsLargeInt(), d->IsNull() ? 1 : d->AsInteger());
    // A zero or negative denominator is replaced by 1, which keeps later divisions and comparisons
    // defined.
    if (R.Denominator <= 0) R.Denominator = 1;
    return true;
}
// Null counts as zero here, because the filter has to compare every row; calcFields uses
// rational() directly, since it must tell null from zero.
TRational rationalOr0(TDataSet& ds, const char* Num)
{
    TRational r(0);
    rational(ds, Num, r);
    return r;
}
// Without a value the field is cleared rather than set to "0", so the user can tell an uncounted
// quantity from a counted zero.
void setText(TDataSet& ds, const char* Field, bool Has, const TRational& R)
{
    TField* f = ds.FieldByName(QString::fromLatin1(Field));
    if (Has) f->SetAsString(R.AsNormString()); else f->Clear();
}

// Runs as the table's OnCalcFields handler and fills the fkCalculated fields from the data fields
// of the same row. A field name used here must also be in the list of CreateInventoryTable.
void calcFields(TDataSet& ds)
{
    ds.FieldByName(QStringLiteral("RECNOM"))->SetAsInteger(ds.RecNo());
    TRational qin, bal, real;
    const bool hasIn = rational(ds, "QUANTITY_IN", qin);
    const bool hasBal = rational(ds, "BALANCE", bal);
    const bool hasReal = rational(ds, "BALANCE_REAL", real);
    setText(ds, "QUANTITY_IN_STRING", hasIn, qin);
    setText(ds, "BALANCE_REAL_STRING", hasReal, real);
    const double price = ds.FieldByName(QStringLiteral("PRICE"))->AsFloat();
    const double priceIn = ds.FieldByName(QStringLiteral("PRICE_IN"))->AsFloat();
    // Writes one quantity valued at both prices: with PRICE 10, PRICE_IN 8 and a quantity of 3/2,
    // the OUT field gets 15 and the SUP field 12. A null quantity clears both sums instead of
    // showing 0.
    auto money = [&](const char* Out, const char* Sup, bool Has, const TRational& Q) {
        TField* o = ds.FieldByName(QString::fromLatin1(Out));
        TField* s = ds.FieldByName(QString::fromLatin1(Sup));
        if (!Has) {
            o->Clear();
            s->Clear();
            return;
        }
        o->SetAsFloat(price * Q.AsFloat());
        s->SetAsFloat(priceIn * Q.AsFloat());
    };
    money("QUANTITY_IN_SUMMARY_OUT", "QUANTITY_IN_SUMMARY_SUP", hasIn, qin);
    money("BALANCE_SUMMARY_OUT", "BALANCE_SUMMARY_SUP", hasBal, bal);
    money("BALANCE_REAL_SUMMARY_OUT", "BALANCE_REAL_SUMMARY_SUP", hasReal, real);
    // The quantity gone out is what came in less what the books still hold: 10 in and a balance of
    // 4 give 6. It is blank only when both are null.
    setText(ds, "QUANTITY_OUT_STRING", hasIn || hasBal, qin - bal);
    // Book balance less counted balance. A balance of 5 and a count of 3 give 2, a shortage, shown
    // as it is; a balance of 3 and a count of 5 give -2, a surplus, shown as 2 behind the prefix
    // "Изл." with the sign dropped.
    const TRational d = bal - real;
    TField* adv = ds.FieldByName(QStringLiteral("QUANTITY_ADV_STRING"));
    if (d.Numerator < 0)
        adv->SetAsString(QStringLiteral("Изл.") + (-d).AsNormString());
    else
        adv->SetAsString(d.AsNormString());
    const int dnmr = ds.FieldByName(QStringLiteral("DNMR"))->AsInteger();
    // Price of one part of a divisible pack: a price of 100 with DNMR 10 gives 10. A DNMR of 0 is
    // taken as 1 to avoid dividing by zero.
    ds.FieldByName(QStringLiteral("PRICE_OUT_DNMR"))->SetAsFloat(price / (dnmr == 0 ? 1 : dnmr));
    const int boxType = ds.FieldByName(QStringLiteral("box_type"))->AsInteger();
    ds.FieldByName(QStringLiteral("box_type_name"))
        ->SetAsString(boxType == 1 ? QStringLiteral("Открытая") : boxType == 2 ? QStringLiteral("Закрытая") : QString());
}
}  // namespace

// Hands each inventory right to the access system; a key registered here has to match, letter for
// letter, the key that is checked elsewhere.
void RegisterInventoryRights()
{
    // Each entry is key, caption, hint, in that order; the loop below reads them by position.
    static const char* const keys[][3] = {
        {"OPER:INVENTAR", "Инвентаризация", "Доступ к инвентарной ведомости на складе (в торговой точке)"},
        {"OPER:INVENTAR:NEW", "Генерация новой инвентарной ведомости", "Доступ к генератору новых инвентарных ведомостей"},
        {"OPER:INVENTAR:DELETE", "Удаление инвентарных ведомостей", "Доступ к возможности удаления инвентарных ведомостей"},
        {"OPER:INVENTAR:NEWBALANCES", "Пересчет остатков", "Доступ к пересчету расчетных остатков в инвентарных ведомостях"},
        {"OPER:INVENTAR:EDIT", "Редактирование реальных остатков", "Доступ к редактору реальных остатков в инвентарных ведомостях"},
        {"OPER:INVENTAR:EDITMARKS", "Ручное изменение реальных остатков в редакторе марок",
         "Доступ к изменению реальных остатков в редакторе марок в инвентарных ведомостях"},
        {"OPER:INVENTAR:DELROWS", "Удаление строк", "Доступ к удалению строк в инвентарных ведомостях"},
        {"OPER:INVENTAR:PRINT", "Печать инвентарной ведомости", "Доступ к печатным формам в инвентарных ведомостях"},
        {"OPER:INVENTAR:INVOICE", "Генерация накладных", "Доступ к генератору накладных в инвентарных ведомостях"},
        // The clearing button's key, checked beside the nine.
        {"OPER:INVENTAR:EDITREALBALANCES", "Очистка реальных остатков", "Очистка реальных остатков"},
    };
    for (const auto& k : keys) {
        TAccessRightInfo info;
        info.Key = QString::fromUtf8(k[0]);
        info.Caption = QString::fromUtf8(k[1]);
        info.Hint = QString::fromUtf8(k[2]);
        // All these rights are registered with a default of true, so a new entry in the list gets
        // that default too.
        info.DefaultValue = true;
        RegisterAccessRight(info);
    }
}

// Status wording for the caption of an open sheet; the list uses the different wording of
// InventoryStatusListName. An unknown status gives an empty text, so the caption ends after
// "Статус: ".
QString InventoryStatusText(int Status)
{
    switch (Status) {
    case 0: return QStringLiteral("Создание");
    case 1: return QStringLiteral("Закрыто");
    case 2: return QStringLiteral("Редактирование ранее сохраненной");
    default: return QString();
    }
}

// The same three wordings stand in the decode() of InventoryListSQL, so a change here has to be
// made there as well. A null status counts as 0, and an unknown one is shown with its number, for
// example "7: неизвестный статус".
QString InventoryStatusListName(const Variant& Status)
{
    const int64_t s = inventoryOrZero(Status);
    switch (s) {
    case 0: return QStringLiteral("Создается");
    case 1: return QStringLiteral("Закрыта");
    case 2: return QStringLiteral("Редактируется");
    default: return QString::number(s) + QStringLiteral(": неизвестный статус");
    }
}

// A name is unique within one storage, not across all of them. It is trimmed as InsertInventory
// trims it, so " 12 " is looked up as the "12" that would be stored. The answer can be outdated by
// the time of the insert, which therefore handles the duplicate itself.
bool InventoryNameExists(int64_t IDStorage, const QString& Name)
{
    return !inventorySt().QueryValue(QStringLiteral("select id from inventories where id_storage = :id_storage and name = :name"),
                            {Variant(IDStorage), Variant(Name.trimmed())})
                .IsEmptyOrNull();
}

// Returns the new sheet's id, taken from the returning clause of the insert itself. A zero
// document date becomes today's, while a zero balance date is stored as null, as are comments that
// are blank after trimming.
int64_t InsertInventory(const TInventoryParams& P)
{
    const QString comments = P.Comments.trimmed();
    try {
        return inventorySt().ExecSQL(
            QStringLiteral("insert into inventories (id_storage,date_doc,name,comments,id_orgs_source_of_finance,"
                           "date_balances,create_empty,doc_status,isliveneed, isnarcotic) values (:id_storage,:date_doc,:name,"
                           ":comments,:id_orgs_source_of_finance,:date_balances,:create_empty,:doc_status, :isliveneed, "
                           ":isnarcotic) returning(id)"),
            {Variant(P.IDStorage), Variant::FromDateTime(P.DateDoc != 0 ? P.DateDoc : Date()), Variant(P.Name.trimmed()),
             comments.isEmpty() ? Variant::Null() : Variant(comments), inventoryIdOrNull(P.IDSourceOfFinance), dateOrNull(P.DateBalances),
             Variant(P.CreateEmpty), Variant(int(P.IsLiveneed)), Variant(int(P.IsNarcotic)), Variant(0)})
            .ToInt64();
    } catch (const EDatabaseError& e) {
        // Another workstation took the name after the check.
        if (e.HasCode(FbCodes::UniqueKeyViolation) || e.HasCode(335544349))
            throw Exception(QString::fromUtf8(kInventoryDuplicateText));
        // Errors other than a duplicate go on unchanged, so the user is not told to pick another
        // number when the real cause is different.
        throw;
    }
}

// Gives -1 when the sheet does not exist, which keeps a missing sheet apart from status 0; a null
// status is read as 0.
int InventoryStoredStatus(int64_t ID)
{
    const TVariantDynArray r = inventorySt().QueryValues(QStringLiteral("select coalesce(doc_status, 0) from inventories where id =:ID"),
                                                {Variant(ID)});
    return r.empty() ? -1 : int(inventoryOrZero(r[0]));
}

// Describes a sheet for messages, leaving out whatever is missing: with no name and no date, or no
// such sheet at all, the text still holds the ID. Each call runs a query.
QString InventoryWhat(int64_t ID)
{
    const TVariantDynArray r = inventorySt().QueryValues(QStringLiteral("select name, date_doc from inventories where id = :id"), {Variant(ID)});
    QString t = QStringLiteral("инвентарная ведомость");
    if (!r.empty() && !r[0].IsEmptyOrNull()) t += QStringLiteral(" «") + r[0].ToString() + QStringLiteral("»");
    if (!r.empty() && !r[1].IsEmptyOrNull()) t += QStringLiteral(" от ") + DateTimeToQDate(r[1].ToDateTime()).toString(QStringLiteral("dd.MM.yyyy"));
    return t + QStringLiteral(" (ID = ") + QString::number(ID) + QLatin1Char(')');
}

// Moves a sheet to closed or back to editing and returns its stamp after the change, which the
// caller needs for its next write. Opened is the stamp the caller last saw; LockDocForSave gets it
// before anything is updated.
int64_t SetInventoryStatus(int64_t ID, int Status, int64_t Opened)
{
    const QString what = InventoryWhat(ID);
    std::unique_ptr<TFbTransaction> tr(inventorySt().CreateTransaction(nullptr, true, false));
    tr->StartTransaction();
    try {
        LockDocForSave(tr.get(), QStringLiteral("inventories"), ID, Opened, what);
        // Only 1 closes the sheet; any other value is written as 2, so a sheet cannot be put back
        // to 0 through this method.
        inventorySt().ExecSQL(QStringLiteral("update inventories set doc_status = %1 where id = :id").arg(Status == 1 ? 1 : 2), {Variant(ID)},
                              tr.get());
        // Read after the update and before the commit, in the same transaction, so that the stamp
        // belongs to this change and not to a later one from another workstation.
        const int64_t stamp = ReadDocStamp(tr.get(), QStringLiteral("inventories"), ID).Stamp;
        tr->Commit();
        return stamp;
    } catch (...) {
        // The transaction may no longer be active if the commit itself failed, hence the test
        // before rolling back; the original error is then passed on.
        if (tr->Active()) tr->Rollback();
        throw;
    }
}

// Closing words of the "changed elsewhere" messages, used for both the sheet and the row: they
// tell the user that the input was dropped and has to be repeated.
const char* const kInventoryRefusedThen =
    "Ваше изменение не записано: ведомость показывает сохранённые значения, повторите его, если оно ещё нужно.";

// Runs Write inside one transaction once the stamps of the sheet and the row have been checked,
// and returns the row's new stamp, or 0 when no row was named. Write must use the transaction it
// is given, or its changes fall outside the check and the rollback. An exception thrown by Write
// undoes everything and reaches the caller.
int64_t WriteInventorySheet(const TInventorySheetRef& Sheet, const TInventoryRowRef& Row,
                            const std::function<void(TFbTransaction* Tr)>& Write)
{
    const QString then = QString::fromUtf8(kInventoryRefusedThen);
    std::unique_ptr<TFbTransaction> tr(inventorySt().CreateTransaction(nullptr, true, false));
    tr->StartTransaction();
    try {
        // The header is read, not locked: counts from several workstations go on side by side.
        if (Sheet.ID != 0) {
            // A Sheet.ID of 0 skips the header check altogether. A Sheet.Stamp of 0 skips only the
            // comparison: the sheet must still exist.
            const TDocStamp head = ReadDocStamp(tr.get(), QStringLiteral("inventories"), Sheet.ID);
            if (!head.Found) throw Exception(QStringLiteral("Не найдена инвентарная ведомость с ID = ") + QString::number(Sheet.ID));
            if (Sheet.Stamp != 0 && head.Stamp != Sheet.Stamp)
                throw EDocChangedElsewhere(DocChangedElsewhereText(InventoryWhat(Sheet.ID), head, then));
        }
        const QString table = QString::fromLatin1(Row.Table);
        // Built only when a message is needed, since InventoryWhat runs queries of its own. The
        // table name decides whether the text speaks of a mark or of a row.
        auto rowWhat = [&] {
            const bool mark = table == QLatin1String("inventories_marks");
            return InventoryWhat(Sheet.ID) + (mark ? QStringLiteral(", марка") : QStringLiteral(", строка")) +
                   (Row.Name.trimmed().isEmpty() ? QString() : QStringLiteral(" «") + Row.Name.trimmed() + QStringLiteral("»"));
        };
        // Without a row ID or a loaded stamp there is nothing to compare, so Write runs with the
        // sheet check alone.
        if (Row.ID != 0 && Row.Stamp != 0) {
            TDocStamp now;
            try {
                // Unlike the header, the row is read with a lock, so that no other workstation can
                // change it between the comparison below and Write. If another one holds it
                // already, the lock conflict becomes a request to repeat the input.
                now = ReadDocStamp(tr.get(), table, Row.ID, true);
            } catch (const EDatabaseError& e) {
                if (!e.IsLockConflict()) throw;
                throw Exception(QStringLiteral("Запись не выполнена: ") + rowWhat() +
                                QStringLiteral(" сейчас записывается на другом рабочем месте.\rПовторите ввод."));
            }
            if (!now.Found)
                throw Exception(QStringLiteral("Запись не выполнена: ") + rowWhat() +
                                QStringLiteral(" удалена на другом рабочем месте после того, как вы открыли ведомость."));
            // Any difference counts, not only a higher stamp: loaded 40 and stored 41 means that
            // someone saved the row in between, and writing now would overwrite that change.
            if (now.Stamp != Row.Stamp) throw EDocChangedElsewhere(DocChangedElsewhereText(rowWhat(), now, then));
        }
        Write(tr.get());
        // The stamp after Write, for the caller to keep with the row; with the old one, the user's
        // next edit of the same row would be refused as changed elsewhere.
        const int64_t stamp = Row.ID != 0 ? ReadDocStamp(tr.get(), table, Row.ID).Stamp : 0;
        tr->Commit();
        return stamp;
    } catch (...) {
        if (tr->Active()) tr->Rollback();
        throw;
    }
}

// Builds the window caption from the stored header. For a missing sheet it returns false and
// leaves Caption, StatusIndex and Stamp as they were. The columns are read by position, so a
// change to the select list means renumbering the r[...] below.
bool InventoryCaption(int64_t ID, const QString& DefaultCaption, QString& Caption, int& StatusIndex, int64_t* Stamp)
{
    const TVariantDynArray r = inventorySt().QueryValues(
        QStringLiteral("select a.id,a.id_storage,(select name from orgs where id = a.id_storage) as name_storage,a.date_doc,"
                       "a.name,a.comments,a.doc_status,a.id_orgs_source_of_finance,(select name from orgs where id = "
                       "a.id_orgs_source_of_finance) as name_sof,a.isliveneed,a.isnarcotic,a.sid from inventories a where a.id = :id"),
        {Variant(ID)});
    if (r.empty()) return false;
    if (Stamp) *Stamp = inventoryOrZero(r[11]);
    // One above the stored status: 0, 1 and 2 become 1, 2 and 3. The caption takes the 1 off again
    // before asking for the text.
    StatusIndex = int(inventoryOrZero(r[6])) + 1;
    QString c = DefaultCaption + QLatin1Char(' ') + r[4].ToString();
    if (!r[5].ToString().isEmpty()) c += QStringLiteral(" (") + r[5].ToString() + QLatin1Char(')');
    if (!r[3].IsEmptyOrNull()) c += QStringLiteral(" от ") + FormatDateTime(QStringLiteral("dd/mm/yyyy"), r[3].ToDateTime());
    c += QStringLiteral(", ТТ: (") + QString::number(inventoryOrZero(r[1])) + QStringLiteral(") ") + r[2].ToString();
    if (!r[7].IsEmptyOrNull())
        c += QStringLiteral(" источник финансирования: (") + QString::number(inventoryOrZero(r[7])) + QStringLiteral(") ") + r[8].ToString();
    if (inventoryOrZero(r[9]) != 0) c += QStringLiteral(", ЖНВЛС");
    if (inventoryOrZero(r[10]) != 0) c += QStringLiteral(", Наркотики и психотропные");
    c += QStringLiteral(",    Статус: ") + InventoryStatusText(StatusIndex - 1);
    Caption = c;
    return true;
}

// One select serves both the whole sheet and a single row, so a refreshed row has the same columns
// as a loaded one. Only the meaning of :ID changes: the row's id with OneRow, otherwise the
// sheet's id.
QString InventoryLoadSQL(bool Pow10AsDecimal, bool OneRow)
{
    const QString p = Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    // BALANCE_STRING comes from the server and is kept in the table, whereas BALANCE_REAL_STRING
    // is a calculated field there: columnMap passes over the column and calcFields supplies the
    // text, so it follows the count as it is edited.
    return QStringLiteral("select r.*,get_rational_norm_string(balance_real,balance_real_dnmr,1,") + p +
           QStringLiteral(") as BALANCE_REAL_STRING,get_rational_norm_string(balance,balance_dnmr,1,") + p +
           QStringLiteral(") as BALANCE_STRING,cast(null as varchar(50)) as BALANCE_REAL_ADV_STRING"
                          ",(select count(*) from inventories_marks where id_inventories_rows = r.id and balance_real_part >0) as REALMARKSINBALANCECOUNT"
                          ",(select count(*) from inventories_marks where id_inventories_rows = r.id and balance_part >0) as MARKSINBALANCECOUNT"
                          ",(select count(*) from inventories_marks where id_inventories_rows = r.id) as MARKSCOUNT") +
           GetGoodsCodeGroupsNMSQL(QStringLiteral("r.code_goods")) +
           (OneRow ? QStringLiteral(" from inventories_rows r where r.id = :ID")
                   : QStringLiteral(" from inventories_rows r where r.id_inventories = :ID"));
}

// Lays out the table anew and leaves it open and empty; rows it held before are lost.
void CreateInventoryTable(TClientDataSet* T)
{
    struct F {
        const char* Name;
        TFieldType Type;
        int Size;
        TFieldKind Kind;
    };
    // The fkData names are matched with the query's columns by name, so their order does not
    // matter, but a misspelt one simply stays empty. The fkCalculated ones are never loaded and
    // must be filled in calcFields.
    static const F fields[] = {
        {"ID", ftLargeint, 0, fkData}, {"ID_IN_INVOICES_ROWS", ftLargeint, 0, fkData}, {"Seria", ftString, 100, fkData},
        {"ID_GOODS", ftLargeint, 0, fkData}, {"CODE_GOODS", ftString, 30, fkData}, {"ID_CARDS", ftLargeint, 0, fkData},
        {"Name", ftString, 300, fkData}, {"NUMBER_DOC", ftInteger, 0, fkData}, {"DATE_DOC", ftDate, 0, fkData},
        {"PRICE", ftCurrency, 0, fkData}, {"PRICE_IN", ftCurrency, 0, fkData}, {"PLACE_CAP", ftInteger, 0, fkData},
        {"NDS", ftInteger, 0, fkData}, {"NDS_IN", ftInteger, 0, fkData}, {"BarCode", ftString, 100, fkData},
        {"Article", ftString, 15, fkData}, {"BOX", ftString, 10, fkData}, {"BOX_ALL", ftString, 10, fkData},
        {"DNMR", ftInteger, 0, fkData}, {"SHELF_LIFE", ftDate, 0, fkData}, {"box_type", ftInteger, 0, fkData},
        {"ID_PRODUCERS", ftLargeint, 0, fkData}, {"ID_COUNTRIES", ftLargeint, 0, fkData},
        {"name_producer", ftString, 300, fkData}, {"name_country", ftString, 300, fkData}, {"UNITS", ftString, 50, fkData},
        {"Ismarking", ftInteger, 0, fkData}, {"QUANTITY_IN", ftLargeint, 0, fkData}, {"QUANTITY_IN_DNMR", ftInteger, 0, fkData},
        {"BALANCE", ftLargeint, 0, fkData}, {"BALANCE_DNMR", ftInteger, 0, fkData}, {"BALANCE_REAL", ftLargeint, 0, fkData},
        {"BALANCE_REAL_DNMR", ftInteger, 0, fkData},
        // The group names of the goods code (a longer text than the code itself).
        {"goods_groups_code", ftString, 300, fkData}, {"ID_GLOBAL", ftLargeint, 0, fkData},
        {"BALANCE_STRING", ftString, 50, fkData}, {"BALANCE_REAL_ADV_STRING", ftString, 50, fkData},
        {"MarksCount", ftInteger, 0, fkData}, {"MarksInBalanceCount", ftInteger, 0, fkData},
        {"RealMarksInBalanceCount", ftInteger, 0, fkData},
        // The row's change stamp as loaded: a quantity typed over a row changed elsewhere since is refused.
        {"SID", ftLargeint, 0, fkData},
        {"QUANTITY_IN_STRING", ftString, 50, fkCalculated}, {"QUANTITY_OUT_STRING", ftString, 50, fkCalculated},
        {"BALANCE_REAL_STRING", ftString, 50, fkCalculated}, {"QUANTITY_ADV_STRING", ftString, 50, fkCalculated},
        {"QUANTITY_IN_SUMMARY_OUT", ftCurrency, 0, fkCalculated}, {"QUANTITY_IN_SUMMARY_SUP", ftCurrency, 0, fkCalculated},
        {"BALANCE_SUMMARY_OUT", ftCurrency, 0, fkCalculated}, {"BALANCE_SUMMARY_SUP", ftCurrency, 0, fkCalculated},
        {"BALANCE_REAL_SUMMARY_OUT", ftCurrency, 0, fkCalculated}, {"BALANCE_REAL_SUMMARY_SUP", ftCurrency, 0, fkCalculated},
        {"RECNOM", ftInteger, 0, fkCalculated}, {"box_type_name", ftString, 20, fkCalculated},
        {"PRICE_OUT_DNMR", ftFloat, 0, fkCalculated},
    };
    // The old layout has to go first, so that a second call on the same table does not add the
    // fields twice.
    T->Close();
    T->ClearFields();
    for (const F& f : fields) T->AddField(QString::fromUtf8(f.Name), f.Type, f.Size, f.Kind);
    T->OnCalcFields = [](TDataSet& ds) { calcFields(ds); };
    T->CreateDataSet();
}

// Shows only the rows that meet the chosen conditions; with none chosen the filter is switched off
// and its handler dropped.
void SetInventoryFilter(TClientDataSet* T, const TInventoryFilter& F)
{
    if (!F.Any()) {
        T->SetFiltered(false);
        T->SetOnFilterRecord({});
        return;
    }
    // F is captured by copy, because the handler goes on being called after this method has
    // returned.
    T->SetOnFilterRecord([F](TDataSet& ds, bool& accept) {
        const TRational b = rationalOr0(ds, "BALANCE");
        const TRational r = rationalOr0(ds, "BALANCE_REAL");
        accept = true;
        // Surplus and shortage together mean any difference. A balance of 3 against a count of 5
        // is a surplus, 5 against 3 a shortage; a balance of 5 with no count is a shortage too, as
        // null is read as 0.
        if (F.Surplus && F.Shortage) accept = b != r;
        else if (F.Surplus) accept = b < r;
        else if (F.Shortage) accept = b > r;
        // Applied on top of the conditions above, so with Shortage set as well, a balance of 5 and
        // a count of 0 is hidden while 5 and 2 stays.
        if (F.RealNonZero && r.Numerator == 0) accept = false;
    });
    T->SetFiltered(true);
}

// Turns the position in a list of sort orders into field names separated by semicolons; any index
// outside 0 to 5 sorts by goods group and then name.
QString InventoryOrderFields(int Index)
{
    // The rows have no article: that order falls back on the name.
    switch (Index) {
    case 0: return QStringLiteral("ID");
    case 1: return QStringLiteral("CODE_GOODS;ID_CARDS");
    case 2: return QStringLiteral("NAME;ID_CARDS");
    case 3: return QStringLiteral("ARTICLE;NAME");
    case 4: return QStringLiteral("BOX;NAME");
    case 5: return QStringLiteral("BARCODE");
    default: return QStringLiteral("GOODS_GROUPS_CODE;NAME");
    }
}

namespace {
// Pairs each query column with the table field of the same name. Columns unknown to the table and
// calculated fields are left out, so a column added to the query does no harm until a field is
// added for it.
std::vector<std::pair<int, TField*>> columnMap(TClientDataSet* T, TFbQuery& q)
{
    std::vector<std::pair<int, TField*>> map;
    for (int i = 0; i < q.FieldCount(); ++i)
        if (TField* f = T->FindField(q.FieldInfo(i).Name); f && !f->IsCalculated()) map.emplace_back(i, f);
    return map;
}
}  // namespace

// Replaces the table's contents with the rows of one sheet, read over a connection of its own.
// Wait may be null; the load then shows no progress and cannot be stopped.
void LoadInventoryRows(TClientDataSet* T, int64_t ID, bool Pow10AsDecimal, const std::shared_ptr<TWaitHandle>& Wait)
{
    TOwnConnection con(Wait);
    con.TR->SetParams(false, false, true);
    con.TR->StartTransaction();
    TFbQuery q(nullptr, con.TR.get());
    q.SetSQL(InventoryLoadSQL(Pow10AsDecimal, false));
    q.SetParamByName(QStringLiteral("ID"), Variant(ID));
    q.ExecQuery();
    if (!T->Active()) T->CreateDataSet();
    // The old rows are dropped before the first new one is fetched, so stopping the load does not
    // bring them back.
    T->EmptyDataSet();
    // Worked out once, before the loop, since looking up fields by name for each row would be
    // costly on a big sheet.
    const auto map = columnMap(T, q);
    int64_t n = 0;
    // The rows go into the table in bulk: a sheet of a million batches is
    // put in the table's order once, not row by row.
    T->AppendRecords([&](std::vector<Variant>& Row) {
        // ExecQuery has already placed the query on the first row, so Next is called only from the
        // second call on; otherwise the first row would be lost. Returning false at the end of the
        // query ends the bulk append.
        if (n > 0) {
            if (Wait) {
                // A stop is looked for before each further row, but the counter is shown only
                // every 1000 rows, to keep the display from slowing the load.
                if (Wait->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
                if (n % 1000 == 0) Wait->SetAdvancedText(QString::number(n));
            }
            q.Next();
        }
        if (q.Eof()) return false;
        for (const auto& [col, f] : map) Row[size_t(f->DataIndex())] = q.FieldValue(col);
        ++n;
        return true;
    });
}

// Brings one row of the table in line with the database: updates it, adds it if the table lacks
// it, or removes it if it is gone from the database. A RowID of 0 means the row the cursor is on,
// so an empty table then has nothing to refresh.
void RefreshInventoryRow(TClientDataSet* T, int64_t RowID, bool Pow10AsDecimal)
{
    if (!T->Active() || (T->IsEmpty() && RowID == 0)) return;
    if (RowID != 0) T->Locate(QStringLiteral("ID"), Variant(RowID));
    else RowID = T->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    TFbTransaction* tr = DM()->Statements().CreateTransaction(nullptr, false, false);
    // Owns the transaction and is declared before the query, so the query is destroyed first,
    // while its transaction still exists.
    std::unique_ptr<TFbTransaction> own(tr);
    TFbQuery q(nullptr, tr);
    q.StartTransaction = true;
    q.SetSQL(InventoryLoadSQL(Pow10AsDecimal, true));
    q.SetParamByName(QStringLiteral("ID"), Variant(RowID));
    q.ExecQuery();
    // Locate may have found nothing and left the cursor on another row, so the ID is compared
    // again; without this the wrong row would be overwritten or deleted.
    const bool current = !T->IsEmpty() && T->FieldByName(QStringLiteral("ID"))->AsLargeInt() == RowID;
    if (q.Eof()) {
        if (current) T->Delete();
        return;
    }
    if (current) T->Edit(); else T->Append();
    for (const auto& [col, f] : columnMap(T, q)) f->SetValue(q.FieldValue(col));
    T->Post();
}

// Deletes a row only while its sheet is being created or edited. A row that was changed or removed
// elsewhere since it was loaded is refused by WriteInventorySheet before the delete runs.
void DeleteInventoryRow(const TInventorySheetRef& Sheet, int64_t RowID, int64_t RowStamp, const QString& RowName)
{
    Variant n;
    WriteInventorySheet(Sheet, {"inventories_rows", RowID, RowStamp, RowName}, [&](TFbTransaction* Tr) {
        // The status test is part of the delete itself, as the header is not locked and the sheet
        // may have been closed by another workstation. The returned id shows whether a row was
        // really deleted.
        n = inventorySt().ExecSQL(QStringLiteral("delete from inventories_rows r where r.id = :id and r.id_inventories = :id_inventories"
                                                 " and exists (select 1 from inventories s where s.id = r.id_inventories"
                                                 " and coalesce(s.doc_status, 0) in (0, 2)) returning r.id"),
                                  {Variant(RowID), Variant(Sheet.ID)}, Tr);
    });
    // Nothing deleted and a status other than 0 or 2 means that the sheet is not open for editing,
    // which is reported. If the status does allow editing, the row was just not there and the
    // method ends quietly.
    if (n.IsEmptyOrNull() && InventoryStoredStatus(Sheet.ID) != 0 && InventoryStoredStatus(Sheet.ID) != 2)
        throw Exception(QStringLiteral("Инвентаризация не в статусе редактирования"));
}

// Sums of one sheet at both prices: by the books, as counted, and the shortages and surpluses
// apart. The text is put together on the first call and kept.
const QString& InventoryTotalsSQL()
{
    static const QString sql = [] {
        // The cast to a floating type comes before the division, because Firebird cuts off the
        // fraction when dividing integers: 5 over 2 must give 2.5, not 2. Null quantities count as
        // 0.
        const QString b = QStringLiteral("coalesce(cast(balance as TDBL)/coalesce(balance_dnmr,1),0)");
        const QString r = QStringLiteral("coalesce(cast(balance_real as TDBL)/coalesce(balance_real_dnmr,1),0)");
        // Differences are split row by row, before summing, so that a surplus of one item does not
        // hide a shortage of another: differences of +2 and -2 at a price of 10 give 20 in each
        // total, not 0 in both.
        const QString minus = QStringLiteral("iif(%1 > %2, %1 - %2, 0)").arg(b, r);
        const QString plus = QStringLiteral("iif(%1 < %2, %2 - %1, 0)").arg(b, r);
        return QStringLiteral("select sum(%1 * price) as SUMMARY_BALANCE, sum(%1 * price_in) as SUMMARY_SUP_BALANCE,"
                              " sum(%2 * price) as SUMMARY_BALANCE_REAL, sum(%2 * price_in) as SUMMARY_SUP_BALANCE_REAL,"
                              " sum(%3 * price) as SUMMARY_BALANCE_MINUS, sum(%3 * price_in) as SUMMARY_SUP_BALANCE_MINUS,"
                              " sum(%4 * price) as SUMMARY_BALANCE_PLUS, sum(%4 * price_in) as SUMMARY_SUP_BALANCE_PLUS"
                              " from inventories_rows where id_inventories = :ID")
            .arg(b, r, minus, plus);
    }();
    return sql;
}

TInventoryTotals InventoryTotals(int64_t ID)
{
    const TVariantDynArray v = inventorySt().QueryValues(InventoryTotalsSQL(), {Variant(ID)});
    // The sum over a sheet without rows is null, which becomes 0 here. The indexes below follow
    // the column order of InventoryTotalsSQL, so both must be changed together.
    auto d = [&](size_t i) { return i < v.size() && !v[i].IsEmptyOrNull() ? v[i].ToDouble() : 0.0; };
    TInventoryTotals t;
    t.Balance = d(0); t.BalanceSup = d(1); t.Real = d(2); t.RealSup = d(3);
    t.Minus = d(4); t.MinusSup = d(5); t.Plus = d(6); t.PlusSup = d(7);
    return t;
}

// Newest sheets come first; an IDStorage of 0 lists those of all storages. The "where true" lets a
// condition be added as a plain "and" line.
QString InventoryListSQL(int64_t IDStorage)
{
    QStringList l{QStringLiteral("select a.*"),
                  QStringLiteral(",(select name from orgs where id = a.id_storage) as NAME_STORAGE"),
                  QStringLiteral(",(select name from orgs where id = a.id_orgs_source_of_finance) as NAME_SOURCE_OF_FINANCE"),
                  QStringLiteral(",(select name from db_users where id = a.id_db_users) as NAME_DB_USER"),
                  QStringLiteral(",decode(coalesce(a.doc_status,0),0,'Создается',1,'Закрыта',2,'Редактируется',doc_status || ': "
                                 "неизвестный статус') as DOC_STATUS_NAME "),
                  QStringLiteral("from inventories a"), QStringLiteral("where true")};
    if (IDStorage != 0) l << QStringLiteral("and a.id_storage = ") + QString::number(IDStorage);
    l << QStringLiteral("order by a.date_doc desc");
    return l.join(QLatin1Char('\n'));
}

// Gathers the reasons to think twice before deleting: the sheet is closed, or an incoming or
// outgoing invoice was made from it. Those that apply are joined into one question. An empty text
// means there is nothing to ask, and is also the answer for a sheet that does not exist.
QString InventoryDeleteWarning(int64_t ID)
{
    const TVariantDynArray r = inventorySt().QueryValues(
        QStringLiteral("select coalesce(a.doc_status,0), a.id_in_invoices, a.id_out_invoices,"
                       " (select number_doc from in_invoices where id = a.id_in_invoices),"
                       " (select number_doc from out_invoices where id = a.id_out_invoices) from inventories a where a.id = :id"),
        {Variant(ID)});
    if (r.empty()) return QString();
    const int status = int(inventoryOrZero(r[0]));
    QStringList parts;
    if (status == 1) parts << QStringLiteral("Инвентарная ведомость в статусе \"") + InventoryStatusText(1) + QStringLiteral("\"");
    if (!r[1].IsEmptyOrNull())
        parts << QStringLiteral("по ней сгенерирована приходная накладная № ") + r[3].ToString() + QStringLiteral(" (ID = ") +
                     QString::number(inventoryOrZero(r[1])) + QLatin1Char(')');
    if (!r[2].IsEmptyOrNull())
        parts << QStringLiteral("по ней сгенерирована расходная накладная № ") + r[4].ToString() + QStringLiteral(" (ID = ") +
                     QString::number(inventoryOrZero(r[2])) + QLatin1Char(')');
    if (parts.isEmpty()) return QString();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(". Все равно удалить?");
}

// Deletes the sheet whatever its status or invoices, and without comparing stamps; the question
// from InventoryDeleteWarning has to be put to the user before this call.
void DeleteInventory(int64_t ID)
{
    inventorySt().ExecSQL(QStringLiteral("delete from inventories where id = :id"), {Variant(ID)});
}
