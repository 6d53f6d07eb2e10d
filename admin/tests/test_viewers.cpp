/*
 * Drives the administrator's viewing, dictionary and import windows without a screen, setting
 * their widgets from code and reading back labels, grids and datasets. The Firebird tests share
 * one table, VIEW_T, and compare what a form sees in its own transaction with what a second
 * connection sees. The desktop tests build small dBase and Paradox files in temporary folders and
 * reach most of them through aliases. Callbacks such as AskFailedTransaction and AskContinue
 * answer in place of dialogs. Hint and exception handlers and aliases are process-wide, so a test
 * that sets one must clear it before its locals go away.
 */
#include "core/ComponentUtils.h"
#include "core/Dbf.h"
#include "core/DesktopTables.h"
#include "core/ErrorHandler.h"
#include "core/Paradox.h"
#include "db/FbQueryDataSet.h"
#include "db/testing/DbTestFixture.h"
#include "admin/DesktopTablesForms.h"
#include "admin/ExcelImportForm.h"
#include "admin/FBtaSeeForm.h"
#include "admin/MakeDDForm.h"
#include "admin/MytaSee.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Creates the one QApplication that widgets need; later calls find qApp set and do nothing. The
// arguments are static because QApplication keeps references to them for its whole life. The
// platform must be chosen before construction, and a value already in the environment wins.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

// Alerts shown during a test.
struct Hints {
    // In order of arrival, so tests can check the first message by index.
    QStringList texts;
    Hints() {
        // The lambda holds this, so the object must stay where it was built while the handler is
        // registered. Declaring it before the form also records messages raised while the form is
        // being destroyed.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            texts << Msg;
            return nullptr;
        });
    }
    // Clears the handler before texts is destroyed. It does not restore an earlier handler, so two
    // of these must not be nested.
    ~Hints() { SetHintHandler(nullptr); }
};

// Reads the first column of the first row in a fresh transaction on the given connection, so
// uncommitted work of another attachment is not seen. The value is taken before the query closes.
// Callers pass count(*), which yields one row even when nothing matches.
Variant Count(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    Variant v = q.FieldValue(0);
    q.Close();
    tr.Commit();
    return v;
}

class ViewerTest : public DbTest {
public:
    // Hides the base version, so it has to call it first to have a database for Exec. The table is
    // made once for the suite: rows committed by one test remain for the next, and new tests need
    // ids other than 1, 101 to 103 and 200.
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        Exec(QStringLiteral("create table VIEW_T (ID integer not null primary key, NAME varchar(20))"));
        Exec(QStringLiteral("insert into VIEW_T values (1, 'один')"));
    }
};

}  // namespace

TEST_F(ViewerTest, WorksOnAnAttachmentOfItsOwn) {
    EnsureApp();
    Hints hints;
    TFBtaSeeForm form(nullptr, DB());
    ASSERT_TRUE(form.Database()->Connected());
    EXPECT_NE(form.Database(), DB());
    // Differing pointers would only prove two wrapper objects; differing attachment ids prove two
    // server connections, on which the visibility checks in the later tests rest.
    EXPECT_NE(form.Database()->AttachmentID(), DB()->AttachmentID());
    EXPECT_GE(form.FileEdit->findText("VIEW_T"), 0);
    EXPECT_GE(form.FileEdit->findText("RDB$RELATIONS"), 0);  // system tables too
    EXPECT_EQ(form.windowTitle(), "(ZN) - Просмотр данных Firebird");
    // Nothing started yet.
    form.Commit();
    EXPECT_EQ(hints.texts.value(0), "Трансакция не была открыта");
}

TEST_F(ViewerTest, OpensListedTablesOnlyAndWritesThroughItsTransaction) {
    EnsureApp();
    Hints hints;
    TFBtaSeeForm form(nullptr, DB());
    // The text starts with a real table name but is not itself a listed name, so it must be
    // refused as a whole and nothing opened.
    form.FileEdit->setCurrentText("VIEW_T; delete from VIEW_T");
    form.OpenTable();
    EXPECT_FALSE(form.Table()->Active());
    EXPECT_TRUE(form.MemoLOG->toPlainText().contains("Таблица не найдена"));

    form.FileEdit->setCurrentText("VIEW_T");
    form.OpenTable();
    ASSERT_TRUE(form.Table()->Active());
    // Only the row inserted by the suite setup is expected; the tests that commit further rows
    // come later.
    EXPECT_EQ(form.Table()->RecordCount(), 1);
    // Post writes inside the form's transaction, so the count over DB() stays 0 until Commit and
    // is 1 after it.
    form.Table()->Edit();
    form.Table()->FieldByName("NAME")->SetAsString("первый");
    form.Table()->Post();
    // Not visible to others until committed.
    EXPECT_EQ(Count(DB(), "select count(*) from VIEW_T where NAME = 'первый'").ToInt(), 0);
    form.Commit();
    EXPECT_EQ(Count(DB(), "select count(*) from VIEW_T where NAME = 'первый'").ToInt(), 1);
    EXPECT_TRUE(hints.texts.contains("Трансакция подтверждена"));
}

// A failed statement leaves the choice to the administrator: roll back,
// commit the work done before it, or keep the transaction open.
TEST_F(ViewerTest, FailedStatementEndsTheTransactionAsTheUserChooses) {
    EnsureApp();
    Hints hints;
    struct Case { int answer; int visible; bool stillOpen; };
    // Each case gives the answer, the rows visible to others and whether the transaction survives.
    // Answer 1 rolls back, so 0 rows; 2 commits the earlier insert, so 1 row; 5 keeps it open, so
    // still 0 rows, because nothing was committed.
    const Case cases[] = {{1, 0, false}, {2, 1, false}, {5, 0, true}};
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TFBtaSeeForm form(nullptr, DB());
        QString asked;
        form.AskFailedTransaction = [&](const QString& text) { asked = text; return c.answer; };
        form.AskOpenTransaction = [](const QString&) { return 2; };
        // Raised before use, so the cases insert 101, 102 and 103 and never collide on the primary
        // key.
        ++id;
        form.Memo->setPlainText(QStringLiteral("insert into VIEW_T values (%1, 'x')").arg(id));
        form.ExecSQL();
        EXPECT_TRUE(form.TransAction()->Active());
        // A successful statement leaves its transaction open without asking; only the failing one
        // below may raise the question.
        EXPECT_TRUE(asked.isEmpty());
        form.Memo->setPlainText("insert into NO_SUCH_TABLE values (1)");
        form.ExecSQL();
        EXPECT_TRUE(asked.startsWith("Запрос не выполнен:"));
        EXPECT_EQ(form.TransAction()->Active(), c.stillOpen);
        EXPECT_EQ(Count(DB(), QStringLiteral("select count(*) from VIEW_T where ID = %1").arg(id)).ToInt(), c.visible);
        EXPECT_TRUE(form.MemoLOG->toPlainText().contains("ExecSQL: финиш: "));
        // Ends the kept transaction here, so row 103 is dropped and the form has no open work when
        // it is destroyed.
        if (c.stillOpen) form.Rollback();
    }
}

// What the user typed wrong is told in a warning headed with the window's
// title; the program-error window is kept for faults.
TEST_F(ViewerTest, UserMistakesAreWarningsNotProgramErrors) {
    EnsureApp();
    QStringList warnings, faults;
    // Hints keeps only the message text; this handler also needs the header and type, to tell a
    // warning from other alerts and to check its title.
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType T) -> QObject* {
        if (T == mtWarning) warnings << Header + "|" + Msg;
        return nullptr;
    });
    SetGlobalExceptionHandler([&](QObject*, const Exception& E) { faults << E.Message(); });
    {
        // The inner block destroys the form while both handlers and the lists they write to still
        // exist.
        TFBtaSeeForm form(nullptr, DB());
        // Answers for the failing statements below, so that no dialog waits for a user.
        form.AskFailedTransaction = [](const QString&) { return 1; };
        const QString title = form.windowTitle() + "|";
        form.FileEdit->setCurrentText("NO_SUCH_TABLE");
        form.OpenTable();
        EXPECT_EQ(warnings.value(0), title + "Таблица не найдена: NO_SUCH_TABLE");
        form.Memo->setPlainText("selec * from VIEW_T");
        form.OpenQuery();
        EXPECT_TRUE(warnings.value(1).startsWith(title)) << warnings.value(1).toStdString();
        form.Memo->setPlainText("update NO_SUCH_TABLE set X = 1");
        form.ExecSQL();
        EXPECT_TRUE(warnings.value(2).contains("NO_SUCH_TABLE")) << warnings.value(2).toStdString();
        form.FileEdit->setCurrentText("VIEW_T");
        form.OpenTable();
        ASSERT_TRUE(form.Table()->Active());
        // The comparison lacks its right-hand side, so the expression cannot be parsed. The table
        // must be open first, since the filter applies to it.
        form.FilterEdit->setText("NAME = ");
        form.ApplyFilter();
        EXPECT_TRUE(warnings.value(3).contains("Ошибка в выражении фильтра")) << warnings.value(3).toStdString();
        // Four mistakes give exactly four warnings: unknown table, bad query, failed update, bad
        // filter. A mistake reported twice would break this count and shift the indexes above.
        EXPECT_EQ(warnings.size(), 4);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('|').toStdString();
        form.AskOpenTransaction = [](const QString&) { return 2; };
    }
    // A lost connection is a fault, wherever it happens.
    HandleUserInputError(nullptr, EDatabaseError("connection lost", FbCodes::NetworkError));
    // The network error code sends the exception to the global handler instead of a warning, even
    // though it came through the user-input path.
    EXPECT_EQ(faults, QStringList{"connection lost"});
    SetGlobalExceptionHandler({});
    SetHintHandler(nullptr);
}

TEST_F(ViewerTest, ClosingWithOpenWorkAsksFirst) {
    EnsureApp();
    Hints hints;
    auto* form = new TFBtaSeeForm(nullptr, DB());
    int asked = 0;
    // The first call makes asked 1 and returns 5, which refuses the close; the second returns 1,
    // which commits. The numbers differ in meaning from AskFailedTransaction, where 1 rolls back.
    form->AskOpenTransaction = [&](const QString&) { return ++asked == 1 ? 5 : 1; };
    form->Memo->setPlainText("insert into VIEW_T values (200, 'закрытие')");
    form->ExecSQL();
    form->show();
    EXPECT_FALSE(form->close());  // kept open on the third answer
    EXPECT_TRUE(form->close());   // committed on the first
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Count(DB(), "select count(*) from VIEW_T where ID = 200").ToInt(), 1);
    QApplication::processEvents();
}

TEST(DesktopViewer, ChoosesTheEngineByExtension) {
    EnsureApp();
    QTemporaryDir dir;
    {
        // The writer is destroyed at the end of this block, before the file is copied and opened
        // by the form.
        TDbf d;
        d.TableName = dir.filePath("goods.dbf");
        d.FieldDefs.Add("NAME", ftString, 10);
        d.CreateTable();
        d.AppendRecord({"мыло"});
    }
    // Same content under an upper-case extension, so the choice of engine must ignore letter case.
    QFile::copy(dir.filePath("goods.dbf"), dir.filePath("UPPER.DBF"));
    SetAlias("VIEWDIR", dir.path());
    TMytaSee form;
    form.EditAlias->setCurrentText("VIEWDIR");
    for (const char* name : {"goods.dbf", "UPPER.DBF"}) {
        SCOPED_TRACE(name);
        form.FileEdit->setText(name);
        EXPECT_EQ(form.LabExists->text(), "Ok!");
        // The box picks the dataset for the same file: checked gives Dbf1, unchecked gives
        // ThisTable. Current must follow each reopening.
        form.CheckUseTDBF->setChecked(true);
        form.OpenTable();
        EXPECT_EQ(form.Current(), form.Dbf1());
        form.CheckUseTDBF->setChecked(false);
        form.OpenTable();
        ASSERT_NE(form.Current(), nullptr);
        EXPECT_EQ(form.Current(), form.ThisTable());
        EXPECT_EQ(form.Current()->FieldByName("NAME")->AsString(), "мыло");
    }
    form.FileEdit->setText("none.db");
    EXPECT_EQ(form.LabExists->text(), "??");
    // Switching "Запрос редактируемый" with no query open keeps it closed.
    form.CloseAll();
    form.CheckLifeQuery->setChecked(true);
    EXPECT_EQ(form.Current(), nullptr);
    DeleteAlias("VIEWDIR");
}

TEST(DataDictionary, ListsFieldsAndIndexesOfTheAliasTables) {
    EnsureApp();
    QTemporaryDir dir;
    {
        TParadoxTable p;
        p.TableName = dir.filePath("keyed.db");
        p.FieldDefs.Add("CODE", ftInteger);
        p.FieldDefs.Add("NAME", ftString, 30);
        // Makes the first field, CODE, the primary key; the single row expected in the index grid
        // comes from this.
        p.KeyFieldCount = 1;
        p.CreateTable();
        TDbf d;
        d.TableName = dir.filePath("plain.dbf");
        d.FieldDefs.Add("NOTE", ftString, 12);
        d.CreateTable();
        QFile bad(dir.filePath("broken.db"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // Has a table's extension but no valid header, so the walk lists it and then fails to read
        // it. The file is flushed when the block ends.
        bad.write("not a table");
    }
    SetAlias("DDDIR", dir.path());
    TMakeDDForm form;
    QStringList errors;
    // With AskContinue set, a read failure must arrive there as a question; reaching this callback
    // fails the test.
    form.OnTableError = [&](const QString& t) { ADD_FAILURE() << t.toStdString(); };
    form.AskContinue = [&](const QString& t) { errors << t; return false; };
    form.SetAlias("DDDIR");
    EXPECT_FALSE(form.Analyse());  // "Нет" stops the walk after the table that cannot be read
    EXPECT_EQ(errors.size(), 1);
    errors.clear();
    form.AskContinue = [&](const QString& t) { errors << t; return true; };
    form.SetAlias("DDDIR");
    ASSERT_TRUE(form.Analyse());
    // The unreadable file is counted too: keyed.db, plain.dbf and broken.db.
    EXPECT_EQ(form.LabCount->text(), "3");
    ASSERT_EQ(errors.size(), 1);  // the walk goes on after a table that cannot be read
    EXPECT_TRUE(errors[0].startsWith("Ошибка при чтении таблицы: broken.db\r\n\r\n"));
    EXPECT_TRUE(errors[0].endsWith("\r\n\r\nПродолжить?"));
    auto select = [&](const QString& name) {
        // Changing the current item is what refills both grids. A name that is not found gives a
        // null item, and the row checks that follow would then fail.
        form.ListBox->setCurrentItem(form.ListBox->findItems(name, Qt::MatchExactly).value(0));
    };
    select("keyed.db");
    ASSERT_EQ(form.GridFields->rowCount(), 2);
    EXPECT_EQ(form.GridFields->item(0, 0)->text(), "CODE");
    EXPECT_EQ(form.GridFields->item(0, 1)->text(), "Integer");
    EXPECT_EQ(form.GridFields->item(1, 1)->text(), "String");
    EXPECT_EQ(form.GridFields->item(1, 2)->text(), "30");
    ASSERT_EQ(form.GridIndexes->rowCount(), 1);
    EXPECT_EQ(form.GridIndexes->item(0, 0)->text(), "*");
    EXPECT_EQ(form.GridIndexes->item(0, 1)->text(), " Ключевой Уникальный");
    EXPECT_EQ(form.GridIndexes->item(0, 2)->text(), "CODE");
    // Only the second column can be edited.
    EXPECT_TRUE(form.GridFields->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(form.GridFields->item(0, 0)->flags() & Qt::ItemIsEditable);
    select("plain.dbf");
    EXPECT_EQ(form.GridIndexes->rowCount(), 0);
    EXPECT_EQ(form.GridFields->item(0, 1)->text(), "String");
    EXPECT_EQ(form.GridFields->item(0, 2)->text(), "12");
    EXPECT_EQ(form.GridIndexes->columnCount(), 4);
    // System data adds the text tables of the folder and runs again.
    QFile txt(dir.filePath("notes.txt"));
    // An empty file is enough to be listed. Ticking the box reruns the walk by itself, AskContinue
    // still says yes to broken.db, and the count goes from 3 to 4.
    ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
    txt.close();
    form.CheckShowSystem->setChecked(true);
    EXPECT_EQ(form.LabCount->text(), "4");
    DeleteAlias("DDDIR");
}

// A dBase III table as other programs write it: NAME C(10), PRICE N(5,2),
// QTY N(7,0) and one record.
QByteArray NumericDbf() {
    struct Desc { const char* name; char type; int len, dec; };
    const Desc fields[] = {{"NAME", 'C', 10, 0}, {"PRICE", 'N', 5, 2}, {"QTY", 'N', 7, 0}};
    // The header is 32 bytes, three 32-byte descriptors and a terminator, 129 in all. A record is
    // a deletion flag plus the field widths, 1 + 10 + 5 + 7 = 23. Adding a field means changing
    // both sums and the record text.
    const int headerSize = 32 + 3 * 32 + 1, recordSize = 1 + 10 + 5 + 7;
    QByteArray b(32, '\0');
    b[0] = 0x03;
    b[1] = 124; b[2] = 1; b[3] = 15;
    b[4] = 1;  // one record
    // Stored low byte first: 129 gives 129 and 0.
    b[8] = char(headerSize & 0xFF); b[9] = char(headerSize >> 8);
    b[10] = char(recordSize);
    for (const Desc& d : fields) {
        // Zero filling pads the name, which must stay within its 11 bytes because the type follows
        // at offset 11.
        QByteArray desc(32, '\0');
        desc.replace(0, int(qstrlen(d.name)), d.name);
        desc[11] = d.type;
        desc[16] = char(d.len);
        desc[17] = char(d.dec);
        b += desc;
    }
    b += '\x0D';
    // The leading space is the flag of a live record. Then come the name padded to 10, the price
    // right-aligned in 5 and the quantity in 7, which adds up to the 23 bytes declared above.
    b += " Bandage    1.50     12";
    b += '\x1A';
    return b;
}

TEST(DataDictionary, NumericDbfFieldsShowWidthAndDecimals) {
    EnsureApp();
    QTemporaryDir dir;
    QFile f(dir.filePath("prices.dbf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(NumericDbf());
    f.close();
    SetAlias("DDNUM", dir.path());
    TMakeDDForm form;
    QStringList errors;
    form.OnTableError = [&](const QString& t) { errors << t; };
    form.SetAlias("DDNUM");
    ASSERT_TRUE(form.Analyse());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    form.ListBox->setCurrentRow(0);
    ASSERT_EQ(form.GridFields->rowCount(), 3);
    // Name, width and decimals, compared with grid columns 0, 2 and 3; column 1 holds the type
    // name and is skipped.
    const QStringList expected[] = {{"NAME", "10", "0"}, {"PRICE", "5", "2"}, {"QTY", "7", "0"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.GridFields->item(i, 0)->text(), expected[i][0]);
        EXPECT_EQ(form.GridFields->item(i, 2)->text(), expected[i][1]) << i;
        EXPECT_EQ(form.GridFields->item(i, 3)->text(), expected[i][2]) << i;
    }
    DeleteAlias("DDNUM");
}

TEST(DataDictionary, IndexExpressionsAndTypeNames) {
    const QStringList fields = {"NAME", "CODE"};
    // The expression is split at the plus sign and UPPER becomes a suffix of its field, giving
    // NAME(UPPER) and then CODE.
    EXPECT_EQ(IndexFieldsFromExpression("UPPER(NAME)+CODE", fields), "NAME(UPPER),CODE");
    EXPECT_EQ(IndexFieldsFromExpression("upper(STR(CODE)+NAME)", fields), "CODE,NAME");  // STR cancels UPPER
    // X is not among the table's fields, so nothing is left to list.
    EXPECT_EQ(IndexFieldsFromExpression("DTOS(X)", fields), "");
    EXPECT_EQ(DDFieldTypeName(1), "String");
    EXPECT_EQ(DDFieldTypeName(21), "Typed Bynary");
    EXPECT_EQ(DDFieldTypeName(35), "Guid");
    // A number past the last known type gives an empty name.
    EXPECT_EQ(DDFieldTypeName(36), "");
}

TEST(DesktopTablesWindows, RegisteredForTheMainWindow) {
    EnsureApp();
    RegisterDesktopTablesForms();
    for (const char* name : {"TFBtaSeeForm", "TMytaSee", "TMakeDDForm", "TExcelImportForm"})
        EXPECT_NE(FindProjectFormClass(QString::fromLatin1(name)), nullptr) << name;
    // Both settings are process-wide, so they are emptied for the tests that follow.
    SetDesktopConfirmHandler(nullptr);
    SetDesktopAliasStore(nullptr);
}

TEST(ExcelImportWindow, LoadsAndSavesASheet) {
    EnsureApp();
    QTemporaryDir dir;
    TExcelImportForm form;
    form.FileEdit->setText((QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/core/tests/data/excel/price.xlsx")));
    ASSERT_TRUE(form.Load());
    EXPECT_EQ(form.Data()->RecordCount(), 5);
    // The table is reopened under the name SaveAs returns, with a separate TParadoxTable, so the 5
    // rows are read from disk and not from the form.
    QString file = form.SaveAs(dir.filePath("price.db"));
    TParadoxTable t;
    t.TableName = file;
    t.Open();
    EXPECT_EQ(t.RecordCount(), 5);
    // A file the user typed that is not there is his mistake: a warning, not the error window.
    QStringList warnings, faults;
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType T) -> QObject* {
        if (T == mtWarning) warnings << Header + "|" + Msg;
        return nullptr;
    });
    SetGlobalExceptionHandler([&](QObject*, const Exception& E) { faults << E.Message(); });
    form.FileEdit->setText(dir.filePath("missing.xlsx"));
    EXPECT_FALSE(form.Load());
    // Comparing the whole list also proves that the warning comes once.
    EXPECT_EQ(warnings, QStringList{form.windowTitle() + "|Не найден файл " + dir.filePath("missing.xlsx")});
    EXPECT_TRUE(faults.isEmpty());
    // Both handlers refer to local lists, so they must be removed before the test returns.
    SetGlobalExceptionHandler({});
    SetHintHandler(nullptr);
}
