/*
 * Reads and edits SQL text without a full parser, and holds small helpers for connect strings,
 * field records and memo display. The clause and alias functions rest on a list of tokens outside
 * parentheses, so that a subquery or function argument is not mistaken for a part of the main
 * statement. Tokens carry positions in the original text: words are compared upper-cased, but
 * results are cut out by position and keep their spelling. The WHERE and ORDER BY functions find a
 * span first and then read or replace it. Named comment blocks are found by plain searching
 * instead.
 */
#include "db/SqlTextUtils.h"

#include "core/DataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

bool SQLCommentBlockExists(const QString& SQL, const QString& Name) {
    // A block runs from a comment holding just the name, in either case, to the next empty
    // comment. An opening mark without a later closing one does not count.
    const QString marker = QStringLiteral("/*") + Name.toUpper() + QStringLiteral("*/");
    int p = SQL.toUpper().indexOf(marker);
    return p >= 0 && SQL.indexOf(QStringLiteral("/**/"), p + marker.size()) >= 0;
}

QString GetSQLCommentBlock(const QString& SQL, const QString& Name) {
    const QString marker = QStringLiteral("/*") + Name.toUpper() + QStringLiteral("*/");
    int p = SQL.toUpper().indexOf(marker);
    // An absent block and an empty one both give an empty string; SQLCommentBlockExists tells them
    // apart.
    if (p < 0) return QString();
    int start = p + int(marker.size());
    int e = SQL.indexOf(QStringLiteral("/**/"), start);
    if (e < 0) return QString();
    return SQL.mid(start, e - start);
}

QString ReplaceSQLCommentBlock(const QString& SQL, const QString& Name, const QString& NewText) {
    const QString marker = QStringLiteral("/*") + Name.toUpper() + QStringLiteral("*/");
    QString result = SQL;
    int from = 0;
    for (;;) {
        int p = result.toUpper().indexOf(marker, from);
        if (p < 0) break;
        int start = p + int(marker.size());
        int e = result.indexOf(QStringLiteral("/**/"), start);
        if (e < 0) break;
        // Both marks stay in the text and only what stands between them changes, so the same block
        // can be replaced again later.
        result = result.left(start) + NewText + result.mid(e);
        from = start;
    }
    return result;
}

QString ExpandDatabaseFileName(const QString& FileName) {
    QFileInfo fi(FileName);
    // Only a plain name ending in fdb is given a folder; a path, or a plain name without that
    // suffix, is returned unchanged. The current folder serves when there is no application
    // object, which applicationDirPath needs.
    bool bare = !FileName.contains(u'/') && !FileName.contains(u'\\') && !FileName.contains(u':');
    if (bare && fi.suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0) {
        QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        return QDir(dir).filePath(FileName);
    }
    return FileName;
}

QString MakeDatabaseConnectString(const QString& Server, const QString& FileName) {
    QString f = ExpandDatabaseFileName(FileName);
    return Server.isEmpty() ? f : Server + u':' + f;
}

QString DatabaseServerOf(const QString& ConnectString) {
    const qsizetype colon = ConnectString.indexOf(u':');
    // A colon at index 1 belongs to a drive letter, so "C:\a.fdb" has no server, while "srv:a.fdb"
    // gives "srv".
    return colon > 1 ? ConnectString.left(colon).trimmed() : QString();
}

QString GetBracketedNames(const QString& Text) {
    QStringList names;
    for (int i = 0; i < Text.size() - 1; ++i) {
        if (Text[i] != u'[') continue;
        int e = Text.indexOf(u']', i + 1);
        // An unclosed bracket runs to the end: "x[a] [b" gives "a;b".
        if (e < 0) e = int(Text.size());
        names << Text.mid(i + 1, e - i - 1);
        i = e;
    }
    return names.join(u';');
}

namespace {

struct Tok {
    QString text;  // upper-cased for words
    // end is exclusive. word is false for quoted names, numbers and signs, so a quoted name is not
    // taken for a keyword.
    int start, end;
    bool word;
};

// Top-level tokens (depth 0) of the text, with their depth-0 positions.
std::vector<Tok> TopTokens(const QString& s) {
    std::vector<Tok> out;
    int depth = 0;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        QChar c = s[i];
        if (c == u'\'' || c == u'"') {
            // Doubled quotes are stepped over in pairs, so the string ends at the first unpaired
            // one.
            int j = i + 1;
            while (j < n && !(s[j] == c && (j + 1 >= n || s[j + 1] != c))) j += (s[j] == c) ? 2 : 1;
            if (depth == 0) out.push_back({s.mid(i, j + 1 - i), i, j + 1, false});
            i = j + 1;
            continue;
        }
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            int j = s.indexOf(u'\n', i);
            i = j < 0 ? n : j;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            int j = s.indexOf(QStringLiteral("*/"), i + 2);
            i = j < 0 ? n : j + 2;
            continue;
        }
        // Parentheses at the top level are tokens themselves, with nothing between them: "sum(x)
        // total" gives SUM, (, ) and TOTAL. Callers skip arguments on that basis.
        if (c == u'(') {
            if (depth == 0) out.push_back({QStringLiteral("("), i, i + 1, false});
            ++depth;
            ++i;
            continue;
        }
        if (c == u')') {
            --depth;
            if (depth == 0) out.push_back({QStringLiteral(")"), i, i + 1, false});
            ++i;
            continue;
        }
        if (c.isLetter() || c == u'_') {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'$')) ++j;
            if (depth == 0) out.push_back({s.mid(i, j - i).toUpper(), i, j, true});
            i = j;
            continue;
        }
        if (c.isDigit()) {
            int j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == u'.')) ++j;
            if (depth == 0) out.push_back({s.mid(i, j - i), i, j, false});
            i = j;
            continue;
        }
        if (depth == 0 && !c.isSpace()) out.push_back({QString(c), i, i + 1, false});
        ++i;
    }
    return out;
}

// The select list items of the first top-level SELECT.
QStringList SelectItems(const QString& sql) {
    std::vector<Tok> t = TopTokens(sql);
    size_t i = 0;
    while (i < t.size() && !(t[i].word && t[i].text == u"SELECT")) ++i;
    if (i >= t.size()) return {};
    ++i;
    // These words come before the list. FIRST and SKIP take a number or an expression in
    // parentheses, of which only the two parentheses are tokens here.
    while (i < t.size() && t[i].word && (t[i].text == u"DISTINCT" || t[i].text == u"ALL" || t[i].text == u"FIRST" ||
                                         t[i].text == u"SKIP")) {
        bool takesArg = t[i].text == u"FIRST" || t[i].text == u"SKIP";
        ++i;
        if (takesArg && i < t.size()) {
            if (t[i].text == u"(") {
                while (i < t.size() && t[i].text != u")") ++i;
            }
            ++i;
        }
    }
    if (i >= t.size()) return {};
    int start = t[i].start;
    QStringList items;
    // Items are cut at the commas of the top level; a comma inside a call is not among the tokens.
    // For "select first 5 a.id, sum(x) total from t" the items are "a.id" and "sum(x) total".
    for (; i < t.size(); ++i) {
        if (t[i].text == u",") {
            items << sql.mid(start, t[i].start - start).trimmed();
            start = t[i].end;
        } else if (t[i].word && t[i].text == u"FROM") {
            items << sql.mid(start, t[i].start - start).trimmed();
            return items;
        }
    }
    // Without a FROM the rest of the text is the last item.
    items << sql.mid(start).trimmed();
    return items;
}

QString Unquote(const QString& s) {
    if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) return s.mid(1, s.size() - 2);
    return s;
}

}  // namespace

QString SqlSelectItemExpression(const QString& SQL, const QString& FieldName) {
    for (const QString& item : SelectItems(SQL)) {
        QString compact = item;
        compact.remove(u' ').remove(u'\t').remove(u'\r').remove(u'\n');
        // An item that starts with a subquery is passed over, even if its alias matches.
        if (compact.toUpper().startsWith(QLatin1String("(SELECT"))) continue;
        std::vector<Tok> t = TopTokens(item);
        if (t.empty()) continue;
        QString expr = item, alias;
        const Tok& last = t.back();
        // An alias follows AS or simply stands last. A dot before the last word means a qualified
        // name: "a.id" has no alias, while "sum(x) total" splits into "sum(x)" and "total".
        if (t.size() >= 3 && t[t.size() - 2].word && t[t.size() - 2].text == u"AS") {
            expr = item.left(t[t.size() - 2].start).trimmed();
            alias = Unquote(item.mid(last.start));
        } else if (t.size() >= 2 && (last.word || last.text.startsWith(u'"')) && t[t.size() - 2].text != u".") {
            expr = item.left(last.start).trimmed();
            alias = Unquote(item.mid(last.start));
        }
        // An alias hides the name beneath it: with "a.id as code", ID does not match this item and
        // CODE gives "a.id".
        if (!alias.isEmpty()) {
            if (alias.compare(FieldName, Qt::CaseInsensitive) == 0) return expr;
            continue;
        }
        // Without an alias the name is what follows the last dot, and the whole item is returned.
        QString name = item.mid(item.lastIndexOf(u'.') + 1).trimmed();
        if (Unquote(name).compare(FieldName, Qt::CaseInsensitive) == 0) return item;
    }
    return QString();
}

QString SqlFirstSourceAlias(const QString& SQL) {
    std::vector<Tok> t = TopTokens(SQL);
    size_t i = 0;
    while (i < t.size() && !(t[i].word && t[i].text == u"FROM")) ++i;
    if (++i >= t.size()) return QString();
    QString name = SQL.mid(t[i].start, t[i].end - t[i].start);
    ++i;
    // A procedure's arguments leave only two tokens, so an alias after them is still found: "from
    // list(1) x" gives "x".
    if (i < t.size() && t[i].text == u"(") {
        while (i < t.size() && t[i].text != u")") ++i;
        ++i;
    }
    if (i < t.size() && t[i].word && t[i].text == u"AS") ++i;
    static const QStringList keywords = {"WHERE", "JOIN", "LEFT", "RIGHT", "INNER", "FULL", "OUTER", "CROSS",
                                         "NATURAL", "ORDER", "GROUP", "HAVING", "UNION", "PLAN", "ROWS",
                                         "FOR", "WITH", "ON", "OFFSET", "FETCH"};
    // A keyword here means the source has no alias: "from goods where" gives "goods", "from goods
    // g where" gives "g".
    if (i < t.size() && (t[i].word || t[i].text.startsWith(u'"')) && !keywords.contains(t[i].text))
        return SQL.mid(t[i].start, t[i].end - t[i].start);
    return name;
}

namespace {

bool IsWord(const Tok& t, const char* w) { return t.word && t.text == QLatin1String(w); }

// Index of the first top-level token FROM, or the size when none.
size_t FindFrom(const std::vector<Tok>& t) {
    // The FROM of EXTRACT(YEAR FROM D) does not mislead this search, as it is inside parentheses.
    size_t i = 0;
    while (i < t.size() && !IsWord(t[i], "FROM")) ++i;
    return i;
}

// Where the main WHERE condition starts and ends (positions in the text);
// start -1 when there is no WHERE. InsertAt: where a new clause would go.
struct ClauseSpan {
    // Either keyword, start and end are set, or keyword stays -1 and insertAt holds the place for
    // a new clause; ReplaceClause chooses by keyword.
    int keyword = -1, start = -1, end = -1, insertAt = -1;
};

ClauseSpan FindClause(const QString& SQL, const std::vector<Tok>& t, size_t from, const char* keyword,
                      bool twoWords, std::initializer_list<const char*> enders) {
    ClauseSpan r;
    auto isEnder = [&](size_t i) {
        for (const char* e : enders)
            if (IsWord(t[i], e)) return true;
        return false;
    };
    size_t i = from;
    for (; i < t.size(); ++i) {
        if (IsWord(t[i], keyword) && (!twoWords || (i + 1 < t.size() && IsWord(t[i + 1], "BY")))) break;
        // Meeting a later clause first proves that the sought one is absent, and a new one goes in
        // front of it: in "select a from t order by a" a WHERE belongs at index 16.
        if (isEnder(i)) {
            r.insertAt = t[i].start;
            return r;
        }
    }
    if (i >= t.size()) {
        r.insertAt = int(SQL.size());
        return r;
    }
    r.keyword = t[i].start;
    const size_t last = i + (twoWords ? 1 : 0);
    r.start = t[last].end;
    size_t j = last + 1;
    for (; j < t.size(); ++j)
        if (isEnder(j)) break;
    r.end = j < t.size() ? t[j].start : int(SQL.size());
    return r;
}

// UNION is among the enders, so the WHERE found is that of a union's first SELECT.
const std::initializer_list<const char*> kWhereEnders = {"GROUP", "HAVING", "PLAN", "UNION", "ORDER", "ROWS", "WINDOW",
                                                         "OFFSET", "FETCH", "FOR"};

ClauseSpan WhereSpan(const QString& SQL) {
    std::vector<Tok> t = TopTokens(SQL);
    size_t from = FindFrom(t);
    if (from >= t.size()) return ClauseSpan{-1, -1, -1, int(SQL.size())};
    return FindClause(SQL, t, from + 1, "WHERE", false, kWhereEnders);
}

ClauseSpan OrderSpan(const QString& SQL) {
    std::vector<Tok> t = TopTokens(SQL);
    size_t from = FindFrom(t);
    if (from >= t.size()) from = 0;
    // The ORDER BY of a union stands after its last part.
    size_t last = from;
    for (size_t i = from; i < t.size(); ++i)
        if (IsWord(t[i], "UNION")) last = i;
    // UNION is not among the enders, since the search may begin on that very word.
    return FindClause(SQL, t, last, "ORDER", true, {"ROWS", "OFFSET", "FETCH", "FOR"});
}

QString TrimRight(const QString& s) {
    int n = int(s.size());
    while (n > 0 && s[n - 1].isSpace()) --n;
    return s.left(n);
}

}  // namespace

namespace {
QString ClauseText(const QString& SQL, const ClauseSpan& s) {
    return s.keyword < 0 ? QString() : SQL.mid(s.start, s.end - s.start).trimmed();
}

// SQL with the clause of span s replaced by Keyword + Text (dropped when Text is empty).
QString ReplaceClause(const QString& SQL, const ClauseSpan& s, const QString& Keyword, const QString& Text) {
    const QString rest = s.keyword < 0 ? SQL.mid(s.insertAt) : SQL.mid(s.end);
    QString r = TrimRight(s.keyword < 0 ? SQL.left(s.insertAt) : SQL.left(s.keyword));
    // The line break in front keeps the clause out of a line comment that may end the text before
    // it, and the break before rest does the same for a comment at the end of Text. A blank Text
    // removes the clause.
    if (!Text.trimmed().isEmpty()) r += u'\n' + Keyword + u' ' + Text;
    if (!rest.isEmpty()) r += u'\n' + rest;
    return r;
}
}  // namespace

QString SqlMainWhereClause(const QString& SQL) { return ClauseText(SQL, WhereSpan(SQL)); }

QString ReplaceSqlMainWhereClause(const QString& SQL, const QString& Condition) {
    return ReplaceClause(SQL, WhereSpan(SQL), QStringLiteral("where"), Condition);
}

QString SqlOrderByClause(const QString& SQL) { return ClauseText(SQL, OrderSpan(SQL)); }

QString ReplaceSqlOrderByClause(const QString& SQL, const QString& Order) {
    return ReplaceClause(SQL, OrderSpan(SQL), QStringLiteral("ORDER BY"), Order);
}

QString SqlTableAlias(const QString& SQL, const QString& TableName) {
    std::vector<Tok> t = TopTokens(SQL);
    size_t i = FindFrom(t);
    static const QStringList stop = {"WHERE", "JOIN", "LEFT", "RIGHT", "INNER", "FULL", "OUTER", "CROSS",
                                     "NATURAL", "ORDER", "GROUP", "HAVING", "UNION", "PLAN", "ROWS",
                                     "FOR", "WITH", "ON", "OFFSET", "FETCH", "USING"};
    const QString want = Unquote(TableName.trimmed()).toUpper();
    // Once a name has been read, its alias and the words of an ON condition are ignored until a
    // comma or JOIN opens the next source.
    bool expectName = true;
    for (++i; i < t.size(); ++i) {
        const Tok& k = t[i];
        if (k.word && (k.text == u"WHERE" || k.text == u"GROUP" || k.text == u"ORDER" || k.text == u"UNION" ||
                       k.text == u"HAVING" || k.text == u"PLAN" || k.text == u"ROWS"))
            break;
        if (k.text == u"," || IsWord(k, "JOIN")) {
            expectName = true;
            continue;
        }
        if (!expectName || !(k.word || k.text.startsWith(u'"'))) continue;
        if (stop.contains(k.text)) continue;
        expectName = false;
        const QString name = SQL.mid(k.start, k.end - k.start);
        size_t j = i + 1;
        if (j < t.size() && t[j].text == u"(") {  // a procedure with arguments
            // The arguments are not tokens, so the two parentheses stand next to each other.
            j += 2;
        }
        if (j < t.size() && IsWord(t[j], "AS")) ++j;
        QString alias = name;
        if (j < t.size() && (t[j].word || t[j].text.startsWith(u'"')) && !stop.contains(t[j].text))
            alias = SQL.mid(t[j].start, t[j].end - t[j].start);
        // Without an alias the table's own name is returned: "from orders o join items on" gives
        // "o" for ORDERS and "items" for ITEMS.
        if (Unquote(name).toUpper() == want) return alias;
    }
    return QString();
}

TableFieldREC FindTableFieldRec(const TableFieldARR& Fields, const QString& FieldName) {
    for (const TableFieldREC& f : Fields)
        if (f.FieldName.compare(FieldName, Qt::CaseInsensitive) == 0) return f;
    // A default record stands for not found; TableFieldExists relies on its empty FieldName.
    return TableFieldREC();
}

bool TableFieldExists(const TableFieldARR& Fields, const QString& FieldName) {
    return !FindTableFieldRec(Fields, FieldName).FieldName.isEmpty();
}

void SetBlobDisplayValues(TDataSet* DataSet, bool Full) {
    for (int i = 0; i < DataSet->FieldCount(); ++i) DataSet->Fields(i)->BlobDisplayFull = Full;
}

void TClassMemoTExt::TableMemoFieldNoCRGetText(TField& Sender, QString& Text, bool DisplayText) {
    // With DisplayText false, Text is left as the caller passed it.
    if (!DisplayText) return;
    Text = Sender.AsString();
    // Each character is replaced on its own, so a CR LF pair becomes two spaces.
    Text.replace(u'\r', u' ').replace(u'\n', u' ');
}

void TClassMemoTExt::TableMemoFieldWithCRGetText(TField& Sender, QString& Text, bool DisplayText) {
    if (DisplayText) Text = Sender.AsString();
}

int SoundIndexToBeepType(int Index) {
    // Indexes 1 to 5 give (Index - 1) * 16, so 3 gives 32; other values give -1.
    switch (Index) {
    case 1: return 0;
    case 2: return 16;
    case 3: return 32;
    case 4: return 48;
    case 5: return 64;
    default: return -1;
    }
}

int ObjectInArrayIndex(const TObject* Obj, std::initializer_list<const TObject*> Objects) {
    int i = 0;
    for (const TObject* o : Objects) {
        // Objects are compared by address and the first match counts, from 0; a null Obj finds a
        // null entry.
        if (o == Obj) return i;
        ++i;
    }
    return -1;
}
