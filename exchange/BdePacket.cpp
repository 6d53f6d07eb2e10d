// The packet builder for a trade point on the older Paradox program.
#include "exchange/BdePacket.h"

#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "datamodule/Notify.h"
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"
#include "db/TempIds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace bdepacket;

// Carries the user's stop from CheckStop up to Run, which cleans up and returns an empty path. It
// does not derive from Exception, so the branches that log errors do not see it.
struct TStopped {};

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
QString DateText(TDateTime d) { return DateToStr(d); }

// Blanks and control characters off both ends.
QString TrimControls(const QString& s) {
    // Takes off characters with codes up to 32: a tab, "x" and a line end give "x". A text of such
    // characters alone gives an empty string, which callers treat as no comment. A no-break space
    // (160) stays.
    int a = 0, b = int(s.size());
    while (a < b && s[a].unicode() <= 32) ++a;
    while (b > a && s[b - 1].unicode() <= 32) --b;
    return s.mid(a, b - a);
}

// Recognises the overflow by the wording of the server's message, so it depends on these English
// texts. Copy uses it to turn a failed cast into a message that names the table.
bool IsOverflow(const QString& msg) {
    return msg.contains(QStringLiteral("numeric value is out of range"), Qt::CaseInsensitive) ||
           msg.contains(QStringLiteral("Integer overflow"), Qt::CaseInsensitive) ||
           msg.contains(QStringLiteral("numeric overflow"), Qt::CaseInsensitive);
}

// The Paradox type of a result column.
TFieldType PacketType(TFieldType t, int& size) {
    // The size goes in and out: it is kept for strings and set to 0 for the types that have no
    // width.
    switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftBytes:
        // A Paradox alpha field holds at most 255 characters: a column of 255 stays a string, one
        // of 300 becomes a memo.
        if (size > 255) { size = 0; return ftMemo; }
        return ftString;
    case ftSmallint: size = 0; return ftSmallint;
    case ftInteger: case ftWord: case ftAutoInc: size = 0; return ftInteger;
    case ftBoolean: size = 0; return ftBoolean;
    case ftDate: size = 0; return ftDate;
    case ftTime: size = 0; return ftTime;
    case ftDateTime: case ftTimeStamp: size = 0; return ftDateTime;
    case ftMemo: case ftWideMemo: case ftFmtMemo: size = 0; return ftMemo;
    case ftBlob: size = 0; return ftBlob;
    // Paradox has no 64-bit integer here, so such columns become floats, which hold whole numbers
    // exactly up to 2^53.
    default: size = 0; return ftFloat;  // bigint, numeric, decimal, float, double
    }
}

// One run of the builder. It keeps references to the builder and the parameters, so both must
// outlive it, and owns what has to be released: the transaction, the working folder and the open
// tables. Run goes through the stages in order, and Cleanup releases whatever is left on each way
// out.
class TBuild {
public:
    TBuild(TBDEPacketBuilder& B, const TBDEPacketParams& P) : b(B), p(P) {}
    QString Run();

private:
    TBDEPacketBuilder& b;
    const TBDEPacketParams& p;
    std::unique_ptr<TLogFile> log;
    QString work;
    std::unique_ptr<TFbTransaction> tr;
    int64_t N = 1, M = 0;
    // The moment of the copy from the old program, read in Run. Reference rows registered at or
    // before it do not count as changed.
    Variant regdtCopy;
    // Set when the caller gave a list of invoice ids for that side. Docs then narrows its
    // documents to the list, and RefTable switches to the filtered reference books.
    bool hasIn = false, hasOut = false;
    // Keyed by the file name in lower case; CreateTable and Table both convert, so the spelling of
    // the name does not matter here.
    std::map<QString, std::unique_ptr<TParadoxTable>> tables;
    std::map<int64_t, bool> writtenOff;  // incoming rows written off -> found in the incoming selection
    QStringList m_users;                 // users that got new passwords
    QElapsedTimer stage;

    void Log(const QString& s) { if (log) log->AddStr(s); }
    // Books the time since the previous call under this name, so it must stand after the work it
    // names. It is also a point where a stop is noticed.
    void Step(const QString& name) {
        b.StageTimes.emplace_back(name, stage.restart());
        if (b.Debug) Log(name);
        CheckStop();
    }
    void CheckStop() { if (b.Wait && b.Wait->Stopped()) throw TStopped(); }
    void Cleanup();

    // at() throws if the table is not there yet, so a table must be made by CreateDefined or Copy
    // before the first Add to it.
    TParadoxTable& Table(const QString& file) { return *tables.at(file.toLower()); }
    TParadoxTable& CreateTable(const TBdeTable& t, const std::vector<TField*>* cols);
    // Appends the row and counts it. The counter is looked up by the exact spelling of the file
    // name, unlike the table itself: another letter case would start a second counter for the same
    // table.
    void Add(const QString& file, const std::vector<Variant>& row) {
        Table(file).AppendRecord(row);
        for (auto& rc : b.RowCounts)
            if (rc.first == file) { ++rc.second; return; }
        b.RowCounts.emplace_back(file, 1);
    }
    // Makes a table with declared field types at once, so the packet has the file, with a count of
    // 0, even if no row follows.
    void CreateDefined(const QString& file) {
        CreateTable(BdePacketTable(file), nullptr);
        b.RowCounts.emplace_back(file, 0);
    }
    // Puts the storage count into the field expressions, which carry the mark {N}. Copy runs it
    // over the whole statement.
    QString Sql(const QString& text) const {
        QString s = text;
        return s.replace(QStringLiteral("{N}"), QString::number(N));
    }
    // Builds the select list in the order of the table's fields, named F1, F2 and so on. A row's
    // index therefore equals the field's index, which the callbacks and Dop rely on. An entry in
    // over replaces the expression of the field with that name, as for the negated ids.
    QString SelectList(const TBdeTable& t, const std::map<QString, QString>& over = {}) const {
        QStringList l;
        int i = 0;
        for (const auto& f : t.Fields) {
            auto o = over.find(f.Name);
            l << QStringLiteral("%1 as F%2").arg(o == over.end() ? f.Expr : o->second).arg(++i);
        }
        return l.join(QStringLiteral(", "));
    }
    // Runs the query and appends its rows to the table (created on the way
    // unless appending); Row sees each row after it is written.
    void Copy(const QString& file, const QString& sql, const std::function<void(const std::vector<Variant>&)>& Row = {},
              bool append = false);
    // Document filter of the point's documents of one kind.
    QString Docs(bool out, const QString& joins, bool refSource, bool shipped) const;
    QString Refs(const QString& file) const;
    // full is the from clause for the whole book; joinOn ties the book to the id set of a filtered
    // packet, known there as a.
    void RefTable(const QString& file, const QString& full, const QString& joinOn,
                  const std::function<void(const std::vector<Variant>&)>& Row = {});
    void Dop(const QString& dop, const QString& cash, const QString& cash1, const std::vector<Variant>& r,
             const TBdeTable& t, const char* codeField);
    void Users();
    QString Finish();
};

// With cols the field types come from the query's result, matched to the table's fields by
// position; without it they come from the table's own letters and widths. The two kinds also get
// different table levels.
TParadoxTable& TBuild::CreateTable(const TBdeTable& t, const std::vector<TField*>* cols) {
    auto px = std::make_unique<TParadoxTable>();
    px->FilePath = work;
    px->TableName = t.File;
    px->LanguageDriver = QString::fromLatin1(kLanguageDriver);
    px->Exclusive = true;
    if (cols) {
        px->TableLevel = kQueriedTableLevel;
        for (size_t i = 0; i < t.Fields.size(); ++i) {
            // PacketType may change the size, so it needs a variable of its own here.
            int size = (*cols)[i]->Size();
            TFieldType ft = PacketType((*cols)[i]->DataType(), size);
            px->FieldDefs.Add(t.Fields[i].Name, ft, size);
        }
    } else {
        px->TableLevel = kDefinedTableLevel;
        for (const auto& f : t.Fields)
            px->FieldDefs.Add(f.Name, f.Type == 'I' ? ftInteger : f.Type == 'D' ? ftDate : ftString,
                              f.Type == 'A' ? f.Width : 0);
    }
    px->CreateTable();
    // Writes are held back from here on; Finish ends this before it closes the tables.
    px->BeginDeferWrites();
    // The reference stays valid after the move below, because only the owner changes and the
    // object stays where it is.
    auto& ref = *px;
    tables[t.File.toLower()] = std::move(px);
    return ref;
}

// The common path of the exported selections. It expands the statement, notes it in Queries, sets
// the four parameters and writes row by row, calling Row after each one. With append the table
// must already exist, and its row count goes on from the earlier value.
void TBuild::Copy(const QString& file, const QString& sql, const std::function<void(const std::vector<Variant>&)>& Row,
                  bool append) {
    const TBdeTable& t = BdePacketTable(file);
    TFbQueryDataSet ds(b.DB, tr.get());
    ds.SQL = Sql(sql);
    b.Queries.emplace_back(file, ds.SQL);
    // The same four values are set for each statement, whichever of them its text uses.
    ds.SetParam(QStringLiteral("STID"), Variant(p.STID));
    ds.SetParam(QStringLiteral("DT1"), Variant::FromDateTime(p.DateStart));
    ds.SetParam(QStringLiteral("DT2"), Variant::FromDateTime(p.DateEnd));
    ds.SetParam(QStringLiteral("Regdt_DB_Create"), regdtCopy);
    bool made = append;
    if (!append) b.RowCounts.emplace_back(file, 0);
    try {
        // The table is made on the first row, when the types of the result columns are known.
        ds.ReadRows([&](const std::vector<Variant>& r) {
            if (!made) {
                auto cols = ds.RowFields();
                CreateTable(t, &cols);
                made = true;
            }
            Add(file, r);
            // Runs after the row is in the table; callbacks collect values for later stages or add
            // rows to side tables that already exist.
            if (Row) Row(r);
            return true;
        });
    } catch (const TStopped&) {
        throw;
    } catch (const Exception& e) {
        // The expressions cast ids to 32 bits. An id such as 3000000000 is above 2147483647 and
        // fails in the server; the user then gets the table's name and the reason in place of the
        // raw message.
        if (IsOverflow(e.Message()))
            throw ExceptionCreateBDEPacket(
                QStringLiteral("Идентификатор не помещается в 32 бита (таблица %1): пакет для старой программы сделать нельзя")
                    .arg(file));
        throw;
    }
    // An empty selection still leaves an empty table, so the packet's set of files does not depend
    // on the data.
    if (!made) {
        auto cols = ds.RowFields();
        CreateTable(t, &cols);
    }
}

// Gives the from and where parts shared by the document queries. Extra joins go in before the
// where, and the text ends in a condition, so callers can append further " and ..." parts or an
// order.
QString TBuild::Docs(bool out, const QString& joins, bool refSource, bool shipped) const {
    QString s = QStringLiteral(" from stid_storages ss join %1 i on i.id_storage = ss.id_storage"
                               " join doc_reasons dr on i.id_doc_reasons = dr.id %2 where ss.id_stid = :STID")
                    .arg(out ? QStringLiteral("out_invoices") : QStringLiteral("in_invoices"), joins);
    // As a source for the reference books only the start date bounds the documents; for the
    // documents themselves a date of 0 means no bound on that side.
    if (refSource) s += QStringLiteral(" and (i.date_doc >= :DT1)");
    else {
        if (p.DateStart != 0) s += QStringLiteral(" and (i.date_doc >= :DT1)");
        if (p.DateEnd != 0) s += QStringLiteral(" and (i.date_doc <= :DT2)");
    }
    // Takes the documents whose global id leaves the remainder M when divided by N: with N = 10
    // and M = 3 the id 23 passes and 24 does not.
    s += QStringLiteral(" and mod(i.id_global, %1) = %2").arg(N).arg(M);
    // The caller's flag only asks for the rule; ExportNotShipped switches it off for the whole
    // packet.
    if (shipped && !p.ExportNotShipped) s += QStringLiteral(" and i.date_shipping is not null");
    s += QStringLiteral(" and dr.is_cash_reason = 0");
    // The tags must match those under which Run stores the lists, and it must store them in the
    // same transaction before the first query.
    if (out ? hasOut : hasIn)
        s += QStringLiteral("\nand i.id in (select t.id from temp_ids t where t.tagvalue = '%1')")
                 .arg(out ? QStringLiteral("BDE_OUT") : QStringLiteral("BDE_IN"));
    return s;
}

// The ids of the reference rows a filtered packet carries, as a union.
QString TBuild::Refs(const QString& file) const {
    // A row counts as changed if it was registered since the start date and also after the copy
    // from the old program. The mark %1 stands for the table's alias and is filled in at each use.
    const QString chg = QStringLiteral("(%1.regdt >= :DT1 and %1.regdt > :Regdt_DB_Create)");
    auto changed = [&](const char* table, const char* a) {
        return QStringLiteral("select %2.id from %1 %2 where ").arg(QString::fromLatin1(table), QString::fromLatin1(a)) +
               chg.arg(QString::fromLatin1(a));
    };
    // Both sides use the alias ir for their rows, so an expression such as ir.id_goods fits either
    // of them.
    const QString inRows = QStringLiteral("join in_invoices_rows ir on ir.id_in_invoices = i.id");
    const QString outRows = QStringLiteral("join out_invoices_rows ir on ir.id_out_invoices = i.id");
    const QString inCards = inRows + QStringLiteral(" join cards on cards.id = ir.id_cards");
    // One member of the union: a column taken from the point's documents. Without notNull a null
    // may get into the set; the later join on the id drops it.
    auto docCol = [&](bool out, const QString& col, bool shipped, bool notNull, const QString& joins = QString()) {
        return QStringLiteral("select %1 as id%2").arg(col, Docs(out, joins, true, shipped)) +
               (notNull ? QStringLiteral(" and %1 is not null").arg(col) : QString());
    };
    // The organisations of the point's documents (for agents, accounts, banks).
    auto docOrgs = [&](bool allShipped) {
        // allShipped touches only the consignee of outgoing documents: the agents pass false and
        // take it from unshipped ones too, while the accounts and banks pass true.
        QStringList u;
        for (const char* c : {"i.id_orgs", "i.id_orgs_consignor", "i.id_orgs_source_of_finance", "i.id_orgs_agent"})
            u << docCol(false, QString::fromLatin1(c), true, true);
        u << docCol(true, QStringLiteral("i.id_orgs"), true, true);
        u << docCol(true, QStringLiteral("i.id_orgs_consignee"), allShipped, true);
        u << docCol(true, QStringLiteral("i.id_orgs_agent"), true, true);
        return u;
    };
    QStringList u;
    // The book is chosen by its file name; whatever is not listed lands in the last branch, which
    // expects a name of the form nn_grK.db.
    const QString f = file.toLower();
    if (f == QLatin1String("tovar.db")) {
        u << changed("goods", "g") << docCol(false, QStringLiteral("ir.id_goods"), false, false, inRows)
          << docCol(true, QStringLiteral("ir.id_goods"), true, false, outRows);
    } else if (f == QLatin1String("agents.db")) {
        // The point's own storages go in even if nothing about them has changed.
        u << QStringLiteral("select ss.id_storage as id from stid_storages ss where ss.id_stid = :STID") << changed("orgs", "o")
          << docOrgs(false);
    } else if (f == QLatin1String("s_agents.db")) {
        QStringList orgs;
        orgs << QStringLiteral("select ss.id_storage as id from stid_storages ss where ss.id_stid = :STID")
             << changed("orgs", "o") << docOrgs(true);
        // The inner union yields organisations, and the outer select turns them into the ids of
        // their accounts. A changed organisation thus brings its accounts along.
        u << QStringLiteral("select oa.id from orgs_accounts oa join (%1) x on oa.id_orgs = x.id")
                 .arg(orgs.join(QStringLiteral(" union ")));
    } else if (f == QLatin1String("banks.db")) {
        u << changed("banks", "b")
          << QStringLiteral("select oa.id_banks from orgs_accounts oa join (%1) x on oa.id_orgs = x.id where oa.id_banks is not null")
                 .arg(docOrgs(true).join(QStringLiteral(" union ")));
    } else if (f == QLatin1String("producer.db")) {
        u << changed("producers", "p") << docCol(false, QStringLiteral("cards.id_producers"), true, true, inCards);
    } else if (f == QLatin1String("country.db")) {
        u << changed("countries", "c")
          << docCol(false, QStringLiteral("p.id_countries"), true, true,
                    inCards + QStringLiteral(" join producers p on p.id = cards.id_producers"));
    } else if (f == QLatin1String("osnov.db")) {
        u << changed("doc_reasons", "x") << docCol(false, QStringLiteral("i.id_doc_reasons"), true, false)
          << docCol(true, QStringLiteral("i.id_doc_reasons"), true, false);
    } else if (f == QLatin1String("sertif.db")) {
        u << changed("certifiers", "c") << docCol(false, QStringLiteral("cards.id_certifiers"), true, true, inCards)
          << docCol(false, QStringLiteral("cards.id_certifiers_analize"), true, true, inCards);
    } else if (f == QLatin1String("users.db")) {
        u << changed("db_users", "u") << docCol(false, QStringLiteral("i.id_db_users"), true, true);
    } else if (f == QLatin1String("nn_group.db")) {
        // This book holds only groups with a code, so each member of the union excludes the null
        // ones.
        u << QStringLiteral("select gg.id from goods_groups gg where gg.code is not null and ") + chg.arg(QStringLiteral("gg"));
        // A goods belongs to a group if its code begins with the group's code: code 0102 brings
        // the groups 01 and 0102, so the parents of a group come along.
        const QString j = QStringLiteral(" join goods g on g.id = ir.id_goods join goods_groups gg on g.code starting gg.code");
        u << docCol(false, QStringLiteral("gg.id"), true, false, inRows + j) + QStringLiteral(" and gg.code is not null")
          << docCol(true, QStringLiteral("gg.id"), true, false, outRows + j) + QStringLiteral(" and gg.code is not null");
    } else {  // nn_grK.db
        // Position 5 of the name is the digit: nn_gr3.db gives 3. With N = 10 the category is then
        // 30, the same product that Run uses for the full book.
        const int k = f.mid(5, 1).toInt();
        const QString cat = QStringLiteral("gg.id_goods_groups_cat = %1*%2").arg(k).arg(N);
        // A group also counts as changed when one of its goods links has changed. The left join
        // keeps groups that have no links at all.
        u << QStringLiteral("select gg.id from goods_groups gg left join goods_groups_ref ggr on ggr.id_goods_groups = gg.id "
                            "where %1 and ((gg.regdt >= :DT1 and gg.regdt > :Regdt_DB_Create) or "
                            "(ggr.regdt >= :DT1 and ggr.regdt > :Regdt_DB_Create))")
                 .arg(cat);
        const QString j = QStringLiteral(" join goods_groups_ref ggr on ggr.id_goods = ir.id_goods"
                                         " join goods_groups gg on gg.id = ggr.id_goods_groups");
        u << docCol(false, QStringLiteral("gg.id"), true, false, inRows + j) + QStringLiteral(" and ") + cat
          << docCol(true, QStringLiteral("gg.id"), true, false, outRows + j) + QStringLiteral(" and gg.code is not null and ") + cat;
    }
    // union drops duplicates, so the join to the book gives each row once. The bracket closed here
    // is opened by RefTable, and the name a is the one its joinOn refers to.
    return u.join(QStringLiteral("\nunion ")) + QStringLiteral(" ) a");
}

// Writes one reference book, either whole or cut down to the ids from Refs.
void TBuild::RefTable(const QString& file, const QString& full, const QString& joinOn,
                      const std::function<void(const std::vector<Variant>&)>& Row) {
    const TBdeTable& t = BdePacketTable(file);
    // The whole book goes when it is asked for, or when there is neither a start date nor a list
    // of invoices. An end date alone does not make the packet a filtered one.
    const bool all = p.FullRef || (p.DateStart == 0 && !hasIn && !hasOut);
    QString sql = QStringLiteral("select ") + SelectList(t);
    if (all) sql += full;
    else sql += QStringLiteral(" from (") + Refs(file) + joinOn;
    Copy(file, sql, Row);
}

// Spreads the extra fields of one document over three side tables: named text lines, the cash
// register data and the fiscal data. r must be a row written for t, since fields are found by
// their position in t. It serves both sides; only the field with the document's outside number
// differs.
void TBuild::Dop(const QString& dop, const QString& cash, const QString& cash1, const std::vector<Variant>& r,
                 const TBdeTable& t, const char* codeField) {
    // Finds a value by field name without regard to case. An unknown name raises, so a renamed
    // field stops the build and does not shift the data.
    auto at = [&](const char* name) -> const Variant& {
        for (size_t i = 0; i < t.Fields.size(); ++i)
            if (t.Fields[i].Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return r[i];
        throw Exception(QStringLiteral("Нет поля ") + QLatin1String(name));
    };
    const Variant id = r[0];
    const std::pair<const char*, const char*> lines[] = {
        {"Код документа", codeField}, {"Доп.Кто", "INFO_ORG"}, {"Доп.Кому", "INFO_STORAGE"}, {"Доп.Строка", "INFO_REASON"}};
    for (const auto& [name, field] : lines) {
        QString v = at(field).ToString();
        // Empty values get no line, so a document may have from none to four of them.
        if (!v.isEmpty()) Add(dop, {id, Variant(QString::fromUtf8(name)), Variant(v)});
    }
    // Null and an empty text are made the same, so the tests below need to look for null only.
    auto blankIfEmpty = [&](const char* field) {
        const Variant& v = at(field);
        return v.IsNull() || v.ToString().isEmpty() ? Variant::Null() : Variant(v.ToString());
    };
    std::vector<Variant> c = {id, blankIfEmpty("CASH_SERIAL_NUM"), blankIfEmpty("CASH_SESSION"), blankIfEmpty("CASH_NUMBER_DOC")};
    // The row is written if at least one value is there: a document with only a session number
    // still gets its row, with nulls beside it.
    if (!c[1].IsNull() || !c[2].IsNull() || !c[3].IsNull()) Add(cash, c);
    std::vector<Variant> c1 = {id, blankIfEmpty("CASH_SERIAL_NUMBER_FN"), blankIfEmpty("CASH_REG_NUMBER_FN"),
                               blankIfEmpty("CASH_NUMBER_DOC_FN"), blankIfEmpty("CASH_SIGN_DOC_FN")};
    if (!c1[1].IsNull() || !c1[2].IsNull() || !c1[3].IsNull() || !c1[4].IsNull()) Add(cash1, c1);
    CheckStop();
}

// Users get a fresh random password each: no stored password leaves the
// database in a form that gives it back.
void TBuild::Users() {
    QStringList names;
    const int pw = 3;  // PASSWORD
    QStringEncoder enc("windows-1251");
    QStringDecoder dec("windows-1251");
    static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // The book is written first with what the query gives; the loop below then goes over the
    // finished table and replaces the password field of each row.
    RefTable(QStringLiteral("users.db"), QStringLiteral(" from db_users u"),
             QStringLiteral(" join db_users u on u.id = a.id"), [&](const std::vector<Variant>&) {});
    TParadoxTable& t = Table(QStringLiteral("users.db"));
    for (t.First(); !t.Eof(); t.Next()) {
        QByteArray plain;
        // sizeof counts the closing zero of the literal, hence the - 1; bounded() leaves its limit
        // out, so the index stays inside the alphabet. The numbers come from the system's
        // generator.
        for (int i = 0; i < kRandomPasswordLength; ++i)
            plain.append(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))]);
        t.Edit();
        t.Fields(pw)->SetValue(Variant(QString(dec(ScrambleBDEPassword(plain)))));
        t.Post();
        names << t.Fields(1)->AsString();
    }
    if (!names.isEmpty()) {
        // Only the names are logged, never the passwords.
        Log(QStringLiteral("Пакет для торговой точки %1 несёт новые случайные пароли пользователей: %2")
                .arg(p.STID)
                .arg(names.join(QStringLiteral(", "))));
    }
    // Kept for the notice that Run sends once the packet is in place.
    m_users = names;
}

// Closes the tables, packs them and brings the archive to the export folder. The order matters:
// the held-back writes must be on disk before the files are read for the archive. Returns the full
// path of the packet.
QString TBuild::Finish() {
    for (auto& [name, t] : tables) {
        t->EndDeferWrites();
        t->Close();
    }
    tables.clear();
    const QString zipName = b.Prefix + CreateGUIDString(true) + QStringLiteral(".zip");
    const QString zipPath = QDir(work).filePath(zipName);
    QStringList files;
    // Only table files (DB) and their memo files (MB) go in, in order of name; whatever else lies
    // in the working folder stays out.
    for (const QFileInfo& fi : QDir(work).entryInfoList(QDir::Files, QDir::Name)) {
        const QString ext = fi.suffix().toUpper();
        if (ext == QLatin1String("DB") || ext == QLatin1String("MB")) files << fi.absoluteFilePath();
    }
    ZipAddL(zipPath, nullptr, files, work);
    b.StageTimes.emplace_back(QStringLiteral("ZIP"), stage.restart());
    if (b.Debug) Log(QStringLiteral("ZIP"));
    // The copy goes under a temporary name first; only a whole file takes
    // the packet's name.
    if (!QDir().mkpath(p.ExportDir))
        throw ExceptionCreateBDEPacket(QStringLiteral("Не удалось создать каталог экспорта ") + p.ExportDir);
    const QString target = IncludeTrailingPathDelimiter(p.ExportDir) + zipName;
    const QString part = IncludeTrailingPathDelimiter(p.ExportDir) + QStringLiteral("~") + zipName + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover of that name would make the copy fail.
    QFile::remove(part);
    const qint64 size = QFileInfo(zipPath).size();
    // The size is compared as well, so a copy that ended short is not taken for a whole one.
    if (!QFile::copy(zipPath, part) || QFileInfo(part).size() != size) {
        QFile::remove(part);
        throw ExceptionCreateBDEPacket(QStringLiteral("Не удалось записать пакет в каталог экспорта: ") + target);
    }
    // rename does not replace an existing file either, so the place is cleared first.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        // A failed rename must not leave the partial name lying in the export folder.
        QFile::remove(part);
        throw ExceptionCreateBDEPacket(QStringLiteral("Не удалось записать пакет в каталог экспорта: ") + target);
    }
    return target;
}

// Runs on each way out of Run, after success too. Errors inside are swallowed, so a table that
// does not close neither hides the original error nor keeps the rest from being released. The
// tables go first, because their files lie in the folder removed at the end.
void TBuild::Cleanup() {
    for (auto& [name, t] : tables) {
        try {
            t->Close();
        } catch (...) {
        }
    }
    tables.clear();
    if (tr) {
        try {
            // Reached with a transaction only when the build did not get to its commit.
            if (tr->Active()) tr->Rollback();
        } catch (...) {
        }
        tr.reset();
    }
    // The check is vital: QDir with an empty path means the current folder, and a failure before
    // the working folder is named would delete that.
    if (!work.isEmpty()) QDir(work).removeRecursively();
}

// Builds the packet in a fixed order: checks, lists of ids, outgoing documents, incoming ones,
// incoming rows needed by the outgoing ones, reference books, archive. Returns the packet's path,
// or an empty string if the user stopped it; errors are logged and thrown on after the cleanup.
QString TBuild::Run() {
    // The results lie in the builder and not in this object, so those of an earlier run are
    // cleared first.
    b.RowCounts.clear();
    b.StageTimes.clear();
    b.Queries.clear();
    stage.start();
    QElapsedTimer total;
    total.start();
    log = std::make_unique<TLogFile>(QString::fromLatin1(kLogName), kLogLimit);
    if (b.Debug)
        Log(QStringLiteral("Старт: STID = %1, ExportDir = %2, DateStart = %3, DateEnd = %4, FULL_REF = %5, TableType = %6, "
                           "EXPORT_NOT_SHIPPED = %7")
                .arg(p.STID)
                .arg(p.ExportDir, DateText(p.DateStart), DateText(p.DateEnd), BoolText(p.FullRef))
                .arg(p.TableType)
                .arg(BoolText(p.ExportNotShipped)));
    try {
        if (b.Prefix.isEmpty())
            throw ExceptionCreateBDEPacket(QStringLiteral("В установках программы не определен префикс файлов обмена с BDE"));
        if (p.ExportDir.trimmed().isEmpty()) throw ExceptionCreateBDEPacket(QStringLiteral("Не указан каталог экспорта"));
        // A malformed list raises here, before the transaction or the working folder exists.
        const std::vector<int64_t> inIds = ParseInvoiceIds(p.InInvoicesIDs);
        const std::vector<int64_t> outIds = ParseInvoiceIds(p.OutInvoicesIDs);
        hasIn = !inIds.empty();
        hasOut = !outIds.empty();
        if (!b.DB) throw Exception(QStringLiteral("Нет соединения с базой данных"));
        tr = std::make_unique<TFbTransaction>(nullptr, b.DB);
        // The snapshot lets the many queries see one state of the data, so rows and their
        // documents match. Writing is needed for the id lists.
        tr->SetParams(true, true, false);  // read-write, snapshot, no wait
        tr->StartTransaction();
        CheckStop();
        {
            TFbQuery q(nullptr, tr.get());
            q.SetSQL(QStringLiteral("select STID_MAIN, cnt_storages, regdt_copy_from_bde from DB_VARS"));
            q.ExecQuery();
            M = q.Open() && !q.Eof() ? q.RowValues()[0].ToInt64() : 0;
            // N is the divisor in mod(), so it is kept at 1 or more. With N = 1 each remainder is
            // 0.
            N = std::max<int64_t>(1, q.RowValues()[1].ToInt64());
            regdtCopy = q.RowValues()[2];
        }
        // Without a stored moment a date before real registrations is used, so that the comparison
        // does not come out null and drop the rows.
        if (regdtCopy.IsNull()) regdtCopy = Variant::FromDateTime(EncodeDate(1900, 1, 1));
        if (p.STID == M)
            throw ExceptionCreateBDEPacket(QStringLiteral("Вместо STID торговой точки указан STID центральной базы"));
        {
            TFbQuery q(nullptr, tr.get());
            q.SetSQL(QStringLiteral("select IS_OLD from STID where id = :ID"));
            q.SetParam(0, Variant(p.STID));
            q.ExecQuery();
            // A missing row, a null and any value other than 1 all count as a point that cannot
            // take these packets.
            const bool old = q.Open() && !q.Eof() && !q.RowValues()[0].IsNull() && q.RowValues()[0].ToInt64() == 1;
            if (!old)
                throw ExceptionCreateBDEPacket(
                    QStringLiteral("Данная торговая точка: %1 не может обслуживаться BDE-пакетами").arg(p.STID));
        }
        CheckStop();
        // Must come before the first Docs query, which refers to these tags.
        if (hasIn) PutTempIDs(tr.get(), QStringLiteral("BDE_IN"), inIds);
        if (hasOut) PutTempIDs(tr.get(), QStringLiteral("BDE_OUT"), outIds);
        const QString tmp = b.TempFolder.isEmpty() ? GetTempFolder() : b.TempFolder;
        // Each run gets a folder of its own, so parallel runs do not mix their tables and the
        // cleanup can delete it whole.
        work = QDir(tmp).filePath(CreateGUIDString(false));
        if (!QDir().mkpath(work)) throw Exception(QStringLiteral("Не удалось создать рабочий каталог ") + work);

        // Outgoing side.
        const TBdeTable& rsNakl = BdePacketTable(QStringLiteral("rs_nakl.db"));
        // The document rows are kept in memory because their side tables are filled in a stage of
        // their own, after the selection has been read.
        std::vector<std::vector<Variant>> docs;
        Copy(rsNakl.File, QStringLiteral("select ") + SelectList(rsNakl) + Docs(true, QString(), false, true) +
                              QStringLiteral(" order by i.id"),
             [&](const std::vector<Variant>& r) { docs.push_back(r); });
        Step(QStringLiteral("rs_nakl"));
        for (const char* t : {"rs_dop.db", "cashrssn.db", "cashrssn1.db"}) CreateDefined(QString::fromLatin1(t));
        for (const auto& r : docs)
            Dop(QStringLiteral("rs_dop.db"), QStringLiteral("cashrssn.db"), QStringLiteral("cashrssn1.db"), r, rsNakl,
                "NUMBER_DOC_EXT");
        Step(QStringLiteral("rs_dop,cashrssn"));
        CreateDefined(QStringLiteral("rs_t_c.db"));
        const TBdeTable& rsTovar = BdePacketTable(QStringLiteral("rs_tovar.db"));
        std::vector<std::pair<Variant, QString>> comments;
        Copy(rsTovar.File,
             QStringLiteral("select ") + SelectList(rsTovar) +
                 Docs(true, QStringLiteral("join out_invoices_rows ir on ir.id_out_invoices = i.id"), false, true) +
                 QStringLiteral(" order by ir.id"),
             [&](const std::vector<Variant>& r) {
                 // Column 3 is the incoming row that this sale writes off. Several sales may name
                 // the same one; emplace keeps a single entry, marked as not found yet.
                 if (!r[3].IsNull()) writtenOff.emplace(r[3].ToInt64(), false);
                 // Column 9 is the comment. One made only of blanks or line ends gives no row in
                 // rs_t_c.db.
                 QString c = TrimControls(r[9].ToString());
                 if (!c.isEmpty()) comments.emplace_back(r[0], c);
             });
        Step(QStringLiteral("rs_tovar"));
        Step(QStringLiteral("cdsid"));
        for (const auto& [id, c] : comments) {
            Add(QStringLiteral("rs_t_c.db"), {id, Variant(c)});
            CheckStop();
        }
        Step(QStringLiteral("rs_t_c"));
        // The blank at the end separates this join from the one appended to it.
        const QString outRows = QStringLiteral("join out_invoices_rows ir on ir.id_out_invoices = i.id ");
        Copy(QStringLiteral("rs_t_gf.db"),
             QStringLiteral("select ") + SelectList(BdePacketTable(QStringLiteral("rs_t_gf.db"))) +
                 Docs(true, outRows + QStringLiteral("join out_invoices_rows_gifts gf on gf.id_out_invoices_rows = ir.id"),
                      false, true) +
                 QStringLiteral(" order by gf.id"));
        Step(QStringLiteral("rs_t_gf"));
        Copy(QStringLiteral("rs_t_m.db"),
             QStringLiteral("select ") + SelectList(BdePacketTable(QStringLiteral("rs_t_m.db"))) +
                 Docs(true, outRows + QStringLiteral("join out_invoices_marks im on im.id_out_invoices_rows = ir.id"), false,
                      true) +
                 QStringLiteral(" order by im.id"));
        Step(QStringLiteral("rs_t_m"));

        // Incoming side.
        const TBdeTable& prNakl = BdePacketTable(QStringLiteral("pr_nakl.db"));
        // The same list now collects the incoming documents for their own side tables.
        docs.clear();
        Copy(prNakl.File, QStringLiteral("select ") + SelectList(prNakl) + Docs(false, QString(), false, true) +
                              QStringLiteral(" order by i.id"),
             [&](const std::vector<Variant>& r) {
                 docs.push_back(r);
                 CheckStop();
             });
        Step(QStringLiteral("pr_nakl"));
        for (const char* t : {"pr_dop.db", "cashprsn.db", "cashprsn1.db"}) CreateDefined(QString::fromLatin1(t));
        for (const auto& r : docs)
            Dop(QStringLiteral("pr_dop.db"), QStringLiteral("cashprsn.db"), QStringLiteral("cashprsn1.db"), r, prNakl,
                "NUMBER_DOC_ORGS");
        docs.clear();
        Step(QStringLiteral("pr_dop,cashprsn"));
        for (const char* t : {"pr_t_c.db", "pr_t_dpo.db", "pr_t_gtin.db", "pr_t_im.db", "pr_t_io.db", "pr_t_isosu.db"})
            CreateDefined(QString::fromLatin1(t));
        const TBdeTable& prTovar = BdePacketTable(QStringLiteral("pr_tovar.db"));
        // Looks up a column's position once, ahead of the row loop. An unknown name gives 0, the
        // position of the row's id, so these names must agree with the table's definition.
        auto col = [&](const char* n) {
            for (size_t i = 0; i < prTovar.Fields.size(); ++i)
                if (prTovar.Fields[i].Name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return i;
            return size_t(0);
        };
        const size_t cComments = col("COMMENTS"), cDpo = col("DATE_PRODUCER_OUT"), cGtin = col("GTIN"),
                     cMark = col("ISMARKING"), cOsu = col("ISOSU"), cIo = col("INDIVIDUAL_ORDER"), cExt = col("ID_EXTERN");
        // A left join, so an incoming row without a card stays in the packet with empty card
        // fields.
        const QString inRows = QStringLiteral("join in_invoices_rows ir on ir.id_in_invoices = i.id "
                                              "left join cards on cards.id = ir.id_cards ");
        Copy(prTovar.File, QStringLiteral("select ") + SelectList(prTovar) + Docs(false, inRows, false, true) +
                               QStringLiteral(" order by ir.id"),
             [&](const std::vector<Variant>& r) {
                 // The outgoing rows have been read by now, so their references are complete. An
                 // incoming row found here needs no separate export below.
                 auto w = writtenOff.find(r[cExt].ToInt64());
                 if (w != writtenOff.end()) w->second = true;
                 const Variant id = r[0];
                 QString c = TrimControls(r[cComments].ToString());
                 if (!c.isEmpty()) Add(QStringLiteral("pr_t_c.db"), {id, Variant(c)});
                 // Each optional detail has a table of its own, which gets a row only when there
                 // is a value.
                 if (!r[cDpo].IsNull()) Add(QStringLiteral("pr_t_dpo.db"), {id, r[cDpo]});
                 if (!r[cGtin].IsNull()) Add(QStringLiteral("pr_t_gtin.db"), {id, r[cGtin]});
                 // The flag tables hold nothing but the id: a row there means yes, and null and 0
                 // both mean no row.
                 if (!r[cMark].IsNull() && r[cMark].ToInt64() != 0) Add(QStringLiteral("pr_t_im.db"), {id});
                 if (!r[cOsu].IsNull() && r[cOsu].ToInt64() != 0) Add(QStringLiteral("pr_t_isosu.db"), {id});
                 if (!r[cIo].IsNull() && r[cIo].ToInt64() != 0) Add(QStringLiteral("pr_t_io.db"), {id});
                 CheckStop();
             });
        Step(QStringLiteral("pr_tovar"));
        Step(QStringLiteral("pr_t_c,pr_t_dpo,pr_t_gtin,pr_t_im,pr_t_io"));
        Copy(QStringLiteral("pr_t_m.db"),
             QStringLiteral("select ") + SelectList(BdePacketTable(QStringLiteral("pr_t_m.db"))) +
                 Docs(false, inRows + QStringLiteral("join in_invoices_marks im on im.id_in_invoices_rows = ir.id"), false,
                      true) +
                 QStringLiteral(" order by im.id"));
        Step(QStringLiteral("pr_t_m"));

        // Incoming rows that exported outgoing rows write off but the
        // incoming selection did not take: with negated invoice ids.
        std::vector<int64_t> foreign;
        for (const auto& [id, found] : writtenOff)
            if (!found) foreign.push_back(id);
        Step(QStringLiteral("cdsid1"));
        if (!foreign.empty()) {
            PutTempIDs(tr.get(), QStringLiteral("BDE_FOREIGN"), foreign);
            const QString where = QStringLiteral(" where ir.id in (select t.id from temp_ids t where t.tagvalue = 'BDE_FOREIGN')");
            // distinct, because several rows may come from one invoice and its header must go in
            // once. The negative id marks the header: invoice 120 is written as -120.
            Copy(prNakl.File,
                 QStringLiteral("select distinct ") + SelectList(prNakl, {{QStringLiteral("ID"), QStringLiteral("-cast(i.id as integer)")}}) +
                     QStringLiteral(" from in_invoices i join in_invoices_rows ir on ir.id_in_invoices = i.id"
                                    " join doc_reasons dr on i.id_doc_reasons = dr.id") + where,
                 {}, true);
            Step(QStringLiteral("pr_nakl1"));
            // The rows carry the same negated invoice id, so they still find their header: rows of
            // invoice 120 point to -120. The field BAKS is written as 0.
            Copy(prTovar.File,
                 QStringLiteral("select ") +
                     SelectList(prTovar, {{QStringLiteral("ID_NAKL"), QStringLiteral("-cast(ir.id_in_invoices as integer)")},
                                          {QStringLiteral("BAKS"), QStringLiteral("cast(0 as smallint)")}}) +
                     QStringLiteral(" from in_invoices_rows ir join in_invoices i on i.id = ir.id_in_invoices"
                                    " left join cards on cards.id = ir.id_cards") + where + QStringLiteral(" order by ir.id"),
                 {}, true);
            Step(QStringLiteral("pr_tovar1"));
        }

        // Reference books.
        const TBdeTable& tov = BdePacketTable(QStringLiteral("tovar.db"));
        // The position of the INFO field, whose text is also cut into lines for a table of its
        // own.
        size_t cInfo = 0;
        for (size_t i = 0; i < tov.Fields.size(); ++i)
            if (tov.Fields[i].Name == QLatin1String("INFO")) cInfo = i;
        std::vector<std::pair<Variant, QString>> infos;
        RefTable(tov.File, QStringLiteral(" from GOODS g"), QStringLiteral(" join goods g on g.id = a.id"),
                 [&](const std::vector<Variant>& r) {
                     // Only collected here, since TOVINFO.db is created after the goods have been
                     // read.
                     QString text = r[cInfo].ToString();
                     if (!text.isEmpty()) infos.emplace_back(r[0], text);
                 });
        Step(QStringLiteral("tovar"));
        CreateDefined(QStringLiteral("TOVINFO.db"));
        for (const auto& [nn, text] : infos) {
            const QStringList lines = CutGoodsInfo(text);
            // The lines of one goods are numbered from 0, so the reader can put the text together
            // in order.
            for (int i = 0; i < lines.size(); ++i) Add(QStringLiteral("TOVINFO.db"), {nn, Variant(i), Variant(lines[i])});
            CheckStop();
        }
        infos.clear();
        Step(QStringLiteral("tovinfo"));
        RefTable(QStringLiteral("agents.db"), QStringLiteral(" from orgs o"), QStringLiteral(" join orgs o on o.id = a.id"));
        Step(QStringLiteral("agents"));
        RefTable(QStringLiteral("s_agents.db"), QStringLiteral(" from orgs_accounts oa"),
                 QStringLiteral(" join orgs_accounts oa on oa.id = a.id"));
        Step(QStringLiteral("s_agents"));
        RefTable(QStringLiteral("banks.db"), QStringLiteral(" from banks b"), QStringLiteral(" join banks b on b.id = a.id"));
        Step(QStringLiteral("banks"));
        RefTable(QStringLiteral("producer.db"), QStringLiteral(" from producers p"),
                 QStringLiteral(" join producers p on p.id = a.id"));
        Step(QStringLiteral("producers"));
        RefTable(QStringLiteral("country.db"), QStringLiteral(" from countries c"),
                 QStringLiteral(" join countries c on c.id = a.id"));
        Step(QStringLiteral("country"));
        RefTable(QStringLiteral("osnov.db"), QStringLiteral(" from doc_reasons dr"),
                 QStringLiteral(" join doc_reasons dr on dr.id = a.id"));
        Step(QStringLiteral("osnov"));
        RefTable(QStringLiteral("sertif.db"), QStringLiteral(" from CERTIFIERS c"),
                 QStringLiteral(" join certifiers c on c.id = a.id"));
        Step(QStringLiteral("sertif"));
        Users();
        Step(QStringLiteral("users"));
        RefTable(QStringLiteral("nn_group.db"), QStringLiteral(" from GOODS_GROUPS gg where code is not null"),
                 QStringLiteral(" join goods_groups gg on gg.id = a.id"));
        // The stage clock is not restarted here, so the time of this book counts towards nn_gr1.
        if (b.Debug) Log(QStringLiteral("nn_group"));
        // The seven books differ only in the category k * N: with N = 10 they are 10, 20 and so on
        // up to 70. No stop is looked for from here to the end.
        for (int k = 1; k <= 7; ++k) {
            RefTable(QStringLiteral("nn_gr%1.db").arg(k),
                     QStringLiteral(" from GOODS_GROUPS gg  where gg.id_goods_groups_cat = %1*%2").arg(k).arg(N),
                     QStringLiteral(" join goods_groups gg on gg.id = a.id"));
            b.StageTimes.emplace_back(QStringLiteral("nn_gr%1").arg(k), stage.restart());
            if (b.Debug) Log(QStringLiteral("nn_gr%1").arg(k));
        }
        // Comes before the commit, so a packet that cannot be delivered rolls the transaction
        // back.
        const QString result = Finish();
        tr->Commit();
        // Leaves Cleanup nothing to roll back.
        tr.reset();
        if (!m_users.isEmpty()) {
            Log(QStringLiteral("Пакет %1: новые пароли пользователей %2").arg(result, m_users.join(QStringLiteral(", "))));
            // A handler set by the caller takes the place of the built-in notice; it gets the
            // names only.
            if (b.OnNewPasswords) b.OnNewPasswords(m_users);
            else {
                TNotifyParams n;
                n.Msg = QStringLiteral("Пакет для торговой точки %1 (%2) несёт новые случайные пароли пользователей: %3. "
                                       "Администратор точки должен задать их пароли заново.")
                            .arg(p.STID)
                            .arg(QFileInfo(result).fileName(), m_users.join(QStringLiteral(", ")));
                n.Subject = QStringLiteral("Пакет для торговой точки");
                n.NotifyLogType = atError;
                CreateNotify(b.DB, n);
            }
        }
        if (b.Debug) Log(QStringLiteral("Выполнено за : %1 мс").arg(total.elapsed()));
        Cleanup();
        return result;
    } catch (const TStopped&) {
        // A stop is no error: nothing is logged, and the empty path tells the caller that there is
        // no packet.
        Cleanup();
        return QString();
    } catch (const Exception& e) {
        // Logged before the cleanup, together with the parameters, so that a failed run can be
        // repeated.
        Log(QStringLiteral("Ошибка: ") + e.Message());
        Log(p.ParamLine());
        Cleanup();
        throw;
    } catch (const std::exception& e) {
        Log(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        Log(p.ParamLine());
        Cleanup();
        throw;
    }
}

}  // namespace

QString TBDEPacketParams::ParamLine() const {
    return QStringLiteral("- STID = %1, ExportDir = %2, DateStart = %3, DateEnd = %4, FULL_REF = %5, Tabletype = %6, "
                          "EXPORT_NOT_SHIPPED = %7")
        .arg(STID)
        .arg(ExportDir, DateText(DateStart), DateText(DateEnd), BoolText(FullRef))
        .arg(TableType)
        .arg(BoolText(ExportNotShipped));
}

// A fresh object per call keeps the state of one run out of the next; only the counts, times and
// queries stay in the builder.
QString TBDEPacketBuilder::Run(const TBDEPacketParams& P) {
    TBuild run(*this, P);
    return run.Run();
}

// Turns a password into the form stored in users.db. The result is two characters longer than the
// input: the tail repeats the first and last character after scrambling, so a password of one
// character gives that scrambled character three times. An empty password gives two fillers.
QByteArray ScrambleBDEPassword(const QByteArray& Ansi) {
    if (Ansi.isEmpty()) return QByteArray(kScrambleFiller, 2);
    QByteArray s = Ansi;
    for (char& ch : s) {
        const int c = uchar(ch);
        // The codes 0x21 to 0x7E are 94 characters, and the remainder keeps the result among them;
        // blanks and Cyrillic letters pass unchanged. The mapping stays one-to-one only while
        // kScrambleMul has no factor in common with 94, that is, neither 2 nor 47.
        if (c >= 0x21 && c <= 0x7E) ch = char(0x21 + ((c - 0x21) * kScrambleMul + kScrambleAdd) % 94);
    }
    QByteArray tail(kScrambleFiller, 2);
    tail[0] = s[0];
    tail[1] = s[s.size() - 1];
    return s + tail;
}

QStringList CutGoodsInfo(const QString& Text) {
    if (Text.isEmpty()) return {};
    QString t = Text;
    // A Windows line end becomes one separator, otherwise a stray line feed would open each
    // following line. "a", an empty line and "b" give three entries: empty lines are kept, and a
    // line feed on its own does not cut.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return t.split(QLatin1Char('\r'));
}

TDateTime PacketEmptyDate() { return EncodeDate(1000, 1, 1); }

// Reads ids separated by commas; "12, 15" gives 12 and 15. A blank text gives an empty list, which
// Run takes as no filter. An empty part, as in "12,,15" or after a closing comma, is no number and
// raises with the whole text. Order and duplicates are kept.
std::vector<int64_t> ParseInvoiceIds(const QString& Text) {
    std::vector<int64_t> ids;
    if (Text.trimmed().isEmpty()) return ids;
    for (const QString& part : Text.split(QLatin1Char(','))) {
        bool ok = false;
        const qlonglong v = part.trimmed().toLongLong(&ok);
        if (!ok) throw ExceptionCreateBDEPacket(QStringLiteral("Неверный список кодов накладных: ") + Text);
        ids.push_back(v);
    }
    return ids;
}
