#pragma once
// The incoming invoice paired with an outgoing one: its rows are brought
// into step with the outgoing rows, row by row through ID_OUT_INVOICES_ROWS.
#include <QList>
#include <QPair>
#include <cstdint>
#include <functional>

class TDataSet;
class TDM;
struct IInterfaceInInvoiceFill;

struct TPairRules {
    bool Transfer = false;
    bool PerebrosPostCens = false;  // a transfer carries the supplier's price and VAT
    // The sale VAT of an incoming row: (goods, barcode, outgoing VAT, incoming VAT of the row).
    std::function<int(int64_t Goods, const QString& Barcode, int OutNDS, int InNDS)> SaleNDS;
};

// The first incoming invoice that holds a pair of one of the rows, and its
// storage; (0, 0) when none. The row keys go through the transaction's TEMP_IDS.
QPair<int64_t, int64_t> FindPairedInInvoice(TDM* DM, const QList<int64_t>& OutRows);

// Writes the outgoing rows (and their marks) into the incoming window's rows:
// a paired row is updated where it differs, a missing one added; with Paired
// the incoming rows of no outgoing row are deleted. True when anything changed.
bool SyncPairedRows(TDataSet& Out, TDataSet& OutMarks, IInterfaceInInvoiceFill& In, bool Paired, const TPairRules& R);

// The sale VAT of an incoming row by the shared settings (NDSValueOut, EqualNDS).
int PairSaleNDS(TDM* DM, bool Transfer, int64_t InOrg, int64_t Goods, const QString& Barcode, int OutNDS, int InNDS);
