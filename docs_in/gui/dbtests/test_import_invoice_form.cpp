// The import window on the demo shop, reached from the incoming invoice
// window's "Импорт" menu: a supplier's packet read by the supplier's settings,
// matched with the reference books, made into the invoice and saved with its
// register entry.
#include "InInvoiceFormFixture.h"
#include "docs_in/tests/ImportTestUtil.h"

#include "datamodule/LookupHooks.h"
#include "datamodule/OrgLookups.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "gridviews/TableCopy.h"
#include "gridviews/TableReader.h"
#include "scripting/Script.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportVariant.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/ImportVariantInstall.h"
#include "gridviews/ZnDBGrid.h"
#include "core/gui/FormUtils.h"
#include "core/gui/SmallComponents.h"
#include "core/gui/tests/FileDialogEnter.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

// Drives the import window through its actions and methods, then checks the outcome in the
// window's table, in the alerts gathered by the inherited prompt and in the database itself. A
// window opened from the invoice form is found among that form's children, so it is deleted before
// the form. Supplier settings, the storage chooser, the variant services, the main form and the
// application file name are shared by the tests of one process. A test that changes one of them
// sets it before the step that needs it and puts it back afterwards.
class ImportInvoiceFormTest : public InInvoiceFormTest {
protected:
    // Looks the supplier up by code, so no test depends on the id the demo shop gave it.
    static int64_t Supplier() { return Id(QStringLiteral("select id from orgs where code = 'SUP3'")); }
};

TEST_F(ImportInvoiceFormTest, PacketFromTheImportMenuIsMatchedMadeIntoTheInvoiceAndSaved)
{
    const int64_t org = Supplier();
    // The setting has to be there before NImportAuto is triggered; for a supplier without an
    // import way the same command ends in an alert, as the next test shows.
    TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant(1));
    TInInvoiceForm* f = NewForm();
    f->SetIDOrg(org);
    QStringList asked;
    // Answers in place of the file dialog. Caption and filter are joined with a bar, so one
    // comparison checks both texts and also that the file was asked for just once.
    f->AskImportFile = [&](const QString& caption, const QString&, const QString& filter) {
        asked << caption + QLatin1Char('|') + filter;
        return Fixture("packet_demo.zip");
    };
    // The menu's entries are there.
    ASSERT_NE(f->ImportPopup, nullptr);
    QStringList captions;
    for (QAction* a : f->ImportPopup->actions()) captions << a->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Открыть окно импорта накладных")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Автоматический импорт накладной (по индивидуальным настройкам поставщика)")));

    // Counted before the import, so the check is on one added entry whatever the demo shop already
    // holds.
    const int64_t entries = Id(QStringLiteral("select count(*) from import_invoices"));
    f->Action(QStringLiteral("NImportAuto"))->trigger();
    // Taken back right after the trigger and ahead of the ASSERT below, which would leave the test
    // early and let the setting reach the tests that expect a supplier without it.
    TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant());
    ASSERT_EQ(asked, QStringList{QStringLiteral("Укажите пакет с накладной|Пакеты с накладными (*.zip);;Все (*.*)")});
    auto* imp = f->findChild<TImportInvoiceForm*>();
    ASSERT_NE(imp, nullptr);
    // The window closes itself after a successful registration, and the test still asks it for
    // isVisible() then. Without this line Qt could already have deleted it.
    imp->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(imp->isVisible());
    EXPECT_EQ(Id(QStringLiteral("select count(*) from import_invoices")), entries + 1);  // kept with its packet
    // Kept for the end of the test, where both the open invoice and the saved in_invoices row must
    // point back to this entry.
    const int64_t entry = imp->Model().IDImportInvoice;
    ASSERT_NE(entry, 0);
    ASSERT_EQ(imp->Model().Table.RecordCount(), 2);
    EXPECT_TRUE(imp->HeaderText->toPlainText().contains(QStringLiteral("№=П-4711")));
    EXPECT_EQ(imp->LabBySum->text(), QStringLiteral("374,00"));

    // Matching fills ID_GOODS and the columns ending in _THIS. Both rows of the packet belong to
    // the same goods, so one code serves the whole loop.
    imp->findChild<QAction*>(QStringLiteral("NAnalyseAll"))->trigger();
    TDataSet& t = imp->Model().Table;
    for (t.First(); !t.Eof(); t.Next()) {
        EXPECT_EQ(t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), Goods("0101001"));
        EXPECT_FALSE(t.FieldByName(QStringLiteral("NAME_THIS"))->IsNull());
        EXPECT_FALSE(t.FieldByName(QStringLiteral("NAME_PRODUCER_THIS"))->IsNull());
    }
    // The filter tab: a column by its title and a value; the empty title shows every row.
    imp->FilterBy(QStringLiteral("серия"), QStringLiteral("AN-7"));
    // The filter changes RecordCount itself: one of the two rows has this series. It is lifted
    // again before the next step, which starts from the first row of the full list.
    EXPECT_EQ(t.RecordCount(), 1);
    imp->FilterBy(QString(), QString());
    EXPECT_EQ(t.RecordCount(), 2);

    // A refused quantity typed in the grid goes back into the register row.
    t.First();
    // The register row's own key, needed to read the posted quantity back by SQL and not from the
    // table that was just edited.
    const int64_t row = t.FieldByName(QStringLiteral("ID_IMPORT_INVOICES_ROWS"))->AsLargeInt();
    t.Edit();
    t.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->SetAsFloat(3);
    t.Post();
    EXPECT_DOUBLE_EQ(Value(QStringLiteral("select quantity_refused from import_invoices_rows where id = ?"), Variant(row)).ToDouble(), 3);

    // Runs only when the variable names a file, and checks nothing. Events are processed after the
    // resize so that the picture shows the window in its new size.
    if (const QString shot = qEnvironmentVariable("ORV_IMPORT_SHOT"); !shot.isEmpty()) {
        imp->resize(1180, 420);
        imp->Model().Table.First();
        QApplication::processEvents();
        imp->grab().save(shot);
    }

    // The storage is asked for (the register entry names none).
    QStringList storageAsked;
    // Answers the storage question raised while the invoice is being registered. The handler is
    // shared by the process and refers to local variables of this test, so it is removed straight
    // after the trigger.
    SetSelectOrgHandler([&](const TSelectOrgRequest& r) {
        storageAsked << r.Caption;
        return Storage();
    });
    imp->findChild<QAction*>(QStringLiteral("BtnRegisterInvoice"))->trigger();
    SetSelectOrgHandler(nullptr);
    EXPECT_EQ(storageAsked, QStringList{QStringLiteral("Укажите склад для накладной")});
    EXPECT_FALSE(imp->isVisible()) << prompt.Alerts.join('\n').toStdString();  // closed on success
    EXPECT_EQ(f->Doc().TaThis.RecordCount(), 2);
    f->Doc().TaThis.First();
    EXPECT_EQ(f->Doc().TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 7);  // 10 less 3 refused
    EXPECT_EQ(f->Doc().FIDImportInvoice, entry);
    EXPECT_EQ(f->EditNumberDocOrg->text(), QStringLiteral("П-4711"));
    EXPECT_EQ(f->IDOrg(), org);

    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    // Replaces whatever answers are left with twenty times yes, enough for the questions that
    // saving may ask.
    prompt.Answers.assign(20, true);
    f->Action(QStringLiteral("ActionSave"))->trigger();
    // The next query finds the invoice by this id, so going on with zero would only hide the
    // alerts that tell why saving failed.
    ASSERT_NE(f->Doc().FActiveID, 0) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(Id(QStringLiteral("select id_import_invoices from in_invoices where id = ?"), Variant(f->Doc().FActiveID)), entry);
    // The window is a child of f. Deleting it first takes it off the parent's list; after f it
    // would be deleted a second time.
    delete imp;
    f->CloseInvoice(true);
    delete f;
}

// Walks through the refusals in the order the command meets them: no supplier at all, then a
// supplier without an import setting. Neither click may leave an import window behind.
TEST_F(ImportInvoiceFormTest, AutomaticImportNeedsASupplierWithAnImportWay)
{
    TInInvoiceForm* f = NewForm();
    f->SetIDOrg(0);
    f->NImportAutoClick();
    EXPECT_TRUE(Alerted(QStringLiteral("Необходимо сначала указать поставщика")));
    f->SetIDOrg(Supplier());
    f->NImportAutoClick();
    EXPECT_TRUE(Alerted(QStringLiteral("Необходимо сначала настроить параметры автоматического импорта данного поставщика")));
    EXPECT_EQ(f->findChild<TImportInvoiceForm*>(), nullptr);

    // A row without matched goods has no card to edit.
    TImportInvoiceForm imp(nullptr);
    imp.SetPrompt(&prompt);
    // An empty record has no ID_GOODS, which is the state EditGoods has to refuse.
    imp.Model().Table.AppendRecord({});
    imp.EditGoods();
    EXPECT_TRUE(Alerted(QStringLiteral("Этот товар еще не согласован ни с одним номенклатурным кодом")));
    delete f;
}

// "Читать новый файл" that brings no rows says why, and the rows shown before
// stay.
TEST_F(ImportInvoiceFormTest, ReadingANewFileThatGivesNoRowsSaysWhy)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("накладная.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Column titles and no data, so the file itself agrees with the outcome expected in all
        // the cases: nothing to import.
        f.write("Наименование;Количество\n");
    }
    TImportInvoiceForm imp(nullptr);
    imp.SetPrompt(&prompt);
    // The row shown before. The count must still be 1 after each case, which proves that a failed
    // reading does not empty the table.
    imp.Model().Table.AppendRecord({});
    TImportVariantServices& s = ImportVariantServices();
    // One way for the reading to bring nothing. An empty Variant means no mapping was chosen, an
    // empty Read means no reader is installed, and Said is a part of the alert, not its whole
    // text.
    struct Case {
        const char* What;
        QString Variant;
        std::function<bool(const QString&, const QString&, TClientDataSet&)> Read;
        QString Said;
    };
    const Case cases[] = {
        {"no field mapping", QString(), nullptr, QStringLiteral("не задан вариант загрузки с сопоставлением полей")},
        {"no reader", QStringLiteral("Пульс"), nullptr,
         QStringLiteral("Не могу загрузить накладную из файла настроек: Пульс\nПодробности: ")},
        {"the reader fails", QStringLiteral("Пульс"),
         [](const QString&, const QString&, TClientDataSet&) -> bool { throw Exception(QStringLiteral("Неизвестный формат")); },
         QStringLiteral("Не могу загрузить накладную из файла настроек: Пульс\nПодробности: Неизвестный формат")},
        {"no rows in the file", QStringLiteral("Пульс"),
         [](const QString&, const QString&, TClientDataSet& t) {
             // Creates the table with a column but no records and reports success, so this case is
             // told from a reader's failure by the row count alone.
             t.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
             t.CreateDataSet();
             return true;
         },
         QStringLiteral("строк накладной в нем не найдено")},
    };
    // The mapping loads in the same way for all the cases, so they differ only in Variant and
    // Read. NAME on the right is the column the last reader creates.
    s.LoadMap = [](const QString&, QStringList& map) {
        map = QStringList{QStringLiteral("Наименование=NAME")};
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        prompt.Alerts.clear();
        s.ReadTable = c.Read;
        imp.CurrentFieldsVariantName = c.Variant;
        imp.ReadNewFile(file);
        // Exactly one alert per case, and an ASSERT because front() may not be called on an empty
        // list.
        ASSERT_EQ(prompt.Alerts.size(), 1);
        EXPECT_TRUE(prompt.Alerts.front().contains(c.Said)) << prompt.Alerts.front().toStdString();
        EXPECT_TRUE(Alerted(QStringLiteral("Ошибка при приеме:")));
        EXPECT_EQ(imp.Model().Table.RecordCount(), 1);
    }
    // The services are one object for the whole process; an empty one drops the readers set here.
    s = TImportVariantServices();
}

// The import window's own file dialogs, typed into as a user does: Enter on
// the completer's list takes the packet, with the main window's
// strip of window buttons watching the focus all the while.
TEST_F(ImportInvoiceFormTest, EnterInTheImportFileDialogsTakesTheTypedFile)
{
    // Declared before the import window, its child, so the child on the stack is destroyed first.
    // In the other order the parent would try to delete an object it does not own.
    QMainWindow main;
    auto* strip = new QWidget(&main);
    main.resize(800, 600);
    main.show();
    SetMainForm(&main);
    CheckWinButtons(strip);
    QTemporaryDir dir;
    // The folder holds this one file, so the typed beginning "пак" can be completed in one way
    // only.
    ASSERT_TRUE(QFile::copy(Fixture("packet_demo.zip"), dir.filePath(QStringLiteral("пакет_4711.zip"))));

    TImportInvoiceForm imp(&main);
    imp.SetPrompt(&prompt);
    imp.show();
    TFileDialogEnter user;
    // Armed before the import call: with an empty path the call asks for the file itself, and the
    // typing must already be prepared by then.
    user.Arm(dir.path() + QStringLiteral("/пак"));
    imp.ImportInvoiceFromOrvantaPackage(QString(), false);
    user.WaitDone();
    EXPECT_TRUE(user.CompleterShown);
    EXPECT_EQ(user.Title, QStringLiteral("Укажите пакет с накладной"));
    EXPECT_EQ(imp.Model().Table.RecordCount(), 2) << prompt.Alerts.join('\n').toStdString();

    // "Читать новый файл": the file is taken; no variant, so the window says so.
    prompt.Alerts.clear();
    imp.CurrentFieldsVariantName.clear();
    // A fresh helper, so the title and the completer flag of the first dialog cannot satisfy the
    // checks on the second.
    TFileDialogEnter again;
    again.Arm(dir.path() + QStringLiteral("/пак"));
    imp.ReadNewFile();
    again.WaitDone();
    EXPECT_TRUE(again.CompleterShown);
    EXPECT_EQ(again.Title, QStringLiteral("Читать новый файл"));
    EXPECT_TRUE(Alerted(QStringLiteral("пакет_4711.zip не прочитан"))) << prompt.Alerts.join('\n').toStdString();
    // Lets events still waiting from the dialogs run while the main window is registered; after
    // that the pointer is cleared, because main ends with this test.
    QApplication::processEvents();
    SetMainForm(nullptr);
}

// A supplier's FoxPro file read by the table-file reader under the
// supplier's saved variant: "Импорт" → automatic import by the supplier's
// settings fills the import window with the file's rows.
TEST_F(ImportInvoiceFormTest, SupplierDbfIsReadByASavedVariantFromTheImportMenu)
{
    // The test before last leaves the services empty, so the real reader and the services for
    // saved variants are installed here.
    InstallTableReader();
    InstallImportVariantServices();
    QTemporaryDir data;
    // Set before the variant is saved and read, so that the application's file name points into
    // the temporary folder; it is put back below.
    SetAppFileName(data.filePath(QStringLiteral("orvcash")));
    const QString file = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/gridviews/tests/data/readtable/foxpro_866.dbf");
    TReadTableSettings settings;
    settings.Driver = 3;
    // The left side is the title of an invoice field, the right side the file's column.
    // "Количество=QNT" thus brings QNT into QUANTITY, which the last check reads as 3.0 in the
    // second row.
    SaveReadTableVariant(QStringLiteral("Пульс DBF"), tsLocal, settings, file,
                         {QStringLiteral("Наименование=NAME"), QStringLiteral("Цена=PRICE"), QStringLiteral("Количество=QNT")});
    const int64_t org = Supplier();
    // The supplier refers to the variant by name, so the text must equal the name it was saved
    // under.
    TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesVariant"), Variant(QStringLiteral("Пульс DBF")));
    TInInvoiceForm* f = NewForm();
    f->SetIDOrg(org);
    f->AskImportFile = [&](const QString&, const QString&, const QString&) { return file; };
    f->Action(QStringLiteral("NImportAuto"))->trigger();

    // The same file from a Pascal script: the invoice goes into the register.
    const int64_t entries = Id(QStringLiteral("select count(*) from import_invoices"));
    TfsScript script;
    script.AddRTTI();
    // The supplier's id and the file's path go into the script as arguments, and the text is split
    // because the script takes its source as a list of lines.
    script.Lines = QStringLiteral("begin\n  ImportInvoice(%1, '%2');\nend.").arg(org).arg(file).split(QLatin1Char('\n'));
    ASSERT_TRUE(script.Compile()) << script.ErrorMsg.toStdString();
    script.Execute();
    EXPECT_TRUE(script.ErrorMsg.isEmpty()) << script.ErrorMsg.toStdString();
    EXPECT_EQ(Id(QStringLiteral("select count(*) from import_invoices")), entries + 1);

    // The supplier's setting and the application's file name are put back before the ASSERTs on
    // the window can end the test.
    TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesVariant"), Variant());
    SetAppFileName(QString());
    auto* imp = f->findChild<TImportInvoiceForm*>();
    ASSERT_NE(imp, nullptr);
    imp->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(prompt.Alerts.isEmpty()) << prompt.Alerts.join(u'\n').toStdString();
    TClientDataSet& rows = imp->Model().Table;
    ASSERT_EQ(rows.RecordCount(), 3);
    rows.First();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Аспирин"));
    rows.Next();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Бинт стерильный"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("QUANTITY"))->AsFloat(), 3.0);
    delete imp;
    delete f;
}
