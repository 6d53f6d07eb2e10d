/*
 * Turns SQL script files into statements and runs them on a database. A script's text is cut at
 * the current terminator into statements that keep their line number, and the applying code uses
 * that number to place a server error in the script. Folder and resource scripts go through the
 * same loader, which sorts them by version; building a database relies on that order when it stops
 * at a version limit. One transaction object serves a whole script and is started again after a
 * commit or rollback has ended it.
 */
#include "db/SchemaScripts.h"

#include "db/FbClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

QList<TSqlScriptStatement> SplitSqlScript(const QString& s) {
    QList<TSqlScriptStatement> out;
    QString term = QStringLiteral(";");
    const int n = s.size();
    int i = 0;
    int line = 1;
    int start = 0, startLine = 1;
    bool started = false;
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Ends the statement at end, which excludes the terminator. A SET TERM changes term for the
    // text that follows: after "SET TERM ^ ;" a ";" in a trigger body no longer splits it.
    auto flush = [&](int end) {
        QString text = s.mid(start, end - start).trimmed();
        if (!text.isEmpty()) {
            auto m = setTerm.match(text);
            if (m.hasMatch())
                term = m.captured(1);
            else
                out.append({text, startLine});
        }
        started = false;
    };
    while (i < n) {
        QChar c = s[i];
        // The start is provisional: a comment found right here takes it back, so that text and
        // line number belong to the first real character.
        if (!started && !c.isSpace()) {
            start = i;
            startLine = line;
            started = true;
        }
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n) {
                if (s[j] == u'\n') ++line;
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            // A comment alone does not start a statement.
            bool wasStart = started && start == i;
            int j = s.indexOf(u'\n', i);
            // i stops on the line break itself, so that the branch above counts the line.
            i = j < 0 ? n : j;
            if (wasStart) started = false;
            continue;
        }
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            bool wasStart = started && start == i;
            int j = s.indexOf(QStringLiteral("*/"), i + 2);
            int end = j < 0 ? n : j + 2;
            for (int k = i; k < end; ++k)
                if (s[k] == u'\n') ++line;
            i = end;
            if (wasStart) started = false;
            continue;
        }
        // A terminator with nothing before it has just set start to i, so flush gets an empty text
        // and drops it.
        if (QStringView(s).mid(i, term.size()) == term) {
            if (started) flush(i);
            i += int(term.size());
            continue;
        }
        ++i;
    }
    if (started) flush(n);
    return out;
}

namespace {
QList<TSchemaScript> ScriptsFrom(const QString& dir) {
    static const QRegularExpression re(QStringLiteral("^V(\\d+)_.*\\.sql$"), QRegularExpression::CaseInsensitiveOption);
    QList<TSchemaScript> list;
    QDir d(dir);
    for (const QString& name : d.entryList(QDir::Files, QDir::Name)) {
        auto m = re.match(name);
        if (!m.hasMatch()) continue;
        QFile f(d.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Не удалось прочитать скрипт ") + f.fileName());
        list.append({m.captured(1).toInt(), name, QString::fromUtf8(f.readAll())});
    }
    // Names sort as text, V10 before V2, so the numbers decide here; scripts of equal version stay
    // in name order.
    std::stable_sort(list.begin(), list.end(),
                     [](const TSchemaScript& a, const TSchemaScript& b) { return a.Version < b.Version; });
    return list;
}
}  // namespace

QList<TSchemaScript> BuiltInSchemaScripts() { return ScriptsFrom(QStringLiteral(":/db/schema")); }

QList<TSchemaScript> SchemaScriptsFromDir(const QString& dir) { return ScriptsFrom(dir); }

void ApplySqlScript(TFbDatabase* db, const QString& script, const QString& scriptName) {
    if (!db->Connected()) db->Open();
    TFbTransaction tr(nullptr, db);
    tr.SetParams(true, false, false);
    static const QRegularExpression skip(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|LIST|COUNT|STATS|PLAN|HEADING|BAIL|WARNINGS|TIME|BLOB|ROWCOUNT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+WORK)?$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rollback(QStringLiteral("^ROLLBACK(\\s+WORK)?$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dml(QStringLiteral("^(INSERT|UPDATE|DELETE|MERGE|UPDATE\\s+OR\\s+INSERT|EXECUTE\\s+(PROCEDURE|BLOCK)|SELECT)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const TSqlScriptStatement& st : SplitSqlScript(script)) {
        if (skip.match(st.Text).hasMatch()) continue;
        if (commit.match(st.Text).hasMatch()) {
            if (tr.Active()) tr.Commit();
            continue;
        }
        if (rollback.match(st.Text).hasMatch()) {
            if (tr.Active()) tr.Rollback();
            continue;
        }
        // The commit of a definition is inside the try, so an error raised only at commit also
        // gets its line. Data changes wait for the next definition, COMMIT or the end of the
        // script, and a failure rolls back those made since the last commit.
        try {
            if (!tr.Active()) tr.StartTransaction();
            db->ExecuteImmediate(st.Text, &tr);
            // Definitions are committed at once so that later statements see them.
            if (!dml.match(st.Text).hasMatch()) tr.Commit();
        } catch (const EDatabaseError& e) {
            if (tr.Active()) {
                // A failing rollback must not replace the error being reported.
                try {
                    tr.Rollback();
                } catch (...) {
                }
            }
            // The message starts with, for example, "V3_x.sql:12: ", or just "12: " without a
            // script name.
            throw EDatabaseError((scriptName.isEmpty() ? QString() : scriptName + u':') +
                                     QString::number(st.Line) + QStringLiteral(": ") + e.Message(),
                                 e.ErrorCode(), e.SQLCode(), e.SQLState(), e.ErrorCodes());
        }
    }
    if (tr.Active()) tr.Commit();
}

void CreateDatabaseFromScripts(TFbDatabase* db, const QList<TSchemaScript>& scripts, int maxVersion) {
    db->CreateDatabase();
    for (const TSchemaScript& s : scripts) {
        // Stopping instead of skipping needs the list in ascending order: with versions 1, 2, 3
        // and a limit of 2 the loop ends at 3.
        if (maxVersion >= 0 && s.Version > maxVersion) break;
        ApplySqlScript(db, s.Text, s.Name);
    }
}
