#pragma once
// The producers directory window ("Справочник производителей товаров") with
// its country and parent-enterprise filters, and the producer's edit window.
#include "refbooks/gui/RefForm.h"

class QCheckBox;
class TznComboEdit;

class TK5RefProducersForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit TK5RefProducersForm(QObject* Owner = nullptr);
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    TznComboEdit* EditCountry;
    QCheckBox* CheckOnlyParent;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
};

// The name aids of the producer's and the goods card's name: upper case;
// lower case with the first character upper; Latin look-alikes to Cyrillic.
QString NameToUpper(const QString& Name);
QString NameToLower(const QString& Name);
QString NameToCyrillic(const QString& Name);

void RegisterProducersForms();
