/*
 * Lets the user edit a list of strings as plain text in a modal dialog: the list is joined with
 * newlines into the memo, and the memo is split back into a list once the user accepts.
 */
#include "core/gui/EditListForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEditListForm::TEditListForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditListForm"));
    setWindowTitle(QStringLiteral("Редактирование списка:"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Редактирование списка:"), this));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    l->addWidget(Memo, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("BtnOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
    resize(360, 300);
}

QStringList TEditListForm::Items() const
{
    QStringList items;
    // Lines are trimmed and blank ones dropped, so "  a ", "" and "b" give the two items "a" and
    // "b". Order and duplicates are kept.
    for (const QString& line : Memo->toPlainText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) items << line.trimmed();
    return items;
}

// An item that holds a newline itself comes back from Items() as several items.
void TEditListForm::SetItems(const QStringList& Items) { Memo->setPlainText(Items.join(QLatin1Char('\n'))); }

bool TEditListForm::Execute(QWidget* Parent, QStringList& Items)
{
    TEditListForm f(Parent);
    f.SetItems(Items);
    if (f.exec() != QDialog::Accepted) return false;
    Items = f.Items();
    return true;
}
