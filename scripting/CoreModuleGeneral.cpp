// The general module's barcode, case and date-text functions
// (categories "Barcodes /Kelmor" and "DateTime /Kelmor"), and the
// conversion kinds of ConversionString.
#include "core/Ean13.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/TextScan.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"

namespace {

using H = TfsMethodHelper;


const TCoreScriptTable& BarcodeTable()
{
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("Barcodes /Kelmor"), {
        {"function GZCodeEAN13_A(Const S : String): String", "Returns Code String for barcode Code EAN13",
         [](H& h) -> Variant { return EncodeEAN13ForFont(CoreStr(h, 0)); }},
        {"function CorrectBarCode(const BarCode: string; Trim13: boolean; Add13 :boolean; OnlyDigits: Boolean;TrimNullsBefore :boolean): string",
         "Correct barcode",
         [](H& h) -> Variant {
             return CorrectBarCode(CoreStr(h, 0), CoreArg(h, 1).ToBool(), CoreArg(h, 2).ToBool(), CoreArg(h, 3).ToBool(), CoreArg(h, 4).ToBool());
         }},
        {"function BarcodeAdd13(const Barcode :string):string", "Get barcode with 13-th",
         [](H& h) -> Variant { return BarcodeAdd13(CoreStr(h, 0)); }},
    });
    return table;
}

// Registered only when missing, as the engine may know them.
const TCoreScriptTable& DateTable()
{
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("DateTime /Kelmor"), {
        {"function FirstUpperCase(const value :String) :string", "Перевести первую букву в большой регистр",
         [](H& h) -> Variant { return FirstUpperCase(CoreStr(h, 0)); }},
        {"function ReverseCase(const Value: string): string", "Перевернуть регистр в строке",
         [](H& h) -> Variant { return ReverseCase(CoreStr(h, 0)); }},
        {"function DateTimeToUTCString(Value :TDAteTime; UseOffset :boolean = true) :string", "Вывести дату и время по ГОСТ Р 7.0.64—2018.",
         [](H& h) -> Variant { return DateTimeToUTCString(CoreArg(h, 0).ToDateTime(), CoreBool(h, 1, true)); }},
        {"function DateToUTCString(pDate: TDateTime): string", "Вывести дату в формате UTC (SQL понимает такой формат)",
         [](H& h) -> Variant { return UTCDateToStr(CoreArg(h, 0).ToDateTime()); }},
        {"function UTCDateToStr(Value :TDAteTime; UseOffset :boolean = true) :string", "Синоним DateToUTCString",
         [](H& h) -> Variant { return UTCDateToStr(CoreArg(h, 0).ToDateTime(), CoreBool(h, 1, true)); }},
    });
    return table;
}

// The general module: the rest of its vocabulary joins as it is built.
class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        BarcodeTable().RegisterOn(s);
        RegisterConversionTypes(s);
        DateTable().RegisterOn(s);
    }
};

}  // namespace

void RegisterConversionTypes(TfsScript* s)
{
    if (!s->HasType(QStringLiteral("ConversionTypes")))
        s->AddEnum(QStringLiteral("ConversionTypes"), QStringLiteral("ctAnsi2OEM, ctNone, ctOem2ANSI, ctAnsi2Koi8,ctKoi82Ansi,"
                                                                     "ctAnsi2UTF8,ctUTF82Ansi,ctUTF82String,ctString2UTF8"));
}

TfsRTTIModule* CreateGeneralScriptModule(TfsScript* s) { return new Tcallmethodclass(s); }
