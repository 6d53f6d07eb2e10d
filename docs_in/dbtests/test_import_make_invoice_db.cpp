// An imported supplier's invoice made into an incoming invoice on the demo
// shop: by hand through the import model and the document, and unattended by
// the automatic saver (one run at a time, every entry journaled).
#include "InInvoiceDbFixture.h"
#include "docs_in/tests/ImportTestUtil.h"

#include "datamodule/OrgLookups.h"
#include "docs_in/ImportAutoSave.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportMakeInvoice.h"
#include "docs_in/ImportMatching.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportRowSet.h"
#include "scripting/Script.h"


// These tests carry an imported invoice through its whole path on the demo database: a register
// entry is loaded into the import model, its rows are matched to goods, and the model is turned
// into an incoming invoice document, which is then saved. Goods must be matched and a storage and
// a reason chosen before the document is made. While a document is being made from an entry it
// holds that entry's lock, and the saved invoice and its rows keep references back to the import.
// The automatic saver is driven from a script over the same path and judged by its return value,
// its alerts and its journal.
class ImportMakeInvoiceDb : public InInvoiceDemoTest {
protected:
    static int64_t Supplier() { return Id(QStringLiteral("select id from orgs where code = 'SUP3'")); }
    static int64_t NewEntry(const QString& Number) { return NewImportEntry(Number); }
};

// Follows one entry from matching to a saved invoice, with a refusal tried at each stage: no
// storage, an entry held by another document, and a document that was already made.
TEST_F(ImportMakeInvoiceDb, MatchedRowsBecomeAnInvoiceSavedWithItsRegisterEntry)
{
    const int64_t entry = NewEntry(QStringLiteral("П-4711"));
    TImportInvoiceModel model(DB());
    model.ImportInvoiceFromJournal(entry);
    ASSERT_EQ(model.Table.RecordCount(), 2);
    TImportMatching matching(model);
    // Matching must settle each row by itself here, as there is no one to choose goods in a
    // dialog.
    matching.NoDialog = true;
    ASSERT_TRUE(matching.MatchAll());
    EXPECT_FALSE(matching.Skipped.Any());

    // No storage and no one to ask: refused before anything is made.
    auto doc = NewDoc();
    doc->NoDialog = true;
    model.IDStorage = 0;
    EXPECT_EQ(Message([&] { RegisterImportedInvoice(model, *doc); }), QStringLiteral("Не указан склад"));
    // The refusal must come before the document's table is opened, so the same document can still
    // be used below.
    EXPECT_FALSE(doc->TaThis.Active());

    model.IDStorage = Storage();
    // The reason is set on the document, while the storage comes from the model.
    doc->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    ASSERT_TRUE(RegisterImportedInvoice(model, *doc));
    // Made again into the same document: its rows are made anew under the lock it holds.
    ASSERT_TRUE(RegisterImportedInvoice(model, *doc));
    // Another document cannot take the entry meanwhile.
    auto other = NewDoc();
    EXPECT_TRUE(Message([&] { RegisterImportedInvoice(model, *other); }).contains(QStringLiteral("уже заблокирована")));
    EXPECT_EQ(doc->Header.IDOrgs, Supplier());  // found by its name
    EXPECT_EQ(doc->Header.NumberDocOrgs, QStringLiteral("П-4711"));
    // The document remembers its entry, and this is what is written with the invoice and checked
    // after the save.
    EXPECT_EQ(doc->FIDImportInvoice, entry);
    ASSERT_EQ(doc->TaThis.RecordCount(), 2);
    // 10 less 2 refused at the file's rate; the same goods again (a copy of the
    // row before, then its own values) priced by its sum alone at the goods' rate.
    struct Want {
        // The quantity is stored as a numerator and a denominator. Both rows here are whole
        // numbers, so the denominator is checked to be 1.
        int64_t Quantity;  // the rational's numerator over 1
        double Price;
        int NDS;
        const char* Seria;
    };
    // Order matters, because the rows are walked with First and Next. Both have the same goods, so
    // the series is what tells them apart in a failure message.
    const Want want[] = {{8, 25.40, 20, "AN-1"}, {4, 30.0, 10, "AN-7"}};
    doc->TaThis.First();
    for (const Want& w : want) {
        SCOPED_TRACE(w.Seria);
        auto f = [&](const char* n) { return doc->TaThis.FieldByName(QString::fromLatin1(n)); };
        EXPECT_EQ(f("ID_GOODS")->AsLargeInt(), Goods("0101001"));
        EXPECT_EQ(f("QUANTITY")->AsLargeInt(), w.Quantity);
        EXPECT_EQ(f("QUANTITY_DNMR")->AsInteger(), 1);
        EXPECT_DOUBLE_EQ(f("PRICE")->AsFloat(), w.Price);
        EXPECT_EQ(f("NDS")->AsInteger(), w.NDS);
        EXPECT_EQ(f("SERIA")->AsString(), QString::fromLatin1(w.Seria));
        // Each invoice row must point back at its import row; the saved rows are counted by this
        // reference further down.
        EXPECT_NE(f("ID_IMPORT_INVOICES_ROWS")->AsLargeInt(), 0);
        EXPECT_NE(f("ID_PRODUCERS")->AsLargeInt(), 0);
        doc->TaThis.Next();
    }

    // Yes answers are queued ahead for whatever the save may ask.
    prompt.Answers.assign(20, true);
    ASSERT_TRUE(doc->SaveInvoice()) << doc->MSGResult().toStdString() << prompt.Alerts.join('\n').toStdString();
    // After the save FActiveID holds the new invoice's id, so the link to the entry is read from
    // the database and not from the document's memory.
    EXPECT_EQ(Id(QStringLiteral("select id_import_invoices from in_invoices where id = ?"), Variant(doc->FActiveID)), entry);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ? and "
                                "id_import_invoices_rows is not null"),
                 Variant(doc->FActiveID)),
              2);
    doc->CloseInvoice();

    // The same supplier's document again.
    auto again = NewDoc();
    // Without hooks that can ask, an invoice already made from this supplier's number and date is
    // a refusal with a text.
    EXPECT_EQ(Message([&] { RegisterImportedInvoice(model, *again); }),
              QStringLiteral("Документ от этого поставщика с данными номером и датой уже генерировался."));
    TImportMakeHooks asking;
    asking.NoDialog = false;
    QStringList asked;
    // With a dialog allowed the same situation becomes a question. Answering no gives a plain
    // false instead of an error, asks once, and leaves the new document unopened.
    asking.Confirm = [&](const QString& t) {
        asked << t;
        return false;
    };
    EXPECT_FALSE(RegisterImportedInvoice(model, *again, asking));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(again->TaThis.Active());
}

// Runs four list items through the saver: two good entries, one that cannot be matched and one
// that is not a number. A bad item must not stop the others.
TEST_F(ImportMakeInvoiceDb, ScriptSavesEntriesUnattendedOneRunAtATime)
{
    const int64_t a = NewEntry(QStringLiteral("A-1")), b = NewEntry(QStringLiteral("B-1"));
    // No one can be asked for a storage in an unattended run, so the consignee of both good
    // entries is set to the shop's own storage.
    Exec(QStringLiteral("update import_invoices set id_consignee = ") + QString::number(Storage()) +
         QStringLiteral(" where id in (") + QString::number(a) + QLatin1Char(',') + QString::number(b) + QLatin1Char(')'));
    // An entry nobody can match: skipped with a journal line and no error alert.
    const int64_t unknown = NewEntry(QStringLiteral("U-1"));
    // The entry is otherwise like the good ones. Only the name changes, to one that no goods have,
    // so matching is what fails.
    Exec(QStringLiteral("update import_invoices_rows set name = 'Товар, которого нет 4711' where id_import_invoices = ") +
         QString::number(unknown));

    // The saver has no window to take a reason from, so it uses the last one remembered in the
    // settings.
    AppIniFile()->WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"),
                             Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    QStringList alerts;
    // The alert's kind is put in front of its text, so one string comparison checks both.
    SetAutoSaveAlert([&](const QString& t, int kind) { alerts << QString::number(kind) + QLatin1Char(' ') + t; });
    int inner = -1;
    // Called while the outer run is working on an entry, which makes the overlap certain without a
    // second thread. The check for a negative value lets only the first call start the nested run,
    // hence exactly one refusal in the journal.
    SetAutoSaveEntryProbe([&](int64_t) {
        if (inner < 0) inner = AutoSaveInvoices(QString::number(a), true);  // a second call while the run works
    });
    TfsScript script;
    // The script's functions have to be registered before Compile, or the call to AutoSaveInvoices
    // would not be resolved.
    script.AddRTTI();
    script.AddVariable(QStringLiteral("N"), QStringLiteral("integer"), Variant(0));
    // The list mixes semicolons, commas and a space on purpose, as the saver has to split on all
    // of them. N carries the function's result out of the script.
    script.Lines = QStringLiteral("begin\n  N := AutoSaveInvoices('%1; %2,%3;x1', true, 'ночной запуск');\nend.")
                       .arg(a)
                       .arg(b)
                       .arg(unknown)
                       .split(QLatin1Char('\n'));
    ASSERT_TRUE(script.Compile()) << script.ErrorMsg.toStdString();
    script.Execute();
    // Both hooks hold references to this test's local variables, so they are removed as soon as
    // the run ends, before a failed assertion can leave the function.
    SetAutoSaveEntryProbe(nullptr);
    SetAutoSaveAlert(nullptr);
    ASSERT_TRUE(script.ErrorMsg.isEmpty()) << script.ErrorMsg.toStdString();
    // Only saved invoices are counted: the unmatched entry and x1 add nothing.
    EXPECT_EQ(script.GetVariable(QStringLiteral("N")).ToInt(), 2) << alerts.join('\n').toStdString();
    // The nested run was turned away and saved nothing; had it never been called, inner would
    // still be -1.
    EXPECT_EQ(inner, 0);
    for (int64_t e : {a, b}) {
        // Exactly one invoice each: the nested run asked for the first entry too and must not have
        // made a second.
        EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices where id_import_invoices = ?"), Variant(e)), 1);
        // The reason a new invoice window would start with.
        EXPECT_EQ(Id(QStringLiteral("select id_doc_reasons from in_invoices where id_import_invoices = ?"), Variant(e)),
                  Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
        EXPECT_EQ(Value(QStringLiteral("select comments from import_invoices_save_journal where id_import_invoices = ?"), Variant(e))
                      .ToString(),
                  QStringLiteral("Завершено успешно."));
    }
    EXPECT_EQ(Value(QStringLiteral("select comments from import_invoices_save_journal where id_import_invoices = ?"),
                    Variant(unknown))
                  .ToString(),
              QStringLiteral("Ошибка: не все позиции зарегистрированы, генерация остановлена"));
    // A line about the run as a whole, or about text that is no entry's number, has no entry to
    // refer to, so these are looked up by a null reference.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from import_invoices_save_journal where id_import_invoices is null and "
                                "comments = 'Отменено: процедура уже выполняется другим процессом!'")),
              1);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from import_invoices_save_journal where id_import_invoices is null and "
                                "comments = 'x1 не является числом!'")),
              1);
    EXPECT_TRUE(alerts.contains(QStringLiteral("3 x1 не является числом!"))) << alerts.join('\n').toStdString();
    // The total counts the items of the list, x1 included: 2 saved out of 4.
    EXPECT_TRUE(alerts.contains(QStringLiteral("1 Завершение. Обработано накладных: 2 из 4")));
    // The unmatched entry is reported in the journal only.
    EXPECT_FALSE(alerts.join('\n').contains(QStringLiteral("не все позиции")));

    // The lock was given back: the next run starts (and finds the documents already made).
    EXPECT_EQ(AutoSaveInvoices(QString::number(a), true), 0);
    EXPECT_EQ(Value(QStringLiteral("select first 1 comments from import_invoices_save_journal where id_import_invoices = ? "
                                   "order by id desc"),
                    Variant(a))
                  .ToString(),
              QStringLiteral("Документ от этого поставщика с данными номером и датой уже генерировался."));
}

// An imported invoice of more goods than the server takes in one list of values.
TEST_F(ImportMakeInvoiceDb, InvoiceOfManyGoodsIsSaved)
{
    const int n = 1600;
    // The block numbers the goods from 0 to 1599 on the server, which spares 1600 separate
    // inserts. The shared name prefix is how they are found again below.
    Exec(QStringLiteral("execute block as declare i int = 0; begin while (i < %1) do begin "
                        "insert into goods (name, nds) values ('Товар для большой накладной ' || :i, 10); i = i + 1; end end")
             .arg(n));
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select id from goods where name starting with 'Товар для большой накладной ' order by id"));
    q.ExecQuery();
    std::vector<int64_t> goods;
    while (!q.Eof()) {
        goods.push_back(q.FieldValue(0).ToInt64());
        q.Next();
    }
    // The ids are already copied into the vector, so the query and its transaction can end before
    // the document starts its own work.
    q.Close();
    tr.Commit();
    // A smaller number would let the test pass without reaching the server's limit.
    ASSERT_EQ(int(goods.size()), n);

    auto doc = NewDoc();
    doc->NoDialog = true;
    doc->Header.IDStorage = Storage();
    doc->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    ASSERT_TRUE(doc->OpenInvoice(0, -1));
    doc->Header.IDOrgs = Supplier();
    // The pair encloses the whole filling loop; EndReads has to be called before the invoice is
    // saved.
    doc->BeginReads();
    // One row for each goods, so the document holds 1600 different ids when it is saved.
    for (int64_t g : goods) {
        doc->AppendRow();
        doc->SetGoods(g);
        doc->TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(1);
        doc->TaThis.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromInt(10));
        doc->TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromInt(12));
        doc->PostRow();
    }
    doc->EndReads();
    prompt.Answers.assign(20, true);
    ASSERT_TRUE(doc->SaveInvoice()) << doc->MSGResult().toStdString();
    // All 1600 rows must be stored, not just those of a first portion.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(doc->FActiveID)), n);
}

// The marks of an imported row become the invoice row's marks; the header of
// the entry names the supplier by its number.
TEST_F(ImportMakeInvoiceDb, MarksOfAnImportedRowBecomeTheInvoiceRowsMarks)
{
    const int64_t org = Supplier();
    // This setting of the supplier is switched on only for the import and cleared with a null
    // value right after, so it does not stay on the shared demo organisation.
    TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant(1));
    const int64_t entry = ImportInvoice(DB(), org, Fixture("packet_xml.zip"));
    TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant());
    Exec(QStringLiteral("update import_invoices set number_doc = 'M-1' where id = ") + QString::number(entry));
    TImportInvoiceModel model(DB());
    model.ImportInvoiceFromJournal(entry);
    ASSERT_EQ(model.Table.RecordCount(), 2);
    // Matched by hand: the marked row and the one after it.
    for (model.Table.First(); !model.Table.Eof(); model.Table.Next()) {
        model.Table.Edit();
        model.Table.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(Goods("0101003"));
        model.Table.Post();
    }
    model.DuplicateRows = false;
    model.IDStorage = Storage();
    auto doc = NewDoc();
    doc->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    ASSERT_TRUE(RegisterImportedInvoice(model, *doc));
    ASSERT_EQ(doc->TaThis.RecordCount(), 2);
    doc->TaThis.First();
    // The import row is found through the invoice row's back reference, not by position. If it is
    // not found the list is empty and the size check below stops the test.
    const QStringList marks = model.Table.Locate(QStringLiteral("ID_IMPORT_INVOICES_ROWS"),
                                                 doc->TaThis.FieldByName(QStringLiteral("ID_IMPORT_INVOICES_ROWS"))->Value())
                                  ? model.Table.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().split(MARKS_ARRAY_DELIMITER)
                                  : QStringList();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(doc->TaThis.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 2);
    // CDSMarks holds the marks of the whole document. Two in all, with two counted on the first
    // row, means the second row has none.
    EXPECT_EQ(doc->CDSMarks.RecordCount(), 2);
    // Locate also moves to the mark it finds, and the next two checks read that record: its
    // barcode, and the IDPRIMARY that ties it to the invoice row.
    EXPECT_TRUE(doc->CDSMarks.Locate(QStringLiteral("BOXNUMBER"), Variant(QStringLiteral("146012345678901234"))));
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("BOX1"));
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger(),
              doc->TaThis.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger());
    // This document is never saved, so the entry's lock is given back explicitly.
    doc->UnlockImportInvoice();
}
