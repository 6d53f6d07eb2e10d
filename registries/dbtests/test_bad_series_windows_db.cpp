// The rejected-series list window, its import window and the journal of
// detected rejected series on the demo shop: the list's statement for each
// filter and sort, the footer counters, the row commands, the import with
// its confirmation and mailed report, and the journal's rows written,
// deleted and marked.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "gridviews/ImportFilterForms.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "exchange/tests/mail_servers.h"
#include "goods/BadSeriesScan.h"
#include "goods/Glossary.h"
#include "goods/K5Register.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/SearchInBadSeriesForm.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "registries/BadSeriesList.h"
#include "registries/BadSeriesSources.h"
#include "registries/gui/BadSRepForm.h"
#include "registries/gui/BadSeriesEditForm.h"
#include "registries/gui/BadSeriesForm.h"
#include "registries/gui/BadSeriesImportForms.h"
#include "registries/gui/LabLettersForms.h"
#include "core/tests/TestEvents.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>

namespace {
// Fixture for the tests below. The demo data goes in once for the whole suite and the tests add
// rows on top of it, so a test narrows the list to a letter of its own or compares counts taken
// before and after. The windows load asynchronously: Open or a refresh only starts the load, and a
// test has to wait until IsOpening is false before it reads rows.
class BadSeriesWindows : public RefWindowTestBase {
public:
    static void SetUpTestSuite()
    {
        // The base comes first, since the fills below write through the DB() connection. The
        // Register calls install the editors and dialogs that the windows open, once for the
        // suite.
        RefWindowTestBase::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoQualityLetter(DB());
        FillDemoBadSeriesWork(DB());
        InstallRefElementUi();
        RegisterLabLettersForms();
        RegisterBadSeriesEditForm();
        RegisterSearchInBadSeriesForm();
        RegisterBadSeriesForm();
        RegisterBadSRepForm();
    }

protected:
    static TStatements& St() { return DM()->Statements(); }
    // First value of the query as a number. Null or empty comes back as 0, so min(id) or max(id)
    // over no rows gives 0 and not an error.
    static int64_t Num(const QString& sql, const TVariantDynArray& p = {})
    {
        const Variant v = St().QueryValue(sql, p);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    // A letter with Series series, the first Registered of them registered; its id.
    static int64_t Letter(const QString& Name, int Series, int Registered = 0)
    {
        // The "returning id" clause makes ExecSQL hand back the new key, which then ties the
        // series to this letter. The letter is dated today by the server's current_date.
        const int64_t id =
            St().ExecSQL(QStringLiteral("insert into bad_s_letters (name, date_doc) values (?, current_date) returning id"), {Variant(Name)})
                .ToInt64();
        const int64_t goods = Num(QStringLiteral("select first 1 id from goods where code = '0103001'"));
        const int64_t producer = Num(QStringLiteral("select first 1 id from producers"));
        // Series are named S0, S1 and so on. Each one carries the producer text 'Завод', which
        // matters to the counter of series that have a producer name but no producer code. With
        // Series 10 and Registered 7, S0 to S6 get a full registration (goods and producer) and S7
        // to S9 get none.
        for (int i = 0; i < Series; ++i) {
            const int64_t s = St().ExecSQL(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria, name_producers) "
                                                          "values (?, ?, ?, 'Завод') returning id"),
                                           {Variant(id), Variant(QStringLiteral("Товар ") + Name), Variant(QStringLiteral("S%1").arg(i))})
                                  .ToInt64();
            if (i < Registered)
                St().ExecSQL(QStringLiteral("insert into bad_series_reg (id_bad_series, id_goods, id_producers) values (?, ?, ?)"),
                             {Variant(s), Variant(goods), Variant(producer)});
        }
        return id;
    }
    // Opens the list and returns it loaded. Setup runs after show and before Open, so filters set
    // there already shape the first statement and no second load is needed.
    static std::unique_ptr<TbadseriesForm> OpenList(const std::function<void(TbadseriesForm*)>& Setup = {})
    {
        auto f = std::make_unique<TbadseriesForm>();
        // The unique_ptr owns the form. With delete-on-close left on, closing the window would
        // free it a second time.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->show();
        if (Setup) Setup(f.get());
        f->Open();
        // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and so does
        // not compile in a function that returns the form.
        EXPECT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
        return f;
    }
    // Loads the list again with the filters it already has. A failed ASSERT here leaves only this
    // helper; the calling test carries on.
    static void Reopen(TbadseriesForm* f)
    {
        f->Open();
        ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    }
    // Same pattern as OpenList for the journal, except that the load is started by the refresh
    // button's handler.
    static std::unique_ptr<TBadSRepForm> OpenJournal()
    {
        auto f = std::make_unique<TBadSRepForm>();
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->show();
        f->SpButtonRefreshClick();
        EXPECT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
        return f;
    }
};
}  // namespace

TEST_F(BadSeriesWindows, TheListStatementForEachFilterAndSort)
{
    TBadSeriesListFilter f;
    const TBadSeriesStatement none = BadSeriesListStatement(f);
    ASSERT_EQ(none.Lines.size(), 1);
    // The select ends in "where 1=1" so that a condition can be appended as "and ..." without
    // knowing whether it is the first one.
    EXPECT_TRUE(none.Lines[0].endsWith(QStringLiteral(" left join bad_series_repeal_check bsrc on bs.id =bsrc.id where 1=1")));
    EXPECT_TRUE(none.Params.isEmpty());
    // Set changes the filter under test, Line is the exact text expected, spaces included. An
    // empty Param means the line must bring no parameter at all.
    struct Case {
        std::function<void(TBadSeriesListFilter&)> Set;
        QString Line, Param;
        Variant Value;
    };
    const TDateTime d = QDateToDateTime(QDate(2024, 3, 12));
    // Letter and repeal ids are written into the text as numbers, while goods and producer ids
    // travel as parameters. Search texts are upper-cased and wrapped in %, so "01и" becomes
    // "%01И%". A typed % is doubled first: "5%" becomes "5%%" and then "%5%%%". Barcodes keep
    // their case, "46ab" staying "46ab". Seria and Barcode compare with "=" unless their Like flag
    // is set.
    const Case cases[] = {
        {[](auto& F) { F.RegStatus = 1; }, " and reg.id is not null", {}, {}},
        {[](auto& F) { F.RegStatus = 2; }, " and reg.id is null", {}, {}},
        {[&](auto& F) { F.MinDate = d; }, "and l.date_doc>=:p_min_date_doc", "p_min_date_doc", Variant::FromDateTime(d)},
        {[&](auto& F) { F.MaxDate = d; }, "and l.date_doc<=:p_max_date_doc", "p_max_date_doc", Variant::FromDateTime(d)},
        {[&](auto& F) { F.MinRegdt = d; }, "and (cast(bs.regdt as date)>=:p_min_regdt or cast(l.regdt as date) >= :p_min_Regdt )",
         "p_min_Regdt", Variant::FromDateTime(d)},
        {[&](auto& F) { F.MaxRegdt = d; }, "and (cast(bs.regdt as date)<=:p_max_Regdt or cast(l.regdt as date)<=:p_max_regdt )",
         "p_max_regdt", Variant::FromDateTime(d)},
        {[](auto& F) { F.LetterID = 17; }, "and bs.id_bad_s_letters=17", {}, {}},
        {[](auto& F) { F.LetterText = "01и"; }, "and upper(l.name) like :letter_name", "letter_name", Variant(QStringLiteral("%01И%"))},
        {[](auto& F) { F.RepealID = 5; }, "and bs.id_bad_s_letters_repeal=5", {}, {}},
        {[](auto& F) { F.RepealText = "5%"; }, "and upper(lr.name) like :letter_name1", "letter_name1", Variant(QStringLiteral("%5%%%"))},
        {[](auto& F) { F.GoodsID = 9; }, "and reg.id_GOODS =:id_GOODS", "id_GOODS", Variant(int64_t(9))},
        {[](auto& F) { F.GoodsText = "шпа"; }, " and upper(bs.NAME ||'  '||coalesce(bs.form,'')) like :id_goods", "id_goods",
         Variant(QStringLiteral("%ШПА%"))},
        {[](auto& F) { F.ProducerID = 4; }, "and reg.id_producers =:id_producer", "id_producer", Variant(int64_t(4))},
        {[](auto& F) { F.ProducerText = "эгис"; }, "and upper(bs.name_producers) like :id_producer", "id_producer",
         Variant(QStringLiteral("%ЭГИС%"))},
        {[](auto& F) { F.Seria = "аб", F.SeriaLike = true; }, "and upper(bs.seria) like :seria ", "seria", Variant(QStringLiteral("%АБ%"))},
        {[](auto& F) { F.Seria = "аб"; }, "and upper(bs.seria)= :seria", "seria", Variant(QStringLiteral("АБ"))},
        {[](auto& F) { F.Barcode = "46ab", F.BarcodeLike = true; }, "and bs.barcode like :barcode ", "barcode",
         Variant(QStringLiteral("%46ab%"))},
        {[](auto& F) { F.Barcode = "46ab"; }, "and bs.barcode = :barcode", "barcode", Variant(QStringLiteral("46ab"))},
        {[](auto& F) { F.Sort = 2; }, "order by l.date_doc desc,bs.name", {}, {}},
        {[](auto& F) { F.Sort = 5; }, "order by bs.NAME_PRODUCERS,p.name,l.date_doc", {}, {}},
        {[](auto& F) { F.Sort = 8; }, "order by bs.seria", {}, {}},
    };
    // A fresh filter per case keeps the conditions apart. Exactly two lines also proves that the
    // default sort adds no "order by" of its own.
    for (const Case& c : cases) {
        TBadSeriesListFilter f1;
        c.Set(f1);
        const TBadSeriesStatement s = BadSeriesListStatement(f1);
        // ASSERT, because Lines[1] is read next and would be out of range if the filter had added
        // nothing.
        ASSERT_EQ(s.Lines.size(), 2) << c.Line.toStdString();
        EXPECT_EQ(s.Lines[1], c.Line);
        if (c.Param.isEmpty()) {
            EXPECT_TRUE(s.Params.isEmpty()) << c.Line.toStdString();
        } else {
            ASSERT_EQ(s.Params.size(), 1) << c.Line.toStdString();
            EXPECT_EQ(s.Params[0].first, c.Param);
            // Values are compared as text, which lets dates, ids and strings share one table of
            // cases.
            EXPECT_EQ(s.Params[0].second.ToString(), c.Value.ToString()) << c.Line.toStdString();
        }
    }
    // The counters: the letter join only with a rejection date; the macro put in per run,
    // each run over series (the registrations only looked up, never joined).
    TBadSeriesListFilter c;
    c.MinDate = d;
    c.LetterID = 3;
    // With the second argument true the text still holds the @@NULL_ID@ macro. MinDate brings in
    // the letter join, since the date lives in the letter, while LetterID needs only the series'
    // own column.
    EXPECT_EQ(BadSeriesCountStatement(c, true).Text(),
              QStringLiteral("select count(*) from bad_series a\n  inner join BAD_S_LETTERS b on a.id_BAD_S_LETTERS=b.id\nwhere 1=1\n"
                             "and b.date_doc>=:p_min_date_doc\nand a.id_BAD_S_LETTERS=3\nand @@NULL_ID@"));
    // Run 3 counts series that have a producer name but no registration with a producer code. "Not
    // exists" counts a series once however many registrations it has, where a join would count it
    // once per registration.
    EXPECT_EQ(BadSeriesCountRun(TBadSeriesListFilter(), 3).Text(),
              QStringLiteral("select count(*) from bad_series a\nwhere 1=1\n"
                             "and (a.name_producers is not null and not exists (select 1 from bad_series_reg reg where "
                             "reg.id_bad_series = a.id and reg.id_producers is not null))"));
    // Run 0 counts everything: the macro's line disappears as a whole, leaving no dangling "and"
    // after "where 1=1".
    EXPECT_EQ(BadSeriesCountRun(TBadSeriesListFilter(), 0).Text(), QStringLiteral("select count(*) from bad_series a\nwhere 1=1"));
}

TEST_F(BadSeriesWindows, FiltersCountersAndTheRepealedRows)
{
    // Ten series S0 to S9, of which S0 to S6 are registered with goods and producer.
    const int64_t letter = Letter(QStringLiteral("ТЕСТ-10"), 10, 7);
    // One of them registered a second time: listed twice, counted once.
    const int64_t first = Num(QStringLiteral("select min(id) from bad_series where id_bad_s_letters = ?"), {Variant(letter)});
    // The copy takes the goods but not the producer. S0 still has its first, complete
    // registration, so it must not appear among the unregistered or producerless series.
    St().ExecSQL(QStringLiteral("insert into bad_series_reg (id_bad_series, id_goods) select id_bad_series, id_goods from bad_series_reg "
                                "where id_bad_series = ?"),
                 {Variant(first)});
    // The last one registered to two goods without a producer: listed twice, still one
    // series without a full registration and without a producer code, no longer without goods.
    const int64_t last = Num(QStringLiteral("select max(id) from bad_series where id_bad_s_letters = ?"), {Variant(letter)});
    St().ExecSQL(QStringLiteral("insert into bad_series_reg (id_bad_series, id_goods) select first 2 ?, id from goods"), {Variant(last)});
    // The letter is typed in lower case to show that the filter ignores case. Sort 8 orders by
    // series, which puts S0 on the first row for the check below.
    auto f = OpenList([&](TbadseriesForm* w) {
        w->EditLetter->setText(QStringLiteral("тест-10"));
        w->EditSort->setCurrentIndex(8);
    });
    // The list joins registrations, so a series takes one row per registration: S0 two, S1 to S6
    // six, S7 and S8 one each without registration, S9 two. 2 + 6 + 2 + 2 = 12.
    EXPECT_EQ(f->Table()->RecordCount(), 12);
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("SERIA"))->AsString(), QStringLiteral("S0"));
    // The counters count series and follow a chosen letter only.
    TBadSeriesListFilter byLetter;
    byLetter.LetterID = letter;
    const TBadSeriesCounters c = ReadBadSeriesCounters(St(), byLetter);
    EXPECT_EQ(c.All, 10);
    // S7 and S8 have no registration and S9 has none with a producer, so 3 of 10 series, or 30
    // percent, are not fully registered.
    EXPECT_EQ(c.NotRegistered, 3);
    EXPECT_DOUBLE_EQ(c.Percent(), 30.0);
    // Only S7 and S8 lack goods, as S9 received two. All three lack a producer code although their
    // producer text is filled, hence 3 on the next line.
    EXPECT_EQ(c.NoGoods, 2);
    EXPECT_EQ(c.NoProducers, 3);
    // Fresh counters have a total of zero; Percent must answer 0 there and not divide by it.
    EXPECT_DOUBLE_EQ(TBadSeriesCounters().Percent(), 0.0);
    // The window shows the unfiltered counters, problems in red.
    EXPECT_TRUE(f->LabAll->text().startsWith(QStringLiteral("Всего записей: ")));
    EXPECT_TRUE(f->LabNotReg->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(f->ActionDeleteLetter->isEnabled());
    // Changing the sort reloads the open list.
    f->EditSort->setCurrentIndex(0);
    // Checked straight after the index change, before events are processed: the change itself must
    // start the load. The wait that follows keeps the form from being destroyed while it is
    // loading.
    EXPECT_TRUE(f->IsOpening());
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
}

TEST_F(BadSeriesWindows, RowCommandsDeleteLetterAndRepealConfirmation)
{
    // None of the five is registered, so the list shows exactly one row per series.
    const int64_t letter = Letter(QStringLiteral("ТЕСТ-5"), 5);
    auto f = OpenList([](TbadseriesForm* w) { w->EditLetter->setText(QStringLiteral("ТЕСТ-5")); });
    ASSERT_EQ(f->Table()->RecordCount(), 5);
    // Repeal confirmation on a row without a repeal letter is stored all the same, and taken back.
    QStringList asked;
    // Answers yes (1) to whatever is asked and keeps the wording, so that the test can check the
    // question as well as its effect.
    f->Confirm = [&](const QString& Q) {
        asked << Q;
        return 1;
    };
    // The id is taken before the command because the command reloads the list; it is used
    // afterwards to find the stored mark and to check that the cursor came back to the same row.
    const int64_t id = f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->ActionRepealCheckExecute();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    EXPECT_EQ(asked.last(), QStringLiteral("Установить подтверждение письма отмены?"));
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series_repeal_check where id = ?"), {Variant(id)}), 1);
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), id);  // the reload keeps the row
    // The same command toggles. The mark now exists, so the question changes to taking it back and
    // the row in bad_series_repeal_check is deleted.
    f->ActionRepealCheckExecute();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    EXPECT_EQ(asked.last(), QStringLiteral("Снять подтверждение письма отмены?"));
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series_repeal_check where id = ?"), {Variant(id)}), 0);
    // Deleting the letter names its 5 series and removes only the current row here.
    f->ActionDeleteLetterExecute();
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("Удалить письмо ТЕСТ-5 от ")));
    EXPECT_TRUE(asked.last().endsWith(QStringLiteral("  и все забракованные в этом письме серии (5) ?")));
    // The open table drops one row, 5 to 4, while the database has already lost the letter and all
    // its series. The four rows left are stale until the next load.
    EXPECT_EQ(f->Table()->RecordCount(), 4);
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series where id_bad_s_letters = ?"), {Variant(letter)}), 0);
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_s_letters where id = ?"), {Variant(letter)}), 0);
    // Without rows: the three messages.
    Reopen(f.get());
    ASSERT_TRUE(f->Table()->IsEmpty());
    QStringList messages;
    // The two delete commands report through the form's Message hook, but the repeal command
    // raises an alert, which g_alerts records as "title|text". That is why the three results are
    // checked in two lists.
    f->Message = [&](const QString& M) { messages << M; };
    f->ActionDeleteExecute();
    f->ActionDeleteLetterExecute();
    g_alerts.clear();
    f->ActionRepealCheckExecute();
    EXPECT_EQ(messages, QStringList({QStringLiteral("Не вижу данных"), QStringLiteral("Не вижу данных")}));
    EXPECT_EQ(g_alerts, QStringList({QStringLiteral(" |Таблица не открыта или пуста")}));
}

TEST_F(BadSeriesWindows, AutomaticAndManualRegistration)
{
    // A series named as the shop's goods gets its code without a dialog.
    const QString goodsName = St().QueryValue(QStringLiteral("select name from goods where code = '0103001'")).ToString();
    const int64_t letter = St().ExecSQL(QStringLiteral("insert into bad_s_letters (name, date_doc) values ('АВТО-1', current_date) returning id"))
                               .ToInt64();
    St().ExecSQL(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria) values (?, ?, 'A1')"), {Variant(letter), Variant(goodsName)});
    St().ExecSQL(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria) values (?, 'Нет такого товара', 'A2')"), {Variant(letter)});
    auto f = OpenList([](TbadseriesForm* w) { w->EditLetter->setText(QStringLiteral("АВТО-1")); });
    ASSERT_EQ(f->Table()->RecordCount(), 2);
    // The result is the number of series given a code: A1 matches by name and A2 has no such
    // goods. The next line checks that the code was stored in bad_series and not just shown.
    EXPECT_EQ(f->AutoRegister(gtGoods, false), 1);
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series where id_bad_s_letters = ? and id_goods is not null"), {Variant(letter)}), 1);
    // The manual pass stops at the first cancelled search; the closing message then lacks its first line.
    struct StubFind : QObject, TFindCodeDialogBase {
        using QObject::QObject;
        QObject* AsObject() override { return this; }
        void SetFields() override {}
        bool Find() override { return false; }
        int Execute() override { return 0; }
    };
    // The factory is global, so it is reset further down; otherwise later searches would get this
    // stub. The stub has the register as its QObject parent, which deletes it.
    SetFindCodeDialogFactory([](TK5Register* Owner) -> TFindCodeDialogBase* { return new StubFind(Owner); });
    Reopen(f.get());
    QStringList messages;
    f->Message = [&](const QString& M) { messages << M; };
    // Accepts the filter dialog at once. A real modal dialog would wait for a user and hang the
    // test.
    f->ExecFilterDialog = [](TDialogFilterImportForm&) { return true; };
    f->ManualRegistration(gtGoods);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].startsWith(QStringLiteral("Согласование справочников окончено.")));
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("Согласовано 0 позиций вручную и 0 позиций на автомате"))) << messages[0].toStdString();
    SetFindCodeDialogFactory({});
    // The manual pass may leave a reload running; the list must be complete before its series are
    // collected below.
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    // "Автокоды" hands every listed series to the registration thread once.
    QList<qint64> handed;
    // Replaces the start of the registration thread, so the ids are only captured and nothing runs
    // in the background.
    f->StartRegistration = [&](const QList<qint64>& IDs, bool) {
        handed = IDs;
        return 0;
    };
    f->AutoRegistration(false);
    // Both series are handed over, including A1, which already has its goods code.
    EXPECT_EQ(handed.size(), 2);
}

TEST_F(BadSeriesWindows, JournalRowsWrittenDeletedAndMarked)
{
    auto f = OpenJournal();
    ASSERT_TRUE(f->CDS()->Active());
    TDataSet* t = f->CDS();
    // Writes a field of the current journal row. The row has to be in insert or edit state first,
    // through ActionAddExecute or Edit.
    auto set = [t](const char* N, const Variant& V) { t->FieldByName(QString::fromLatin1(N))->SetValue(V); };
    // Added, filled and saved: inserted with the new id; saved again: the same row updated.
    f->ActionAddExecute();
    EXPECT_TRUE(f->BtnPost->isEnabled());
    set("NAME", Variant(QStringLiteral("Но-шпа")));
    set("SERIA", Variant(QStringLiteral("NS5521")));
    set("QUANTITY_IN", Variant(int64_t(3)));
    set("QUANTITY_IN_DNMR", Variant(0));
    f->BtnPostClick();
    EXPECT_FALSE(f->BtnPost->isEnabled());
    // The insert must bring its new key back into the open row. Without it the next save could not
    // tell which record to update; a null key would read as 0 here.
    const int64_t id = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_NE(id, 0);
    // The row was saved with QUANTITY_IN_DNMR 0, and the column is expected to hold null instead.
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series_report where id = ? and quantity_in_dnmr is null"), {Variant(id)}), 1);
    t->Edit();
    set("COMMENTS", Variant(QStringLiteral("Изъято")));
    f->BtnPostClick();
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID"))->AsLargeInt(), id);
    EXPECT_EQ(St().QueryValue(QStringLiteral("select comments from bad_series_report where id = ?"), {Variant(id)}).ToString(),
              QStringLiteral("Изъято"));
    // Choosing goods sets its id and name, the row's id stays; a producer without a country clears the country.
    const int64_t goods = Num(QStringLiteral("select id from goods where code = '0103001'"));
    // Inserted without a country on purpose, to see what choosing it does to a country already in
    // the row.
    const int64_t producer =
        St().ExecSQL(QStringLiteral("insert into producers (name) values ('Завод без страны') returning id")).ToInt64();
    // Takes the place of the reference windows: the "goods" kind gets the goods id, any other kind
    // the producer. Returning true means the user made a choice.
    f->ChooseRef = [&](const QString& Kind, int64_t& ID, const QString&) {
        ID = Kind == QLatin1String("goods") ? goods : producer;
        return true;
    };
    // A country name is put in first; without it the null checks below would pass even if nothing
    // was cleared.
    t->Edit();
    set("NAME_COUNTRY", Variant(QStringLiteral("Венгрия")));
    f->EditButtonClick(QStringLiteral("Name"));
    f->EditButtonClick(QStringLiteral("Name_producer"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), goods);
    // ID and ID_GOODS are easy to mix up when a chosen record is copied in. If ID were
    // overwritten, the save would go to another record.
    EXPECT_EQ(t->FieldByName(QStringLiteral("ID"))->AsLargeInt(), id);
    EXPECT_TRUE(t->FieldByName(QStringLiteral("ID_COUNTRY"))->IsNull());
    EXPECT_TRUE(t->FieldByName(QStringLiteral("NAME_COUNTRY"))->IsNull());
    f->BtnPostClick();
    // A row the database refuses (another workstation holds it) stays in edit with the
    // engine's message, and nothing is written.
    {
        // The lock has to come from a separate connection with its own transaction, as the
        // journal's own session would not conflict with itself. "With lock" holds the row until
        // that transaction ends.
        auto other = NewConnection();
        TFbTransaction tr(nullptr, other.get());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select id from bad_series_report where id = :id with lock"));
        q.SetParamByName(QStringLiteral("id"), Variant(id));
        q.ExecQuery();
        t->Edit();
        set("SERIA", Variant(QStringLiteral("NS5522")));
        g_alerts.clear();
        f->BtnPostClick();
        // Staying in dsEdit keeps the typed values, so the user can save again or cancel.
        EXPECT_EQ(t->State(), dsEdit);
        ASSERT_EQ(g_alerts.size(), 1);
        // The engine's wording differs with how the lock is met, so either of the two words will
        // do.
        EXPECT_TRUE(g_alerts[0].contains(QStringLiteral("lock"), Qt::CaseInsensitive) ||
                    g_alerts[0].contains(QStringLiteral("conflict"), Qt::CaseInsensitive))
            << g_alerts[0].toStdString();
        // Frees the row before the commands below change and delete journal rows.
        q.Close();
        tr.Rollback();
    }
    EXPECT_EQ(St().QueryValue(QStringLiteral("select seria from bad_series_report where id = ?"), {Variant(id)}).ToString(),
              QStringLiteral("NS5521"));
    // Drops the refused NS5522 and leaves edit state, so that the next rows start from a clean
    // one.
    t->Cancel();
    // Two more rows; the marks: select all, "Обратить выделения" flips, "Отменить все выделения" clears.
    for (int i = 0; i < 2; ++i) {
        f->ActionAddExecute();
        set("NAME", Variant(QStringLiteral("Строка %1").arg(i)));
        f->BtnPostClick();
    }
    const int64_t rows = Num(QStringLiteral("select count(*) from bad_series_report"));
    f->ActionSelectAllExecute();
    EXPECT_EQ(f->Selection()->SelectionCount(), t->RecordCount());
    // With everything marked, flipping leaves nothing. With just the current row marked, flipping
    // leaves all but that one, hence RecordCount() - 1 below.
    f->ActionConvertSelectAllExecute();
    EXPECT_EQ(f->Selection()->SelectionCount(), 0);
    f->ActionSelectExecute();
    f->ActionConvertSelectAllExecute();
    EXPECT_EQ(f->Selection()->SelectionCount(), t->RecordCount() - 1);
    f->ActionDeSelectAllExecute();
    EXPECT_EQ(f->Selection()->SelectionCount(), 0);
    // Two marked rows deleted with the count question.
    t->First();
    f->ActionSelectExecute();
    t->Next();
    f->ActionSelectExecute();
    QString asked;
    f->Confirm = [&](const QString& Q) {
        asked = Q;
        return 1;
    };
    f->ActionDeleteExecute();
    EXPECT_EQ(asked, QStringLiteral("Вы хотите удалить 2 записей?"));
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series_report")), rows - 2);
    // The marks must go along with the deleted rows, or a later command would still count them.
    EXPECT_EQ(f->Selection()->SelectionCount(), 0);
}

TEST_F(BadSeriesWindows, RowsAddedElsewhereReachAnOpenJournal)
{
    auto f = OpenJournal();
    // Taken as a starting point, because the journal may already hold rows from the demo data or
    // other tests.
    const int before = f->CDS()->RecordCount();
    const int64_t goods = Num(QStringLiteral("select id from goods where code = '0103001'"));
    // Only the goods id is given, so the row's name has to be looked up from it. The zero producer
    // and storage and both DNMR quantities of 1 are expected to be stored as null.
    TBadSeriesReportRecord r;
    r.Goods = Variant(goods);
    r.Producer = Variant(int64_t(0));
    r.Storage = Variant(int64_t(0));
    r.QuantityIn = r.QuantityOut = Variant(int64_t(2));
    r.QuantityInDnmr = r.QuantityOutDnmr = Variant(1);
    r.DateDoc = Variant::FromDateTime(Date());
    r.Letter = QStringLiteral("01И-2245/24 от 01.02.2024");
    AddBadSeriesReportRecord(St(), r);
    // Picks out the row just added, since new rows get the highest id.
    const int64_t id = Num(QStringLiteral("select max(id) from bad_series_report"));
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series_report where id = ? and quantity_in_dnmr is null and quantity_out_dnmr "
                                 "is null and id_producer is null and id_country is null and name_country is null and name_producer is "
                                 "null and id_storage is null and comments is null and id_out is null and name is not null"),
                  {Variant(id)}),
              1);
    // No refresh is called here: the journal has to reload by itself after the insert. Active is
    // tested first because the dataset can be closed in the middle of a reload.
    ASSERT_TRUE(WaitFor([&] { return f->CDS()->Active() && f->CDS()->RecordCount() == before + 1; }));
}

TEST_F(BadSeriesWindows, TheInsertQuestionStartsWithTheCallersChoice)
{
    // 2 preselects the marked rows and 3 all rows; 0, 1 and the out-of-range 7 fall back to the
    // single row.
    for (int given : {0, 1, 2, 3, 7}) {
        QString checked;
        // Has to be set before the call, which blocks in its modal dialog. The handler notes the
        // checked button and then rejects, which is what makes the call return false.
        OnNextModal([&](QWidget* w) {
            for (const char* n : {"rb1rec", "rbselrec", "rballrec"})
                if (w->findChild<QRadioButton*>(QString::fromLatin1(n))->isChecked()) checked = QString::fromLatin1(n);
            static_cast<QDialog*>(w)->reject();
        });
        int choice = given;
        TDateTime date = 0;
        QString comment;
        EXPECT_FALSE(QueryBadSeriesReportParams(nullptr, choice, date, comment));
        EXPECT_EQ(checked, given == 2 ? "rbselrec" : given == 3 ? "rballrec" : "rb1rec") << given;
        // After a cancel the caller's variable is untouched, so 7 remains 7 even though the dialog
        // showed the first option.
        EXPECT_EQ(choice, given);
    }
}

namespace {
// A work table of Rows rows of letter Letter (series empty for the rows in Empty).
void FillWork(TClientDataSet* T, const QString& Letter, int Rows, const QList<int>& Empty)
{
    // Creates the columns, so it has to run before the first Append.
    InitBadSeriesWorkTable(T);
    for (int i = 0; i < Rows; ++i) {
        T->Append();
        T->FieldByName(QStringLiteral("NAME"))->SetValue(Variant(QStringLiteral("Препарат %1").arg(i)));
        T->FieldByName(QStringLiteral("MESS"))->SetValue(Variant(Letter));
        // A skipped SERIA stays null, and that is what makes the import reject the row.
        if (!Empty.contains(i)) T->FieldByName(QStringLiteral("SERIA"))->SetValue(Variant(QStringLiteral("R%1").arg(i)));
        T->Post();
    }
    T->First();
}
}  // namespace

TEST_F(BadSeriesWindows, ImportReloadsTheListsOrReportsRejectedRowsByMail)
{
    // Opened before the import, so that it can be seen to reload by itself. "ИМП-" matches by part
    // of the name and so covers the letters imported below.
    auto list = OpenList([](TbadseriesForm* w) { w->EditLetter->setText(QStringLiteral("ИМП-")); });
    ASSERT_EQ(list->Table()->RecordCount(), 0);
    // These hooks are static members: they apply to any import window created from here on, until
    // a later step replaces them.
    TGetBadSeriesFileForm::ExecTypes = [](TImportBadSeriesTypesForm& D) {
        D.SetChoice(2);
        return true;
    };
    TGetBadSeriesFileForm::Confirm = [](const QString&, const QString&) { return 1; };
    TGetBadSeriesFileForm::ReadSource = [](int Choice, TClientDataSet* T) {
        if (Choice != 2) throw Exception(QStringLiteral("Не выбрано ни одного варианта..."));
        FillWork(T, QStringLiteral("ИМП-1"), 4, {});
    };
    // Without errors: the success alert, the window closes and the open list reloads.
    QPointer<TGetBadSeriesFileForm> w = new TGetBadSeriesFileForm();
    w->show();
    w->SpButtonReadFileClick();
    // The import button becomes available only after a source has been read.
    ASSERT_TRUE(w->SpButtonImportRegister->isEnabled());
    g_alerts.clear();
    w->SpButtonImportRegisterClick();
    ASSERT_FALSE(g_alerts.isEmpty());
    EXPECT_EQ(g_alerts[0], QStringLiteral("Импорт забракованных серий|Операция прошла успешно.\rДобавлено строк: 4\rУдалено строк: 0"));
    ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
    ASSERT_TRUE(WaitFor([&] { return !list->IsOpening() && list->Table()->RecordCount() == 4; }));
    // The source dialog remembers МедЗаказ.
    {
        // A newly built dialog takes its choice from the saved settings, so option 2 shows that
        // the import stored it.
        TImportBadSeriesTypesForm d;
        EXPECT_TRUE(d.Options[2]->isChecked());
    }
    // Three rows without series: the confirmation, the report mailed zipped, the rejected rows shown.
    mailsrv::SmtpServer srv;
    ASSERT_TRUE(srv.Start("plain", nullptr));
    AppIniFile()->WriteString("internet", "smtpserver", "127.0.0.1");
    AppIniFile()->WriteString("internet", "smtpport", QString::number(srv.Port()));
    AppIniFile()->WriteString("internet", "MyMailAddress", "shop@example.ru");
    // Rows 1, 2 and 4 of five have no series: 3 rejected and 2 imported, the figures the
    // confirmation has to show.
    TGetBadSeriesFileForm::ReadSource = [](int, TClientDataSet* T) { FillWork(T, QStringLiteral("ИМП-2"), 5, {1, 2, 4}); };
    int confirmations = 0;
    // Captured by reference and filled in only after the window has been moved, but before the
    // import opens the confirmation.
    QPoint openerCentre;
    TGetBadSeriesFileForm::ExecConfirm = [&](TConfirmBadIMportBrakReportForm& C) {
        ++confirmations;
        // Over the window it came from, not in the screen's corner.
        EXPECT_LE((C.pos() + QPoint(C.width() / 2, C.height() / 2) - openerCentre).manhattanLength(), 4)
            << C.pos().x() << ',' << C.pos().y();
        EXPECT_EQ(C.LabBadRecC->text(), QStringLiteral("3"));
        EXPECT_EQ(C.LabAllRecC->text(), QStringLiteral("5"));
        EXPECT_EQ(C.LabAddedCnt->text(), QStringLiteral("2"));
        if (confirmations == 1) EXPECT_TRUE(C.EditAddress->text().isEmpty());  // no address is built in
        C.CheckSendMail->setChecked(true);
        // The first round asks for mail but gives no address, which must raise the alert and open
        // the confirmation again; the second round supplies one.
        C.EditAddress->setText(confirmations == 1 ? QString() : QStringLiteral("control@example.ru"));
        C.CheckShowErrors->setChecked(true);
        return true;
    };
    w = new TGetBadSeriesFileForm();
    w->show();
    w->move(300, 200);
    openerCentre = QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).center();
    w->SpButtonReadFileClick();
    g_alerts.clear();
    w->SpButtonImportRegisterClick();
    // Unlike the import without errors, this one keeps its window open, now listing just the three
    // rejected rows so that they can be corrected.
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(confirmations, 2);  // the first without an address is asked again
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Вами помечено \"послать отчет\", но пропущен адрес!")));
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Письмо отправлено.")));
    EXPECT_EQ(w->Table()->RecordCount(), 3);
    // The address is remembered under the dialog's class name, to be offered next time.
    EXPECT_EQ(AppIniFile()->ReadString("TConfirmBadIMportBrakReportForm", "address", ""), QStringLiteral("control@example.ru"));
    // Both temporary report files have to be gone once the mail is sent.
    EXPECT_FALSE(QFile::exists(QDir(GetTempFolder()).filePath(QStringLiteral("report_bad_series.csv"))));
    EXPECT_FALSE(QFile::exists(QDir(GetTempFolder()).filePath(QStringLiteral("report_bad_series.zip"))));
    // The mail as Python reads it: one zip holding the CSV with the three rejected rows.
    ASSERT_EQ(srv.Messages().size(), 1);
    const QJsonArray parts = srv.Parsed()["parts"].toArray();
    QByteArray zip;
    // Looks the attachment up by name, as its place among the mail's parts is not fixed. If it is
    // missing, zip stays empty and the ASSERT below stops the test.
    for (const auto& p : parts)
        if (p.toObject()["name"].toString() == QLatin1String("report_bad_series.zip"))
            zip = QByteArray::fromBase64(p.toObject()["data"].toString().toLatin1());
    ASSERT_FALSE(zip.isEmpty());
    QTemporaryDir tmp;
    // Written to disk because the script opens the archive by path; close flushes it before Python
    // reads it.
    QFile z(tmp.filePath("r.zip"));
    ASSERT_TRUE(z.open(QIODevice::WriteOnly));
    z.write(zip);
    z.close();
    TTestProcess py;
    // The script prints three lines: the names in the archive, the number of rows without the
    // header, and the sorted NAME values. It reads the CSV as cp1251 with ";" between fields and
    // finds the NAME column in any letter case.
    py.start(mailsrv::Python(),
             {"-c",
              "import sys,zipfile,csv,io\nz=zipfile.ZipFile(sys.argv[1])\nprint(','.join(z.namelist()))\n"
              "t=z.read('report_bad_series.csv').decode('cp1251')\nrows=list(csv.reader(io.StringIO(t),delimiter=';'))\n"
              "print(len(rows)-1)\nprint(sorted(r[[c.upper() for c in rows[0]].index('NAME')] for r in rows[1:]))",
              z.fileName()});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(out.size(), 3) << py.readAllStandardError().toStdString();
    EXPECT_EQ(out[0], QStringLiteral("report_bad_series.csv"));
    EXPECT_EQ(out[1], QStringLiteral("3"));
    EXPECT_EQ(out[2], QStringLiteral("['Препарат 1', 'Препарат 2', 'Препарат 4']"));
    // Cancelling the confirmation shows the window again.
    TGetBadSeriesFileForm::ReadSource = [](int, TClientDataSet* T) { FillWork(T, QStringLiteral("ИМП-3"), 2, {0}); };
    TGetBadSeriesFileForm::ExecConfirm = [](TConfirmBadIMportBrakReportForm&) { return false; };
    w->SpButtonReadFileClick();
    w->SpButtonImportRegisterClick();
    EXPECT_TRUE(w->isVisible());
    // With "Закачивать, удалив старые данные" the count is asked first; "no" keeps them and imports the new rows.
    TGetBadSeriesFileForm::ReadSource = [](int, TClientDataSet* T) { FillWork(T, QStringLiteral("ИМП-4"), 1, {}); };
    QStringList asked;
    TGetBadSeriesFileForm::Confirm = [&](const QString& Q, const QString&) {
        asked << Q;
        // Yes to the first question, about the mode, and no (2) to the second, about the number of
        // series to be deleted.
        return asked.size() == 1 ? 1 : 2;
    };
    const int64_t all = Num(QStringLiteral("select count(*) from bad_series"));
    w->EditInputMethod->setCurrentIndex(1);
    w->SpButtonReadFileClick();
    w->SpButtonImportRegisterClick();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("Данные, которых нет в новой таблице, будут удалены")));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Будут удалены забракованные серии, которых нет в новой таблице (в том числе введенные вручную): ")));
    // One more than before: the only row of ИМП-4 was added and nothing was deleted.
    EXPECT_EQ(Num(QStringLiteral("select count(*) from bad_series")), all + 1);
    // No source chosen.
    TGetBadSeriesFileForm::ExecTypes = [](TImportBadSeriesTypesForm& D) {
        // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
        // switched off first. That leaves no option chosen, and the reader then gets a negative
        // Choice.
        for (auto* o : D.Options) o->setAutoExclusive(false), o->setChecked(false);
        return true;
    };
    TGetBadSeriesFileForm::ReadSource = [](int Choice, TClientDataSet*) {
        if (Choice < 0) throw Exception(QStringLiteral("Не выбрано ни одного варианта..."));
    };
    auto* w2 = new TGetBadSeriesFileForm();
    g_alerts.clear();
    w2->SpButtonReadFileClick();
    // The reader's exception must end inside the window as an alert carrying its text, and not
    // escape from the click handler.
    EXPECT_EQ(g_alerts, QStringList({QStringLiteral("Ошибка при загрузке реестра забракованных серий|Не выбрано ни одного варианта...")}));
    delete w2;
    // The last import may already have closed and deleted the window, in which case the QPointer
    // is null.
    if (w) w->close();
}
