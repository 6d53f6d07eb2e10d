#pragma once
// The database variables the settings pages and the price logic read through
// the data module, with their types and defaults. Empty values read as the
// default; out-of-range integers are refused when written.
#include <cstdint>

class TFbDatabase;

class TDBVarsAccess {
public:
    explicit TDBVarsAccess(TFbDatabase* DB) : m_db(DB) {}

    int GetBadSeriesFindPercent();               // BS_FIND_PERCENT, 0 when empty
    void SetBadSeriesFindPercent(int Value);
    int BadSeriesFindPercent() { return GetBadSeriesFindPercent(); }
    int GetRegistryPricesAlgorithm();            // REGISTRYPRICESALGORITHM, 0..4
    void SetRegistryPricesAlgorithm(int Value);
    int64_t GOODS_PRICES_ONLY_STORAGE();         // an organisation ID, 0 when empty
    void SetGOODS_PRICES_ONLY_STORAGE(int64_t Value);
    int GOODS_PRICES_CARDS_PRIORITY();           // 0..3
    void SetGOODS_PRICES_CARDS_PRIORITY(int Value);
    int GOODS_REGISTRIES_AUTO();                 // 0 or 1
    void SetGOODS_REGISTRIES_AUTO(int Value);
    bool BS_REPEAL_NEED_CONFIRM();
    void SetBS_REPEAL_NEED_CONFIRM(bool Value);
    bool DB_FILES_LOGGING();
    void SetDB_FILES_LOGGING(bool Value);
    bool ORGS_AUTO_CREATE_BARCODE();
    void SetORGS_AUTO_CREATE_BARCODE(bool Value);
    int CntStorages();                           // cnt_storages, at least 1
    int STID();                                  // this database's storage number
    int STID_MAIN();                             // the main database's, 0 when empty

private:
    int64_t ReadInt(const char* Name, int64_t Default);
    void WriteInt(const char* Name, int64_t Value, int64_t Min, int64_t Max);
    TFbDatabase* m_db;
};
