#pragma once
// Facts about incoming invoice rows: marks, marking, the field that routes a
// row to a register section, register device groups, row blocks.
#include "db/FbClient.h"

#include <QList>
#include <QString>

class TAppIniFile;

// What a register device group selector is tested against.
struct TDeviceGoodsFacts {
    QString Code;          // the goods code
    int Vat = 0;
    bool Marked = false;
    QList<int64_t> GroupIDs;  // the goods' groups
};
// One selector of a register device group: ":N<rate>", ":NDS<rate>" or
// "NDS:<rate>" by VAT; ":MARK"/":MARKS" for marked goods; a whole number is a
// goods group ID; a text with "%" or "*" is a mask of codes; any selector
// also picks the codes that begin with it.
bool DeviceGroupSelectorMatches(const QString& Selector, const TDeviceGoodsFacts& Facts);

class TIncomingRows {
public:
    explicit TIncomingRows(TFbDatabase* DB, TAppIniFile* LocalIni = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_local(LocalIni), m_tr(TR) {}

    int HasMarks(int64_t RowID);
    // The row's batch is marked (cards.ismarking is not 0).
    bool IsMarking(int64_t RowID);
    // The column named by the local OtdelNotNullFieldName is not null on the
    // row, else on its batch; false when neither table has it.
    bool IsNotNullFieldCard(int64_t RowID);
    // The first register device group (local settings) one of whose
    // selectors picks the row's goods; -1 when none.
    int FindGOODSInDeviceGroups(const QString& VatText, bool Marked, int64_t RowID);
    // The row's block is on (in_invoices_rows_block.isenabled = 1).
    bool BlockIsEnabled(int64_t RowID);
    // Sets the row's block: NewStatus 0/1, or -1 to switch it. Raises
    // "Не найден ID в составах приходных документов" for an unknown row.
    void ChangeInInvoicesRowsBlock(int64_t RowID, int NewStatus, TFbTransaction* TR = nullptr);

private:
    TFbDatabase* m_db;
    TAppIniFile* m_local;
    TFbTransaction* m_tr;
};
