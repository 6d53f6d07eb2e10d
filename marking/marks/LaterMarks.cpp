/*
 * Finds marks of a goods row in the later invoices that carried the goods on, and adds them to the
 * invoice where they are absent. A walker follows the links from row to row and puts each mark it
 * meets into a buffer, which joins codes and SGTINs of the same mark and notes what is new. Two
 * callers use this: an invoice window, which preloads the buffer with its own marks and asks
 * before changing its datasets, and an unattended run, which inserts into the database with one
 * transaction per invoice. A stop request drops what is gathered but not yet written.
 */
#include "marking/marks/LaterMarks.h"

#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "datamodule/SqlFragments.h"
#include "db/FbClient.h"
#include "db/znDBUnify.h"
#include "scripting/Script.h"
#include "settings/Rights.h"

#include <QSet>
#include <memory>
#include "marking/marks/MarkingMarksHelpers.h"

namespace {

const QString kLockName = QStringLiteral("LoadMarksToInInvoices");
const QString kHeader = QStringLiteral("Автопоиск марок во вторичных накладных");
const QString kOption = QStringLiteral("Автосбор марок в приходы из вторичных накладных");


// The four statements of a walk, prepared once on one read transaction.
class TChainWalker {
public:
    // Without a transaction from the caller the walker makes and owns one. A borrowed transaction
    // may be started by Walk, but it is never committed here, so its owner has to end it.
    TChainWalker(TFbDatabase* DB, TFbTransaction* TR)
    {
        if (!TR) {
            FOwnTR = std::make_unique<TFbTransaction>(nullptr, DB);
            FOwnTR->SetParams(false, false, true);
            TR = FOwnTR.get();
        }
        FTR = TR;
        auto make = [TR](std::unique_ptr<TFbQuery>& Q, const char* SQL) {
            Q = std::make_unique<TFbQuery>(nullptr, TR);
            Q->SetSQL(QString::fromUtf8(SQL));
        };
        make(FOutOfIn, "select id from out_invoices_rows where id_in_invoices_rows = :id");
        // The two directions are linked differently: an outgoing row names its incoming row in its
        // own column, while an incoming row is tied to the outgoing one through
        // in_invoices_rows_join.
        make(FInOfOut,
             "select a.id from in_invoices_rows a join in_invoices_rows_join b on a.id=b.id_in_invoices_rows where "
             "b.id_out_invoices_rows = :id");
        make(FOutMarks, "select barcode, sgtin from out_invoices_marks where id_out_invoices_rows = :id");
        make(FInMarks, "select barcode, sgtin from in_invoices_marks where id_in_invoices_rows = :id");
    }
    ~TChainWalker()
    {
        if (FOwnTR && FOwnTR->Active()) FOwnTR->Commit();
    }

    // Walks on from Row (an incoming row when FromIn); false when stopped.
    bool Walk(TFoundMarksBuffer& Buffer, const TStopAsked& Stop, int64_t Key, int64_t Row, bool FromIn)
    {
        if (!FTR->Active()) FTR->StartTransaction();
        // Incoming and outgoing rows live in different tables and their IDs may coincide, so each
        // side has its own set. With a single set, outgoing row 5 could pass for incoming row 5
        // and end the walk early.
        QSet<int64_t> seenIn, seenOut;
        (FromIn ? seenIn : seenOut).insert(Row);
        // The direction flips at each step: from incoming row 10 the walk may go to outgoing row
        // 20, then incoming row 30, reading the marks of 20 and 30. The marks of the starting row
        // itself are not read.
        for (int64_t row = Row;; FromIn = !FromIn) {
            TFbQuery& link = FromIn ? *FOutOfIn : *FInOfOut;
            link.SetParamByName(QStringLiteral("id"), Variant(row));
            link.ExecQuery();
            // Zero stands for "no linked row", which is the normal end of a chain. One row is
            // taken from the link statement, so the walk follows a single path.
            const int64_t next = link.Eof() ? 0 : LkInt64(link.FieldValue(0));
            link.Close();
            QSet<int64_t>& seen = FromIn ? seenOut : seenIn;
            // A row met before would lead round the same documents for ever.
            if (next == 0 || seen.contains(next)) return true;
            seen.insert(next);
            TFbQuery& marks = FromIn ? *FOutMarks : *FInMarks;
            marks.SetParamByName(QStringLiteral("id"), Variant(next));
            for (marks.ExecQuery(); !marks.Eof(); marks.Next()) {
                // The statements select barcode first and sgtin second, while Add takes the SGTIN
                // first, hence the swapped field numbers.
                Buffer.Add(LkStr(marks.FieldValue(1)), LkStr(marks.FieldValue(0)), Key);
                // Stop is asked after each mark, so marks already added stay in the buffer when
                // the walk returns false. The caller must discard them.
                if (Stop && Stop()) {
                    marks.Close();
                    return false;
                }
            }
            marks.Close();
            row = next;
        }
    }

private:
    // Declared before the queries so that it is destroyed after them, since they hold a pointer to
    // this transaction.
    std::unique_ptr<TFbTransaction> FOwnTR;
    TFbTransaction* FTR = nullptr;
    std::unique_ptr<TFbQuery> FOutOfIn, FInOfOut, FOutMarks, FInMarks;
};

}  // namespace

// ---- the buffer ------------------------------------------------------------------------------

TFoundMarksBuffer::TFoundMarksBuffer()
{
    // The buffer is scratch data, so no change log is kept for its edits.
    Data.LogChanges = false;
    Data.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftLargeint);
    Data.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    Data.FieldDefs.Add(QStringLiteral("SGTIN"), ftString, 50);
    // 1 is a mark found by Add, 2 a record that received its barcode, 3 a record that received its
    // SGTIN. AddKnown leaves it null, and the window loader then sets 0 for marks it already has.
    Data.FieldDefs.Add(QStringLiteral("isnew"), ftSmallint);
    Data.FieldDefs.Add(QStringLiteral("id_local"), ftInteger);
    Data.CreateDataSet();
}

void TFoundMarksBuffer::Clear()
{
    Data.EmptyDataSet();
    // The indexes hold bookmarks into the records just removed, so they must be emptied together
    // with the data.
    FBySgtin.clear();
    FByBarcode.clear();
}

// Adds a record without looking for duplicates; that is the work of Add. The cursor is left on the
// new record, and LoadLaterMarksIntoInvoice relies on this to fill in further fields after
// AddKnown.
void TFoundMarksBuffer::append(int64_t Key, const QString& SGTIN, const QString& Barcode, const Variant& IsNew)
{
    Data.Append();
    Data.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(Key);
    Data.FieldByName(QStringLiteral("SGTIN"))->SetValue(markingMarksNullIfEmpty(SGTIN));
    Data.FieldByName(QStringLiteral("BARCODE"))->SetValue(markingMarksNullIfEmpty(Barcode));
    Data.FieldByName(QStringLiteral("isnew"))->SetValue(IsNew);
    Data.Post();
    const TBookmark b = Data.GetBookmark();
    // The first record with a given SGTIN or barcode keeps its place in the index, so later finds
    // are merged into that one.
    if (!SGTIN.isEmpty() && !FBySgtin.contains(SGTIN)) FBySgtin.insert(SGTIN, b);
    if (!Barcode.isEmpty() && !FByBarcode.contains(Barcode)) FByBarcode.insert(Barcode, b);
}

void TFoundMarksBuffer::AddKnown(int64_t Key, const QString& SGTIN, const QString& Barcode) { append(Key, SGTIN, Barcode, Variant::Null()); }

// Merges a found mark into the buffer. If the buffer holds SGTIN S without a barcode, adding S
// with barcode B fills B into that record and sets isnew to 2; adding the same pair again changes
// nothing. Key matters just for a new record, because a merged one stays with the row it already
// belongs to. With both codes empty nothing happens.
void TFoundMarksBuffer::Add(const QString& SGTIN, const QString& Barcode, int64_t Key)
{
    auto edit = [this](TBookmark B, const char* Field, const QString& Value, int IsNew) {
        Data.GotoBookmark(B);
        Data.Edit();
        Data.FieldByName(QLatin1String(Field))->SetAsString(Value);
        Data.FieldByName(QStringLiteral("isnew"))->SetAsInteger(IsNew);
        Data.Post();
    };
    if (!SGTIN.isEmpty()) {
        const auto s = FBySgtin.constFind(SGTIN);
        if (s != FBySgtin.constEnd()) {
            Data.GotoBookmark(*s);
            // A barcode already present is kept even when the found one differs.
            if (!Barcode.isEmpty() && Data.FieldByName(QStringLiteral("BARCODE"))->AsString().isEmpty()) {
                edit(*s, "BARCODE", Barcode, 2);
                // The new barcode is indexed too, so a later find that has only this barcode is
                // recognised as the same mark.
                if (!FByBarcode.contains(Barcode)) FByBarcode.insert(Barcode, *s);
            }
            return;
        }
        if (!Barcode.isEmpty()) {
            // The SGTIN is unknown at this point, but the mark may have been entered by barcode
            // alone.
            const auto c = FByBarcode.constFind(Barcode);
            if (c != FByBarcode.constEnd()) {
                Data.GotoBookmark(*c);
                // If the record already has another SGTIN, the found pair is dropped and no second
                // record with the same barcode is made.
                if (Data.FieldByName(QStringLiteral("SGTIN"))->AsString().isEmpty()) {
                    edit(*c, "SGTIN", SGTIN, 3);
                    FBySgtin.insert(SGTIN, *c);
                }
                return;
            }
        }
        append(Key, SGTIN, Barcode, Variant(1));
        return;
    }
    // With a barcode alone there is nothing to complete, so it counts only when no record has it.
    if (!Barcode.isEmpty() && !FByBarcode.contains(Barcode)) append(Key, QString(), Barcode, Variant(1));
}

// ---- the chain -------------------------------------------------------------------------------

TStopAsked StopOfWait(TMyWait* Wait)
{
    // An empty function means "no stop possible", which is why callers test it before calling.
    if (!Wait) return {};
    // The guarded pointer becomes null when the wait window is destroyed, and the answer is then
    // "not stopped".
    QPointer<TMyWait> w(Wait);
    return [w] { return w && w->Stopped(); };
}

// The walker is built for this one call, so its statements are created anew for each row. The
// unattended run keeps one walker for all its rows instead.
bool LoadMarksFromLaterInvoicesForInRow(TFbDatabase* DB, TFbTransaction* TR, TFoundMarksBuffer& Buffer,
                                        const TStopAsked& Stop, int64_t Key, int64_t InRowID)
{
    return TChainWalker(DB, TR).Walk(Buffer, Stop, Key, InRowID, true);
}

bool LoadMarksFromLaterInvoicesForOutRow(TFbDatabase* DB, TFbTransaction* TR, TFoundMarksBuffer& Buffer,
                                         const TStopAsked& Stop, int64_t Key, int64_t OutRowID)
{
    return TChainWalker(DB, TR).Walk(Buffer, Stop, Key, OutRowID, false);
}

// ---- "Из поздних.." of a window ---------------------------------------------------------------

int LoadLaterMarksIntoInvoice(TClientDataSet& Rows, TClientDataSet& Marks, const std::function<void()>& AppendMark,
                              const TLaterRowLoader& Loader, const TLaterMarksUi& Ui)
{
    auto alert = [&Ui](TMsgDlgType Kind, const QString& Text) {
        if (Ui.Alert) Ui.Alert(Kind, Text);
    };
    // The result goes into a unique_ptr, so a window supplied through Ui.MakeWait must be
    // heap-allocated and is deleted here.
    auto makeWait = [&Ui](const QString& Text, bool CanStop) {
        if (Ui.MakeWait) return Ui.MakeWait(Text, CanStop);
        auto* w = new TMyWait(Text, nullptr, nullptr, CanStop);
        w->HIDE();
        return w;
    };
    std::unique_ptr<TMyWait> wait(makeWait(QStringLiteral("Идет поиск марок в последующих документах"), true));
    // Takes the pointer by reference, so it follows each reset and answers false while there is no
    // window.
    auto stop = [&wait] { return wait && wait->CheckStop(); };
    TFoundMarksBuffer buffer;
    {
        TClientDataSet copy;
        // A cloned cursor has its own position and index over the same data, so the window's
        // current mark does not move during the scan.
        copy.CloneCursor(&Marks, false);
        copy.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
        for (copy.First(); !copy.Eof(); copy.Next()) {
            const QString barcode = copy.FieldByName(QStringLiteral("BARCODE"))->AsString();
            const QString sgtin = copy.FieldByName(QStringLiteral("SGTIN"))->AsString();
            if (barcode.isEmpty() && sgtin.isEmpty()) continue;
            buffer.AddKnown(copy.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(), sgtin, barcode);
            // AddKnown left the cursor on its record. ID_LOCAL is stored there so that a completed
            // mark can be found again in Marks.
            buffer.Data.Edit();
            buffer.Data.FieldByName(QStringLiteral("isnew"))->SetAsInteger(0);
            buffer.Data.FieldByName(QStringLiteral("id_local"))->SetValue(copy.FieldByName(QStringLiteral("ID_LOCAL"))->Value());
            buffer.Data.Post();
            // Up to the confirmation only the buffer is filled, so stopping here or in the next
            // loop leaves the invoice as it was.
            if (stop()) return 0;
        }
    }
    {
        TClientDataSet copy;
        copy.CloneCursor(&Rows, false);
        copy.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
        wait->SetProgressBounds(0, copy.RecordCount());
        wait->ShowProgress();
        for (copy.First(); !copy.Eof(); copy.Next()) {
            wait->IncProgress();
            const int64_t id = copy.FieldByName(QStringLiteral("ID"))->AsLargeInt();
            if (id == 0) continue;  // a row not stored yet has no later documents
            // Two different keys are passed: IDPRIMARY identifies the row inside the window and is
            // kept with the found marks, while ID is the stored row from which the search starts.
            if (!Loader(buffer, stop, copy.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(), id) || stop()) return 0;
        }
    }
    int added = 0, barcodes = 0, sgtins = 0;
    for (buffer.Data.First(); !buffer.Data.Eof(); buffer.Data.Next()) {
        const int kind = buffer.Data.FieldByName(QStringLiteral("isnew"))->AsInteger();
        added += kind == 1;
        barcodes += kind == 2;
        sgtins += kind == 3;
    }
    QStringList lines;
    if (added) lines << QStringLiteral("Найдено марок: ") + QString::number(added);
    if (barcodes) lines << QStringLiteral("Найдено новых штрихкодов к уже введенным SGTIN: ") + QString::number(barcodes);
    if (sgtins) lines << QStringLiteral("Найдено новых SGTIN к уже введенным маркам: ") + QString::number(sgtins);
    const QString report = lines.join(QStringLiteral("\r\n"));
    // The wait window is closed before any message or question is shown.
    wait.reset();
    if (lines.isEmpty()) {
        alert(mtInformation, QStringLiteral("Новых марок, которые можно было бы добавить сюда, не найдено!"));
        return 0;
    }
    // Without a Confirm callback the answer counts as a refusal, and nothing is added.
    if (!Ui.Confirm || !Ui.Confirm(report + QStringLiteral("\r\n\r\n") + QStringLiteral("Добавить их в накладную?"))) return 0;
    wait.reset(makeWait(QStringLiteral("Добавление марок в накладную"), false));
    // Locate below moves the cursor of Rows, so the user's place is remembered and restored at the
    // end.
    const TBookmark here = Rows.GetBookmark();
    for (buffer.Data.First(); !buffer.Data.Eof(); buffer.Data.Next()) {
        const int kind = buffer.Data.FieldByName(QStringLiteral("isnew"))->AsInteger();
        const int64_t key = buffer.Data.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
        const QString barcode = buffer.Data.FieldByName(QStringLiteral("BARCODE"))->AsString();
        const QString sgtin = buffer.Data.FieldByName(QStringLiteral("SGTIN"))->AsString();
        if (kind == 1) {
            // AppendMark has to leave Marks in a state where fields can be set, because the fields
            // are filled next and Post follows.
            AppendMark();
            Marks.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(key);
            Marks.FieldByName(QStringLiteral("BARCODE"))->SetValue(markingMarksNullIfEmpty(barcode));
            Marks.FieldByName(QStringLiteral("SGTIN"))->SetValue(markingMarksNullIfEmpty(sgtin));
            Marks.Post();
            // Keeps the row's counter in step with its marks: a row showing 3 marks shows 4 after
            // one is added. Completing an existing mark does not touch the counter.
            if (Rows.Locate(QStringLiteral("IDPRIMARY"), Variant(key))) {
                Rows.Edit();
                Rows.FieldByName(QStringLiteral("MARKS_COUNT"))->SetAsInteger(Rows.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger() + 1);
                Rows.Post();
            }
        } else if ((kind == 2 || kind == 3) &&
                   Marks.Locate(QStringLiteral("ID_LOCAL"), buffer.Data.FieldByName(QStringLiteral("id_local"))->Value())) {
            Marks.Edit();
            if (kind == 2) Marks.FieldByName(QStringLiteral("BARCODE"))->SetAsString(barcode);
            else Marks.FieldByName(QStringLiteral("SGTIN"))->SetAsString(sgtin);
            Marks.Post();
        }
    }
    if (Rows.BookmarkValid(here)) Rows.GotoBookmark(here);
    wait.reset();
    alert(mtInformation, report + QStringLiteral("\r\n\r\n") + QStringLiteral("Марки добавлены в накладную."));
    return added + barcodes + sgtins;
}

// ---- the unattended run ---------------------------------------------------------------------

TLoadMarksResult LoadMarksToInInvoices(int Days, const TLoadMarksRun& Run)
{
    // Takes the lock, selects the invoices, then walks and writes them one at a time, and finally
    // releases the lock. Failures inside the try do not leave as exceptions: they end up in Failed
    // and Message, and are alerted and logged.
    TLoadMarksResult r;
    TFbDatabase* db = Run.DB ? Run.DB : (DM() ? DM()->FibDB() : nullptr);
    // The lock may use another connection than the data. The data connection serves for it only
    // when there is neither an explicit lock connection nor a data module.
    TFbDatabase* lockDb = Run.Lock ? Run.Lock : (DM() ? DM()->UIBDB() : db);
    const TStopAsked stop = Run.Stop ? Run.Stop : StopOfWait(Run.Wait);
    auto stopped = [&stop] { return stop && stop(); };
    auto alert = [&Run](const QString& Text, bool Error) {
        if (Run.Alert) Run.Alert(Text, Error);
        else if (Error) CreateHintE(Text, kHeader);
        else CreateHintI(Text, kHeader, 120);
    };
    TLogFile log(Run.LogName, 10000000);
    if (!db || !lockDb) {
        r.Failed = true;
        r.Message = QStringLiteral("Нет соединения с базой данных");
        alert(r.Message, true);
        return r;
    }
    bool locked = false;
    try {
        // When the lock is refused, locked stays false, so the ending does not release a lock held
        // by another run.
        if (!TDBUnify::LockParam(lockDb, kLockName)) throw Exception(QStringLiteral("Процедура LoadMarksToInInvoices уже идет"));
        locked = true;
        if (Run.Wait) {
            Run.Wait->SetText(QStringLiteral("Идет поиск марок в последующих документах"));
            Run.Wait->SetAdvancedText(QStringLiteral("Поиск накладных"));
        }
        if (LkInt64(LkValue(db, nullptr, QStringLiteral("select count(*) from orgs where is_auto_load_marks = 1"))) == 0)
            throw Exception(QStringLiteral("Не найдено контрагентов с установленной опцией \"") + kOption + QLatin1Char('"'));
        // The storages are read by the statement itself: no identifiers pasted into the text.
        const QString sql =
            QStringLiteral("select distinct id,date_doc,number_doc,id_storage\r\n  from (\r\n  select i.id,i.date_doc,i.number_doc,i.id_storage\r\n"
                           "   ,sum((select count(*) from in_invoices_marks where id_in_invoices_rows = ir.id)) as CNT_MARKS\r\n"
                           "   from in_invoices i\r\n   join in_invoices_rows ir on ir.id_in_invoices = i.id\r\n where i.id_storage in "
                           "(select o.id from orgs o where o.is_auto_load_marks = 1)") +
            QStringLiteral("\r\n       and i.date_doc >= :DT") + QStringLiteral(" and ") + IDGOODSIsMDLPSQL(QStringLiteral("ir.id_goods")) +
            QStringLiteral("   group by i.id,i.date_doc,i.number_doc,i.id_storage\r\n  )\r\n  where cnt_marks = 0");
        // The sign of Days does not matter: 30 and -30 both start thirty days before today. The
        // statement takes only invoices whose counted rows hold no marks at all.
        const TDateTime dt = Date() - std::abs(Days);
        const std::vector<TLkRow> invoices = LkRows(db, nullptr, sql, {{QStringLiteral("DT"), Variant::FromDateTime(dt)}});
        if (Run.Wait) {
            Run.Wait->SetAdvancedText(QStringLiteral("Поиск марок"));
            Run.Wait->SetProgressBarMax(int(invoices.size()));
            Run.Wait->SetVisibleProgress(true);
        }
        TFoundMarksBuffer buffer;
        // One transaction serves both the row query and the walker for the whole run. It is
        // separate from the writing ones, so rolling back an invoice does not end it.
        TFbTransaction readTR(nullptr, db);
        readTR.SetParams(false, false, true);
        TChainWalker walker(db, &readTR);
        TFbQuery rowsQ(nullptr, &readTR);
        rowsQ.SetSQL(QStringLiteral("select ir.id\r\n from in_invoices_rows ir\r\n where ir.id_in_invoices = :ID"));
        for (const TLkRow& inv : invoices) {
            const int64_t id = LkInt64(inv[QStringLiteral("ID")]);
            // Each invoice starts with an empty buffer, so duplicates are recognised within one
            // invoice and not across invoices.
            buffer.Clear();
            if (!readTR.Active()) readTR.StartTransaction();
            // The row IDs are collected and the query closed before the walks begin.
            std::vector<int64_t> rows;
            rowsQ.SetParamByName(QStringLiteral("ID"), Variant(id));
            for (rowsQ.ExecQuery(); !rowsQ.Eof(); rowsQ.Next()) rows.push_back(LkInt64(rowsQ.FieldValue(0)));
            rowsQ.Close();
            bool halted = false;
            // The stored row ID serves as the buffer key too, so IDPRIMARY can go straight into
            // ID_IN_INVOICES_ROWS at the insert.
            for (int64_t row : rows)
                if (!walker.Walk(buffer, stop, row, row, true) || stopped()) {
                    // A halted search is incomplete, so nothing of this invoice is written.
                    halted = true;
                    break;
                }
            if (halted) break;
            if (buffer.Count() > 0) {
                // Each invoice has its own transaction: a stop or failure on the third one leaves
                // the first two committed.
                TFbTransaction tr(nullptr, db);
                tr.SetParams(true, false, true);
                tr.StartTransaction();
                bool cancelled = false;
                try {
                    TFbQuery ins(nullptr, &tr);
                    ins.SetSQL(QStringLiteral("insert into in_invoices_marks\r\n(ID_IN_INVOICES_ROWS,BARCODE,SGTIN)\r\nvalues "
                                              "(:ID_IN_INVOICES_ROWS,:BARCODE,:SGTIN)\r\n"));
                    TClientDataSet& b = buffer.Data;
                    // AddKnown is not used in this run, so each record in the buffer is a found
                    // mark and isnew need not be checked.
                    for (b.First(); !b.Eof(); b.Next()) {
                        ins.SetParamByName(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(b.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt()));
                        ins.SetParamByName(QStringLiteral("BARCODE"), markingMarksNullIfEmpty(b.FieldByName(QStringLiteral("BARCODE"))->AsString()));
                        ins.SetParamByName(QStringLiteral("SGTIN"), markingMarksNullIfEmpty(b.FieldByName(QStringLiteral("SGTIN"))->AsString()));
                        ins.ExecQuery();
                        if (stopped()) {
                            // A stop in the middle of the inserts rolls back the whole invoice. It
                            // must not keep part of its marks, because the selection above would
                            // then pass it over in the next run.
                            cancelled = true;
                            break;
                        }
                    }
                    if (cancelled) tr.Rollback();
                    else tr.Commit();
                } catch (...) {
                    tr.Rollback();
                    // Passed on to the outer handlers, which record the message; the remaining
                    // invoices are not processed.
                    throw;
                }
                if (cancelled) break;
                log.AddStr(QStringLiteral("Накладная: ID = ") + QString::number(id) + QStringLiteral(", дата: ") +
                           LkStr(inv[QStringLiteral("DATE_DOC")]) + QStringLiteral(", номер: ") + LkStr(inv[QStringLiteral("NUMBER_DOC")]) +
                           QStringLiteral(", склад: ") + QString::number(LkInt64(inv[QStringLiteral("ID_STORAGE")])) +
                           QStringLiteral(", марок добавлено: ") + QString::number(buffer.Count()));
                // Reached only after the commit, so the totals and the log leave out cancelled
                // invoices.
                ++r.Invoices;
                r.Marks += buffer.Count();
            }
            if (Run.Wait) {
                Run.Wait->IncProgress();
                Run.Wait->SetAdvancedText(QStringLiteral("Добавлено: документов: ") + QString::number(r.Invoices) +
                                          QStringLiteral(", марок: ") + QString::number(r.Marks));
            }
            if (stopped()) break;
        }
        if (readTR.Active()) readTR.Commit();
        // A stopped run comes here too and reports what was committed before the stop.
        r.Message = r.Invoices > 0 ? QStringLiteral("Операция завершена, новых накладных: ") + QString::number(r.Invoices) +
                                         QStringLiteral(" марок: ") + QString::number(r.Marks)
                                   : QStringLiteral("Операция завершена, новых накладных и марок не найдено");
        alert(r.Message, false);
        log.AddStr(r.Message);
    } catch (const Exception& e) {
        r.Failed = true;
        r.Message = e.Message();
    } catch (const std::exception& e) {
        r.Failed = true;
        r.Message = QString::fromUtf8(e.what());
    }
    if (r.Failed) {
        alert(r.Message, true);
        log.AddStr(QStringLiteral("Ошибка: ") + r.Message);
    }
    // Runs after success, stop and failure alike. An error while unlocking is swallowed so that it
    // does not replace the result of the run.
    if (locked) {
        try {
            TDBUnify::UnLockparam(lockDb, kLockName, false);
        } catch (const Exception&) {
        }
    }
    return r;
}

// ---- the script module -----------------------------------------------------------------------

namespace {

Variant LaterMarksCallMethod(TObject*, TfsClassVariable*, const QString& MethodName, TfsMethodHelper& Caller)
{
    // Script method names are matched without regard to case. The wait window is local and
    // outlives the call, so its stop button can end the run. The result is not returned to the
    // script; the run shows its own alerts.
    if (MethodName.compare(QLatin1String("LoadMarksToInInvoices"), Qt::CaseInsensitive) == 0) {
        TLoadMarksRun run;
        TMyWait wait(QStringLiteral("Идет поиск марок в последующих документах"), nullptr, nullptr, true);
        run.Wait = &wait;
        LoadMarksToInInvoices(Caller.GetVParam(0).ToInt(), run);
    }
    return Variant::Null();
}

class TLaterMarksModule : public TfsRTTIModule {
public:
    explicit TLaterMarksModule(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("procedure LoadMarksToInInvoices(Days: Integer)"), LaterMarksCallMethod, QStringLiteral("Orvanta"),
                     QStringLiteral("Найти и заполнить марки из вторичных наклданых для накладных складов, отмеченных в справочнике "
                                    "контрагентов меткой \"") +
                         kOption + QLatin1Char('"'));
    }
};

}  // namespace

void RegisterLaterMarksModule()
{
    // Repeated calls do nothing, so the script module and the access right are registered once.
    static bool done = false;
    if (done) return;
    done = true;
    fsRegisterModule<TLaterMarksModule>(QStringLiteral("TLaterMarksModule"));
    RegisterAccessRight({QStringLiteral("МАРКИРОВКА:LOADMARKSFROMOTHERINVOICES"), QStringLiteral("Маркировки"),
                         QStringLiteral("Доступ к меню автоматической подгрузки марок в приходную накладную из вторичных документов")});
}
