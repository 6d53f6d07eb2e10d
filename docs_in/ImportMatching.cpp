#include "docs_in/ImportMatching.h"

#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "docs_in/ImportModel.h"
#include "goods/K5Register.h"

namespace {

QString Text(TDataSet& T, const char* Name) { return T.FieldByName(QString::fromLatin1(Name))->AsString(); }
bool IsNull(TDataSet& T, const char* Name) { return T.FieldByName(QString::fromLatin1(Name))->IsNull(); }

// The supplier names a thing the row has not matched yet (id or name missing).
bool Needs(TDataSet& T, const char* Text_, const char* Id, const char* MatchedName)
{
    return !Text(T, Text_).trimmed().isEmpty() && (IsNull(T, Id) || IsNull(T, MatchedName));
}

// Puts the matched id into the row and refreshes its matched names.
void Take(TImportInvoiceModel& M, const char* Id, const QString& Code)
{
    TDataSet& t = M.Table;
    t.Edit();
    const int64_t id = Code.trimmed().toLongLong();
    TField* f = t.FieldByName(QString::fromLatin1(Id));
    if (id) f->SetAsLargeInt(id);
    else f->SetAsVariant(Variant::Null());
    M.FillMatchedNames();
    t.Post();
}

}  // namespace

bool TImportMatching::MatchProducers()
{
    Stopped = false;
    Skipped.Producers = 0;
    TDataSet& t = m.Table;
    if (!t.Active()) return true;
    TK5Register reg;
    reg.RegisterType = gtProducer;
    reg.NoDialog = NoDialog;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!Needs(t, "NAME_PRODUCER", "ID_PRODUCERS", "NAME_PRODUCER_THIS")) continue;
        reg.NameValue = Text(t, "NAME_PRODUCER").trimmed();
        reg.NameCountryVAlue = Text(t, "NAME_COUNTRY").trimmed();
        const REGresult r = reg.Registration();
        if (r == rgOk) Take(m, "ID_PRODUCERS", reg.ResultCode);  // the country comes with the producer
        else if (r == rgPass) ++Skipped.Producers;
        else {
            Stopped = true;
            break;
        }
    }
    t.First();
    return !Stopped;
}

bool TImportMatching::MatchGoods()
{
    Stopped = false;
    Skipped.Goods = 0;
    TDataSet& t = m.Table;
    if (!t.Active()) return true;
    TK5Register reg;
    reg.RegisterType = gtGoods;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!IsNull(t, "ID_GOODS") && !IsNull(t, "NAME_THIS")) continue;
        reg.NameValue = (Text(t, "NAME").trimmed() + QLatin1Char(' ') + Text(t, "Form")).trimmed();
        reg.NDSValue = Text(t, "NDS_OUT");
        reg.PlaceCapValue = Text(t, "PLACE_CAP");
        reg.PriceValue = Text(t, "PRICE");
        reg.NameProducerValue = Text(t, "NAME_PRODUCER").trimmed();
        reg.NameCountryVAlue = Text(t, "NAME_COUNTRY").trimmed();
        reg.BarcodeValue = Text(t, "BARCODE");
        reg.GTINValue = Text(t, "GTIN");
        reg.NoDialog = true;
        REGresult r = reg.Registration();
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
    Stopped = false;
    Skipped.Certifiers = 0;
    Skipped.Analizers = 0;
    TDataSet& t = m.Table;
    if (!t.Active()) return true;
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
        for (t.First(); !t.Eof() && !Stopped; t.Next()) {
            if (!Needs(t, p.Name, p.Id, p.Matched)) continue;
            reg.NameValue = Text(t, p.Name).trimmed();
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

bool TImportMatching::MatchAll()
{
    return MatchProducers() && MatchGoods() && MatchCertifiers();
}
