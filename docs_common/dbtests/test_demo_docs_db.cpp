// The demo shop's additional fields of incoming invoices on a window, its
// stored values in a list, the duplicates window and the picker. With
// ORV_SHOT_DIR set the windows are also saved as pictures there.
#include "DocsDbFixture.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "db/demo/DemoData.h"
#include "docs_common/AdvInfo.h"
#include "docs_common/DocSelect.h"
#include "docs_common/GoodsOutPlanHeader.h"

#include <QDir>
#include <QMainWindow>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

namespace {
// Does nothing unless the variable is set, so ordinary runs write no pictures. The folder is made
// on demand, with its parents.
void shot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name);
}
}  // namespace

// The demo shop is filled once for the suite and shared by both tests; the second adds an invoice
// to it but no field values, so the two stored values the first test counts stay as they are.
class DemoDocsDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

TEST_F(DemoDocsDbTest, IncomingInvoiceFieldsOnAWindow)
{
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Приходная накладная"));
    QToolBar* main = w.addToolBar(QStringLiteral("Накладная"));
    main->addAction(QStringLiteral("Сохранить"));
    main->addAction(QStringLiteral("Проверить номер"));
    main->addAction(QStringLiteral("Выбрать документ"));
    w.setCentralWidget(new QTextEdit(&w));
    w.resize(760, 300);
    // Looked up by its code, so the test does not depend on the id the demo data gave the reason.
    const int64_t reason = DM()->Statements().QueryValue(QStringLiteral("select id from doc_reasons where code = 'IN'")).ToInt64();
    CreateAdvInfoToolBars(&w, QStringLiteral("in_invoices_adv_names"), reason);
    const QList<TAdvInfoToolBar*> bars = AdvInfoToolBars(&w);
    ASSERT_EQ(bars.size(), 2);
    const int32_t flag = int32_t(GetAdvInfoIDByName(&w, QStringLiteral("Проверено товароведом")));
    const int32_t until = int32_t(GetAdvInfoIDByName(&w, QStringLiteral("Оплатить до")));
    // 0 means the name was not found; stopping here keeps the reads at the end of the test from
    // asking for a bar that does not exist.
    ASSERT_NE(flag, 0);
    ASSERT_NE(until, 0);

    // The first invoice's stored values go into the editors and come back as stored.
    const int64_t first = DM()->Statements().QueryValue(QStringLiteral("select min(id) from in_invoices")).ToInt64();
    TClientDataSet values;
    DM()->Statements().ReadQuery(&values,
                                 QStringLiteral("select id_in_invoices_adv_names, fvalue from in_invoices_adv_values "
                                                "where id_in_invoices = :d"),
                                 {Variant(first)});
    ASSERT_EQ(values.RecordCount(), 2);
    QStringList stored, back;
    // Each stored text goes into its editor, comes out as a Variant and is turned back into text;
    // both lists grow in step, so they compare position by position. Equality needs the stored
    // text to be in the form AdvInfoValueToStr writes: a flag kept as a word would come back as
    // "1".
    for (values.First(); !values.Eof(); values.Next()) {
        const int32_t id = values.Fields(0)->AsInteger();
        stored << values.Fields(1)->AsString();
        SetAdvInfoValue(&w, id, values.Fields(1)->Value());
        Variant v;
        GetAdvInfoValue(&w, id, v);
        back << AdvInfoValueToStr(v);
    }
    EXPECT_EQ(back, stored);
    w.show();
    shot(&w, QStringLiteral("adv_toolbars.png"));

    // The list grid shows the flag and the date through their formats.
    TClientDataSet list;
    // Sorting by typeid puts the flag (1) ahead of the date (3), which the two checks below rely
    // on.
    DM()->Statements().ReadQuery(&list,
                                 QStringLiteral("select n.typeid, n.\"FORMAT\", v.fvalue from in_invoices_adv_values v "
                                                "join in_invoices_adv_names n on n.id = v.id_in_invoices_adv_names "
                                                "order by n.typeid"));
    list.First();
    TAdvInfoHelperClass::AttachToField(*list.Fields(2), list.Fields(1)->AsString(), AdvInfoTypeFromInt(list.Fields(0)->AsInteger()));
    EXPECT_EQ(list.Fields(2)->DisplayText(), QStringLiteral("Да"));
    list.Next();
    // Attached again after Next, because format and type belong to the row while the field object
    // is the same for both rows.
    TAdvInfoHelperClass::AttachToField(*list.Fields(2), list.Fields(1)->AsString(), AdvInfoTypeFromInt(list.Fields(0)->AsInteger()));
    // The due date is expected twenty days after today, so it is computed here rather than written
    // out. Qt's pattern needs MM for the month, where the stored format has mm.
    EXPECT_EQ(list.Fields(2)->DisplayText(), QDate::currentDate().addDays(20).toString(QStringLiteral("dd.MM.yyyy")));

    ClearAdvInfoValues(&w);
    Variant v;
    GetAdvInfoValue(&w, flag, v);
    EXPECT_FALSE(v.ToBool());
    GetAdvInfoValue(&w, until, v);
    EXPECT_TRUE(v.IsNull());
}

TEST_F(DemoDocsDbTest, DuplicatesPickerAndPlanWindows)
{
    // A second invoice from the same supplier with the number of the first.
    Exec(QStringLiteral("insert into in_invoices (number_doc, date_doc, id_storage, id_doc_reasons, id_orgs, number_doc_orgs, "
                        "summary_price) select 99, current_date, id_storage, id_doc_reasons, id_orgs, number_doc_orgs, 1520.4 "
                        "from in_invoices where id = (select min(id) from in_invoices)"));
    // The checks inside the handler run only if the window opens; this flag makes a window that
    // never appeared a failure.
    bool seen = false;
    // Must be set up before the call below, which does not return while the window is open.
    WhenModal<TCheckID_DOCForm>([&](TCheckID_DOCForm* f) {
        seen = true;
        EXPECT_EQ(f->DataSet()->RecordCount(), 2);
        shot(f, QStringLiteral("duplicates.png"));
        // Ends the modal window, and with it the wait in CheckDocNumberDuplicates.
        f->BtnClose()->click();
    });
    // With no supplier and no excluded id, both the first invoice and its copy are listed.
    CheckDocNumberDuplicates(true, QStringLiteral("ПР-10452"), 0, 0);
    EXPECT_TRUE(seen);

    // The start is moved 40 days back to take in the older demo invoices; the copy inserted above,
    // dated today, is one of the four. The caller owns the returned form.
    std::unique_ptr<TSelectDocForm> picker(PrepareSelectDocument(dtInInvoice, 0, Date() - 40, 0));
    EXPECT_EQ(picker->DataSet()->RecordCount(), 4);
    picker->show();
    shot(picker.get(), QStringLiteral("picker.png"));

    TEditRefGoodsOutPlanForm plan;
    plan.show();
    shot(&plan, QStringLiteral("plan_header.png"));
}
