/*
 * Collects the parameters of MDLP operations in three modal dialogs: a withdrawal type, the
 * details of scheme 702 and a withdrawal reason. The constructors fill a combo box and finish with
 * the shared buttons helper, which wires only the cancel button; the constructor then connects the
 * accepting one, directly or through a check. Query702TypeAndODT and QueryMDLPWithdrawalReason
 * wrap creation, exec and reading of the choice, copying it out only after acceptance. The
 * withdrawal form has no such wrapper here, so its user runs it and calls GetCurrWithdrawalType.
 */
#include "mdlp/gui/MdlpDialogs.h"

#include "core/ErrorHandler.h"
#include "datamodule/MdlpCodes.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// "Принять" (default) and "Отмена" at the foot of a dialog.
void buttons(QDialog* D, QVBoxLayout* L, QPushButton*& Ok, QPushButton*& Cancel)
{
    // The row is created without a parent; addLayout below hands it to L, which then owns it. Ok
    // and Cancel are output references that set the form's own fields, so a constructor may
    // connect its Ok button only after this call.
    auto* row = new QHBoxLayout;
    row->addStretch();
    Ok = new QPushButton(QStringLiteral("Принять"), D);
    Ok->setObjectName(QStringLiteral("BtnOk"));
    Ok->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Отмена"), D);
    Cancel->setObjectName(QStringLiteral("BtnCancel"));
    row->addWidget(Ok);
    row->addWidget(Cancel);
    L->addLayout(row);
    QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
}

}  // namespace

// ---------------------------------------------------------------- 552

TConfirmMDLPWithdrawalForm::TConfirmMDLPWithdrawalForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TConfirmMDLPWithdrawalForm"));
    setWindowTitle(QStringLiteral("Подтвердите списание в МДЛП"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Вы хотите послать списание 552 по выбранным маркам в МДЛП?\r\nБудьте осторожны, "
                                           "операцию нельзя отменить, \r\n  и операция списания не будет отражена в документах "
                                           "базы данных!"),
                            this));
    auto* row = new QHBoxLayout;
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox->setMinimumWidth(420);
    for (const TMdlpCodeREC& r : TMDLPUtils::WithdrawalTypes()) {
        ComboBox->addItem(QString::number(r.Code) + QStringLiteral(": ") + r.Name);
        // Preselects the row with code 23. If the list lacks that code, the first row stays
        // current, since a combo box selects the first item added to it when empty.
        if (r.Code == 23) ComboBox->setCurrentIndex(ComboBox->count() - 1);
    }
    row->addWidget(ComboBox);
    row->addWidget(new QLabel(QStringLiteral("- тип списания"), this));
    l->addLayout(row);
    buttons(this, l, BtnOk, BtnCancel);
    connect(BtnOk, &QPushButton::clicked, this, &TConfirmMDLPWithdrawalForm::BtnOkClick);
}

QString TConfirmMDLPWithdrawalForm::GetCurrWithdrawalType() const
{
    // Takes the code back out of the item text, which the constructor builds as code, colon, name:
    // "23: text" gives "23". Only the part before the first colon is taken, so colons in the name
    // do no harm, but changing the item format breaks this. An empty box gives an empty string.
    return ComboBox->currentText().section(QLatin1Char(':'), 0, 0).trimmed();
}

void TConfirmMDLPWithdrawalForm::BtnOkClick()
{
    // The index is negative when nothing is selected, as with an empty type list. The dialog then
    // stays open with a hint instead of accepting.
    if (ComboBox->currentIndex() < 0) {
        CreateHintW(QStringLiteral("Необходимо выбрать тип списания"));
        return;
    }
    accept();
}

// ---------------------------------------------------------------- 702

TQuery702TypeAndODTForm::TQuery702TypeAndODTForm(int ReceiveType, TDateTime OperDT, bool AskDate, QWidget* Parent)
    : QDialog(Parent), FAskDate(AskDate)
{
    setObjectName(QStringLiteral("TQuery702TypeAndODTForm"));
    setWindowTitle(QStringLiteral("Укажите параметры 702 схемы:"));
    auto* l = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    LabDate = new QLabel(QStringLiteral("Введите дату и время:"), this);
    EditDate = new QDateEdit(this);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    EditDate->setCalendarPopup(true);
    EditDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    EditTime = new QTimeEdit(this);
    EditTime->setObjectName(QStringLiteral("EditTime"));
    EditTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    BtnNow = new QPushButton(QStringLiteral("Текущие"), this);
    BtnNow->setObjectName(QStringLiteral("BtnNow"));
    g->addWidget(LabDate, 0, 0);
    g->addWidget(EditDate, 0, 1);
    g->addWidget(EditTime, 0, 2);
    g->addWidget(BtnNow, 0, 3);
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox->addItems({QStringLiteral("1 - Поступление"), QStringLiteral("2 - Возврат от покупателя"), QStringLiteral("3 - Пересорт")});
    // Receive types count from 1 and rows from 0, so type 2 selects row 1. Values outside 1 to 3,
    // such as 0 or 4, fall back to the first row. The items must be added first because the range
    // check uses their count. Apply does the reverse, so the order of the rows is part of the
    // meaning of the result.
    ComboBox->setCurrentIndex(ReceiveType > 0 && ReceiveType <= ComboBox->count() ? ReceiveType - 1 : 0);
    g->addWidget(ComboBox, 1, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("- вид операции приемки"), this), 1, 3);
    l->addLayout(g);
    // The list type is spelled out because the pointers have different classes and a common type
    // could not be deduced. Without AskDate the date controls stay visible but disabled, and
    // OperDT is not loaded into them.
    for (QWidget* w : std::initializer_list<QWidget*>{LabDate, EditDate, EditTime, BtnNow}) w->setEnabled(AskDate);
    if (AskDate) {
        const QDateTime dt = DateTimeToQDateTime(OperDT);
        EditDate->setDate(dt.date());
        EditTime->setTime(dt.time());
    }
    buttons(this, l, BtnOk, BtnCancel);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnNow, &QPushButton::clicked, this, &TQuery702TypeAndODTForm::BtnNowClick);
    if (AskDate)
        EditDate->setFocus();
    else
        ComboBox->setFocus();
}

void TQuery702TypeAndODTForm::BtnNowClick()
{
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    EditDate->setDate(now.date());
    EditTime->setTime(now.time());
}

void TQuery702TypeAndODTForm::Apply(int16_t& ReceiveType, TDateTime& OperDT) const
{
    // OperDT is written only if the date was asked for; otherwise the disabled editors hold values
    // that have nothing to do with the caller's date, which must survive unchanged.
    if (FAskDate) OperDT = QDateTimeToDateTime(QDateTime(EditDate->date(), EditTime->time()));
    ReceiveType = int16_t(ComboBox->currentIndex() + 1);
}

bool Query702TypeAndODT(int16_t& ReceiveType, TDateTime& OperDT, bool AskDate, QWidget* Parent)
{
    TQuery702TypeAndODTForm f(ReceiveType, OperDT, AskDate, Parent);
    // Cancelling leaves both arguments as they came in, because the form works on copies until
    // Apply.
    if (f.exec() != QDialog::Accepted) return false;
    f.Apply(ReceiveType, OperDT);
    return true;
}

// ---------------------------------------------------------------- reasons

TMDLPQueryWithdrawalReasonForm::TMDLPQueryWithdrawalReasonForm(const QString& Caption, QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TMDLPQueryWithdrawalReasonForm"));
    setWindowTitle(QStringLiteral("Выбор варианта:"));
    auto* l = new QVBoxLayout(this);
    Label = new QLabel(Caption.isEmpty() ? QStringLiteral("Укажите причину вывода(ввода) из оборота") : Caption, this);
    Label->setAlignment(Qt::AlignCenter);
    Label->setWordWrap(true);
    l->addWidget(Label);
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox->setMinimumWidth(480);
    // Each item carries its code: two reasons read the same.
    for (const TMdlpCodeREC& r : TMDLPUtils::WithdrawalReasons()) ComboBox->addItem(r.Name, r.Code);
    ComboBox->setCurrentIndex(0);
    l->addWidget(ComboBox);
    buttons(this, l, BtnOk, BtnCancel);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    ComboBox->setFocus();
}

QString TMDLPQueryWithdrawalReasonForm::Reason() const
{
    // The code comes from the item data, not from the visible text, so equal names still give
    // different results. With no row selected the answer is an empty string rather than "0".
    return ComboBox->currentIndex() < 0 ? QString() : QString::number(ComboBox->currentData().toInt());
}

bool QueryMDLPWithdrawalReason(QString& Reason, const QString& Caption, QWidget* Parent)
{
    // Cleared before the dialog runs, so a cancelled call leaves an empty reason and not the
    // caller's earlier one. This differs from Query702TypeAndODT, which keeps the old values.
    Reason.clear();
    TMDLPQueryWithdrawalReasonForm f(Caption, Parent);
    if (f.exec() != QDialog::Accepted) return false;
    Reason = f.Reason();
    return true;
}
