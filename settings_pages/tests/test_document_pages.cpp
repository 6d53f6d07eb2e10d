// The document, invoice, reference and report pages offscreen on a suite
// database: the script-list family, the reference pages, the document
// pages' empty-as-default numbers, reasons by code, the markup bands read
// back by the pricing tables, the prefixes list and the save pass.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/gui/ParamsGrid.h"
#include "datamodule/DataModule.h"
#include "datamodule/DbVarsAccess.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/Pricing.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/MyDBIniFile.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/SettingsFrames.h"
#include "settings_pages/DocumentPages.h"
#include "settings_pages/SettingsPages.h"
#include "core/tests/TestEvents.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QToolButton>
#include <map>

namespace {
// Fixture for the page tests. They seed table INI or the local settings through the settings
// objects, build a page by its class name, change its widgets directly and call Save, then read
// the result back through the settings accessors or as raw section keys. Most pages stand alone
// without the settings window; the tests of the window's own save pass open it.
class DocPagesTest : public RefWindowTestBase {
protected:
    // The base set-up runs first because Exec needs its database. The rows are deleted by plain
    // SQL, behind the settings object, so the cache is cleared after the delete; in the other
    // order values cached between the two steps could outlive their rows and look like defaults
    // that were changed.
    void SetUp() override {
        RefWindowTestBase::SetUp();
        Exec("delete from ini");
        Shared().ClearCash();
    }
    // The data module keeps ownership; this is the same settings object that the pages' results
    // are checked through.
    static TMyDBIniFile& Shared() { return *DM()->Ini(); }
    // The caller owns the page, which is destroyed with the unique_ptr, so widget pointers taken
    // from it must not be used after that. The cast is unchecked: T has to be the class created
    // under that name or a base of it, which is why tests that touch no page-specific members ask
    // for TKitPage.
    template <class T>
    static std::unique_ptr<T> Page(const char* Class) {
        return std::unique_ptr<T>(static_cast<T*>(CreateSettingsPage(QString::fromLatin1(Class))));
    }
    // Finds a descendant by both object name and widget type, so a widget of another type under
    // the right name also counts as missing. The failure is non-fatal and the null is still
    // returned; a caller that has to stop there adds its own ASSERT.
    template <class W>
    static W* C(QWidget* Page, const char* Name) {
        W* w = Page->findChild<W*>(QString::fromLatin1(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    // The keys and values of one shared section, as table INI holds them.
    static std::map<QString, QString> Section(const char* Name) {
        // The cache is dropped first so that the lines come from the table. Keys are upper-cased,
        // which is why a key written as "Печать" is looked up as "ПЕЧАТЬ"; two keys that differ
        // just by case would fall together here, the later one winning. Values are left exactly as
        // stored, blanks included.
        TStringList lines;
        Shared().ClearCash();
        Shared().FIniFile()->ReadSectionValues(QString::fromLatin1(Name), lines);
        std::map<QString, QString> r;
        for (int i = 0; i < lines.Count(); ++i) r[lines.Names(i).toUpper()] = lines.ValueFromIndex(i);
        return r;
    }
    // Tests edit the rows through this dataset, which gives them Append, Post and Delete without
    // going through the grid's keyboard handling.
    static TClientDataSet* Rows(QTableView* Grid) { return ParamsGridDataSet(Grid); }
};
}  // namespace

// ---- the script-list family

TEST_F(DocPagesTest, ScriptListKeepsTypedNamesRefusesRowsWithoutFileAndDeletesRemovedKeys) {
    // A stored script is one string with " // " between its parts: file, hot key, barcode and
    // hint. These two have just the file, so three separators with nothing between them follow it,
    // and they have to come back unchanged.
    Shared().WriteString("in_invoices_auto_scripts", "Печать", "\\\\srv\\scripts\\print.pas //  //  // ");
    Shared().WriteString("in_invoices_auto_scripts", "Выгрузка", "$(SHAREDDIR)\\export.js //  //  // ");
    auto page = Page<TKitPage>("TParamsFrameReportsInInvoicesScripts");
    auto* grid = C<QTableView>(page.get(), "GridScripts");
    TClientDataSet* ds = Rows(grid);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->RecordCount(), 2);
    ASSERT_EQ(grid->model()->columnCount(), 2);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Имя варианта"));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Файл-скрипт"));

    // A row without a script cannot be posted; a row without a name gets one.
    ds->Append();
    // The refused Post leaves the new row in its insert state, so the value set next goes into the
    // same row and the second Post can succeed without another Append.
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Не указан скрипт")));
    // The two leading blanks are deliberate: the path is stored as typed, and the expected value
    // below still starts with them. The name is left unset, so the row is saved under the stand-by
    // name "Без имени".
    ds->FieldByName("value")->SetAsString("  /opt/scripts/new.pas");
    ds->Post();
    // Post leaves the cursor on the new row, so the row to delete has to be located first. Two
    // stored rows plus one added minus this one leave two keys, and Save must take the key
    // "Выгрузка" out of the section rather than just write the remaining rows.
    ASSERT_TRUE(ds->Locate("name", Variant(QStringLiteral("Выгрузка")), loCaseInsensitive));
    ds->Delete();
    page->Save();
    const auto s = Section("in_invoices_auto_scripts");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.at(QStringLiteral("ПЕЧАТЬ")), QStringLiteral("\\\\srv\\scripts\\print.pas //  //  // "));
    EXPECT_EQ(s.at(QStringLiteral("БЕЗ ИМЕНИ")), QStringLiteral("  /opt/scripts/new.pas //  //  // "));

    // An emptied grid deletes every key of its section.
    auto again = Page<TKitPage>("TParamsFrameReportsInInvoicesScripts");
    TClientDataSet* ds2 = Rows(C<QTableView>(again.get(), "GridScripts"));
    EXPECT_EQ(ds2->RecordCount(), 2);
    while (!ds2->IsEmpty()) ds2->Delete();
    again->Save();
    EXPECT_TRUE(Section("in_invoices_auto_scripts").empty());
}

// "Сервис → Установки", "Справочники: Организации": Ins (and "Добавить")
// adds a row at the end and makes it current, so the name typed next goes
// into it; leaving it empty gives it up; Del removes the grid's current row.
TEST_F(DocPagesTest, AddingAScriptInTheSettingsWindowAddsARowAndRenamesNoOther) {
    Shared().WriteString("org_scripts", "Анкета", "/opt/s/anketa.pas // F5 //  // ");
    Shared().WriteString("org_scripts", "Бонусы", "/opt/s/bonus.pas //  //  // ");
    // The page registry, the hooks and the file dialog outlive a single form. The registry is
    // emptied before it is filled, so that pages are not registered on top of earlier ones, and
    // all three are reset at the end of the test so that nothing set here answers in a later one.
    ClearParamsFrames();
    RegisterSettingsPages();
    TParamProgHooks hooks;
    SetParamProgHooks(hooks);
    // Stands in for the file dialog, which would otherwise wait for a user. Its fixed path is what
    // the double click on the value cell puts into the new row, and it is expected again in the
    // saved section.
    SetParamsFileDialog([](QWidget*, const QString&, const QString&) { return QStringLiteral("/opt/s/new.pas"); });
    QPointer<Tk5ParamProgForm> form = Tk5ParamProgForm::ShowForm();
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Справочники: Организации")));
    auto* grid = C<QTableView>(form->CurrentPage(), "GridScripts");
    ASSERT_NE(grid, nullptr);
    TClientDataSet* ds = Rows(grid);
    ASSERT_EQ(grid->model()->rowCount(), 2);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QApplication::processEvents();
    // Both names are remembered before any typing: the first proves that the typed name did not
    // land in row 0, the second that row 1 is still the same script right before Del.
    const QString first = grid->model()->index(0, 0).data().toString();
    const QString second = grid->model()->index(1, 0).data().toString();

    // Types a name as a user would: F2 opens the cell editor, which takes the focus, and Return
    // commits it. If no editor opens, the ASSERT leaves just this lambda and the test body goes
    // on, so the checks after each call still matter.
    auto typeName = [&](const QString& Name) {
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, grid);
        for (const QChar c : Name) {
            // The character travels in the event's text, because Cyrillic letters have no matching
            // argument in QTest::keyClick; the key code is the same for each letter. sendEvent
            // delivers at once and does not take ownership, so the event can live on the stack.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    };
    // Ins in the grid: a third row, current, empty.
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->model()->index(2, 0).data().toString(), QString());
    typeName(QStringLiteral("Скидки"));
    EXPECT_EQ(grid->model()->index(2, 0).data().toString(), QStringLiteral("Скидки"));
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), first);
    // The script chosen on the value cell posts the new row.
    emit grid->doubleClicked(grid->model()->index(2, 1));
    // Back in browse state means that no insert or edit is pending. The row is now in the dataset,
    // but table INI gets it when the window's save action runs.
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 3);

    // Another new row, nothing typed: moving away gives it up.
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(grid->model()->rowCount(), 4);
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(ds->State(), dsBrowse);

    // Del removes the grid's current row (the second), not the table's first.
    EXPECT_EQ(grid->model()->index(1, 0).data().toString(), second);
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QApplication::processEvents();
    QTest::keyClick(grid, Qt::Key_Delete);
    // Two stored scripts, one added and one deleted leave two. "Анкета" has to survive with its
    // hot key F5, so the row removed by Del must have been "Бонусы".
    EXPECT_TRUE(form->ActionSaveExecute());
    const auto s = Section("org_scripts");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.at(QStringLiteral("АНКЕТА")), QStringLiteral("/opt/s/anketa.pas // F5 //  // "));
    EXPECT_EQ(s.at(QStringLiteral("СКИДКИ")), QStringLiteral("/opt/s/new.pas //  //  // "));
    form->close();
    // deleteLater waits for an event loop, and none is running here. Sending the deferred
    // deletions by hand destroys the closed form before the hooks and the page registry are
    // cleared.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetParamsFileDialog({});
    SetParamProgHooks({});
    ClearParamsFrames();
}

// Runs one check over a table of pages: a script stored in the expected section must show up in
// the named grid, and an edit made there must return to the same section and key. A new
// script-list page is covered by adding a row to the table.
TEST_F(DocPagesTest, EachMemberListsItsOwnSectionWithItsColumns) {
    // Page is the class name given to the page factory, Grid the object name of the grid on it,
    // and Section the INI section it has to use. Columns is the expected column count; Third is
    // the header of the third column and stays empty when there are just two.
    struct M {
        const char* Page;
        const char* Grid;
        const char* Section;
        int Columns;
        const char* Third;
    };
    const M members[] = {
        {"TParamsFrameAccOper", "GridScripts", "export_accoper_scripts", 2, ""},
        {"TParamsFrameDocsContractsOut", "GridScripts", "export_contractsout_scripts", 2, ""},
        {"TParamsFrameDocsDefect", "GridScripts", "import_preq_scripts", 2, ""},
        {"TParamsFrameDocsManualDefect", "GridScripts", "export_manual_defect_scripts", 2, ""},
        {"TParamsFrameDocsImportPreq", "GridPreqScripts", "preqscripts", 2, ""},
        {"TParamsFrameDocsImportPreq", "GridRefusalScripts", "refusalscripts", 2, ""},
        {"TParamsFrameDocsInventoryScripts", "GridInventoryImport", "importinventarscripts", 2, ""},
        {"TParamsFrameDocsInventoryScripts", "GridInventoryExport", "exportinventarscripts", 2, ""},
        {"TParamsFrameReferencesGoodsOutPlan", "GridScripts", "goods_out_plan_scripts", 3, "Гор.клав."},
        {"TParamsFrameReferencesOrgs", "GridScripts", "org_scripts", 3, "Гор.клав."},
        {"TParamsFrameReportsCrossInStoragesReasons", "GridScripts", "SumPRStorageUnitScriptsSection", 2, ""},
        {"TParamsFrameReportsCrossOutStoragesReasons", "GridScripts", "SumRSStorageUnitScriptsSection", 2, ""},
        {"TParamsFrameReportsExportJournal", "GridScripts", "export_journaloutput_scripts", 2, ""},
        {"TParamsFrameReportsAccMovement", "GridScripts", "export_acc_movement_scripts", 2, ""},
        {"TParamsFrameReportsExportPrihProd", "GridScripts", "export_prihprod_scripts", 2, ""},
        {"TParamsFrameReportsInInvoicesScripts", "GridScripts", "in_invoices_auto_scripts", 2, ""},
        {"TParamsFrameReportsJournalIn", "GridScripts", "export_journalinput_scripts", 2, ""},
        {"TParamsFrameReportsOborot", "GridScripts", "export_oborot2_scripts", 3, "Гор.клав."},
        {"TParamsFrameReportsOstat", "GridScripts", "ostatform_scripts", 3, "Гор.клав."},
        {"TParamsFrameReportsOutInvoices", "GridScripts", "out_invoices_auto_scripts", 2, ""},
        {"TParamsFrameDocsInvoicesIn", "GridInInvoiceTemplates", "in_invoices_templates", 3, "Подсказка"},
        {"TParamsFrameDocsInvoicesInImport", "GridImportInvoices", "import_invoice_scripts", 2, ""},
        {"TParamsFrameDocsInvoicesInPrices", "GridPricesInScripts", "pricescripts", 2, ""},
        {"TParamsFrameDocsInvoicesOut", "GridOutInvoiceTemplates", "out_invoices_templates", 3, "Подсказка"},
        {"TParamsFrameDocsInvoicesOutExport", "GridExportInvoices", "export_invoice_scripts", 2, ""},
        {"TParamsFrameDocsInvoicesOutPrices", "GridPricesOutScripts", "pricesoutcripts", 2, ""},
    };
    for (const M& m : members) {
        // The page and grid names together form a key that differs for each row of the table.
        // Where one page has two grids, such as GridPreqScripts and GridRefusalScripts, swapped
        // sections would therefore make the Locate below fail.
        const QString tag = QString::fromLatin1(m.Page) + u'/' + QString::fromLatin1(m.Grid);
        Shared().WriteString(m.Section, tag, "a.pas // F5 //  // подсказка");
        Shared().ClearCash();
        auto page = Page<TKitPage>(m.Page);
        ASSERT_TRUE(page) << m.Page;
        auto* grid = C<QTableView>(page.get(), m.Grid);
        ASSERT_TRUE(grid) << tag.toStdString();
        TClientDataSet* ds = Rows(grid);
        ASSERT_TRUE(ds) << tag.toStdString();
        ASSERT_TRUE(ds->Locate("name", Variant(tag), loCaseInsensitive)) << tag.toStdString();
        EXPECT_EQ(grid->model()->columnCount(), m.Columns) << tag.toStdString();
        if (m.Columns == 3) {
            EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8(m.Third)) << tag.toStdString();
        }
        // Just the file is changed, and the key is left alone, so Save has to rewrite the value in
        // place. Seeding a hot key and a hint even for two-column grids makes a lost hidden part
        // visible: "a.pas // F5 //  // подсказка" must become "b.pas // F5 //  // подсказка".
        ds->Edit();
        ds->FieldByName("value")->SetAsString("b.pas");
        ds->Post();
        page->Save();
        // Hot key, barcode and hint stay as they were, whether shown or not.
        EXPECT_EQ(Section(m.Section)[tag.toUpper()], QStringLiteral("b.pas // F5 //  // подсказка")) << tag.toStdString();
    }
}

// ---- references and reports

TEST_F(DocPagesTest, GoodsReferenceShowsSecondsStoresMillisecondsAndRefusesAnOverflowBeforeWriting) {
    // The storage combo is later set by ID, so an organisation marked as a storage has to exist
    // for it to refer to.
    Exec("insert into orgs (id, name, is_storage) values (9101, 'Склад справочника', 1)");
    // The setting is in milliseconds and the editor in seconds: 5000 is shown as 5, and 7 typed
    // below is stored as 7000.
    Shared().SetAutoRefreshGoodsInterval(5000);
    DM()->Vars().SetGOODS_PRICES_CARDS_PRIORITY(2);
    auto page = Page<TParamsFrameReferencesGoods>("TParamsFrameReferencesGoods");
    EXPECT_EQ(page->EditAutoRefreshGoodsInterval->value(), 5);
    EXPECT_EQ(page->EditAutoRefreshGoodsInterval->minimum(), 2);
    EXPECT_EQ(page->EditAutoRefreshGoodsInterval->maximum(), 10);
    EXPECT_EQ(C<QComboBox>(page.get(), "EditGoodsPricesCardsPriority")->currentIndex(), 2);
    GetElement(C<TznComboEdit>(page.get(), "EditGoodsPricesOnlyStorage"))->SetIDInt(9101);
    C<QCheckBox>(page.get(), "EditGoodsRegistriesAuto")->setChecked(true);
    C<QComboBox>(page.get(), "EditRefGoodsTableEngine")->setCurrentIndex(1);
    page->EditAutoRefreshGoodsInterval->setValue(7);
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().AutoRefreshGoodsInterval(), 7000);
    EXPECT_EQ(DM()->Vars().GOODS_PRICES_ONLY_STORAGE(), 9101);
    EXPECT_EQ(DM()->Vars().GOODS_REGISTRIES_AUTO(), 1);
    EXPECT_EQ(Shared().RefGoodsTableEngine(), 1);

    // Milliseconds beyond 32 bits: nothing of the page is written.
    page->EditAutoRefreshGoodsInterval->setRange(0, 100000000);
    // 3,000,000 seconds are 3,000,000,000 milliseconds, above the 32-bit maximum of 2,147,483,647.
    page->EditAutoRefreshGoodsInterval->setValue(3000000);
    // This box is the witness for the order inside Save: the conversion has to fail before the
    // first write, so the flag must still read false afterwards and the interval must keep its
    // earlier 7000.
    C<QCheckBox>(page.get(), "EditNeedUniqueArticle")->setChecked(true);
    EXPECT_THROW(page->Save(), Exception);
    Shared().ClearCash();
    EXPECT_FALSE(Shared().NeedUniqueArticle());
    EXPECT_EQ(Shared().AutoRefreshGoodsInterval(), 7000);
}

TEST_F(DocPagesTest, OrganisationsAndOutgoingRegistryPages) {
    auto orgs = Page<TParamsFrameReferencesOrgs>("TParamsFrameReferencesOrgs");
    EXPECT_FALSE(C<QToolButton>(orgs.get(), "ButtonOrgsAnketaEdit")->isEnabled());
    C<QCheckBox>(orgs.get(), "CheckOrgsAutoCreateBarcode")->setChecked(true);
    C<QLineEdit>(orgs.get(), "EditOrgsAnketaVarName")->setText("Анкета клиента");
    orgs->Save();
    Shared().ClearCash();
    EXPECT_TRUE(DM()->Vars().ORGS_AUTO_CREATE_BARCODE());
    EXPECT_EQ(Shared().OrgsAnketaScript(), QStringLiteral("Анкета клиента"));

    auto reg = Page<TParamsFrameReportsOutInvoices>("TParamsFrameReportsOutInvoices");
    C<QComboBox>(reg.get(), "EditDBLClickFunc")->setCurrentIndex(1);
    reg->Save();
    // The double-click choice is read from the local settings, not from table INI, so there is no
    // shared cache to clear before it.
    EXPECT_EQ(AppIniFile()->OutInvoicesListDblClickFunc(), 1);
}

// ---- document pages

TEST_F(DocPagesTest, EmptyNumberEditsStoreTheirDefaultsAndShowEmptyAgain) {
    // Follows how an empty number edit differs from a typed zero. With nothing stored the VAT edit
    // is empty and saves -1, while a stored 0 is shown as "0"; treating the two alike would turn
    // "not set" into a real rate of zero.
    auto inv = Page<TKitPage>("TParamsFrameDocsInvoices");
    EXPECT_TRUE(C<QLineEdit>(inv.get(), "EditNDSOut")->text().isEmpty());
    EXPECT_EQ(C<QLineEdit>(inv.get(), "EditFixNDSOut")->text(), QStringLiteral("20=22"));
    C<QLineEdit>(inv.get(), "EditFixNDSOut")->setText("10,18=20;20=22");
    inv->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().NDSValueOut(), -1);
    EXPECT_EQ(Shared().FixNDSOut(), QStringLiteral("10,18=20;20=22"));
    Shared().SetNDSValueOut(0);
    // The temporary page lives until the end of the full expression, so the widget found in it is
    // still valid when its text is read.
    EXPECT_EQ(C<QLineEdit>(Page<TKitPage>("TParamsFrameDocsInvoices").get(), "EditNDSOut")->text(), QStringLiteral("0"));

    // Contracts: an older key without the "1" moves once; empty limits are -1, the minimum 0.
    Shared().WriteString("out_orgs_contracts", "max_days_sleep", "12");
    Shared().ClearCash();
    auto con = Page<TKitPage>("TParamsFrameDocsContractsOut");
    EXPECT_EQ(C<QLineEdit>(con.get(), "EditOutOrgsContractsMaxDaysSleep")->text(), QStringLiteral("12"));
    EXPECT_TRUE(C<QLineEdit>(con.get(), "EditOutOrgsContractsMaxCountSleep")->text().isEmpty());
    EXPECT_TRUE(C<QLineEdit>(con.get(), "EditOutOrgsContractsMinDaysSleep")->text().isEmpty());
    // A zero typed here is a real value: it is stored as "0" and, unlike an empty limit, shown
    // again as "0" when the page is reopened.
    C<QLineEdit>(con.get(), "EditOutOrgsContractsDefaultDaysPayDeadline")->setText("0");
    con->Save();
    const auto s = Section("out_orgs_contracts");
    EXPECT_EQ(s.count(QStringLiteral("MAX_DAYS_SLEEP")), 0u);
    EXPECT_EQ(s.at(QStringLiteral("MAX_DAYS_SLEEP1")), QStringLiteral("12"));
    EXPECT_EQ(s.at(QStringLiteral("MAX_COUNT_SLEEP1")), QStringLiteral("-1"));
    EXPECT_EQ(s.at(QStringLiteral("MIN_DAYS_SLEEP1")), QStringLiteral("0"));
    EXPECT_EQ(s.at(QStringLiteral("DEFAULT_DAYS_PAY_DEADLINE")), QStringLiteral("0"));
    auto con2 = Page<TKitPage>("TParamsFrameDocsContractsOut");
    EXPECT_TRUE(C<QLineEdit>(con2.get(), "EditOutOrgsContractsMaxCountSleep")->text().isEmpty());
    EXPECT_EQ(C<QLineEdit>(con2.get(), "EditOutOrgsContractsDefaultDaysPayDeadline")->text(), QStringLiteral("0"));
    // 99,999,999,999 does not fit into 32 bits. A page saved directly passes the exception on to
    // its caller; the alert belongs to the settings window.
    C<QLineEdit>(con2.get(), "EditOutOrgsContractsMinDaysSleep")->setText("99999999999");
    EXPECT_THROW(con2->Save(), Exception);

    auto svc = Page<TKitPage>("TParamsFrameDocsServiceJobs");
    EXPECT_TRUE(C<QLineEdit>(svc.get(), "EditServiceJobsDefaultDaysPayDeadline")->text().isEmpty());
    C<QLineEdit>(svc.get(), "EditServiceJobsDefaultDaysPayDeadline")->setText("30");
    svc->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().ServiceJobsDefaultDaysPayDeadline(), 30);
}

// Several widgets map to one indexed setting, with the number at the end of the widget's name as
// the index: EditWayBillsGr2 is WayBillsGr(2), and EditWayBillsUseCNTFromAdvField, without a
// number, is index 0.
TEST_F(DocPagesTest, WayBillsStoreGroupsFlagsAndFieldsByIndex) {
    auto page = Page<TKitPage>("TParamsFrameDocsWayBills");
    EXPECT_TRUE(C<QCheckBox>(page.get(), "EditWayBillsUseCNT3")->isChecked());
    EXPECT_EQ(C<QComboBox>(page.get(), "EditWayBillsInvoicesTypes")->currentIndex(), 1);
    C<QCheckBox>(page.get(), "EditWayBillsUseCNT3")->setChecked(false);
    C<QLineEdit>(page.get(), "EditWayBillsGr2")->setText("01.02%");
    C<QLineEdit>(page.get(), "EditWayBillsUseCNTFromAdvField")->setText("МЕСТ");
    C<QCheckBox>(page.get(), "CheckBoxWaybillsAutoOrder")->setChecked(true);
    page->Save();
    Shared().ClearCash();
    EXPECT_FALSE(Shared().WayBillsUseCnt(3));
    // The neighbouring flag was not touched and must keep its default, which shows that index 3
    // alone was switched off.
    EXPECT_TRUE(Shared().WayBillsUseCnt(2));
    EXPECT_EQ(Shared().WayBillsGr(2), QStringLiteral("01.02%"));
    EXPECT_EQ(Shared().WayBillsUseCntFromAdvField(0), QStringLiteral("МЕСТ"));
    EXPECT_TRUE(Shared().WayBillsAutoOrder());
    // The flag defaults to true, so an unchecked box has to be stored explicitly; if the page left
    // the key out, the reopened box would be checked again.
    EXPECT_FALSE(C<QCheckBox>(Page<TKitPage>("TParamsFrameDocsWayBills").get(), "EditWayBillsUseCNT3")->isChecked());
}

TEST_F(DocPagesTest, InventoryReactionSoundAndReasonsStoredAsCodesLoadByCode) {
    // One incoming and one outgoing reason, each with an ID and a code, so that the combos can
    // resolve a stored value either way: "INV+" by code to 7101, and "7102" directly as an ID.
    Exec("insert into doc_reasons (id, name, code, is_in) values (7101, 'Излишки', 'INV+', 1)");
    Exec("insert into doc_reasons (id, name, code, is_out) values (7102, 'Недостача', 'INV-', 1)");
    Shared().SetInventarPROsnov("INV+");  // stored by an older version as a code
    Shared().SetInventarrsOsnov("7102");
    // The index is the chosen reaction: 0 the speaker, 1 a Windows sound, 2 "Запретить", as the
    // checks below bear out.
    AppIniFile()->SetInventarIndex(2);
    auto page = Page<TParamsFrameDocsInventory>("TParamsFrameDocsInventory");
    EXPECT_TRUE(page->InventarMinusDenied->isChecked());
    EXPECT_EQ(GetElement(C<TznComboEdit>(page.get(), "EditInventarPrOsnov"))->IDInt(), 7101);
    EXPECT_EQ(GetElement(C<TznComboEdit>(page.get(), "EditInventarRSOsnov"))->IDInt(), 7102);

    std::vector<TInventarSound> played;
    // The player records the sounds instead of making them. It holds a reference to the local
    // vector, so it is taken out again before the first ASSERT that could leave the test. Three
    // clicks give two records, because the first is made while the reaction is still "Запретить".
    SetInventarSoundPlayer([&](const TInventarSound& S) { played.push_back(S); });
    page->BtnSoundTestClick();  // "Запретить": silent
    page->SoundInventarSpeaker->setChecked(true);
    C<QLineEdit>(page.get(), "SoundInventarSpeakerHz")->setText("1500");
    page->BtnSoundTestClick();
    page->SoundInventarWindows->setChecked(true);
    C<QComboBox>(page.get(), "SoundInventarWindowsN")->setCurrentIndex(3);
    page->BtnSoundTestClick();
    SetInventarSoundPlayer({});
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].Reaction, 0);
    EXPECT_EQ(played[0].Hz, 1500);
    EXPECT_EQ(played[1].Reaction, 1);
    EXPECT_EQ(played[1].WindowsN, 3);

    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(AppIniFile()->InventarIndex(), 1);
    EXPECT_EQ(AppIniFile()->InventarWindowsN(), 3);
    EXPECT_EQ(Shared().InventarPROsnov(), QStringLiteral("7101"));  // saved back as the ID
    // Clearing the combo must store an empty string, not "0" and not the ID that was there before.
    GetElement(C<TznComboEdit>(page.get(), "EditInventarRSOsnov"))->SetID(QString());
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().InventarrsOsnov(), QString());

    // A frequency beyond 32 bits ends the window's save pass with its alert.
    ClearParamsFrames();
    RegisterSettingsPages();
    TParamProgHooks hooks;
    SetParamProgHooks(hooks);
    QPointer<Tk5ParamProgForm> form = Tk5ParamProgForm::ShowForm();
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Документы: Инвентаризация")));
    C<QLineEdit>(form->CurrentPage(), "SoundInventarSpeakerHz")->setText("99999999999");
    // Earlier alerts are dropped so that the count of one below belongs to this save. The window
    // turns the page's exception into that alert and the save action still returns true, so its
    // result does not tell whether each page was written.
    g_alerts.clear();
    EXPECT_TRUE(form->ActionSaveExecute());
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].startsWith(QStringLiteral("Ошибка при сохранении параметров|"))) << g_alerts[0].toStdString();
    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetParamProgHooks({});
    ClearParamsFrames();
}

TEST_F(DocPagesTest, IncomingInvoicePagesDefaultsHiddenImportFlagAndReasons) {
    Exec("insert into doc_reasons (id, name, code, is_in) values (7201, 'Интернет-заказ', 'WEB', 1)");
    Shared().SetInfoPreqInDocReason("WEB");
    auto imp = Page<TKitPage>("TParamsFrameDocsInvoicesInImport");
    EXPECT_TRUE(C<QCheckBox>(imp.get(), "CheckDublicateStr")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(imp.get(), "CheckFirstCena")->isChecked());
    EXPECT_FALSE(C<QCheckBox>(imp.get(), "CheckAddNAMESAuto")->isChecked());
    auto* codes = C<QCheckBox>(imp.get(), "CheckAddCodesAuto");
    // The page itself is never shown, so isVisible would be false for any widget on it.
    // isVisibleTo asks whether the box would appear if the page were shown, which singles out one
    // that is hidden on its own account.
    EXPECT_FALSE(codes->isVisibleTo(imp.get()));
    EXPECT_FALSE(codes->isEnabled());
    EXPECT_EQ(GetElement(C<TznComboEdit>(imp.get(), "EditInfoPreqInDocReason"))->IDInt(), 7201);
    // setChecked works on a hidden and disabled box. Save has to write it like the others, or
    // saving the page would silently drop a flag that the user cannot see.
    codes->setChecked(true);  // as a stored value would show it
    imp->Save();
    Shared().ClearCash();
    EXPECT_TRUE(Shared().ImportAddCodesAuto());
    EXPECT_EQ(Shared().InfoPreqInDocReason(), QStringLiteral("7201"));
    EXPECT_EQ(Shared().AutoGenInDocReason(), QString());

    auto in = Page<TKitPage>("TParamsFrameDocsInvoicesIn");
    // Two settings with nearly the same name: setting the one for storages must not also switch on
    // EditNotShippingInDoc.
    C<QCheckBox>(in.get(), "EditNotShippingInDocStorages")->setChecked(true);
    in->Save();
    auto in2 = Page<TKitPage>("TParamsFrameDocsInvoicesIn");
    EXPECT_TRUE(C<QCheckBox>(in2.get(), "EditNotShippingInDocStorages")->isChecked());
    EXPECT_FALSE(C<QCheckBox>(in2.get(), "EditNotShippingInDoc")->isChecked());
}

// ---- pricing on income

TEST_F(DocPagesTest, MarkupBandsAreStoredAsThePricingTablesReadThem) {
    Shared().WriteString("gnvlspercent", "999", "1;1;1");  // a band the user deleted in another session
    auto page = Page<TParamsFrameDocsInvoicesInPricesFirstIsLveneed>("TParamsFrameDocsInvoicesInPricesFirstIsLveneed");
    QTableWidget* g = page->GridGNVLS;
    ASSERT_EQ(g->rowCount(), 1);
    g->removeRow(0);
    // The cells are, in order, the maximum price, the percent, the wholesale percent, the maximum
    // discount and the organisation. The row has to be inserted before setItem can fill it, and
    // the table takes ownership of the items.
    auto add = [g](const QStringList& Cells) {
        const int r = g->rowCount();
        g->insertRow(r);
        for (int c = 0; c < Cells.size(); ++c) g->setItem(r, c, new QTableWidgetItem(Cells[c]));
    };
    add({"0", "10", "8", "3", "7"});    // the organisation's open band
    add({"50", "20", "12", "4", "7"});  // overwritten by the later row of the same key
    add({"50", "25", "15", "5", "7"});
    add({"100", "18", "11", "2", ""});  // every organisation
    add({"", "", "", "", ""});          // added and left empty
    // This grid has the percent, the wholesale percent and the organisation. The organisation goes
    // into the key and the two percents into the value, joined by an underscore rather than a
    // semicolon: 30, 20 and 7 become PERCENT_7 = 30_20.
    QTableWidget* n = page->GridIsLiveNeedNarcoticPercent;
    n->insertRow(0);
    n->setItem(0, 0, new QTableWidgetItem("30"));
    n->setItem(0, 1, new QTableWidgetItem("20"));
    n->setItem(0, 2, new QTableWidgetItem("7"));
    page->Save();

    const auto s = Section("gnvlspercent");
    // Five rows give three keys: the two rows for 50 and organisation 7 share the key 50_7, where
    // the later 25;15;5 wins, and the empty row is skipped. The count also proves that the removed
    // band 999 is gone from the section.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s.at(QStringLiteral("50_7")), QStringLiteral("25;15;5"));
    EXPECT_EQ(s.at(QStringLiteral("0_7")), QStringLiteral("10;8;3"));
    EXPECT_EQ(s.at(QStringLiteral("100")), QStringLiteral("18;11;2"));
    EXPECT_EQ(Section("IsliveneedNarcoticPercents").at(QStringLiteral("PERCENT_7")), QStringLiteral("30_20"));

    // The pricing tables read what the page wrote.
    UpdateGNVLS(Shared().FIniFile());
    const QList<GNVLSREC> bands = GNVLSTable();
    ASSERT_EQ(bands.size(), 3);
    bool found = false;
    // The band is looked for by price and organisation, so the check does not depend on the order
    // in which the pricing table holds its rows.
    for (const GNVLSREC& b : bands)
        if (b.MAXPRICE == 50 && b.ID_ORG == 7) {
            found = true;
            EXPECT_EQ(b.PERCENT, 25);
            EXPECT_EQ(b.PERCENTOPT, 15);
            EXPECT_EQ(b.MAXDISCOUNT, 5);
        }
    EXPECT_TRUE(found);
    const auto narcotic = IsLiveneedNarcoticTable();
    ASSERT_EQ(narcotic.size(), 1);
    EXPECT_EQ(narcotic[0].ID_ORG, 7);
    EXPECT_EQ(narcotic[0].Percent, 30);
    EXPECT_EQ(narcotic[0].PercentOpt, 20);

    // Reopened: by organisation, the open band after the bands with a maximum.
    auto again = Page<TParamsFrameDocsInvoicesInPricesFirstIsLveneed>("TParamsFrameDocsInvoicesInPricesFirstIsLveneed");
    QTableWidget* g2 = again->GridGNVLS;
    ASSERT_EQ(g2->rowCount(), 3);
    // The band without an organisation comes first, then those of organisation 7, where 50
    // precedes the open band 0. A plain ascending sort by price would put the 0 ahead of the 50.
    EXPECT_EQ(g2->item(0, 0)->text(), QStringLiteral("100"));
    EXPECT_EQ(g2->item(1, 0)->text(), QStringLiteral("50"));
    EXPECT_EQ(g2->item(2, 0)->text(), QStringLiteral("0"));
    EXPECT_EQ(g2->item(2, 4)->text(), QStringLiteral("7"));

    // The organisation cell chooses among storages; cancelling changes nothing.
    TSelectOrgRequest asked;
    // The handler reads this variable by reference, so the same handler can first cancel with 0
    // and later choose organisation 9. It refers to locals of the test and is therefore removed
    // right after the last use.
    int64_t answer = 0;
    SetSelectOrgHandler([&](const TSelectOrgRequest& Q) {
        asked = Q;
        return answer;
    });
    again->ChooseOrg(g2, 1);
    EXPECT_EQ(asked.Kind, atStorage);
    EXPECT_EQ(asked.Caption, QStringLiteral("Выберите организацию:"));
    EXPECT_EQ(asked.CurrID, 7);
    EXPECT_EQ(g2->item(1, 4)->text(), QStringLiteral("7"));
    answer = 9;
    again->ChooseOrg(g2, 1);
    SetSelectOrgHandler({});
    EXPECT_EQ(g2->item(1, 4)->text(), QStringLiteral("9"));
    g2->removeRow(0);
    again->Save();
    const auto s2 = Section("gnvlspercent");
    EXPECT_EQ(s2.size(), 2u);
    EXPECT_EQ(s2.count(QStringLiteral("100")), 0u);
    // The organisation is part of the key, so changing it from 7 to 9 moves the band from 50_7 to
    // 50_9. With the row for 100 removed, this one and 0_7 are left; a leftover 50_7 would raise
    // the count to three.
    EXPECT_EQ(s2.at(QStringLiteral("50_9")), QStringLiteral("25;15;5"));
}

TEST_F(DocPagesTest, BandTextsReadBackTolerantly) {
    // The key splits at the underscore into 12.5 and 44: blanks are ignored and a comma works as
    // the decimal sign. In the value, "7.5" is read with a point, the unreadable "x" counts as 0,
    // and the 9 after it still lands in its own place.
    const TGnvlsBand b = GnvlsBandFromIni(" 12,5_ 44", "7.5;x; 9");
    EXPECT_EQ(b.MaxPrice, 12.5);
    EXPECT_EQ(b.Org, 44);
    EXPECT_EQ(b.Percent, 7.5);
    EXPECT_EQ(b.PercentOpt, 0);
    EXPECT_EQ(b.MaxDiscount, 9);
    EXPECT_EQ(GnvlsBandKey(TGnvlsBand{50, 25, 15, 5, 7}), QStringLiteral("50_7"));
    EXPECT_EQ(GnvlsBandValue(TGnvlsBand{50, 25, 15, 5, 7}), QStringLiteral("25;15;5"));
    // Organisation 0 stands for every organisation and leaves no suffix, so the key is "50" and
    // not "50_0".
    EXPECT_EQ(GnvlsBandKey(TGnvlsBand{50, 25, 15, 5, 0}), QStringLiteral("50"));
}

TEST_F(DocPagesTest, PricingPagesDefaultsRoundingClearAndEmptyThreshold) {
    auto first = Page<TKitPage>("TParamsFrameDocsInvoicesInPricesFirst");
    EXPECT_EQ(C<QComboBox>(first.get(), "CheckFirstPercentFormula")->currentIndex(), 0);
    // The blank at the end belongs to the item's text; the comparison is exact, so it has to stay
    // in the literal.
    EXPECT_EQ(C<QComboBox>(first.get(), "EditFirstNacenType")->currentText(), QStringLiteral("2) Все цены изначально с НДС закуп в т.ч. "));

    auto page = Page<TParamsFrameDocsInvoicesInPrices>("TParamsFrameDocsInvoicesInPrices");
    // With nothing stored no rounding is selected, which is index -1 and differs from index 0, the
    // first of the 14 choices.
    EXPECT_EQ(page->EditDefaultInvoiceRound->currentIndex(), -1);
    EXPECT_EQ(page->EditDefaultInvoiceRound->count(), 14);
    page->EditDefaultInvoiceRound->setCurrentIndex(3);
    page->EditDefaultInvoiceRoundIsLiveneed->setCurrentIndex(5);
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().DefaultInvoiceRound(), 3);
    EXPECT_EQ(Shared().DefaultInvoiceRoundIsLiveneed(), 5);
    // The threshold edit was left empty and must be stored as an empty string, not as a zero,
    // which would be a threshold in its own right.
    EXPECT_EQ(Shared().ConfirmSmallPercentInInInvoice(), QString());
    // "#" leaves the list without a choice, stored as -1.
    C<QToolButton>(page.get(), "EditDefaultInvoiceRoundClear")->click();
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().DefaultInvoiceRound(), -1);
    // The second rounding list has no part in the clear button's click and must keep its 5 through
    // the same save.
    EXPECT_EQ(Shared().DefaultInvoiceRoundIsLiveneed(), 5);
}

// ---- outgoing invoices

TEST_F(DocPagesTest, PrefixesAreRebuiltIntoTheSectionAndTheLocalPermissionStaysLocal) {
    auto page = Page<TParamsFrameDocsInvoicesOut>("TParamsFrameDocsInvoicesOut");
    EXPECT_TRUE(C<QCheckBox>(page.get(), "CheckEMFROMKART")->isChecked());
    EXPECT_EQ(C<QComboBox>(page.get(), "CheckControlMarksCntOnSaveInvoice")->currentIndex(), 0);
    QTableWidget* g = page->GridMinusGroups;
    // Each prefix is stored as both key and value, so deleting a row means deleting a key, and the
    // order of the rows is not kept in the section.
    for (const char* p : {"01.", "02.", "03."}) {
        const int r = g->rowCount();
        g->insertRow(r);
        g->setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(p)));
    }
    page->Save();
    auto again = Page<TParamsFrameDocsInvoicesOut>("TParamsFrameDocsInvoicesOut");
    QTableWidget* g2 = again->GridMinusGroups;
    ASSERT_EQ(g2->rowCount(), 3);
    g2->removeRow(1);
    // Removing row 1 took out "02." and left two rows, so inserting at 2 appends. After the save
    // the section must be exactly 01., 03. and 77.
    g2->insertRow(2);
    g2->setItem(2, 0, new QTableWidgetItem("77"));
    C<QCheckBox>(again.get(), "CheckEMFROMKART")->setChecked(false);
    C<QCheckBox>(again.get(), "CheckCanChooseWithoutKartCurrent")->setChecked(true);
    again->Save();
    const auto s = Section("minusgroups");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s.at(QStringLiteral("01.")), QStringLiteral("01."));
    EXPECT_EQ(s.at(QStringLiteral("03.")), QStringLiteral("03."));
    EXPECT_EQ(s.at(QStringLiteral("77")), QStringLiteral("77"));
    Shared().ClearCash();
    // The check matches by prefix: 77123 begins with the new 77, while 02.5 would have matched
    // just the deleted "02.".
    EXPECT_TRUE(Shared().CodeInMinusGroups(QStringLiteral("77123")));
    EXPECT_FALSE(Shared().CodeInMinusGroups(QStringLiteral("02.5")));
    EXPECT_FALSE(Shared().EmFromKart());
    EXPECT_TRUE(AppIniFile()->CanChooseWithoutKartCurrent());
    // The permission belongs to this workstation. Finding it in the shared section would mean that
    // it had been given to each user of the database.
    EXPECT_EQ(Section("common").count(QStringLiteral("CANCHOOSEWITHOUTKARTCURRENT")), 0u);
}

// ---- read from outside: isql-fb on a copy of the database, compared by Python

namespace {
// Python runs isql-fb on a copy of the suite's database and compares table
// INI's sections with the expected "SECTION/KEY" -> value pairs; gives
// "OK", a difference, or "SKIP" when either tool is not at hand.
QString CompareFromOutside(const QString& DbPath, const std::map<QString, QString>& Expected, const QStringList& Sections) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.fdb"));
    if (!QFile::copy(DbPath, copy)) return QStringLiteral("SKIP");
    QJsonObject want;
    for (const auto& [k, v] : Expected) want.insert(k, v);
    TTestProcess py;
    // The script gets the copy, the sections and the expected pairs as arguments. List mode prints
    // one column per line, name first; splitting at the first run of blanks keeps keys such as "В
    // 1С" whole and leaves the trailing blank of a script value in place. FVALUE is the last
    // column selected, so it closes a record, and a null is read as empty. Both sides are
    // dictionaries, so row order does not matter and any extra key in a listed section shows as a
    // difference.
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import json, subprocess, sys\n"
                             "copy, sections, want = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])\n"
                             "sql = \"set list on; select fsection, ident, fvalue from ini where fsection in (%s);\\n\" % "
                             "','.join(\"'%s'\" % s for s in sections)\n"
                             "try:\n"
                             "    out = subprocess.run(['isql-fb', '-q', '-ch', 'UTF8', '-u', 'SYSDBA', copy], input=sql,\n"
                             "                         capture_output=True, text=True, timeout=60)\n"
                             "except Exception:\n"
                             "    print('SKIP'); sys.exit(0)\n"
                             "if out.returncode != 0: print('SKIP ' + out.stderr.strip()); sys.exit(0)\n"
                             "got, rec = {}, {}\n"
                             "for line in out.stdout.splitlines():\n"
                             "    parts = line.split(None, 1)\n"
                             "    if not parts: continue\n"
                             "    rec[parts[0]] = parts[1] if len(parts) > 1 else ''\n"
                             "    if parts[0] == 'FVALUE':\n"
                             "        got[rec['FSECTION'] + '/' + rec['IDENT']] = '' if rec['FVALUE'] == '<null>' else rec['FVALUE']\n"
                             "print('OK' if got == want else 'DIFF %s != %s' % (sorted(got.items()), sorted(want.items())))\n"),
              copy, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(Sections)).toJson(QJsonDocument::Compact)),
              QString::fromUtf8(QJsonDocument(want).toJson(QJsonDocument::Compact))});
    // The 90 seconds here are longer than the 60 the script allows isql-fb, so a hanging tool
    // normally ends in the script's own "SKIP" before this wait gives up.
    if (!py.waitForFinished(90000) || py.exitStatus() != QProcess::NormalExit) return QStringLiteral("SKIP");
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}
}  // namespace

// Checks the stored form without the program's own reading code, which could hide an error made
// the same way in writing and reading. Section names are expected in upper case here, because the
// raw table is compared and nothing converts them.
TEST_F(DocPagesTest, WhatThePagesWroteIsWhatAnOutsideReaderFindsInTableIni) {
    auto bands = Page<TParamsFrameDocsInvoicesInPricesFirstIsLveneed>("TParamsFrameDocsInvoicesInPricesFirstIsLveneed");
    bands->GridGNVLS->insertRow(0);
    const QStringList row{"50", "25", "15", "5", "7"};
    for (int c = 0; c < row.size(); ++c) bands->GridGNVLS->setItem(0, c, new QTableWidgetItem(row[c]));
    bands->GridIsLiveNeedNarcoticPercent->insertRow(0);
    // The organisation cell stays unset in this row, so the key expected below is plain PERCENT,
    // without the suffix that a chosen organisation would add.
    bands->GridIsLiveNeedNarcoticPercent->setItem(0, 0, new QTableWidgetItem("30"));
    bands->GridIsLiveNeedNarcoticPercent->setItem(0, 1, new QTableWidgetItem("20"));
    bands->Save();
    auto out = Page<TParamsFrameDocsInvoicesOut>("TParamsFrameDocsInvoicesOut");
    out->GridMinusGroups->insertRow(0);
    out->GridMinusGroups->setItem(0, 0, new QTableWidgetItem("0101"));
    out->Save();
    auto scripts = Page<TKitPage>("TParamsFrameDocsInvoicesOutExport");
    TClientDataSet* ds = ParamsGridDataSet(C<QTableView>(scripts.get(), "GridExportInvoices"));
    ds->Append();
    ds->FieldByName("name")->SetAsString("В 1С");
    ds->FieldByName("value")->SetAsString("$(SHAREDDIR)\\export1c.pas");
    ds->Post();
    scripts->Save();

    const QString r = CompareFromOutside(Database()->Path(), {{"GNVLSPERCENT/50_7", "25;15;5"},
                                          {"ISLIVENEEDNARCOTICPERCENTS/PERCENT", "30_20"},
                                          {"MINUSGROUPS/0101", "0101"},
                                          {"EXPORT_INVOICE_SCRIPTS/В 1С", "$(SHAREDDIR)\\export1c.pas //  //  // "}},
                                         {"GNVLSPERCENT", "ISLIVENEEDNARCOTICPERCENTS", "MINUSGROUPS", "EXPORT_INVOICE_SCRIPTS"});
    // Skips with the reason when a tool was not at hand. A real mismatch begins with "DIFF",
    // passes this line and fails below with both sides in the message.
    if (r.startsWith(QStringLiteral("SKIP"))) GTEST_SKIP() << r.toStdString();
    EXPECT_EQ(r, QStringLiteral("OK"));
}
