/*
 * Turns the differences found by a stock count into an outgoing invoice for shortages and an
 * incoming one for surpluses. Prepare reads the sheet into rows holding book minus counted, so the
 * sign of the difference decides which invoice a row goes to, and builds the outgoing document
 * from them. Run takes those same rows and that document, builds the incoming one, and writes
 * everything in a single transaction on its own connection. Finish then brings the balances up to
 * date from the invoice IDs Run left in the caller's TInventoryClosing. The three are called in
 * that order, and Run follows only an empty answer from Prepare.
 */
#include "inventory/InventoryClose.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Numbering.h"
#include "datamodule/Statements.h"
#include "db/OwnConnection.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_out/OutInvoiceDocument.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryDoc.h"
#include "inventory/InventoryHelpers.h"

namespace {
// Written as the reason text of both invoices, and used again in Run to find the incoming invoice
// just written, so the header and that query must keep sharing one constant.
const QString kInfo = QStringLiteral("Сгенерировано из инвентарной ведомости");

// Asks for the next number for this type, reason and storage as of today and reduces it to a plain
// integer: " 0042 " comes back as "42", while text that is not an integer, such as "A-15", comes
// back as "0".
QString number(TDocumentType Type, int64_t Reason, int64_t Storage)
{
    TNewDocNumberRequest r;
    r.Type = Type;
    r.ReasonID = Reason;
    r.StorageID = Storage;
    r.DateDoc = Date();
    bool ok = false;
    const int n = GetNewDocNumber(DM()->GetFibDB(), nullptr, DM()->Ini(), r).trimmed().toInt(&ok);
    return QString::number(ok ? n : 0);
}

// The incoming document's questions are answered "no" and its alerts kept:
// it runs on a worker without a window.
struct TQuietPrompt : IInInvoicePrompt {
    // Run joins these into the exception text when the incoming document refuses to open.
    QStringList Texts;
    bool Confirm(const QString&) override { return false; }
    void Alert(const QString& Msg, const QString&, TMsgDlgType) override { Texts << Msg; }
};
}  // namespace

struct TInventoryCloser::Mark {
    QString Barcode, Box, SGTIN;
    TRational Diff;  // book part - counted part
};
// One line of the sheet with its marks. A positive Diff is a shortage (book 10, counted 7 gives
// 3), a negative one a surplus (counted 12 gives -2), and zero goes into neither invoice. An ID of
// 0 stands for a null in the sheet.
struct TInventoryCloser::Row {
    int64_t Goods = 0, Batch = 0, Card = 0, Producer = 0;
    TRational Diff;  // book - counted
    Currency Price, PriceIn;
    int NDS = 0, NDSIn = 0, PlaceCap = 0, IsMarking = 0;
    QString Seria, Name;
    std::vector<Mark> Marks;
};

// Looks only at the sides this closing is going to make. The join to the invoice table means that
// a link counts only while its invoice still exists.
QString InventoryEarlierInvoicesQuestion(const TInventoryClosing& C)
{
    QString q;
    if (C.CheckOut &&
        !inventorySt().QueryValue(QStringLiteral("select a.id from out_invoices a join inventories b  on a.id = b.id_out_invoices where b.id = :id"),
                         {Variant(C.InventoryID)})
             .IsEmptyOrNull())
        q += QStringLiteral("Расходная накладная уже генерировалась.\r\n");
    if (C.CheckIn &&
        !inventorySt().QueryValue(QStringLiteral("select a.id from in_invoices a join inventories b  on a.id = b.id_in_invoices where b.id = :id"),
                         {Variant(C.InventoryID)})
             .IsEmptyOrNull())
        q += QStringLiteral("Приходная накладная уже генерировалась.\r\n");
    return q.isEmpty() ? q : q + QStringLiteral("Вы уверены, что хотите сгенерировать их заново?");
}

// Keeps a reference, not a copy: the caller's TInventoryClosing must outlive the closer, which
// writes its results there.
TInventoryCloser::TInventoryCloser(TInventoryClosing& Closing) : C(Closing) {}
// Defined here because the header only forward-declares TOutInvoiceDocument and Row, and
// destroying the unique_ptr and the vector needs the complete types.
TInventoryCloser::~TInventoryCloser() = default;

QString TInventoryCloser::Prepare()
{
    // Results of an earlier attempt are cleared first, so that a refusal or an exception later on
    // leaves no old invoice IDs for Finish to pick up.
    C.IDOutInvoice = C.IDInInvoice = 0;
    C.UnplacedMarks.clear();
    FRows.clear();
    FStorage = inventorySt().QueryValue(QStringLiteral("select id_storage from inventories where id = :id"), {Variant(C.InventoryID)}).ToInt64();
    FWhat = InventoryWhat(C.InventoryID);
    TClientDataSet rows, marks;
    inventorySt().ReadQuery(&rows, QStringLiteral("select * from inventories_rows where id_inventories = :id_inventories order by id"),
                   {Variant(C.InventoryID)});
    inventorySt().ReadQuery(&marks,
                   QStringLiteral("select m.* from inventories_marks m join inventories_rows r on r.id = m.id_inventories_rows"
                                  " where r.id_inventories = :id_inventories order by m.id"),
                   {Variant(C.InventoryID)});
    auto v = [](TClientDataSet& T, const char* N) { return T.FieldByName(QString::fromLatin1(N))->Value(); };
    auto id = [&](TClientDataSet& T, const char* N) {
        const Variant x = v(T, N);
        return x.IsEmptyOrNull() ? int64_t(0) : x.ToInt64();
    };
    // All marks of the sheet are read by one query. Sorting by row ID keeps the marks of a row
    // together, which lets the loop below start at the located mark and stop at the first one of
    // another row.
    marks.SetIndexFieldNames(QStringLiteral("ID_INVENTORIES_ROWS;ID"));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        Row r;
        r.Goods = id(rows, "ID_GOODS");
        r.Batch = id(rows, "ID_IN_INVOICES_ROWS");
        r.Card = id(rows, "ID_CARDS");
        r.Producer = id(rows, "ID_PRODUCERS");
        // Subtracted as fractions, so a part of a pack stays exact: book 5 against counted 9/2
        // leaves 1/2.
        r.Diff = InventoryRational(v(rows, "BALANCE"), v(rows, "BALANCE_DNMR")) -
                 InventoryRational(v(rows, "BALANCE_REAL"), v(rows, "BALANCE_REAL_DNMR"));
        r.Price = rows.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
        r.PriceIn = rows.FieldByName(QStringLiteral("PRICE_IN"))->AsCurrency();
        r.NDS = rows.FieldByName(QStringLiteral("NDS"))->AsInteger();
        r.NDSIn = rows.FieldByName(QStringLiteral("NDS_IN"))->AsInteger();
        r.PlaceCap = rows.FieldByName(QStringLiteral("PLACE_CAP"))->AsInteger();
        r.IsMarking = rows.FieldByName(QStringLiteral("ISMARKING"))->AsInteger();
        r.Seria = rows.FieldByName(QStringLiteral("SERIA"))->AsString();
        r.Name = rows.FieldByName(QStringLiteral("NAME"))->AsString();
        const int64_t rowID = id(rows, "ID");
        for (bool on = marks.Locate(QStringLiteral("ID_INVENTORIES_ROWS"), Variant(rowID)); on && !marks.Eof() && id(marks, "ID_INVENTORIES_ROWS") == rowID;
             marks.Next()) {
            Mark m;
            m.Barcode = marks.FieldByName(QStringLiteral("BARCODE"))->AsString();
            m.Box = marks.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
            m.SGTIN = marks.FieldByName(QStringLiteral("SGTIN"))->AsString();
            m.Diff = InventoryRational(v(marks, "BALANCE_PART"), v(marks, "BALANCE_PART_DNMR")) -
                     InventoryRational(v(marks, "BALANCE_REAL_PART"), v(marks, "BALANCE_REAL_PART_DNMR"));
            // A mark counted as booked needs no correction and is not reported as unplaced either.
            if (m.Diff.Numerator == 0) continue;
            // A mark goes with its row's difference of the same sign.
            const bool sameSign = (m.Diff > TRational(0) && r.Diff > TRational(0)) || (m.Diff < TRational(0) && r.Diff < TRational(0));
            // With one mark missing (+1) and another found extra (-1), the row's Diff is 0 and
            // both marks end up in UnplacedMarks. With a row Diff of 1, a +1 mark is kept and a -1
            // mark is listed. The list names a mark by its SGTIN, else its box, else its barcode.
            if (sameSign) r.Marks.push_back(m);
            else C.UnplacedMarks << r.Name + QStringLiteral(": ") + (m.SGTIN.isEmpty() ? (m.Box.isEmpty() ? m.Barcode : m.Box) : m.SGTIN);
        }
        FRows.push_back(std::move(r));
    }
    for (const QString& m : C.UnplacedMarks) SaveToLog(QStringLiteral("Inventar"), QStringLiteral("Марка без разницы в количестве по строке: ") + m);

    // Run takes a non-null FOut as the order to write an outgoing invoice, so one left from an
    // earlier call must go before the CheckOut test.
    FOut.reset();
    if (!C.CheckOut) return QString();
    TOutInvoiceHost host;
    host.Ask = [](const QString&) { return false; };
    host.HasRight = [](const QString& Key) { return CheckAccessRight(Key); };
    FOut = std::make_unique<TOutInvoiceDocument>(DM(), host);
    FOut->NoDialog = true;
    // Storage and reason are set before opening and once more after it, so the header ends up with
    // these values whatever OpenInvoice puts there.
    FOut->Header.IdStorage = FStorage;
    FOut->Header.IdDocReasons = C.DocReasonOut;
    QString error;
    if (!FOut->OpenInvoice(0, -1, &error)) return error;
    FOut->Header.IdStorage = FStorage;
    FOut->Header.IdDocReasons = C.DocReasonOut;
    FOut->Header.DateDoc = Date();
    FOut->Header.DateShipping = Date();
    FOut->Header.InfoReason = kInfo;
    FOut->Header.NumberDoc = number(dtOutInvoice, C.DocReasonOut, FStorage);
    for (const Row& r : FRows) {
        // Shortages only; surplus rows wait in FRows for Run.
        if (!(r.Diff > TRational(0))) continue;
        // The goods leave from the very batch the sheet row names. The first row refused ends the
        // preparation with the document's own message.
        if (!FOut->AddIDInInvoicesRows(r.Batch, r.Diff, r.Price)) return FOut->MSGResult;
        FOut->SetNDS(r.NDS);
        // A split pack sends the share that is short.
        for (const Mark& m : r.Marks) FOut->AddMark(m.Barcode, m.SGTIN, m.Box, 0, &m.Diff);
    }
    return FOut->CheckSave();
}

// Everything that can refuse the incoming invoice comes before StartTransaction, so the database
// transaction covers just the lock and the writes.
void TInventoryCloser::Run(const std::shared_ptr<TWaitHandle>& Wait)
{
    TOwnConnection con(Wait);
    // The incoming invoice: built and checked before anything is written.
    std::unique_ptr<TInInvoiceDoc> in;
    TQuietPrompt prompt;
    if (C.CheckIn) {
        in = std::make_unique<TInInvoiceDoc>(&con.DB, nullptr);
        in->SetPrompt(&prompt);
        TInInvoiceUser user = ProgramInInvoiceUser();
        user.GetAccess = [](const QString& Key) { return CheckAccessRight(Key); };
        in->SetUser(user);
        in->NoDialog = true;
        in->Header.IDStorage = FStorage;
        in->Header.IDOrgs = FStorage;
        in->Header.IDDocReasons = C.DocReasonIn;
        // There is no window here, so the alerts gathered by the prompt become the error text.
        if (!in->OpenInvoice(0, -1)) throw Exception(prompt.Texts.join(QStringLiteral("\r\n")));
        in->Header.IDStorage = FStorage;
        in->Header.IDOrgs = FStorage;
        in->Header.IDDocReasons = C.DocReasonIn;
        in->Header.DateDoc = Date();
        in->Header.DateShipping = Date();
        in->Header.InfoReason = kInfo;
        for (const Row& r : FRows) {
            if (!(r.Diff < TRational(0))) continue;
            // The invoice needs a positive quantity: a Diff of -3/2 becomes 3/2, with numerator
            // and denominator stored in separate fields.
            const TRational q = -r.Diff;
            in->AppendRow();
            in->SetGoods(r.Goods);
            // Writes to the current row, so it works between AppendRow and PostRow. Coming after
            // SetGoods, these values replace whatever that call filled in. The sheet's PRICE_IN
            // and NDS_IN become the invoice's PRICE and NDS, and its PRICE and NDS become
            // PRICE_OUT and NDS_OUT.
            auto set = [&](const char* n, const Variant& x) { in->TaThis.FieldByName(QString::fromLatin1(n))->SetValue(x); };
            set("QUANTITY", Variant(int64_t(q.Numerator)));
            set("QUANTITY_DNMR", q.DNMR_VAR());
            set("ID_CARDS", r.Card ? Variant(r.Card) : Variant::Null());
            set("PRICE", Variant(r.PriceIn));
            set("PRICE_OUT", Variant(r.Price));
            set("NDS", Variant(int64_t(r.NDSIn)));
            set("NDS_OUT", Variant(int64_t(r.NDS)));
            // A zero leaves the field as the document has it.
            if (r.PlaceCap) set("PLACE_CAP", Variant(int64_t(r.PlaceCap)));
            if (!r.Card) {
                // A new batch carries the row's producer, series and marking.
                if (r.Producer) set("ID_PRODUCERS", Variant(r.Producer));
                set("SERIA", r.Seria.isEmpty() ? Variant::Null() : Variant(r.Seria));
                set("ISMARKING", Variant(int64_t(r.IsMarking)));
            }
            in->PostRow();
            for (const Mark& m : r.Marks) in->AddMark(m.Barcode, m.SGTIN, m.Box, 0);
        }
        if (!in->CheckInvoice()) throw Exception(in->MSGResult());
    }
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Фиксация инвентарки"));
    con.TR->SetParams(true, false, false);
    // The lock, the status, both invoices and the links share this transaction, so each statement
    // below has to be given con.TR.
    con.TR->StartTransaction();
    // Closed, reopened or closed into invoices elsewhere since the window read it: not twice.
    LockDocForSave(con.TR.get(), QStringLiteral("inventories"), C.InventoryID, C.Stamp, FWhat);
    inventorySt().ExecSQL(QStringLiteral("  update inventories set doc_status = 1 where id = :id_inventory"), {Variant(C.InventoryID)}, con.TR.get());
    int64_t out = 0, inID = 0;
    if (FOut) {
        if (Wait) Wait->SetAdvancedText(QStringLiteral("Генерация расходной накладной"));
        // Built on the data module in Prepare, but written in this transaction, so it is committed
        // together with the rest.
        FOut->WriteInvoice(con.TR.get());
        out = FOut->ActiveID();
    }
    if (in) {
        if (Wait) Wait->SetAdvancedText(QStringLiteral("Генерация приходной накладной"));
        // The lookup that follows relies on Firebird's record version matching the current
        // transaction. Storage and reason text narrow it further, and max(id) takes the newest
        // match.
        in->WriteInvoice(con.TR.get());
        // The document keeps its new ID until the commit: the invoice this
        // transaction made is the one.
        inID = inventorySt().QueryValue(QStringLiteral("select max(id) from in_invoices where rdb$record_version = current_transaction"
                                              " and id_storage = :s and info_reason = :r"),
                               {Variant(FStorage), Variant(kInfo)}, con.TR.get())
                   .ToInt64();
    }
    // Both links are written at once, with null for a side not made, so a link from an earlier
    // closing does not survive beside the new one. If neither invoice was made, the old links
    // stay.
    if (out || inID)
        inventorySt().ExecSQL(QStringLiteral(" update inventories set id_in_invoices = :id_in_invoices,id_out_invoices = :id_out_invoices where id = :id_inventory"),
                     {inID ? Variant(inID) : Variant::Null(), out ? Variant(out) : Variant::Null(), Variant(C.InventoryID)}, con.TR.get());
    con.TR->Commit();
    // Must come after the commit and before FActiveID is read below.
    if (in) in->TakeWrittenIds();
    // Set only once the commit has succeeded; after an exception the zeros from Prepare remain.
    C.IDOutInvoice = out;
    C.IDInInvoice = in ? in->FActiveID : 0;
}

// The invoices are already committed here, so a failed balance update is not raised to the caller:
// the data module's timer is started instead. Without any invoice there is nothing to do.
void TInventoryCloser::Finish()
{
    if (!C.IDOutInvoice && !C.IDInInvoice) return;
    TSetGoodsBalancesRequest r;
    if (C.IDInInvoice) r.InInvoices << C.IDInInvoice;
    if (C.IDOutInvoice) r.OutInvoices << C.IDOutInvoice;
    r.ShowErrors = false;
    if (!SetGoodsBalances(DM()->UIBDB(), r)) DM()->StartSetGoodsBalancesTimer();
}
