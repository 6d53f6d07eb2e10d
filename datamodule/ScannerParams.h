#pragma once
// The parameters of the barcode scanner taken from the local settings. The
// scanner driver (keyboard wedge or serial port) reads this object.
class TAppIniFile;

struct TBarCodeScanerParams {
    bool TrimThirteenthSymbol = false;
    bool TrimZeroes = false;
    bool AddLeadedZeroIf12Symbols = false;
    int PrefixCode1 = -1, PrefixCode2 = -1, PrefixCode3 = -1;  // character codes, -1 unused
    int PostFixCode1 = -1, PostFixCode2 = -1, PostFixCode3 = -1;
    int ScanerType = 0;  // 0 none, 1 keyboard, 2 serial
    bool KBConvertRu2En = false;
    bool KBConvertCapsLock = false;
    int Comport = 0;
    int ComBaudRate = 9600;
    int Timeout = 100;
    bool Active = false;  // keyboard or serial
};

// The program's scanner parameters.
TBarCodeScanerParams& BarCodeScaner();
// Sets Params from the local settings; an error shows the alert headed
// "Ошибка установки параметров сканера" and leaves the scanner inactive.
// False on an error.
bool Checkscanerparams(TAppIniFile* LocalIni, TBarCodeScanerParams& Params = BarCodeScaner());
