/*
 * Offers the rows and marks of the open inventory that match a scanned code, lets the counted
 * quantities be edited in a grid, and hands the chosen row back. The caller fills the public
 * search strings, calls Open(), executes the dialog and after acceptance reads RowID(), MarkID()
 * and CDS(). The dialog owns the data set, so the pointer from CDS() is good while the dialog
 * object lives.
 */
#include "inventory/gui/InventarCountForms.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/InventoryCount.h"
#include "inventory/gui/InventarForm.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

TGetInventarQuantityForm::TGetInventarQuantityForm(QWidget* Parent) : QDialog(Parent), FCDS(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("TGetInventarQuantityForm"));
    setWindowTitle(QStringLiteral("Выбор из альтернативных вариантов"));
    resize(900, 360);
    auto* v = new QVBoxLayout(this);
    ThGrid = new TznDBGrid(this);
    ThGrid->setObjectName(QStringLiteral("ThGrid"));
    v->addWidget(ThGrid, 1);
    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    // The action sits on the grid with a shortcut, so Enter pressed while the grid has the
    // keyboard accepts the dialog just as the default button does.
    auto* enter = new QAction(QStringLiteral("Выбрать"), this);
    enter->setObjectName(QStringLiteral("ActionEnter"));
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    enter->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(enter, &QAction::triggered, this, &QDialog::accept);
    ThGrid->addAction(enter);
}

TGetInventarQuantityForm::~TGetInventarQuantityForm()
{
    // FCDS is destroyed with the members, before the base class deletes the child grid, so the
    // grid has to let go of it here.
    if (ThGrid) ThGrid->SetDataSet(nullptr);
}

void TGetInventarQuantityForm::Open()
{
    // The parent has to be the sheet itself, because the inventory ID and the sort order are read
    // from it.
    auto* sheet = dynamic_cast<TInventarForm*>(parent());
    if (!sheet) throw Exception(QStringLiteral("Родителем этой формы должна быть инвентарка"));
    if (!sheet->IsOpened()) throw Exception(QStringLiteral("Таблица в форме-родителе не открыта"));
    ThGrid->SetDataSet(nullptr);
    TInventoryAltSearch s;
    s.BarCode = BarCode;
    s.Mark = Mark;
    s.SSCC = SSCC;
    s.SGTIN = SGTIN;
    ReadInventoryAlternatives(FCDS.get(), sheet->ID(), s, sheet->EditOrder->currentIndex());
    ThGrid->SetDataSet(FCDS.get());
    static const char* const titles[][2] = {
        {"NAME", "Наименование"}, {"BALANCE", "Остаток"}, {"BALANCE_REAL", "По факту"}, {"BALANCE_REAL_DNMR", "Фасовка"},
        {"MARK", "Марка"}, {"SGTIN", "SGTIN"}, {"BOXNUMBER", "Короб"}, {"BARCODE", "Штрих-код"}, {"SERIA", "Серия"},
        {"CODE_GOODS", "Код"}, {"ID_CARDS", "Карточка"}, {"GOODS_GROUPS_CODE", "Группа"}};
    TznColumns& cols = ThGrid->Columns();
    for (int i = 0; i < cols.Count(); ++i) cols[i]->ReadOnly = true;
    int pos = 0;
    for (const auto& t : titles)
        if (TznColumn* c = cols.ColumnByFieldName(QString::fromLatin1(t[0]))) {
            c->Title.Caption = QString::fromUtf8(t[1]);
            // A field missing from the list takes no position. The counter is already advanced
            // when the width is set, so 1 means the first column placed.
            c->SetIndex(pos++);
            c->SetWidth(pos == 1 ? 260 : 90);
        }
    // Only the counted quantity is the user's to change.
    for (const char* f : {"BALANCE_REAL", "BALANCE_REAL_DNMR"})
        if (TznColumn* c = cols.ColumnByFieldName(QString::fromLatin1(f))) c->ReadOnly = false;
    ThGrid->ColumnsChanged();
}

int64_t TGetInventarQuantityForm::RowID() const
{
    if (!FCDS->Active() || FCDS->IsEmpty()) return 0;
    return FCDS->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

int64_t TGetInventarQuantityForm::MarkID() const
{
    if (!FCDS->Active() || FCDS->IsEmpty()) return 0;
    TField* f = FCDS->FieldByName(QStringLiteral("ID_CHILD"));
    // ID_CHILD is null on a row without a mark; the caller gets 0 then.
    return f->IsNull() ? 0 : f->AsLargeInt();
}

void TGetInventarQuantityForm::accept()
{
    // A quantity still being edited is posted first, otherwise the caller would read the old value
    // from CDS().
    if (FCDS->Active() && (FCDS->State() == dsEdit || FCDS->State() == dsInsert)) FCDS->Post();
    QDialog::accept();
}
