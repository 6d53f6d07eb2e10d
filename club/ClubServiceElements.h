// The services a club sells, their types and their weekly schedule
// templates (the services' detail rows).
#pragma once
#include "refbooks/RefElement.h"

class tk5RefElementServiceJobTypes : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementServiceJobTypes(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("SERVICE_JOB_TYPES"); }
    QString EditRightKey() const override { return QStringLiteral("REF:SERVICEJOBS:EDIT"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditServiceJobTypesForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefServiceJobTypesForm"); }
};

// A service's values: a discount is stored as −|typed| (Null when empty),
// the performer's three fees Null when 0, the type and performer Null when
// none. A template's: the week day (1 Monday … 7 Sunday) and the duration
// Null when 0, the times Null when not ticked in the editor.
class tk5RefElementServiceJobs : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementServiceJobs(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("SERVICE_JOBS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:SERVICEJOBS:EDIT"); }
    QString TableNameDetail() const override { return QStringLiteral("SERVICE_JOB_TMPL"); }
    QString SQLText() override;
    QString SQLTextDetail() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditServiceJobsForm"); }
    QString GetEditFormClassDetail() override { return QStringLiteral("TEditServiceJobTmplForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefServiceJobsForm"); }
    void OnSetValues(QObject* Form, bool IsInserting) override;
    void OnSetValuesDetail(QObject* Form, bool IsInserting) override;
};

// The stored largest discount of a typed text: Null when empty, else −|value|.
Variant ServiceMaxDiscount(const QString& Text);

// The access-right keys of the services.
void RegisterServiceJobsRights();
