/*
 * Resolves the producer, goods and certifier names in the import table's rows to directory ids,
 * and carries names and barcodes back into the directories. The matching passes walk m.Table row
 * by row, put the row's text to a TK5Register and, on a match, let Take store the id and refresh
 * the matched names. A pass leaves its outcome in shared state: unmatched rows are counted in
 * Skipped, and a registration that ends neither matched nor passed sets Stopped and makes the pass
 * return false. CreateMissingCodes runs the same passes silently and inserts a record for what
 * they leave unmatched. The barcode registry methods work on the current row alone and answer with
 * notices.
 */
#include "docs_in/ImportMatching.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "db/FbClient.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportRegister.h"
#include "goods/K5Register.h"

#include <utility>
#include <vector>

namespace {

QString ImportMatchingText(TDataSet& T, const char* Name) { return T.FieldByName(QString::fromLatin1(Name))->AsString(); }
bool IsNull(TDataSet& T, const char* Name) { return T.FieldByName(QString::fromLatin1(Name))->IsNull(); }

// The supplier names a thing the row has not matched yet (id or name missing).
bool Needs(TDataSet& T, const char* Text_, const char* Id, const char* MatchedName)
{
    // A name of spaces counts as no name. An id alone is not enough: with ID_PRODUCERS 12 but
    // NAME_PRODUCER_THIS null, the row is still to be matched.
    return !ImportMatchingText(T, Text_).trimmed().isEmpty() && (IsNull(T, Id) || IsNull(T, MatchedName));
}

// Puts the matched id into the row and refreshes its matched names.
void Take(TImportInvoiceModel& M, const char* Id, const QString& Code)
{
    TDataSet& t = M.Table;
    t.Edit();
    // Text that is blank or not a number converts to 0, and 0 is stored as NULL: " 42 " sets the
    // id to 42, while "" or "0" clears it.
    const int64_t id = Code.trimmed().toLongLong();
    TField* f = t.FieldByName(QString::fromLatin1(Id));
    if (id) f->SetAsLargeInt(id);
    else f->SetAsVariant(Variant::Null());
    // Must follow the id, because the names are looked up from it, and precede Post, so that id
    // and names land in the row together.
    M.FillMatchedNames();
    t.Post();
}

// Runs one writing statement in a transaction of its own; the first value it returns.
Variant Exec1(TFbDatabase* DB, const QString& SQL, const TImportSqlParams& Params)
{
    // The returned value is how the callers below receive the new id from "returning (id)". As
    // statements do not share a transaction, records inserted for earlier rows stay when a later
    // one fails.
    return ImportSqlValue(DB, true, SQL, Params);
}

}  // namespace

// Returns false only when a registration ended the pass; rows merely left unmatched still give
// true and show up in Skipped.Producers.
bool TImportMatching::MatchProducers()
{
    TImportReads reads(m);
    Stopped = false;
    Skipped.Producers = 0;
    TDataSet& t = m.Table;
    // A closed table is nothing to do rather than a stop, so MatchAll goes on to its next step.
    if (!t.Active()) return true;
    // One register serves all rows, so both name and country are assigned for each row, blank or
    // not; otherwise a row without a country would inherit the previous row's.
    TK5Register reg;
    reg.RegisterType = gtProducer;
    reg.NoDialog = NoDialog;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!Needs(t, "NAME_PRODUCER", "ID_PRODUCERS", "NAME_PRODUCER_THIS")) continue;
        reg.NameValue = ImportMatchingText(t, "NAME_PRODUCER").trimmed();
        reg.NameCountryVAlue = ImportMatchingText(t, "NAME_COUNTRY").trimmed();
        const REGresult r = reg.Registration();
        if (r == rgOk) Take(m, "ID_PRODUCERS", reg.ResultCode);  // the country comes with the producer
        else if (r == rgPass) ++Skipped.Producers;
        else {
            // Rows handled before the stop keep the ids already posted to them.
            Stopped = true;
            break;
        }
    }
    t.First();
    return !Stopped;
}

// Tries each row lacking a goods id or matched name up to twice: first silently with everything
// the row knows, then by a looser search. The name is not required, so a row with a blank NAME is
// put to the register too.
bool TImportMatching::MatchGoods()
{
    TImportReads reads(m);
    Stopped = false;
    Skipped.Goods = 0;
    TDataSet& t = m.Table;
    if (!t.Active()) return true;
    TK5Register reg;
    reg.RegisterType = gtGoods;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!IsNull(t, "ID_GOODS") && !IsNull(t, "NAME_THIS")) continue;
        // The form is part of the searched name: "Aspirin " with form "tab. 10" gives "Aspirin
        // tab. 10". The outer trim drops the joining space when either part is blank.
        reg.NameValue = (ImportMatchingText(t, "NAME").trimmed() + QLatin1Char(' ') + ImportMatchingText(t, "Form")).trimmed();
        reg.NDSValue = ImportMatchingText(t, "NDS_OUT");
        reg.PlaceCapValue = ImportMatchingText(t, "PLACE_CAP");
        reg.PriceValue = ImportMatchingText(t, "PRICE");
        reg.NameProducerValue = ImportMatchingText(t, "NAME_PRODUCER").trimmed();
        reg.NameCountryVAlue = ImportMatchingText(t, "NAME_COUNTRY").trimmed();
        reg.BarcodeValue = ImportMatchingText(t, "BARCODE");
        reg.GTINValue = ImportMatchingText(t, "GTIN");
        // Set again for each row, because the second attempt below may have switched dialogs on
        // for the row before.
        reg.NoDialog = true;
        REGresult r = reg.Registration();
        // Only a row that names a producer gets the second attempt; without one, the first pass
        // result is final and the row is counted as skipped.
        if (r == rgPass && !reg.NameProducerValue.isEmpty()) {
            // Again without producer and country, now with the search window.
            reg.NameProducerValue.clear();
            reg.NameCountryVAlue.clear();
            reg.NoDialog = NoDialog;
            r = reg.Registration();
        }
        if (r == rgOk) Take(m, "ID_GOODS", reg.ResultCode);
        else if (r == rgPass) ++Skipped.Goods;
        else {
            Stopped = true;
            break;
        }
    }
    t.First();
    return !Stopped;
}

bool TImportMatching::MatchCertifiers()
{
    TImportReads reads(m);
    Stopped = false;
    Skipped.Certifiers = 0;
    Skipped.Analizers = 0;
    TDataSet& t = m.Table;
    if (!t.Active()) return true;
    // Both passes run the same loop and differ only in these values. Counter points into Skipped,
    // so each kind keeps its own count.
    struct TPass {
        int Kind;
        const char *Name, *Id, *Matched;
        int* Counter;
    } passes[] = {
        {gtCertif, "NAME_CERTIFICATE", "ID_CERTIFIERS", "NAME_CERTIFICATE_THIS", &Skipped.Certifiers},
        {gtCertifAnalize, "NAME_ANALIZE", "ID_CERTIFIERS_ANALIZE", "NAME_ANALIZE_THIS", &Skipped.Analizers},
    };
    for (const TPass& p : passes) {
        TK5Register reg;
        reg.RegisterType = p.Kind;
        reg.NoDialog = NoDialog;
        // Stopped is part of the condition because the branch below only sets the flag; the check
        // after the loop then keeps the second kind from starting.
        for (t.First(); !t.Eof() && !Stopped; t.Next()) {
            if (!Needs(t, p.Name, p.Id, p.Matched)) continue;
            reg.NameValue = ImportMatchingText(t, p.Name).trimmed();
            const REGresult r = reg.Registration();
            if (r == rgOk) Take(m, p.Id, reg.ResultCode);
            else if (r == rgPass) ++*p.Counter;
            else Stopped = true;
        }
        if (Stopped) break;
    }
    t.First();
    return !Stopped;
}

// The chain ends at the first step that stops: if the producers step returns false, goods and
// certifiers are not run and their Skipped counts remain from an earlier run.
bool TImportMatching::MatchAll()
{
    return MatchProducers() && MatchGoods() && MatchCertifiers();
}

// Looks the article up directly in the goods table, without a register, so no dialog can appear
// and neither Skipped nor Stopped changes. A row whose article is not found is left as it was.
void TImportMatching::MatchByArticle()
{
    TImportReads reads(m);
    TDataSet& t = m.Table;
    if (!t.Active()) return;
    for (t.First(); !t.Eof(); t.Next()) {
        const QString article = ImportMatchingText(t, "Article").trimmed();
        if (article.isEmpty() || (!IsNull(t, "ID_GOODS") && !IsNull(t, "NAME"))) continue;
        Variant goods, producer;
        bool found = false;
        ImportSql(m.DB(), false, QStringLiteral("select * from goods where article = :article"),
                  {{QStringLiteral("article"), Variant(article)}}, [&](TFbQuery& q) {
                      // Called for each record found; the guard keeps the first and ignores
                      // further goods with the same article.
                      if (found) return;
                      found = true;
                      goods = q.FieldByName(QStringLiteral("ID"));
                      producer = q.FieldByName(QStringLiteral("ID_PRODUCERS"));
                  });
        if (!found) continue;
        t.Edit();
        // Null and 0 both become NULL. The producer is replaced by that of the goods found, so
        // goods without a producer also clear an ID_PRODUCERS the row had before.
        auto set = [&](const char* n, const Variant& v) {
            TField* f = t.FieldByName(QString::fromLatin1(n));
            if (v.IsEmptyOrNull() || v.ToInt64() == 0) f->SetAsVariant(Variant::Null());
            else f->SetAsLargeInt(v.ToInt64());
        };
        set("ID_GOODS", goods);
        set("ID_PRODUCERS", producer);
        m.FillMatchedNames();
        t.Post();
    }
    t.First();
}

// For each directory in turn, matches first, so that existing records are reused, and then inserts
// records for the rows still unmatched. A stop returns false before anything of that kind is
// inserted, but records created for earlier kinds remain.
bool TImportMatching::CreateMissingCodes()
{
    TImportReads reads(m);
    const bool noDialog = NoDialog;
    NoDialog = true;
    // Puts the caller's NoDialog back on each way out, the early returns and exceptions included.
    // B refers to the member itself and V holds the value from before the switch to silent mode.
    struct TRestore {
        bool& B;
        bool V;
        ~TRestore() { B = V; }
    } restore{NoDialog, noDialog};
    TDataSet& t = m.Table;
    if (!t.Active()) return true;
    TFbDatabase* db = m.DB();
    auto name = [](const QString& v) { return TImportSqlParams{{QStringLiteral("name"), Variant(v)}}; };

    // Producers first, so that the goods step can name them.
    Skipped = {};
    if (!MatchProducers()) return false;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!Needs(t, "NAME_PRODUCER", "ID_PRODUCERS", "NAME_PRODUCER_THIS")) continue;
        Variant country = t.FieldByName(QStringLiteral("ID_COUNTRIES"))->AsVariant();
        const QString countryName = ImportMatchingText(t, "NAME_COUNTRY").trimmed();
        // A country id already in the row wins. Without one, a country name is inserted as a new
        // country, and with neither the producer is stored with a NULL country.
        if (country.IsEmptyOrNull() && !countryName.isEmpty())
            country = Exec1(db, QStringLiteral("insert into countries (name) values (:name) returning (id)"), name(countryName));
        const Variant producer =
            Exec1(db, QStringLiteral("insert into producers (name,id_countries) values (:name,:id_countries) returning (id)"),
                  {{QStringLiteral("name"), Variant(ImportMatchingText(t, "NAME_PRODUCER").trimmed())},
                   {QStringLiteral("id_countries"), country.IsEmptyOrNull() ? Variant::Null() : country}});
        Take(m, "ID_PRODUCERS", producer.ToString());
    }
    // The rows counted as skipped by the matching step have just been given new producers, so the
    // count no longer applies.
    Skipped.Producers = 0;

    if (!MatchGoods()) return false;
    for (t.First(); !t.Eof(); t.Next()) {
        // A row with a blank name gets no goods record, since there would be nothing to call it.
        if (ImportMatchingText(t, "NAME").trimmed().isEmpty() || (!IsNull(t, "ID_GOODS") && !IsNull(t, "NAME_THIS"))) continue;
        int nds = 0;
        // A VAT text that does not parse as a whole number, a blank one included, gives the new
        // goods a rate of 0.
        if (!TryStrToInt(ImportMatchingText(t, "NDS").trimmed(), nds)) nds = 0;
        const Variant goods = Exec1(db, QStringLiteral("insert into goods (name,nds) values (:name,:nds) returning (id)"),
                                    {{QStringLiteral("name"), Variant(ImportMatchingText(t, "NAME"))}, {QStringLiteral("nds"), Variant(nds)}});
        Take(m, "ID_GOODS", goods.ToString());
    }
    Skipped.Goods = 0;

    if (!MatchCertifiers()) return false;
    // Both kinds are inserted into the same certifiers table; they differ only in the column the
    // name comes from and the one that receives the id.
    struct TBody {
        const char *Name, *Id, *Matched;
    } bodies[] = {{"NAME_CERTIFICATE", "ID_CERTIFIERS", "NAME_CERTIFICATE_THIS"},
                  {"NAME_ANALIZE", "ID_CERTIFIERS_ANALIZE", "NAME_ANALIZE_THIS"}};
    for (t.First(); !t.Eof(); t.Next())
        for (const TBody& b : bodies) {
            if (!Needs(t, b.Name, b.Id, b.Matched)) continue;
            const Variant body = Exec1(db, QStringLiteral("insert into certifiers (name) values (:name) returning (id)"),
                                       name(ImportMatchingText(t, b.Name).trimmed()));
            Take(m, b.Id, body.ToString());
        }
    Skipped = {};
    t.First();
    return true;
}

// Codes is a set of flags: cdGoods | cdProducers clears those two ids in every row and leaves both
// certifier ids alone. Unlike the matching methods, it raises on a closed table instead of
// returning quietly.
void TImportMatching::ClearCodes(int Codes)
{
    TDataSet& t = m.Table;
    if (!t.Active()) throw Exception(QStringLiteral("Ошибка! Таблица еще не открыта"));
    const std::pair<int, const char*> columns[] = {
        {cdGoods, "ID_GOODS"}, {cdProducers, "ID_PRODUCERS"}, {cdCertifiers, "ID_CERTIFIERS"}, {cdAnalizers, "ID_CERTIFIERS_ANALIZE"}};
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        for (const auto& [flag, column] : columns)
            if (Codes & flag) t.FieldByName(QString::fromLatin1(column))->SetAsVariant(Variant::Null());
        // Run after the ids are cleared, so the matched names follow the row's new state.
        m.FillMatchedNames();
        t.Post();
    }
    t.First();
}

// Works against the usual direction: the names from the import rows overwrite those of the
// directory records they are matched to. When several rows share an id, the last row's name stays.
void TImportMatching::CarryNamesIntoDirectories()
{
    TDataSet& t = m.Table;
    if (!t.Active()) return;
    TFbTransaction tr(nullptr, m.DB());
    tr.SetParams(true, false, false);
    // All rows form one unit of work: Commit comes after the last row, and leaving earlier through
    // an exception falls under this rollback.
    tr.DefaultAction = TFbEndMode::Rollback;
    tr.StartTransaction();
    TFbQuery goods(nullptr, &tr), producers(nullptr, &tr);
    // "is distinct from" also compares NULL as a value, so a record without a name is filled,
    // while one that already has this name is not written at all.
    goods.SetSQL(QStringLiteral("update goods set name = :name where id = :id and name is distinct from :name"));
    producers.SetSQL(QStringLiteral("update producers set name = :name where id = :id and name is distinct from :name"));
    for (t.First(); !t.Eof(); t.Next()) {
        const std::pair<TFbQuery*, std::pair<const char*, const char*>> updates[] = {
            {&goods, {"ID_GOODS", "NAME"}}, {&producers, {"ID_PRODUCERS", "NAME_PRODUCER"}}};
        for (const auto& [q, cols] : updates) {
            if (IsNull(t, cols.first)) continue;
            q->SetParamByName(QStringLiteral("name"), Variant(ImportMatchingText(t, cols.second)));
            q->SetParamByName(QStringLiteral("id"), Variant(t.FieldByName(QString::fromLatin1(cols.first))->AsLargeInt()));
            q->ExecQuery();
            q->Close();
        }
    }
    tr.Commit();
    t.First();
}

// Ties the current row's code to its goods and producer. Each missing precondition returns its own
// error notice before a transaction is opened.
TImportNotice TImportMatching::SaveInBarcodeRegistry(bool FromGtin)
{
    using N = TImportNotice;
    TDataSet& t = m.Table;
    if (!t.Active() || t.IsEmpty()) return {N::Error, QStringLiteral("Таблица не открыта")};
    const QString what = FromGtin ? QStringLiteral("GTIN") : QStringLiteral("Штрихкод");
    // The registry is keyed by 13 characters, so a 14-digit GTIN loses its first: "01234567890123"
    // becomes "1234567890123". A GTIN of one character or none gives an empty code and is refused
    // below.
    const QString code = FromGtin ? ImportMatchingText(t, "GTIN").mid(1, 13) : ImportMatchingText(t, "BARCODE");
    if (code.isEmpty()) return {N::Error, what + QStringLiteral(" пуст")};
    if (IsNull(t, "ID_GOODS")) return {N::Error, QStringLiteral("Код товара не назначен, сохранение невозможно.")};
    if (IsNull(t, "ID_PRODUCERS")) return {N::Error, QStringLiteral("Код производителя не назначен, сохранение невозможно.")};
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    const int64_t producer = t.FieldByName(QStringLiteral("ID_PRODUCERS"))->AsLargeInt();

    TFbTransaction tr(nullptr, m.DB());
    tr.SetParams(true, false, false);
    tr.DefaultAction = TFbEndMode::Rollback;
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select first 1 id, id_goods, id_producers from producers_barcodes where barcode = :barcode"));
    q.SetParamByName(QStringLiteral("barcode"), Variant(code));
    q.ExecQuery();
    if (q.Open() && !q.Eof()) {
        const int64_t id = q.FieldValue(0).ToInt64();
        // The null checks come first so that an empty goods or producer column counts as a
        // difference and is not compared as a number.
        const bool same = !q.FieldValue(1).IsNull() && q.FieldValue(1).ToInt64() == goods && !q.FieldValue(2).IsNull() &&
                          q.FieldValue(2).ToInt64() == producer;
        q.Close();
        if (same) {
            tr.Commit();
            return {N::Plain, QStringLiteral("Изменения по штрихкоду ") + code +
                                  QStringLiteral(" не требуются в реестре штрихкодов от производителей")};
        }
        // The old binding is deleted in the same transaction that inserts the new one, so a failed
        // insert does not leave the barcode without its former entry.
        q.SetSQL(QStringLiteral("delete from producers_barcodes where id = :id"));
        q.SetParamByName(QStringLiteral("id"), Variant(id));
        q.ExecQuery();
    }
    q.Close();
    q.SetSQL(QStringLiteral("insert into producers_barcodes (barcode,id_goods,id_producers) values "
                            "(:barcode,:id_goods,:id_producers) returning (id)"));
    q.SetParamByName(QStringLiteral("barcode"), Variant(code));
    q.SetParamByName(QStringLiteral("id_goods"), Variant(goods));
    q.SetParamByName(QStringLiteral("id_producers"), Variant(producer));
    q.ExecQuery();
    q.Close();
    tr.Commit();
    return {N::Info, what + QLatin1Char(' ') + code + QStringLiteral(" закреплен в реестре штрихкодов от производителей")};
}

// Handles the current row's barcode and GTIN one after the other and returns a notice for each
// that is filled, so one found and one missing gives an Info and a Warning.
std::vector<TImportNotice> TImportMatching::RemoveFromBarcodeRegistry()
{
    using N = TImportNotice;
    TDataSet& t = m.Table;
    if (!t.Active() || t.IsEmpty()) return {{N::Error, QStringLiteral("Таблица не открыта")}};
    const QString barcode = ImportMatchingText(t, "BARCODE"), gtin = ImportMatchingText(t, "GTIN");
    if (barcode.isEmpty() && gtin.isEmpty()) return {{N::Error, QStringLiteral("Штрихкод и GTIN пусты")}};
    std::vector<TImportNotice> out;
    auto remove = [&](const QString& code, const QString& shown, const QString& found, const QString& missing) {
        // Counted beforehand because the delete returns no value to tell whether anything was
        // there. With a count of 0 the row keeps its ids and only a warning is added.
        const int64_t n = Exec1(m.DB(), QStringLiteral("select count(*) from producers_barcodes where barcode = :barcode"),
                                {{QStringLiteral("barcode"), Variant(code)}})
                              .ToInt64();
        if (n == 0) {
            out.push_back({N::Warning, missing});
            return;
        }
        // Removes every registry record with this code, whatever goods or producer it names.
        Exec1(m.DB(), QStringLiteral("delete from producers_barcodes where barcode = :barcode"),
              {{QStringLiteral("barcode"), Variant(code)}});
        // The row's goods and producer are cleared along with the registry entry, so it counts as
        // unmatched again.
        t.Edit();
        t.FieldByName(QStringLiteral("ID_GOODS"))->SetAsVariant(Variant::Null());
        t.FieldByName(QStringLiteral("ID_PRODUCERS"))->SetAsVariant(Variant::Null());
        m.FillMatchedNames();
        t.Post();
        out.push_back({N::Info, shown + found});
    };
    const QString tail = QStringLiteral(" удален из реестра штрихкодов от производителей");
    if (!barcode.isEmpty())
        remove(barcode, QStringLiteral("Штрихкод ") + barcode, tail,
               QStringLiteral("Данный штрихкод не найден в реестре штрихкодов от производителей"));
    if (!gtin.isEmpty())
        remove(gtin.mid(1, 13), QStringLiteral("GTIN ") + gtin, tail,
               QStringLiteral("Данный GTIN не найден в реестре штрихкодов от производителей"));
    return out;
}
