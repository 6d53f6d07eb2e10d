/*
 * Asks for an operation, a whole number and the goods for an invoice row, and leaves the
 * calculation to the caller. The OK button goes through Accept, which checks the number before
 * closing the dialog. The goods are held by m_goods, the reference element bound to EditNN, and
 * pass in and out as a numeric ID where 0 means none.
 */
#include "docs_in/gui/DivAmountForm.h"

#include "docs_in/gui/DialogButtons.h"

#include "core/gui/MessageForms.h"
#include "goods/RefElementGoods.h"
#include "refbooks/gui/ComboEdit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TDivAmountForm::TDivAmountForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("DivAmountForm"));
    setWindowTitle(QStringLiteral("Деление/умножение количества"));
    auto* form = new QFormLayout;
    EditAction = new QComboBox(this);
    EditAction->setObjectName(QStringLiteral("EditAction"));
    EditAction->addItems({QStringLiteral("Умножить количество"), QStringLiteral("Поделить количество")});
    form->addRow(QStringLiteral("Действие:"), EditAction);
    EditMultiple = new QSpinBox(this);
    EditMultiple->setObjectName(QStringLiteral("EditMultiple"));
    // The range lets zero and negative numbers be typed, so the lower limit is kept by Accept and
    // not by the control.
    EditMultiple->setRange(-1000000, 1000000);
    EditMultiple->setValue(1);
    form->addRow(QStringLiteral("Множитель / делитель:"), EditMultiple);
    EditNN = new TznComboEdit(this);
    EditNN->setObjectName(QStringLiteral("EditNN"));
    m_goods = InitComboEdit(EditNN, &Tk5RefElementGoods::staticMetaObject);
    form->addRow(QStringLiteral("Товар:"), EditNN);
    // OK is bound to Accept instead of QDialog::accept; calling accept() directly would skip the
    // check of the number.
    const TDialogButtons b = AddDialogButtons(this, QStringLiteral("Отмена"), [this] { Accept(); });
    BitBtnOk = b.Ok;
    BitBtnCancel = b.Cancel;
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(b.Row);
    OnRefused = [this](const QString& Text) { znMessageWarning(Text, windowTitle()); };
    EditMultiple->setFocus();
}

int TDivAmountForm::Action() const { return EditAction->currentIndex(); }
int TDivAmountForm::Multiple() const { return EditMultiple->value(); }

// The element keeps its ID as text. Empty or non-numeric text fails the conversion and gives 0,
// which matches SetIDGoods(0) storing an empty string.
int64_t TDivAmountForm::IDGoods() const
{
    bool ok = false;
    const int64_t id = m_goods ? m_goods->ID().toLongLong(&ok) : 0;
    return ok ? id : 0;
}

void TDivAmountForm::SetIDGoods(int64_t ID)
{
    if (m_goods) m_goods->SetID(ID ? QString::number(ID) : QString());
}

// With 0 or -5 the dialog stays open and the refusal is reported if a handler is set; 1 is the
// smallest number that closes it.
bool TDivAmountForm::Accept()
{
    if (EditMultiple->value() < 1) {
        if (OnRefused) OnRefused(QStringLiteral("Множитель или делитель должен быть не меньше 1"));
        return false;
    }
    accept();
    return true;
}
