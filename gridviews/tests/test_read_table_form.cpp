// The window "Прием файла": driver by extension, CSV defaults, panels, the
// tab/delimiter coupling, preview, the test read, variants kept and
// restored, and the modal dialog with its remembered folder.
#include "gridviews/tests/test_trees_app.h"

#include "cmake/orv_test_paths.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/SettingsHooks.h"
#include "core/gui/ReadTableDialog.h"
#include "gridviews/ReadTableForm.h"
#include "gridviews/TableCopyForms.h"
#include "gridviews/TableReader.h"
#include "gridviews/ZnDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

QString FormFixture(const QString& Name) { return ORV_TEST_DATA_DIR + QStringLiteral("/readtable/") + Name; }

// Gives each test its own data and temporary folders and records the hints as text. The hint
// handler, the dialog hooks and the folder settings live outside the fixture, so what SetUp or a
// test body installs there has to be undone in TearDown.
class ReadTableWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTableReader();
        RegisterReadTableForms();
        SetAppFileName(data.filePath(QStringLiteral("orvcash")));
        SetLocalTempDirSetting(temp.path());
        // An alert is stored as header, bar and message, with E: in front for mtError only. A
        // plain notice with an empty header becomes "|Вариант сохранен", and an error headed
        // "Ошибка" starts with "E:Ошибка|". The handler captures this, so it must not outlive the
        // fixture object.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType Type) {
            alerts.append((Type == mtError ? QStringLiteral("E:") : QString()) + Header.trimmed() + u'|' + Msg);
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler(nullptr);
        // The hooks are static, and some of them hold references to locals of a test body. Left in
        // place, a dialog of the next test would call into variables that no longer exist.
        TReadTableForm::StoreDialogHook = nullptr;
        TReadTableForm::ExecHook = nullptr;
        SetLocalTempDirSetting(QString());
        SetAppFileName(QString());
        ApplySharedDir(QString());
    }
    QTemporaryDir data, temp;
    QStringList alerts;
};

}  // namespace

TEST_F(ReadTableWindow, DriverByExtensionPanelsAndPreview)
{
    struct Case {
        const char* File;
        int Driver;
        bool Text, XlsTxt, Xls, Dbf;
        const char* InPreview;
    };
    // Drivers 5 and 7 share XlsTxtPanel, and each adds a panel of its own: TextPanel for the CSV,
    // XlsPanel for price.xls. goods.db and price.xlsx show none of the four. The CSV fragment
    // keeps its doubled quotes and semicolons, so a text is previewed raw, not split into fields.
    const Case cases[] = {
        {"foxpro_866.dbf", 3, false, false, false, true, "  NAME  PRICE"},
        {"goods.db", 1, false, false, false, false, "  Аспирин"},
        {"price.xlsx", 0, false, false, false, false, "  Наименование  Цена"},  // "Универсальный" stays
        {"price.xls", 7, false, true, true, false, "  Бинт стерильный  0,75"},
        {"price.csv", 5, true, true, false, false, "\"Аспирин \"\"Байер\"\"\";12,50;10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TReadTableForm form;
        // isVisible is true for a child only when its window is shown too, so without this the
        // panel checks that expect true would fail.
        form.show();
        // price.xls starts from driver 5 instead of the initial one, so reaching 7 shows that a
        // new file name replaces a driver chosen earlier.
        if (c.Driver == 7) form.DriverBox->setCurrentIndex(5);
        form.SetFileName(FormFixture(QString::fromUtf8(c.File)));
        EXPECT_EQ(form.DriverBox->currentIndex(), c.Driver);
        EXPECT_EQ(form.TextPanel->isVisible(), c.Text);
        EXPECT_EQ(form.XlsTxtPanel->isVisible(), c.XlsTxt);
        EXPECT_EQ(form.XlsPanel->isVisible(), c.Xls);
        EXPECT_EQ(form.DbfPanel->isVisible(), c.Dbf);
        EXPECT_TRUE(form.PreviewMemo->toPlainText().contains(QString::fromUtf8(c.InPreview)))
            << form.PreviewMemo->toPlainText().toStdString();
        EXPECT_TRUE(form.BtnOpen->isEnabled());
        EXPECT_FALSE(form.BtnAccept->isEnabled());  // not modal
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();

    // A preview shows at most 11 rows under the names; a text its first 10 lines.
    TReadTableForm form;
    form.SetFileName(data.filePath(QStringLiteral("none.dbf")));
    EXPECT_FALSE(form.BtnOpen->isEnabled());
    EXPECT_EQ(form.Pages->currentIndex(), 0);
}

TEST_F(ReadTableWindow, CsvDefaultsAndTabDelimiterCoupling)
{
    TReadTableForm form;
    form.SetFileName(FormFixture(QStringLiteral("price.csv")));
    EXPECT_FALSE(form.CheckTab->isChecked());
    EXPECT_EQ(form.DelimiterBox->currentText(), QStringLiteral(";"));
    QStringList items;
    for (int i = 0; i < form.DelimiterBox->count(); ++i) items.append(form.DelimiterBox->itemText(i));
    EXPECT_TRUE(items.contains(QStringLiteral(";")));
    EXPECT_TRUE(items.contains(QStringLiteral("\"")));
    EXPECT_FALSE(items.contains(QStringLiteral("А")));

    // The coupling works both ways. Ticking the tab empties the delimiter, typing a comma clears
    // the tick, and emptying the delimiter by hand ticks the tab again.
    form.CheckTab->setChecked(true);
    EXPECT_TRUE(form.DelimiterBox->currentText().isEmpty());
    form.DelimiterBox->setEditText(QStringLiteral(","));
    EXPECT_FALSE(form.CheckTab->isChecked());
    form.DelimiterBox->setEditText(QString());
    EXPECT_TRUE(form.CheckTab->isChecked());
}

// The scenario of a user: a FoxPro file, a test read, the settings saved as
// a local variant (its field map kept) and restored into a fresh window.
TEST_F(ReadTableWindow, TestReadAndVariantRoundTrip)
{
    const QString file = FormFixture(QStringLiteral("foxpro_866.dbf"));
    {
        TReadTableForm form;
        form.show();
        form.SetFileName(file);
        EXPECT_EQ(form.DriverBox->currentText(), QStringLiteral("DBF - файлы FoxPro (через BDE)"));
        form.BtnOpen->click();
        EXPECT_EQ(form.Pages->currentIndex(), 1);
        EXPECT_EQ(form.Pages->tabText(1), QStringLiteral("Данные"));
        EXPECT_EQ(form.Table()->RecordCount(), 3);
        EXPECT_EQ(form.Grid->Columns().Count(), 5);
        EXPECT_EQ(form.Grid->model()->columnCount(), 5);
        EXPECT_EQ(form.RecNoLabel->text(), QStringLiteral("1 / 3"));

        form.DecodeDbfBox->setCurrentIndex(4);
        // An entry is target=source. On saving it becomes a line of the FIELDS section with
        // Наименование as key and NAME as value, which is read back below.
        form.Model.Fields = {QStringLiteral("Наименование=NAME")};
        form.VariantBox->setEditText(QStringLiteral("Фокс"));
        // Starts at the value that is not expected, so tsLocal after the click proves that the
        // hook ran and that the dialog proposed the local store.
        TTab2TabStore offered = tsShared;
        // The hook stands in for running the dialog: it makes the choice and returns the dialog
        // code. It refers to offered, which ends with this block, so the second window must not
        // save while this hook is installed.
        TReadTableForm::StoreDialogHook = [&](TznTable2TableConfirmDirTypeForm& d) {
            offered = d.Store();
            EXPECT_FALSE(d.CheckDBGlobal->isEnabled());  // no file catalogue here
            d.CheckLocal->setChecked(true);
            return int(QDialog::Accepted);
        };
        form.BtnSave->click();
        EXPECT_EQ(offered, tsLocal);
        EXPECT_TRUE(alerts.contains(QStringLiteral("|Вариант сохранен"))) << alerts.join(u'\n').toStdString();
        EXPECT_GE(form.VariantBox->findText(QStringLiteral("Фокс")), 0);
    }
    // The variant is read back as text and parsed as an ini file, so the stored form is checked
    // apart from the window that restores it. The driver is kept as its index.
    TMemIniFile saved;
    saved.SetText(LoadTableCopyVariantText(QStringLiteral("Фокс")));
    EXPECT_EQ(saved.ReadString(QStringLiteral("common"), QStringLiteral("driver"), QString()), QStringLiteral("3"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("FIELDS"), QStringLiteral("Наименование"), QString()), QStringLiteral("NAME"));

    TReadTableForm fresh;
    // The CSV puts this window on driver 5, so the 3 seen after SetVariant has to come from the
    // variant. The assertion below stops the test if that starting point is wrong.
    fresh.SetFileName(FormFixture(QStringLiteral("price.csv")));
    ASSERT_EQ(fresh.DriverBox->currentIndex(), 5);
    fresh.SetVariant(QStringLiteral("Фокс"));
    EXPECT_EQ(fresh.DriverBox->currentIndex(), 3);
    EXPECT_EQ(fresh.DecodeDbfBox->currentIndex(), 4);
    EXPECT_EQ(fresh.Model.Fields, QStringList{QStringLiteral("Наименование=NAME")});

    // Deleting asks nothing; a name not in the list only warns.
    fresh.VariantBox->setEditText(QStringLiteral("нет такого"));
    fresh.BtnDelete->click();
    EXPECT_TRUE(alerts.last().endsWith(QStringLiteral("Не указан вариант, который требуется удалить")));
    fresh.SetVariant(QStringLiteral("Фокс"));
    fresh.BtnDelete->click();
    EXPECT_LT(fresh.VariantBox->findText(QStringLiteral("Фокс")), 0);
    EXPECT_TRUE(LoadTableCopyVariantText(QStringLiteral("Фокс")).isEmpty());
}

// A failed save shows "Ошибка", not "Вариант сохранен"; a bad name is refused.
TEST_F(ReadTableWindow, SaveErrorsAreShown)
{
    TReadTableForm form;
    form.SetFileName(FormFixture(QStringLiteral("price.csv")));
    TReadTableForm::StoreDialogHook = [](TznTable2TableConfirmDirTypeForm& d) {
        d.CheckGlobal->setChecked(true);  // no shared folder is set
        return int(QDialog::Accepted);
    };
    // The first name is well formed and fails because the chosen store has no folder; the second
    // carries a path. Each must end in exactly one error alert, and clearing the list on each pass
    // keeps the earlier name out of the count.
    for (const char* name : {"общий", "../evil"}) {
        alerts.clear();
        form.VariantBox->setEditText(QString::fromUtf8(name));
        form.BtnSave->click();
        ASSERT_EQ(alerts.size(), 1) << name;
        EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("E:Ошибка|"))) << alerts[0].toStdString();
    }
    EXPECT_FALSE(QFile::exists(GetAppDataFolder() + QStringLiteral("evil.ini")));
}

TEST_F(ReadTableWindow, DialogAcceptsOrLeavesTheCallerAlone)
{
    const QString ini = GetAppDataFolder() + QStringLiteral("readtables.ini");
    TClientDataSet cds;
    cds.FieldDefs.Add(QStringLiteral("KEEP"), ftInteger);
    cds.CreateDataSet();
    cds.AppendRecord({5});
    QString variant;
    const QString remembered0 = data.path();
    {
        TIniFile before(ini);
        // The key is var followed by the caller's name, here invoiceloader_1, so each caller name
        // remembers a folder of its own.
        before.WriteString(QStringLiteral("common"), QStringLiteral("varinvoiceloader_1"), remembered0);
        before.UpdateFile();
    }
    const QByteArray iniBefore = [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // The hook replaces the modal loop, and its return value is the answer of the dialog.
    // BtnAccept is enabled here, unlike in the window opened with show in the first test.
    TReadTableForm::ExecHook = [&](TReadTableForm& f) {
        EXPECT_TRUE(f.BtnAccept->isEnabled());
        EXPECT_EQ(f.Model.StartFolder, remembered0);  // the picker starts where the caller last took a file
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ReadTableDialog(&cds, FormFixture(QStringLiteral("foxpro_866.dbf")), QStringLiteral("ID"), QString(),
                                 QStringLiteral("invoiceloader_1"), variant));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("KEEP"))->AsInteger(), 5);
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), iniBefore);
    }

    // Pressing the real button and returning the form's own result means that the dialog counts as
    // accepted only if the button closes it that way.
    TReadTableForm::ExecHook = [](TReadTableForm& f) {
        f.BtnAccept->click();
        return f.result();
    };
    ASSERT_TRUE(ReadTableDialog(&cds, FormFixture(QStringLiteral("foxpro_866.dbf")), QStringLiteral("ID"), QString(),
                                QStringLiteral("invoiceloader_1"), variant));
    // After acceptance the caller's dataset holds the 3 rows of the file in place of its own, and
    // the field name passed as the third argument comes first.
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.Fields(0)->FieldName(), QStringLiteral("ID"));
    // The folder of the accepted file, not the one the picker started in.
    TIniFile remembered(ini);
    EXPECT_EQ(remembered.ReadString(QStringLiteral("common"), QStringLiteral("varinvoiceloader_1"), QString()),
              QFileInfo(FormFixture(QStringLiteral("foxpro_866.dbf"))).absolutePath());

    // The rows copied into a desktop table of a folder.
    const QString table = ReadTableDialogToTable(data.path(), FormFixture(QStringLiteral("foxpro_866.dbf")), QString(),
                                                 QString(), QStringLiteral("x"), variant);
    // The accepting hook is still installed, so the copy above also went through without a user.
    // The value returned is the path of the new table.
    EXPECT_TRUE(QFileInfo(table).fileName().startsWith(QStringLiteral("zn_"))) << table.toStdString();
    EXPECT_TRUE(QFile::exists(table));
}

// Saving under a name the other store already has makes a second entry.
TEST_F(ReadTableWindow, SameNameInAnotherStoreIsASecondEntry)
{
    QTemporaryDir shared;
    ApplySharedDir(shared.path() + u'/');
    TReadTableForm form;
    form.SetFileName(FormFixture(QStringLiteral("price.csv")));
    // Local is saved first, then shared. Both entries stay in the list, the shared one marked with
    // " -(общ)", and the box is left on the entry saved last.
    for (const bool local : {true, false}) {
        TReadTableForm::StoreDialogHook = [local](TznTable2TableConfirmDirTypeForm& d) {
            (local ? d.CheckLocal : d.CheckGlobal)->setChecked(true);
            return int(QDialog::Accepted);
        };
        form.VariantBox->setEditText(QStringLiteral("Прайс"));
        form.BtnSave->click();
    }
    EXPECT_GE(form.VariantBox->findText(QStringLiteral("Прайс")), 0);
    EXPECT_GE(form.VariantBox->findText(QStringLiteral("Прайс -(общ)")), 0);
    EXPECT_EQ(form.VariantBox->currentText(), QStringLiteral("Прайс -(общ)"));
    // Cancelling the store choice saves nothing.
    TReadTableForm::StoreDialogHook = [](TznTable2TableConfirmDirTypeForm&) { return int(QDialog::Rejected); };
    form.VariantBox->setEditText(QStringLiteral("Другой"));
    form.BtnSave->click();
    EXPECT_LT(form.VariantBox->findText(QStringLiteral("Другой")), 0);
}
