#pragma once
// The receipt window's printing: the confirmation of a pending bank cheque
// (TConfirmCreditCardChequeStringForm) and PrintCash with the window's dialogs.
#include <QDialog>

class TCashForm;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TConfirmCreditCardChequeStringForm : public QDialog {
    Q_OBJECT
public:
    // SumChanged: the receipt total is no longer the cheque's, so the cheque
    // cannot be used for it ("Распечатать этот банковский чек и продолжить" and
    // "Пропустить печать этого чека и продолжить" are greyed).
    TConfirmCreditCardChequeStringForm(QWidget* Parent, const QString& Cheque, bool SumChanged);
    QPlainTextEdit* MemoChequeString = nullptr;
    QLabel* LabWARNING = nullptr;
    QPushButton *Btn1 = nullptr, *Btn2 = nullptr, *Btn3 = nullptr, *Btn4 = nullptr, *BtnCancel = nullptr;
};

// Prints the window's receipt on the register (IsReturn: a return receipt);
// true when a receipt was printed and nothing failed afterwards.
bool CashFormPrintCash(TCashForm* Form, bool IsReturn = false);

// Sets the client payment window's printer (once).
void RegisterCashPrinting();
