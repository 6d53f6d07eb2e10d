// The notifications the program keeps for its users (NOTIFY_LOGS): mail,
// script results, errors and warnings. They are read and marked, never
// edited in a form.
#pragma once
#include "datamodule/Notify.h"  // TNotifyLogTypes
#include "refbooks/RefElement.h"

class tk5RefElementNotifies : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementNotifies(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("NOTIFY_LOGS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:NOTIFIES"); }
    // A notification is named by its subject.
    QString GetNameExpression() override { return QStringLiteral("SUBJECT"); }
    // The block "ShowErrors" holds a condition a caller may replace; by
    // default it holds 1=1, so that the statement is complete.
    QString SQLText() override {
        return QStringLiteral("select * from ") + TableName() + QStringLiteral(" where true and /*ShowErrors*/1=1/**/");
    }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefNotifiesForm"); }
};

// The conditions of the window's two lists: the status (0 all, 1 not
// closed, 2 unread) and the type (0 all, 1 information, 2 errors, 3
// warnings); "1=1" for all.
QString NotifyStatusCondition(int Index);
QString NotifyTypeCondition(int Index);
