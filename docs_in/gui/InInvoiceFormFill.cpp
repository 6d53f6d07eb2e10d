// The incoming invoice window as another window fills it (the outgoing
// invoice builds its paired incoming invoice through these).
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "gridviews/ZnDBGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

// Lets another window read and write this invoice's header, rows and marks without touching its
// widgets. Header values go straight to the document, and a write marks the invoice as changed
// only while its rows are open. Bulk row writing belongs between FillBeginUpdate and
// FillEndUpdate: the first silences the controls and the running sum, the second turns them on
// again and rebuilds the quantity book from the rows.
TDateTime TInInvoiceForm::FillDateDoc()
{
    return m_doc->TaThis.Active() ? m_doc->Header.DateDoc : GetDateDoc();
}

int64_t TInInvoiceForm::FillDocReason() { return MarksDocReasonID(); }

namespace {
// The header text behind an edit of the window; nullptr for an unknown name.
QString* HeaderText(TInInvoiceHeader& H, const QString& Edit)
{
    if (Edit == QLatin1String("EditNumberDocOrg")) return &H.NumberDocOrgs;
    if (Edit == QLatin1String("EditInfoPreq")) return &H.InfoPreq;
    if (Edit == QLatin1String("EditDocReasonAdv")) return &H.InfoReason;
    if (Edit == QLatin1String("EditOrgAdv")) return &H.InfoOrg;
    if (Edit == QLatin1String("EditStorageAdv")) return &H.InfoStorage;
    return nullptr;
}
}  // namespace

// The document number comes from the edit itself, so text typed there counts even if the header
// does not hold it yet. An unknown name gives an empty string.
QString TInInvoiceForm::FillText(const QString& Edit)
{
    if (Edit == QLatin1String("EditNumberDocOrg")) return EditNumberDocOrg->text();
    const QString* t = HeaderText(m_doc->Header, Edit);
    return t ? *t : QString();
}

void TInInvoiceForm::FillSetText(const QString& Edit, const QString& Value)
{
    QString* t = HeaderText(m_doc->Header, Edit);
    // An unknown name changes nothing and does not mark the invoice as changed.
    if (!t) return;
    *t = Value;
    if (Edit == QLatin1String("EditNumberDocOrg")) EditNumberDocOrg->setText(Value);
    if (m_doc->TaThis.Active()) SetDocIsChanged(true);
}

TDateTime TInInvoiceForm::FillDateShipping() { return m_doc->Header.DateShipping; }

void TInInvoiceForm::FillSetDateShipping(TDateTime Value)
{
    m_doc->Header.DateShipping = Value;
    if (m_doc->TaThis.Active()) SetDocIsChanged(true);
}

// The caller gets the document's own dataset, not a copy, and must not delete it; closed rows give
// nullptr.
TDataSet* TInInvoiceForm::FillRows() { return m_doc->TaThis.Active() ? &m_doc->TaThis : nullptr; }
TDataSet* TInInvoiceForm::FillMarks() { return m_doc->TaThis.Active() ? &m_doc->CDSMarks : nullptr; }

void TInInvoiceForm::FillSetRecord()
{
    m_doc->SetRecord();
    m_doc->SetRecordSummary();
}

void TInInvoiceForm::FillBeginUpdate()
{
    // Must be followed by FillEndUpdate, which sets the sum to true whatever it was before this
    // call.
    m_doc->AutoShowSumma = false;
    m_doc->TaThis.DisableControls();
}

void TInInvoiceForm::FillEndUpdate()
{
    m_doc->TaThis.EnableControls();
    // The quantity book follows the rows written meanwhile.
    m_doc->FQuantities.clear();
    TClientDataSet rows;
    // Walking a clone leaves the current row of the window's own cursor where it is.
    rows.CloneCursor(&m_doc->TaThis, true);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int32_t d = int32_t(rows.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger());
        // A zero or null denominator is read as 1, so 3 with denominator 0 becomes 3/1.
        const TRational q(rows.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d ? d : 1);
        const int64_t goods = rows.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
        const int32_t od = int32_t(rows.FieldByName(QStringLiteral("QUANTITY_OLD_DNMR"))->AsInteger());
        // Old and new quantities are entered row by row under the goods' ID, so several rows of
        // the same goods each add their share.
        m_doc->AddGoodsQuantityOld(TRational(rows.FieldByName(QStringLiteral("QUANTITY_OLD"))->AsLargeInt(), od ? od : 1), goods);
        m_doc->AddGoodsQuantity(q, goods);
    }
    SetAutoShowSumma(true);
}
