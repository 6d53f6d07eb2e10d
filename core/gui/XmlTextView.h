#pragma once
// A read-only XML text with syntax colouring, line numbers and word wrap
// (QScintilla's XML lexer), and its search: the options, the text and the
// history are kept by the view between searches, "Поиск" (Ctrl+F) asks for
// them, "Продолжить поиск" (F3) repeats the last search.
#include <QDialog>
#include <QStringList>
#include <Qsci/qsciscintilla.h>

class QCheckBox;
class QComboBox;

struct TXmlSearchOptions {
    bool Backwards = false;
    bool CaseSensitive = false;
    bool FromCaret = false;
    bool SelectionOnly = false;
    bool WholeWords = false;
    bool Regex = false;
    QString Text;
    QStringList History;
};

// The search dialog ("Поиск:"), seeded with the options and giving them back.
class TXmlSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TXmlSearchDialog(const TXmlSearchOptions& Options, QWidget* Parent = nullptr);
    TXmlSearchOptions Options() const;
    QComboBox* TextBox;
    QCheckBox *Backwards, *CaseSensitive, *FromCaret, *SelectionOnly, *WholeWords, *Regex;

private:
    QStringList FHistory;
};

class TXmlTextView : public QsciScintilla {
    Q_OBJECT
public:
    explicit TXmlTextView(QWidget* Parent = nullptr);
    // The text shown (read-only for the user).
    void SetXmlText(const QString& Text);

    TXmlSearchOptions Search;
    bool SearchFromCaret = false;  // the next search starts at the caret
    // "Поиск": the dialog, then the search when a text was given.
    void SearchDialog();
    // "Продолжить поиск".
    void SearchNext();
    // One search with the kept options; false (a beep, a warning alert and
    // the selection collapsed) when nothing was found.
    bool DoSearch();
    // "Текст 'x' не найден." with the inner single quotes doubled.
    static QString NotFoundText(const QString& Text);
    // Where the dialog comes from (tests give their own).
    std::function<bool(TXmlSearchOptions&)> AskSearch;
};
