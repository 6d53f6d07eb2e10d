/*
 * Turns an imported supplier invoice, held as a header and a table of rows, into an incoming
 * invoice document. RegisterImportedInvoice settles the duplicate question and the storage, opens
 * or reuses the document, locks the register entry, deletes the old rows and then fills the header
 * and one invoice row per usable import row. The pricing functions before it derive a missing VAT
 * rate or unit price from the figures the file does give; the rate must be known first, since the
 * price depends on it. Guard objects restore the controls, the automatic totals, the reads and the
 * table position on every way out, exceptions included.
 */
#include "docs_in/ImportMakeInvoice.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/Rational.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/OrgLookups.h"
#include "docs_in/ImportMatching.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoicePricing.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QSet>
#include <cmath>
#include <optional>

namespace K = ImportHeaderKey;

namespace {

// Four decimals is the precision of Currency, so intermediate results are rounded to what can be
// stored in the end.
double R4(double V) { return znRoundTo(V, -4); }

// The first non-empty trimmed header value of the keys.
QString ImportMakeInvoiceFirstOf(const TStringList& H, std::initializer_list<QString> Keys)
{
    // The order of the keys is their priority. Blank values are passed over, and the result is
    // empty when no key has a value.
    for (const QString& k : Keys) {
        const QString v = H.Values(k).trimmed();
        if (!v.isEmpty()) return v;
    }
    return QString();
}

// Gives 0 both when no row is found and when the value is null, so callers can treat 0 as "not
// found".
int64_t IdOf(TFbDatabase* DB, const QString& SQL, const TImportSqlParams& Params)
{
    const Variant v = ImportSqlValue(DB, false, SQL, Params);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

// Accepts the text only if it is a whole non-zero number and an organisation with that id exists;
// a code or a name in the field gives 0, and the caller goes on to its next way of searching.
int64_t OrgById(TFbDatabase* DB, const QString& Text)
{
    bool ok = false;
    const int64_t id = Text.toLongLong(&ok);
    if (!ok || id == 0) return 0;
    return IdOf(DB, QStringLiteral("select id from orgs where id = :id"), {{QStringLiteral("id"), Variant(id)}});
}

// Columns of an import row that the maker sets itself, never copied by name.
const QSet<QString>& OwnColumns()
{
    // The names must be in upper case, because the copying loop converts a field's name to upper
    // case before looking it up here. A column missing from this set is copied over the value
    // computed for the invoice.
    static const QSet<QString> s = {
        QStringLiteral("ID_GOODS"),      QStringLiteral("NAME"),          QStringLiteral("BARCODE"),
        QStringLiteral("ID"),            QStringLiteral("PRICE"),         QStringLiteral("PRICE_W_NDS"),
        QStringLiteral("PRICE_WO_NDS"),  QStringLiteral("PRICE_OUT"),     QStringLiteral("PRICE_FIRST"),
        QStringLiteral("PERCENT_FIRST"), QStringLiteral("NDS"),           QStringLiteral("NDS_OUT"),
        QStringLiteral("PRICE_REGISTRY"),
        // Kept by the invoice in its own form (a rational quantity, sums of its own).
        QStringLiteral("QUANTITY"),      QStringLiteral("QUANTITY_REFUSED"), QStringLiteral("SUMMARY"),
        QStringLiteral("SUMMARY_NDS"),   QStringLiteral("SUMMARY_WO_NDS"), QStringLiteral("MARKS_BARCODES"),
        QStringLiteral("MARKS_COUNT"),   QStringLiteral("ISMARKING"),     QStringLiteral("ISOSU"),
    };
    return s;
}

}  // namespace

// Accepts a rate as a fraction or as a percentage: 0.2 becomes 20, 20 stays 20. Exactly 1 is taken
// as one percent, and zero and negative values such as -100 are only rounded.
int ImportNdsToPercent(double Value)
{
    if (Value > 0 && Value < 1) Value *= 100;
    return int(std::lround(Value));
}

// Works back from the VAT of one unit to the rate, using whichever unit price is known. IsNDSOut
// tells whether Price excludes VAT and so which of the two formulas applies to it. Gives 0 when
// the figures do not allow a result.
int ImportRateFromVatSum(const TImportPriceSource& Row, double SummaryNds, bool IsNDSOut)
{
    if (SummaryNds == 0 || Row.Quantity == 0) return 0;
    const double vatUnit = R4(SummaryNds / Row.Quantity);
    if (vatUnit == 0) return 0;
    const double price = R4(Row.Price), wo = R4(Row.PriceWoNds), w = R4(Row.PriceWNds);
    // Base without VAT: the rate is the VAT share of the price. A sum of 200 for 10 pieces is 20
    // per unit; on a price of 100 this gives 20 percent.
    if ((price != 0 && IsNDSOut) || wo != 0) {
        const double base = price != 0 && IsNDSOut ? price : wo;
        return base == 0 ? 0 : ImportNdsToPercent(R4(vatUnit / base * 100));
    }
    if ((price != 0 && !IsNDSOut) || w != 0) {
        const double base = price != 0 && !IsNDSOut ? price : w;
        if (base == 0) return 0;
        // Base with VAT: base / VAT equals 100 / rate + 1. For a price of 110 holding 10 of VAT
        // the quotient is 11, less 1 is 10, and 100 / 10 gives the rate 10. A ratio of 0 would
        // mean that the whole price is VAT, and it is excluded before the division.
        const double ratio = R4(base / vatUnit) - 1;
        return ratio == 0 ? 0 : ImportNdsToPercent(R4(100 / ratio));
    }
    return 0;
}

// Takes the first non-zero source in a fixed order: the price itself, the price without VAT, the
// price with VAT, then the sums divided by the quantity. IsNDSOut asks for a result without VAT.
// At rate 10, PriceWoNds 100 gives 100 with IsNDSOut and 110 without it.
Currency ImportRowPrice(const TImportPriceSource& Row, int Rate, bool IsNDSOut)
{
    // The rate -100 is treated as no VAT; used as a number it would make the factor 0, and the
    // price with VAT is divided by that factor.
    const double factor = 1 + (Rate == -100 ? 0 : Rate) / 100.0;
    double p = 0;
    if (Row.Price != 0)
        p = Row.Price;
    else if (Row.PriceWoNds != 0)
        p = IsNDSOut ? Row.PriceWoNds : R4(Row.PriceWoNds * factor);
    else if (Row.PriceWNds != 0)
        p = IsNDSOut ? R4(Row.PriceWNds / factor) : Row.PriceWNds;
    else if (Row.SummaryWoNds != 0 && Row.Quantity != 0) {
        p = R4(Row.SummaryWoNds / Row.Quantity);
        if (!IsNDSOut) p = R4(p * factor);
    } else if (Row.Quantity != 0)
        p = R4(Row.Summary / Row.Quantity);
    return Currency::FromDouble(R4(p));
}

// Returns false only when the user declines to go on or picks no storage, and both happen before
// the document is touched. Failures are raised as exceptions. With Hooks.NoDialog the questions of
// the first steps become exceptions, because there is nobody to answer them.
bool RegisterImportedInvoice(TImportInvoiceModel& Model, TInInvoiceDoc& Doc, const TImportMakeHooks& Hooks)
{
    TFbDatabase* db = Model.DB();
    TMyDBIniFile* ini = Doc.Ini();
    TAppIniFile* local = AppIniFile();
    const bool noDialog = Hooks.NoDialog;
    // Without a Confirm hook the answer counts as "no", so a caller that does not supply one never
    // gets past a question.
    auto confirm = [&](const QString& t) { return Hooks.Confirm && Hooks.Confirm(t); };

    // 1. An invoice already made from this supplier's document.
    if (!Model.CheckGeneratedDocsFromJournal()) {
        const QString t = QStringLiteral("Документ от этого поставщика с данными номером и датой уже генерировался.");
        if (noDialog) throw Exception(t);
        if (!confirm(t + QStringLiteral("\r\nПродолжить?"))) return false;
    }
    // 3. The storage.
    int64_t storage = 0;
    // The current storage replaces the model's when the program is restricted to it. The default
    // storage setting only fills a gap, when the model has none.
    const bool onlyCurrent = local && local->UseOnlyCurrentStorage();
    if (onlyCurrent || (ini && ini->ImportInvoiceUseDefaultStorage() && Model.IDStorage == 0))
        storage = local ? local->CurrentStorage() : 0;
    else
        storage = Model.IDStorage;
    if (storage == 0) {
        if (noDialog) throw Exception(QStringLiteral("Не указан склад"));
        TSelectOrgRequest r;
        r.Kind = atStorage;
        r.Caption = QStringLiteral("Укажите склад для накладной");
        // The consignee's details come before the agent's. They give the selection its starting
        // point; the storage used is the one returned, and 0 ends the procedure.
        r.CurrID = StrToInt64Protected(ImportMakeInvoiceFirstOf(Model.Header, {K::Consignee, K::Agent}));
        r.CurrINN = ImportMakeInvoiceFirstOf(Model.Header, {K::ConsigneeInn, K::AgentInn});
        r.CurrName = ImportMakeInvoiceFirstOf(Model.Header, {K::ConsigneeName, K::AgentName});
        storage = Hooks.SelectStorage ? Hooks.SelectStorage(r) : SelectOrg(r);
        if (storage == 0) return false;
    }
    const bool checkMnn = ini && ini->ImportInvoiceCheckMNN();
    const bool autoDivide = ini && ini->ImportInvoiceAutoGoodsDivide();
    // 6. New directory entries first.
    if (Model.AddNamesAuto) {
        // This has to happen before the rows are made, since a row whose goods are not in the
        // directory is skipped there unless it continues the row above.
        TImportMatching m(Model);
        m.NoDialog = true;
        m.CreateMissingCodes();
    }
    // 7. The invoice.
    if (!(Doc.TaThis.Active() && Doc.Header.IDStorage == storage)) {
        if (Doc.TaThis.Active()) Doc.CloseInvoice();
        if (Hooks.NewInvoice)
            Hooks.NewInvoice(storage);
        else {
            Doc.Header.IDStorage = storage;
            if (!Doc.OpenInvoice(0, -1)) throw Exception(QStringLiteral("Не удалось открыть новую накладную"));
        }
        if (!Doc.TaThis.Active()) throw Exception(QStringLiteral("Накладная не открыта!"));
    }
    // 8. The register entry is held by this invoice until it is saved.
    // (A lock this document took on an earlier pass is given back first.)
    Doc.UnlockImportInvoice();
    // The id is replaced only after the unlock above, so that the earlier entry is released while
    // the document still refers to it. An id of 0 means there is no entry to lock.
    Doc.FIDImportInvoice = Model.IDImportInvoice;
    if (Doc.FIDImportInvoice) Doc.LockImportInvoice();

    // 9. The rows are made anew.
    Doc.TaThis.DisableControls();
    const bool autoSum = Doc.AutoShowSumma;
    // Totals are switched off while rows are deleted and added, and TRestore asks for them once at
    // the end. Being declared first, it is destroyed last, after the reads are closed and the
    // source table is back in place.
    Doc.AutoShowSumma = false;
    struct TRestore {
        TInInvoiceDoc& D;
        bool AutoSum;
        ~TRestore()
        {
            D.TaThis.EnableControls();
            D.AutoShowSumma = AutoSum;
            if (D.OnTotalsNeeded) D.OnTotalsNeeded();
        }
    } restore{Doc, autoSum};
    // Rows hidden by a filter would not be seen by the IsEmpty loop and would remain in the
    // invoice.
    if (Doc.TaThis.Filtered()) Doc.TaThis.SetFiltered(false);
    while (!Doc.TaThis.IsEmpty()) {
        Doc.TaThis.First();
        Doc.DeleteRow();
    }

    // 10. Header.
    TInInvoiceHeader& h = Doc.Header;
    bool supplierWithoutNds = false;
    // Each header field is set only when the file gives a usable value; otherwise the document
    // keeps what it had.
    if (Model.Header.Count() > 0) {
        const TStringList& H = Model.Header;
        // The supplier is searched for by id, then by code, then by name, each step only if the
        // one before found nothing. In each step the store's value is preferred to the supplier's,
        // and only the first non-empty one is tried.
        int64_t org = OrgById(db, ImportMakeInvoiceFirstOf(H, {K::Store, K::Supplier}));
        if (!org) {
            const QString code = ImportMakeInvoiceFirstOf(H, {K::StoreCode, K::SupplierCode});
            if (!code.isEmpty())
                org = IdOf(db, QStringLiteral("select id from orgs where code = :code or code1 = :code1"),
                           {{QStringLiteral("code"), Variant(code)}, {QStringLiteral("code1"), Variant(code)}});
        }
        if (!org) {
            const QString name = ImportMakeInvoiceFirstOf(H, {K::StoreName, K::SupplierName});
            if (!name.isEmpty())
                org = IdOf(db, QStringLiteral("select id from orgs where uppername = :name or name_norm = "
                                              "(select result from get_normalize_name_org(:name1))"),
                           {{QStringLiteral("name"), Variant(name.toUpper())}, {QStringLiteral("name1"), Variant(name)}});
        }
        if (org) {
            h.IDOrgs = org;
            // Needed later for the sale VAT: a zero purchase rate from a supplier working without
            // VAT is not carried over to the sale.
            if (DM()) supplierWithoutNds = TDMLookups(DM()).IsWithoutNDS(false, org);
        }
        if (h.IDOrgs) {
            int64_t consignor = OrgById(db, H.Values(K::Store).trimmed());
            const QString code = H.Values(K::StoreCode).trimmed();
            if (!consignor && !code.isEmpty()) {
                // The code is accepted only among organisations whose parent is this supplier,
                // since different suppliers may use the same codes. The table of external codes is
                // asked next, and the name comes last.
                consignor = IdOf(db, QStringLiteral("select id from orgs where (code = :code or code1 = :code1) and "
                                                    "id_parent_org = :id"),
                                 {{QStringLiteral("code"), Variant(code)}, {QStringLiteral("code1"), Variant(code)},
                                  {QStringLiteral("id"), Variant(h.IDOrgs)}});
                if (!consignor && DM()) consignor = TDMLookups(DM()).GetIDInternalFromExternalORGCode(h.IDOrgs, code, QString());
            }
            const QString name = H.Values(K::StoreName).trimmed();
            if (!consignor && !name.isEmpty())
                consignor = IdOf(db, QStringLiteral("select id from orgs where upper(name) = :name or name_norm = "
                                                    "(select result from get_normalize_name_org(:name1))"),
                                 {{QStringLiteral("name"), Variant(name.toUpper())}, {QStringLiteral("name1"), Variant(name)}});
            // A consignor equal to the supplier is not recorded as a separate one.
            if (consignor && consignor != h.IDOrgs) h.IDOrgsConsignor = consignor;
        }
        QString number = H.Values(K::Number).trimmed();
        const QString docCode = H.Values(K::DocCode).trimmed();
        // The document code stands in for a missing number; otherwise it is appended if it
        // differs. Number "123" with code "A7" gives "123 (A7)".
        if (!docCode.isEmpty()) {
            if (number.isEmpty())
                number = docCode;
            else if (number != docCode)
                number += QStringLiteral(" (") + docCode + QLatin1Char(')');
        }
        if (!number.isEmpty()) h.NumberDocOrgs = number;
        const bool checkFactura = ini && ini->ImportInvoiceCheckFacturaNumber();
        // A missing or unreadable date comes back as 0 and leaves the document's date unchanged.
        const TDateTime date = StrToDateProtected(H.Values(K::Date).trimmed(), 0);
        if (date != 0) {
            h.DateDocOrgs = date;
            if (checkFactura) h.DateFactOrgs = date;
        }
        const TDateTime pay = StrToDateProtected(H.Values(K::PayDeadline).trimmed(), 0);
        if (pay != 0) h.PayDeadline = pay;
        const QString factura = H.Values(K::Factura).trimmed();
        // The file's own factura number wins. Without one, the setting that also copies the
        // document date makes the document number serve as the factura number.
        if (!factura.isEmpty())
            h.NumberFactOrgs = factura;
        else if (checkFactura)
            h.NumberFactOrgs = h.NumberDocOrgs;
        // Blank text does not erase what the document holds, while other text is copied as it is,
        // with its outer spaces.
        auto text = [&](const QString& key, QString& target) {
            const QString v = H.Values(key);
            if (!v.trimmed().isEmpty()) target = v;
        };
        text(K::SupplierAdv, h.InfoOrg);
        text(K::AgentAdv, h.InfoStorage);
        text(K::ReasonAdv, h.InfoReason);
        // The request is more than information: when it is filled, the document reason is set from
        // the settings and the pricing by alternative groups is left out.
        text(K::Request, h.InfoPreq);
    }

    // 11. Rows.
    const bool isNdsOut = ini && ini->IsNDSOut();
    // Above 0 this is one sale rate for all taxed goods, 0 means no sale VAT, and below 0 the rate
    // is chosen row by row. Without settings the last case applies.
    const int ndsValueOut = ini ? ini->NDSValueOut() : -1;
    const bool equalNds = ini && ini->EqualNDS();
    const double equalPercent = ini ? ini->EqualCensPercent() : 0;
    const bool markingForGtin = ini && ini->ImportInvoiceSetIsMarkingForGTIN();
    std::optional<TDMLookups> lk;
    if (DM()) lk.emplace(DM());
    TDataSet& s = Model.Table;
    TDataSet& t = Doc.TaThis;
    // The three readers treat a missing column like an empty one, so files with different sets of
    // columns pass through the same code. Where a real zero matters, isNull has to be asked as
    // well, because num gives 0 for both.
    auto num = [&](const char* n) {
        const TField* f = s.FindField(QString::fromLatin1(n));
        return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    auto str = [&](const char* n) {
        const TField* f = s.FindField(QString::fromLatin1(n));
        return f ? f->AsString() : QString();
    };
    auto isNull = [&](const char* n) {
        const TField* f = s.FindField(QString::fromLatin1(n));
        return !f || f->IsNull();
    };
    auto goodsExists = [&](int64_t id) {
        return id && IdOf(db, QStringLiteral("select id from goods where id = :id"), {{QStringLiteral("id"), Variant(id)}}) != 0;
    };
    Doc.BeginReads();
    struct TReads {
        TInInvoiceDoc& D;
        ~TReads() { D.EndReads(); }
    } reads{Doc};
    // The loop moves through the caller's table, so its position is remembered and restored by
    // TSource if that row number still exists.
    const int bookmark = s.RecNo();
    s.DisableControls();
    struct TSource {
        TDataSet& S;
        int Rec;
        ~TSource()
        {
            if (Rec > 0 && Rec <= S.RecordCount()) S.SetRecNo(Rec);
            S.EnableControls();
        }
    } source{s, bookmark};
    // The goods of the last invoice row made, or 0 when the row before was skipped. The reset
    // keeps a continuation from attaching itself to goods further up.
    int64_t previous = 0;
    for (s.First(); !s.Eof(); s.Next()) {
        const int64_t goods = s.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
        // A row with neither goods, name nor form. With DuplicateRows it continues the row above:
        // after a row of goods 5, a bare row with its own quantity becomes a second row of goods
        // 5.
        const bool bare = goods == 0 && str("NAME").trimmed().isEmpty() && str("Form").trimmed().isEmpty();
        const bool exists = goodsExists(goods);
        const bool continuation = Model.DuplicateRows && bare && previous != 0;
        if (!exists && !continuation) {
            previous = 0;
            continue;
        }
        const int64_t rowGoods = exists ? goods : previous;
        // 1. A continuation (or the same goods again) starts from a copy of the invoice row before.
        const bool duplicate = (Model.DuplicateRows && goods == previous && previous != 0) || bare;
        std::vector<Variant> copy;
        if (duplicate && !t.IsEmpty()) {
            t.Last();
            // The values are taken before AppendRow, which moves the table to the new row.
            for (int i = 0; i < t.FieldCount(); ++i) copy.push_back(t.Fields(i)->Value());
        }
        Doc.AppendRow();
        for (int i = 0; i < int(copy.size()); ++i) {
            TField* f = t.Fields(i);
            const QString n = f->FieldName().toUpper();
            // The keys must stay the new row's own and the mark count starts again. Calculated and
            // lookup fields are left out, and null values leave what AppendRow put there.
            if (n == QLatin1String("IDPRIMARY") || n == QLatin1String("ID") || n == QLatin1String("MARKS_COUNT") ||
                f->FieldKind() != fkData || copy[size_t(i)].IsNull())
                continue;
            f->SetValue(copy[size_t(i)]);
        }
        t.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(rowGoods);
        // 2. The VAT rate.
        int goodsNds = 0;
        {
            const Variant v = ImportSqlValue(db, false, QStringLiteral("select nds from goods where id = :id"),
                                             {{QStringLiteral("id"), Variant(rowGoods)}});
            goodsNds = v.IsEmptyOrNull() ? 0 : v.ToInt();
        }
        // The goods' own rate is the fallback. The file's rate replaces it, and failing that a
        // rate derived from the VAT sum, if there is a quantity and at least one unit price.
        int rate = goodsNds;
        TImportPriceSource src{num("PRICE"), num("PRICE_WO_NDS"), num("PRICE_W_NDS"), num("SUMMARY_WO_NDS"), num("SUMMARY"),
                               num("QUANTITY")};
        if (!isNull("NDS"))
            rate = ImportNdsToPercent(num("NDS"));
        else if (!isNull("SUMMARY_NDS") && src.Quantity != 0 && (src.Price != 0 || src.PriceWoNds != 0 || src.PriceWNds != 0))
            rate = ImportRateFromVatSum(src, num("SUMMARY_NDS"), isNdsOut);
        t.FieldByName(QStringLiteral("NDS"))->SetAsInteger(rate);
        // 3. Barcode.
        if (!str("BARCODE").isEmpty()) t.FieldByName(QStringLiteral("BarCode"))->SetAsString(str("BARCODE"));
        // 4. The sale VAT group.
        int ndsOut = 0;
        if (ndsValueOut > 0)
            ndsOut = goodsNds != 0 ? ndsValueOut : 0;
        else if (ndsValueOut < 0) {
            // With equal rates the sale takes the purchase rate, except for a zero rate from a
            // supplier without VAT. Then the file's NDS_OUT decides, and after it the lookup by
            // barcode, or the goods' rate when there is no data module.
            if (equalNds && (!supplierWithoutNds || rate != 0))
                ndsOut = rate;
            else if (!isNull("NDS_OUT"))
                ndsOut = ImportNdsToPercent(num("NDS_OUT"));
            else
                ndsOut = lk ? lk->GetNDSFromProducerBarcodes(str("BARCODE"), goodsNds) : goodsNds;
        }
        if (lk) ndsOut = lk->CheckFixNDSOut(ndsOut);
        t.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(ndsOut);
        // 5. and 6. Prices and codes.
        const Currency price = ImportRowPrice(src, rate, isNdsOut);
        t.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(price);
        // A sale price of 0 given by the file is still a price and is set; only a null one is left
        // for CheckCenaInPrihod below. A registry price of 0, by contrast, counts as not given.
        if (!isNull("PRICE_OUT")) t.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromDouble(num("PRICE_OUT")));
        if (num("PRICE_REGISTRY") != 0)
            t.FieldByName(QStringLiteral("PRICE_REGISTRY"))->SetAsCurrency(Currency::FromDouble(num("PRICE_REGISTRY")));
        if (!str("GTIN").isEmpty()) t.FieldByName(QStringLiteral("GTIN"))->SetAsString(str("GTIN"));
        // 7. Every other column of the same name.
        for (int i = 0; i < s.FieldCount(); ++i) {
            TField* from = s.Fields(i);
            // Null columns are passed over, so a continuation keeps the values copied from the row
            // above wherever the file is silent.
            if (from->IsNull() || OwnColumns().contains(from->FieldName().toUpper())) continue;
            TField* to = t.FindField(from->FieldName());
            if (!to || to->FieldKind() != fkData) continue;
            // A zero date stands for no date and must not overwrite the field.
            if ((from->DataType() == ftDate || from->DataType() == ftDateTime) && from->AsDateTime() == 0) continue;
            to->SetValue(from->Value());
        }
        // 8. The quantity less the refused one.
        TRational q = TRational::Create(src.Quantity - num("QUANTITY_REFUSED"), 6);
        q.Normalize();
        t.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(q.Numerator);
        t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(q.Denominator > 0 ? q.Denominator : 1);
        // 9. The producer's price.
        const double factor = InInvoiceVatFactor(rate);
        // When the invoice's prices include VAT the value is divided by the row's factor: 110 at a
        // factor of 1.1 gives 100. Otherwise it passes unchanged.
        auto withoutVat = [&](double v) { return isNdsOut ? v : v / factor; };
        // The file's price comes first, then the one with VAT, then one worked back from the
        // markup, and last the estimate from the purchase price if the model allows it. A price of
        // 100 without VAT and a markup of 25 percent gives 100 / 1.25 = 80. A markup of -100 is
        // excluded because its divisor would be 0.
        double first = num("PRICE_FIRST");
        if (first == 0) {
            if (!isNull("PRICE_FIRST_W_NDS"))
                first = znRoundTo(withoutVat(num("PRICE_FIRST_W_NDS")), -2);
            else if (!isNull("PERCENT_FIRST") && num("PERCENT_FIRST") != -100 && price.ToDouble() != 0)
                first = znRoundTo(withoutVat(price.ToDouble()) / (1 + num("PERCENT_FIRST") / 100), -2);
            else if (Model.FirstPrice) {
                // The configured percentage is added to the purchase price without VAT, so 100
                // with 5 percent gives 105. The script may then replace this figure.
                first = znRoundTo(withoutVat(price.ToDouble()) * (1 + equalPercent / 100), -2);
                if (lk) first = lk->GetEqualPricesFromScript(rowGoods, Currency::FromDouble(first), price, rate).ToDouble();
            }
        }
        // When nothing gave a price, the field keeps its value, which may come from the copied
        // row.
        if (first != 0) t.FieldByName(QStringLiteral("PRICE_FIRST"))->SetAsCurrency(Currency::FromDouble(first));
        // 11. The producer from the goods.
        if (t.FieldByName(QStringLiteral("ID_PRODUCERS"))->AsLargeInt() == 0) {
            const int64_t p = IdOf(db, QStringLiteral("select id_producers from goods where id = :id"),
                                   {{QStringLiteral("id"), Variant(rowGoods)}});
            if (p) t.FieldByName(QStringLiteral("ID_PRODUCERS"))->SetAsLargeInt(p);
        }
        // 12. Further supplier prices.
        QString adv = str("ADV_PRICES_IN").trimmed();
        // The ready list has priority; otherwise it is put together from the ten numbered columns,
        // leaving out zeros. Decimal commas become points, and ";" separates the prices.
        if (adv.isEmpty()) {
            QStringList parts;
            for (int i = 1; i <= 10; ++i) {
                const double v = num(QStringLiteral("Adv_Price_In%1").arg(i).toLatin1().constData());
                if (v != 0) parts << FormatFloat(QStringLiteral("#.00##"), v).replace(QLatin1Char(','), QLatin1Char('.'));
            }
            adv = parts.join(QLatin1Char(';')).trimmed();
        }
        if (!adv.isEmpty()) t.FieldByName(QStringLiteral("AdvPricesIn"))->SetAsString(adv);
        // 14. Marked goods.
        int marking = int(num("IsMarking"));
        // A GTIN marks the goods only if the setting says so and the file has not set the mark
        // itself.
        if (marking == 0 && markingForGtin && !str("GTIN").isEmpty()) marking = 1;
        t.FieldByName(QStringLiteral("IsMarking"))->SetAsInteger(marking);
        t.FieldByName(QStringLiteral("ISOSU"))->SetAsInteger(int(num("IsOSU")));
        // 15. The row completes itself (the batch data, the registered price, rejected series).
        Doc.SetRecord();
        // SetRecord fills the goods' own values; the file's price and rate stand.
        t.FieldByName(QStringLiteral("NDS"))->SetAsInteger(rate);
        // The price was computed with the rate restored just above, so both have to be put back
        // together.
        t.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(price);
        if (isNull("PRICE_OUT")) Doc.CheckCenaInPrihod(true);
        // 16. Marks (the row counts its own, not those of the row it was copied from).
        const QString marksText = str("MARKS_BARCODES").trimmed();
        // Set to 0 after SetRecord and before the first post, so that the count starts from
        // nothing when AddMark runs for each mark parsed from the text.
        t.FieldByName(QStringLiteral("MARKS_COUNT"))->SetAsInteger(0);
        Doc.PostRow();
        if (!marksText.isEmpty()) {
            for (const TImportMark& m : ParseImportMarks(marksText)) Doc.AddMark(m.Barcode, m.Sgtin, m.Sscc);
            Doc.PostRow();
        }
        // 17. The goods take the file's MNN.
        const QString mnn = str("MNN").trimmed();
        // "is distinct from" also matches goods whose MNN is null, which "<>" would miss, and
        // leaves goods that already have this MNN unwritten.
        if (checkMnn && !mnn.isEmpty())
            ImportSql(db, true, QStringLiteral("update goods set mnn = :mnn where id = :id and mnn is distinct from :mnn1"),
                      {{QStringLiteral("mnn"), Variant(mnn)}, {QStringLiteral("id"), Variant(rowGoods)},
                       {QStringLiteral("mnn1"), Variant(mnn)}});
        // Set to the goods actually used, so several bare rows in succession all continue the same
        // goods.
        previous = rowGoods;
    }
    // 12. Goods division, the caption and the changed mark.
    if (autoDivide && Hooks.GoodsDivide) Hooks.GoodsDivide();
    // Marks the document as changed, since it has been filled by code and not by the user's
    // typing.
    Doc.DocIsChanged = true;
    if (!noDialog && Hooks.Inform) Hooks.Inform(QStringLiteral("Процедура формирования накладной завершена"), QStringLiteral("Генерация накладной"));
    // 13. The document reason from the settings when a request is given.
    if (!h.InfoPreq.trimmed().isEmpty() && ini) {
        // The reason for requests is preferred, then the one for generated documents. A code that
        // is empty or no number gives 0 and leaves the reason as it was.
        QString code = ini->InfoPreqInDocReason().trimmed();
        if (code.isEmpty()) code = ini->AutoGenInDocReason().trimmed();
        const int64_t reason = StrToInt64Protected(code);
        if (reason) h.IDDocReasons = reason;
    }
    if (Hooks.Filled) Hooks.Filled();
    // 15. Pricing by the alternative groups when so configured (no request given).
    if (ini && ini->AutoPricesAfterImportInvoice() == 1 && h.InfoPreq.trimmed().isEmpty() &&
        (Doc.NoDialog || confirm(QStringLiteral("Расценить товар в накладной по альт.группам (вариант 1)?")))) {
        TInInvoicePricing(Doc).PriceByAltGroups(1);
        // Filled is called a second time because the pricing has run since the first call.
        if (Hooks.Filled) Hooks.Filled();
        if (!Doc.NoDialog && Hooks.Inform)
            Hooks.Inform(QStringLiteral("Расценка по альт.группам (вариант 1) произведена"), QStringLiteral("Импорт накладной"));
    }
    return true;
}
