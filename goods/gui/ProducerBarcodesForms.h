#pragma once
// The producers' barcodes window ("Штрихкоды от производителей") with its
// goods and producer filters, and the barcode's edit window, which takes a
// scanned code into its barcode field.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

class TznComboEdit;

class Tk5RefProducerBarcodesForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit Tk5RefProducerBarcodesForm(QObject* Owner = nullptr);
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    TznComboEdit *EditGoods, *EditProducer;
    QAction* BtnFromInvoices;

protected:
    const QMetaObject* GetElementClass() override;
    QString GetSearchFieldName() override { return QStringLiteral("a.BARCODE"); }
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
};

class TEditProducerBarcodesForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditProducerBarcodesForm(QWidget* Parent);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // The VAT field: null when empty, else its whole number.
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

private:
    void ShowCountry();
};

void RegisterProducerBarcodesForms();
