#pragma once
// Dividing a saved incoming invoice: the rows that meet one criterion move
// into a new invoice with the same header and a new number, in one
// transaction. A whole row moves as it is (its id, batch, marks, links and
// sales stay with it); of a row with a quantity marked for division only
// that part goes, as a new row of the same batch. Also the automation
// templates of the invoice header.
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

class TInInvoiceDoc;

// The criteria, by the index the division dialog keeps.
enum TDivideMode {
    dmSelected = 0,     // rows marked in the grid
    dmQuantityDiv = 1,  // rows with a quantity "отобрать на разделение"; only that part moves
    dmLiveNeed = 2,     // vital drugs
    dmMarking = 3,      // marked goods
    dmNarcotic = 4,     // narcotics, psychotropics and precursors
    dmReasons = 5,      // by reasons: not offered for one invoice
    dmGisMT = 6,        // goods of a GIS MT group
};

struct TDivideResult {
    int64_t NewID = 0;
    int Moved = 0;  // whole rows
    int Split = 0;  // rows of which a part moved
};

// Divides the saved, unchanged invoice of Doc (Selected: IDPRIMARY of the
// marked rows for dmSelected). Raises with the Russian message on a refusal
// or a failure; nothing is written then. OnRow, when set, is called after
// each row is written (tests make it fail half-way).
TDivideResult DivideInInvoice(TInInvoiceDoc& Doc, int Mode, const QSet<int64_t>& Selected,
                              const std::function<void(int64_t RowID)>& OnRow = {});

// Applies the template NameTemplate of the shared section
// "in_invoices_templates" to the header: each "ДОП:<name>=value" sets the
// additional value of that name (any case); other items are ignored.
// Raises when the template is missing or empty.
void DoInvoiceTemplate(TInInvoiceDoc& Doc, const QString& NameTemplate);
