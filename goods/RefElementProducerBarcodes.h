#pragma once
// The producers' barcodes directory (table producers_barcodes): a barcode
// mapped to a goods item and its producer, with an optional VAT rate and a
// switch that keeps the barcode out of the automatic registration of goods.
#include "refbooks/RefElement.h"

class Tk5RefElementProducerBarcodes : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementProducerBarcodes(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("producers_barcodes"); }
    QString EditRightKey() const override { return QStringLiteral("REF:PRODUCERSBARCODES"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditProducerBarcodesForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefProducerBarcodesForm"); }
    QStringList GetOrderFieldArr() override;
};
