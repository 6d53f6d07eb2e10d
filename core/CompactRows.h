#pragma once
// Compact rows for long read-only lists (the card index): every column of
// the client dataset's store keeps its distinct values once and per row only
// their number in as few bits as they need, or, where most values differ,
// the values themselves packed as narrow as the widest needs, texts a byte a
// character where they can be (core/ClientDataSetStore.h). Reading, sorting,
// filters, search and edits work as on any dataset; writing a value costs a
// look-up in the column's dictionary, so lists the user edits row by row
// and small tables keep the ordinary store.
class TClientDataSet;

// Keeps the open dataset's rows compactly from now on (the rows already
// there are re-encoded), for every cursor sharing them, until the dataset
// is closed or made anew.
void CompactStoredRows(TClientDataSet& DataSet);
