#pragma once
// "Позиция не найдена!": the check mode's choice of the invoice row whose
// barcode a scanned, unknown code replaces. It lists a copy of the rows of
// the incoming invoice window that owns it, at first only those not yet
// counted.
#include "core/ClientDataSet.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class TInInvoiceForm;
class TznDBGrid;

class TSelectInvoiceRowForm : public QDialog {
    Q_OBJECT
public:
    // Owner: the incoming invoice window whose rows are listed (another owner
    // lists nothing and refuses "Принять").
    TSelectInvoiceRowForm(QWidget* Parent, TInInvoiceForm* Owner);
    // The idprimary of the chosen row; 0 when none.
    int64_t IDPrimary() const { return m_idPrimary; }
    // "Принять": closes with OK when a row is current, else warns and stays.
    bool TryAccept();

    TClientDataSet Rows;
    QCheckBox* CheckOnlyEmpty = nullptr;
    TznDBGrid* Grid = nullptr;
    QPushButton *BtnOK = nullptr, *BtnCancel = nullptr;

private:
    void applyFilter();
    TInInvoiceForm* m_owner;
    int64_t m_idPrimary = 0;
};
