// Забракованные серии from the main window on the demo shop: the regulator's
// list fetched from a stand-in service through "Скачать реестр забракованных
// серий с сайта Росздравнадзора", the series found by "Поиск забракованной
// серии", and the card index scanning its batches and filtering them by the
// kind of match with the kind items of "Забраковка"; the rejected-series list
// imported and registered, and the journal of rejected goods found by hand
// filled from the card index.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "goods/gui/BadSeriaMenuItems.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/SearchInBadSeriesForm.h"
#include "refbooks/gui/RefForm.h"
#include "registries/gui/ImportBSParamsForm.h"
#include "registries/gui/LabLettersForms.h"
#include "registries/gui/SynonimsBrakForm.h"
#include "registries/gui/BadSeriesEditForm.h"
#include "registries/BadSeriesJobs.h"
#include "registries/BadSeriesList.h"
#include "registries/gui/BadSRepForm.h"
#include "registries/gui/BadSeriesForm.h"
#include "registries/gui/BadSeriesImportForms.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QComboBox>

namespace {
class MenuBadSeriesTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoQualityLetter(DB());
        FillDemoBadSeriesWork(DB());
    }
    void SetUp() override
    {
        ASSERT_TRUE(Run.Start(Database()->Path()));
        Main = Run.Main;
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            Hints << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler({});
        Run.Stop();
    }
    static int64_t num(const QString& Sql, const TVariantDynArray& P = {})
    {
        const Variant v = DM()->Statements().QueryValue(Sql, P);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    TDemoProgramRun Run;
    TMainOrvCashForm* Main = nullptr;
    QStringList Hints;
};

// The regulator's service as a local stand-in (its script lives with the readers' tests).
struct ServiceStub {
    TTestProcess P;  // ended with the object
    int Port = 0;
    ServiceStub()
    {
        if (P.Start(QStringLiteral("/usr/bin/python3"),
                    {QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/registries/dbtests/data/rznd_stub.py"),
                     QDir::temp().filePath(QStringLiteral("rznd_menu_%1.txt").arg(QCoreApplication::applicationPid())),
                     QStringLiteral("600")}))
            Port = ReadPortLine(P);
    }
};
}  // namespace

TEST_F(MenuBadSeriesTest, TheRegulatorsListIsFetchedAndFoundFromTheMenu)
{
    ServiceStub stub;
    ASSERT_GT(stub.Port, 0);
    AppIniFile()->WriteString(QStringLiteral("LoadBadSeriesFromRZND"), QStringLiteral("ServiceURL"),
                              QStringLiteral("http://127.0.0.1:%1/services/lssearch").arg(stub.Port));
    QAction* load = Main->Action(QStringLiteral("ActionLoadBadSeriesFromRZND"));
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->isVisible());
    bool asked = false;
    demotest::OnModal<TImportBSParamsForm>([&](TImportBSParamsForm* d) {
        asked = true;
        TRzndSearch s;
        s.Letter = QStringLiteral("01И-123/20");
        d->SetSearch(s);
        demotest::Shot(d, QStringLiteral("bad_series_import_params.png"));
        d->accept();
    });
    Main->ExecuteAction(QStringLiteral("ActionLoadBadSeriesFromRZND"));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(demotest::WaitFor([&] {
        return std::any_of(Hints.begin(), Hints.end(),
                           [](const QString& H) { return H.startsWith(QStringLiteral("Загрузка забракованных серий завершена")); });
    })) << Hints.join('\n').toStdString();
    EXPECT_EQ(num(QStringLiteral("select count(*) from bad_series s join bad_s_letters l on l.id = s.id_bad_s_letters "
                                 "where l.name = '01И-123/20' and s.seria = 'NS5521'")),
              1);

    auto* f = dynamic_cast<TSearchInBadSeriesForm*>(Main->ExecuteAction(QStringLiteral("ActionFindBadSeria")));
    ASSERT_NE(f, nullptr);
    f->EditSeria->setText(QStringLiteral("NS5521"));
    f->ActionFind->trigger();
    ASSERT_TRUE(f->IsOpened());
    QStringList letters;
    for (f->Query()->First(); !f->Query()->Eof(); f->Query()->Next())
        letters << f->Query()->FieldByName(QStringLiteral("LETTER_NAME"))->AsString();
    EXPECT_TRUE(letters.contains(QStringLiteral("01И-123/20"))) << letters.join('|').toStdString();
    f->show();
    demotest::Shot(f, QStringLiteral("bad_series_search_ns5521.png"));
    f->close();
}

TEST_F(MenuBadSeriesTest, TheCardIndexFiltersItsBatchesByTheKindItems)
{
    auto* f = dynamic_cast<TCardsForm*>(Main->ExecuteAction(QStringLiteral("ActionCards")));
    ASSERT_NE(f, nullptr);
    f->Open(0, 0);
    ASSERT_TRUE(demotest::WaitFor([&] { return f->IsOpened() && !f->IsRunning(); }, 60000));
    const int all = f->MainDS()->RecordCount();
    ASSERT_GT(all, 0);
    f->ScanBadSeries(false);
    ASSERT_GT(num(QStringLiteral("select count(*) from cards_bs")), 0);

    auto* menu = f->findChild<QMenu*>(QStringLiteral("MenuBadSeries"));
    ASSERT_NE(menu, nullptr);
    QStringList names;
    for (QAction* a : menu->actions())
        if (a->objectName().startsWith(QStringLiteral("BadSeriaItem"))) names << a->objectName();
    ASSERT_EQ(names.size(), 8);
    EXPECT_EQ(names.first(), QStringLiteral("BadSeriaItem1"));
    // The kind items stand between the two separators after "Фильтровать все с браком".
    const QList<QAction*> items = menu->actions();
    const int filterAll = int(items.indexOf(menu->findChild<QAction*>(QStringLiteral("NFilterBadSeriesAll"))));
    ASSERT_GE(filterAll, 0);
    EXPECT_TRUE(items[filterAll + 1]->isSeparator());
    EXPECT_EQ(items[filterAll + 2]->objectName(), QStringLiteral("BadSeriaItem1"));
    EXPECT_TRUE(items[filterAll + 10]->isSeparator());

    // The kinds found; each kind item alone shows only its batches.
    QMap<int, int> kinds;
    TDataSet* ds = f->MainDS();
    for (ds->First(); !ds->Eof(); ds->Next())
        if (const int k = ds->FieldByName(QStringLiteral("TYPE_BS"))->AsInteger(); k > 0) ++kinds[k];
    ASSERT_FALSE(kinds.isEmpty());
    const int kind = kinds.firstKey();
    menu->findChild<QAction*>(QStringLiteral("BadSeriaItem%1").arg(kind))->trigger();
    EXPECT_TRUE(IsBadSeriaMenuItemChecked(menu, 0));
    EXPECT_EQ(ds->RecordCount(), kinds[kind]);
    f->show();
    demotest::Shot(f, QStringLiteral("card_index_kind_filter.png"));
    // "Фильтровать все с браком" checks every kind; unchecking it shows everything again.
    QAction* filterAllItem = menu->findChild<QAction*>(QStringLiteral("NFilterBadSeriesAll"));
    filterAllItem->trigger();
    EXPECT_EQ(CheckedBadSeriaKinds(menu).size(), 8);
    int found = 0;
    for (int n : kinds) found += n;
    EXPECT_EQ(ds->RecordCount(), found);
    filterAllItem->trigger();
    EXPECT_FALSE(IsBadSeriaMenuItemChecked(menu, 0));
    EXPECT_EQ(ds->RecordCount(), all);
    EXPECT_THROW(SetBadSeriaMenuItemChecked(menu, 9, true), Exception);
    f->close();
}

// The letters, the search window following the goods directory, the synonym
// group and the series editor, as a merchandiser reaches them from the menu.
TEST_F(MenuBadSeriesTest, LettersSearchSynonymsAndTheSeriesEditorFromTheMenu)
{
    // Забракованные серии → Письма: a new letter of the supervision service, released.
    auto* letters = dynamic_cast<tK5RefLabLettersForm*>(Main->ExecuteAction(QStringLiteral("ActionSpravLabLetter")));
    ASSERT_NE(letters, nullptr);
    ASSERT_TRUE(demotest::WaitFor([&] { return letters->ReadCount() > 0 && !letters->IsOpening(); }));
    demotest::OnModal<TEditLabLettersForm>([](TEditLabLettersForm* e) {
        e->findChild<QLineEdit*>(QStringLiteral("EditNAME"))->setText(QStringLiteral("№ 01И-124/20"));
        e->EditOrganType()->setCurrentIndex(3);
        demotest::Shot(e, QStringLiteral("letter_editor.png"));
        e->accept();
    });
    letters->DoAdd();
    const int64_t letter = num(QStringLiteral("select id from bad_s_letters where name = '№ 01И-124/20'"));
    ASSERT_NE(letter, 0);
    EXPECT_EQ(num(QStringLiteral("select organ_type from bad_s_letters where id = ?"), {Variant(letter)}), 4);
    DM()->Statements().ExecSQL(QStringLiteral("update bad_s_letters set can_use = 0 where id = ?"), {Variant(letter)});
    letters->ActionRefresh->trigger();
    ASSERT_TRUE(demotest::WaitFor([&] { return !letters->IsOpening(); }));
    letters->SetID(QString::number(letter));
    letters->Confirm = [](const QString&) { return 1; };
    letters->ActionCheckCanUseLetter->trigger();
    EXPECT_EQ(num(QStringLiteral("select can_use from bad_s_letters where id = ?"), {Variant(letter)}), 1);
    demotest::Shot(letters, QStringLiteral("letters_window.png"));

    // Товары → Справочник товаров, "Брак" → "Поиск в справочнике забракованных серий" on the "Но-шпа".
    const int64_t noshpa = num(QStringLiteral("select id from goods where name = 'Но-шпа табл. 40мг №24'"));
    const int64_t drotaverin = num(QStringLiteral("select id from goods where name = 'Дротаверин табл. 40мг №24'"));
    ASSERT_NE(noshpa, 0);
    ASSERT_NE(drotaverin, 0);
    auto* goods = dynamic_cast<Tk5RefForm*>(Main->ExecuteAction(QStringLiteral("ActionRefGoods")));
    ASSERT_NE(goods, nullptr);
    ASSERT_TRUE(demotest::WaitFor([&] { return goods->ReadCount() > 0 && !goods->IsOpening(); }));
    goods->SetID(QString::number(noshpa));
    QAction* find = goods->findChild<QAction*>(QStringLiteral("ActionFindInBadSEries"));
    ASSERT_NE(find, nullptr);
    find->trigger();
    TSearchInBadSeriesForm* search = TSearchInBadSeriesForm::Existing();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->ProxyOwner(), goods);
    ASSERT_TRUE(search->IsOpened());
    auto serias = [&] {
        QStringList s;
        for (search->Query()->First(); !search->Query()->Eof(); search->Query()->Next())
            s << search->Query()->FieldByName(QStringLiteral("SERIA"))->AsString().trimmed();
        return s;
    };
    EXPECT_EQ(serias(), QStringList{QStringLiteral("NS5521")});
    // The goods cursor moves: the open window follows it.
    goods->SetID(QString::number(drotaverin));
    EXPECT_EQ(search->GetID_GoodsThis(), drotaverin);
    EXPECT_TRUE(serias().isEmpty());
    goods->SetID(QString::number(noshpa));
    EXPECT_EQ(serias(), QStringList{QStringLiteral("NS5521")});
    // The letter filter: only that letter's series.
    const int64_t quality = num(QStringLiteral("select id_bad_s_letters from bad_series where code = 'RZN-1'"));
    GetElement(search->EditLabLetter)->SetIDInt(quality);
    search->ActionFind->trigger();
    EXPECT_EQ(serias(), QStringList{QStringLiteral("NS5521")});
    GetElement(search->EditLabLetter)->SetIDInt(letter);
    search->ActionFind->trigger();
    EXPECT_TRUE(serias().isEmpty());
    GetElement(search->EditLabLetter)->SetID(QString());

    // "Брак" → synonyms: the "Дротаверин" joins the "Но-шпа"; the series registered to one is found for the other.
    QAction* synonyms = goods->findChild<QAction*>(QStringLiteral("ActionSynonimsBrak"));
    ASSERT_NE(synonyms, nullptr);
    synonyms->trigger();
    TSynonimsBrakForm* group = TSynonimsBrakForm::Existing();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ThisNN(), QString::number(noshpa));
    group->ChooseGoods = [&](QStringList& IDs) {
        IDs = {QString::number(drotaverin)};
        return true;
    };
    group->ActionADD->trigger();
    EXPECT_EQ(group->Query()->RecordCount(), 2);
    demotest::Shot(group, QStringLiteral("synonyms_window.png"));
    goods->SetID(QString::number(drotaverin));
    EXPECT_EQ(search->GetID_GoodsThis(), drotaverin);
    EXPECT_EQ(serias(), QStringList{QStringLiteral("NS5521")});
    // The found row is registered to the "Но-шпа": the directory is moved to it, and the synonyms window with it.
    EXPECT_EQ(goods->GetID(), QString::number(noshpa));
    EXPECT_EQ(group->ThisNN(), goods->GetID());
    search->Query()->First();
    demotest::Shot(search, QStringLiteral("search_window.png"));

    // Editing the series: its action from the shared list.
    demotest::OnModal<TEditBadSeriesForm>([](TEditBadSeriesForm* e) {
        EXPECT_GE(e->EditParAction->findText(QStringLiteral("Вернуть поставщику")), 0);
        e->EditParAction->setCurrentIndex(e->EditParAction->findText(QStringLiteral("Вернуть поставщику")));
        demotest::Shot(e, QStringLiteral("series_editor.png"));
        e->accept();
    });
    EXPECT_TRUE(search->EditBadSeria());
    EXPECT_EQ(DM()->Statements().QueryValue(QStringLiteral("select par_action from bad_series where code = 'RZN-1'")).ToString(),
              QStringLiteral("Вернуть поставщику"));
    group->close();
    search->close();
    goods->close();
    letters->close();
}

// Забракованные серии → Справочник забракованных серий: the regulator's list
// imported through "Импорт" → "Импорт с сайта…", the series registered by
// "Автокоды по всему реестру"; then a batch of the rejected series placed from
// the card index in the journal of rejected goods found by hand, which the
// open journal shows, and rows added, changed and deleted there.
TEST_F(MenuBadSeriesTest, TheListImportedRegisteredAndJournaledFromTheMenu)
{
    ServiceStub stub;
    ASSERT_GT(stub.Port, 0);
    AppIniFile()->WriteString(QStringLiteral("LoadBadSeriesFromRZND"), QStringLiteral("ServiceURL"),
                              QStringLiteral("http://127.0.0.1:%1/services/lssearch").arg(stub.Port));
    auto* list = dynamic_cast<TbadseriesForm*>(Main->ExecuteAction(QStringLiteral("ActionSpravBadSeries")));
    ASSERT_NE(list, nullptr);
    list->Open();
    ASSERT_TRUE(demotest::WaitFor([&] { return !list->IsOpening(); }));
    const int rowsBefore = list->Table()->RecordCount();

    // "Импорт": the source chosen, the regulator's letter asked, the rows read into the import window.
    demotest::OnModal<TImportBadSeriesTypesForm>([](TImportBadSeriesTypesForm* d) {
        d->Options[3]->setChecked(true);
        demotest::Shot(d, QStringLiteral("bad_series_import_sources.png"));
        d->accept();
    });
    demotest::OnModal<TImportBSParamsForm>([](TImportBSParamsForm* d) {
        TRzndSearch s;
        s.Letter = QStringLiteral("01И-123/20");
        d->SetSearch(s);
        d->accept();
    });
    list->ActionImport->trigger();
    TGetBadSeriesFileForm* import = nullptr;
    ASSERT_TRUE(demotest::WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TGetBadSeriesFileForm*>(w); f && f->isVisible()) import = f;
        return import && import->Table()->Active() && !import->Table()->IsEmpty();
    })) << Hints.join('\n').toStdString();
    demotest::Shot(import, QStringLiteral("bad_series_import_window.png"));
    import->resize(2600, 360);  // wide enough to show the series columns
    demotest::Shot(import, QStringLiteral("bad_series_import_window_series.png"));
    const auto confirm = TGetBadSeriesFileForm::Confirm;
    TGetBadSeriesFileForm::Confirm = [](const QString&, const QString&) { return 1; };
    QPointer<TGetBadSeriesFileForm> importWindow = import;
    import->SpButtonImportRegisterClick();
    TGetBadSeriesFileForm::Confirm = confirm;
    EXPECT_TRUE(std::any_of(Hints.begin(), Hints.end(),
                            [](const QString& H) { return H.startsWith(QStringLiteral("Операция прошла успешно.")); }))
        << Hints.join('\n').toStdString();
    ASSERT_TRUE(demotest::WaitFor([&] { return importWindow.isNull() || !importWindow->isVisible(); }));
    // The open list reloads by itself.
    const TBadSeriesStatement all = BadSeriesListStatement(TBadSeriesListFilter());
    const int64_t listed = num(QStringLiteral("select count(*) from (") + all.Text() + QStringLiteral(")"));
    EXPECT_GE(listed, rowsBefore);
    ASSERT_TRUE(demotest::WaitFor([&] { return !list->IsOpening() && list->Table()->RecordCount() == listed; }));
    demotest::Shot(list, QStringLiteral("bad_series_list_imported.png"));

    // "Регистрация" → "Автокоды по всему реестру" (its job waited for here): the letter's
    // "Но-шпа" series registered to the shop's goods, the counter drops.
    DM()->Statements().ExecSQL(QStringLiteral("delete from bad_series_reg where id_bad_series in (select s.id from bad_series s "
                                              "join bad_s_letters l on l.id = s.id_bad_s_letters where l.name = '01И-123/20')"));
    list->Open();
    ASSERT_TRUE(demotest::WaitFor([&] { return !list->IsOpening(); }));
    const int64_t notRegistered = list->Counters().NotRegistered;
    ASSERT_GT(notRegistered, 0);
    int registered = -2;
    list->StartRegistration = [&](const QList<qint64>& IDs, bool ReReg) {
        return registered = StartBadSeriesRegistration(IDs, ReReg, true);
    };
    list->ActionAutoReg->trigger();
    EXPECT_GT(registered, 0);
    EXPECT_GT(num(QStringLiteral("select count(*) from bad_series_reg r join bad_series s on s.id = r.id_bad_series "
                                 "join bad_s_letters l on l.id = s.id_bad_s_letters join goods g on g.id = r.id_goods "
                                 "where l.name = '01И-123/20' and s.seria = 'NS5521' and g.name = 'Но-шпа табл. 40мг №24'")),
              0);
    list->Open();
    ASSERT_TRUE(demotest::WaitFor([&] { return !list->IsOpening(); }));
    EXPECT_LT(list->Counters().NotRegistered, notRegistered);
    demotest::Shot(list, QStringLiteral("bad_series_list_registered.png"));

    // Отчет по выявленному браку (ручной набор), then the card index's "Забраковка" → "Разместить в отчете…".
    auto* journal = dynamic_cast<TBadSRepForm*>(Main->ExecuteAction(QStringLiteral("ActionBadSeriesReport")));
    ASSERT_NE(journal, nullptr);
    if (!journal->CDS()->Active()) journal->SpButtonRefreshClick();
    ASSERT_TRUE(demotest::WaitFor([&] { return !journal->IsOpening() && journal->CDS()->Active(); }));
    const int journalBefore = journal->CDS()->RecordCount();
    auto* cards = dynamic_cast<TCardsForm*>(Main->ExecuteAction(QStringLiteral("ActionCards")));
    ASSERT_NE(cards, nullptr);
    cards->Open(0, 0);
    ASSERT_TRUE(demotest::WaitFor([&] { return cards->IsOpened() && !cards->IsRunning(); }, 60000));
    ASSERT_TRUE(cards->MainDS()->Locate(QStringLiteral("SERIA_CARDS"), Variant(QStringLiteral("NS5521"))));
    demotest::OnModal<QDialog>([](QDialog* d) { d->accept(); });
    QAction* place = cards->findChild<QAction*>(QStringLiteral("ActionBadReport"));
    ASSERT_NE(place, nullptr);
    place->trigger();
    ASSERT_TRUE(demotest::WaitFor([&] { return !journal->IsOpening() && journal->CDS()->RecordCount() == journalBefore + 1; }));
    cards->close();
    QTest::qWait(100);
    journal->show();
    if (QWidget* frame = journal->parentWidget()) frame->raise();

    // In the journal: a row added and changed, then two marked rows deleted.
    TDataSet* t = journal->CDS();
    journal->ActionAddExecute();
    t->FieldByName(QStringLiteral("NAME"))->SetValue(Variant(QStringLiteral("Кордафлекс табл. 20мг №60")));
    t->FieldByName(QStringLiteral("SERIA"))->SetValue(Variant(QStringLiteral("KF0412")));
    journal->BtnPostClick();
    const int64_t added = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    ASSERT_NE(added, 0);
    t->Edit();
    t->FieldByName(QStringLiteral("COMMENTS"))->SetValue(Variant(QStringLiteral("Возвращено поставщику")));
    journal->BtnPostClick();
    EXPECT_EQ(DM()->Statements().QueryValue(QStringLiteral("select comments from bad_series_report where id = ?"), {Variant(added)}).ToString(),
              QStringLiteral("Возвращено поставщику"));
    demotest::Shot(journal, QStringLiteral("bad_series_journal.png"));
    const int64_t stored = num(QStringLiteral("select count(*) from bad_series_report"));
    t->First();
    journal->ActionSelectExecute();
    t->Next();
    journal->ActionSelectExecute();
    journal->Confirm = [](const QString&) { return 1; };
    journal->ActionDeleteExecute();
    EXPECT_EQ(num(QStringLiteral("select count(*) from bad_series_report")), stored - 2);
    EXPECT_EQ(t->RecordCount(), journalBefore + 2 - 2);
    journal->close();
    list->close();
}
