// Every SQL text the program holds as a constant in its sources is prepared by
// the engine on the demo shop, so a statement that names a routine, table or
// column the schema does not have fails here, not at a shop.
//
// The texts are collected from the sources of the program (tests, benchmarks
// and fuzzers left out): each string literal, with the literals written next
// to it joined as the compiler joins them, whose text begins with a statement
// word (select, insert, update, delete, merge, execute, with) and holds the
// word that such a statement needs further on (from, into, set...). A text is only
// a part of a statement, or a pattern filled at run time, and is left out when
//   - it is joined to something else at run time: a "+" before or after the
//     literal (or its QStringLiteral(...) wrapping), or "%" / ".arg(" after it,
//     or streamed ("<<") or chosen ("?:") as a part;
//   - it holds a placeholder of a pattern: "%" followed by a digit, or "{" /
//     "[" (the engine's SQL has neither);
//   - it ends in a word or sign that cannot end a statement ("where", "and",
//     "from", "by", ",", "(", "=" ...) or leaves a bracket open: the rest is
//     added at run time.
// Everything else is a whole statement as the program sends it.
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <iostream>

namespace {

struct SqlConstant {
    QString File;
    int Line = 0;
    QString Text;
};

// One lexical piece of a C++ source as far as this collector needs it.
struct Token {
    enum Kind { Literal, Word, Punct } K;
    QString Text;  // a literal's value (escapes resolved loosely), a word, a sign
    int Line;
};

QList<Token> Tokenize(const QString& s)
{
    QList<Token> out;
    int line = 1;
    const int n = int(s.size());
    auto readQuoted = [&](int& i, QChar quote) {
        // i at the opening quote; returns the value, i past the closing one.
        QString v;
        for (++i; i < n && s[i] != quote; ++i) {
            if (s[i] == u'\n') ++line;
            if (s[i] == u'\\' && i + 1 < n) {
                const QChar c = s[++i];
                if (c == u'n') v += u'\n';
                else if (c == u't') v += u'\t';
                else if (c == u'r') v += u'\r';
                else if (c == u'\n') ++line;
                else v += c;
                continue;
            }
            v += s[i];
        }
        ++i;
        return v;
    };
    for (int i = 0; i < n;) {
        const QChar c = s[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'/') {
            while (i < n && s[i] != u'\n') ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            for (i += 2; i + 1 < n && !(s[i] == u'*' && s[i + 1] == u'/'); ++i)
                if (s[i] == u'\n') ++line;
            i += 2;
        } else if (c == u'#' && (out.isEmpty() || out.last().Line != line)) {
            // A preprocessor line (with its continuations).
            while (i < n && s[i] != u'\n') {
                if (s[i] == u'\\' && i + 1 < n && s[i + 1] == u'\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
        } else if (c == u'"') {
            const int at = line;
            out.append({Token::Literal, readQuoted(i, u'"'), at});
        } else if (c == u'\'') {
            readQuoted(i, u'\'');
            out.append({Token::Punct, QStringLiteral("'c'"), line});
        } else if (c.isLetterOrNumber() || c == u'_') {
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || (s[j] == u'\'' && j > i && s[i].isDigit()))) ++j;
            const QString word = s.mid(i, j - i);
            // String prefixes: u8"..", u"..", L"..", R"delim(...)delim", u8R"..".
            if (j < n && s[j] == u'"' && QStringList{QStringLiteral("u8"), QStringLiteral("u"), QStringLiteral("U"), QStringLiteral("L")}.contains(word)) {
                i = j;
                const int at = line;
                out.append({Token::Literal, readQuoted(i, u'"'), at});
            } else if (j < n && s[j] == u'"' && word.endsWith(u'R') && word.size() <= 3) {
                const int open = int(s.indexOf(u'(', j));
                const QString delim = s.mid(j + 1, open - j - 1);
                const QString close = u')' + delim + u'"';
                const int end = int(s.indexOf(close, open));
                const QString v = s.mid(open + 1, end - open - 1);
                const int at = line;
                line += int(v.count(u'\n'));
                out.append({Token::Literal, v, at});
                i = end + int(close.size());
            } else {
                out.append({Token::Word, word, line});
                i = j;
            }
        } else {
            // Two-character signs that matter here: "->", "::", "<<", "+=".
            QString p(c);
            if (i + 1 < n && QStringList{QStringLiteral("->"), QStringLiteral("::"), QStringLiteral("<<"), QStringLiteral("+=")}.contains(s.mid(i, 2))) p = s.mid(i, 2);
            out.append({Token::Punct, p, line});
            i += int(p.size());
        }
    }
    return out;
}

const QRegularExpression& StatementStart()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(select|insert|update|delete|merge|execute\\s+(procedure|block)|with)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A word every statement of the kinds above holds after its first.
const QRegularExpression& StatementBody()
{
    static const QRegularExpression re(QStringLiteral("\\b(from|into|set|values|procedure|block)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool IsPattern(const QString& t)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d|[{\\[]"));
    return placeholder.match(t).hasMatch();
}

bool EndsUnfinished(const QString& t)
{
    static const QRegularExpression tail(
        QStringLiteral("(\\b(where|and|or|not|from|join|on|by|select|set|values|in|into|as|having|union|all|first|skip|"
                       "distinct|like|containing|starting|between|is|when|then|else|case|order|group|returning|table|"
                       "procedure)|[,(=<>+\\-*/|:])\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return tail.match(t).hasMatch();
}

// The literal's surroundings: the token before it and after it, seen past a
// wrapping QStringLiteral( ... ) or similar and past "_s" / "_qs" suffixes.
void Surroundings(const QList<Token>& toks, int first, int last, QString& before, QString& after)
{
    int b = first - 1;
    int a = last + 1;
    if (a < toks.size() && toks[a].K == Token::Word && toks[a].Text.startsWith(u'_')) ++a;
    while (b >= 1 && toks[b].Text == u"(" && toks[b - 1].K == Token::Word && a < toks.size() && toks[a].Text == u")" &&
           QStringList{QStringLiteral("QStringLiteral"), QStringLiteral("QLatin1String"), QStringLiteral("QString"), QStringLiteral("QLatin1StringView"),
                       QStringLiteral("QByteArrayLiteral"), QStringLiteral("fromUtf8"), QStringLiteral("fromLatin1"), QStringLiteral("tr")}
               .contains(toks[b - 1].Text)) {
        b -= 2;
        // QString::fromUtf8(
        if (b >= 1 && toks[b].Text == u"::" && toks[b - 1].Text == u"QString") b -= 2;
        ++a;
    }
    before = b >= 0 ? toks[b].Text : QString();
    after = a < toks.size() ? toks[a].Text : QString();
    if (after == u"." && a + 1 < toks.size()) after += toks[a + 1].Text;
}

QList<SqlConstant> CollectSqlConstants(const QString& root, int& skipped)
{
    QList<SqlConstant> out;
    skipped = 0;
    static const QStringList leftOut = {QStringLiteral("build"), QStringLiteral("tests"), QStringLiteral("dbtests"), QStringLiteral("testing"),
                                        QStringLiteral("bench"), QStringLiteral("fuzz"),  QStringLiteral(".git")};
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        const QStringList parts = rel.split(u'/');
        // Statements of other programs' databases (the outside pharmacy bases).
        static const QStringList otherDatabases = {QStringLiteral("registries/BadSeriesOutsideDb.cpp")};
        bool skip = otherDatabases.contains(rel);
        for (int i = 0; i + 1 < parts.size(); ++i)
            if (leftOut.contains(parts[i]) || parts[i].startsWith(u"build")) skip = true;
        if (skip) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<Token> toks = Tokenize(QString::fromUtf8(f.readAll()));
        for (int i = 0; i < toks.size(); ++i) {
            if (toks[i].K != Token::Literal) continue;
            int j = i;
            QString text = toks[i].Text;
            while (j + 1 < toks.size() && toks[j + 1].K == Token::Literal) text += toks[++j].Text;
            const int first = i;
            i = j;
            if (!StatementStart().match(text).hasMatch() || !StatementBody().match(text).hasMatch()) continue;
            QString before, after;
            Surroundings(toks, first, j, before, after);
            // Streamed into a list or chosen by "?:", a literal is a part too.
            if (before == u"+" || before == u"+=" || after == u"+" || after == u"%" || after.startsWith(u".arg") ||
                before == u"<<" || after == u"<<" || before == u"?" || (before == u":" && after == u")") ||
                IsPattern(text) || EndsUnfinished(text) || text.count(QLatin1Char('(')) != text.count(QLatin1Char(')'))) {
                ++skipped;
                continue;
            }
            out.append({rel, toks[first].Line, text});
        }
    }
    return out;
}

}  // namespace

class SqlConstantsTest : public DbTest {};

TEST_F(SqlConstantsTest, CollectorTellsWholeStatementsFromParts)
{
    const QString src = QStringLiteral(
        "auto a = QStringLiteral(\"select id from goods \"\n  \"where id = :id\");\n"
        "auto b = QStringLiteral(\"select id from goods where \") + cond;\n"
        "auto c = QStringLiteral(\"select %1 from goods\").arg(col);\n"
        "auto d = \"update goods set name = :n where id = :id\"; // \"select x from nowhere\"\n"
        "auto e = sql + \" select 1 from rdb$database\";\n"
        "auto f = R\"(delete from goods where id = :id)\";\n"
        "auto g = \"Выберите товар\";\n");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("lib"));
    QFile f(dir.filePath(QStringLiteral("lib/x.cpp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(src.toUtf8());
    f.close();
    int skipped = 0;
    const QList<SqlConstant> found = CollectSqlConstants(dir.path(), skipped);
    QStringList texts;
    for (const SqlConstant& c : found) texts << QString::number(c.Line) + u' ' + c.Text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1 select id from goods where id = :id"),
                                  QStringLiteral("5 update goods set name = :n where id = :id"),
                                  QStringLiteral("7 delete from goods where id = :id")}));
    EXPECT_EQ(skipped, 3);
}

TEST_F(SqlConstantsTest, EveryConstantStatementPreparesOnTheDemoShop)
{
    FillDemoShop(DB());
    int skipped = 0;
    const QList<SqlConstant> all = CollectSqlConstants(QString::fromUtf8(ORV_SOURCE_DIR), skipped);
    ASSERT_GT(all.size(), 500) << "the sources were not found under " << ORV_SOURCE_DIR;
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    QStringList failures;
    for (const SqlConstant& c : all) {
        try {
            TFbQuery q(nullptr, &tr);
            q.SetSQL(c.Text);
            q.Prepare();
        } catch (const std::exception& e) {
            failures << c.File + u':' + QString::number(c.Line) + QStringLiteral("\n  ") + c.Text.simplified() + QStringLiteral("\n  ") +
                            QString::fromUtf8(e.what()).simplified();
        }
    }
    tr.Rollback();
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << all.size() << " statements fail to prepare:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
    std::cout << all.size() << " statements prepared, " << skipped << " parts left out\n";
}
