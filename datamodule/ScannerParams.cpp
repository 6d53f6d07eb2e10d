/*
 * Fills a scanner parameter struct from the local settings, by default the single process-wide one
 * that BarCodeScaner creates on first use and returns by reference.
 */
#include "datamodule/ScannerParams.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "settings/AppIniFile.h"

TBarCodeScanerParams& BarCodeScaner()
{
    static TBarCodeScanerParams params;
    return params;
}

bool Checkscanerparams(TAppIniFile* LocalIni, TBarCodeScanerParams& Params)
{
    try {
        if (!LocalIni)
            throw Exception(QStringLiteral("Не заданы локальные настройки"));
        // Values are gathered in a temporary, so an Exception midway leaves the old parameters in
        // Params with only Active switched off. On success the whole struct is replaced, and
        // fields not read here, such as TrimZeroes, return to their defaults.
        TBarCodeScanerParams p;
        p.TrimThirteenthSymbol = false;
        p.AddLeadedZeroIf12Symbols = LocalIni->BarcodeAddLeadedZeroIf12Symbols();
        p.PrefixCode1 = LocalIni->BarCodeHeader(1);
        p.PrefixCode2 = LocalIni->BarCodeHeader(2);
        p.PrefixCode3 = LocalIni->BarCodeHeader(3);
        p.PostFixCode1 = LocalIni->BarCodeTrailer(1);
        p.PostFixCode2 = LocalIni->BarCodeTrailer(2);
        p.PostFixCode3 = LocalIni->BarCodeTrailer(3);
        p.ScanerType = LocalIni->BarCodeScanerType();
        p.KBConvertRu2En = LocalIni->BarcodeScanerConvertRu2En();
        p.KBConvertCapsLock = LocalIni->BarcodeScanerConvertCapsLock();
        p.Comport = LocalIni->BarcodeScanerComport();
        p.ComBaudRate = LocalIni->BarcodeScanerComBAudrate();
        p.Timeout = LocalIni->BarcodeScanerTimeout();
        p.Active = p.ScanerType == 1 || p.ScanerType == 2;
        Params = p;
        return true;
    } catch (const Exception& e) {
        Params.Active = false;
        CreateHintE(e.Message(), QStringLiteral("Ошибка установки параметров сканера"));
        return false;
    }
}
