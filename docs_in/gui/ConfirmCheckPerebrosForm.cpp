/*
 * Asks whether to generate or reconcile an incoming invoice and collects two follow-up options.
 * ConfirmIncomeGeneration is the entry point: it builds the dialog on the stack, presets it from
 * the caller's flags, runs it modally and copies the flags back. The option to close the invoice
 * is enabled only while the option to save it is checked.
 */
#include "docs_in/gui/ConfirmCheckPerebrosForm.h"

#include "docs_in/gui/DialogButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

TConfirmCheckPerebrosForm::TConfirmCheckPerebrosForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ConfirmCheckPerebrosForm"));
    setWindowTitle(QStringLiteral("Генерация прихода"));
    auto* lay = new QVBoxLayout(this);
    LabelQuestion = new QLabel(this);
    LabelQuestion->setObjectName(QStringLiteral("LabelQuestion"));
    lay->addWidget(LabelQuestion);
    CheckSaveInvoice = new QCheckBox(QStringLiteral("Автоматически сохранить накладную"), this);
    CheckSaveInvoice->setObjectName(QStringLiteral("CheckSaveInvoice"));
    CheckCloseInvoice = new QCheckBox(QStringLiteral("Закрыть накладную после генерации и сохранения"), this);
    CheckCloseInvoice->setObjectName(QStringLiteral("CheckCloseInvoice"));
    lay->addWidget(CheckSaveInvoice);
    lay->addWidget(CheckCloseInvoice);
    const TDialogButtons b = AddDialogButtons(this, QStringLiteral("Отмена"));
    BtnOk = b.Ok;
    BtnCancel = b.Cancel;
    lay->addLayout(b.Row);
    connect(CheckSaveInvoice, &QCheckBox::toggled, this, [this] { CheckControls(); });
    SetGenerate(true);
    // The toggled signal comes only on a change, so the initial state of the second box has to be
    // set by hand.
    CheckControls();
}

void TConfirmCheckPerebrosForm::SetGenerate(bool Generate)
{
    LabelQuestion->setText(Generate ? QStringLiteral("Сформировать приходную накладную?")
                                    : QStringLiteral("Согласовать соответствующую приходную накладную?"));
}

void TConfirmCheckPerebrosForm::CheckControls()
{
    // Disabling does not clear the check mark. CloseAfterSave can therefore come back true with
    // AutoSave false, and it has meaning only together with AutoSave.
    CheckCloseInvoice->setEnabled(CheckSaveInvoice->isChecked());
}

int ConfirmIncomeGeneration(bool Generate, bool& AutoSave, bool& CloseAfterSave, QWidget* Parent)
{
    // Without a parent the active window is used, so the dialog stays above the window the user
    // works in.
    TConfirmCheckPerebrosForm f(Parent ? Parent : QApplication::activeWindow());
    f.SetGenerate(Generate);
    f.CheckSaveInvoice->setChecked(AutoSave);
    f.CheckCloseInvoice->setChecked(CloseAfterSave);
    f.CheckControls();
    const int result = f.exec() == QDialog::Accepted ? 1 : 0;
    AutoSave = f.CheckSaveInvoice->isChecked();
    CloseAfterSave = f.CheckCloseInvoice->isChecked();
    return result;
}

