/*
 * Reads and writes named database variables as integers, with flags stored as 0 and 1. Getters go
 * through ReadInt, which substitutes a default for unusable text, and setters through WriteInt,
 * which checks the range before storing. The object itself keeps no values between calls.
 */
#include "datamodule/DbVarsAccess.h"

#include "core/Exceptions.h"
#include "settings/DbVars.h"

// Blank text and text that ToInt64 rejects with an Exception both give Default, so a damaged value
// does not stop the caller. The limits of the setters are not applied here.
int64_t TDBVarsAccess::ReadInt(const char* Name, int64_t Default) {
    const Variant v = GET_DB_VARS(m_db, QString::fromLatin1(Name));
    if (v.IsEmptyOrNull() || v.ToString().trimmed().isEmpty()) return Default;
    try {
        return v.ToInt64();
    } catch (const Exception&) {
        return Default;
    }
}

// Both limits are inclusive, and the check comes before the store, so a refused value leaves the
// variable as it was: for BS_FIND_PERCENT 100 is stored and 101 throws.
void TDBVarsAccess::WriteInt(const char* Name, int64_t Value, int64_t Min, int64_t Max) {
    if (Value < Min || Value > Max)
        throw ERangeError(QStringLiteral("Недопустимое значение %1 переменной %2 (допустимо от %3 до %4)")
                              .arg(Value)
                              .arg(QString::fromLatin1(Name))
                              .arg(Min)
                              .arg(Max));
    SET_DB_VARS(m_db, QString::fromLatin1(Name), Variant(Value));
}

int TDBVarsAccess::GetBadSeriesFindPercent() { return int(ReadInt("BS_FIND_PERCENT", 0)); }
void TDBVarsAccess::SetBadSeriesFindPercent(int Value) { WriteInt("BS_FIND_PERCENT", Value, 0, 100); }
int TDBVarsAccess::GetRegistryPricesAlgorithm() { return int(ReadInt("REGISTRYPRICESALGORITHM", 0)); }
void TDBVarsAccess::SetRegistryPricesAlgorithm(int Value) { WriteInt("REGISTRYPRICESALGORITHM", Value, 0, 4); }
int64_t TDBVarsAccess::GOODS_PRICES_ONLY_STORAGE() { return ReadInt("GOODS_PRICES_ONLY_STORAGE", 0); }
void TDBVarsAccess::SetGOODS_PRICES_ONLY_STORAGE(int64_t Value) {
    // With INT64_MAX as the upper limit, only negative values are refused.
    WriteInt("GOODS_PRICES_ONLY_STORAGE", Value, 0, INT64_MAX);
}
int TDBVarsAccess::GOODS_PRICES_CARDS_PRIORITY() { return int(ReadInt("GOODS_PRICES_CARDS_PRIORITY", 0)); }
void TDBVarsAccess::SetGOODS_PRICES_CARDS_PRIORITY(int Value) { WriteInt("GOODS_PRICES_CARDS_PRIORITY", Value, 0, 3); }
int TDBVarsAccess::GOODS_REGISTRIES_AUTO() { return int(ReadInt("GOODS_REGISTRIES_AUTO", 0)); }
void TDBVarsAccess::SetGOODS_REGISTRIES_AUTO(int Value) { WriteInt("GOODS_REGISTRIES_AUTO", Value, 0, 1); }
bool TDBVarsAccess::BS_REPEAL_NEED_CONFIRM() { return ReadInt("BS_REPEAL_NEED_CONFIRM", 0) != 0; }
void TDBVarsAccess::SetBS_REPEAL_NEED_CONFIRM(bool Value) { WriteInt("BS_REPEAL_NEED_CONFIRM", Value ? 1 : 0, 0, 1); }
bool TDBVarsAccess::DB_FILES_LOGGING() { return ReadInt("DB_FILES_LOGGING", 0) != 0; }
void TDBVarsAccess::SetDB_FILES_LOGGING(bool Value) { WriteInt("DB_FILES_LOGGING", Value ? 1 : 0, 0, 1); }
bool TDBVarsAccess::ORGS_AUTO_CREATE_BARCODE() { return ReadInt("ORGS_AUTO_CREATE_BARCODE", 0) != 0; }
void TDBVarsAccess::SetORGS_AUTO_CREATE_BARCODE(bool Value) {
    WriteInt("ORGS_AUTO_CREATE_BARCODE", Value ? 1 : 0, 0, 1);
}
int TDBVarsAccess::CntStorages() {
    // The default covers a blank variable and the test below a stored 0 or negative number, so
    // callers can rely on a count of one or more.
    const int64_t n = ReadInt("CNT_STORAGES", 1);
    return n < 1 ? 1 : int(n);
}
int TDBVarsAccess::STID() { return int(ReadInt("STID", 0)); }
int TDBVarsAccess::STID_MAIN() { return int(ReadInt("STID_MAIN", 0)); }
