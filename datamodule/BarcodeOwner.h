#pragma once
// Whose a barcode is, for the windows that write a scanned or typed code
// onto a row of goods: a barcode stays with its goods.
#include "datamodule/Barcodes.h"

#include <QString>
#include <vector>

// Every goods item the code names: the goods' own barcode first, then the
// producers' barcode list; each goods item once, with the producer of its
// first entry.
std::vector<TGoodsProducerRec> GoodsOfBarcode(TFbDatabase* DB, const QString& Barcode);

// Whose a code is when it is to be written onto a row of goods: those goods'
// own, another goods item's, or no goods item's at all.
enum class TBarcodeOwner { RowGoods, OtherGoods, NoGoods };
// Known: the goods that name the code (GoodsOfBarcode); RowGoods: the goods
// of the row. A code that names the row's goods among others is the row's own.
TBarcodeOwner BarcodeOwnerFor(const std::vector<TGoodsProducerRec>& Known, int64_t RowGoods);
