#pragma once
// The register of producers' registered prices (table registry_prices): the
// directory element, the rights of its window, the list's condition macros,
// and the readers of the ministry's cells (the company text and the
// registration-date cell) that the loader uses.
#include "refbooks/RefElement.h"

#include <QString>

class Tk5RefElementProducerReestr : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementProducerReestr(QObject* Owner = nullptr);
    QString TableName() const override { return QStringLiteral("registry_prices"); }
    // Every row with the latest registration date of its barcode (max_reg_date).
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditReestrCensForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefProducerReestrForm"); }
    QStringList GetOrderFieldArr() override;
    // Refuses, in this order, a save without a current register row, without
    // a trade name, or with a zero price; the values come from the editor.
    void OnSetValues(QObject* Form, bool IsInserting) override;
};

// The rights of the register window (the unit's own keys).
inline const QString kRightProducerReestr = QStringLiteral("REF:PRODUCERREESTR");
inline const QString kRightProducerReestrImport = QStringLiteral("REF:PRODUCERREESTR:Импорт");
inline const QString kRightProducerReestrRegister = QStringLiteral("REF:PRODUCERREESTR:Регистрация");
inline const QString kRightProducerReestrEdit = QStringLiteral("REF:PRODUCERREESTR:Редактирование реестров цен");
void RegisterProducerReestrRights();

// What the filter panel of the register window holds.
struct TProducerReestrFilter {
    QString Barcode, Mnn, Producer, RegNumber;
    bool BarcodeLike = false, MnnLike = false, ProducerLike = false, RegNumberLike = false;
    bool LastPricesOnly = false;
};
// Sets the element's condition macros and their parameters from the filter
// (an empty or blank edit drops both macros of its pair).
void SetProducerReestrFilterMacros(TznRefElement* Element, const TProducerReestrFilter& Filter);

// The owner, producer, packer and issuing-control companies with their
// countries, read from the ministry's company text.
struct TRegistryCompanies {
    QString Owner, OwnerCountry, Producer, ProducerCountry, Packer, PackerCountry, IssuingControl,
        IssuingControlCountry;
};
TRegistryCompanies ParseRegistryCompanies(const QString& Text);

// The registration cell "dd.mm.yyyy (decision)": the date text and the
// decision number ("?-" when there is none).
void SplitRegistryDecision(const QString& Cell, QString& DateText, QString& OrderNumber);
