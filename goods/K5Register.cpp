/*
 * Turns a foreign name into a directory id in two stages: the database lookup of GetCode, then, if
 * that finds nothing, a modal search window. Registration runs both on the current field values,
 * leaves the id in ResultCode and maps the window's answer to a REGresult. The window comes from
 * one factory shared by the whole program; until it is set, unmatched names give rgPass.
 */
#include "goods/K5Register.h"

#include "core/Exceptions.h"
#include "datamodule/DataModule.h"

namespace {
std::function<TFindCodeDialogBase*(TK5Register*)>& factory() {
    static std::function<TFindCodeDialogBase*(TK5Register*)> f;
    return f;
}
Variant orNull(const QString& s) {
    const QString t = s.trimmed();
    return t.isEmpty() ? Variant() : Variant(t);
}
}  // namespace

void SetFindCodeDialogFactory(std::function<TFindCodeDialogBase*(TK5Register*)> Factory) {
    factory() = std::move(Factory);
}

TK5Register::TK5Register(QObject* Owner) : QObject(Owner) {}

TK5Register::~TK5Register() {
    // The QPointer turns null once the window has been destroyed elsewhere, so it is not deleted
    // twice.
    if (FFindFormObject) delete FFindFormObject.data();
}

TFindCodeDialogBase* TK5Register::FindForm() const { return FFindFormObject ? FFindForm : nullptr; }

QString TK5Register::EffectiveName() const {
    if (NameValue.isEmpty() && RegisterType == gtProducer) return NameProducerValue;
    if (NameValue.isEmpty() && RegisterType == gtCountry) return NameCountryVAlue;
    return NameValue;
}

// The values are positional and must follow the parameters of FindIDSQL for the type: five for
// goods, two for a producer, one otherwise. Blank optional values go as NULL.
QString TK5Register::GetCode() {
    TVariantDynArray values{Variant(EffectiveName())};
    if (RegisterType == gtGoods)
        values = {Variant(EffectiveName()), orNull(NameProducerValue), orNull(NameCountryVAlue), orNull(BarcodeValue),
                  orNull(GTINValue)};
    else if (RegisterType == gtProducer)
        values.push_back(orNull(NameCountryVAlue));
    const Variant r = DM()->QueryValue(FindIDSQL(RegisterType), values);
    ResultCode = r.IsNull() ? QString() : r.ToString();
    return ResultCode;
}

REGresult TK5Register::Registration() {
    ResultIsAutoOk = false;
    ResultCode.clear();
    MissedValue = 0;
    if (!GetCode().isEmpty()) {
        ResultIsAutoOk = true;
        return DialogResult = rgOk;
    }
    if (EffectiveName().trimmed().isEmpty() || NoDialog || !factory()) return DialogResult = rgPass;
    if (!FindForm()) {
        FFindForm = factory()(this);
        FFindFormObject = FFindForm->AsObject();
    }
    TFindCodeDialogBase* f = FFindForm;
    // The window is reused between rows, so the current row is handed over and searched before
    // each showing.
    f->SetFields();
    f->Find();
    const int mr = f->Execute();
    switch (mr) {
    case 1:
        ResultCode = f->FID;
        if (f->SaveInGlossaryResult) SaveInGlossary();
        return DialogResult = rgOk;
    case 2: return DialogResult = rgStop;
    case 5: return DialogResult = rgPass;
    case 250: return DialogResult = rgMiss;
    case 260:
        IsBadCommentResult = f->IsBadCommentResult;
        return DialogResult = rgBad;
    default: return DialogResult = rgNone;
    }
}

// Positional values, the id last: goods send name, producer, country, id; a producer name,
// country, id; other types name, id.
void TK5Register::SaveInGlossary() {
    const QString name = EffectiveName().trimmed();
    if (name.isEmpty()) return;
    TVariantDynArray values{Variant(name)};
    if (RegisterType == gtGoods) values.push_back(orNull(NameProducerValue));
    if (RegisterType == gtGoods || RegisterType == gtProducer) values.push_back(orNull(NameCountryVAlue));
    values.push_back(Variant(ResultCode.toLongLong()));
    // one statement in a transaction of its own: committed, or rolled back
    // with the error passed on to the importer
    Variant none;
    DM()->ExecSQL(SaveGlossarySQL(RegisterType), values, none);
}
