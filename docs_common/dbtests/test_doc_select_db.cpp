// Duplicate outside numbers and the document picker on a database: the
// statements as built, the one-year edge, the picker's period, storage and
// refusals.
#include "DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "docs_common/DocSelect.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/MyDBIniFile.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

// Checks the search for repeated outside numbers and the document picker against a small set of
// invoices and cash orders. The rows are dated relative to the database's current day, so the
// one-year and three-day limits fall on the same rows whenever the tests run. The suite setup
// writes them once and the tests only read them, comparing ids in the order listed. Modal windows
// are driven by a handler registered before the call that opens them. Tests that change user or
// workstation settings set them back, because other forms read the same settings.
class DocSelectDbTest : public DocsDbTest {
public:
    static void SetUpTestSuite()
    {
        DocsDbTest::SetUpTestSuite();
        // Incoming invoices with the supplier's number "N-7": exactly a year
        // old, a day older, another supplier, today (the invoice itself).
        const char* in[] = {
            "(1, 1, dateadd(-1 year to current_date), 101, 10, 200, 'N-7', 100)",
            "(2, 2, dateadd(-1 day to dateadd(-1 year to current_date)), 101, 10, 200, 'N-7', 200)",
            "(3, 3, dateadd(-10 day to current_date), 102, 10, 201, 'N-7', 300)",
            "(4, 4, current_date, 101, 10, 200, 'N-7', 400)",
            "(5, 5, dateadd(-1 day to current_date), 101, 10, 200, 'N-8', 1234.5)",
            "(0, 6, current_date, 101, 10, 200, 'NULL-ID', 1)",
        };
        // The sixth row has id 0 and today's date, which puts it on top of the picker's list,
        // where its refusal can be tested.
        for (const char* v : in)
            Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons, id_orgs, "
                                "number_doc_orgs, summary_price) values ") + QString::fromLatin1(v));
        Exec(QStringLiteral("insert into goods (id, name, code) values (1, 'Аспирин', '0101')"));
        // Two lines for invoice 5, with quantities 1 and 2 at price 10; the picker's row count and
        // sum come from them.
        for (int q : {1, 2})
            Exec(QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                                "values (5, 1, %1, 1, 10)").arg(q));
        // Has no organisation id, just a name typed into the invoice, so the picker must fall back
        // on that name.
        Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, name_org, "
                            "number_doc_ext, summary_price) values (1, 1, current_date, 101, null, 'Прохожий', 'E-1', 50)"));
        // Shares the outside number E-1. At 20 days old it lies within the duplicates' year but
        // outside the picker's default three days.
        Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, "
                            "number_doc_ext, summary_price) values (2, 2, dateadd(-20 day to current_date), 102, 300, 'E-1', 60)"));
        Exec(QStringLiteral("insert into in_payments (id, number_doc, date_doc, id_storage, nm_org, summary) "
                            "values (1, '11', current_date, 101, 'Касса', 70)"));
        // Stored under 102, so the list of outgoing cash orders for storage 101 is empty.
        Exec(QStringLiteral("insert into out_payments (id, number_doc, date_doc, id_storage, id_orgs, summary) "
                            "values (1, '12', current_date, 102, 200, 80)"));
    }
};

TEST_F(DocSelectDbTest, DuplicatesOfTheLastYear)
{
    struct Case {
        bool incoming;
        QString number;
        // 0 in either one leaves its condition out of the statement.
        int64_t orgs, exclude;
        QList<int64_t> ids;
    };
    // Of the N-7 rows, 1 is exactly a year old, 2 a day older, 3 has another supplier and 4 is
    // today's. With supplier 200 and no exclusion that leaves 1 and 4; dropping the supplier and
    // excluding 4 leaves 1 and 3. Upper and lower case differ, so "n-7" finds nothing, and the
    // quoted text is compared as a plain number, not run as SQL.
    const Case cases[] = {
        // A year ago counts, a day older does not; the order is by date.
        {true, QStringLiteral("N-7"), 200, 0, {1, 4}},
        {true, QStringLiteral("N-7"), 200, 4, {1}},
        // Without a supplier every organisation's invoices are listed.
        {true, QStringLiteral("N-7"), 0, 4, {1, 3}},
        {true, QStringLiteral("N-8"), 200, 5, {}},
        {true, QStringLiteral("n-7"), 0, 0, {}},
        {true, QStringLiteral("' or 1=1 --"), 0, 0, {}},
        {false, QStringLiteral("E-1"), 0, 1, {2}},
        {false, QStringLiteral("E-1"), 0, 0, {2, 1}},
    };
    for (const Case& c : cases) {
        TClientDataSet ds;
        FindDocNumberDuplicates(c.incoming, c.number, c.orgs, c.exclude, &ds);
        QList<int64_t> ids;
        // Collected in dataset order, so the comparison also proves the sorting: outgoing invoice
        // 2, 20 days old, comes before today's 1.
        for (ds.First(); !ds.Eof(); ds.Next()) ids << ds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        EXPECT_EQ(ids, c.ids) << c.number.toStdString() << " " << c.orgs << " " << c.exclude;
    }
    TClientDataSet ds;
    FindDocNumberDuplicates(true, QStringLiteral("N-7"), 0, 4, &ds);
    // The dataset stands on its first row, the oldest match, which is invoice 1; the names are
    // looked up from its ids.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME_ORG"))->AsString(), QStringLiteral("Протек"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME_STORAGE"))->AsString(), QStringLiteral("Аптека — зал"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME_DOC_REASONS"))->AsString(), QStringLiteral("Поступление"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_DOC"))->AsString(), QStringLiteral("N-7"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SUMMARY"))->DisplayFormat, QStringLiteral(",0.00;; ;"));
    // The full text is compared, blanks and line breaks included. The supplier and the excluded id
    // are written in as integers, while the number itself stays a parameter, dop_par_v.
    EXPECT_EQ(CheckDocNumberDuplicatesSQL(false, 7, 9),
              QStringLiteral("select a.id,a.number_doc_ext as id_doc  ,a.date_doc, a.number_doc,a.id_doc_reasons,(select "
                             "name from doc_reasons where id = a.id_doc_reasons) as name_doc_reasons ,a.id_storage, "
                             "a.id_orgs ,(select name from orgs where id = a.id_storage) as name_storage,(select name "
                             "from orgs where id = a.id_orgs) as name_org,summary_price as summary from out_invoices a\n"
                             "where a.number_doc_ext=:dop_par_v\n and a.date_doc >= dateadd(-1 year to current_date)\n"
                             "and a.id_orgs = 7\nand a.id <> 9\n order by a.date_doc,a.number_doc,a.id_storage"));
}

TEST_F(DocSelectDbTest, DuplicatesWindowOrAlert)
{
    // Collects alert texts for the whole test, so both the silence of the first call and the
    // message of the second can be checked.
    Alerts a;
    // The window shows the rows and closes with Esc.
    bool seen = false;
    // Runs while the call below is held in the modal window; it has to close the window or that
    // call would never return.
    WhenModal<TCheckID_DOCForm>([&](TCheckID_DOCForm* f) {
        seen = true;
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Проверка кодов документов"));
        EXPECT_EQ(f->DataSet()->RecordCount(), 2);
        EXPECT_EQ(f->Grid()->Columns().Count(), 7);
        EXPECT_EQ(f->Grid()->Columns()[0]->DisplayCaption(), QStringLiteral("Номер документа"));
        QTest::keyClick(f, Qt::Key_Escape);
    });
    CheckDocNumberDuplicates(true, QStringLiteral("N-7"), 0, 4);
    EXPECT_TRUE(seen);
    // With matches found, the window takes the place of the alert.
    EXPECT_EQ(a.texts, QStringList());
    // The single N-8 invoice is the excluded one, so nothing is left to show and the alert appears
    // instead.
    CheckDocNumberDuplicates(true, QStringLiteral("N-8"), 200, 5);
    EXPECT_EQ(a.texts, QStringList{QStringLiteral("Накладных с данным номером не найдено")});
}

TEST_F(DocSelectDbTest, PickerListsByKindPeriodAndStorage)
{
    struct Case {
        TDocumentType type;
        int64_t storage;
        QString caption;
        QList<int64_t> ids;
    };
    // Newest first: rows 0 and 4 are from today, 5 from yesterday. Invoice 3 is ten days old, so
    // it is missing even when storage 0 asks for all storages.
    const Case cases[] = {
        {dtInInvoice, 101, QStringLiteral("Реестр приходных накладных"), {0, 4, 5}},
        {dtInInvoice, 0, QStringLiteral("Реестр приходных накладных"), {0, 4, 5}},
        {dtOutInvoice, 0, QStringLiteral("Реестр расходных накладных"), {1}},
        {dtInPayment, 101, QStringLiteral("Реестр приходных кассовых ордеров"), {1}},
        {dtOutPayment, 101, QStringLiteral("Реестр расходных кассовых ордеров"), {}},
        {dtOutPayment, 102, QStringLiteral("Реестр расходных кассовых ордеров"), {1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TSelectDocForm> f(PrepareSelectDocument(c.type, c.storage, 0, 0));
        EXPECT_EQ(f->windowTitle(), c.caption);
        // Without a MinDate the period runs from three days ago to today.
        EXPECT_EQ(f->PeriodStart(), Date() - 3);
        EXPECT_EQ(f->PeriodEnd(), Date());
        QList<int64_t> ids;
        for (f->DataSet()->First(); !f->DataSet()->Eof(); f->DataSet()->Next())
            ids << f->DataSet()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        EXPECT_EQ(ids, c.ids) << c.caption.toStdString() << " " << c.storage;
    }
    // Columns, names, row counts; cash orders have no extra number or row count.
    std::unique_ptr<TSelectDocForm> f(PrepareSelectDocument(dtInInvoice, 101, 0, 5));
    TDataSet* ds = f->DataSet();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 5);  // CurrID is the current row
    EXPECT_EQ(ds->FieldByName(QStringLiteral("CNT_ROWS"))->AsInteger(), 2);  // the rows also make the sum
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NUMBER_DOC1"))->AsString(), QStringLiteral("N-8"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("CODE_DOC_REASONS"))->AsString(), QStringLiteral("IN"));
    // 1 × 10 + 2 × 10 = 30: the sum comes from the invoice's lines, not from the 1234.5 kept in
    // its header.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("SUMMARY"))->DisplayText(), QStringLiteral("30,00"));
    EXPECT_EQ(f->Grid()->Columns().Count(), 8);
    EXPECT_EQ(f->Grid()->Columns()[6]->DisplayCaption(), QStringLiteral("Внутр. предприятие /склад"));
    std::unique_ptr<TSelectDocForm> out(PrepareSelectDocument(dtOutInvoice, 0, 0, 0));
    EXPECT_EQ(out->DataSet()->FieldByName(QStringLiteral("NAME_ORGS"))->AsString(), QStringLiteral("Прохожий"));
    std::unique_ptr<TSelectDocForm> cash(PrepareSelectDocument(dtInPayment, 0, 0, 0));
    EXPECT_TRUE(cash->DataSet()->FieldByName(QStringLiteral("NUMBER_DOC1"))->IsNull());
    EXPECT_TRUE(cash->DataSet()->FieldByName(QStringLiteral("CNT_ROWS"))->IsNull());
    EXPECT_EQ(cash->DataSet()->FieldByName(QStringLiteral("NAME_ORGS"))->AsString(), QStringLiteral("Касса"));

    // "Все склады" re-runs the open list without the storage condition.
    std::unique_ptr<TSelectDocForm> st(PrepareSelectDocument(dtOutInvoice, 102, Date() - 30, 0));
    EXPECT_EQ(st->PeriodStart(), Date() - 30);  // an earlier MinDate moves the start back
    EXPECT_EQ(st->DataSet()->RecordCount(), 1);
    st->BtnAllStorages()->click();
    EXPECT_EQ(st->DataSet()->RecordCount(), 2);
    // Goes back to storage 102, the one given when the form was prepared.
    st->BtnSelectedStorage()->click();
    EXPECT_EQ(st->DataSet()->RecordCount(), 1);
    // A later MinDate keeps the three-day start.
    std::unique_ptr<TSelectDocForm> later(PrepareSelectDocument(dtOutInvoice, 0, Date() - 1, 0));
    EXPECT_EQ(later->PeriodStart(), Date() - 3);
}

TEST_F(DocSelectDbTest, PickerRefusalsAndUserLimits)
{
    Alerts a;
    std::unique_ptr<TSelectDocForm> f(PrepareSelectDocument(dtInInvoice, 101, 0, 0));
    ASSERT_EQ(f->DataSet()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);  // the newest row has id 0
    // An id of 0 cannot be handed back, because SelectDocument returns 0 when nothing was chosen.
    EXPECT_FALSE(f->TryConfirm());
    f->DataSet()->Next();
    EXPECT_TRUE(f->TryConfirm());
    EXPECT_EQ(f->SelectedID(), 4);
    std::unique_ptr<TSelectDocForm> empty(PrepareSelectDocument(dtOutPayment, 101, 0, 0));
    EXPECT_FALSE(empty->TryConfirm());
    // Made directly, without PrepareSelectDocument, so no list has been opened.
    std::unique_ptr<TSelectDocForm> closed(new TSelectDocForm);
    EXPECT_FALSE(closed->TryConfirm());
    // Three refusals, each with its own text, in the order they happened; the successful
    // confirmation between them added none.
    EXPECT_EQ(a.texts, (QStringList{QStringLiteral("Возвращаемый код документа = 0! Повторите операцию."),
                                    QStringLiteral("Таблица пуста"), QStringLiteral("Таблица не открыта!")}));

    // A kind the picker does not serve: its caption, nothing listed, only "Отмена".
    std::unique_ptr<TSelectDocForm> other(PrepareSelectDocument(dtShet, 0, 0, 0));
    EXPECT_EQ(other->windowTitle(), QStringLiteral("Неизвестный тип документов"));
    EXPECT_FALSE(other->ListOpen());
    EXPECT_FALSE(other->BtnSelect()->isEnabled());
    EXPECT_FALSE(other->BtnRefresh()->isEnabled());
    EXPECT_TRUE(other->BtnCancel()->isEnabled());

    // A user limited to the last day sees the start moved on every refresh.
    dm()->Ini()->SetMinDAysSeeDoc(1);
    std::unique_ptr<TSelectDocForm> lim(PrepareSelectDocument(dtInInvoice, 101, 0, 0));
    EXPECT_EQ(lim->PeriodStart(), Date());
    // The setter takes the early date as given; it is RefreshList that moves it back to today.
    lim->SetPeriodStart(Date() - 10);
    lim->RefreshList();
    EXPECT_EQ(lim->PeriodStart(), Date());
    // 0 lifts the limit again, so the forms opened later keep their usual period.
    dm()->Ini()->SetMinDAysSeeDoc(0);

    // The storage buttons are off for a workstation kept to its storage.
    ini()->SetUseOnlyCurrentStorage(true);
    TSelectDocForm kept;
    EXPECT_FALSE(kept.BtnAllStorages()->isEnabled());
    EXPECT_FALSE(kept.BtnSelectedStorage()->isEnabled());
    ini()->SetUseOnlyCurrentStorage(false);

    // SelectDocument: Enter on a usable row returns its id, Esc gives 0.
    WhenModal<TSelectDocForm>([](TSelectDocForm* w) { QTest::keyClick(w, Qt::Key_Return); });
    EXPECT_EQ(SelectDocument(dtOutInvoice, 0, 0, 1), 1);
    // The same usable row is current, yet Esc must give 0 and not its id.
    WhenModal<TSelectDocForm>([](TSelectDocForm* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(SelectDocument(dtOutInvoice, 0, 0, 1), 0);
}
