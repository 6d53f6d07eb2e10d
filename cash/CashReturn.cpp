/*
 * Holds a customer's return at the till as an in-memory row table, refunds it by card terminal and
 * register, and stores it as an incoming invoice. Rows start from sold invoice rows, and a hook
 * before each post looks up the rest of their fields. Save runs in a fixed order: check, card,
 * register, database, then an empty return. How far the devices got is kept in m_state and written
 * to disk, so a repeated Save skips finished steps and Recover can bring the return back after a
 * restart. Once a device step is recorded, the rows are closed to changes.
 */
#include "cash/CashReturn.h"

#include "cash/CashJournal.h"
#include "cash/CashPrint.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <memory>
#include "cash/CashHelpers.h"

namespace {

const char* const kNotOpen = "Накладная возврата не открыта!";
const char* const kRegistered = "Возврат уже проведен на кассе: его можно только сохранить (F3)";
const char* const kSaveError = "Ошибка при сохранении накладной!";
const char* const kCashScriptError = "Ошибка исполнения скрипта работы с кассой";

// One column of the return table. Size matters for the string columns; the other types carry 0.
struct RowField {
    const char* Name;
    TFieldType Type;
    int Size;
};
// Both CreateCashReturnRows and Recover walk this list, so a column added here is created and also
// restored from the saved rows.
const RowField kRowFields[] = {
    {"ID_OUT_INVOICES_ROWS", ftLargeint, 0}, {"ID_IN_INVOICES_ROWS", ftLargeint, 0}, {"ID_GOODS", ftLargeint, 0},
    {"ID_CARDS", ftLargeint, 0},             {"CODE_GOODS", ftString, 30},          {"NAME", ftString, 300},
    {"UNITS", ftString, 10},                 {"ISFLOATBARCODE", ftSmallint, 0},     {"SERIA", ftString, 30},
    {"QUANTITY", ftLargeint, 0},             {"QUANTITY_DNMR", ftInteger, 0},       {"QUANTITY_STRING", ftString, 30},
    {"PRICE", ftCurrency, 0},                {"NDS", ftSmallint, 0},                {"PRICE_OUT", ftCurrency, 0},
    {"NDS_OUT", ftSmallint, 0},              {"SUMMARY", ftCurrency, 0},            {"SUMMARY_OUT", ftCurrency, 0},
    {"CASH_SECTION", ftInteger, 0},          {"SECTION", ftInteger, 0},             {"MARKS_BARCODES", ftMemo, 0},
};

// Empty text goes to the database as NULL.
Variant plainOrNull(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }
// Zero stands for "no id" here, because cashReturnI64 reads a NULL field as 0; this turns it back
// into NULL for the insert.
Variant cashReturnIdOrNull(int64_t V) { return V == 0 ? Variant::Null() : Variant(V); }

// Reads NULL as 0, so a caller that must tell the two apart has to ask the field itself, as
// fillReturnRow does with IsNull.
int64_t cashReturnI64(TDataSet& R, const char* Name)
{
    TField* f = R.FieldByName(QLatin1String(Name));
    return f->IsNull() ? 0 : f->AsLargeInt();
}
// The quantity is a fraction, and a whole number has a NULL denominator. Answering 1 for NULL or 0
// keeps rowSum from dividing by zero.
int64_t cashReturnDnmr(TDataSet& R)
{
    const int64_t d = cashReturnI64(R, "QUANTITY_DNMR");
    return d == 0 ? 1 : d;
}
Currency cashReturnMoney(TDataSet& R, const char* Name)
{
    TField* f = R.FieldByName(QLatin1String(Name));
    return f->IsNull() ? Currency() : f->AsCurrency();
}
// The row's quantity times a price, to the money unit of 0.0001.
Currency rowSum(TDataSet& R, Currency Price)
{
    // For example, QUANTITY 3 with QUANTITY_DNMR 10 is 0.3, and at a price of 50.00 the sum is
    // 15.00.
    const double q = double(cashReturnI64(R, "QUANTITY")) / double(cashReturnDnmr(R));
    return Currency::FromDouble(Price.ToDouble() * q);
}

// Appends Details to Text after ";" in place of what an earlier attempt appended.
QString withDetails(QString Text, const QString& Previous, const QString& Details)
{
    // With Text "A;old", Previous "old" and Details "new", the old tail and its separator are cut
    // to leave "A", and the result is "A;new". Text that has been edited so that it no longer ends
    // with Previous is kept whole.
    if (!Previous.isEmpty() && Text.endsWith(Previous)) {
        Text.chop(Previous.size());
        if (Text.endsWith(QLatin1Char(';')))
            Text.chop(1);
    }
    return Text + (Text.isEmpty() ? QString() : QStringLiteral(";")) + Details;
}

// A script variable that is empty or null reads as an empty string, so the card details can be
// joined without further checks.
QString varText(TMyFastScript* S, const char* Name)
{
    const Variant v = S->GetVariable(QLatin1String(Name));
    return v.IsEmptyOrNull() ? QString() : v.ToString();
}

}  // namespace

// Defines the columns but does not open the table; New and Recover do that with CreateDataSet.
void CreateCashReturnRows(TClientDataSet& Rows)
{
    Rows.Close();
    Rows.ClearFields();
    for (const RowField& f : kRowFields) {
        TField* field = Rows.AddField(QLatin1String(f.Name), f.Type, f.Size, fkData);
        if (f.Type == ftCurrency)
            field->DisplayFormat = QStringLiteral(",0.00##;; ;");
    }
}

// Null arguments fall back on the program's own data module and local settings. The table is
// defined but stays closed: call Recover first to look for an interrupted return, since New
// deletes its saved state, and call New when there is nothing to recover.
TCashReturnModel::TCashReturnModel(TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local, ICashDialogs* Dialogs)
    : m_db(DB), m_ini(Ini), m_local(Local), m_dialogs(Dialogs)
{
    if (!m_db && DM())
        m_db = DM()->FibDB();
    // The data module's settings are taken only when the database is the data module's too, so a
    // model on another database does not mix in foreign settings. With m_ini still null,
    // GetReturnDocReason answers 0 and saving is refused.
    if (!m_ini && DM() && m_db == DM()->FibDB())
        m_ini = DM()->Ini();
    if (!m_local)
        m_local = AppIniFile();
    TableMain.Name = QStringLiteral("TableMain");
    CreateCashReturnRows(TableMain);
    // Each post recomputes the derived fields unless m_noFill is raised, as Recover does while
    // copying saved rows. The hook captures this object's address, so the model must stay where it
    // was built.
    TableMain.BeforePost = [this](TDataSet&) {
        if (m_noFill == 0)
            fillReturnRow();
    };
    if (m_local)
        CurrStorage = m_local->CurrentStorage();
}

TCashReturnModel::~TCashReturnModel() = default;

// Without a dialogs object the message is dropped; callers then learn of a failure from the
// returned false alone.
void TCashReturnModel::alert(ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec) const
{
    if (m_dialogs)
        m_dialogs->Alert(Kind, Msg, Header, Sec);
}

// The path is worked out anew at each call from StateFolder and the database, so changing either
// between saveState and clearState would leave the earlier files behind. The rows lie beside this
// file under the same name plus ".cds".
QString TCashReturnModel::StateFileName() const
{
    return QDir(CashStateFolder(StateFolder, m_db, m_dbIdentity)).filePath(QStringLiteral("TCashReturnForm_cashstate"));
}

// Starts an empty return. This also deletes the saved state through clearState, so an interrupted
// return can no longer be recovered afterwards.
void TCashReturnModel::New()
{
    TableMain.Close();
    TableMain.CreateDataSet();
    TableMain.LogChanges = false;
    Summary = SummaryOut = Currency();
    clearState();
    ShowSummary();
}

// A refunded card sum or a printed receipt must keep matching the rows, so changing them is
// refused with an exception. CardDone alone is enough, even when the register has not yet printed.
void TCashReturnModel::refuseWhenRegistered() const
{
    if (m_state.Registered || m_state.CardDone || m_state.Printing)
        throw Exception(QString::fromUtf8(kRegistered));
}

// Adds one sold row to the return with the given quantity. Raises when the table is closed, when a
// device step is already recorded, or when the sold row does not exist.
void TCashReturnModel::SetRowFromOutJournalGoods(int64_t RowID, const TRational& Quantity)
{
    if (!TableMain.Active())
        throw Exception(QString::fromUtf8(kNotOpen));
    refuseWhenRegistered();
    // An unfinished edit is posted first, so that it passes through the hook and gets its sums
    // before the new row is begun.
    if (TableMain.State() == dsEdit || TableMain.State() == dsInsert)
        TableMain.Post();
    const std::vector<TLkRow> sold = LkRows(m_db, nullptr, QStringLiteral("select a.* from out_invoices_rows a where id = :ID"),
                                            {{QStringLiteral("ID"), Variant(RowID)}}, 1);
    // Checked before Append, so an unknown id adds no half-made row.
    if (sold.empty())
        throw Exception(QStringLiteral("Не найдена строка расхода с ID = ") + QString::number(RowID));
    const TLkRow& r = sold.front();
    TableMain.Append();
    try {
        TableMain.FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"))->SetValue(Variant(RowID));
        TableMain.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(int64_t(Quantity.Numerator)));
        const int d = Quantity.Denominator;
        // Whole quantities are kept with a NULL denominator: 5/1 is stored as 5 and NULL, 3/10 as
        // 3 and 10.
        TableMain.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(d == 0 || d == 1 ? Variant::Null() : Variant(d));
        const Variant price = r[QStringLiteral("price")];
        const Currency p = price.IsEmptyOrNull() ? Currency() : Currency::FromDouble(price.ToDouble());
        // These prices and rates are provisional: Post below runs fillReturnRow, which reads them
        // again and takes PRICE_OUT and NDS_OUT from the incoming row the goods were sold from.
        TableMain.FieldByName(QStringLiteral("PRICE"))->SetValue(Variant(p));
        TableMain.FieldByName(QStringLiteral("PRICE_OUT"))->SetValue(Variant(p));
        TableMain.FieldByName(QStringLiteral("NDS"))->SetValue(r[QStringLiteral("nds")]);
        TableMain.FieldByName(QStringLiteral("NDS_OUT"))->SetValue(r[QStringLiteral("nds")]);
        TableMain.Post();
    } catch (...) {
        // Drops the unfinished row before passing the error on, so the table does not stay in
        // insert state.
        TableMain.Cancel();
        throw;
    }
    ShowSummary();
}

// Rebuilds the derived fields of the row being posted from its ids and quantity. The order
// matters: the sold row gives the goods and card ids, these give the name and series, and the sums
// come last.
void TCashReturnModel::fillReturnRow()
{
    TDataSet& t = TableMain;
    const auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    // Cleared first so that values of an earlier lookup do not survive when a query finds nothing
    // this time.
    for (const char* n : {"ID_CARDS", "NDS_OUT", "PRICE_OUT", "SERIA", "NAME", "UNITS", "CODE_GOODS", "ISFLOATBARCODE"})
        F(n)->Clear();
    const int64_t d = cashReturnI64(t, "QUANTITY_DNMR");
    // The same fraction as text for display; an empty result is stored as NULL.
    const QString q = TRational(cashReturnI64(t, "QUANTITY"), int32_t(d == 0 ? 1 : d)).AsNormString();
    F("QUANTITY_STRING")->SetValue(q.isEmpty() ? Variant::Null() : Variant(q));
    if (!F("ID_OUT_INVOICES_ROWS")->IsNull()) {
        // One query reads the sold row together with the incoming row it came from. The left join
        // keeps the sold row even without an incoming one; then ID_CARDS and ID_IN_INVOICES_ROWS
        // become NULL, and NDS_OUT and PRICE_OUT become 0.
        const std::vector<TLkRow> rows = LkRows(
            m_db, nullptr,
            QStringLiteral("select a.id, a.nds, a.price, a.id_goods, b.id_cards, b.nds_out, b.price_out, b.id as id_in "
                           "from out_invoices_rows a left join in_invoices_rows b on a.id_in_invoices_rows = b.id "
                           "where a.id = :id"),
            {{QStringLiteral("id"), Variant(cashReturnI64(t, "ID_OUT_INVOICES_ROWS"))}}, 1);
        if (!rows.empty()) {
            const TLkRow& r = rows.front();
            const auto cur = [](const Variant& v) { return Variant(v.IsEmptyOrNull() ? Currency() : Currency::FromDouble(v.ToDouble())); };
            F("NDS")->SetValue(r[QStringLiteral("nds")]);
            F("PRICE")->SetValue(cur(r[QStringLiteral("price")]));
            F("ID_GOODS")->SetValue(r[QStringLiteral("id_goods")]);
            F("ID_CARDS")->SetValue(r[QStringLiteral("id_cards")]);
            const Variant ndsOut = r[QStringLiteral("nds_out")];
            F("NDS_OUT")->SetValue(ndsOut.IsEmptyOrNull() ? Variant(0) : ndsOut);
            F("PRICE_OUT")->SetValue(cur(r[QStringLiteral("price_out")]));
            F("ID_IN_INVOICES_ROWS")->SetValue(r[QStringLiteral("id_in")]);
        }
    }
    // ID_CARDS was cleared above, so it is set here only if the query just supplied it; otherwise
    // SERIA stays empty.
    if (!F("ID_CARDS")->IsNull())
        F("SERIA")->SetValue(LkValue(m_db, nullptr, QStringLiteral("select seria from cards a where id = :id"),
                                     {{QStringLiteral("id"), Variant(cashReturnI64(t, "ID_CARDS"))}}));
    if (!F("ID_GOODS")->IsNull()) {
        const std::vector<TLkRow> g =
            LkRows(m_db, nullptr, QStringLiteral("select name,units,code,isfloatbarcode from goods where id = :id"),
                   {{QStringLiteral("id"), Variant(cashReturnI64(t, "ID_GOODS"))}}, 1);
        if (!g.empty()) {
            F("NAME")->SetValue(g.front()[QStringLiteral("name")]);
            F("UNITS")->SetValue(g.front()[QStringLiteral("units")]);
            F("CODE_GOODS")->SetValue(g.front()[QStringLiteral("code")]);
            F("ISFLOATBARCODE")->SetValue(g.front()[QStringLiteral("isfloatbarcode")]);
        }
    }
    // Computed after both prices are final. With quantity 3/10, PRICE 50.00 and PRICE_OUT 60.00,
    // SUMMARY is 15.00 and SUMMARY_OUT is 18.00.
    F("SUMMARY")->SetValue(Variant(rowSum(t, cashReturnMoney(t, "PRICE"))));
    F("SUMMARY_OUT")->SetValue(Variant(rowSum(t, cashReturnMoney(t, "PRICE_OUT"))));
}

// Changes the numerator and keeps the denominator: a row of 3/10 given 5 becomes 5/10. Post then
// recomputes the quantity text and sums through the hook. Does nothing on a closed or empty table.
void TCashReturnModel::SetCurrentQuantity(int64_t Numerator)
{
    if (!TableMain.Active() || TableMain.IsEmpty())
        return;
    refuseWhenRegistered();
    TableMain.Edit();
    TableMain.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(Numerator));
    const int64_t d = cashReturnI64(TableMain, "QUANTITY_DNMR");
    TableMain.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(d == 0 || d == 1 ? Variant::Null() : Variant(d));
    TableMain.Post();
    ShowSummary();
}

// Answers false when there is no row to delete, but raises when a device step is already recorded.
bool TCashReturnModel::DeleteCurrentRow()
{
    if (!TableMain.Active() || TableMain.IsEmpty())
        return false;
    refuseWhenRegistered();
    TableMain.Delete();
    ShowSummary();
    return true;
}

// Adds both totals afresh from the rows. It also posts an unfinished edit, which CheckBeforeSave
// and RegisterReturn rely on to see the row as the cashier left it.
void TCashReturnModel::ShowSummary()
{
    Summary = SummaryOut = Currency();
    if (!TableMain.Active())
        return;
    if (TableMain.State() == dsEdit || TableMain.State() == dsInsert)
        TableMain.Post();
    // The loop moves the table's cursor, so the current row is remembered and restored if it still
    // exists.
    const TBookmark mark = TableMain.GetBookmark();
    for (TableMain.First(); !TableMain.Eof(); TableMain.Next()) {
        Summary += cashReturnMoney(TableMain, "SUMMARY");
        SummaryOut += cashReturnMoney(TableMain, "SUMMARY_OUT");
    }
    if (TableMain.BookmarkValid(mark))
        TableMain.GotoBookmark(mark);
}

// PayKind is the index into the list, so PayKind 2 asks the settings for the reason under "BN1".
// Answers 0 without settings or outside 0 to 3, which CheckBeforeSave turns into a refusal.
int64_t TCashReturnModel::GetReturnDocReason()
{
    static const char* const kinds[] = {"Default", "BN", "BN1", "Sert"};
    if (!m_ini || PayKind < 0 || PayKind > 3)
        return 0;
    return m_ini->DocReasonReturnFor(QLatin1String(kinds[PayKind]));
}

// The terminal is used for one payment kind, picked by the mode: mode 1 goes with PayKind 2 and
// mode 0 with PayKind 1. Without a script, or with the cards autonomous, the answer is false.
bool TCashReturnModel::CardTerminalUsed() const
{
    const QString script = m_local ? m_local->RTLCreditCardScript().trimmed() : QString();
    const int mode = m_local ? m_local->RTLCreditCardMode() : 1;
    return !script.isEmpty() && !CardsAutonomous && ((PayKind == 2 && mode == 1) || (PayKind == 1 && mode == 0));
}

QString TCashReturnModel::reasonName(int64_t ID)
{
    return LkStr(LkValue(m_db, nullptr, QStringLiteral("select name from doc_reasons where id = :ID"), {{QStringLiteral("ID"), Variant(ID)}}));
}

// Answers the reason why the return cannot be saved, or an empty string when it can. Save asks
// before a device is touched, and SaveInvoice asks again before writing.
QString TCashReturnModel::CheckBeforeSave()
{
    if (!TableMain.Active())
        return QStringLiteral("Таблица не открыта! Обратитесь в техподдержку.");
    ShowSummary();
    if (TableMain.IsEmpty())
        return QStringLiteral("Чек пуст!");
    if (GetReturnDocReason() == 0)
        return QStringLiteral("Не найдено или не указано основание возврата");
    // A return stored nowhere would reach the register and then fail in the database.
    if (CurrStorage == 0)
        return QStringLiteral("Не указан склад возврата (текущий склад рабочего места)");
    return QString();
}

// Answers true only when the invoice is stored. After a failure the rows and m_state stay as they
// are, so the cashier can press save again.
bool TCashReturnModel::Save()
{
    const QString bad = CheckBeforeSave();
    if (!bad.isEmpty()) {
        alert(ICashDialogs::akError, QString::fromUtf8(kSaveError) + QLatin1Char('\r') + bad, QStringLiteral(" "));
        return false;
    }
    // An autonomous register skips the card terminal as well, because runCard is reached only
    // through RegisterReturn.
    if (!CashAutonomous && !RegisterReturn())
        return false;
    if (!SaveInvoice())
        return false;
    // Reached only after the commit, since New discards the rows.
    New();
    return true;
}

// Refunds the sum through the card terminal and answers true once the money is returned and the
// state written. The script is loaded and compiled afresh into a runner of its own at each call,
// apart from the held register script.
bool TCashReturnModel::runCard(int64_t Reason, const QString& ReasonName)
{
    try {
        const QString file = m_local ? m_local->RTLCreditCardScript().trimmed() : QString();
        auto s = std::make_unique<TMyFastScript>();
        s->LoadFromFile(file);
        if (!s->Compile())
            s->RaiseErrorStr();
        // The script's main body runs before its variables are set, so its own start values cannot
        // overwrite them. A run-time error is picked up from ErrorMsg.
        s->Execute();
        if (!s->ErrorMsg.isEmpty())
            s->RaiseErrorStr();
        // Sums at the sold and the list price. One piece with PRICE 90.00 and PRICE_OUT 100.00
        // gives sum 90.00 and out 100.00, so the script gets DiscountSummary 10.00.
        Currency sum, out;
        for (TableMain.First(); !TableMain.Eof(); TableMain.Next()) {
            sum += rowSum(TableMain, cashReturnMoney(TableMain, "PRICE"));
            out += rowSum(TableMain, cashReturnMoney(TableMain, "PRICE_OUT"));
        }
        Variant device;
        // The register device is needed by the card script. Its errors are caught apart so that
        // they appear under the register's title, and the refund is not started.
        try {
            device = CashCheckDevice();
        } catch (const Exception& e) {
            alert(ICashDialogs::akError, e.Message(), QString::fromUtf8(kCashScriptError), 10);
            return false;
        }
        const auto set = [&s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
        set("VarDevice", "variant", device);
        set("Summary", "currency", Variant(sum));
        set("DiscountSummary", "currency", Variant(out - sum));
        set("PaySummary", "currency", Variant(sum));
        set("ClientName", "string", Variant(OrgText));
        set("ClientID", "int64", Variant(OrgID));
        set("DOC_REASON", "string", Variant(QString::number(Reason)));
        set("DOC_REASON_NAME", "string", Variant(ReasonName));
        set("DOC_REASON_FILTERED", "string", Variant(QString::number(Reason)));
        set("DOC_REASON_FILTERED_NAME", "string", Variant(ReasonName));
        set("USER_NAME", "string", Variant(User.Name));
        set("USER_ID", "integer", Variant(int(User.ID)));
        set("NUMBER_DOC", "integer", Variant(0));
        set("Dataset", "TDataset", Variant::FromObject(&TableMain));
        // Looked up before the call, so a script without this entry ends here with CardDone still
        // false and a later attempt possible.
        if (!s->FindLocal(QStringLiteral("RTLCC_ExecuteReturn"))) {
            alert(ICashDialogs::akWarning, QStringLiteral("В скрипте для работы с картой не найдена процедура RTLCC_ExecuteReturn"),
                  QStringLiteral(" "));
            return false;
        }
        s->Evaluate(QStringLiteral("RTLCC_ExecuteReturn"));
        // The money is refunded from here on: remember it before anything else can fail.
        m_state.CardDone = true;
        // From here an error may only warn: the refund has happened, and missing card details must
        // not make it look failed.
        try {
            // The parts are joined by colons whether or not they are filled, so a card number
            // without a card name ends in ":".
            const QString card = varText(s.get(), "ClientCard") + QLatin1Char(':') + varText(s.get(), "CardName");
            const QString term = varText(s.get(), "TermNum") + QLatin1Char(':') + varText(s.get(), "MerchantTSN") +
                                 QLatin1Char(':') + varText(s.get(), "MerchantBatchNum");
            // Passing the previously added details lets withDetails replace them rather than add
            // them twice.
            OrgAdvInfo = withDetails(OrgAdvInfo, m_state.CardDetails, card);
            AdvInfo = withDetails(AdvInfo, m_state.TermDetails, term);
            m_state.CardDetails = card;
            m_state.TermDetails = term;
        } catch (const Exception& e) {
            alert(ICashDialogs::akWarning, e.Message(), QStringLiteral("Ошибка при взятии переменных из скрипта"));
        }
        // If this write fails, the handler below answers false, but CardDone stays set in memory
        // and the next Save goes on to the register without a second refund.
        saveState();
        return true;
    } catch (const Exception& e) {
        alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка исполнения скрипта работы с картой"));
        // An error before the refund leaves CardDone false and there is nothing to record.
        if (m_state.CardDone)
            saveState();
        return false;
    }
}

// Prints the return receipt by CASH_Execute of the held register script and keeps the register's
// answers in m_state. Answers true only when the call and the state writes around it went through.
bool TCashReturnModel::runRegister(int64_t Reason, const QString& ReasonName)
{
    if (!CashScriptConfigured()) {
        alert(ICashDialogs::akWarning, QStringLiteral("Не указан скрипт для работы с кассой"), QStringLiteral(" "));
        return false;
    }
    try {
        TMyFastScript* s = GetCashScript();
        if (!s->FindLocal(QStringLiteral("CASH_Execute"))) {
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Функция пробития чека CASH_Execute не прописана в скрипте, работающем с кассой"), QStringLiteral(" "));
            return false;
        }
        // The held script serves other receipts too, so variables a return has no use for, such as
        // discounts, are set to zero or false lest they keep earlier values. PayKind from 0 to 3
        // raises exactly one of Nal, BN, Kredit and Sert.
        const auto set = [s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
        set("Summary", "currency", Variant(Summary));
        set("PaySummary", "currency", Variant(Currency()));
        for (const char* n : {"Discount", "DiscountIsLiveNeed", "DiscountMG", "DiscountIsLiveNeedMG", "DiscountSummary"})
            set(n, "double", Variant(0.0));
        set("ClientName", "string", Variant(OrgText));
        set("ClientID", "int64", Variant(OrgID));
        set("ADDINFO", "string", Variant((OrgAdvInfo + QLatin1Char(' ') + AdvInfo).trimmed()));
        set("INFOPREQ", "string", Variant(InfoPreq.trimmed()));
        set("EMAIL", "string", Variant(QString()));
        set("DOC_REASON", "string", Variant(QString::number(Reason)));
        set("DOC_REASON_NAME", "string", Variant(ReasonName));
        set("DOC_REASON_FILTERED", "string", Variant(QString::number(Reason)));
        set("DOC_REASON_FILTERED_NAME", "string", Variant(ReasonName));
        set("DOC_TYPE_CLOSE", "integer", Variant(PayKind));
        set("SummaNotNullField", "double", Variant(0.0));
        set("USER_NAME", "string", Variant(User.Name));
        set("USER_ID", "integer", Variant(int(User.ID)));
        set("IsReturn", "boolean", Variant(true));
        set("IsCorrection", "boolean", Variant(false));
        set("NUMBER_DOC", "integer", Variant(0));
        set("Dataset", "TDataset", Variant::FromObject(&TableMain));
        set("CurrentSection", "integer", Variant(0));
        set("VarActionNal", "boolean", Variant(PayKind == 0));
        set("VarActionBN", "boolean", Variant(PayKind == 1));
        set("VarActionKredit", "boolean", Variant(PayKind == 2));
        set("VarActionSert", "boolean", Variant(PayKind == 3));
        for (const char* n : {"VarActionDiskont", "VarActionDiskont1", "VarActionPension", "VarActionVIP", "VarActionInsurance",
                              "VarActionPreq"})
            set(n, "boolean", Variant(false));
        // A crash inside the call leaves the state saying the receipt may be printed.
        m_state.Printing = true;
        // Must be written before the call: Recover takes Printing without Registered as a sign
        // that the program stopped during it. If the write itself fails, the register is not
        // called.
        saveState();
        s->Evaluate(QStringLiteral("CASH_Execute"));
        m_state.Answers = ReadCashNumbers(s);
        m_state.Registered = true;
        m_state.Printing = false;
        // Replaces the Printing mark on disk with the register's answers, so a restart before
        // SaveInvoice finds a registered return and does not print again.
        saveState();
        return true;
    } catch (const Exception& e) {
        m_state.Printing = false;
        // A second failure while writing the state is swallowed so that the first error still
        // reaches the cashier.
        try {
            saveState();
        } catch (const Exception&) {
        }
        alert(ICashDialogs::akError, e.Message(), QString::fromUtf8(kCashScriptError));
        return false;
    }
}

// Brings the card refund and the receipt to completion, doing only what m_state does not already
// show as done.
bool TCashReturnModel::RegisterReturn()
{
    if (CashAutonomous)
        return false;
    // Makes a repeated Save after a database failure go straight to SaveInvoice without a second
    // receipt.
    if (m_state.Registered)
        return true;
    // Refreshes Summary, which runRegister hands to the script.
    ShowSummary();
    if (Summary <= Currency()) {
        alert(ICashDialogs::akError, QStringLiteral("Вы пытаетесь пробить чек с нулевой суммой. Это недопустимо."), QStringLiteral(" "));
        return false;
    }
    const int64_t reason = GetReturnDocReason();
    const QString name = reasonName(reason);
    // The card goes first: its details end up in OrgAdvInfo and AdvInfo, which runRegister passes
    // on as ADDINFO. If the refund worked but the receipt failed, CardDone makes the next attempt
    // skip to the receipt.
    if (CardTerminalUsed() && !m_state.CardDone && !runCard(reason, name))
        return false;
    return runRegister(reason, name);
}

// Stores the return in one transaction: header, rows, links to the sold rows, and marks. The
// journal mode decides when the reserve lines are written: 3 before the transaction without ids, 2
// after the header with the invoice id, 1 row by row with both ids.
bool TCashReturnModel::SaveInvoice()
{
    const int mode = m_local ? m_local->CheckRosnJournal() : 1;
    // Taken once, so that the document's date and time and its journal lines agree even around
    // midnight. Clock, when set, replaces the system time.
    const TDateTime now = Clock ? Clock() : Now();
    // Writes a line for the row the table's cursor stands on, so callers must position the table
    // first.
    const auto journal = [this, now](int64_t Invoice, int64_t RowID) {
        TDayJournalLine l;
        l.Name = TableMain.FieldByName(QStringLiteral("NAME"))->AsString();
        l.AmountDnmr = int(cashReturnDnmr(TableMain));
        l.Storage = CurrStorage;
        l.Invoice = Invoice;
        l.ID = RowID;
        l.Code = cashReturnI64(TableMain, "ID_GOODS");
        l.Amount = cashReturnI64(TableMain, "QUANTITY");
        l.Price = cashReturnMoney(TableMain, "PRICE");
        l.Card = cashReturnI64(TableMain, "ID_CARDS");
        l.Seria = TableMain.FieldByName(QStringLiteral("SERIA"))->AsString();
        l.InoutRows = cashReturnI64(TableMain, "ID_OUT_INVOICES_ROWS");
        l.IsOutInvoice = false;
        l.Mark = TableMain.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
        WriteDayJournalLine(l, JournalFolder, now);
    };
    // A journal error is shown but does not stop the save. The first failing line ends the loop,
    // so later rows get no line in that case.
    const auto journalAll = [&](int Mode, int64_t Invoice) {
        try {
            for (TableMain.First(); !TableMain.Eof(); TableMain.Next())
                journal(Invoice, 0);
        } catch (const Exception& e) {
            alert(ICashDialogs::akError, e.Message(), QStringLiteral("Резервный журнал (%1)").arg(Mode), 10);
        }
    };
    const QString bad = CheckBeforeSave();
    if (!bad.isEmpty()) {
        alert(ICashDialogs::akError, QString::fromUtf8(kSaveError) + QLatin1Char('\r') + bad, QStringLiteral(" "));
        return false;
    }
    const int64_t reason = GetReturnDocReason();
    // Written before the transaction begins, so these lines do not depend on the database
    // accepting the document; the invoice id is still unknown and goes in as 0.
    if (mode == 3)
        journalAll(3, 0);
    TFbTransaction tr(nullptr, m_db);
    int64_t invoice = 0;
    // A reference into m_state: clearState below resets these answers, so they must be read before
    // it.
    const TCashNumbers& n = m_state.Answers;
    // Serves as the title of the error message and changes as the work moves from the header to
    // the rows.
    QString step = QStringLiteral("Не могу сохранить документ!");
    try {
        tr.StartTransaction();
        // The header starts with doc_status 0 and gets 1 once its rows are in. Without a customer
        // the storage stands in as the organisation: OrgID 0 and CurrStorage 5 store id_orgs 5.
        // The receipt number is NULL when it is 0 or the register was not used.
        invoice = LkInt64(LkExec(
            m_db, &tr,
            QStringLiteral("insert into in_invoices (doc_status,date_doc,date_shipping,time_doc,number_doc,id_storage,"
                           "id_doc_reasons,id_orgs,info_org,info_reason,info_preq,Cash_serial_num,Cash_session,cash_number_doc,"
                           "cash_serial_number_fn,cash_reg_number_fn,cash_number_doc_fn,cash_sign_doc_fn) values (0,:date_doc,"
                           ":date_doc,:time_doc,null,:id_storage,:id_doc_reasons,:id_orgs,:info_org,:info_reason,:info_preq,"
                           ":cash_serial_num,:cash_session,:cash_number_doc,:sn_fn,:reg_fn,:doc_fn,:sign_fn) returning ID"),
            {{QStringLiteral("date_doc"), Variant::FromDateTime(DateOf(now))},
             {QStringLiteral("time_doc"), Variant::FromDateTime(TimeOf(now))},
             {QStringLiteral("id_storage"), Variant(CurrStorage)},
             {QStringLiteral("id_doc_reasons"), Variant(reason)},
             {QStringLiteral("id_orgs"), Variant(OrgID != 0 ? OrgID : CurrStorage)},
             {QStringLiteral("info_org"), plainOrNull(OrgAdvInfo)},
             {QStringLiteral("info_reason"), plainOrNull(AdvInfo)},
             {QStringLiteral("info_preq"), plainOrNull(InfoPreq)},
             {QStringLiteral("cash_serial_num"), cashTextOrNull(n.SerialNumber)},
             {QStringLiteral("cash_session"), cashTextOrNull(n.Session)},
             {QStringLiteral("cash_number_doc"), n.NumberDoc == 0 || !m_state.Registered ? Variant::Null() : Variant(QString::number(n.NumberDoc))},
             {QStringLiteral("sn_fn"), cashTextOrNull(n.SerialNumberFN)},
             {QStringLiteral("reg_fn"), cashTextOrNull(n.RegNumberFN)},
             {QStringLiteral("doc_fn"), cashTextOrNull(n.NumberDocFN)},
             {QStringLiteral("sign_fn"), cashTextOrNull(n.SignDocFN)}}));
        if (mode == 2)
            journalAll(2, invoice);
        step = QStringLiteral("Не могу сохранить информацию о ЕГАИС в составе документа!");
        // Drops a sort order set on the table, so the rows are not stored by it.
        TableMain.SetIndexFieldNames(QString());
        for (TableMain.First(); !TableMain.Eof(); TableMain.Next()) {
            const int64_t d = cashReturnI64(TableMain, "QUANTITY_DNMR");
            const int64_t section = cashReturnI64(TableMain, "CASH_SECTION");
            // The new row's id is needed by the link, the marks and the journal line below.
            const int64_t row = LkInt64(LkExec(
                m_db, &tr,
                QStringLiteral("insert into in_invoices_rows (id_in_invoices,quantity,quantity_dnmr,id_goods,nds,nds_out,price,"
                               "summary_price,price_out,summary_price_out,cash_section,id_cards,place_cap) values (:doc,:q,:d,"
                               ":goods,:nds,:nds_out,:price,:summary,:price_out,:summary_out,:section,:card,null) returning ID"),
                {{QStringLiteral("doc"), Variant(invoice)},
                 {QStringLiteral("q"), Variant(cashReturnI64(TableMain, "QUANTITY"))},
                 {QStringLiteral("d"), d == 0 || d == 1 ? Variant::Null() : Variant(d)},
                 {QStringLiteral("goods"), Variant(cashReturnI64(TableMain, "ID_GOODS"))},
                 {QStringLiteral("nds"), Variant(cashReturnI64(TableMain, "NDS"))},
                 {QStringLiteral("nds_out"), Variant(cashReturnI64(TableMain, "NDS_OUT"))},
                 {QStringLiteral("price"), Variant(cashReturnMoney(TableMain, "PRICE").ToDouble())},
                 {QStringLiteral("summary"), Variant(cashReturnMoney(TableMain, "SUMMARY").ToDouble())},
                 {QStringLiteral("price_out"), Variant(cashReturnMoney(TableMain, "PRICE_OUT").ToDouble())},
                 {QStringLiteral("summary_out"), Variant(cashReturnMoney(TableMain, "SUMMARY_OUT").ToDouble())},
                 {QStringLiteral("section"), cashReturnIdOrNull(section)},
                 {QStringLiteral("card"), cashReturnIdOrNull(cashReturnI64(TableMain, "ID_CARDS"))}}));
            // Ties the returned row to the sold row it came from.
            LkExec(m_db, &tr, QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (:r, :o)"),
                   {{QStringLiteral("r"), Variant(row)}, {QStringLiteral("o"), Variant(cashReturnI64(TableMain, "ID_OUT_INVOICES_ROWS"))}});
            // Several marks sit in one field, parted by CR LF: "A", CR LF, "B" makes two inserts.
            // Trimming first keeps a trailing line break from producing an empty mark.
            const QString marks = TableMain.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().trimmed();
            if (!marks.isEmpty())
                for (const QString& m : marks.split(QStringLiteral("\r\n")))
                    LkExec(m_db, &tr, QStringLiteral("insert into in_invoices_marks (ID_IN_INVOICES_ROWS, barcode) values (:r, :b)"),
                           {{QStringLiteral("r"), Variant(row)}, {QStringLiteral("b"), Variant(m)}});
            if (mode == 1) {
                // Caught here so that a journal failure does not roll back the document.
                try {
                    journal(invoice, row);
                } catch (const Exception& e) {
                    alert(ICashDialogs::akError, e.Message(), QStringLiteral("Резервный журнал (1)"), 10);
                }
            }
        }
        // Within the same transaction, so other connections do not see the document with this
        // status but without its rows.
        LkExec(m_db, &tr, QStringLiteral("update in_invoices set doc_status = 1 where id = :id"), {{QStringLiteral("id"), Variant(invoice)}});
        tr.Commit();
    } catch (const Exception& e) {
        // m_state is left alone, so the register's answers are still there for the next attempt.
        if (tr.Active())
            tr.Rollback();
        alert(ICashDialogs::akError, e.Message(), step, 10);
        return false;
    }
    LastInvoice = invoice;
    // The return is stored: its devices' record is no longer needed.
    clearState();
    // Runs after the commit, so a failure here only warns: the invoice stands and the answer is
    // still true.
    TSetGoodsBalancesRequest req;
    req.InInvoices = {invoice};
    if (!SetGoodsBalances(m_db, req))
        alert(ICashDialogs::akWarning, QStringLiteral("Не все остатки сохранены. Будут сохранены позже"), QStringLiteral(" "));
    return true;
}

// ---- the state file --------------------------------------------------------------------------------

void TCashReturnModel::saveState()
{
    // Writes the rows first and the flags last, because Recover starts from the flags file and
    // expects the rows to be there. Raises when either cannot be written.
    const QString name = StateFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    if (TableMain.Active()) {
        const QString rows = name + QStringLiteral(".cds");
        const QString tmp = rows + QStringLiteral(".tmp");
        TClientDataSet copy;
        // The clone has a cursor of its own, so saving does not move the current row of TableMain.
        copy.CloneCursor(&TableMain, true);
        copy.SaveToFile(tmp, dfXMLUTF8);
        // QFile::rename does not overwrite an existing file, so the old rows must be removed
        // first.
        QFile::remove(rows);
        if (!QFile::rename(tmp, rows))
            throw Exception(QStringLiteral("Не удалось записать состояние возврата: ") + rows);
    }
    // The two ids are written as text because a JSON number passes through a double, which cannot
    // hold every 64-bit integer above 2^53 exactly.
    const QJsonObject o{{QStringLiteral("CardDone"), m_state.CardDone},
                        {QStringLiteral("Registered"), m_state.Registered},
                        {QStringLiteral("Printing"), m_state.Printing},
                        {QStringLiteral("Answers"), CashNumbersToJson(m_state.Answers)},
                        {QStringLiteral("CardDetails"), m_state.CardDetails},
                        {QStringLiteral("TermDetails"), m_state.TermDetails},
                        {QStringLiteral("PayKind"), PayKind},
                        {QStringLiteral("Storage"), QString::number(CurrStorage)},
                        {QStringLiteral("Org"), QString::number(OrgID)},
                        {QStringLiteral("OrgText"), OrgText},
                        {QStringLiteral("OrgAdvInfo"), OrgAdvInfo},
                        {QStringLiteral("AdvInfo"), AdvInfo},
                        {QStringLiteral("InfoPreq"), InfoPreq}};
    // QSaveFile puts the new content in place only on commit, so a failed write leaves the
    // previous flags file whole.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось записать состояние возврата: ") + name);
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!f.commit())
        throw Exception(QStringLiteral("Не удалось записать состояние возврата: ") + name);
}

// Forgets the device steps in memory and on disk. NumberDoc is set by hand because TCashNumbers
// starts it at 1, while 0 means that there is no receipt number. The flags file goes before the
// rows, so a stop in between leaves nothing that Recover would take up.
void TCashReturnModel::clearState()
{
    m_state = TCashReturnState();
    m_state.Answers.NumberDoc = 0;
    const QString name = StateFileName();
    QFile::remove(name);
    QFile::remove(name + QStringLiteral(".cds"));
}

// Loads an interrupted return and answers true, or false when no device step was recorded.
// Afterwards Save continues from the step where the return stopped.
bool TCashReturnModel::Recover()
{
    const QString name = StateFileName();
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Unreadable JSON gives an empty object, hence three false flags and the answer false below.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    TCashReturnState s;
    s.CardDone = o.value(QStringLiteral("CardDone")).toBool();
    s.Registered = o.value(QStringLiteral("Registered")).toBool();
    s.Printing = o.value(QStringLiteral("Printing")).toBool();
    s.Answers = CashNumbersFromJson(o.value(QStringLiteral("Answers")).toObject());
    s.CardDetails = o.value(QStringLiteral("CardDetails")).toString();
    s.TermDetails = o.value(QStringLiteral("TermDetails")).toString();
    if (!s.CardDone && !s.Registered && !s.Printing)
        return false;
    if (s.Printing && !s.Registered) {
        // The register was called and the program stopped before its answer.
        s.Printing = false;
        // Only the cashier can tell whether the receipt came out. On yes the return counts as
        // registered, but the register's numbers are lost, so they are stored as NULL. On no, the
        // next Save calls the register again, while a finished card refund stays recorded.
        if (m_dialogs && m_dialogs->Confirm(QStringLiteral("Был ли напечатан чек возврата в кассе?"))) {
            s.Registered = true;
            s.Answers = TCashNumbers();
            s.Answers.NumberDoc = 0;
        }
    }
    // Loaded into a separate table, so an error raised here leaves TableMain untouched.
    TClientDataSet saved;
    saved.LoadFromFile(name + QStringLiteral(".cds"));
    TableMain.Close();
    TableMain.CreateDataSet();
    TableMain.LogChanges = false;
    // Keeps the hook from looking the rows up again: they must come back with the prices and sums
    // that the devices were given.
    ++m_noFill;
    try {
        for (saved.First(); !saved.Eof(); saved.Next()) {
            TableMain.Append();
            for (const RowField& rf : kRowFields) {
                const QString fn = QLatin1String(rf.Name);
                // A column absent from the saved file is skipped and stays NULL.
                if (TField* src = saved.FindField(fn))
                    TableMain.FieldByName(fn)->SetValue(src->Value());
            }
            TableMain.Post();
        }
    } catch (...) {
        // Lowered on the error path too; otherwise later posts would leave the derived fields
        // unfilled.
        --m_noFill;
        throw;
    }
    --m_noFill;
    // Taken over only after the rows are in, so a failed load changes neither the device state nor
    // the header fields below.
    m_state = s;
    PayKind = o.value(QStringLiteral("PayKind")).toInt();
    CurrStorage = o.value(QStringLiteral("Storage")).toString().toLongLong();
    OrgID = o.value(QStringLiteral("Org")).toString().toLongLong();
    OrgText = o.value(QStringLiteral("OrgText")).toString();
    OrgAdvInfo = o.value(QStringLiteral("OrgAdvInfo")).toString();
    AdvInfo = o.value(QStringLiteral("AdvInfo")).toString();
    InfoPreq = o.value(QStringLiteral("InfoPreq")).toString();
    // The totals are not part of the saved state and are added up from the restored rows.
    ShowSummary();
    return true;
}
