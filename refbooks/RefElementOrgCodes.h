// The codes by which counterparties name the units of the own business
// (orgs_codes): in the directory of counterparty X (id_orgs_external) our
// organisation Y (id_orgs_internal) has the code CODE, which may be a
// pattern with "%". A row without our organisation is the counterparty's
// common code; a row without a counterparty holds for every counterparty.
#pragma once
#include "refbooks/RefElement.h"

class tk5RefElementOrgCodes : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementOrgCodes(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("orgs_codes"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ORGCODES:EDIT"); }
    // The rows have no name of their own: our organisation's name stands for it.
    QString GetNameExpression() override { return QStringLiteral("b.name"); }
    // The codes with our organisation (or "{Общий}"), its head enterprise
    // and the counterparty.
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditOrgCodesForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefOrgCodesForm"); }
    QStringList GetOrderFieldArr() override;
};
