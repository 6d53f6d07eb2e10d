/*
 * Asks the user for quantities in three modal dialogs and hands the answers back as plain values.
 * Two helper functions create a dialog on the stack, preset it, run it and read the result after
 * confirmation; a cancelled dialog yields zeros. The third dialog is run from a handler that
 * RegisterQuantityDialogs installs, so the code that needs the answer does not depend on this
 * window. The dialogs share one button row, whose confirm button calls a check supplied by the
 * dialog and leaves the closing to it.
 */
#include "goods/gui/QuantityDialogs.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "datamodule/LookupHooks.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The confirm button is not tied to QDialog::accept. It calls the Accept callback, which closes
// the dialog itself when the input passes, so a failed check leaves the window open. The
// callback's bool is not used here. The lambda holds its own copy of the callback, so it stays
// valid after this function returns.
QDialogButtonBox* buttons(QDialog* D, const QString& Cancel, const std::function<bool()>& Accept)
{
    auto* box = new QDialogButtonBox(D);
    QPushButton* ok = box->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    box->addButton(Cancel, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, D, [Accept] { Accept(); });
    QObject::connect(box, &QDialogButtonBox::rejected, D, &QDialog::reject);
    return box;
}
}  // namespace

// ---- a rational quantity

TGetQuantityRationalForm::TGetQuantityRationalForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TGetQuantityRationalForm"));
    setWindowTitle(QStringLiteral("Выбор количества"));
    EditQNT = new QLineEdit(this);
    EditQNT->setObjectName(QStringLiteral("EditQNT"));
    EditQNT->setAlignment(Qt::AlignCenter);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(EditQNT);
    lay->addWidget(buttons(this, QStringLiteral("Отмена"), [this] { return Accept(); }));
}

TRational TGetQuantityRationalForm::Quantity() const { return TRational(EditQNT->text().trimmed()); }

void TGetQuantityRationalForm::SetQuantity(const TRational& Value) { EditQNT->setText(Value.AsNormString()); }

bool TGetQuantityRationalForm::Accept()
{
    const TRational q = Quantity();
    // Written as "not greater than zero" so that 0 is refused along with values below it.
    if (!CanZeroValue && !(q > TRational(0))) {
        CreateHintW(QStringLiteral("Необходимо выбрать положительное значение"));
        return false;
    }
    // The maximum itself is allowed: with MaxValue 5, a quantity of 5 passes and 6 is refused. The
    // test for MaxValue above 0 keeps the default 0 from blocking every positive quantity.
    if (MaxValue > TRational(0) && q > MaxValue) {
        CreateHintW(QStringLiteral("Максимально возможное количество для выбора здесь: ") + MaxValue.AsNormString());
        return false;
    }
    accept();
    return true;
}

// Cancelling also returns 0, so when CanZeroValue is set a caller cannot tell a confirmed 0 from a
// cancelled dialog.
TRational GetQuantityRational(const TRational& Value, const TRational& MaxValue, bool CanZeroValue)
{
    TGetQuantityRationalForm f;
    // The limits are set before exec, since Accept reads them when the user confirms.
    f.CanZeroValue = CanZeroValue;
    f.MaxValue = MaxValue;
    f.SetQuantity(Value);
    QCoreApplication::processEvents();
    if (f.exec() != QDialog::Accepted)
        return TRational(0);
    return f.Quantity();
}

// ---- quantity and price

TGetQuantityAndPriceForm::TGetQuantityAndPriceForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TGetQuantityAndPriceForm"));
    setWindowTitle(QStringLiteral("Выбор количества"));
    auto* form = new QFormLayout;
    EditQuantity = new QLineEdit(this);
    EditQuantity->setObjectName(QStringLiteral("EditQuantity"));
    form->addRow(QStringLiteral("- количество"), EditQuantity);
    auto number = [this](const char* Name, double Min) {
        auto* e = new QDoubleSpinBox(this);
        e->setObjectName(QLatin1String(Name));
        // The sign of the minimum selects the precision: the price, with minimum 0, gets 2
        // decimals, and the markups, with negative minimums, get 4. This must come before
        // setRange, because the spin box rounds its limits to the current decimals: at 2 decimals,
        // -0.9999 would become -1.00.
        e->setDecimals(Min < 0 ? 4 : 2);
        e->setRange(Min, 1e12);
        return e;
    };
    EditPrice = number("EditPrice", 0);
    form->addRow(QStringLiteral("- цена"), EditPrice);
    EditProducer = new TznComboEdit(this);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    form->addRow(QStringLiteral("Производитель:"), EditProducer);
    Producer = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject);
    EditPercent = number("EditPercent", -0.9999);
    // Lowers the upper limit from the 1e12 given by the helper to 1e6; the lower limit is
    // unchanged.
    EditPercent->setRange(-0.9999, 1e6);
    form->addRow(QStringLiteral("Наценка к закупке, %"), EditPercent);
    EditFirstPercent = number("EditFirstPercent", -1e6);
    form->addRow(QStringLiteral("Наценка к цене производителя, %"), EditFirstPercent);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(buttons(this, QStringLiteral("Отмена"), [this] { return Accept(); }));
}

bool TGetQuantityAndPriceForm::Accept()
{
    // Only the quantity is checked. The price and markups are held within their ranges by the spin
    // boxes, and the producer may stay empty.
    if (TRational(EditQuantity->text().trimmed()) == TRational(0)) {
        CreateHintW(QStringLiteral("Не указано количество, либо указано неверно!"));
        return false;
    }
    accept();
    return true;
}

TQuantityAndPrice TGetQuantityAndPriceForm::Result() const
{
    TQuantityAndPrice r;
    r.Quantity = TRational(EditQuantity->text().trimmed());
    r.Price = EditPrice->value();
    // 0 stands for no producer, both when none is chosen and when the combo has no element
    // attached.
    r.ID_PRODUCERS = Producer ? Producer->IDInt() : 0;
    r.Percent = EditPercent->value();
    r.FirstPercent = EditFirstPercent->value();
    return r;
}

// Only the quantity and price are preset; the producer starts unset and the markups at the spin
// boxes' initial 0.
TQuantityAndPrice GetQuantityAndPrice(const TRational& Quantity, double Price)
{
    TGetQuantityAndPriceForm f;
    f.EditQuantity->setText(Quantity.AsNormString());
    f.EditPrice->setValue(Price);
    QCoreApplication::processEvents();
    if (f.exec() != QDialog::Accepted)
        return TQuantityAndPrice();
    return f.Result();
}

// ---- goods request

TEditGetNNKolForm::TEditGetNNKolForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditGetNNKolForm"));
    setWindowTitle(QStringLiteral("Заявки на товар:"));
    LabTovarName = new QLabel(this);
    LabTovarName->setObjectName(QStringLiteral("LabTovarName"));
    LabTovarName->setWordWrap(true);
    auto* form = new QFormLayout;
    EditKol = new QSpinBox(this);
    EditKol->setObjectName(QStringLiteral("EditKol"));
    // The minimum of 1 keeps a zero or negative request from being entered, which is why the
    // confirm callback below accepts without a check.
    EditKol->setRange(1, 10000000);
    EditKol->setAlignment(Qt::AlignCenter);
    form->addRow(QStringLiteral("- укажите количество"), EditKol);
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    form->addRow(QStringLiteral("- cклад"), EditStorage);
    Storage = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    EditComment = new QLineEdit(this);
    EditComment->setObjectName(QStringLiteral("EditComment"));
    form->addRow(QStringLiteral("- комментарий"), EditComment);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(LabTovarName);
    lay->addLayout(form);
    lay->addWidget(buttons(this, QStringLiteral("Отменить"), [this] {
        accept();
        return true;
    }));
}

void TEditGetNNKolForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The number is focused and selected whenever the window is shown, so typing replaces the
    // preset 1 instead of adding digits to it.
    EditKol->setFocus();
    EditKol->selectAll();
}

void RegisterQuantityDialogs()
{
    // A new dialog is built for each question, so no quantity or comment carries over from the
    // last one.
    SetDefectAskHandler([](const TDefectAskRequest& Request, TDefectAskAnswer& Answer) {
        TEditGetNNKolForm f;
        f.LabTovarName->setText(Request.GoodsName);
        // A StorageID of 0 means no storage is suggested, and the combo is left as it was created.
        if (Request.StorageID && f.Storage)
            f.Storage->SetIDInt(Request.StorageID);
        // Returning false reports a cancel, and Answer is left untouched.
        if (f.exec() != QDialog::Accepted)
            return false;
        Answer.Quantity = f.EditKol->value();
        Answer.Comment = f.EditComment->text().trimmed();
        return true;
    });
}
