#pragma once
// The batch choice without a window: the batch-choice query of the storage
// (run on its own attachment like the picker's) and a choice step given as a
// function, which sets THQUANTITY on the rows it takes. Scripts, the
// benchmark and the tests choose through it.
#include "cash/CashModel.h"

#include <functional>

class TMyDBIniFile;

class TCashQueryChoice : public ICashBatchChoice {
public:
    // Ini: the shared settings the query reads (through their cache); none:
    // read afresh from DB at each load.
    explicit TCashQueryChoice(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr) : m_db(DB), m_ini(Ini) {}
    // Returns true for Ok; without it Choose answers false (cancelled).
    std::function<bool(TDataSet& Rows)> OnChoose;
    void Load(int64_t Storage, int CodeType, const QString& Code) override;
    bool HasRecords() override;
    bool HasMultiRecords() override;
    bool HasDivNum() override;
    bool Choose() override { return OnChoose ? OnChoose(m_rows) : false; }
    TDataSet& Rows() override { return m_rows; }
    TClientDataSet& Data() { return m_rows; }

private:
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TClientDataSet m_rows;
};

// Sets the chosen quantity of the current row of a choice (THQUANTITY and its denominator).
void SetChoiceQuantity(TDataSet& Rows, const TRational& Q);
