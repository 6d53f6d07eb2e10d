#pragma once
// The script editor's highlighters that QScintilla has no class for: Visual
// Basic texts (.VB, .VBS, .BAS) on the editor's own VB lexer, and form texts
// (.DFM), the text form of a designed window, styled here.
#include <Qsci/qscilexer.h>
#include <Qsci/qscilexercustom.h>

class TVBLexer : public QsciLexer {
    Q_OBJECT
public:
    // The styles of the editor's VB lexer that are coloured.
    enum { Default = 0, Comment = 1, Number = 2, Keyword = 3, String = 4, Preprocessor = 5, Operator = 6,
           Identifier = 7, Date = 8, UnclosedString = 9 };
    explicit TVBLexer(QObject* Parent = nullptr);
    const char* language() const override { return "VB"; }
    const char* lexer() const override { return "vb"; }
    const char* keywords(int Set) const override;
    QString description(int Style) const override;
    QColor defaultColor(int Style) const override;
    QFont defaultFont(int Style) const override;
    QColor defaultPaper(int Style) const override;
    bool caseSensitive() const override { return false; }
};

class TDfmLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    enum { Default = 0, Keyword = 1, String = 2, Number = 3, Identifier = 4, Symbol = 5, Binary = 6 };
    explicit TDfmLexer(QObject* Parent = nullptr);
    const char* language() const override { return "DFM"; }
    QString description(int Style) const override;
    QColor defaultColor(int Style) const override;
    QFont defaultFont(int Style) const override;
    void styleText(int Start, int End) override;
    bool caseSensitive() const override { return false; }
};
