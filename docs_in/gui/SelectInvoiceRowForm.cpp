/*
 * Shows the invoice rows in a read-only grid and returns the key of the one the user picks. The
 * constructor copies the rows into Rows, and applyFilter narrows that copy, so filtering and
 * moving about do not disturb the invoice's own table. The button and a double click both end in
 * TryAccept, which stores the key for IDPrimary and closes the dialog.
 */
#include "docs_in/gui/SelectInvoiceRowForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"

#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "gridviews/ZnDBGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TSelectInvoiceRowForm::TSelectInvoiceRowForm(QWidget* Parent, TInInvoiceForm* Owner) : QDialog(Parent), m_owner(Owner)
{
    setObjectName(QStringLiteral("SelectInvoiceRowForm"));
    setWindowTitle(QStringLiteral("Позиция не найдена!"));
    resize(760, 420);
    auto* v = new QVBoxLayout(this);
    auto* label = new QLabel(
        QStringLiteral("Штрихкод не найден! Укажите позицию в накладной. в которой следует заменить штрихкод:"), this);
    label->setWordWrap(true);
    v->addWidget(label);
    // Without an owner or an open invoice table Rows stays closed; the grid then gets no columns
    // and TryAccept refuses with a hint.
    if (m_owner && m_owner->Doc().TaThis.Active()) CopyDataSetToCDS(&Rows, &m_owner->Doc().TaThis);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->SetDataSet(&Rows);
    if (Rows.Active()) {
        struct Col { const char* Field; const char* Caption; int Width; };
        static const Col cols[] = {{"NAME", "Наименование товара", 260}, {"QUANTITY_STRING", "Кол-во", 60},
                                   {"QUANTITY_CHECK_STRING", "Кол-во (сверка)", 90}, {"PRICE", "Цена", 70},
                                   {"BarCode", "Штрихкод", 110}, {"NAME_PRODUCERS", "Производитель", 140}};
        Grid->Columns().Clear();
        for (const Col& c : cols) {
            TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
            col->Title.Caption = QString::fromUtf8(c.Caption);
            col->SetWidth(c.Width);
        }
        Grid->ColumnsChanged();
    }
    Grid->OnDblClick = [this](TznDBGrid*) { TryAccept(); };
    v->addWidget(Grid, 1);
    CheckOnlyEmpty = new QCheckBox(QStringLiteral("Отфильтровать только не отсканированные позиции"), this);
    CheckOnlyEmpty->setObjectName(QStringLiteral("CheckOnlyEmpty"));
    // Checked before the signal is connected, so applyFilter does not run here; the call at the
    // end of the constructor applies the first filter.
    CheckOnlyEmpty->setChecked(true);
    connect(CheckOnlyEmpty, &QCheckBox::toggled, this, [this] { applyFilter(); });
    v->addWidget(CheckOnlyEmpty);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOK = new QPushButton(QStringLiteral("Принять"), this);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    v->addLayout(buttons);
    connect(BtnOK, &QPushButton::clicked, this, [this] { TryAccept(); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    applyFilter();
    Grid->setFocus();
}

void TSelectInvoiceRowForm::applyFilter()
{
    if (!Rows.Active()) return;
    if (CheckOnlyEmpty->isChecked()) {
        TField* counted = Rows.FieldByName(QStringLiteral("QUANTITY_CHECK"));
        // With counted quantities 0, 3 and 0 the first and third rows remain. The field is looked
        // up once and captured by pointer, so the filter relies on Rows staying open with the same
        // fields.
        Rows.SetOnFilterRecord([counted](TDataSet&, bool& Accept) { Accept = Accept && counted->AsLargeInt() == 0; });
        Rows.SetFiltered(true);
    } else {
        Rows.SetFiltered(false);
        Rows.SetOnFilterRecord({});
    }
    // Changing the filter can hide the current row, so the cursor goes back to the first one
    // shown.
    Rows.First();
}

// Each refusal returns before m_idPrimary is touched, so IDPrimary stays 0 until a row is taken.
// The owner is checked first to give the more exact message, as Rows is closed in that case too.
bool TSelectInvoiceRowForm::TryAccept()
{
    if (!m_owner) {
        CreateHintW(QStringLiteral("Предок формы не является накладной. Обратитесь в техподдержку!"), QStringLiteral(" "));
        return false;
    }
    if (!Rows.Active()) {
        CreateHintW(QStringLiteral("Накладная не открыта"), QStringLiteral(" "));
        return false;
    }
    if (Rows.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), QStringLiteral(" "));
        return false;
    }
    // Stored before accept(), so the key is already there when the caller regains control. The
    // copied row is matched to the invoice by this key, not by its position, which the filter
    // changes.
    m_idPrimary = Rows.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    accept();
    return true;
}
