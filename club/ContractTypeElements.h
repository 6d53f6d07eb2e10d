#pragma once
// Contract types of client contracts ("Типовой договор": term, sum, visits,
// hours, freeze limits and typical services lines) and their groups; and
// the date arithmetic of a contract's freeze period.
#include "refbooks/RefElement.h"

#include <QDate>

class Tk5RefElementOutOrgsContractTypeGroups : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementOutOrgsContractTypeGroups(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("OUT_ORGS_CONTRACT_TYPES_GR"); }
    QString EditRightKey() const override { return QStringLiteral("REF:CONTRACTSOUTTYPEGROUPS"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditOutOrgsContractTypeGroupsForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefOutOrgsContractTypeGroupsForm"); }
};

// A type's values as stored: SUMMARY, DAYS and VISITORS_COUNT Null when 0,
// the freeze limits Null when left empty (0 stays 0), the group Null when
// none. A typical services line: its service required ("Необходимо указать
// услугу"), the quantity Null when 0.
class Tk5RefElementOutOrgsContractTypes : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementOutOrgsContractTypes(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("OUT_ORGS_CONTRACT_TYPES"); }
    QString EditRightKey() const override { return QStringLiteral("REF:CONTRACTSOUTTYPES"); }
    QString TableNameDetail() const override { return QStringLiteral("out_orgs_ctypes_spec_sj"); }
    QString SQLText() override;
    QString SQLTextDetail() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditOutOrgsContractTypesForm"); }
    QString GetEditFormClassDetail() override { return QStringLiteral("TEditOrgsSpecSJForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefOutOrgsContractTypesForm"); }
    void OnSetValues(QObject* Form, bool IsInserting) override;
    void OnSetValuesDetail(QObject* Form, bool IsInserting) override;
};

// The access-right keys of both directories.
void RegisterContractTypeRights();

// The freeze dialog's dates: the last day of Days from Start (Start + Days − 1),
// and the days from Start to End both included (0 when End is before Start).
QDate FreezeEndDate(const QDate& Start, int Days);
int FreezeDays(const QDate& Start, const QDate& End);
