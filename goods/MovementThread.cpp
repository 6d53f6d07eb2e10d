/*
 * Turns the loaded movement rows of one goods item into period balances, totals and running
 * balances. Execute lets the base class load the rows, then runs the stages in a fixed order on
 * that one in-memory dataset, asking the database for balances on the way. A stage that returns
 * false was stopped, and Execute ends there with the later results left unfilled. Query1 serves
 * both the search for earlier rows and the balance queries, so its users set their own SQL on it.
 * The stages also change the dataset's index and cursor, so none may rely on the position left by
 * another.
 */
#include "goods/MovementThread.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "goods/Movement.h"

namespace {
// StageNames returns these in the order Execute announces them. The first is announced only with
// FullDvig and the second only when MinDate is set.
const QString kStage1 = QStringLiteral("Строки, не попавшие в фильтры");
const QString kStage2 = QStringLiteral("Остатки на начало периода");
const QString kStage3 = QStringLiteral("Остатки на конец периода");
const QString kStage4 = QStringLiteral("Суммарное количество прихода и расхода");
const QString kStage5 = QStringLiteral("Остатки по карточкам");
const QString kStage6 = QStringLiteral("Остатки по складам");
const QString kStage7 = QStringLiteral("Остатки общие");

TRational movementThreadQuantityOf(TDataSet* D, const QString& Num, const QString& Dnmr)
{
    const int d = D->FieldByName(Dnmr)->AsInteger();
    return TRational(D->FieldByName(Num)->AsLargeInt(), d == 0 ? 1 : d);
}

// Takes the balance from the first row of an executed query. No row means zero, and a null or zero
// denominator counts as 1, so 7 with a null BALANCE_DNMR gives 7.
TRational resultBalance(TFbQuery& Q)
{
    if (Q.Eof()) return TRational(0);
    const Variant d = Q.FieldByName(QStringLiteral("BALANCE_DNMR"));
    const int dn = d.IsEmptyOrNull() ? 1 : d.ToInt();
    return TRational(Q.FieldByName(QStringLiteral("BALANCE")).ToInt64(), dn == 0 ? 1 : dn);
}
}  // namespace

TDvigNNThread::TDvigNNThread(bool CreateSuspended, TDBEngineType Engine) : TDBThread(CreateSuspended, Engine) {}

QStringList TDvigNNThread::StageNames() { return {kStage1, kStage2, kStage3, kStage4, kStage5, kStage6, kStage7}; }

// Gives null when the returned dataset is absent or of another class. Execute tests this once, and
// the stages then use the pointer without a test.
TClientDataSet* TDvigNNThread::Result() const { return dynamic_cast<TClientDataSet*>(ReturnData()); }

void TDvigNNThread::Execute()
{
    TDBThread::Execute();
    WaitCommunicationType = wctActiveAutoInterval;
    // Cleared before the first exit, so a run that ends early does not show the figures of the run
    // before it.
    ReturnQuantityIn = ReturnQuantityOut = ReturnBalance1 = ReturnBalance2 = TRational(0);
    BalanceQueries = 0;
    if (CheckProgressStopping() || !Result() || !Result()->Active()) return;
    if (!Database()->Connected()) ConnectDB();
    StartTransaction();
    // The rows appended here have to be in place before Totals and the running balances read the
    // dataset.
    if (FullDvig) {
        SetWaitStatus(kStage1);
        if (!PreviousCards()) return;
    }
    // Zero means the period has no start, and the opening balance stays zero. A start of 10 March
    // asks for 9 March, so that movement on the 10th belongs to the period.
    if (MinDate != 0) {
        SetWaitStatus(kStage2);
        if (CheckProgressStopping()) return;
        ReturnBalance1 = FilteredBalance(ID_Storage, MinDate - 1);
    }
    SetWaitStatus(kStage3);
    if (CheckProgressStopping()) return;
    ReturnBalance2 = FilteredBalance(ID_Storage, MaxDate);
    SetWaitStatus(kStage4);
    if (!Totals()) return;
    SetWaitStatus(kStage5);
    if (!CardBalances()) return;
    SetWaitStatus(kStage6);
    if (!StorageBalances()) return;
    SetWaitStatus(kStage7);
    OverallBalances();
}

// Follows the links between batches: an outgoing row needs its incoming row, and an incoming row
// needs the outgoing rows listed in ID_OUT_INVOICES_ROWS. What the dataset lacks is fetched and
// appended, and appended rows are examined in the same way, so the search goes back until nothing
// more is found.
bool TDvigNNThread::PreviousCards()
{
    TClientDataSet* T = Result();
    T->SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    TClientDataSet clone;
    // The clone has its own index and cursor over the same rows, so a lookup by PO and ID does not
    // move the row being walked. It also finds rows appended earlier in the walk, which keeps a
    // batch needed twice from being added twice.
    clone.CloneCursor(T, true);
    clone.SetIndexFieldNames(QStringLiteral("PO;ID"));
    TFbQuery* qIn = Query();
    TFbQuery* qOut = Query1();
    qIn->SetSQL(SQLIn + QStringLiteral(" where ir.id = :id"));
    qOut->SetSQL(SQLOut + QStringLiteral(" where ir.id = :id"));
    TField* fPo = T->FieldByName(QStringLiteral("PO"));
    TField* fInRow = T->FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"));
    TField* fOutRows = T->FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"));
    TField* fPrimary = T->FieldByName(QStringLiteral("IDPRIMARY"));
    TField* fOther = T->FieldByName(QStringLiteral("OTHER_CARD"));

    // Runs one of the two queries for a row ID and appends what it returns.
    auto bring = [&](TFbQuery* Q, int64_t ID) {
        Q->Close();
        Q->SetParamByName(QStringLiteral("id"), Variant(ID));
        Q->ExecQuery();
        if (!Q->Eof()) {
            const int n = Q->FieldCount();
            std::vector<TField*> targets(size_t(n), nullptr);
            for (int i = 0; i < n; ++i) targets[size_t(i)] = T->FindField(Q->FieldInfo(i).Name);
            T->Append();
            // IDPRIMARY is left out so that the query cannot overwrite the dataset's own row key,
            // by which the walk finds its way back.
            for (int i = 0; i < n; ++i)
                if (TField* f = targets[size_t(i)]; f && f != fPrimary) f->SetValue(Q->FieldValue(i));
            fOther->SetValue(Variant(1));
            T->Post();
            return true;
        }
        Q->Close();
        return false;
    };

    T->First();
    while (!T->Eof()) {
        if (CheckProgressStopping()) return false;
        const int64_t primary = fPrimary->AsLargeInt();
        bool appended = false;
        if (fPo->AsInteger() != 0) {
            const int64_t inRow = fInRow->AsLargeInt();
            if (inRow != 0 && !clone.FindKey({Variant(0), Variant(inRow)})) appended = bring(qIn, inRow);
        } else if (!fOutRows->AsString().trimmed().isEmpty()) {
            // bring stands first in the || so that it still runs after one row has been appended:
            // with IDs 5 and 8 both missing, both are fetched.
            for (int64_t id : MovementIDList(fOutRows->AsString()))
                if (!clone.FindKey({Variant(1), Variant(id)})) appended = bring(qOut, id) || appended;
        }
        // Back to the row examined; the appended rows come later in turn.
        if (appended) T->FindKey({Variant(primary)});
        T->Next();
    }
    qIn->Close();
    qOut->Close();
    return true;
}

// A storage or date of 0 is sent as null, and DateOf cuts off the time of day. Query1 is closed
// before returning, so the next balance call can set other SQL.
TRational TDvigNNThread::FilteredBalance(int64_t Storage, TDateTime Date)
{
    TFbQuery* Q = Query1();
    Q->Close();
    Q->SetSQL(QStringLiteral("select * from Get_Balances2(:id_goods,:id_storage,:Date_required,:card,:seria,:barcode,"
                             ":cardlike,:serialike,:barcodelike)"));
    Q->SetParamByName(QStringLiteral("id_goods"), Variant(id_goods));
    Q->SetParamByName(QStringLiteral("id_storage"), Storage != 0 ? Variant(Storage) : Variant::Null());
    Q->SetParamByName(QStringLiteral("Date_required"), Date != 0 ? Variant::FromDateTime(DateOf(Date)) : Variant::Null());
    // The procedure's own LIKE has no escape character: the text goes as typed.
    auto filter = [&](const QString& Text, bool Like, const QString& Exact, const QString& LikeName) {
        // Both parameters are nulled first, so at most one of the pair carries a value. Series A1
        // with SeriaLike goes as %A1% in serialike; without it, as A1 in seria.
        Q->SetParamByName(Exact, Variant::Null());
        Q->SetParamByName(LikeName, Variant::Null());
        if (Text.isEmpty()) return;
        if (Like)
            Q->SetParamByName(LikeName, Variant(u'%' + Text + u'%'));
        else
            Q->SetParamByName(Exact, Exact == QLatin1String("card") ? Variant(Text.toLongLong()) : Variant(Text));
    };
    filter(Card, Cardlike, QStringLiteral("card"), QStringLiteral("cardlike"));
    filter(Seria, SeriaLike, QStringLiteral("seria"), QStringLiteral("serialike"));
    filter(Barcode, BarcodeLike, QStringLiteral("barcode"), QStringLiteral("barcodelike"));
    Q->ExecQuery();
    const TRational r = resultBalance(*Q);
    Q->Close();
    ++BalanceQueries;
    return r;
}

// Needs none of the card, series and barcode filters, since the incoming row's ID already names
// the batch.
TRational TDvigNNThread::BatchBalance(int64_t InRow, TDateTime Date)
{
    TFbQuery* Q = Query1();
    Q->Close();
    Q->SetSQL(QStringLiteral("select * from Get_Balances(:id,:dt)"));
    Q->SetParamByName(QStringLiteral("id"), Variant(InRow));
    Q->SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(DateOf(Date)));
    Q->ExecQuery();
    const TRational r = resultBalance(*Q);
    Q->Close();
    ++BalanceQueries;
    return r;
}

// The key is 0 because the totals are not grouped. Both results are assigned after the whole walk,
// so a stop leaves them at zero.
bool TDvigNNThread::Totals()
{
    TClientDataSet* T = Result();
    std::vector<TMoveRow> rows;
    TField* fPo = T->FieldByName(QStringLiteral("PO"));
    TField* fShip = T->FieldByName(QStringLiteral("DATE_SHIPPING"));
    TField* fOther = T->FieldByName(QStringLiteral("OTHER_CARD"));
    for (T->First(); !T->Eof(); T->Next()) {
        if (CheckProgressStopping()) return false;
        rows.push_back({fPo->AsInteger() != 0, !fShip->IsNull(), fOther->AsInteger() != 0,
                        movementThreadQuantityOf(T, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR")), 0});
    }
    const TMoveTotals t = MovementTotals(rows);
    ReturnQuantityIn = t.In;
    ReturnQuantityOut = t.Out;
    return true;
}

// Works in two passes over one index order: the first collects rows for RunningBalances, the
// second writes the results back by position. Order must therefore not name a column written here,
// or rows would move between the passes. Opening supplies the balance a group begins with.
bool TDvigNNThread::FillBalances(const QString& Order, const QString& Prefix, bool Grouped, const QString& KeyField,
                                 const std::function<TRational(bool Out, int64_t Key)>& Opening)
{
    TClientDataSet* T = Result();
    T->SetIndexFieldNames(Order);
    TField* fPo = T->FieldByName(QStringLiteral("PO"));
    TField* fShip = T->FieldByName(QStringLiteral("DATE_SHIPPING"));
    TField* fOther = T->FieldByName(QStringLiteral("OTHER_CARD"));
    TField* fKey = KeyField.isEmpty() ? nullptr : T->FieldByName(KeyField);
    std::vector<TMoveRow> rows;
    rows.reserve(size_t(T->RecordCount()));
    for (T->First(); !T->Eof(); T->Next())
        rows.push_back({fPo->AsInteger() != 0, !fShip->IsNull(), fOther->AsInteger() != 0,
                        movementThreadQuantityOf(T, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR")),
                        fKey ? fKey->AsLargeInt() : 0});
    // The callback has to return some balance even after a stop, so it gives zeros without further
    // queries, and the flag then discards the result before anything is written.
    bool stopped = false;
    const auto balances = RunningBalances(rows, Grouped, [&](const TMoveRow& r) {
        if (stopped || CheckProgressStopping()) {
            stopped = true;
            return TRational(0);
        }
        return Opening(r.Out, r.Key);
    });
    if (stopped) return false;
    TField* fNum = T->FieldByName(Prefix);
    TField* fDnmr = T->FieldByName(Prefix + QStringLiteral("_DNMR"));
    TField* fText = T->FieldByName(Prefix + QStringLiteral("_STRING"));
    size_t i = 0;
    for (T->First(); !T->Eof(); T->Next(), ++i) {
        if (CheckProgressStopping()) return false;
        if (i >= balances.size() || !balances[i]) continue;
        const TRational& b = *balances[i];
        T->Edit();
        fNum->SetValue(b.NUM_VAR());
        fDnmr->SetValue(b.Numerator == 0 ? Variant::Null() : b.DNMR_VAR());
        fText->SetValue(Variant(b.AsNormString(Pow10AsDecimal ? 1 : 0, true)));
        T->Post();
    }
    return true;
}

// Running balance per batch. An incoming row handed to the callback opens at zero; an outgoing one
// means the batch existed earlier, so its balance on the day before MinDate is asked for.
bool TDvigNNThread::CardBalances()
{
    return FillBalances(MovementSortFields(4), QStringLiteral("BALANCE_CARDS"), true, QStringLiteral("ID_IN_INVOICES_ROWS"),
                        [this](bool Out, int64_t Key) {
                            if (!Out || MinDate == 0 || Key == 0) return TRational(0);
                            return BatchBalance(Key, MinDate - 1);
                        });
}

// The direction of the row is ignored here, because a storage may hold stock from before the
// period whichever kind of row comes first.
bool TDvigNNThread::StorageBalances()
{
    return FillBalances(MovementSortFields(1), QStringLiteral("BALANCE_STORAGE"), true, QStringLiteral("ID_STORAGE"),
                        [this](bool, int64_t Key) {
                            if (MinDate == 0) return TRational(0);
                            return FilteredBalance(Key, MinDate - 1);
                        });
}

// One ungrouped balance over the whole dataset. It runs last, so its sort order is the one left on
// the dataset, with the cursor on the first row.
bool TDvigNNThread::OverallBalances()
{
    const bool ok = FillBalances(MovementSortFields(0), QStringLiteral("BALANCE"), false, QString(), [this](bool, int64_t) {
        if (MinDate == 0) return TRational(0);
        return FilteredBalance(0, MinDate - 1);
    });
    if (ok) Result()->First();
    return ok;
}
