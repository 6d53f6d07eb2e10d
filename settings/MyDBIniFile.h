#pragma once
// The shared settings of the shop: every workstation reads and writes them
// in the table INI through a database ini store. Every setting of
// SharedSettings.def has a typed getter and a setter that writes at once;
// GetProperty/SetProperty reach them by property name.
//
// Reads go through the store's cache and are safe from any thread (calls are
// serialised on one lock, so worker and HTTP-server threads may read while
// the GUI thread writes). The database event "ini updated" clears the cache
// (OnDatabaseEvent), so other workstations' changes are seen.
#include "core/IniFile.h"
#include "db/znDBUnify.h"
#include "settings/DBIniStores.h"
#include "settings/SettingsCatalog.h"

#include <QStringList>
#include <memory>
#include <mutex>

class TAppIniFile;

// The pricing values the whole process uses (filled by CheckTaxSummaryParams).
struct TTaxSummaryParams {
    int FirstPercentFormula = 0;
    int FirstPercentFormulaGNVLS = 0;
    int FirstNacenType = 2;
    bool IsLiveNeedPercEnabled = false;
    bool IsLiveNeedPercWHSStorages = false;
    int NacenType = 0;
    bool IsNDSOut = false;
    int RoundNDS = 0;
    int MaxOutPriceFromRegistryPriority = 0;
};
TTaxSummaryParams TaxSummaryParams();
void SetTaxSummaryParams(const TTaxSummaryParams& Params);

class TMyDBIniFile : public TCustomIniFile {
public:
    static constexpr const char* TableName = "INI";
    TMyDBIniFile(TFbDatabase* DB, TDBEngineType Engine = enFibPlus);
    ~TMyDBIniFile() override;
    QString ClassName() const override { return QStringLiteral("TMyDBIniFile"); }

    // The underlying store (its sections are read whole by the settings pages).
    TDBIniFile* FIniFile() const { return m_ini.get(); }
    TDBIniFile* IniFile() const { return m_ini.get(); }

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void ReadSection(const QString& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSectionValues(const QString& Section, TStrings& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override;
    bool ValueExists(const QString& Section, const QString& Ident) override;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
    TDateTime ReadDate(const QString& Section, const QString& Name, TDateTime Default) override;
    void WriteDate(const QString& Section, const QString& Name, TDateTime Value) override;
    TDateTime ReadDateTime(const QString& Section, const QString& Name, TDateTime Default) override;
    void WriteDateTime(const QString& Section, const QString& Name, TDateTime Value) override;

    void ClearCash();
    // Clears the cache on "ini updated"; other events are ignored.
    void OnDatabaseEvent(const QString& EventName);

    // The local settings consulted where a shared key falls back to the local
    // one (AppIniFile() unless set).
    void SetLocalIni(TAppIniFile* Ini) { m_local = Ini; }

#define ORV_SETTING(P, S, K, T, D, F) \
    ORV_SETTING_TYPE_##T P();          \
    void Set##P(ORV_SETTING_TYPE_##T Value);
#define ORV_SETTING_X ORV_SETTING
#include "settings/SharedSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X

    Variant GetProperty(const QString& Prop);
    void SetProperty(const QString& Prop, const Variant& Value);

    // ---- computed and indexed accessors (section "common" unless said)
    // C: Default, Main, DefaultSK, Diskont, Diskont1, Pension, VIP, Insurance,
    // Preq; P: "", BN, BN1, Sert.
    int64_t DocReasonFor(const QString& C, const QString& P);
    void SetDocReasonFor(const QString& C, const QString& P, int64_t Value);
    int64_t GetDocReasonFor(const QString& C, const QString& P = QString()) { return DocReasonFor(C, P); }
    int64_t DocReasonReturnFor(const QString& P);
    void SetDocReasonReturnFor(const QString& P, int64_t Value);
    double DocReasonPercent(const QString& C, const QString& P);
    void SetDocReasonPercent(const QString& C, const QString& P, double Value);
    double DocReasonPercentIsLiveneed(const QString& C, const QString& P);
    void SetDocReasonPercentIsLiveneed(const QString& C, const QString& P, double Value);
    TDateTime TimeMinDiscountFor(const QString& C);
    void SetTimeMinDiscountFor(const QString& C, TDateTime Value);
    TDateTime TimeMaxDiscountFor(const QString& C);
    void SetTimeMaxDiscountFor(const QString& C, TDateTime Value);
    QString CashDocReasonBarcodeFor(const QString& C, const QString& P);
    void SetCashDocReasonBarcodeFor(const QString& C, const QString& P, const QString& Value);
    QString GetCashDocReasonBarcodeFor(const QString& C, const QString& P) { return CashDocReasonBarcodeFor(C, P); }
    bool DisableFixDocReasonFor(const QString& C, const QString& P);
    void SetDisableFixDocReasonFor(const QString& C, const QString& P, bool Value);
    QString CashBtnCaption(const QString& Word);
    void SetCashBtnCaption(const QString& Word, const QString& Value);
    int CashNDSDepartment(int Rate);
    void SetCashNDSDepartment(int Rate, int Value);
    int GetCashNDSDepartment(int Rate) { return CashNDSDepartment(Rate); }
    // The rates that have a key in "cashndsdepartment", in the section's order.
    QList<int> CashNDSDepartmentArr();
    void CashNDSDepartmentClear();
    bool SkidkiDays(int Day);  // 1..7
    void SetSkidkiDays(int Day, bool Value);
    bool FixedDiscountsDays(int Day);
    void SetFixedDiscountsDays(int Day, bool Value);
    QString WayBillsGr(int I);
    void SetWayBillsGr(int I, const QString& Value);
    bool WayBillsUseCnt(int I);
    void SetWayBillsUseCnt(int I, bool Value);
    QString WayBillsUseCntFromAdvField(int I);
    void SetWayBillsUseCntFromAdvField(int I, const QString& Value);
    TDateTime LastSpeedDate(int64_t StorageID);
    void SetLastSpeedDate(int64_t StorageID, TDateTime Value);

    // The keys of "minusgroups", re-read on every call into one owned list.
    const QStringList& MinusGroups();
    QStringList& MinusGroupsList() { return m_minusGroups; }
    // The code begins with one of the entries.
    bool CodeInMinusGroups(const QString& Code);
    // Erases the section and writes every entry of MinusGroupsList() as key = value = entry.
    void SaveMinusGroups();

    // The later of MinDateSeeDoc and today - MinDAysSeeDoc + 1; 0 when neither is set.
    TDateTime CurrentMinDateSeeDoc();
    TDateTime CurrentMinDateSeeDoc(TDateTime Today);

    QString GetMDLPThumbPrint(int64_t OrgID);
    void SetMDLPThumbPrint(int64_t OrgID, const QString& Value);
    QString GetMDLPFilterStorageID() { return MDLPFilterStorageID(); }
    int GetMDLP416CheckOwner() { return MDLP416CheckOwner(); }

    // Copies the nine pricing settings into the process-wide values.
    void CheckTaxSummaryParams();

private:
    Variant readDef(int Index);
    void writeDef(int Index, const Variant& Value);
    int readMovedSleepKey(int Index, const QString& OldKey);
    double absPercent(const QString& Key, double Default);
    std::recursive_mutex m_lock;
    std::unique_ptr<TDBIniFile> m_ini;
    TAppIniFile* m_local = nullptr;
    QStringList m_minusGroups;
};
