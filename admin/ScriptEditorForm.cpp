/*
 * Builds the script editor window: a QScintilla editor with trees of the script vocabulary, a
 * completion list, a search dialog and watch windows around it. Actions made in createActions lead
 * to the window's methods, and a text goes to disk or to the database's file catalogue by the
 * shape of its name. Run saves a changed named file, loads and compiles the script, then executes
 * it; the script calls back into onRunLine, which pauses by spinning a nested event loop until
 * m_runState changes. An existing m_script means a run or compile is in progress, and endRun
 * destroys it once Execute has returned. Break points live as marker handles, from which
 * updateMarks redraws the visible marks.
 */
#include "admin/ScriptEditorForm.h"

#include "admin/DBFilesDialog.h"
#include "admin/ScriptLexers.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/FileCatalog.h"
#include "gridviews/FormSaver.h"
#include "gridviews/GridSearch.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Section of the settings file shared by readSettings and writeSettings. With a changed name the
// values already saved would no longer be found and the defaults would apply.
const QString kScriptEditorFormSection = QStringLiteral("TFastScriptEditorForm");
// Folder prefix with the catalogue's backslash. OpenFromCatalogue starts in it, and
// SaveAsToCatalogue puts it before a name that lacks it, so "a.pas" is stored as "scripts\a.pas".
const QString kScriptsFolder = QStringLiteral("scripts\\");

// Roles of the tree items.
enum { RoleKind = Qt::UserRole + 1, RoleDecl, RoleDescription, RoleInsert };

// Markers beyond the gutter marks: line backgrounds and bookmarks.
enum { mkBackRed = 5, mkBackBlue = 6, mkBackGrey = 7, mkBreakHandle = 9, mkBookmark0 = 10 };
// Scintilla leaves the indicators below 8 to lexers, so this number does not clash with the syntax
// colouring of an opened file.
const int kWhiteText = 8;  // indicator: white text on a coloured line

// The match is exact, case included. Kinds not named here come out black, for example the "class",
// "var" and "enum" entries that ScriptCompletions makes.
QColor kindColor(const QString& kind)
{
    if (kind == QLatin1String("function")) return QColor(Qt::blue);
    if (kind == QLatin1String("procedure")) return QColor(0, 0, 128);  // navy
    if (kind == QLatin1String("property") || kind == QLatin1String("index property")) return QColor(0, 128, 0);
    if (kind == QLatin1String("event")) return QColor(128, 0, 0);  // maroon
    return QColor(Qt::black);
}

// A category without an entry is returned unchanged and so becomes a group under its own name.
// fillTrees groups by the returned caption, so two categories given the same caption here would
// share one group.
QString categoryCaption(const QString& category)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("ctMath"), QStringLiteral("Mathematical")}, {QStringLiteral("ctAggregate"), QStringLiteral("Aggregate")},
        {QStringLiteral("ctConv"), QStringLiteral("Conversion")},   {QStringLiteral("ctString"), QStringLiteral("Strings")},
        {QStringLiteral("ctOther"), QStringLiteral("CommonUtils")}, {QStringLiteral("ctDate"), QStringLiteral("DateTime")},
        {QStringLiteral("ctFormat"), QStringLiteral("Format")},
    };
    return names.value(category, category);
}

// "function Copy(S: string): string" -> "Copy(S: string): string"; IsFunction tells the keyword.
QString withoutKeyword(const QString& syntax, bool* isFunction = nullptr)
{
    // The keywords end in a space, so a name that merely begins with such a word is left whole.
    // "class procedure Foo(X)" gives "Foo(X)" with isFunction false, because the test for
    // "procedure" covers both of its forms. A constructor, or a text without a keyword, counts as
    // a function.
    QString s = syntax.trimmed();
    bool fn = true;
    for (const char* kw : {"function ", "procedure ", "constructor ", "class function ", "class procedure "}) {
        if (s.startsWith(QLatin1String(kw), Qt::CaseInsensitive)) {
            fn = !QString::fromLatin1(kw).contains(QLatin1String("procedure"));
            s = s.mid(int(qstrlen(kw))).trimmed();
            break;
        }
    }
    if (isFunction) *isFunction = fn;
    return s;
}

// The declaration without a trailing ": type" (what a double click inserts).
QString withoutResultType(const QString& decl)
{
    // The colon counts as the result type's only when it stands after the last bracket. In
    // "Copy(S: string): string" the bracket is at 14 and the colon at 15, so "Copy(S: string)"
    // remains; in "Foo(S: string)" the colon is at 5, before the bracket at 13, and nothing is
    // cut. "Size: Integer" has no bracket (-1) and becomes "Size".
    const int close = int(decl.lastIndexOf(u')'));
    const int colon = int(decl.lastIndexOf(u':'));
    if (colon > close) return decl.left(colon).trimmed();
    return decl;
}

// Cuts at the first "(", then ":", then "[". "Items[Index: Integer]: TObject" becomes
// "Items[Index" at the colon and "Items" at the bracket. Callers use the length of the result to
// split off the rest, which works because they pass text without leading spaces: "Copy(S: string)"
// gives 4, and "(S: string)" follows.
QString nameOf(const QString& decl)
{
    QString s = decl;
    const int paren = int(s.indexOf(u'('));
    if (paren >= 0) s = s.left(paren);
    const int colon = int(s.indexOf(u':'));
    if (colon >= 0) s = s.left(colon);
    const int bracket = int(s.indexOf(u'['));
    if (bracket >= 0) s = s.left(bracket);
    return s.trimmed();
}

// Member text without its keyword: "property Size: Integer" -> "Size: Integer".
QString memberText(const TfsVocabulary::Member& m)
{
    QString s = m.Syntax.trimmed();
    // 9 is the length of "property " with its space; the two must change together.
    if (s.startsWith(QLatin1String("property "), Qt::CaseInsensitive)) s = s.mid(9).trimmed();
    else s = withoutKeyword(s);
    // An event is shown and inserted by its bare name, so its completion entry has no parameter
    // part.
    if (m.Kind == TfsVocabulary::Member::Event) s = m.Name;
    return s;
}

// A tree view's default triggers open an item editor on a double click. Here the double click
// inserts text into the script, so the items must not be editable.
QStandardItem* textItem(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

QStandardItem* groupItem(const QString& text)
{
    QStandardItem* item = textItem(text);
    QFont f = item->font();
    f.setBold(true);
    item->setFont(f);
    return item;
}

// Text with comments ("(* *)", "{ }", "//" to the end of the line) and
// string literals blanked out, positions kept.
QString withoutComments(const QString& text)
{
    // The result has the same length as the input, and line breaks inside blanked parts stay, so
    // an offset or a row means the same place in both texts.
    QString out = text;
    const int n = int(text.size());
    int i = 0;
    auto blank = [&](int from, int to) {
        for (int k = from; k < to && k < n; ++k)
            if (out[k] != u'\n') out[k] = u' ';
    };
    // Whichever opener comes first wins, and the scan jumps past its end. A brace inside a string
    // therefore opens no comment, and a quote inside a comment opens no string. A construct
    // without an end runs to the end of the text.
    while (i < n) {
        const QChar c = text[i];
        if (c == u'{') {
            int e = int(text.indexOf(u'}', i + 1));
            e = e < 0 ? n : e + 1;
            blank(i, e);
            i = e;
        } else if (c == u'(' && i + 1 < n && text[i + 1] == u'*') {
            // The search for the end starts after both opening characters, so the star in "(*)" is
            // not taken for the closing one as well.
            int e = int(text.indexOf(QLatin1String("*)"), i + 2));
            e = e < 0 ? n : e + 2;
            blank(i, e);
            i = e;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            // The end is the position of the line break itself, which is then read as ordinary
            // text.
            int e = int(text.indexOf(u'\n', i));
            e = e < 0 ? n : e;
            blank(i, e);
            i = e;
        } else if (c == u'\'') {
            // A doubled quote needs no case of its own: 'it''s' is read as the two neighbouring
            // literals 'it' and 's', and both are blanked.
            int e = int(text.indexOf(u'\'', i + 1));
            e = e < 0 ? n : e + 1;
            blank(i, e);
            i = e;
        } else ++i;
    }
    return out;
}

// Accepts letters of other alphabets too, so Cyrillic names work. ScriptCompletions and
// TScriptCompletionList::Popup both walk back with it and must agree on where a word starts;
// otherwise Choose would replace a different stretch than the one the list was filtered by.
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

QString kindText(TfsVocabulary::Member::TKind kind) { return fsMemberKindText(kind); }

// The tree whose typing jumps to the first node starting with (or, for
// types and variables, containing) the typed text.
class TScriptTree : public QTreeView {
public:
    TScriptTree(bool Contains, QWidget* Parent) : QTreeView(Parent), m_contains(Contains) {}
    // Keys typed within the system's keyboard interval of the previous key add up to one text;
    // after a longer pause a new text starts. When nothing matches, the current node stays but the
    // text is kept, so further quick letters still extend the failed text.
    void keyboardSearch(const QString& search) override
    {
        if (!m_typed.isValid() || m_typed.elapsed() > QApplication::keyboardInputInterval()) m_text.clear();
        m_typed.start();
        m_text += search;
        // Each key searches again from the top of the tree, not from the current node, so a longer
        // text may jump back to an earlier node.
        QModelIndex found = findFrom(QModelIndex());
        if (found.isValid()) {
            setCurrentIndex(found);
            scrollTo(found);
        }
    }

private:
    // Walks depth first: a node is tested before its children, and its children before the next
    // sibling. The rows come from the sorting proxy, so the first hit is the first in the order
    // shown. An invalid index means no match.
    QModelIndex findFrom(const QModelIndex& parent) const
    {
        for (int r = 0; r < model()->rowCount(parent); ++r) {
            const QModelIndex ix = model()->index(r, 0, parent);
            const QString t = ix.data().toString();
            if (m_contains ? t.contains(m_text, Qt::CaseInsensitive) : t.startsWith(m_text, Qt::CaseInsensitive)) return ix;
            const QModelIndex child = findFrom(ix);
            if (child.isValid()) return child;
        }
        return {};
    }
    bool m_contains;
    QString m_text;
    QElapsedTimer m_typed;
};

// Completion entries drawn as rich text.
class TCompletionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws in two layers: the style paints the background and selection, then the HTML that Popup
    // stored under Qt::UserRole goes on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Without this the style would draw the plain name under the rich text.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(1);
        doc.setHtml(index.data(Qt::UserRole).toString());
        // The translation moves the document's origin to the row; restore keeps it from shifting
        // whatever the painter draws next.
        painter->save();
        painter->translate(opt.rect.topLeft());
        doc.drawContents(painter, QRectF(0, 0, opt.rect.width(), opt.rect.height()));
        painter->restore();
    }
};

}  // namespace

// ------------------------------------------------------------ completion --

QString ScriptDeclaredType(const QString& Text, const QString& Word)
{
    // An empty name would leave a pattern that matches a bare colon and returns an unrelated type.
    if (Word.isEmpty()) return {};
    // Blanking first keeps a "Name: Type" written in a comment or a string from passing for a
    // declaration.
    const QString clean = withoutComments(Text);
    // The look-behind stops "Counter" from matching inside "MyCounter: Integer". An assignment
    // does not match either, since "=" follows its colon instead of a name. With "Counter:
    // Integer;" the captured type is "Integer"; of several declarations the first in the text is
    // taken.
    const QRegularExpression re(QStringLiteral("(?<![\\w])") + QRegularExpression::escape(Word) + QStringLiteral("\\s*:\\s*([A-Za-z_]\\w*)"),
                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(clean);
    return m.hasMatch() ? m.captured(1) : QString();
}

QList<TScriptCompletion> ScriptCompletions(const TfsVocabulary& Vocabulary, const QString& Text, int Position)
{
    // Position counts characters of the QString, not bytes of the editor; Popup converts before
    // calling. The clamp keeps the walk back below inside the text.
    Position = std::clamp(Position, 0, int(Text.size()));
    int start = Position;
    while (start > 0 && isIdentChar(Text[start - 1])) --start;
    const QString typed = Text.mid(start, Position - start);
    QString context;
    // A dot before the typed part makes the identifier in front of it the context. For "Form.Cap"
    // with Position 8 the word starts at 5, so typed is "Cap", and the walk back from the dot at 4
    // reaches 0 and yields "Form".
    if (start > 0 && Text[start - 1] == u'.') {
        int w = start - 1;
        while (w > 0 && isIdentChar(Text[w - 1])) --w;
        context = Text.mid(w, start - 1 - w);
    }
    QList<TScriptCompletion> out;
    // Filters by the start of the name, ignoring case; directly after a dot or a space nothing is
    // typed yet and the whole set passes.
    auto add = [&](const TScriptCompletion& c) {
        if (typed.isEmpty() || c.Name.startsWith(typed, Qt::CaseInsensitive)) out.append(c);
    };
    const TfsVocabulary::Class* cls = nullptr;
    // The name before the dot is tried as a class, then as a variable of the vocabulary, and last
    // as a name declared in the script text. The script's own declaration thus counts only when
    // the first two led to no class.
    if (!context.isEmpty()) {
        cls = Vocabulary.FindClass(context);
        if (!cls)
            if (const TfsVocabulary::Var* v = Vocabulary.FindVariable(context)) cls = Vocabulary.FindClass(v->TypeName);
        if (!cls) cls = Vocabulary.FindClass(ScriptDeclaredType(Text, context));
    }
    if (cls) {
        // The walk goes from the class up to its ancestors. A name met once is skipped further up,
        // so a redeclared member appears once, with the class nearest to the start. Upper case
        // makes the comparison ignore case.
        QSet<QString> seen;
        // A class naming itself as parent ends the walk below; this limit ends it for longer
        // circles of parents.
        int guard = 0;
        for (const TfsVocabulary::Class* c = cls; c && guard < 64; ++guard) {
            for (const TfsVocabulary::Member& m : c->Members) {
                const QString up = m.Name.toUpper();
                if (seen.contains(up)) continue;
                seen.insert(up);
                const QString text = memberText(m);
                add({kindText(m.Kind), m.Name, text.mid(nameOf(text).size()), c->Name});
            }
            const TfsVocabulary::Class* parent = c->Parent.isEmpty() ? nullptr : Vocabulary.FindClass(c->Parent);
            c = parent == c ? nullptr : parent;
        }
    } else if (context.isEmpty()) {
        // Reached when no name stands before a dot. A name that led to no class gets neither
        // branch, so its list stays empty instead of filling with unrelated names.
        for (const TfsFunctionInfo& f : Vocabulary.Functions) {
            bool isFunction = true;
            const QString decl = withoutKeyword(f.Syntax, &isFunction);
            add({isFunction ? QStringLiteral("function") : QStringLiteral("procedure"), f.Name, decl.mid(nameOf(decl).size()), QString()});
        }
        for (const TfsVocabulary::Class& c : Vocabulary.Classes) add({QStringLiteral("class"), c.Name, QString(), QString()});
        for (const TfsVocabulary::Var& v : Vocabulary.Variables) add({QStringLiteral("var"), v.Name, QStringLiteral(": ") + v.TypeName, QString()});
        for (const TfsVocabulary::Type& t : Vocabulary.Types)
            for (const QString& e : t.Values) add({QStringLiteral("enum"), e, QStringLiteral(": ") + t.Name, QString()});
    }
    // Names equal but for case keep the order they were added in: functions, classes, variables,
    // then enumeration values.
    std::stable_sort(out.begin(), out.end(), [](const TScriptCompletion& a, const TScriptCompletion& b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

TScriptCompletionList::TScriptCompletionList(QsciScintilla* Editor, QWidget* Parent) : QListWidget(Parent), m_editor(Editor)
{
    // A popup window takes the keyboard and closes on a click outside it, which is why
    // keyPressEvent has to hand ordinary typing back to the editor.
    setWindowFlags(Qt::Popup);
    setItemDelegate(new TCompletionDelegate(this));
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
}

void TScriptCompletionList::Popup(const TfsVocabulary& Vocabulary, int Width)
{
    int line = 0, index = 0;
    m_editor->getCursorPosition(&line, &index);
    const QString text = m_editor->text();
    // SCI_GETCURRENTPOS gives a byte offset. After "Привет" it is 12, while the QString offset is
    // 6; ScriptCompletions and m_start need the latter.
    const int pos = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    // Scintilla positions count bytes of UTF-8: the character offset is the text up to the caret.
    const int chars = int(QString::fromUtf8(m_editor->text().toUtf8().left(pos)).size());
    Entries = ScriptCompletions(Vocabulary, text, chars);
    // m_start stays a character offset and is kept for Choose, which replaces the text from here
    // to the caret. It is valid as long as the text before the caret does not change while the
    // list is open.
    m_start = chars;
    while (m_start > 0 && isIdentChar(text[m_start - 1])) --m_start;
    clear();
    for (const TScriptCompletion& c : Entries) {
        auto* item = new QListWidgetItem(c.Name, this);
        QString html = QStringLiteral("<span style=\"color:%1\">%2</span> <b>%3</b>%4")
                           .arg(kindColor(c.Kind).name(), c.Kind.toHtmlEscaped(), c.Name.toHtmlEscaped(), c.Params.toHtmlEscaped());
        if (!c.Class.isEmpty()) html += QStringLiteral("&nbsp;&nbsp;<i>Class: %1</i>").arg(c.Class.toHtmlEscaped());
        item->setData(Qt::UserRole, html);
    }
    // With nothing to offer the list is emptied but not shown, and the focus stays in the editor.
    if (Entries.isEmpty()) return;
    setCurrentRow(0);
    const int rowHeight = std::max(sizeHintForRow(0), fontMetrics().height() + 4);
    // The height is that of 20 rows however many entries there are; with more, the list scrolls.
    resize(Width, rowHeight * 20 + 2 * frameWidth());
    // Scintilla wants the byte position here, so pos is passed and not chars. The list is placed
    // below the caret, one text line and 4 pixels lower.
    const int x = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(pos)));
    const int y = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(pos)));
    move(m_editor->viewport()->mapToGlobal(QPoint(x, y + fontMetrics().height() + 4)));
    show();
    setFocus();
}

// Replaces the typed part before the caret with the chosen name. In "begin\n  Le" m_start is 8 and
// the caret is at 10, so "Le" is selected and "Length" takes its place. With nothing typed the
// selection is empty and the name is simply inserted.
void TScriptCompletionList::Choose()
{
    const int row = currentRow();
    if (row < 0 || row >= Entries.size()) return;
    const QString name = Entries[row].Name;
    hide();
    // Replace the typed part of the name.
    const int pos = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const int chars = int(QString::fromUtf8(m_editor->text().toUtf8().left(pos)).size());
    // Converts m_start back to bytes, because SCI_SETSEL takes byte positions; with Cyrillic text
    // before the caret the two offsets differ.
    const int startBytes = int(m_editor->text().left(m_start).toUtf8().size());
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)startBytes, long(pos));
    m_editor->replaceSelectedText(name);
    (void)chars;
    m_editor->setFocus();
}

// Enter and Tab choose, Escape returns to the editor, and the navigation keys move in the list.
// Another key closes the list and is passed on to the editor; Ctrl+Space then opens it again for
// the longer typed part.
void TScriptCompletionList::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: Choose(); return;
    case Qt::Key_Escape:
        hide();
        m_editor->setFocus();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: QListWidget::keyPressEvent(Event); return;
    default: break;
    }
    // Typing goes on in the editor and narrows the list to the typed name.
    hide();
    // Sent through QApplication so that the window's eventFilter on the editor sees the key as
    // well, as it would with the list closed.
    QApplication::sendEvent(m_editor, Event);
    m_editor->setFocus();
}

// ---------------------------------------------------------------- window --

TFastScriptEditorForm::THooks& TFastScriptEditorForm::Hooks()
{
    // One set of hooks serves all windows of this class. A hook that is set answers in place of
    // the matching dialog, and it stays in force for windows opened later until it is cleared.
    static THooks hooks;
    return hooks;
}

QString TFastScriptEditorForm::SettingsFileName() { return QDir(GetAppDataFolder()).filePath(QStringLiteral("scriptEdit.ini")); }

// The order matters. createLayout puts the actions into buttons and menus, so they must exist
// first; readSettings sizes the splitters that createLayout makes; fillTrees needs both the models
// and the vocabulary.
TFastScriptEditorForm::TFastScriptEditorForm(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TFastScriptEditorForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Редактор скрипта"));
    // -1 stands for a bookmark that is not set; other values are marker handles of the editor.
    for (int& b : m_bookmarks) b = -1;
    createActions();
    createLayout();
    new TToolbarHelper(ToolBar);
    new TznFormSaver(this);
    const bool catalogue = catalogueReachable();
    ActionOpenDB->setVisible(catalogue);
    ActionSaveDB->setVisible(catalogue);
    readSettings();
    // Without a catalogue the plain open and save buttons must lead to the disk dialogs, whatever
    // the settings would say.
    if (!catalogue) OpenOnDisk = SaveOnDisk = true;
    {
        // The vocabulary of a fresh script with every registered module.
        TMyFastScript fresh;
        // Taken once per window and used by the trees and the completion. Names that the edited
        // script declares are not in it; ScriptDeclaredType finds the types of its variables in
        // the text.
        m_vocabulary = fresh.Vocabulary();
    }
    fillTrees();
    ActionStop->setEnabled(false);
    ActionSeeVariables->setEnabled(false);
    Editor->setText(QStringLiteral("const\n"
                                   "  Greeting = 'Привет';\n"
                                   "var\n"
                                   "  Counter: Integer;\n"
                                   "begin\n"
                                   "  Counter := Length(Greeting);\n"
                                   "  Createhint('Hello, World!');\n"
                                   "end.\n"));
    // Setting the sample text raised textChanged and so marked the text as changed. This takes the
    // mark back.
    setChanged(false);
}

// Runs before the child widgets are destroyed, so writeSettings can still read the splitters and
// the completion list.
TFastScriptEditorForm::~TFastScriptEditorForm()
{
    if (m_script) m_script->Terminate();
    writeSettings();
}

// Creates the actions and ties them to the methods. Those that work on the trees are connected in
// createLayout, once the tabs exist.
void TFastScriptEditorForm::createActions()
{
    auto make = [this](const QString& name, const QString& text, const QKeySequence& key = QKeySequence()) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // The shortcut works while the focus is in this window or its children, so several
            // editor windows inside one main window do not compete for the same keys.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        // A shortcut is live only when its action belongs to a widget; a toolbar button alone
        // would not give it the reach of the whole window.
        addAction(a);
        return a;
    };
    ActionOpen = make(QStringLiteral("ActionOpen"), QStringLiteral("Открыть"));
    ActionOpenDisk = make(QStringLiteral("ActionOpenDisk"), QStringLiteral("Открыть скрипт на диске"));
    ActionOpenDB = make(QStringLiteral("ActionOpenDB"), QStringLiteral("Открыть скрипт во внутренней файловой базе"));
    ActionSave = make(QStringLiteral("ActionSave"), QStringLiteral("Сохранить"), QKeySequence(QStringLiteral("Ctrl+S")));
    ActionSaveAs = make(QStringLiteral("ActionSaveAs"), QStringLiteral("Сохр.как.."));
    ActionSaveDisk = make(QStringLiteral("ActionSaveDisk"), QStringLiteral("Сохранить скрипт на диске"));
    ActionSaveDB = make(QStringLiteral("ActionSaveDB"), QStringLiteral("Сохранить скрипт во внутренней файловой базе"));
    ActionCompile = make(QStringLiteral("ActionCompile"), QStringLiteral("Компилировать"), QKeySequence(QStringLiteral("Ctrl+F9")));
    ActionRun = make(QStringLiteral("ActionRun"), QStringLiteral("Выполнить"), QKeySequence(Qt::Key_F9));
    ActionRunStepOver = make(QStringLiteral("ActionRunStepOver"), QStringLiteral("Выполнить один шаг"), QKeySequence(Qt::Key_F8));
    ActionStop = make(QStringLiteral("ActionStop"), QStringLiteral("Остановить"));
    ActionSeeVariables = make(QStringLiteral("ActionSeeVariables"), QStringLiteral("Переменные"), QKeySequence(QStringLiteral("Ctrl+F7")));
    ActionFind = make(QStringLiteral("ActionFind"), QStringLiteral("Поиск"), QKeySequence(QStringLiteral("Ctrl+F")));
    ActionReplace = make(QStringLiteral("ActionReplace"), QStringLiteral("Заменить"), QKeySequence(QStringLiteral("Ctrl+R")));
    ActionNextFind = make(QStringLiteral("ActionNextFind"), QStringLiteral("Продолжить поиск"), QKeySequence(Qt::Key_F3));
    ActionToggleBreakpoint = make(QStringLiteral("ActionToggleBreakpoint"), QString(), QKeySequence(Qt::Key_F5));
    ActionToggleBreakpoint->setToolTip(QStringLiteral("Точка остановки"));
    ActionHelp = make(QStringLiteral("ActionHelp"), QStringLiteral("Помощь"), QKeySequence(Qt::Key_F1));
    ActionCompletion = make(QStringLiteral("ActionCompletion"), QString(), QKeySequence(QStringLiteral("Ctrl+Space")));
    ActionExpandAll = new QAction(QStringLiteral("Развернуть все"), this);
    ActionCollapseAll = new QAction(QStringLiteral("Свернуть все"), this);
    ActionTreeSearch = new QAction(QStringLiteral("Поиск"), this);
    ActionTreeSearch->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    ActionTreeSearch->setShortcutContext(Qt::WidgetShortcut);

    ActionOpen->setToolTip(QStringLiteral("Открыть"));
    // The plain button repeats the place last chosen from its menu. The menu entries below switch
    // OpenOnDisk, which writeSettings keeps for the next window.
    connect(ActionOpen, &QAction::triggered, this, [this] { OpenOnDisk ? OpenFromDisk() : OpenFromCatalogue(); });
    connect(ActionOpenDisk, &QAction::triggered, this, [this] {
        OpenOnDisk = true;
        OpenFromDisk();
    });
    connect(ActionOpenDB, &QAction::triggered, this, [this] {
        OpenOnDisk = false;
        OpenFromCatalogue();
    });
    connect(ActionSave, &QAction::triggered, this, &TFastScriptEditorForm::Save);
    // Works like the open button, with SaveOnDisk as its own switch, so a user may open from disk
    // and save into the catalogue.
    connect(ActionSaveAs, &QAction::triggered, this, [this] { SaveOnDisk ? SaveAsToDisk() : SaveAsToCatalogue(); });
    connect(ActionSaveDisk, &QAction::triggered, this, [this] {
        SaveOnDisk = true;
        SaveAsToDisk();
    });
    connect(ActionSaveDB, &QAction::triggered, this, [this] {
        SaveOnDisk = false;
        SaveAsToCatalogue();
    });
    connect(ActionCompile, &QAction::triggered, this, &TFastScriptEditorForm::Compile);
    connect(ActionRun, &QAction::triggered, this, [this] { Run(false); });
    connect(ActionRunStepOver, &QAction::triggered, this, [this] { Run(true); });
    connect(ActionStop, &QAction::triggered, this, &TFastScriptEditorForm::Stop);
    connect(ActionSeeVariables, &QAction::triggered, this, [this] { SeeVariables(); });
    connect(ActionFind, &QAction::triggered, this, &TFastScriptEditorForm::Find);
    connect(ActionReplace, &QAction::triggered, this, &TFastScriptEditorForm::Replace);
    connect(ActionNextFind, &QAction::triggered, this, &TFastScriptEditorForm::FindNext);
    connect(ActionToggleBreakpoint, &QAction::triggered, this, [this] {
        int line = 0, index = 0;
        Editor->getCursorPosition(&line, &index);
        // The editor counts lines from 0; break points, script positions and m_stopLine count from
        // 1.
        ToggleBreakpoint(line + 1);
    });
    connect(ActionHelp, &QAction::triggered, this, &TFastScriptEditorForm::Help);
    connect(ActionCompletion, &QAction::triggered, this, &TFastScriptEditorForm::ShowCompletion);
}

// Draws a gutter mark at 14 by 14 pixels: an arrow for the line the run stands on, a circle for
// the others. Callers take the size they need, such as 6 by 6 for the dot of an executable line.
static QIcon glyph(QColor fill, bool arrow)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (arrow) {
        p.setBrush(fill);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(2, 2), QPoint(12, 7), QPoint(2, 12)}));
    } else {
        p.setBrush(fill);
        p.setPen(QPen(fill.darker(), 1));
        p.drawEllipse(QRect(2, 2, 10, 10));
    }
    return QIcon(pm);
}

void TFastScriptEditorForm::createLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    layout->addWidget(ToolBar);

    auto* openMenu = new QMenu(this);
    openMenu->addAction(ActionOpenDisk);
    openMenu->addAction(ActionOpenDB);
    ButtonOpen = new QToolButton(ToolBar);
    ButtonOpen->setDefaultAction(ActionOpen);
    ButtonOpen->setMenu(openMenu);
    ButtonOpen->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar->addWidget(ButtonOpen);
    ToolBar->addAction(ActionSave);
    auto* saveMenu = new QMenu(this);
    saveMenu->addAction(ActionSaveDisk);
    saveMenu->addAction(ActionSaveDB);
    ButtonSaveAs = new QToolButton(ToolBar);
    ButtonSaveAs->setDefaultAction(ActionSaveAs);
    ButtonSaveAs->setMenu(saveMenu);
    ButtonSaveAs->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar->addWidget(ButtonSaveAs);
    ToolBar->addSeparator();
    for (QAction* a : {ActionCompile, ActionRun, ActionRunStepOver, ActionStop, ActionSeeVariables}) ToolBar->addAction(a);
    ToolBar->addSeparator();
    for (QAction* a : {ActionFind, ActionReplace, ActionHelp}) ToolBar->addAction(a);

    SplitterResult = new QSplitter(Qt::Vertical, this);
    SplitterTree = new QSplitter(Qt::Horizontal, SplitterResult);
    auto* editorPanel = new QWidget(SplitterTree);
    auto* editorLayout = new QVBoxLayout(editorPanel);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(0);
    Editor = new QsciScintilla(editorPanel);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setUtf8(true);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    Editor->setFont(mono);
    Editor->setMarginType(0, QsciScintilla::NumberMargin);
    Editor->setMarginWidth(0, QStringLiteral("00000"));
    Editor->setMarginType(1, QsciScintilla::SymbolMargin);
    Editor->setMarginWidth(1, 18);
    Editor->setMarginSensitivity(0, true);
    Editor->setMarginSensitivity(1, true);
    // The mask shows 0x1F, markers 0 to 4, and 0x3FF shifted by 10, markers 10 to 19 for the ten
    // bookmarks. Markers 5 to 7 are left out of both margins, since Scintilla colours the line's
    // background for a marker that no margin shows.
    Editor->setMarginMarkerMask(1, 0x1F | (0x3FF << mkBookmark0));
    Editor->setMarginMarkerMask(0, 0);
    Editor->setAutoIndent(true);
    Editor->setTabWidth(2);
    Editor->setIndentationsUseTabs(false);
    Editor->markerDefine(glyph(QColor(30, 120, 230), false).pixmap(6, 6), mkExecutable);
    Editor->markerDefine(glyph(QColor(0, 160, 0), true).pixmap(14, 14), mkStopLine);
    {
        // The arrow is painted over the red circle, so a stop on a break point shows both in one
        // glyph.
        QPixmap pm(14, 14);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawPixmap(0, 0, glyph(Qt::red, false).pixmap(14, 14));
        p.drawPixmap(0, 0, glyph(QColor(0, 200, 0), true).pixmap(14, 14));
        p.end();
        Editor->markerDefine(pm, mkBreakOnStop);
    }
    Editor->markerDefine(glyph(Qt::red, false).pixmap(14, 14), mkBreak);
    Editor->markerDefine(glyph(Qt::gray, false).pixmap(14, 14), mkBreakDead);
    // A break point's line is kept by an invisible marker; its glyph is drawn with the others.
    Editor->markerDefine(QsciScintilla::Invisible, mkBreakHandle);
    Editor->markerDefine(QsciScintilla::Background, mkBackRed);
    Editor->setMarkerBackgroundColor(Qt::red, mkBackRed);
    Editor->markerDefine(QsciScintilla::Background, mkBackBlue);
    Editor->setMarkerBackgroundColor(Qt::blue, mkBackBlue);
    Editor->markerDefine(QsciScintilla::Background, mkBackGrey);
    Editor->setMarkerBackgroundColor(Qt::gray, mkBackGrey);
    for (int d = 0; d < 10; ++d) {
        QPixmap pm(14, 14);
        pm.fill(QColor(255, 255, 200));
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.drawRect(0, 0, 13, 13);
        p.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::number(d));
        p.end();
        // The digit is encoded in the marker number, so bookmark 3 is marker 13; lineHasBookmark
        // decodes it the same way.
        Editor->markerDefine(pm, mkBookmark0 + d);
    }
    Editor->indicatorDefine(QsciScintilla::TextColorIndicator, kWhiteText);
    Editor->setIndicatorForegroundColor(Qt::white, kWhiteText);
    // Fires for changes made by code too, so whoever calls setText for a freshly loaded text must
    // call setChanged(false) afterwards.
    connect(Editor, &QsciScintilla::textChanged, this, [this] { setChanged(true); });
    connect(Editor, &QsciScintilla::marginClicked, this, [this](int margin, int line, Qt::KeyboardModifiers) { marginClicked(margin, line); });
    // eventFilter handles the bookmark and indent keys before the editor can use them itself.
    Editor->installEventFilter(this);
    editorLayout->addWidget(Editor, 1);
    LabelChanged = new QLabel(QStringLiteral(" Изменен"), editorPanel);
    LabelChanged->setStyleSheet(QStringLiteral("color: red"));
    editorLayout->addWidget(LabelChanged);

    SplitterComments = new QSplitter(Qt::Vertical, SplitterTree);
    PageControl = new QTabWidget(SplitterComments);
    m_functions = new QStandardItemModel(this);
    m_classes = new QStandardItemModel(this);
    m_variables = new QStandardItemModel(this);
    m_types = new QStandardItemModel(this);
    TreeMenu = new QMenu(this);
    TreeMenu->addAction(ActionExpandAll);
    TreeMenu->addAction(ActionCollapseAll);
    TreeMenu->addAction(ActionTreeSearch);
    auto makeTree = [this](QStandardItemModel* model, const QString& caption, const QString& name, bool contains) {
        auto* tree = new TScriptTree(contains, PageControl);
        tree->setObjectName(name);
        // The tree shows the sorted proxy, not the model, so its indexes must not be handed to the
        // source model. The handlers read their roles through the index, which the proxy passes
        // on.
        auto* proxy = new QSortFilterProxyModel(tree);
        proxy->setSourceModel(model);
        proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
        tree->setModel(proxy);
        tree->setSortingEnabled(true);
        tree->sortByColumn(0, Qt::AscendingOrder);
        tree->setUniformRowHeights(true);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        tree->addAction(ActionTreeSearch);
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& p) {
            // The menu's actions work on the current tab, so the tree that was right-clicked is
            // made current first.
            PageControl->setCurrentWidget(tree);
            TreeMenu->popup(tree->viewport()->mapToGlobal(p));
        });
        connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, tree] { treeCurrentChanged(tree); });
        connect(tree, &QTreeView::doubleClicked, this, [this, tree] { treeDoubleClicked(tree); });
        PageControl->addTab(tree, caption);
        return tree;
    };
    TreeFunctions = makeTree(m_functions, QStringLiteral("Функции"), QStringLiteral("TreeFunctions"), false);
    TreeClasses = makeTree(m_classes, QStringLiteral("Классы"), QStringLiteral("TreeClasses"), false);
    // Functions and classes are searched by the start of the name, variables and types by any part
    // of the shown text, which for a variable includes its type.
    TreeVariables = makeTree(m_variables, QStringLiteral("Переменные"), QStringLiteral("TreeVariables"), true);
    TreeTypes = makeTree(m_types, QStringLiteral("Типы"), QStringLiteral("TreeTypes"), true);
    auto currentTree = [this] { return qobject_cast<QTreeView*>(PageControl->currentWidget()); };
    connect(ActionExpandAll, &QAction::triggered, this, [currentTree] {
        if (QTreeView* t = currentTree()) t->expandAll();
    });
    connect(ActionCollapseAll, &QAction::triggered, this, [currentTree] {
        if (QTreeView* t = currentTree()) t->collapseAll();
    });
    connect(ActionTreeSearch, &QAction::triggered, this, [currentTree] {
        if (QTreeView* t = currentTree()) ShowSearchInList(t);
    });
    MemoComments = new QPlainTextEdit(SplitterComments);
    MemoComments->setObjectName(QStringLiteral("MemoComments"));
    MemoComments->setReadOnly(true);
    // Mouse events of a scrolling text widget arrive at its viewport, so the filter is set there
    // and not on the memo.
    MemoComments->viewport()->installEventFilter(this);
    SplitterComments->setStretchFactor(0, 3);
    SplitterComments->setStretchFactor(1, 1);
    SplitterTree->setStretchFactor(0, 3);
    SplitterTree->setStretchFactor(1, 1);

    MemoResult = new QPlainTextEdit(SplitterResult);
    MemoResult->setObjectName(QStringLiteral("MemoResult"));
    MemoResult->setReadOnly(true);
    SplitterResult->setStretchFactor(0, 4);
    SplitterResult->setStretchFactor(1, 1);
    layout->addWidget(SplitterResult, 1);

    Completion = new TScriptCompletionList(Editor, this);
    Completion->hide();
    resize(1000, 700);
}

// Fills the four models from m_vocabulary. The roles are set on the first column's items; the
// second column holds plain text, so readers of the roles must first go to column 0.
void TFastScriptEditorForm::fillTrees()
{
    m_functions->clear();
    m_classes->clear();
    m_variables->clear();
    m_types->clear();
    // clear() drops the headers together with the rows, so they are set anew.
    for (QStandardItemModel* m : {m_functions, m_classes, m_variables, m_types}) m->setHorizontalHeaderLabels({QStringLiteral("Имя"), QString()});
    QHash<QString, QStandardItem*> groups;
    for (const TfsFunctionInfo& f : m_vocabulary.Functions) {
        // A function without a category joins "ctOther" and appears under "CommonUtils".
        const QString caption = categoryCaption(f.Category.isEmpty() ? QStringLiteral("ctOther") : f.Category);
        QStandardItem* group = groups.value(caption);
        if (!group) {
            group = groupItem(caption);
            groups.insert(caption, group);
            m_functions->appendRow({group, textItem(QString())});
        }
        bool isFunction = true;
        const QString decl = withoutKeyword(f.Syntax, &isFunction);
        QStandardItem* item = textItem(decl);
        const QString kind = isFunction ? QStringLiteral("function") : QStringLiteral("procedure");
        item->setForeground(kindColor(kind));
        item->setData(kind, RoleKind);
        item->setData(f.Syntax, RoleDecl);
        item->setData(f.Description, RoleDescription);
        // A function is inserted without its result type, as a call needs: "Copy(S: string):
        // string" goes in as "Copy(S: string)". The parameter list stays as a reminder of what to
        // fill in.
        item->setData(isFunction ? withoutResultType(decl) : decl, RoleInsert);
        item->setToolTip(f.Syntax + QStringLiteral("\n\n") + f.Description);
        QStandardItem* second = textItem(f.Description.isEmpty() ? kind : f.Description);
        group->appendRow({item, second});
    }
    for (const TfsVocabulary::Class& c : m_vocabulary.Classes) {
        // The node shows the parent, but a double click inserts the bare class name, and the memo
        // shows the form "Name = class(Parent)".
        QStandardItem* node = groupItem(c.Parent.isEmpty() ? c.Name : c.Name + QStringLiteral(" = ") + c.Parent);
        node->setData(c.Name, RoleInsert);
        node->setData(QStringLiteral("class"), RoleKind);
        node->setData(c.Parent.isEmpty() ? c.Name : c.Name + QStringLiteral(" = class(") + c.Parent + u')', RoleDecl);
        for (const TfsVocabulary::Member& m : c.Members) {
            const QString kind = kindText(m.Kind);
            const QString text = memberText(m);
            QStandardItem* item = textItem(text);
            item->setForeground(kindColor(kind));
            item->setData(kind, RoleKind);
            item->setData(m.Syntax, RoleDecl);
            // These kinds can end in a result type, which is cut off for inserting. Members of
            // other kinds are inserted as shown.
            const bool typed = m.Kind == TfsVocabulary::Member::Function || m.Kind == TfsVocabulary::Member::Property ||
                               m.Kind == TfsVocabulary::Member::IndexProperty;
            item->setData(typed ? withoutResultType(text) : text, RoleInsert);
            item->setToolTip(m.Syntax);
            node->appendRow({item, textItem(kind)});
        }
        m_classes->appendRow({node, textItem(QString())});
    }
    for (const TfsVocabulary::Type& t : m_vocabulary.Types) {
        QStandardItem* item = textItem(t.Name);
        item->setData(t.Name, RoleInsert);
        // The values are joined on the second line, so the memo shows the type's name with its
        // values below.
        item->setData(t.Name + u'\n' + t.Values.join(QStringLiteral(", ")), RoleDescription);
        m_types->appendRow({item, textItem(QString())});
    }
    for (const TfsVocabulary::Var& v : m_vocabulary.Variables) {
        QStandardItem* item = textItem(v.Name + QStringLiteral(": ") + v.TypeName);
        item->setData(v.Name, RoleInsert);
        item->setData(v.Name + QStringLiteral(": ") + v.TypeName, RoleDescription);
        m_variables->appendRow({item, textItem(QString())});
    }
    for (QTreeView* t : {TreeFunctions, TreeClasses, TreeVariables, TreeTypes}) t->header()->setSectionResizeMode(0, QHeaderView::Interactive);
}

// Functions and procedures show their declaration, followed by the description if there is one.
// Other nodes show the description, or else the declaration. A category group has neither role, so
// selecting it empties the memo.
void TFastScriptEditorForm::treeCurrentChanged(QTreeView* Tree)
{
    const QModelIndex ix = Tree->currentIndex().siblingAtColumn(0);
    QString text;
    const QString kind = ix.data(RoleKind).toString();
    if (kind == QLatin1String("function") || kind == QLatin1String("procedure")) {
        text = ix.data(RoleDecl).toString();
        if (!ix.data(RoleDescription).toString().isEmpty()) text += QStringLiteral("\n\n") + ix.data(RoleDescription).toString();
    } else if (!ix.data(RoleDescription).toString().isEmpty()) text = ix.data(RoleDescription).toString();
    else text = ix.data(RoleDecl).toString();
    MemoComments->setPlainText(text);
}

// A category group carries no RoleInsert, so a double click on it inserts nothing.
void TFastScriptEditorForm::treeDoubleClicked(QTreeView* Tree)
{
    const QString insert = Tree->currentIndex().siblingAtColumn(0).data(RoleInsert).toString();
    if (!insert.isEmpty()) insertAtCaret(insert);
}

void TFastScriptEditorForm::insertAtCaret(const QString& Text)
{
    if (Editor->isReadOnly()) return;
    Editor->insert(Text);
    int line = 0, index = 0;
    Editor->getCursorPosition(&line, &index);
    // insert() leaves the caret in front of the new text. The column is moved by the text's length
    // on the same line, so typing goes on behind it.
    Editor->setCursorPosition(line, index + int(Text.size()));
    Editor->setFocus();
}

// Returning true keeps a key from the editor; what is not handled here goes on as usual.
bool TFastScriptEditorForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (MemoComments && Watched == MemoComments->viewport() && Event->type() == QEvent::MouseButtonDblClick) {
        // The filter sees the double click before the memo has selected the word. The zero timer
        // reads the selection after the memo has handled the event, and with this window as
        // context it does not fire once the window is gone.
        QTimer::singleShot(0, this, [this] {
            const QString sel = MemoComments->textCursor().selectedText();
            if (!sel.isEmpty()) insertAtCaret(sel);
        });
    }
    if (Watched == Editor && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        const int digit = k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9 ? k->key() - Qt::Key_0 : -1;
        // Shifted digits arrive as their symbols: the native key tells the digit.
        const int nativeDigit = (k->nativeVirtualKey() >= '0' && k->nativeVirtualKey() <= '9') ? int(k->nativeVirtualKey() - '0') : -1;
        // Ctrl+Shift with a digit sets or removes a bookmark, Ctrl with a digit goes to it. The
        // key's own digit is preferred, and the native one is used when Shift has turned the key
        // into a symbol.
        if ((k->modifiers() & Qt::ControlModifier) && (k->modifiers() & Qt::ShiftModifier) && (digit >= 0 || nativeDigit >= 0)) {
            toggleBookmark(digit >= 0 ? digit : nativeDigit);
            return true;
        }
        if ((k->modifiers() & Qt::ControlModifier) && !(k->modifiers() & Qt::ShiftModifier) && digit >= 0) {
            gotoBookmark(digit);
            return true;
        }
        if ((k->modifiers() & Qt::ControlModifier) && (k->modifiers() & Qt::ShiftModifier) && (k->key() == Qt::Key_I || k->key() == Qt::Key_U)) {
            int lf = 0, if_ = 0, lt = 0, it = 0;
            if (Editor->hasSelectedText()) Editor->getSelection(&lf, &if_, &lt, &it);
            else {
                Editor->getCursorPosition(&lf, &if_);
                // Without a selection the range shrinks to the caret's line; with one, the lines
                // from the first to the last selected are indented, both included.
                lt = lf;
            }
            for (int l = lf; l <= lt; ++l) k->key() == Qt::Key_I ? Editor->indent(l) : Editor->unindent(l);
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Line counts from 0. Bookmark 2 is marker 12, bit 4096 of the mask. When several bookmarks share
// a line the lowest digit is returned; -1 means none.
int TFastScriptEditorForm::lineHasBookmark(int Line) const
{
    const unsigned marks = Editor->markersAtLine(Line);
    for (int d = 0; d < 10; ++d)
        if (marks & (1u << (mkBookmark0 + d))) return d;
    return -1;
}

void TFastScriptEditorForm::toggleBookmark(int Digit)
{
    int line = 0, index = 0;
    Editor->getCursorPosition(&line, &index);
    // Must be found out before the old marker is deleted, as its handle tells no line afterwards.
    // A digit marks one line at a time: pressed on its own line it removes the bookmark, pressed
    // elsewhere it moves it there.
    const bool here = m_bookmarks[Digit] >= 0 && Editor->markerLine(m_bookmarks[Digit]) == line;
    if (m_bookmarks[Digit] >= 0) Editor->markerDeleteHandle(m_bookmarks[Digit]);
    m_bookmarks[Digit] = here ? -1 : Editor->markerAdd(line, mkBookmark0 + Digit);
}

void TFastScriptEditorForm::gotoBookmark(int Digit)
{
    if (m_bookmarks[Digit] < 0) return;
    const int line = Editor->markerLine(m_bookmarks[Digit]);
    // The handle follows its line through edits; markerLine gives -1 when the marker no longer
    // exists, and the caret then stays.
    if (line >= 0) Editor->setCursorPosition(line, 0);
}

// A bookmark has priority over a break point: on a line with both, the first click removes the
// bookmark and the break point stays for a later click. The number margin and the symbol margin
// behave alike.
void TFastScriptEditorForm::marginClicked(int Margin, int Line)
{
    (void)Margin;
    const int digit = lineHasBookmark(Line);
    if (digit >= 0) {
        Editor->markerDeleteHandle(m_bookmarks[digit]);
        m_bookmarks[digit] = -1;
        return;
    }
    ToggleBreakpoint(Line + 1);
}

// ------------------------------------------------------------- settings --

void TFastScriptEditorForm::readSettings()
{
    TIniFile ini(SettingsFileName());
    // The lower limit keeps a stored width of 0, which a collapsed pane leaves, from hiding the
    // tree again at the next start. The same holds for the two heights below.
    const int tree = std::max(30, ini.ReadInteger(kScriptEditorFormSection, QStringLiteral("splitter"), 260));
    const int comments = std::max(30, ini.ReadInteger(kScriptEditorFormSection, QStringLiteral("splitter4"), 120));
    const int result = std::max(30, ini.ReadInteger(kScriptEditorFormSection, QStringLiteral("splitter1"), 120));
    // For a window 1000 wide and a stored 260 the sizes are 740 and 260. The splitter scales them
    // to the room it really has.
    SplitterTree->setSizes({std::max(100, width() - tree), tree});
    SplitterComments->setSizes({std::max(100, height() - comments), comments});
    SplitterResult->setSizes({std::max(100, height() - result), result});
    m_lastScriptPath = ini.ReadString(kScriptEditorFormSection, QStringLiteral("lastscriptpath"), QString());
    m_completionWidth = ini.ReadInteger(kScriptEditorFormSection, QStringLiteral("completionproposalwidth"), 560);
    // Without a catalogue both switches are left alone here; the constructor then sets them to
    // disk.
    if (catalogueReachable()) {
        OpenOnDisk = ini.ReadBool(kScriptEditorFormSection, QStringLiteral("openfiledefault"), true);
        SaveOnDisk = ini.ReadBool(kScriptEditorFormSection, QStringLiteral("savefiledefault"), true);
    }
}

// Called from the destructor, so an Exception is caught and logged instead of leaving it.
void TFastScriptEditorForm::writeSettings()
{
    try {
        QDir().mkpath(QFileInfo(SettingsFileName()).absolutePath());
        TIniFile ini(SettingsFileName());
        const QList<int> t = SplitterTree->sizes(), c = SplitterComments->sizes(), r = SplitterResult->sizes();
        ini.WriteInteger(kScriptEditorFormSection, QStringLiteral("splitter"), t.value(1));
        ini.WriteInteger(kScriptEditorFormSection, QStringLiteral("splitter4"), c.value(1));
        ini.WriteInteger(kScriptEditorFormSection, QStringLiteral("splitter1"), r.value(1));
        ini.WriteString(kScriptEditorFormSection, QStringLiteral("lastscriptpath"), m_lastScriptPath);
        // The list gets its working width when it is first shown. Up to 50 pixels it counts as not
        // yet sized, and the width read at the start is written back.
        ini.WriteInteger(kScriptEditorFormSection, QStringLiteral("completionproposalwidth"), Completion->width() > 50 ? Completion->width() : m_completionWidth);
        ini.WriteBool(kScriptEditorFormSection, QStringLiteral("openfiledefault"), OpenOnDisk);
        ini.WriteBool(kScriptEditorFormSection, QStringLiteral("savefiledefault"), SaveOnDisk);
        ini.UpdateFile();
    } catch (const Exception& e) {
        qWarning("scriptEdit.ini: %s", qPrintable(e.Message()));
    }
}

// ---------------------------------------------------------------- files --

bool TFastScriptEditorForm::catalogueReachable() const { return GetDBFilesInterface() != nullptr; }

// Tells the two storages apart by the name's form, and loading, saving and the dialogs follow its
// answer. "C:\a.pas", "\\host\a.pas" and an absolute path are on disk; a relative "scripts\a.pas"
// is in the catalogue when that is reachable, else a relative disk path. An empty name belongs to
// neither and gives false.
bool TFastScriptEditorForm::isCatalogueName(const QString& Name) const
{
    if (Name.isEmpty() || QDir::isAbsolutePath(Name) || Name.startsWith(u'\\') || (Name.size() > 1 && Name[1] == u':')) return false;
    return catalogueReachable();
}

// The label itself holds the state. isHidden is asked instead of isVisible because the latter is
// false also while the window as a whole is not shown.
bool TFastScriptEditorForm::IsChanged() const { return !LabelChanged->isHidden(); }

void TFastScriptEditorForm::setChanged(bool Value) { LabelChanged->setVisible(Value); }

void TFastScriptEditorForm::setFileName(const QString& Name)
{
    m_fileName = Name;
    setWindowTitle(Name.isEmpty() ? QStringLiteral("Редактор скрипта") : QStringLiteral("Редактор скрипта: ") + Name);
}

// Reading comes first and may throw; the lexer, the text and the file name are replaced only
// afterwards, so a failed open leaves the editor as it was. Unsaved changes are not asked about
// here; the open dialogs do that through askSaveChanged beforehand.
void TFastScriptEditorForm::OpenFile(const QString& FileName)
{
    QString name = FileName.trimmed();
    // Strips matching quotes layer by layer, so a name in double quotes around single ones comes
    // out bare. The length check keeps a lone quote character from counting as a pair.
    while (name.size() >= 2 && ((name.startsWith(u'"') && name.endsWith(u'"')) || (name.startsWith(u'\'') && name.endsWith(u'\''))))
        name = name.mid(1, name.size() - 2);
    QString text;
    if (isCatalogueName(name)) {
        TStringList lines;
        GetDBFilesInterface()->DBFileToStrings(name, lines);  // catalogue errors reach the user as they are
        // The encoding and the byte order mark are remembered so that writeText can store the file
        // again in the form it was read.
        m_catalogueEncoding = lines.Encoding();
        m_catalogueBom = lines.WriteBOM();
        text = lines.ToStringList().join(u'\n');
    } else {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Не удалось открыть файл %1").arg(name));
        text = DecodeScriptText(f.readAll(), &m_diskEncoding);
        // Both sources hand the editor lines that end in "\n" alone; the catalogue's lines are
        // joined that way above.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m_lastScriptPath = QFileInfo(name).absolutePath();
    }
    // The lexer by the upper-cased extension.
    const QString ext = QFileInfo(QString(name).replace(u'\\', u'/')).suffix().toUpper();
    // Stays null for an extension not listed below, and the text is then shown without colouring.
    QsciLexer* lexer = nullptr;
    if (ext == QLatin1String("PAS")) lexer = new QsciLexerPascal(Editor);
    else if (ext == QLatin1String("C") || ext == QLatin1String("CPP")) lexer = new QsciLexerCPP(Editor);
    else if (ext == QLatin1String("JS")) lexer = new QsciLexerJavaScript(Editor);
    else if (ext == QLatin1String("SQL")) lexer = new QsciLexerSQL(Editor);
    else if (ext == QLatin1String("HTML") || ext == QLatin1String("HTM")) lexer = new QsciLexerHTML(Editor);
    else if (ext == QLatin1String("XML")) lexer = new QsciLexerXML(Editor);
    else if (ext == QLatin1String("INI")) lexer = new QsciLexerProperties(Editor);
    else if (ext == QLatin1String("BAT")) lexer = new QsciLexerBatch(Editor);
    else if (ext == QLatin1String("VB") || ext == QLatin1String("VBS") || ext == QLatin1String("BAS")) lexer = new TVBLexer(Editor);
    else if (ext == QLatin1String("DFM")) lexer = new TDfmLexer(Editor);
    QsciLexer* old = Editor->lexer();
    if (lexer) lexer->setDefaultFont(Editor->font());
    Editor->setLexer(lexer);
    // Deleted only after the editor has let go of it; until setLexer it is still in use.
    delete old;
    Editor->setText(text);
    // The old handles belong to the previous text. They are forgotten together with their markers,
    // otherwise a digit or a break point could refer to a marker that no longer exists.
    for (int& b : m_bookmarks) b = -1;
    Editor->markerDeleteAll();
    m_breakHandles.clear();
    setFileName(name);
    setChanged(false);
}

// True means the caller may replace or close the text. An unchanged text, and one that has no file
// name yet, pass without a question.
bool TFastScriptEditorForm::askSaveChanged()
{
    if (!IsChanged() || m_fileName.isEmpty()) return true;
    const QString text = QStringLiteral("Файл ") + m_fileName + QStringLiteral(" изменен. \rСохранить перед закрытием?");
    // 1 saves, 2 goes on without saving, 0 cancels. The Confirm hook answers with the same
    // numbers.
    int answer = 0;
    if (Hooks().Confirm) answer = Hooks().Confirm(text, QStringLiteral("Стоп!"));
    else {
        // "Не сохранять" is the window's third button: Escape or closing it cancels.
        const int r = GetConfirm(text, QStringLiteral("Не сохранять"), QStringLiteral("Да"), QStringLiteral("Отмена"), QStringLiteral("Стоп!"));
        answer = r == 1 ? 1 : r == 5 ? 2 : 0;
    }
    if (answer == 1) {
        Save();
        // Goes on only if the text really lost its changed mark; a failed save throws out of Save
        // before this is reached.
        return !IsChanged();
    }
    return answer == 2;
}

void TFastScriptEditorForm::OpenFromDisk()
{
    if (!askSaveChanged()) return;
    // The dialog opens at the present file if that is on disk, otherwise in the folder last used
    // on disk, since a catalogue name means nothing to it.
    QString start = m_fileName.isEmpty() || isCatalogueName(m_fileName) ? m_lastScriptPath : m_fileName;
    const QString caption = QStringLiteral("Открыть файл");
    QString chosen;
    if (Hooks().OpenFileName) chosen = Hooks().OpenFileName(caption, start);
    else {
        QFileDialog dlg(this, caption, start,
                        QStringLiteral("Скрипты (*.pas *.js *.vbs *.vb *.bas *.c *.cpp);;Веб-страницы (*.html *.htm);;Формы (*.dfm);;"
                                       "Пакетные файлы (*.bat);;XML (*.xml);;SQL (*.sql);;INI (*.ini);;Все файлы (*)"));
        dlg.setDefaultSuffix(QStringLiteral("pas"));
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) chosen = dlg.selectedFiles().first();
    }
    if (!chosen.isEmpty()) OpenFile(chosen);
}

void TFastScriptEditorForm::OpenFromCatalogue()
{
    if (!askSaveChanged()) return;
    QString folder = kScriptsFolder;
    if (isCatalogueName(m_fileName)) {
        const int i = int(m_fileName.lastIndexOf(u'\\'));
        // Keeps the part up to and including the last backslash: "scripts\sub\a.pas" gives
        // "scripts\sub\". A name without a backslash lies at the root and gives an empty folder.
        folder = i >= 0 ? m_fileName.left(i + 1) : QString();
    }
    const QString chosen = Hooks().CatalogueFile ? Hooks().CatalogueFile(folder) : SelectFileFromDBCatalogue(folder);
    if (!chosen.isEmpty()) OpenFile(chosen);
}

// Writes the editor's text under Name but changes neither m_fileName nor the changed mark.
// Failures are thrown, so the callers' next lines run only after a complete write.
void TFastScriptEditorForm::writeText(const QString& Name)
{
    QString text = Editor->text();
    if (isCatalogueName(Name)) {
        TStringList lines;
        lines.SetText(text);
        lines.SetEncoding(m_catalogueEncoding);
        lines.SetWriteBOM(m_catalogueBom);
        // Text the code page cannot hold goes out as UTF-8 with its mark.
        if (m_catalogueEncoding == TStringsEncoding::Ansi && DecodeScriptText(EncodeScriptText(text, TScriptTextEncoding::Ansi)) != text) {
            // The condition encodes the text to the code page and decodes it back; a character
            // that does not fit makes the two differ. m_catalogueEncoding stays Ansi, so a later
            // save returns to the code page once the text fits again.
            lines.SetEncoding(TStringsEncoding::UTF8);
            lines.SetWriteBOM(true);
        }
        GetDBFilesInterface()->DBFileFromStrings(Name, lines, ptZLib, Now());
        return;
    }
    QFile f(Name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw EInOutError(QStringLiteral("Не удалось записать файл %1").arg(Name));
    const QByteArray bytes = EncodeScriptText(text, m_diskEncoding);
    // A short write, as on a full disk, is an error too, and the text stays marked as changed.
    if (f.write(bytes) != bytes.size()) throw EInOutError(QStringLiteral("Не удалось записать файл %1").arg(Name));
    f.close();
    m_lastScriptPath = QFileInfo(Name).absolutePath();
}

void TFastScriptEditorForm::Save()
{
    if (m_fileName.isEmpty()) {
        SaveOnDisk ? SaveAsToDisk() : SaveAsToCatalogue();
        // The Save As methods may have been cancelled. A name together with a cleared mark shows
        // that the text was stored, and only then is the hint given.
        if (!m_fileName.isEmpty() && !IsChanged()) CreateHintI(QStringLiteral("Файл сохранен."));
        return;
    }
    writeText(m_fileName);
    setChanged(false);
}

void TFastScriptEditorForm::SaveAsToDisk()
{
    QString start = m_fileName;
    // A catalogue file is offered under its own name in the disk folder last used; its catalogue
    // path would not fit a disk dialog.
    if (isCatalogueName(start)) start = QDir(m_lastScriptPath).filePath(DBFileExtractFileName(start));
    else if (start.isEmpty()) start = m_lastScriptPath;
    const QString caption = QStringLiteral("Сохранить файл");
    QString chosen;
    if (Hooks().SaveFileName) chosen = Hooks().SaveFileName(caption, start);
    else {
        QFileDialog dlg(this, caption, start);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("pas"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) chosen = dlg.selectedFiles().first();
    }
    if (chosen.isEmpty()) return;
    // The write comes before the new name, so after a failure the window still belongs to the old
    // file.
    writeText(chosen);
    setFileName(chosen);
    setChanged(false);
}

void TFastScriptEditorForm::SaveAsToCatalogue()
{
    QString value = kScriptsFolder;
    if (isCatalogueName(m_fileName)) value = m_fileName;
    else if (!m_fileName.isEmpty()) value = QFileInfo(m_fileName).fileName();
    const QString caption = QStringLiteral("Укажите имя файла вместе с каталогом:");
    // Asks again until the name is acceptable or the user cancels. value keeps what was typed, so
    // a wrong name can be corrected rather than entered anew.
    for (;;) {
        const bool ok = Hooks().QueryString ? Hooks().QueryString(value, caption) : QueryString(value, caption);
        if (!ok) return;
        QString name = value.trimmed();
        if (name.isEmpty()) {
            CreateHintW(QStringLiteral("Не указан файл"));
            continue;
        }
        name = DBFileCheckName(name);
        // Refuses what DBFileCheckName emptied, a name ending in the delimiter, which is a folder,
        // and one whose file part is blank.
        if (name.isEmpty() || name.endsWith(DBFilePathDelimiter) || DBFileExtractFileName(name).trimmed().isEmpty()) {
            CreateHintW(QStringLiteral("Неверно указан файл"));
            continue;
        }
        // The loader finds "scripts\" in any case: so does this test.
        if (!name.startsWith(kScriptsFolder, Qt::CaseInsensitive)) name = kScriptsFolder + name;
        // Has to be decided before setFileName below, which turns the present file into a
        // catalogue one. A file that came from the catalogue keeps the encoding it was read with.
        if (m_fileName.isEmpty() || !isCatalogueName(m_fileName)) {
            // A text that comes from disk or is new goes into the catalogue as UTF-8 with its mark.
            m_catalogueEncoding = TStringsEncoding::UTF8;
            m_catalogueBom = true;
        }
        writeText(name);
        setFileName(name);
        setChanged(false);
        return;
    }
}

// ------------------------------------------------------------- running --

void TFastScriptEditorForm::appendResult(const QString& Line) { MemoResult->appendPlainText(Line); }

// A named script is read from its file and not from the editor, which is why Run and Compile save
// changes first. Its extension also picks the script language. A text without a name is taken from
// the editor with the language a cleared script has.
void TFastScriptEditorForm::loadScript()
{
    m_script->Clear();
    if (!m_fileName.isEmpty()) {
        m_script->LoadFromFile(m_fileName);
        m_script->SyntaxType = TMyFastScript::SyntaxByExtension(m_script->FileName);
    } else {
        m_script->Lines = Editor->text().split(u'\n');
    }
}

void TFastScriptEditorForm::reportCompileError()
{
    const QString err = m_script->GetErrorString();
    appendResult(err);
    CreateHintE(err, QStringLiteral(" "));
    const QStringList rc = m_script->ErrorPos.split(u':');
    if (rc.size() == 2 && m_script->ErrorUnit.isEmpty()) {
        const int row = rc[0].toInt(), col = rc[1].toInt();
        if (row > 0) {
            Editor->setCursorPosition(row - 1, std::max(0, col - 1));
            Editor->ensureLineVisible(row - 1);
        }
    }
}

// Locks what would change or replace the text during a run and opens Stop and the watches. endRun
// lists the same actions and undoes this, so an action added here must be added there too.
void TFastScriptEditorForm::beginRun()
{
    for (QAction* a : {ActionSave, ActionRun, ActionRunStepOver, ActionCompile, ActionOpen, ActionOpenDisk, ActionOpenDB, ActionSaveAs,
                       ActionSaveDisk, ActionSaveDB, ActionReplace})
        a->setEnabled(false);
    ActionStop->setEnabled(true);
    ActionSeeVariables->setEnabled(true);
    m_stopLine = 0;
    m_runState = rsRunning;
}

void TFastScriptEditorForm::endRun()
{
    for (QAction* a : {ActionSave, ActionRun, ActionRunStepOver, ActionCompile, ActionOpen, ActionOpenDisk, ActionOpenDB, ActionSaveAs,
                       ActionSaveDisk, ActionSaveDB, ActionReplace})
        a->setEnabled(true);
    ActionStop->setEnabled(false);
    ActionSeeVariables->setEnabled(false);
    m_runState = rsIdle;
    // Destroys the script, so endRun may run only after Execute has returned, not from the line
    // handler. The idle state and the missing script then make updateMarks draw neither the stop
    // line nor the executable lines.
    m_script.reset();
    m_stopLine = 0;
    updateMarks();
}

static QString elapsedText(qint64 ms)
{
    // For 3723004 ms the parts are 1, 2, 3 and 4, shown as "01 часов 02 минут 03.004 сек.".
    const qint64 h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, z = ms % 1000;
    return QStringLiteral("%1 часов %2 минут %3.%4 сек.")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(z, 3, 10, QLatin1Char('0'));
}

// Starts a run or continues a paused one. It returns only when the script has ended, yet the
// window stays usable, because onRunLine processes events from inside Execute.
void TFastScriptEditorForm::Run(bool Step)
{
    // This call comes from the event loop inside onRunLine. Changing the state is enough: the loop
    // there ends and the script goes on in the outer Run call.
    if (m_runState == rsPaused) {
        // Run goes on to the next break point; Step stops at the next line.
        m_stepMode = Step;
        m_runState = rsRunning;
        return;
    }
    if (m_runState != rsIdle) return;
    m_stepMode = Step;
    try {
        // loadScript reads the file, so unsaved changes would otherwise not take part in the run
        // and the marks would not fit the text.
        if (!m_fileName.isEmpty() && IsChanged()) Save();
        if (!m_script) m_script = std::make_unique<TMyFastScript>();
        TMyFastScript* script = m_script.get();
        // The line handler pauses at break points and, between them, lets
        // the window answer (Stop) while the script runs.
        script->OnRunLine = [this](TfsScript*, const QString& unit, const QString& pos) { onRunLine(unit, pos); };
        script->OnWrite = [this](const QString& text) { appendResult(text); };
        beginRun();
        loadScript();
        if (script->Compile()) {
            updateMarks();
            appendResult(QStringLiteral("Выполнение... "));
            QElapsedTimer timer;
            timer.start();
            // Must be started before Execute, since onRunLine compares its elapsed time from the
            // first line on.
            m_sinceEvents.start();
            script->Execute();
            // Errors of the script itself are left in ErrorMsg; exceptions thrown out of the run
            // go to the handlers below.
            if (!script->ErrorMsg.isEmpty()) {
                appendResult(QStringLiteral("Ошибка: ") + script->GetErrorString());
                CreateHintE(script->GetErrorString(), QStringLiteral("Ошибка при выполнении скрипта"));
            }
            appendResult(QStringLiteral("...потрачено ") + elapsedText(timer.elapsed()));
        } else reportCompileError();
    } catch (const Exception& e) {
        CreateHintE(QStringLiteral("Ошибка при выполнении скрипта"));
        appendResult(QStringLiteral("Ошибка: ") + e.Message());
    } catch (const std::exception& e) {
        CreateHintE(QStringLiteral("Ошибка при выполнении скрипта"));
        appendResult(QStringLiteral("Ошибка: ") + QString::fromLocal8Bit(e.what()));
    }
    // Reached after success, a compile error and a caught exception alike, so the actions are
    // unlocked and the script is freed in these cases.
    endRun();
}

// Called by the script for its lines from inside Execute. It either returns quickly or holds the
// script by not returning until the user decides.
void TFastScriptEditorForm::onRunLine(const QString& Unit, const QString& Pos)
{
    const QStringList rc = Pos.split(u':');
    const int row = rc.value(0).toInt(), col = rc.value(1).toInt();
    // Pauses only in the main script, whose unit name is empty, since rows of other units do not
    // belong to the text shown. Stepping also needs at least one break point set; without one the
    // script runs through.
    const bool here = Unit.isEmpty() && !m_breakHandles.isEmpty() && (m_stepMode || Breakpoints().contains(row));
    if (!here) {
        // Keep the window answering during a long run.
        if (m_sinceEvents.elapsed() > 50) {
            QCoreApplication::processEvents();
            m_sinceEvents.start();
        }
        // The user may have pressed Stop while the events were processed.
        if (m_runState == rsStopping && m_script) m_script->Terminate();
        return;
    }
    m_stopLine = row;
    Editor->setCursorPosition(row - 1, std::max(0, col - 1));
    Editor->ensureLineVisible(row - 1);
    if (col < 60) Editor->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0UL);  // the line's start in view
    Editor->setFocus();
    // Set before updateMarks, which draws the stop line and greys unreachable break points only in
    // the paused state.
    m_runState = rsPaused;
    ActionRun->setEnabled(true);
    ActionRunStepOver->setEnabled(true);
    ActionCompile->setEnabled(true);  // Compile while paused stops the script
    updateMarks();
    reevaluateWatches();
    emit Paused(row);
    // The nested loop that makes up the pause. Run, Step, Stop and Compile end it by changing
    // m_runState; the 50 ms limit lets the conditions be checked even when no event comes.
    while (m_runState == rsPaused && m_script && m_script->IsRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // The pause has processed events itself, so its time must not count towards the next 50 ms
    // interval.
    m_sinceEvents.start();
    ActionCompile->setEnabled(false);
    // Continue or step: the run's locks are restored and the stop mark goes. In the other case the
    // script is told to end, and endRun cleans up after Execute returns.
    if (m_runState == rsRunning) {
        ActionRun->setEnabled(false);
        ActionRunStepOver->setEnabled(false);
        m_stopLine = 0;
        updateMarks();
        return;
    }
    m_runState = rsStopping;
    if (m_script) m_script->Terminate();
}

// Checks the syntax without running the script. During a pause it ends the run instead and
// compiles nothing; a further call is then needed.
void TFastScriptEditorForm::Compile()
{
    if (m_runState == rsPaused) {
        m_runState = rsStopping;
        if (m_script) m_script->Terminate();
        return;
    }
    if (m_runState != rsIdle) return;
    try {
        if (!m_fileName.isEmpty() && IsChanged()) Save();
        m_script = std::make_unique<TMyFastScript>();
        loadScript();
        QElapsedTimer timer;
        timer.start();
        const bool ok = m_script->Compile();
        const qint64 ms = timer.elapsed();
        if (ok) {
            const QString text = QStringLiteral("Компиляция прошла успешно. Потрачено ") + QString::number(ms) + QStringLiteral(" мsec.");
            appendResult(text);
            CreateHint(text);
        } else reportCompileError();
    } catch (const Exception& e) {
        CreateHintE(QStringLiteral("Ошибка при выполнении скрипта"));
        appendResult(QStringLiteral("Ошибка: ") + e.Message());
    }
    // Frees the script before the marks are redrawn, so no executable dots stay behind. An
    // existing m_script would also make CanClose and Stop believe that a script is running.
    m_script.reset();
    updateMarks();
}

void TFastScriptEditorForm::Stop()
{
    if (!m_script) return;
    // Ends the loop of a paused onRunLine as well. The script object is not freed here, since
    // Execute is still on the call stack.
    m_runState = rsStopping;
    appendResult(QStringLiteral("Остановлено пользователем"));
    m_script->Terminate();
}

bool TFastScriptEditorForm::CanClose()
{
    if (m_script) {
        // Run is still inside Execute of this window, which is deleted on closing. So the close is
        // refused and the script stopped; the user closes again once it has ended.
        Stop();
        return false;
    }
    return askSaveChanged();
}

void TFastScriptEditorForm::closeEvent(QCloseEvent* Event)
{
    if (!CanClose()) {
        Event->ignore();
        return;
    }
    Event->accept();
}

// ---------------------------------------------------------- break points --

QList<int> TFastScriptEditorForm::Breakpoints() const
{
    // The lines are asked from the markers each time, so they follow inserted and deleted lines.
    // They count from 1 and come in the order the break points were set, not sorted.
    QList<int> out;
    for (int h : m_breakHandles) {
        const int line = Editor->markerLine(h);
        if (line >= 0) out << line + 1;
    }
    return out;
}

// Line counts from 1; one outside the text is ignored. A second call for the same line removes the
// break point.
void TFastScriptEditorForm::ToggleBreakpoint(int Line)
{
    if (Line < 1 || Line > Editor->lines()) return;
    for (int i = 0; i < m_breakHandles.size(); ++i)
        if (Editor->markerLine(m_breakHandles[i]) == Line - 1) {
            Editor->markerDeleteHandle(m_breakHandles[i]);
            m_breakHandles.removeAt(i);
            updateMarks();
            return;
        }
    // The invisible marker is the break point itself. The visible glyph has its own number, so
    // updateMarks can delete and redraw glyphs without losing the handle.
    m_breakHandles << Editor->markerAdd(Line - 1, mkBreakHandle);
    updateMarks();
}

// Returns markers 0 to 4 as bits, the same five that the symbol margin's mask shows; bookmarks and
// line colours are cut off.
int TFastScriptEditorForm::LineMarks(int Line) const
{
    const unsigned m = Editor->markersAtLine(Line - 1);
    return int(m & 0x1F);
}

QString TFastScriptEditorForm::LineColor(int Line) const
{
    const unsigned m = Editor->markersAtLine(Line - 1);
    if (m & (1u << mkBackBlue)) return QStringLiteral("blue");
    if (m & (1u << mkBackRed)) return QStringLiteral("red");
    if (m & (1u << mkBackGrey)) return QStringLiteral("grey");
    return {};
}

// Redraws everything from m_script, m_runState, m_stopLine and the break points, so it must be
// called after a change to these and not before.
void TFastScriptEditorForm::updateMarks()
{
    // The break points keep their lines in their own markers (handles); the glyphs and colours are redrawn.
    for (int n : {int(mkExecutable), int(mkStopLine), int(mkBreakOnStop), int(mkBreak), int(mkBreakDead), int(mkBackRed), int(mkBackBlue),
                  int(mkBackGrey)})
        Editor->markerDeleteAll(n);
    const int last = std::max(0, Editor->lines() - 1);
    Editor->clearIndicatorRange(0, 0, last, Editor->lineLength(last), kWhiteText);
    // Stays empty when there is no compiled script.
    QSet<int> executable;
    if (m_script && m_script->IsCompiled())
        for (int row : m_script->ExecutableLines()) {
            executable.insert(row);
            if (row >= 1 && row <= Editor->lines()) Editor->markerAdd(row - 1, mkExecutable);
        }
    const bool paused = m_runState == rsPaused;
    auto whiteText = [this](int line) { Editor->fillIndicatorRange(line, 0, line, Editor->lineLength(line), kWhiteText); };
    const QList<int> breaks = Breakpoints();
    for (int row : breaks) {
        const int line = row - 1;
        // The stop line is drawn last with its own glyph and blue, so the red of a break point
        // must not be added to it.
        if (paused && row == m_stopLine) continue;
        // Only a pause shows dead break points. Without a compiled script the set is empty and
        // would turn them all grey.
        if (paused && !executable.contains(row)) {
            // Mark 4 over mark 3: a break point the run cannot reach.
            Editor->markerAdd(line, mkBreakDead);
            Editor->markerAdd(line, mkBackGrey);
        } else {
            Editor->markerAdd(line, mkBreak);
            Editor->markerAdd(line, mkBackRed);
        }
        whiteText(line);
    }
    if (paused && m_stopLine > 0) {
        const int line = m_stopLine - 1;
        Editor->markerAdd(line, breaks.contains(m_stopLine) ? mkBreakOnStop : mkStopLine);
        Editor->markerAdd(line, mkBackBlue);
        whiteText(line);
    }
}

// ---------------------------------------------------------------- watch --

TEvaluateForm* TFastScriptEditorForm::SeeVariables()
{
    auto* w = new TEvaluateForm(this);
    // The list holds guarded pointers, because a watch window deletes itself on closing; its entry
    // then reads as null and reevaluateWatches passes over it.
    m_watches << w;
    w->show();
    // Selected text is taken as the expression and evaluated at once; without a running script the
    // result stays empty.
    if (Editor->hasSelectedText()) {
        w->EditName->setText(Editor->selectedText());
        w->Evaluate();
    }
    return w;
}

void TFastScriptEditorForm::reevaluateWatches()
{
    for (const QPointer<TEvaluateForm>& w : m_watches)
        if (w && !w->EditName->text().trimmed().isEmpty()) w->Evaluate();
}

TEvaluateForm::TEvaluateForm(TFastScriptEditorForm* Editor) : QDialog(Editor), m_editor(Editor)
{
    setObjectName(QStringLiteral("TEvaluateForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    // Not modal, so the editor can go on stepping while the watch stays on top and is refreshed at
    // each pause.
    setModal(false);
    setWindowTitle(QStringLiteral("Переменные:"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Переменная/выражение:"), this));
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    layout->addWidget(EditName);
    layout->addWidget(new QLabel(QStringLiteral("Результат:"), this));
    MemoResult = new QPlainTextEdit(this);
    MemoResult->setReadOnly(true);
    layout->addWidget(MemoResult, 1);
    auto* buttons = new QHBoxLayout;
    ActionEnter = new QAction(QStringLiteral("Расчет"), this);
    ActionCancel = new QAction(QStringLiteral("Закрыть"), this);
    ActionCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(ActionCancel);
    auto* bEnter = new QPushButton(ActionEnter->text(), this);
    auto* bCancel = new QPushButton(ActionCancel->text(), this);
    bEnter->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(bEnter);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);
    connect(bEnter, &QPushButton::clicked, ActionEnter, &QAction::trigger);
    connect(bCancel, &QPushButton::clicked, ActionCancel, &QAction::trigger);
    connect(EditName, &QLineEdit::returnPressed, ActionEnter, &QAction::trigger);
    connect(ActionEnter, &QAction::triggered, this, &TEvaluateForm::Evaluate);
    connect(ActionCancel, &QAction::triggered, this, &QWidget::close);
    auto* saver = new TznFormSaver(this);
    saver->RestorePosOnly = true;
    resize(420, 220);
}

// Strings are shown in quotes, so an empty string can be told from no result and the text '12'
// from the number 12. A Null appears as a word for the same reason.
QString TEvaluateForm::FormatValue(const Variant& Value)
{
    switch (Value.Type()) {
    case VarType::Boolean: return Value.ToBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::String:
    case VarType::AnsiString: return u'\'' + Value.ToString() + u'\'';
    case VarType::Null: return QStringLiteral("Null");
    default: return Value.ToString();
    }
}

void TEvaluateForm::Evaluate()
{
    const QString expr = EditName->text().trimmed();
    // Values exist only while there is a script, that is, during a run or a pause. Otherwise the
    // last result is left standing.
    if (expr.isEmpty() || !m_editor || !m_editor->Script()) return;
    try {
        MemoResult->setPlainText(FormatValue(m_editor->Script()->Evaluate(expr)));
    } catch (const Exception& e) {
        // A wrong expression is shown as the result, so the exception does not reach the run that
        // may be waiting in the pause.
        MemoResult->setPlainText(QStringLiteral("Ошибка: ") + e.Message());
    }
}

// --------------------------------------------------------------- search --

TScriptSearchDialog::TScriptSearchDialog(QWidget* Parent, bool Replace, const TScriptSearchOptions& Options) : QDialog(Parent)
{
    setWindowTitle(Replace ? QStringLiteral("Заменить") : QStringLiteral("Поиск"));
    auto* form = new QFormLayout(this);
    TextBox = new QComboBox(this);
    TextBox->setEditable(true);
    TextBox->addItems(Options.History);
    TextBox->setEditText(Options.Text);
    form->addRow(QStringLiteral("Искать:"), TextBox);
    // ReplaceBox exists only in the replace form; Apply uses that to decide whether the
    // replacement fields are touched.
    if (Replace) {
        ReplaceBox = new QComboBox(this);
        ReplaceBox->setEditable(true);
        ReplaceBox->addItems(Options.ReplaceHistory);
        ReplaceBox->setEditText(Options.ReplaceText);
        form->addRow(QStringLiteral("Заменить на:"), ReplaceBox);
    }
    auto box = [&](const QString& text, bool value) {
        auto* b = new QCheckBox(text, this);
        b->setChecked(value);
        form->addRow(b);
        return b;
    };
    CaseBox = box(QStringLiteral("С учетом регистра"), Options.CaseSensitive);
    WholeBox = box(QStringLiteral("Только слова целиком"), Options.WholeWords);
    RegexBox = box(QStringLiteral("Регулярные выражения"), Options.RegularExpression);
    BackBox = box(QStringLiteral("Искать назад"), Options.Backwards);
    CaretBox = box(QStringLiteral("От курсора"), Options.FromCaret);
    SelectionBox = box(QStringLiteral("Только в выделенном"), Options.SelectionOnly);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void TScriptSearchDialog::Apply(TScriptSearchOptions& Options) const
{
    Options.Text = TextBox->currentText();
    // The used text moves to the front without a double: from a, b, c the choice of c gives c, a,
    // b. An empty search text is not recorded, while an empty replacement is, since it means
    // deleting the match.
    if (!Options.Text.isEmpty()) {
        Options.History.removeAll(Options.Text);
        Options.History.prepend(Options.Text);
    }
    if (ReplaceBox) {
        Options.ReplaceText = ReplaceBox->currentText();
        Options.ReplaceHistory.removeAll(Options.ReplaceText);
        Options.ReplaceHistory.prepend(Options.ReplaceText);
    }
    Options.CaseSensitive = CaseBox->isChecked();
    Options.WholeWords = WholeBox->isChecked();
    Options.RegularExpression = RegexBox->isChecked();
    Options.Backwards = BackBox->isChecked();
    Options.FromCaret = CaretBox->isChecked();
    Options.SelectionOnly = SelectionBox->isChecked();
}

// False means cancelled, and after the dialog the options are then unchanged. A SearchDialog hook
// works on the options directly and decides the result itself.
static bool askSearch(QWidget* parent, TScriptSearchOptions& options, bool replace)
{
    if (TFastScriptEditorForm::Hooks().SearchDialog) return TFastScriptEditorForm::Hooks().SearchDialog(options, replace);
    TScriptSearchDialog dlg(parent, replace, options);
    if (dlg.exec() != QDialog::Accepted) return false;
    dlg.Apply(options);
    return true;
}

void TFastScriptEditorForm::Find()
{
    if (SearchOptions.TextAtCaret) {
        int lf = 0, if_ = 0, lt = 0, it = 0;
        Editor->getSelection(&lf, &if_, &lt, &it);
        // A selection within one line becomes the search text. Otherwise the word at the caret is
        // taken, and where there is none the text of the last search stays.
        if (Editor->hasSelectedText() && lf == lt) SearchOptions.Text = Editor->selectedText();
        else {
            int line = 0, index = 0;
            Editor->getCursorPosition(&line, &index);
            const QString word = Editor->wordAtLineIndex(line, index);
            if (!word.isEmpty()) SearchOptions.Text = word;
        }
    }
    if (!askSearch(this, SearchOptions, false)) return;
    searchOnce(!SearchOptions.FromCaret);
}

// Searches once with SearchOptions, selects a match and reports a failure to the user. FromStart
// means the beginning of the text, or its end when searching backwards.
bool TFastScriptEditorForm::searchOnce(bool FromStart)
{
    const TScriptSearchOptions& o = SearchOptions;
    if (o.Text.isEmpty()) return false;
    bool found;
    if (o.SelectionOnly && Editor->hasSelectedText())
        found = Editor->findFirstInSelection(o.Text, o.RegularExpression, o.CaseSensitive, o.WholeWords, !o.Backwards, true, false, true);
    else {
        // -1 for both tells findFirst to begin at the caret.
        int line = -1, index = -1;
        if (FromStart) {
            if (o.Backwards) {
                line = Editor->lines() - 1;
                index = Editor->lineLength(line);
            } else line = index = 0;
        } else if (o.Backwards && Editor->hasSelectedText()) {
            // Backwards the search begins at the start of the selection; from the caret at its end
            // it would find the present match again.
            int lt = 0, it = 0;
            Editor->getSelection(&line, &index, &lt, &it);
        }
        found = Editor->findFirst(o.Text, o.RegularExpression, o.CaseSensitive, o.WholeWords, false, !o.Backwards, line, index, true, false, true);
    }
    if (!found) notFound();
    return found;
}

// Drops the selection and puts the caret at its start, or at its end for a backward search. The
// next FindNext then finds the last match again instead of failing a second time.
void TFastScriptEditorForm::notFound()
{
    QApplication::beep();
    CreateHintW(QStringLiteral("Текст ") + SearchOptions.Text + QStringLiteral(" не найден."));
    int lf = 0, if_ = 0, lt = 0, it = 0;
    if (Editor->hasSelectedText()) {
        Editor->getSelection(&lf, &if_, &lt, &it);
        if (SearchOptions.Backwards) Editor->setCursorPosition(lt, it);
        else Editor->setCursorPosition(lf, if_);
    }
}

void TFastScriptEditorForm::FindNext()
{
    // F3 before a first search opens the dialog instead of failing.
    if (SearchOptions.Text.isEmpty()) {
        Find();
        return;
    }
    searchOnce(false);
}

void TFastScriptEditorForm::Replace()
{
    if (!askSearch(this, SearchOptions, true)) return;
    const TScriptSearchOptions o = SearchOptions;
    bool all = false;
    // Leaves before the undo group is opened, so beginUndoAction and endUndoAction stay paired.
    if (!searchOnce(!o.FromCaret)) return;
    // The whole pass becomes one undo step, however many matches are replaced.
    Editor->beginUndoAction();
    for (;;) {
        // 0 replaces, 1 skips, 2 replaces this and the rest without asking, 3 ends the pass. The
        // ConfirmReplace hook uses the same numbers. Once all is set no question comes and 0
        // stays.
        int answer = 0;
        if (!all) {
            if (Hooks().ConfirmReplace) answer = Hooks().ConfirmReplace(Editor->selectedText());
            else {
                QMessageBox box(QMessageBox::Question, QStringLiteral("Подтвердите замену"),
                                QStringLiteral("Заменить \"%1\"?").arg(Editor->selectedText()), QMessageBox::NoButton, this);
                QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
                QAbstractButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
                QAbstractButton* yesAll = box.addButton(QStringLiteral("Да для всех"), QMessageBox::YesRole);
                box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
                // Next to the match.
                const int pos = int(Editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
                const int y = int(Editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(pos)));
                box.move(Editor->viewport()->mapToGlobal(QPoint(40, y + 24)));
                box.exec();
                // Escape or closing the box counts as cancel: whatever is not one of the three
                // named buttons gives 3.
                answer = box.clickedButton() == yes ? 0 : box.clickedButton() == no ? 1 : box.clickedButton() == yesAll ? 2 : 3;
            }
        }
        if (answer == 3) break;
        if (answer == 2) all = true;
        if (answer == 0 || answer == 2 || all) Editor->replace(o.ReplaceText);
        // Goes on with the parameters that searchOnce gave the editor. Wrapping is off there, so
        // the loop ends at the end of the text or selection and does not come round to replaced
        // places.
        if (!Editor->findNext()) break;
    }
    Editor->endUndoAction();
}

// ----------------------------------------------------------------- help --

void TFastScriptEditorForm::Help()
{
    // The strings are UTF-8 literals, hence fromUtf8 for the Cyrillic text. The keys are written
    // out by hand and must be kept in step with createActions and eventFilter.
    for (const char* line :
         {"Подсказки по кнопкам:", "F1 - вызов данной подсказки", "Ctrl+Shift+1..Ctrl+Shift+0 - установить закладку 1..9",
          "Ctrl+1..Ctrl+0 - переход к закладке 1..0", "F9 - выполнить скрипт", "Ctrl+F9 - компиляция скрипта, проверка синтаксиса",
          "Ctrl+S - сохранить скрипт", "Ctrl+F - поиск", "Ctrl+R - замена текста", "F3 - продолжить поиск",
          "F5 - установить/удалить точку остановки", "Ctrl+Shift+I - отступ блока", "Ctrl+Shift+U - отступ блока в обратную сторону",
          "Ctrl+Space - вызвать список доступных для подстановки функций", "Ctrl+F7 - посмотреть значение переменной/выражения"})
        appendResult(QString::fromUtf8(line));
}

// A stored width of 50 or less would make the list unreadable, so the default 560 is used, the
// same as in readSettings.
void TFastScriptEditorForm::ShowCompletion() { Completion->Popup(m_vocabulary, m_completionWidth > 50 ? m_completionWidth : 560); }

void RegisterScriptEditorForms()
{
    // The window is created without a parent; its delete-on-close attribute frees it when the user
    // closes it.
    RegisterProjectForm(QStringLiteral("TFastScriptEditorForm"), [](QObject*) -> QObject* { return new TFastScriptEditorForm(); },
                        QString::fromLatin1(TFastScriptEditorForm::RightKey));
}
