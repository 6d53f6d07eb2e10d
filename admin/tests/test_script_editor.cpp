// The script editor offscreen: the vocabulary trees, completion, files on
// disk and in the catalogue, the changed-file question, compiling, break
// points, stepping, watches, stopping, search and replace; compile errors
// reported on the line Free Pascal reports.
#include "admin/ScriptEditorForm.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/gui/MessageForms.h"
#include "datamodule/FileCatalog.h"
#include "db/testing/DbTestFixture.h"
#include "scripting/CoreModules.h"
#include "scripting/DataScriptModules.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexer.h>
#include <Qsci/qscilexercustom.h>
#include "admin/ScriptLexers.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QMenu>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// One alert as the handler received it. The type is kept because the tests tell a good compile
// (mtCustom) from a failed one (mtError) by it; the handler's number and third string are dropped.
struct Hint {
    QString msg, header;
    TMsgDlgType type;
};
// Lives outside the fixtures because the handler below captures nothing and because the tests with
// and without a database share it.
std::vector<Hint> g_editorHints;

// Alerts shown while a test runs land in g_hints instead of on the screen.
void CaptureHints()
{
    // Emptied for each test, so that back() and size() speak of that test's own alerts.
    g_editorHints.clear();
    // Returns null where a dialog object could be handed back, since nothing is shown here.
    SetHintHandler([](const QString& msg, const QString& header, int, const QString&, TMsgDlgType type) -> QObject* {
        g_editorHints.push_back({msg, header, type});
        return nullptr;
    });
}

// The program's alert function, as the shell's dialogs module gives it.
class HintTestModule : public TfsRTTIModule {
public:
    // Adds the procedure to the script it is given. The text a new editor starts with calls
    // Createhint, so the first compile in the tests depends on a procedure of that name being
    // declared.
    explicit HintTestModule(TfsScript* s) : TfsRTTIModule(s)
    {
        // Parameter 0 is the message. A procedure has no result, so the lambda hands back an empty
        // Variant.
        s->AddMethod(QStringLiteral("procedure CreateHint(Msg: string)"), [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper& h) {
            CreateHint(h.ParamStr(0));
            return Variant();
        });
    }
};

// Runs before each form is built. The application object and the program folder are made once per
// process, while the file name and the module registrations are set again on every call.
void EnsureEditorApp()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // be static and not locals of the call.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // The platform plugin is chosen in the QApplication constructor, so the variable has to be set
    // before it. A value already in the environment wins, which lets the tests be watched on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
    // Static, so the program path is the same for each test of a run and the folder is removed
    // when the process ends.
    static QTemporaryDir program;
    SetAppFileName(program.path() + QStringLiteral("/orvcash"));
    RegisterCoreScriptModules();
    RegisterScriptFunctionModules();
    RegisterFastScriptModule();
    fsRTTIModulesAdd(QStringLiteral("TcallmethodclassObjects"), &CreateObjectsScriptModule);
    fsRegisterModule<HintTestModule>(QStringLiteral("HintTestModule"));
}

// Gives each test a fresh, visible form with empty hooks and captured alerts. The hooks are static
// members of the form class, so they outlive a form and must be reset on both sides of a test.
class ScriptEditorTest : public ::testing::Test {
protected:
    // A guarded pointer: a test may delete the form itself, and TearDown then deletes null, which
    // does nothing. It also lets a test ask whether the form survived a close.
    QPointer<TFastScriptEditorForm> form;
    void SetUp() override
    {
        EnsureEditorApp();
        CaptureHints();
        TFastScriptEditorForm::Hooks() = {};
        form = new TFastScriptEditorForm;
        form->show();
    }
    void TearDown() override
    {
        // Drops the hooks of the test first, since their lambdas refer to locals of a test body
        // that has already returned.
        TFastScriptEditorForm::Hooks() = {};
        // Answer 2 goes on without saving, so a form deleted with changed text has an answer ready
        // should it ask. It must be in place before the delete below.
        TFastScriptEditorForm::Hooks().Confirm = [](const QString&, const QString&) { return 2; };
        delete form.data();
        TFastScriptEditorForm::Hooks() = {};
        SetHintHandler({});
    }
    QString result() const { return form->MemoResult->toPlainText(); }
    // QScintilla counts lines and columns from 0, while error messages such as "(4:3)" count from
    // 1. This method and caretColumn add the one.
    int caretLine() const
    {
        int line = 0, index = 0;
        form->Editor->getCursorPosition(&line, &index);
        return line + 1;
    }
    int caretColumn() const
    {
        int line = 0, index = 0;
        form->Editor->getCursorPosition(&line, &index);
        return index + 1;
    }
    // Searches depth first over column 0 and compares the whole text. A row is tested before its
    // children, and an invalid index comes back when nothing matches, so callers check isValid()
    // before using the result.
    static QModelIndex findRow(QAbstractItemModel* m, const QString& text, const QModelIndex& parent = {})
    {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex ix = m->index(r, 0, parent);
            if (ix.data().toString() == text) return ix;
            const QModelIndex child = findRow(m, text, ix);
            // An invalid child means only that this branch lacks the text; the loop then goes on
            // with the next sibling.
            if (child.isValid()) return child;
        }
        return {};
    }
};

// Looks at a new window before anything is typed, then uses the trees as a user would. The indexes
// found early (copy, list) are used again further down, so the tree models must not be rebuilt in
// between.
TEST_F(ScriptEditorTest, StartsWithTheExampleAndTheFullVocabulary)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Редактор скрипта"));
    EXPECT_TRUE(form->Editor->text().contains(QStringLiteral("Createhint('Hello, World!')")));
    EXPECT_FALSE(form->IsChanged());
    EXPECT_EQ(form->LabelChanged->text(), QStringLiteral(" Изменен"));
    EXPECT_EQ(form->RunState(), TFastScriptEditorForm::rsIdle);
    EXPECT_FALSE(form->ActionStop->isEnabled());
    EXPECT_FALSE(form->ActionSeeVariables->isEnabled());
    QStringList tabs;
    for (int i = 0; i < form->PageControl->count(); ++i) tabs << form->PageControl->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Функции", "Классы", "Переменные", "Типы"}));

    // Function groups under the standard categories' captions, sorted without regard to case.
    QAbstractItemModel* fm = form->TreeFunctions->model();
    QStringList groups;
    for (int r = 0; r < fm->rowCount(); ++r) groups << fm->index(r, 0).data().toString();
    for (const char* g : {"Mathematical", "Aggregate", "Conversion", "Strings", "CommonUtils", "DateTime", "Format"})
        EXPECT_TRUE(groups.contains(QString::fromLatin1(g))) << g;
    // A sorted copy is compared with the order shown, so one misplaced group is enough to fail.
    QStringList sorted = groups;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(groups, sorted);
    // The search text is the full declaration with its parameters and result type, so a change in
    // how declarations are written breaks the lookup as well.
    const QModelIndex copy = findRow(fm, QStringLiteral("Copy(S: Variant; Index: Integer; Count: Variant): Variant"));
    ASSERT_TRUE(copy.isValid());
    EXPECT_EQ(copy.parent().data().toString(), QStringLiteral("Strings"));
    EXPECT_EQ(copy.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_EQ(copy.parent().data(Qt::FontRole).value<QFont>().bold(), true);
    const QModelIndex randomize = findRow(fm, QStringLiteral("Randomize"));
    ASSERT_TRUE(randomize.isValid());
    // Copy has a result type and is plain blue; Randomize has none and is dark blue, so the colour
    // separates the two kinds.
    EXPECT_EQ(randomize.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 128));

    // The comment memo, and a double click inserting the declaration without its result type.
    form->PageControl->setCurrentWidget(form->TreeFunctions);
    // Selecting the row is what fills the comment memo, so the index is set before the memo is
    // read.
    form->TreeFunctions->setCurrentIndex(copy);
    EXPECT_TRUE(form->MemoComments->toPlainText().startsWith(QStringLiteral("function Copy(")));
    // The editor is emptied so that the comparison after the double click sees nothing but the
    // inserted text.
    form->Editor->setText(QString());
    // The signal is emitted directly instead of by mouse events. Only the trailing ": Variant" is
    // cut; the types inside the brackets stay.
    emit form->TreeFunctions->doubleClicked(copy);
    EXPECT_EQ(form->Editor->text(), QStringLiteral("Copy(S: Variant; Index: Integer; Count: Variant)"));

    // Classes: "name = parent" with their members' kinds; TStringList and the data set of the objects module.
    QAbstractItemModel* cm = form->TreeClasses->model();
    // Matched by its beginning, because the parent of TStringList is not what is being checked.
    // TClientDataSet below is compared whole and so its parent counts too.
    QModelIndex list;
    for (int r = 0; r < cm->rowCount(); ++r)
        if (cm->index(r, 0).data().toString().startsWith(QLatin1String("TStringList = "))) list = cm->index(r, 0);
    ASSERT_TRUE(list.isValid());
    QModelIndex cds;
    for (int r = 0; r < cm->rowCount(); ++r)
        if (cm->index(r, 0).data().toString() == QLatin1String("TClientDataSet = TDataSet")) cds = cm->index(r, 0);
    EXPECT_TRUE(cds.isValid());
    // Column 1 of a member row holds its kind. The kinds are gathered over the whole tree, as one
    // class need not have all five.
    QSet<QString> kinds;
    for (int r = 0; r < cm->rowCount(); ++r)
        for (int k = 0; k < cm->rowCount(cm->index(r, 0)); ++k) kinds.insert(cm->index(k, 1, cm->index(r, 0)).data().toString());
    for (const char* k : {"function", "procedure", "property", "index property", "event"}) EXPECT_TRUE(kinds.contains(QString::fromLatin1(k))) << k;

    // Variables and types; typing finds the first node containing the text.
    EXPECT_TRUE(findRow(form->TreeVariables->model(), QStringLiteral("rpDown: integer")).isValid());
    EXPECT_GT(form->TreeTypes->model()->rowCount(), 0);
    // "pdow" stands in the middle of "rpDown" and differs in case, so a search by prefix or by
    // exact case would not find it.
    form->TreeVariables->keyboardSearch(QStringLiteral("pdow"));
    EXPECT_TRUE(form->TreeVariables->currentIndex().data().toString().startsWith(QLatin1String("rpDown")));
    form->TreeFunctions->keyboardSearch(QStringLiteral("stringrep"));
    EXPECT_TRUE(form->TreeFunctions->currentIndex().data().toString().startsWith(QLatin1String("StringReplace"), Qt::CaseInsensitive));

    // The tree's pop-up menu.
    QStringList menu;
    for (QAction* a : form->TreeMenu->actions()) menu << a->text();
    EXPECT_EQ(menu, (QStringList{"Развернуть все", "Свернуть все", "Поиск"}));
    // The classes page is brought to the front first, and the expand and collapse actions are then
    // checked on its tree.
    form->PageControl->setCurrentWidget(form->TreeClasses);
    form->ActionExpandAll->trigger();
    EXPECT_TRUE(form->TreeClasses->isExpanded(list));
    form->ActionCollapseAll->trigger();
    EXPECT_FALSE(form->TreeClasses->isExpanded(list));

    // About a thousand entries in all.
    int entries = 0;
    // Counts each top row and its direct children, nothing deeper. The limit of 500 leaves room
    // below the real number, so adding or dropping a few functions does not break the test.
    for (QTreeView* t : {form->TreeFunctions, form->TreeClasses, form->TreeVariables, form->TreeTypes})
        for (int r = 0; r < t->model()->rowCount(); ++r) entries += 1 + t->model()->rowCount(t->model()->index(r, 0));
    EXPECT_GT(entries, 500);

    // Help writes into the result memo. Splitting at the line feed gives exactly 15 parts only if
    // no line feed follows the last line, otherwise an empty sixteenth would appear.
    form->Help();
    const QStringList help = result().split(u'\n');
    ASSERT_EQ(help.size(), 15);
    EXPECT_EQ(help.first(), QStringLiteral("Подсказки по кнопкам:"));
    EXPECT_EQ(help.last(), QStringLiteral("Ctrl+F7 - посмотреть значение переменной/выражения"));
}

// Most of this test calls ScriptCompletions directly with a text and a position; the last part
// goes through the window, its list and the replacement in the editor.
TEST_F(ScriptEditorTest, CompletionFollowsTheWordBeforeTheDot)
{
    const TfsVocabulary& v = form->Vocabulary();
    auto names = [](const QList<TScriptCompletion>& list) {
        QStringList out;
        for (const auto& c : list) out << c.Name;
        return out;
    };
    // Puts the caret at the end of the text, so each sample ends with exactly what the user has
    // typed so far.
    auto at = [&](const QString& text) { return ScriptCompletions(v, text, int(text.size())); };

    // A class name, a declared variable (comments skipped), a registered variable's type.
    const QList<TScriptCompletion> cls = at(QStringLiteral("TStringList."));
    EXPECT_TRUE(names(cls).contains(QStringLiteral("Sort")));
    EXPECT_TRUE(names(cls).contains(QStringLiteral("Add")));  // from an ancestor
    // The loop looks at each entry called Add and would pass silently if there were none, which is
    // why its presence is checked just before.
    for (const auto& c : cls)
        if (c.Name == QLatin1String("Add")) {
            EXPECT_EQ(c.Kind, QStringLiteral("function"));
            EXPECT_FALSE(c.Class.isEmpty());
            EXPECT_TRUE(c.Params.startsWith(u'(')) << c.Params.toStdString();
        }
    // Three places mention a type after a name, but only the middle one declares Old; the others
    // are inside comments. "So" then narrows the members of TStringList to Sort and Sorted, in
    // that order.
    const QString declared = QStringLiteral("var\n  { Old: TIniFile; }\n  Old: TStringList; // Other: TIniFile\nbegin\n  Old.So");
    EXPECT_EQ(names(at(declared)), (QStringList{QStringLiteral("Sort"), QStringLiteral("Sorted")}));
    // Here the sole declaration of Q is inside a comment, so the type is unknown and the list is
    // empty, not a list of everything.
    EXPECT_TRUE(at(QStringLiteral("{ Q: TStringList }\nbegin\n  Q.")).isEmpty());
    // A copy is extended, so the vocabulary of the form stays as it was.
    TfsVocabulary withVar = v;
    withVar.Variables.append({QStringLiteral("Runner"), QStringLiteral("TMyFastScript")});
    // Position 7 is the length of "Runner.", so the caret is right after the dot. The members come
    // from the type given for the variable, as the text itself declares nothing.
    EXPECT_TRUE(names(ScriptCompletions(withVar, QStringLiteral("Runner."), 7)).contains(QStringLiteral("LoadFromFile")));
    const QList<TScriptCompletion> ds = at(QStringLiteral("TClientDataSet."));
    EXPECT_TRUE(names(ds).contains(QStringLiteral("FieldByName")));

    // Without a context: functions, classes, variables and enumeration values.
    QSet<QString> kinds;
    // An empty text gives neither a dot nor a typed part, so nothing narrows the list.
    for (const auto& c : at(QString())) kinds.insert(c.Kind);
    for (const char* k : {"function", "procedure", "class", "var", "enum"}) EXPECT_TRUE(kinds.contains(QString::fromLatin1(k))) << k;
    EXPECT_EQ(names(at(QStringLiteral("  x := StringRep"))), QStringList{QStringLiteral("StringReplace")});

    // Ctrl+Space in the window: 20 lines, the chosen name replaces the typed part.
    form->Editor->setText(QStringLiteral("var L: TStringList;\nbegin\n  L.sorte"));
    form->Editor->setCursorPosition(2, 9);
    form->ShowCompletion();
    ASSERT_TRUE(form->Completion->isVisible());
    // "sorte" matches Sorted without regard to case but is longer than Sort, so one entry is left.
    ASSERT_EQ(form->Completion->Entries.size(), 1);
    EXPECT_TRUE(form->Completion->item(0)->data(Qt::UserRole).toString().contains(QStringLiteral("<b>Sorted</b>")));
    EXPECT_TRUE(form->Completion->item(0)->data(Qt::UserRole).toString().contains(QStringLiteral("Class: ")));
    // The list keeps the height of 20 rows even though it holds a single one.
    EXPECT_GE(form->Completion->height(), 20 * form->Completion->sizeHintForRow(0));
    // Replaces just "sorte"; the "L." before it stays.
    form->Completion->Choose();
    EXPECT_EQ(form->Editor->text(), QStringLiteral("var L: TStringList;\nbegin\n  L.Sorted"));
}

// Follows files through opening, changing and saving, and reads the bytes back from disk, since
// the editor's text alone would not show the encoding. The hooks stand in for the dialogs.
TEST_F(ScriptEditorTest, DiskFilesKeepTheirEncodingAndTheChangedQuestion)
{
    QTemporaryDir dir;
    const QString ansiPath = dir.filePath(QStringLiteral("old.pas"));
    {
        // The block ends before the form opens the file, which closes it and puts the bytes on
        // disk.
        QFile f(ansiPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These bytes cannot be UTF-8: CF opens a two-byte sequence and F0 cannot continue it. The
        // editor has to take the text as windows-1251.
        f.write("begin\r\n  ShowMessage('\xCF\xF0\xE8\xE2\xE5\xF2');\r\nend.");  // "Привет" in windows-1251
    }
    // The path is passed in double quotes and must come out of FileName() without them.
    form->OpenFile(u'"' + ansiPath + u'"');
    EXPECT_EQ(form->FileName(), ansiPath);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Редактор скрипта: ") + ansiPath);
    EXPECT_TRUE(form->Editor->text().contains(QStringLiteral("Привет")));
    // An assertion, because the next line dereferences the lexer.
    ASSERT_NE(form->Editor->lexer(), nullptr);
    EXPECT_STREQ(form->Editor->lexer()->language(), "Pascal");
    EXPECT_FALSE(form->IsChanged());
    form->Editor->append(QStringLiteral("\n// Пока"));
    EXPECT_TRUE(form->IsChanged());
    form->Save();
    EXPECT_FALSE(form->IsChanged());
    {
        QFile f(ansiPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.contains("\xCF\xF0\xE8\xE2\xE5\xF2"));  // still windows-1251
        // The line typed after opening is written in the file's encoding too, one byte for each
        // letter.
        EXPECT_TRUE(bytes.contains("// \xCF\xEE\xEA\xE0"));
    }

    // Lexers by extension, and the words each colours: VB texts on the
    // editor's VB lexer, form texts on their own.
    struct LexerCase {
        const char* File;
        // Empty means that no lexer is set, as for "g.txt".
        const char* Language;
        // Cases with an empty text check the choice of lexer alone.
        const char* Text;
        std::vector<std::pair<const char*, int>> Styles;  // a word of the text and the style it gets
    };
    // Extensions come in both cases (".SQL", ".BAS") to show that case does not matter. In the
    // form text, "#1" inside the quotes belongs to the string, while "#13" after them is a
    // character code and still gets the string style.
    const LexerCase lexers[] = {
        {"a.SQL", "SQL", "", {}},
        {"b.js", "JavaScript", "", {}},
        {"c.ini", "Properties", "", {}},
        {"f.cpp", "C++", "", {}},
        {"g.txt", "", "", {}},
        {"d.vbs", "VB", "Dim x\nx = \"text\" ' note\nIf x Then MsgBox 42\n",
         {{"Dim", TVBLexer::Keyword}, {"\"text\"", TVBLexer::String}, {"' note", TVBLexer::Comment}, {"Then", TVBLexer::Keyword},
          {"42", TVBLexer::Number}, {"MsgBox", TVBLexer::Identifier}}},
        {"e.BAS", "VB", "Sub Main()\nEnd Sub\n", {{"Sub", TVBLexer::Keyword}, {"Main", TVBLexer::Identifier}}},
        {"h.vb", "VB", "Rem x\n", {{"Rem x", TVBLexer::Comment}}},
        {"e.dfm", "DFM",
         "object Form1: TForm1\n  Left = -12\n  Caption = 'It''s #1'#13\n  Data = {\n    0A0B\n  }\n  object B: TButton\n  end\nend\n",
         {{"object", TDfmLexer::Keyword}, {"Form1", TDfmLexer::Identifier}, {"-12", TDfmLexer::Number},
          {"'It''s #1'", TDfmLexer::String}, {"#13", TDfmLexer::String}, {"0A0B", TDfmLexer::Binary}, {"}", TDfmLexer::Binary},
          {"=", TDfmLexer::Symbol}, {"end", TDfmLexer::Keyword}}},
    };
    for (const LexerCase& c : lexers) {
        QFile f(dir.filePath(QString::fromLatin1(c.File)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Text);
        // Closed first, so that the form finds the whole text on disk.
        f.close();
        form->OpenFile(f.fileName());
        EXPECT_EQ(form->Editor->lexer() ? QString::fromLatin1(form->Editor->lexer()->language()) : QString(),
                  QString::fromLatin1(c.Language))
            << c.File;
        if (c.Styles.empty()) continue;
        // Styles are asked for here at once instead of waiting for the window to be painted. A
        // custom lexer does its work in styleText; a built-in one is run by Scintilla, where the
        // range 0 to -1 means the whole document.
        if (auto* custom = qobject_cast<QsciLexerCustom*>(form->Editor->lexer()))
            custom->styleText(0, int(form->Editor->length()));
        else
            form->Editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        // SCI_GETSTYLEAT takes byte positions. The samples are plain ASCII, so an offset in these
        // bytes is the same position in the editor.
        const QByteArray text(c.Text);
        for (const auto& [word, style] : c.Styles) {
            // The first occurrence counts, so a word added to the table must have the wanted style
            // where it first appears: "end" is the one closing the inner object.
            const int at = text.indexOf(word);
            ASSERT_GE(at, 0) << word;
            // Each character of the word is checked, so a style that starts right but stops too
            // early fails as well.
            for (int k = at; k < at + int(qstrlen(word)); ++k)
                EXPECT_EQ(int(form->Editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, k)), style) << c.File << ": " << word;
        }
    }

    // The changed-file question before opening: cancelled keeps the text, "Не сохранять" opens.
    const QString utf8Path = dir.filePath(QStringLiteral("new.pas"));
    {
        QFile f(utf8Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("begin\n  ShowMessage('Юникод');\nend.").toUtf8());
    }
    // Back to the first file, then changed, so that the next opening has something to ask about.
    form->OpenFile(ansiPath);
    form->Editor->append(QStringLiteral("\n// x"));
    QStringList asked;
    // Captured by reference, so the test changes the answer between calls: 0 cancels, 1 saves and
    // goes on, 2 goes on without saving.
    int answer = 0;
    // Adds two entries for each question, while the file dialog hook below adds one. Exactly two
    // entries after the cancelled attempt therefore mean that the file dialog was never reached.
    TFastScriptEditorForm::Hooks().Confirm = [&](const QString& text, const QString& caption) {
        asked << text << caption;
        return answer;
    };
    TFastScriptEditorForm::Hooks().OpenFileName = [&](const QString& caption, const QString&) {
        asked << caption;
        return utf8Path;
    };
    form->OpenFromDisk();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Файл ") + ansiPath + QStringLiteral(" изменен. \rСохранить перед закрытием?"));
    EXPECT_EQ(asked[1], QStringLiteral("Стоп!"));
    EXPECT_EQ(form->FileName(), ansiPath);
    answer = 2;
    form->OpenFromDisk();
    EXPECT_EQ(form->FileName(), utf8Path);
    EXPECT_EQ(asked.last(), QStringLiteral("Открыть файл"));
    EXPECT_TRUE(form->Editor->text().contains(QStringLiteral("Юникод")));
    // "Да" saves first: the UTF-8 file stays UTF-8 without a mark.
    form->Editor->append(QStringLiteral("\n// ещё"));
    // The dialog hook still returns the path of the open file, so the text is saved and the same
    // file is opened again. The bytes read below are those of that save.
    answer = 1;
    form->OpenFromDisk();
    QFile f(utf8Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("// ещё")));

    // Save As to disk.
    const QString copyPath = dir.filePath(QStringLiteral("copy.pas"));
    TFastScriptEditorForm::Hooks().SaveFileName = [&](const QString& caption, const QString&) {
        asked << caption;
        return copyPath;
    };
    form->SaveAsToDisk();
    EXPECT_EQ(asked.last(), QStringLiteral("Сохранить файл"));
    EXPECT_EQ(form->FileName(), copyPath);
    EXPECT_TRUE(QFile::exists(copyPath));
}

// The first compile takes the text a new window starts with, the second a text with one known
// error.
TEST_F(ScriptEditorTest, CompileReportsSuccessAndMovesToTheError)
{
    form->Compile();
    // The multiline option lets ^ and $ match at the line ends inside the memo, so the report may
    // stand among other lines. The number of milliseconds is left open.
    EXPECT_TRUE(result().contains(QRegularExpression(QStringLiteral("^Компиляция прошла успешно\\. Потрачено \\d+ мsec\\.$"),
                                                     QRegularExpression::MultilineOption)))
        << result().toStdString();
    ASSERT_FALSE(g_editorHints.empty());
    EXPECT_EQ(g_editorHints.back().type, mtCustom);
    // Compiling alone leaves no script behind for running or watching.
    EXPECT_EQ(form->Script(), nullptr);

    form->Editor->setText(QStringLiteral("var a: Integer;\nbegin\n  a := 1\n  a := 2;\nend."));
    form->Compile();
    EXPECT_EQ(caretLine(), 4);
    EXPECT_EQ(caretColumn(), 3);
    EXPECT_EQ(g_editorHints.back().type, mtError);
    EXPECT_TRUE(result().contains(QStringLiteral("(4:3)"))) << result().toStdString();
}

// The test is driven from the Paused signal: each pause checks the window, evaluates something,
// then steps, runs on or stops. The numbers beside the script text are the ones used in the
// checks, so a line added to it shifts them all.
TEST_F(ScriptEditorTest, BreakPointsPauseStepWatchAndStop)
{
    form->Editor->setText(QStringLiteral(
        "var i, s: Integer;\n"            // 1
        "function Twice(x: Integer): Integer;\n"  // 2
        "begin\n"                         // 3
        "  Result := x * 2;\n"            // 4
        "end;\n"                          // 5
        "begin\n"                         // 6
        "  s := 0;\n"                     // 7
        "  // a comment\n"                // 8
        "  for i := 1 to 3 do\n"          // 9
        "    s := s + Twice(i);\n"        // 10
        "  s := s + 100;\n"               // 11
        "end."));
    // Step without break points: runs to the end.
    int pauses = 0;
    QObject::connect(form, &TFastScriptEditorForm::Paused, form, [&](int) { ++pauses; });
    // True asks for a step, yet a run started from idle with no break points does not pause.
    form->Run(true);
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(result().contains(QStringLiteral("Выполнение... ")));
    EXPECT_TRUE(result().contains(QRegularExpression(QStringLiteral("\\.\\.\\.потрачено \\d\\d часов \\d\\d минут \\d\\d\\.\\d\\d\\d сек\\."))))
        << result().toStdString();

    form->ToggleBreakpoint(10);
    form->ToggleBreakpoint(8);  // not executable
    // In the order they were set, not sorted by line.
    EXPECT_EQ(form->Breakpoints(), (QList<int>{10, 8}));
    EXPECT_EQ(form->LineColor(10), QStringLiteral("red"));
    EXPECT_TRUE(form->LineMarks(10) & (1 << TFastScriptEditorForm::mkBreak));

    QStringList log;
    QPointer<TEvaluateForm> watch;
    // The length of the log tells the pauses apart. Pause one makes it 1 and its value 2; the step
    // makes it 3, and two evaluations bring it to 5; the next pause makes it 6. An entry added to
    // a branch therefore changes which later branch runs.
    QObject::connect(form, &TFastScriptEditorForm::Paused, form, [&](int line) {
        log << QStringLiteral("pause %1").arg(line);
        EXPECT_EQ(form->RunState(), TFastScriptEditorForm::rsPaused);
        EXPECT_EQ(form->StopLine(), line);
        EXPECT_TRUE(form->ActionRun->isEnabled());
        EXPECT_TRUE(form->ActionCompile->isEnabled());
        // Run and Compile stay available during a pause, while saving does not.
        EXPECT_FALSE(form->ActionSave->isEnabled());
        EXPECT_EQ(form->LineColor(line), QStringLiteral("blue"));
        if (log.size() == 1) {
            EXPECT_EQ(line, 10);
            EXPECT_TRUE(form->LineMarks(10) & (1 << TFastScriptEditorForm::mkBreakOnStop));
            EXPECT_TRUE(form->LineMarks(7) & (1 << TFastScriptEditorForm::mkExecutable));
            EXPECT_FALSE(form->LineMarks(8) & (1 << TFastScriptEditorForm::mkExecutable));
            EXPECT_EQ(form->LineColor(8), QStringLiteral("grey"));
            // A break point on a comment line is kept but can never stop the script, so it is
            // marked dead and coloured grey once the executable lines are known.
            EXPECT_TRUE(form->LineMarks(8) & (1 << TFastScriptEditorForm::mkBreakDead));
            watch = form->SeeVariables();
            EXPECT_EQ(watch->windowTitle(), QStringLiteral("Переменные:"));
            EXPECT_TRUE(watch->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_FALSE(watch->isModal());
            watch->EditName->setText(QStringLiteral("i * 10 + s"));
            watch->ActionEnter->trigger();
            log << watch->MemoResult->toPlainText();
            form->Run(true);  // step
        } else if (log.size() == 3) {
            // The step went into the routine: its parameter is watched.
            EXPECT_EQ(line, 4);
            EXPECT_TRUE(form->LineMarks(4) & (1 << TFastScriptEditorForm::mkStopLine));
            watch->EditName->setText(QStringLiteral("x"));
            watch->Evaluate();
            log << watch->MemoResult->toPlainText();
            watch->EditName->setText(QStringLiteral("nosuchname"));
            watch->Evaluate();
            // Eight characters are exactly the prefix "Ошибка: "; the message after it is not
            // compared.
            log << watch->MemoResult->toPlainText().left(8);
            // Set but not evaluated here. At the next pause the first round is done, so s = 0 + 1
            // * 2 = 2 and the window must show 'a2' without being asked.
            watch->EditName->setText(QStringLiteral("'a' + IntToStr(s)"));
            form->Run(false);
        } else if (log.size() == 6) {
            // Re-evaluated at the pause by itself.
            log << watch->MemoResult->toPlainText();
            form->Stop();
        }
    });
    form->Run(false);
    EXPECT_EQ(log, (QStringList{"pause 10", "10", "pause 4", "1", "Ошибка: ", "pause 10", "'a2'"}));
    EXPECT_TRUE(result().endsWith(QStringLiteral("Остановлено пользователем\n...потрачено ")) ||
                result().contains(QStringLiteral("Остановлено пользователем")));
    EXPECT_EQ(form->RunState(), TFastScriptEditorForm::rsIdle);
    EXPECT_EQ(form->Script(), nullptr);
    EXPECT_TRUE(form->ActionRun->isEnabled());
    EXPECT_FALSE(form->ActionStop->isEnabled());
    // The break point outlives the run and its line goes from blue back to red.
    EXPECT_EQ(form->LineColor(10), QStringLiteral("red"));
    EXPECT_EQ(form->LineMarks(7), 0);  // no executable marks without a script
    // The watch window is deleted by the test itself; the guarded pointer makes this harmless if
    // it has already gone.
    delete watch.data();
}

// The script loops for ever, so the timers can fire only if Run handles events while the script
// works. Without that the test would hang instead of failing.
TEST_F(ScriptEditorTest, StopEndsAScriptThatNeverEndsAndClosingWaits)
{
    form->Editor->setText(QStringLiteral("var i: Integer;\nbegin\n  while True do\n    i := i + 1;\nend."));
    // The form is the timer's context, so the call is dropped if the form no longer exists.
    QTimer::singleShot(150, form, [this] { form->ActionStop->trigger(); });
    form->Run(false);
    EXPECT_TRUE(result().contains(QStringLiteral("Остановлено пользователем")));
    EXPECT_EQ(form->RunState(), TFastScriptEditorForm::rsIdle);

    // Closing during a run stops the script and keeps the window.
    form->MemoResult->clear();
    // Starts as true, so the false expected later must have come from close() itself.
    bool closed = true;
    QTimer::singleShot(150, form, [&] { closed = form->close(); });
    form->Run(false);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(form.isNull());
    EXPECT_TRUE(result().contains(QStringLiteral("Остановлено пользователем")));
    EXPECT_TRUE(form->isVisible());

    // Compile while paused stops the script.
    form->Editor->setText(QStringLiteral("var i: Integer;\nbegin\n  i := 1;\n  i := 2;\nend."));
    form->ToggleBreakpoint(3);
    // The compile action fires inside the pause. It ends the run and leaves no compile report in
    // the memo.
    QObject::connect(form, &TFastScriptEditorForm::Paused, form, [this] { form->ActionCompile->trigger(); });
    form->Run(false);
    EXPECT_EQ(form->RunState(), TFastScriptEditorForm::rsIdle);
    EXPECT_FALSE(result().contains(QStringLiteral("Компиляция")));
}

// The SearchDialog hook gets the options by reference, changes them as the user would and returns
// true for OK. Later searches reuse what it left there.
TEST_F(ScriptEditorTest, SearchAndReplaceWithTheRememberedOptions)
{
    form->Editor->setText(QStringLiteral("alpha beta\nAlpha gamma alpha\n"));
    form->Editor->setCursorPosition(0, 0);
    int dialogs = 0;
    TFastScriptEditorForm::Hooks().SearchDialog = [&](TScriptSearchOptions& o, bool replace) {
        ++dialogs;
        EXPECT_EQ(o.Text, QStringLiteral("alpha"));  // the word at the caret
        o.CaseSensitive = true;
        // Search from the start of the text and not from the caret.
        o.FromCaret = false;
        if (replace) o.ReplaceText = QStringLiteral("omega");
        return true;
    };
    form->ActionFind->trigger();
    // The second name has an underscore because "if" is a keyword.
    int lf, if_, lt, it;
    form->Editor->getSelection(&lf, &if_, &lt, &it);
    EXPECT_EQ(std::make_tuple(lf, if_, lt, it), std::make_tuple(0, 0, 0, 5));
    form->ActionNextFind->trigger();  // "Alpha" differs in case
    form->Editor->getSelection(&lf, &if_, &lt, &it);
    // In "Alpha gamma alpha" the lower-case word starts at index 12, after 5 + 1 + 5 + 1
    // characters.
    EXPECT_EQ(std::make_tuple(lf, if_), std::make_tuple(1, 12));
    // Nothing is left after the second match, and the search does not start over from the top: it
    // warns instead.
    form->ActionNextFind->trigger();
    ASSERT_FALSE(g_editorHints.empty());
    EXPECT_EQ(g_editorHints.back().msg, QStringLiteral("Текст alpha не найден."));
    EXPECT_EQ(g_editorHints.back().type, mtWarning);
    // One dialog for three searches: finding the next match does not ask again.
    EXPECT_EQ(dialogs, 1);

    // Regular expressions.
    TFastScriptEditorForm::Hooks().SearchDialog = [&](TScriptSearchOptions& o, bool) {
        o.Text = QStringLiteral("g[a-z]+a");
        o.RegularExpression = true;
        o.FromCaret = false;
        return true;
    };
    form->Find();
    EXPECT_EQ(form->Editor->selectedText(), QStringLiteral("gamma"));

    // Replace: "Нет" for the first, "Да" for the next, then "Да для всех".
    form->Editor->setText(QStringLiteral("x x x x\n"));
    TFastScriptEditorForm::Hooks().SearchDialog = [&](TScriptSearchOptions& o, bool replace) {
        EXPECT_TRUE(replace);
        o.Text = QStringLiteral("x");
        o.ReplaceText = QStringLiteral("yy");
        o.RegularExpression = false;
        o.FromCaret = false;
        return true;
    };
    // Codes of the answers: 0 yes, 1 no, 2 yes for all, 3 cancel. The first x stays, the second is
    // replaced, and the third is replaced together with the fourth, which is no longer asked
    // about. That gives "x yy yy yy".
    QList<int> answers{1, 0, 2};
    TFastScriptEditorForm::Hooks().ConfirmReplace = [&](const QString& found) {
        EXPECT_EQ(found, QStringLiteral("x"));
        return answers.takeFirst();
    };
    form->ActionReplace->trigger();
    EXPECT_EQ(form->Editor->text(), QStringLiteral("x yy yy yy\n"));
    // An empty list means that exactly three questions were asked.
    EXPECT_TRUE(answers.isEmpty());
    // "Отмена" stops at once.
    form->Editor->setText(QStringLiteral("x x\n"));
    // The search hook is still the one above, so the same x is looked for and the first question
    // is answered with cancel.
    answers = {3};
    form->Replace();
    EXPECT_EQ(form->Editor->text(), QStringLiteral("x x\n"));
    EXPECT_EQ(form->SearchOptions.ReplaceText, QStringLiteral("yy"));
}

TEST_F(ScriptEditorTest, SettingsAreKeptInScriptEditIni)
{
    form->OpenOnDisk = true;
    // Deleting the form is what writes the settings, so the file is read only afterwards. The
    // member is null from here until a new form is made below.
    delete form.data();
    QFile f(TFastScriptEditorForm::SettingsFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[TFastScriptEditorForm]")));
    for (const char* key : {"splitter=", "splitter4=", "splitter1=", "lastscriptpath=", "completionproposalwidth=", "openfiledefault=", "savefiledefault="})
        EXPECT_TRUE(text.contains(QString::fromLatin1(key))) << key;
    // Closed before TIniFile writes to the same file.
    f.close();
    // Sizes below the least are read as 30.
    {
        TIniFile ini(TFastScriptEditorForm::SettingsFileName());
        // 3 is below the least size, so a form that used the stored value as it is would fail the
        // checks at the end.
        for (const char* key : {"splitter", "splitter4", "splitter1"}) ini.WriteInteger(QStringLiteral("TFastScriptEditorForm"), QString::fromLatin1(key), 3);
    }
    // Stored in the fixture's pointer again, so TearDown deletes this second form.
    form = new TFastScriptEditorForm;
    form->show();
    // Lets the layout take place, as the splitters have their final sizes only after it.
    QApplication::processEvents();
    // value(1) gives 0 when there is no second pane, so the check fails instead of reading past
    // the list.
    EXPECT_GE(form->SplitterResult->sizes().value(1), 30);
    EXPECT_GE(form->SplitterTree->sizes().value(1), 30);
    EXPECT_GE(form->SplitterComments->sizes().value(1), 30);
}

// Compile errors land on the line Free Pascal names for the same text.
TEST_F(ScriptEditorTest, CompileErrorLineAgreesWithFreePascal)
{
    // Looked up on the PATH; without the compiler there is nothing to compare with and the test is
    // skipped.
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    const char* head = "var a, b: Integer;\n    s: string;\nbegin\n";
    const char* broken[] = {
        "  a := 1\n  b := 2;\nend.",                  // missing ";"
        "  a := 1;\n  c := 2;\nend.",                 // unknown name
        "  if a = 1\n    b := 2;\nend.",              // missing "then"
        "  s := 'abc;\n  a := 1;\nend.",              // unterminated string
        "  a := (1 + 2;\nend.",                       // missing ")"
        "  while a < 3 do\n  begin\n    a := a + 1;\n  b := 1;\nend.",  // missing "end"
        "  a := 1;\n  for := 1 to 2 do;\nend.",       // keyword as a name
    };
    QTemporaryDir dir;
    int n = 0;
    for (const char* body : broken) {
        const QString text = QString::fromLatin1(head) + QString::fromLatin1(body) + u'\n';
        // A file of its own for each text, b1.pas, b2.pas and so on.
        const QString file = dir.filePath(QStringLiteral("b%1.pas").arg(++n));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        // The compiler is another process and must find the whole text on disk.
        f.close();
        TTestProcess p;
        p.setWorkingDirectory(dir.path());
        // Delphi mode for the language, and messages limited to errors.
        p.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-ve"), file});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\((\\d+),(\\d+)\\) (Error|Fatal)")).match(out);
        ASSERT_TRUE(m.hasMatch()) << body << "\n" << out.toStdString();
        form->Editor->setText(text);
        form->Compile();
        EXPECT_EQ(caretLine(), m.captured(1).toInt()) << body << "\nfpc: " << out.toStdString() << "\nours: " << result().toStdString();
    }
}

// The catalogue of the test database offered as the application's one.
class AppCatalogue : public QObject, public TDBFiles {
public:
    // The parent is qApp, but the fixture's unique_ptr owns it. Deleting a QObject takes it out of
    // its parent's list, so the application does not delete it again.
    explicit AppCatalogue(TFbDatabase* db) : QObject(qApp), TDBFiles(db) {}
};

// The same care for hooks and alerts as in the fixture above, on top of a test database. The
// catalogue is made before the form and outlives it.
class ScriptEditorCatalogueTest : public DbTest {
protected:
    std::unique_ptr<AppCatalogue> files;
    QPointer<TFastScriptEditorForm> form;
    void SetUp() override
    {
        EnsureEditorApp();
        // The tests count on an empty catalogue, whatever was stored before.
        Exec("delete from db_files");
        files = std::make_unique<AppCatalogue>(DB());
        CaptureHints();
        TFastScriptEditorForm::Hooks() = {};
        form = new TFastScriptEditorForm;
    }
    void TearDown() override
    {
        TFastScriptEditorForm::Hooks() = {};
        TFastScriptEditorForm::Hooks().Confirm = [](const QString&, const QString&) { return 2; };
        // The form goes before the catalogue it works with.
        delete form.data();
        files.reset();
        TFastScriptEditorForm::Hooks() = {};
        SetHintHandler({});
    }
};

// One long path: saving under a new name, reading back through the script loader, opening,
// running, and last the stored row seen from outside. Later steps use the files and the folder
// left by earlier ones.
TEST_F(ScriptEditorCatalogueTest, SaveAsAsksUntilANameWithAFilePartAndKeepsOneScriptsFolder)
{
    EXPECT_TRUE(form->ActionOpenDB->isVisible());
    EXPECT_TRUE(form->ActionSaveDB->isVisible());
    // Blanks give "Не указан файл", a folder with no file name gives "Неверно указан файл", and
    // "calc.pas" is accepted and becomes "scripts\calc.pas". Hence exactly two alerts.
    QStringList answers{QStringLiteral("  "), QStringLiteral("scripts\\"), QStringLiteral("calc.pas")};
    QStringList proposed;
    TFastScriptEditorForm::Hooks().QueryString = [&](QString& value, const QString& caption) {
        EXPECT_EQ(caption, QStringLiteral("Укажите имя файла вместе с каталогом:"));
        proposed << value;
        // Returning false cancels, so a form that kept on asking would end here instead of looping
        // for ever.
        if (answers.isEmpty()) return false;
        value = answers.takeFirst();
        return true;
    };
    form->Editor->setText(QStringLiteral("begin\n  ShowMessage('Сумма');\nend."));
    form->ActionSaveDB->trigger();
    EXPECT_FALSE(form->SaveOnDisk);
    EXPECT_EQ(proposed.first(), QStringLiteral("scripts\\"));
    ASSERT_EQ(g_editorHints.size(), 2u);
    EXPECT_EQ(g_editorHints[0].msg, QStringLiteral("Не указан файл"));
    EXPECT_EQ(g_editorHints[1].msg, QStringLiteral("Неверно указан файл"));
    EXPECT_EQ(g_editorHints[1].type, mtWarning);
    EXPECT_EQ(form->FileName(), QStringLiteral("scripts\\calc.pas"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Редактор скрипта: scripts\\calc.pas"));
    EXPECT_FALSE(form->IsChanged());
    EXPECT_TRUE(files->DBFileExists(QStringLiteral("scripts\\calc.pas")));

    // "Scripts\" in another case is the same folder, as the loader reads it.
    answers = {QStringLiteral("Scripts\\calc2.pas")};
    // The answer already names the folder, so it is kept as typed and no second folder is put in
    // front of it.
    form->SaveAsToCatalogue();
    EXPECT_EQ(form->FileName(), QStringLiteral("Scripts\\calc2.pas"));
    QStringList names;
    files->DBFileList(QString(), names);
    EXPECT_FALSE(names.join(u' ').contains(QStringLiteral("SCRIPTS\\SCRIPTS"), Qt::CaseInsensitive)) << names.join(u' ').toStdString();
    TMyFastScript runner;
    // Lets the script loader read from the test catalogue. Both calls are passed on, and the
    // string list is turned into a QStringList.
    struct Source : IScriptFileSource {
        TDBFiles* f;
        bool DBFileExists(const QString& n) override { return f->DBFileExists(n); }
        QStringList DBFileToStrings(const QString& n) override
        {
            TStringList l;
            f->DBFileToStrings(n, l);
            return l.ToStringList();
        }
    } source;
    source.f = files.get();
    SetScriptFileSource(&source);
    // The name has no folder, so the loader itself has to find it in the scripts folder.
    runner.LoadFromFile(QStringLiteral("calc2.pas"));
    // The source is a local of this test, so the global pointer to it must be cleared after each
    // use.
    SetScriptFileSource(nullptr);
    EXPECT_TRUE(runner.Lines.join(u'\n').contains(QStringLiteral("Сумма")));

    // Save of an open catalogue file; a new window opens it from the catalogue.
    form->Editor->append(QStringLiteral("\n// правка"));
    form->ActionSave->trigger();
    EXPECT_FALSE(form->IsChanged());
    QString asked;
    TFastScriptEditorForm::Hooks().CatalogueFile = [&](const QString& folder) {
        asked = folder;
        return QStringLiteral("Scripts\\calc2.pas");
    };
    // Makes the open action go to the catalogue instead of the disk.
    form->OpenOnDisk = false;
    form->ActionOpen->trigger();
    // The folder of the last saved file is offered, in the case in which it was typed.
    EXPECT_EQ(asked, QStringLiteral("Scripts\\"));
    // The added line shows that the save above reached the catalogue, since the text has now been
    // read back from there.
    EXPECT_TRUE(form->Editor->text().contains(QStringLiteral("// правка")));
    EXPECT_TRUE(form->Editor->text().contains(QStringLiteral("Сумма")));

    // Running a catalogue file reads it through the runner.
    SetScriptFileSource(&source);
    form->Editor->setText(QStringLiteral("var x: Integer;\nbegin\n  x := 1;\nend."));
    form->ActionRun->trigger();
    SetScriptFileSource(nullptr);
    EXPECT_TRUE(form->MemoResult->toPlainText().contains(QStringLiteral("...потрачено"))) << form->MemoResult->toPlainText().toStdString();

    // isql-fb reads back the stored row: name, packed type 2 (zlib) and the text's size.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    // The checks above have already run; what is left needs the isql tool and a database that the
    // tests open without a server.
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "no isql-fb";
    // Read while the database is still open; its size is compared with the FILESIZE column at the
    // end.
    QByteArray stored;
    files->DBFileToStream(QStringLiteral("scripts\\calc.pas"), stored);
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    // In list mode each column is printed as a line with its name and value, the form the patterns
    // below expect.
    sql.write("set list on;\nselect filename, packed_type, filesize from db_files where filename = 'scripts\\calc.pas';\n");
    sql.close();
    // The catalogue uses the connection and is dropped before it is closed. The database is closed
    // so that isql opens the file while this process does not have it open.
    files.reset();
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(), Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    DB()->Open();
    // Made again for the reopened database, so that TearDown finds the same state as after a test
    // that ends early.
    files = std::make_unique<AppCatalogue>(DB());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Four backslashes in the source are two in the pattern, which match the single one in the
    // stored name.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("FILENAME\\s+scripts\\\\calc\\.pas")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("PACKED_TYPE\\s+2\\b")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("FILESIZE\\s+%1\\b").arg(stored.size())))) << out.toStdString();
}

}  // namespace
