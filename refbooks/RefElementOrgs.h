// The organisations directory: every counterparty and every unit of the own
// business (table ORGS) with its bank accounts (orgs_accounts), one of which
// is the default account.
#pragma once
#include "refbooks/RefElement.h"

class tk5RefElementOrgs : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementOrgs(QObject* Owner = nullptr);
    void SetID(const QString& Value) override;
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("ORGS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:ORGS:EDIT"); }
    QString CardRightKey() const override { return QStringLiteral("REF:ORGS:CARD"); }
    QString RefusedCardText() const override { return QStringLiteral("Нет доступа к карточкам контрагента данной группе пользователей"); }
    QString RefusedWriteText() const override { return QStringLiteral("Нет доступа к редактированию элементов справочника контрагентов"); }
    QString TableNameDetail() const override { return QStringLiteral("orgs_accounts"); }
    // The columns of ORGS named plainly under the alias A (never the MDLP
    // client secret) and the names of the referenced rows.
    QString SQLText() override;
    QString SQLTextDetail() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditOrgsForm"); }
    QString GetEditFormClassDetail() override { return QStringLiteral("TEditOrg_ACCForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefOrgsForm"); }
    // Makes the current account the organisation's default account and
    // reopens the owner's lists.
    void SetDefault_ACC();
};

// Columns never read into lists, grids or print datasets.
bool OrgsColumnHidden(const QString& Column);
// The MDLP organisation ID as stored: null when empty, else the trimmed UUID;
// raises "Неверный формат SYS_ID (должен быть корректный UUID)".
Variant OrgsMdlpSysID(const QString& Text);
// The MDLP place-of-activity ID as stored: null when empty, else the digits
// padded on the left with zeros to 14; raises "Неправильный формат целого"
// for anything but up to 14 digits.
Variant OrgsMdlpStorageID(const QString& Text);
