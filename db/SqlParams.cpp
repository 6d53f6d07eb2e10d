/*
 * Rewrites SQL with named parameters into text with "?" marks and a table that leads each mark
 * back to its name. The text is first scanned for the start of a routine body, and parameters are
 * replaced only before that point; the rest is copied as it is. Both scans step over strings,
 * quoted identifiers and comments with the same helper, so a colon or keyword inside them has no
 * effect.
 */
#include "db/SqlParams.h"

namespace {

bool IsIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Upper-cased words of the text outside strings and comments, with positions.
struct Word {
    QString text;
    int pos;
};

// Skips a string, quoted identifier or comment starting at i; returns the
// index after it, or i when none starts there.
int SkipLexical(const QString& s, int i) {
    // s[i] is read at once, so i must lie inside the text. A doubled quote stays inside the
    // string: 'a''b' is skipped as one piece. An unclosed string or comment runs to the end.
    const int n = s.size();
    QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        int j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) { j += 2; continue; }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        int j = s.indexOf(u'\n', i);
        return j < 0 ? n : j + 1;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        int j = s.indexOf(QStringLiteral("*/"), i + 2);
        return j < 0 ? n : j + 2;
    }
    return i;
}

// The position where parameters stop being searched: the top-level AS of an
// EXECUTE BLOCK or a routine definition; -1 when the whole text is searched.
int BodyStart(const QString& s) {
    std::vector<Word> words;
    const int n = s.size();
    int i = 0;
    int depth = 0;
    bool routine = false;
    while (i < n) {
        int j = SkipLexical(s, i);
        if (j != i) { i = j; continue; }
        QChar c = s[i];
        if (c == u'(') { ++depth; ++i; continue; }
        if (c == u')') { --depth; ++i; continue; }
        if (IsIdentStart(c)) {
            int k = i + 1;
            while (k < n && IsIdentChar(s[k])) ++k;
            QString w = s.mid(i, k - i).toUpper();
            if (!routine) {
                // Words are gathered only until the kind of statement is settled. EXECUTE is
                // decided by its second word. CREATE and its like have five words to name a
                // routine, enough for CREATE OR ALTER PROCEDURE, while "CREATE TABLE T (A INTEGER"
                // gives up at INTEGER.
                words.push_back({w, i});
                if (words[0].text == u"EXECUTE") {
                    if (words.size() == 2) {
                        if (words[1].text != u"BLOCK") return -1;
                        routine = true;
                    }
                } else if (words[0].text == u"CREATE" || words[0].text == u"ALTER" ||
                           words[0].text == u"RECREATE") {
                    if (w == u"PROCEDURE" || w == u"FUNCTION" || w == u"TRIGGER" || w == u"PACKAGE")
                        routine = true;
                    else if (words.size() >= 5)
                        return -1;
                } else {
                    return -1;
                }
            } else if (w == u"AS" && depth == 0) {
                // Depth 0 rules out the AS of a CAST in the header. The header before this point
                // is still searched for parameters.
                return i;
            }
            i = k;
            continue;
        }
        ++i;
    }
    return -1;
}

}  // namespace

TParsedSql ParseSqlParams(const QString& sql) {
    TParsedSql r;
    const int n = sql.size();
    int stop = BodyStart(sql);
    if (stop < 0) stop = n;
    r.Sql.reserve(n);
    int i = 0;
    // A "?" gets a new entry each time, a known name its old one: "a = :x or b = :X or c = ?"
    // gives the names x and an empty one, and the slots 0, 0, 1.
    auto addSlot = [&](const QString& name) {
        int idx = -1;
        if (!name.isEmpty()) {
            for (int k = 0; k < r.Names.size(); ++k)
                if (r.Names[k].compare(name, Qt::CaseInsensitive) == 0) { idx = k; break; }
        }
        if (idx < 0) {
            r.Names.append(name);
            idx = int(r.Names.size()) - 1;
        }
        r.Slots.push_back(idx);
        r.Sql += u'?';
    };
    while (i < stop) {
        int j = SkipLexical(sql, i);
        if (j != i) {
            r.Sql += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        QChar c = sql[i];
        if (c == u'?') { addSlot(QString()); ++i; continue; }
        if (c == u':' && i + 1 < n) {
            QChar d = sql[i + 1];
            // A digit after the colon starts no name, so "1:2" stays as written.
            if (IsIdentStart(d)) {
                int k = i + 2;
                while (k < n && IsIdentChar(sql[k])) ++k;
                addSlot(sql.mid(i + 1, k - i - 1));
                i = k;
                continue;
            }
            if (d == u'"') {
                int k = sql.indexOf(u'"', i + 2);
                // An empty or unclosed quoted name is no parameter; the colon is then copied and
                // the next pass skips the quoted part.
                if (k > i + 2) {
                    addSlot(sql.mid(i + 2, k - i - 2));
                    i = k + 1;
                    continue;
                }
            }
        }
        if (IsIdentChar(c)) {  // a whole word, so that "a:b" inside names never splits
            int k = i + 1;
            while (k < n && IsIdentChar(sql[k])) ++k;
            r.Sql += QStringView(sql).mid(i, k - i);
            i = k;
            continue;
        }
        r.Sql += c;
        ++i;
    }
    if (stop < n) r.Sql += QStringView(sql).mid(stop);
    return r;
}

int SqlSkipLexical(const QString& sql, int i) { return SkipLexical(sql, i); }
