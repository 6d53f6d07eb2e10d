/*
 * Looks up list rows with the database procedure find_in_bad_series, stores changed links through
 * save_cards_bs and writes report rows. One scan reuses its queries and handles a card once; the
 * other looks up every row in a transaction of its own. Both compare the series found with the
 * row's ID_BS, save only on a difference, and then bring the row in the caller's data set up to
 * date. Both walk that data set from its first row and do not restore the position. Report rows go
 * through AddBadSeriesReportRecord, which ends by calling the single listener kept here for the
 * whole process.
 */
#include "goods/BadSeriesScan.h"

#include "core/DataSet.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"

#include <QSet>
#include <memory>


// Counts {0, 3} with captions A and B give one kind line, "B, Всего : 3 позиций.", followed by the
// totals line, which is present even when its numbers are all 0. A kind without a caption gets an
// empty one, since value() tolerates an index past the end.
QString TBadSeriesScanResult::Text(const QStringList& KindCaptions) const
{
    QStringList lines;
    for (int i = 0; i < KindCounts.size(); ++i)
        if (KindCounts[i] != 0)
            lines << KindCaptions.value(i) + QStringLiteral(", Всего : ") + QString::number(KindCounts[i]) +
                         QStringLiteral(" позиций.");
    lines << QStringLiteral("Добавлено: %1, Изменено: %2 Удалено: %3").arg(Added).arg(Changed).arg(Removed);
    return lines.join(QStringLiteral("\r\n"));
}

// Text() pairs captions with counters by position alone, so the order by result_type is what puts
// a caption next to its own count.
QStringList BadSeriesKindCaptions(TStatements& St)
{
    QStringList r;
    for (const Variant& v : St.QueryValuesRows(QStringLiteral("select result_name from get_typename_bs order by result_type")))
        r << v.ToString();
    return r;
}

namespace {
// The aliases have to equal the column names of the list, because the scan copies the values back
// by name. The left joins still return a row for a card without a link, with NULL in the
// rejected-series columns, and that is how a removed link is emptied in the list.
const char* const kReReadSQL =
    "select cards.id,bs.id as ID_BS,cbs.id as ID_CBS,cbs.bs_type as TYPE_BS,cbs.bs_typename as TYPENAME_BS,"
    "bs.seria as SERIA_BS,bs.name as NAME_BS,bs.name_producers as NAME_PRODUCERS_BS,bsl.name as NAME_BSL,"
    "bs.param as PARAM_BS,bsl.date_doc as DATE_DOC_BSL,bsl.date_reg as DATE_REG_BSL,bsl.descr as DESCR_BSL "
    "from cards left join cards_bs cbs on cbs.id_cards = cards.id "
    "left join bad_series bs on bs.id = cbs.id_bad_series left join bad_s_letters bsl on bsl.id = "
    "bs.id_bad_s_letters where cards.id = :id";
}  // namespace

// KindCount fixes the number of counters and so the highest kind that is counted. Each row goes
// through look-up, comparison, save, commit, re-read and Step, in that order. On a stop the data
// set remains on the row where Step returned false.
TBadSeriesScanResult ScanBadSeriesMatches(TStatements& St, TDataSet* DS, int KindCount,
                                          const std::function<bool(int Row, const TBadSeriesScanResult&)>& Step)
{
    TBadSeriesScanResult R;
    for (int i = 0; i < KindCount; ++i) R.KindCounts << 0;
    std::unique_ptr<TFbQuery> match(St.CreateUIBQuery(nullptr, false, false));
    std::unique_ptr<TFbQuery> save(St.CreateUIBQuery(nullptr, true, false));
    std::unique_ptr<TFbQuery> reread(St.CreateUIBQuery(nullptr, false, false));
    for (TFbQuery* q : {match.get(), save.get(), reread.get()}) q->StartTransaction = true;
    match->SetSQL(QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,:barcode,:gtin)"));
    TStatements::StartTransaction(match.get());
    match->Prepare();  // once for the whole scan
    save->SetSQL(QStringLiteral("select * from save_cards_bs(:id_cards,:id_bad_series,:bs_type,:bs_typename)"));
    reread->SetSQL(QString::fromLatin1(kReReadSQL));
    // A column that the list lacks reads the same as a NULL one, so lists without some of the
    // columns can be scanned too.
    auto value = [&](const char* name) {
        TField* f = DS->FindField(QString::fromLatin1(name));
        return f && !f->IsNull() ? f->Value() : Variant::Null();
    };
    // Does nothing when no transaction is active, so every way out of the scan can call it,
    // whether or not a save took place.
    auto commit = [&] {
        if (TFbTransaction* t = save->Transaction(); t && t->InTransaction()) t->Commit();
    };
    // KindCounts therefore counts cards, not rows: a card on three rows is looked up at the first
    // and adds 1. The later rows still advance the row number and reach Step. Rows without a card
    // are passed over in the same way.
    QSet<qint64> checked;
    int row = 0;
    try {
        for (DS->First(); !DS->Eof(); DS->Next()) {
            ++row;
            const Variant card = value("ID_CARDS");
            const qint64 idCard = card.IsNull() ? 0 : card.ToInt64();
            if (idCard != 0 && !checked.contains(idCard)) {
                checked.insert(idCard);
                match->Close();
                match->SetParamByName(QStringLiteral("id_goods"), value("ID_GOODS"));
                match->SetParamByName(QStringLiteral("id_producer"), value("ID_PRODUCERS_CARDS"));
                match->SetParamByName(QStringLiteral("seria"), value("SERIA_CARDS"));
                match->SetParamByName(QStringLiteral("name"), value("NAME_GOODS"));
                match->SetParamByName(QStringLiteral("barcode"), value("BARCODE_CARDS"));
                match->SetParamByName(QStringLiteral("gtin"), value("GTIN_CARDS"));
                match->ExecQuery();
                // These starting values mean that nothing was found. They stay when the procedure
                // returns no row, and a card that still has a stored link then differs from 0 and
                // goes to the save with a NULL series.
                int kind = 0;
                qint64 idBad = 0;
                Variant typeName = Variant::Null();
                if (!match->Eof()) {
                    const Variant k = match->FieldByName(QStringLiteral("RESULT_ISBADSERIA"));
                    kind = k.IsNull() ? 0 : k.ToInt();
                    const Variant b = match->FieldByName(QStringLiteral("RESULT_ID_BAD_SERIES"));
                    idBad = b.IsNull() ? 0 : b.ToInt64();
                    typeName = match->FieldByName(QStringLiteral("RESULT_TYPENAME"));
                }
                match->Close();
                // Kinds start at 1 and the list at 0, so kind 2 raises KindCounts[1]. A kind
                // outside the range is left uncounted, but its link is still compared and saved
                // below.
                if (kind > 0 && kind <= R.KindCounts.size()) ++R.KindCounts[kind - 1];
                const Variant bs = value("ID_BS");
                // A NULL ID_BS counts as 0, so a card with neither a stored link nor a finding
                // costs no write. The series id alone decides whether to save.
                if ((bs.IsNull() ? 0 : bs.ToInt64()) != idBad) {
                    save->Close();
                    save->SetParamByName(QStringLiteral("id_cards"), Variant(idCard));
                    save->SetParamByName(QStringLiteral("id_bad_series"), idBad ? Variant(idBad) : Variant::Null());
                    save->SetParamByName(QStringLiteral("bs_type"), Variant(kind));
                    save->SetParamByName(QStringLiteral("bs_typename"), typeName);
                    save->ExecQuery();
                    const Variant res = save->Eof() ? Variant(0) : save->FieldByName(QStringLiteral("RESULT"));
                    save->Close();
                    // The answer of the procedure picks the counter. No row, NULL or another
                    // number changes none of them, yet the commit and the re-read follow all the
                    // same.
                    switch (res.IsNull() ? 0 : res.ToInt()) {
                    case -1: ++R.Removed; break;
                    case 1: ++R.Added; break;
                    case 2: ++R.Changed; break;
                    default: break;
                    }
                    // The commit comes before the re-read because a query in another transaction
                    // can see the new link only once it is committed.
                    commit();
                    reread->Close();
                    reread->SetParamByName(QStringLiteral("id"), Variant(idCard));
                    reread->ExecQuery();
                    if (!reread->Eof()) {
                        DS->Edit();
                        for (int i = 0; i < reread->FieldCount(); ++i) {
                            const QString name = reread->FieldInfo(i).Name;
                            // The query's ID is the card's id, while the list keeps the card in
                            // ID_CARDS and has an ID of its own, which must not be overwritten.
                            // Columns unknown to the list are skipped.
                            if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) continue;
                            if (TField* f = DS->FindField(name)) f->SetValue(reread->FieldValue(i));
                        }
                        DS->Post();
                    }
                    reread->Close();
                    // A transaction left open could go on showing the database as it was before
                    // the next card's save, so it is ended after each re-read.
                    if (TFbTransaction* t = reread->Transaction(); t && t->InTransaction()) t->Commit();
                }
            }
            // Asked after the row's save, so the counters passed include this row and a stop loses
            // nothing of it. Without a Step the scan runs to the end.
            if (Step && !Step(row, R)) {
                commit();
                R.Stopped = true;
                return R;
            }
        }
    } catch (...) {
        commit();  // the links saved so far stay
        throw;
    }
    commit();
    return R;
}

// All names are read before the insert, and the listener is called after it. If a look-up or the
// insert throws, the listener is not called.
void AddBadSeriesReportRecord(TStatements& St, const TBadSeriesReportRecord& R)
{
    auto id = [](const Variant& V) { return V.IsEmptyOrNull() ? int64_t(0) : V.ToInt64(); };
    auto idOrNull = [&id](const Variant& V) { return id(V) == 0 ? Variant::Null() : Variant(id(V)); };
    auto textOrNull = [](const QString& T) { return T.isEmpty() ? Variant::Null() : Variant(T); };
    auto name = [&St](const char* Sql, int64_t ID) {
        const Variant v = St.QueryValue(QString::fromLatin1(Sql), {Variant(ID)});
        return v.IsEmptyOrNull() ? QString() : v.ToString();
    };
    auto dnmr = [](const Variant& V) {
        return V.IsEmptyOrNull() || V.ToInt64() == 0 || V.ToInt64() == 1 ? Variant::Null() : V;
    };
    const QString goods = name("select name from goods where id = :id", id(R.Goods));
    const QString storage = id(R.Storage) ? name("select name from orgs where id = :id", id(R.Storage)) : QString();
    const QString supplier = id(R.Supplier) ? name("select name from orgs where id = :id", id(R.Supplier)) : QString();
    QString producer, country, countryName;
    // The country's id comes through the same text helper as the names and is turned into a number
    // only to look up its name. A producer without a country leaves both texts empty, and they are
    // written as NULL.
    if (id(R.Producer)) {
        producer = name("select name from producers where id = :id", id(R.Producer));
        country = name("select id_countries from producers where id = :id", id(R.Producer));
        if (!country.isEmpty()) countryName = name("select name from countries where id = :id", country.toLongLong());
    }
    const QString seria = R.Seria.IsEmptyOrNull() ? QString() : R.Seria.ToString();
    // The values are matched to the placeholders by position, so a new column needs its value at
    // the same place in the list. The two plain NULLs stand for id_in and id_out.
    St.ExecSQL(QStringLiteral(
                   "insert into bad_series_report ( letter,name,seria,name_producer,name_supplier,quantity_in,"
                   "quantity_in_dnmr,quantity_out,quantity_out_dnmr,comments,date_doc,id_in,id_out,name_storage,id_goods,"
                   "id_storage,id_supplier,id_producer,id_country,name_country) values (:letter,:name,:seria,"
                   ":name_producer,:name_supplier,:quantity_in,:quantity_in_dnmr,:quantity_out,:quantity_out_dnmr,"
                   ":comments,:date_doc,:id_in,:id_out,:name_storage,:id_goods,:id_storage,:id_supplier,:id_producer,"
                   ":id_country,:name_country)"),
               {textOrNull(R.Letter), textOrNull(goods), textOrNull(seria), textOrNull(producer), textOrNull(supplier),
                R.QuantityIn, dnmr(R.QuantityInDnmr), R.QuantityOut, dnmr(R.QuantityOutDnmr), textOrNull(R.Comment),
                R.DateDoc, Variant::Null(), Variant::Null(), textOrNull(storage), idOrNull(R.Goods), idOrNull(R.Storage),
                idOrNull(R.Supplier), idOrNull(R.Producer), textOrNull(country), textOrNull(countryName)});
    NotifyBadSeriesReportChanged();
}

// Each row is a separate insert with its own call of the listener, so an exception midway does not
// undo the calls already made. Choices 2 and 3 leave the data set at its end. Choice 2 without
// IsSelected adds nothing.
int AddBadSeriesReportRows(TStatements& St, TDataSet* DS, int Choice, TDateTime Date, const QString& Comment,
                           const std::function<bool(TDataSet*)>& IsSelected)
{
    auto value = [&](const char* name) {
        TField* f = DS->FindField(QString::fromLatin1(name));
        return f && !f->IsNull() ? f->Value() : Variant::Null();
    };
    int added = 0;
    auto addRow = [&] {
        const Variant dn = value("QUANTITY_DNMR");
        // A missing denominator is taken as 1, which AddBadSeriesReportRecord then writes as NULL.
        const Variant dnmr = dn.IsNull() ? Variant(1) : dn;
        const Variant letterDate = value("DATE_REG_BSL");
        // The joining word is always added, so this text is never empty and the letter column is
        // not written as NULL, even for a row without a letter.
        const QString letter = value("NAME_BSL").ToString() + QStringLiteral(" от ") +
                               (letterDate.IsNull() ? QString() : letterDate.ToString());
        TBadSeriesReportRecord r;
        r.DateDoc = !value("DATE_DOC_BSL").IsNull() ? value("DATE_DOC_BSL") : (Date != 0 ? Variant::FromDateTime(Date) : Variant::Null());
        r.Letter = letter;
        r.Goods = value("ID_GOODS");
        r.Seria = value("SERIA_CARDS");
        r.Producer = value("ID_PRODUCERS_CARDS");
        r.Supplier = value("ID_ORGS_CARDS");
        // The row has one quantity, and it is reported as both incoming and outgoing.
        r.QuantityIn = r.QuantityOut = value("QUANTITY");
        r.QuantityInDnmr = r.QuantityOutDnmr = dnmr;
        r.Comment = Comment;
        r.Storage = value("ID_STORAGE_II");
        AddBadSeriesReportRecord(St, r);
        ++added;
    };
    if (Choice == 1) {
        // An empty list has no current row to report.
        if (!DS->IsEmpty()) addRow();
        return added;
    }
    for (DS->First(); !DS->Eof(); DS->Next())
        if (Choice == 3 || (IsSelected && IsSelected(DS))) addRow();
    return added;
}

namespace {
Variant NullIf0(int64_t v) { return v == 0 ? Variant::Null() : Variant(v); }
}  // namespace

// The fields are used without a check for a missing column, so the list must have all those named
// here. A card on several rows is looked up for each of them and compared with each row's own
// ID_BS. Row numbers given to Progress start at 0, unlike those of ScanBadSeriesMatches, which
// start at 1. A closed data set gives an empty result.
TBadSeriesRowsScan ScanBadSeriesRows(TFbDatabase* DB, TDataSet& Rows, const std::function<void()>& Refill,
                                     const std::function<void()>& Post,
                                     const std::function<bool(int Row, const QString& Status)>& Progress)
{
    TBadSeriesRowsScan r;
    TDataSet& t = Rows;
    if (!t.Active()) return r;
    auto F = [&t](const char* n) { return t.FieldByName(QString::fromLatin1(n)); };
    int row = 0;
    for (t.First(); !t.Eof(); t.Next(), ++row) {
        int kind = 0;
        Variant found, typeName;
        {
            // The block ends the look-up's transaction before a save can open another. The query
            // is declared after the transaction it points to, so it is destroyed first.
            TFbTransaction tr(nullptr, DB);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,:barcode,:gtin)"));
            q.SetParamByName(QStringLiteral("id_goods"), NullIf0(F("ID_GOODS")->AsLargeInt()));
            q.SetParamByName(QStringLiteral("id_producer"), NullIf0(F("ID_PRODUCERS")->AsLargeInt()));
            q.SetParamByName(QStringLiteral("seria"), F("SERIA")->Value());
            q.SetParamByName(QStringLiteral("name"), F("NAME")->Value());
            q.SetParamByName(QStringLiteral("barcode"), F("BarCode")->Value());
            q.SetParamByName(QStringLiteral("gtin"), F("GTIN")->Value());
            q.ExecQuery();
            if (!q.Eof()) {
                kind = q.FieldByName(QStringLiteral("RESULT_ISBADSERIA")).ToInt();
                found = q.FieldByName(QStringLiteral("RESULT_ID_BAD_SERIES"));
                typeName = q.FieldByName(QStringLiteral("RESULT_TYPENAME"));
            }
            q.Close();
            tr.Commit();
        }
        // The name is taken from the first row of a kind that turns up; later rows only raise the
        // count.
        if (kind > 0) {
            ++r.Counts[kind];
            if (!r.Names.contains(kind)) r.Names[kind] = typeName.ToString();
        }
        const int64_t card = F("ID_CARDS")->AsLargeInt();
        const int64_t had = F("ID_BS")->IsNull() ? 0 : F("ID_BS")->AsLargeInt();
        const int64_t now = found.IsEmptyOrNull() ? 0 : found.ToInt64();
        // With ID_BS 12 and nothing found, now is 0 and had is 12, so NULL is stored for the
        // series, and an answer of -1 counts it as removed. With both at 0 nothing is written.
        if (card != 0 && now != had) {
            // Each link is committed at once, so a stop keeps what was stored.
            TFbTransaction tr(nullptr, DB);
            tr.SetParams(true, false, false);
            tr.StartTransaction();
            TFbQuery s(nullptr, &tr);
            s.SetSQL(QStringLiteral("select * from save_cards_bs(:id_cards,:id_bad_series,:bs_type,:bs_typename)"));
            s.SetParamByName(QStringLiteral("id_cards"), Variant(card));
            s.SetParamByName(QStringLiteral("id_bad_series"), NullIf0(now));
            s.SetParamByName(QStringLiteral("bs_type"), Variant(kind));
            s.SetParamByName(QStringLiteral("bs_typename"), typeName);
            s.ExecQuery();
            const int result = s.Eof() ? 0 : s.FieldValue(0).ToInt();
            s.Close();
            tr.Commit();
            if (result == 1) ++r.Added;
            else if (result == 2) ++r.Changed;
            else if (result == -1) ++r.Removed;
            t.Edit();
            // Refill runs before the finding is set, so whatever it puts into ID_BS, TYPE_BS or
            // TYPENAME_BS gives way to the values just stored.
            if (Refill) Refill();
            if (now == 0) {
                F("ID_BS")->Clear();
                F("TYPE_BS")->SetAsInteger(0);
            } else {
                F("ID_BS")->SetAsLargeInt(now);
                F("TYPE_BS")->SetAsInteger(kind);
                F("TYPENAME_BS")->SetValue(typeName);
            }
            if (Post) Post();
            else t.Post();
        }
        QString status;
        // The status stays empty until the first link changes; after that it shows the running
        // totals on every row.
        if (r.Added || r.Changed || r.Removed)
            status = QStringLiteral("Добавлено: %1, Изменено: %2 Удалено: %3").arg(r.Added).arg(r.Changed).arg(r.Removed);
        if (Progress && !Progress(row, status)) {
            r.Stopped = true;
            break;
        }
    }
    return r;
}

// The map is ordered by its key, so the lines come out by rising kind, whatever order the rows
// were found in.
QString BadSeriesRowsReport(const TBadSeriesRowsScan& Scan)
{
    QStringList lines;
    for (auto it = Scan.Counts.cbegin(); it != Scan.Counts.cend(); ++it)
        if (it.value() != 0)
            lines << Scan.Names.value(it.key()) + QStringLiteral(", Всего : ") + QString::number(it.value()) + QStringLiteral(" позиций.");
    return lines.join(QLatin1Char('\r'));
}

namespace {
// A static inside a function is created at its first use, so a listener can be set even while
// other global objects are still being initialised. The reference lets the setter and the notifier
// share one object.
std::function<void()>& ReportListener()
{
    static std::function<void()> f;
    return f;
}
}  // namespace

// Replaces the earlier listener; an empty function switches the notice off.
void SetBadSeriesReportListener(std::function<void()> Listener) { ReportListener() = std::move(Listener); }

void NotifyBadSeriesReportChanged()
{
    // Calling an empty std::function throws, hence the check. The listener runs within this call,
    // so a report insert returns only after it has finished.
    if (ReportListener()) ReportListener()();
}
