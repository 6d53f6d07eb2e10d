#pragma once
// The workstation's local settings: a TznIniFile over the data folder's INI
// file, or over the "registry" store when the settings live there. Every
// setting of LocalSettings.def has a typed getter and a setter that writes
// at once; GetProperty/SetProperty reach them by property name.
//
// Reads are safe from any thread (the store is cached and locked); writes
// belong to the GUI thread, since some setters change process-wide formats.
#include "core/Currency.h"
#include "core/IniFile.h"
#include "settings/SettingsCatalog.h"

class TAppIniFile : public TznIniFile {
public:
    // FileName: the INI file (AsFile) or the registry path.
    TAppIniFile(const QString& FileName, bool AsFile = true);
    QString ClassName() const override { return QStringLiteral("TAppIniFile"); }

    // The file or registry path the running program uses: the "INI" value
    // of the command line, else the program's name + ".ini", in the data
    // folder; the registry key when the settings live in the "registry".
    static QString DefaultLocation(bool* AsFile = nullptr);

    // Applies what the store holds to the process: the wait-window and alert
    // positions, the formats that are stored, the temp folder, the decimal
    // form of quantities and the shared folder. The constructor runs it.
    void Load();

#define ORV_SETTING(P, S, K, T, D, F) \
    ORV_SETTING_TYPE_##T P();          \
    void Set##P(ORV_SETTING_TYPE_##T Value);
#define ORV_SETTING_X ORV_SETTING
#include "settings/LocalSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X

    // By property name (case ignored); raises for an unknown name.
    Variant GetProperty(const QString& Prop);
    void SetProperty(const QString& Prop, const Variant& Value);

    bool GetMDLPRRActive() { return MDLPRRActive(); }

    // ---- indexed settings
    int OtdelFor(const QString& Modifier, const QString& Payment);
    void SetOtdelFor(const QString& Modifier, const QString& Payment, int Value);
    int GetOtdelFor(int Modifier, int Payment) { return OtdelFor(QString::number(Modifier), QString::number(Payment)); }

    QString CashCheckDeviceGroup(int I);
    void SetCashCheckDeviceGroup(int I, const QString& Value);  // "" deletes the key
    QString GetCashCheckDeviceGroup(int I) { return CashCheckDeviceGroup(I); }
    QString CashReasonListGroup(int I);
    void SetCashReasonListGroup(int I, const QString& Value);  // "" deletes the key
    int CashSectionGroup(int I);
    void SetCashSectionGroup(int I, int Value);
    int GetCashSectionGroup(int I) { return CashSectionGroup(I); }
    int CashDeviceGroup(int I);
    void SetCashDeviceGroup(int I, int Value);
    int CashTaxTypeGroup(int I);
    void SetCashTaxTypeGroup(int I, int Value);  // <= 0 deletes the key
    int GetCashTaxTypeGroup(int I) { return CashTaxTypeGroup(I); }
    // Consecutive keys "CashCheckDeviceGroup0", "…1", ... that exist.
    int CashDeviceGroupCount();
    // The reason is among the codes (";" or "," separated) of group I.
    bool ReasonIsInDeviceGroups(int I, const QString& Reason);

    // Character codes 1..3; -1 for an unset place or an index outside 1..3.
    int BarCodeHeader(int I);
    int BarCodeTrailer(int I);
    // Store the three codes with the -1 places closed up.
    void SetBarCodeHeader(int C1, int C2, int C3);
    void SetBarCodeTrailer(int C1, int C2, int C3);

    TColor ColorBadSeriaFactor(int I);
    void SetColorBadSeriaFactor(int I, TColor Value);
    TColor ColorBadSeriaFactorBG(int I);
    void SetColorBadSeriaFactorBG(int I, TColor Value);

    QString MDLPThumbPrint(int64_t OrgID);
    void SetMDLPThumbPrint(int64_t OrgID, const QString& Value);
    QString GetMDLPThumbPrint(int64_t OrgID) { return MDLPThumbPrint(OrgID); }

    QString Sound(const QString& Name);
    void SetSound(const QString& Name, const QString& FileName);
    // Plays the sound stored for the event without waiting; false when none
    // is stored or it could not start ("Ошибка воспроизведения звука").
    bool PlaySound(const QString& Name);

    // ---- helpers
    // Colours for an ABC class ("A1", "A2", "A3", "A", "B", "C", "X"); an
    // unset colour leaves the given one.
    void GetABCColors(const QString& Name, TColor& Color, TColor& BG);
    // Money in the settings' own format.
    QString MyCurrToStr(Currency V);
    bool GetSummTextPunct() { return SummTextPunct(); }
    bool GetSummTextDigits() { return SummTextDigits(); }
    bool GetSummTextNullKop() { return SummTextNullKop(); }
    // The data folder's audio list.
    static QString GetAudioFilesFileName();
    // Sends the stored alert placement to the desktop alerts.
    void CheckHintsPosition();
    // Refreshes the shared folder of the process (the script engine adds its
    // "scripts" folder to the search path).
    void CheckSharedDirs();

private:
    Variant readDef(int Index);
    void writeDef(int Index, const Variant& Value);
    void setBarCodePlaces(const QString& Prefix, int C1, int C2, int C3);
};

// Appends ";" + SharedDir + "scripts\" to a script search path that lacks it.
QString AppendSharedScriptsPath(const QString& SearchPath, const QString& SharedDir);

// The run's local settings: the object set by SetAppIniFile, else one created
// on first use at TAppIniFile::DefaultLocation().
TAppIniFile* AppIniFile();
// Sets (or with nullptr drops) the run's local settings; the caller keeps
// ownership. Tests use it to run on a temporary file.
void SetAppIniFile(TAppIniFile* Ini);
// Frees the object AppIniFile created on first use, if any.
void FreeAppIniFile();
