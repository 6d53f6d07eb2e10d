/*
 * Lets the user tick names in a list and reorder them with two arrow buttons. The list widget
 * itself holds the order and the checks, so there is no second copy to keep in step. SetGroups
 * loads it before the dialog is run, and CheckedGroups or Groups reads it afterwards. Rejecting
 * the dialog does not put the list back, so a caller has to look at the dialog's result before it
 * uses the lists.
 */
#include "gridviews/TreeViewHelperOrderForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TEditGroupsOrderForm::TEditGroupsOrderForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TEditGroupsOrderForm"));
    setWindowTitle(QStringLiteral("Сортировка групп"));
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    BtnUp = new QToolButton(this);
    BtnUp->setArrowType(Qt::UpArrow);
    BtnUp->setToolTip(QStringLiteral("Переместить сортировку на уровень выше"));
    BtnDown = new QToolButton(this);
    BtnDown->setArrowType(Qt::DownArrow);
    BtnDown->setToolTip(QStringLiteral("Переместить сортировку на уровень ниже"));
    bar->addWidget(BtnUp);
    bar->addWidget(BtnDown);
    bar->addStretch();
    lay->addLayout(bar);
    EditGroups = new QListWidget(this);
    EditGroups->setObjectName(QStringLiteral("EditGroups"));
    lay->addWidget(EditGroups);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(BtnUp, &QToolButton::clicked, this, [this] { MoveUp(); });
    connect(BtnDown, &QToolButton::clicked, this, [this] { MoveDown(); });
    resize(320, 300);
}

// Names in Current that All does not hold are dropped. With All = A, B, C and Current = C, X the
// list becomes C checked, then A and B unchecked.
void TEditGroupsOrderForm::SetGroups(const QStringList& All, const QStringList& Current) {
    EditGroups->clear();
    auto add = [this](const QString& name, bool checked) {
        auto* it = new QListWidgetItem(name, EditGroups);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    for (const QString& g : Current)
        if (All.contains(g)) add(g, true);
    for (const QString& g : All)
        if (!Current.contains(g)) add(g, false);
}

QStringList TEditGroupsOrderForm::CheckedGroups() const {
    QStringList r;
    for (int i = 0; i < EditGroups->count(); ++i)
        if (EditGroups->item(i)->checkState() == Qt::Checked) r.append(EditGroups->item(i)->text());
    return r;
}

QStringList TEditGroupsOrderForm::Groups() const {
    QStringList r;
    for (int i = 0; i < EditGroups->count(); ++i) r.append(EditGroups->item(i)->text());
    return r;
}

void TEditGroupsOrderForm::MoveUp() { MoveBy(-1); }
void TEditGroupsOrderForm::MoveDown() { MoveBy(1); }

void TEditGroupsOrderForm::MoveBy(int Delta) {
    const int row = EditGroups->currentRow();
    // A current row may exist without being selected, and such a row is not moved.
    if (row < 0 || !EditGroups->currentItem() || !EditGroups->currentItem()->isSelected()) return;
    const int to = row + Delta;
    if (to < 0 || to >= EditGroups->count()) return;
    // takeItem gives up ownership but keeps the check state, so the item must go back in at once.
    // The target needs no correction after the removal: row 2 moved down goes in at 3.
    QListWidgetItem* it = EditGroups->takeItem(row);
    EditGroups->insertItem(to, it);
    // The selection follows the item, so repeated presses keep moving the same one.
    EditGroups->setCurrentRow(to);
}
