#include "docs_common/DocsListWidgets.h"

#include "gridviews/IDArray.h"
#include "gridviews/TreeViewHelper.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

QComboBox* DocsListCombo(QWidget* Parent, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->addItems(Items);
    return c;
}

QLineEdit* DocsListTimeEdit(QWidget* Parent)
{
    auto* e = new QLineEdit(Parent);
    e->setInputMask(QStringLiteral("99:99"));
    e->setMaximumWidth(60);
    return e;
}

int64_t DocsListEditID(const QLineEdit* Edit)
{
    bool ok = false;
    const qint64 v = Edit->text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QString DocsListEditText(const QLineEdit* Edit) { return DocsListEditID(Edit) != 0 ? QString() : Edit->text().trimmed(); }

QString DocsListTreeCondition(QTreeWidget* Tree, const QString& Expr, TIDArray& Ids)
{
    auto* h = TTreeViewHelper::GetHelper(Tree, false);
    if (!h || h->CheckedCount() == 0 || h->CheckedAll()) return QString();
    return h->GenCheckedSQL(Expr, &Ids);
}

QStringList DocsListAdvItems(const QString& DisplayFormat)
{
    QStringList items{QStringLiteral("Не выбрано")};
    for (const QString& v : DisplayFormat.split(u';', Qt::SkipEmptyParts)) items << v;
    if (items.size() < 2) items << QStringLiteral("Вкл.");
    if (items.size() < 3) items << QStringLiteral("Выкл.");
    return items;
}
