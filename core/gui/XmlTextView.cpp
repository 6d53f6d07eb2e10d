/*
 * Shows XML read-only and searches it. Ctrl+F passes a copy of the kept options through AskSearch,
 * while F3 goes straight on with the last text. Both end in DoSearch, which takes its input from
 * Search and SearchFromCaret, so these must be set before it runs. A hit stays selected, and the
 * next search from the caret goes on from there.
 */
#include "core/gui/XmlTextView.h"

#include "core/ErrorHandler.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>
#include <Qsci/qscilexerxml.h>

TXmlSearchDialog::TXmlSearchDialog(const TXmlSearchOptions& O, QWidget* Parent) : QDialog(Parent), FHistory(O.History)
{
    setWindowTitle(QStringLiteral("Поиск:"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Искать текст:"), this));
    TextBox = new QComboBox(this);
    TextBox->setEditable(true);
    TextBox->addItems(O.History);
    // Set after the items, because filling an empty combo box selects its first entry and would
    // replace this text.
    TextBox->setEditText(O.Text);
    l->addWidget(TextBox);
    const auto box = [&](const QString& Caption, bool Value) {
        auto* c = new QCheckBox(Caption, this);
        c->setChecked(Value);
        l->addWidget(c);
        return c;
    };
    CaseSensitive = box(QStringLiteral("С учетом регистра"), O.CaseSensitive);
    WholeWords = box(QStringLiteral("Только слово целиком"), O.WholeWords);
    Regex = box(QStringLiteral("Регулярное выражение"), O.Regex);
    Backwards = box(QStringLiteral("Искать назад"), O.Backwards);
    FromCaret = box(QStringLiteral("От курсора"), O.FromCaret);
    SelectionOnly = box(QStringLiteral("Только в выделенном"), O.SelectionOnly);
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(b);
}

TXmlSearchOptions TXmlSearchDialog::Options() const
{
    TXmlSearchOptions o;
    o.Text = TextBox->currentText();
    o.History = FHistory;
    if (!o.Text.isEmpty()) {
        // A repeated text moves to the front instead of appearing twice: with history a, b a
        // search for b gives b, a.
        o.History.removeAll(o.Text);
        o.History.prepend(o.Text);
    }
    o.Backwards = Backwards->isChecked();
    o.CaseSensitive = CaseSensitive->isChecked();
    o.FromCaret = FromCaret->isChecked();
    o.SelectionOnly = SelectionOnly->isChecked();
    o.WholeWords = WholeWords->isChecked();
    o.Regex = Regex->isChecked();
    return o;
}

TXmlTextView::TXmlTextView(QWidget* Parent) : QsciScintilla(Parent)
{
    auto* lexer = new QsciLexerXML(this);
    lexer->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLexer(lexer);
    setUtf8(true);
    setReadOnly(true);
    setWrapMode(QsciScintilla::WrapWord);
    setEdgeMode(QsciScintilla::EdgeNone);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginWidth(0, QStringLiteral("000000"));
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    AskSearch = [this](TXmlSearchOptions& O) {
        TXmlSearchDialog d(O, this);
        if (d.exec() != QDialog::Accepted)
            return false;
        O = d.Options();
        return true;
    };
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this, [this] { SearchDialog(); });
    // The keys work only while the focus is in this view, so several views in one window do not
    // compete for them.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this, [this] { SearchNext(); });
    next->setContext(Qt::WidgetWithChildrenShortcut);
}

void TXmlTextView::SetXmlText(const QString& Text)
{
    setReadOnly(false);
    setText(Text);
    setReadOnly(true);
}

QString TXmlTextView::NotFoundText(const QString& Text)
{
    QString t = Text;
    t.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("Текст '") + t + QStringLiteral("' не найден.");
}

void TXmlTextView::SearchDialog()
{
    // The dialog works on a copy, so cancelling leaves the kept options and history untouched. The
    // caret option is taken from SearchFromCaret, since searches change that flag without updating
    // Search.
    TXmlSearchOptions o = Search;
    o.FromCaret = SearchFromCaret;
    if (!AskSearch || !AskSearch(o))
        return;
    Search = o;
    SearchFromCaret = o.FromCaret;
    if (!Search.Text.isEmpty()) {
        DoSearch();
        // Set only after the search, so that the first one can still cover the whole text; the
        // next dialog then opens with the caret option ticked.
        SearchFromCaret = true;
    }
}

void TXmlTextView::SearchNext()
{
    if (Search.Text.isEmpty())
        return;
    SearchFromCaret = true;
    DoSearch();
}

bool TXmlTextView::DoSearch()
{
    const bool forward = !Search.Backwards;
    bool found;
    // With nothing selected the selection option has no effect, and one of the two ranges below
    // applies.
    if (Search.SelectionOnly && hasSelectedText()) {
        found = findFirstInSelection(Search.Text, Search.Regex, Search.CaseSensitive, Search.WholeWords, forward);
    } else if (SearchFromCaret) {
        int line, index;
        getCursorPosition(&line, &index);
        // A hit leaves the caret at its end, and searching backward from there would find it
        // again. With columns 5 to 8 selected, the search starts at 5.
        if (!forward && hasSelectedText()) {
            int l1, i1, l2, i2;
            getSelection(&l1, &i1, &l2, &i2);
            line = l1;
            index = i1;
        }
        found = findFirst(Search.Text, Search.Regex, Search.CaseSensitive, Search.WholeWords, false, forward, line, index);
    } else {
        // The whole text is searched without wrapping: forward from its start, or backward from
        // the end of the last line.
        const int last = std::max(0, lines() - 1);
        found = forward ? findFirst(Search.Text, Search.Regex, Search.CaseSensitive, Search.WholeWords, false, true, 0, 0)
                        : findFirst(Search.Text, Search.Regex, Search.CaseSensitive, Search.WholeWords, false, false, last,
                                    text(last).size());
    }
    if (found)
        return true;
    QApplication::beep();
    CreateHintW(NotFoundText(Search.Text), QStringLiteral(" "), 1);
    int l1, i1, l2, i2;
    getSelection(&l1, &i1, &l2, &i2);
    // The line is -1 when nothing is selected, and the caret then stays put. A selection of
    // columns 5 to 8 leaves it at 8 after a forward search, at 5 after a backward one.
    if (l1 >= 0) {
        if (Search.Backwards)
            setCursorPosition(l1, i1);
        else
            setCursorPosition(l2, i2);
    }
    return false;
}
