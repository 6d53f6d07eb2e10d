#pragma once
// "Список марок:": the marks of one row of an imported supplier's waybill.
// The user refuses single marks (or all, or none) through the grid's menu,
// a scanned mark is found in the list, and "Принять" writes the changed
// flags and gives the row its number of refused marks. Opened modally by
// the import window; "Отмена" leaves everything as it was.
#include "marking/EgaisImpInvMarks.h"

#include <QDialog>
#include <memory>

class QAction;
class QPushButton;
class TznBarCodeScanerReceiver;
class TznDBGrid;

class TEditImpInvMarksForm : public QDialog {
    Q_OBJECT
public:
    TEditImpInvMarksForm(QWidget* Parent, TFbDatabase* DB, TImpInvMarksHost* Host);
    ~TEditImpInvMarksForm() override;

    int64_t IDInvoiceROW() const { return FModel.IDInvoiceROW(); }
    void SetIDInvoiceROW(int64_t ID);

    void N1Click();                     // "Пометить в отказ/снять пометку"
    void AllClick(bool Refused);        // "Пометить в отказ все марки" / "Снять пометки об отказе со всех марок"
    void ScannerEvent(QString& Code);   // a scanned code
    void BtnOkClick();                  // "Принять"
    TImpInvMarksModel& Model() { return FModel; }

    TznDBGrid* Grid = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;

private:
    TImpInvMarksModel FModel;
    TImpInvMarksHost* FHost;
    TznBarCodeScanerReceiver* FScanner = nullptr;
};
