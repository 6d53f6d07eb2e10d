#pragma once
// "Редактор скрипта": the administrator's workbench for scripts. A Pascal
// (and other languages') editor with the whole script vocabulary of the
// program beside it, completion, compiling and running with timing, break
// points, stepping, watches, search and replace, and files on disk or in
// the database file catalogue.
#include "core/StringList.h"
#include "scripting/MyFastScript.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QSplitter;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QsciScintilla;
class TEvaluateForm;

// One entry of the completion list.
struct TScriptCompletion {
    QString Kind;    // "function", "procedure", "property", "index property", "event", "class", "var", "enum"
    QString Name;    // what is inserted
    QString Params;  // the rest of the declaration after the name
    QString Class;   // the declaring class of a member
};

// The completion entries at Position of Text: after "word." the members of
// the word's class (a class name, a registered variable's type, or a
// declaration "word: Type" of the text outside comments) and its ancestors;
// otherwise every function, class, variable and enumeration value. The part
// of a name typed before the position filters the entries (case ignored).
QList<TScriptCompletion> ScriptCompletions(const TfsVocabulary& Vocabulary, const QString& Text, int Position);
// The type named for Word in a declaration "Word: Type" of Text, comments skipped; "" when none.
QString ScriptDeclaredType(const QString& Text, const QString& Word);

// The completion list: kind in its colour, bold name, parameters and the
// declaring class; Enter or a double click inserts the name.
class TScriptCompletionList : public QListWidget {
    Q_OBJECT
public:
    TScriptCompletionList(QsciScintilla* Editor, QWidget* Parent);
    // Fills the list for the caret and shows it with 20 lines (nothing shown when empty).
    void Popup(const TfsVocabulary& Vocabulary, int Width);
    QList<TScriptCompletion> Entries;
    void Choose();

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QsciScintilla* m_editor;
    int m_start = 0;  // where the typed part of the name begins
};

// The remembered options of search and replace.
struct TScriptSearchOptions {
    QString Text, ReplaceText;
    QStringList History, ReplaceHistory;
    bool Backwards = false, CaseSensitive = false, FromCaret = true, SelectionOnly = false, WholeWords = false,
         RegularExpression = false;
    bool TextAtCaret = true;  // propose the selection or the word at the caret
};

class TFastScriptEditorForm : public QWidget {
    Q_OBJECT
public:
    explicit TFastScriptEditorForm(QWidget* Parent = nullptr);
    ~TFastScriptEditorForm() override;

    static constexpr const char* RightKey = "ADMIN";
    enum TRunState { rsIdle = 0, rsRunning = 1, rsStopping = 2, rsPaused = 3 };
    // Gutter marks: executable line, stop line, break point on the stop
    // line, break point, break point on a non-executable line while paused.
    enum TMark { mkExecutable = 0, mkStopLine = 1, mkBreakOnStop = 2, mkBreak = 3, mkBreakDead = 4 };

    // Opens a catalogue name (relative) or a disk path into the editor.
    void OpenFile(const QString& FileName);

    QString FileName() const { return m_fileName; }
    bool IsChanged() const;
    TRunState RunState() const { return m_runState; }
    int StopLine() const { return m_stopLine; }  // 1-based, 0 when not paused
    bool StepMode() const { return m_stepMode; }
    TMyFastScript* Script() const { return m_script.get(); }
    // The break points' lines (1-based), in the order they were set.
    QList<int> Breakpoints() const;
    // The gutter marks of a line (1-based) as a set of TMark bits.
    int LineMarks(int Line) const;
    // The line's colours while shown: "red", "blue", "grey" or "" for none.
    QString LineColor(int Line) const;
    const TfsVocabulary& Vocabulary() const { return m_vocabulary; }

    // The actions' work (the actions call them).
    void OpenFromDisk();
    void OpenFromCatalogue();
    void Save();
    void SaveAsToDisk();
    void SaveAsToCatalogue();
    void Compile();
    void Run(bool Step);
    void Stop();
    TEvaluateForm* SeeVariables();
    void ToggleBreakpoint(int Line);
    void Find();
    void Replace();
    void FindNext();
    void Help();
    void ShowCompletion();
    // Whether the window may close now (asks about a changed text; refuses
    // during a run after telling the script to stop).
    bool CanClose();

    // Defaults of the drop-downs: true opens/saves on disk.
    bool OpenOnDisk = true, SaveOnDisk = true;
    TScriptSearchOptions SearchOptions;

    QToolBar* ToolBar = nullptr;
    QToolButton *ButtonOpen = nullptr, *ButtonSaveAs = nullptr;
    QsciScintilla* Editor = nullptr;
    QLabel* LabelChanged = nullptr;  // " Изменен"
    QTabWidget* PageControl = nullptr;
    QTreeView *TreeFunctions = nullptr, *TreeClasses = nullptr, *TreeVariables = nullptr, *TreeTypes = nullptr;
    QPlainTextEdit* MemoComments = nullptr;
    QPlainTextEdit* MemoResult = nullptr;
    QSplitter *SplitterTree = nullptr, *SplitterComments = nullptr, *SplitterResult = nullptr;
    TScriptCompletionList* Completion = nullptr;
    QMenu* TreeMenu = nullptr;
    QAction *ActionOpen, *ActionOpenDisk, *ActionOpenDB, *ActionSave, *ActionSaveAs, *ActionSaveDisk, *ActionSaveDB,
        *ActionCompile, *ActionRun, *ActionRunStepOver, *ActionStop, *ActionSeeVariables, *ActionFind, *ActionReplace,
        *ActionNextFind, *ActionToggleBreakpoint, *ActionHelp, *ActionCompletion, *ActionExpandAll, *ActionCollapseAll,
        *ActionTreeSearch;

    // What the window asks the user; tests replace them (empty: the real windows).
    struct THooks {
        std::function<QString(const QString& Caption, const QString& StartPath)> OpenFileName, SaveFileName;
        std::function<QString(const QString& Folder)> CatalogueFile;
        std::function<int(const QString& Text, const QString& Caption)> Confirm;  // 1 "Да", 2 "Не сохранять", 0 cancelled
        std::function<bool(QString& Value, const QString& Caption)> QueryString;
        std::function<bool(TScriptSearchOptions& Options, bool Replace)> SearchDialog;
        std::function<int(const QString& Found)> ConfirmReplace;  // 0 "Да", 1 "Нет", 2 "Да для всех", 3 "Отмена"
    };
    static THooks& Hooks();

    // The settings file of the window: "scriptEdit.ini" in the data folder.
    static QString SettingsFileName();

signals:
    void Paused(int Line);

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void createActions();
    void createLayout();
    void fillTrees();
    void readSettings();
    void writeSettings();
    void setFileName(const QString& Name);
    void setChanged(bool Value);
    bool askSaveChanged();  // false: cancelled
    bool catalogueReachable() const;
    bool isCatalogueName(const QString& Name) const;
    void writeText(const QString& Name);
    void loadScript();
    void reportCompileError();
    void beginRun();
    void endRun();
    void onRunLine(const QString& Unit, const QString& Pos);
    void updateMarks();
    void reevaluateWatches();
    void treeCurrentChanged(QTreeView* Tree);
    void treeDoubleClicked(QTreeView* Tree);
    void insertAtCaret(const QString& Text);
    bool searchOnce(bool FromStart);
    void notFound();
    void appendResult(const QString& Line);
    void marginClicked(int Margin, int Line);
    void toggleBookmark(int Digit);
    void gotoBookmark(int Digit);
    int lineHasBookmark(int Line) const;

    QString m_fileName;
    QString m_lastScriptPath;
    TScriptTextEncoding m_diskEncoding = TScriptTextEncoding::Utf8;
    TStringsEncoding m_catalogueEncoding = TStringsEncoding::UTF8;
    bool m_catalogueBom = true;
    QList<int> m_breakHandles;  // marker handles of the break points, in the order set
    int m_stopLine = 0;
    bool m_stepMode = false;
    TRunState m_runState = rsIdle;
    std::unique_ptr<TMyFastScript> m_script;
    TfsVocabulary m_vocabulary;
    QList<QPointer<TEvaluateForm>> m_watches;
    QElapsedTimer m_sinceEvents;
    int m_completionWidth = 0;
    int m_bookmarks[10];  // marker handles, -1 for none
    QStandardItemModel *m_functions, *m_classes, *m_variables, *m_types;
};

// "Переменные:": a watch of one expression, evaluated in the editor's
// running script.
class TEvaluateForm : public QDialog {
    Q_OBJECT
public:
    explicit TEvaluateForm(TFastScriptEditorForm* Editor);
    QLineEdit* EditName = nullptr;
    QPlainTextEdit* MemoResult = nullptr;
    QAction *ActionEnter = nullptr, *ActionCancel = nullptr;
    // "Расчет": the expression's value in the running script.
    void Evaluate();
    // A value as the window shows it: True/False, strings quoted, Null.
    static QString FormatValue(const Variant& Value);

private:
    QPointer<TFastScriptEditorForm> m_editor;
};

// The search and replace window.
class TScriptSearchDialog : public QDialog {
    Q_OBJECT
public:
    TScriptSearchDialog(QWidget* Parent, bool Replace, const TScriptSearchOptions& Options);
    void Apply(TScriptSearchOptions& Options) const;
    QComboBox *TextBox = nullptr, *ReplaceBox = nullptr;
    QCheckBox *CaseBox, *WholeBox, *RegexBox, *BackBox, *CaretBox, *SelectionBox;
};

// Registers the window class "TFastScriptEditorForm" (right "ADMIN").
void RegisterScriptEditorForms();
