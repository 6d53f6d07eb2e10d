/*
 * Asks the user how thorough a re-check should be and hands the answer back as one bool.
 * AskLoadJournalParams builds the form on the stack, runs it modally and reads the second radio
 * button before the form goes out of scope. The constructor wires the button box to accept and
 * reject, so the exec result alone tells consent from cancelling.
 */
#include "mdlp/gui/LoadJournalDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TLoadJournalDialogForm::TLoadJournalDialogForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("LoadJournalDialogForm"));
    setWindowTitle(QStringLiteral("Запрос параметров чтения"));
    auto* lay = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("* процедуру можно остановить закрытием окна ожидания без потери данных.\n"
                                           "То, что обработано, будет сохранено.\n"
                                           "Документы вычитываются по порядку от самых свежих к самым старым."),
                            this);
    lay->addWidget(note);
    CheckAll = new QRadioButton(QStringLiteral("Проверить все документы на сервере \n(только наличие и параметры документов)"), this);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    // Both radio buttons have the dialog as parent, which makes them exclude each other. Checking
    // one here means an answer exists even if the user just presses Enter.
    CheckAll->setChecked(true);
    CheckAllWithReloadDocs = new QRadioButton(
        QStringLiteral("Перечитать все документы целиком\n(вычитка документов может занять много времени)"), this);
    CheckAllWithReloadDocs->setObjectName(QStringLiteral("CheckAllWithReloadDocs"));
    lay->addWidget(CheckAll);
    lay->addWidget(CheckAllWithReloadDocs);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

bool AskLoadJournalParams(QWidget* Parent, bool& ReloadDocs)
{
    TLoadJournalDialogForm f(Parent);
    // On cancel ReloadDocs keeps the value the caller passed in, so it may be used only after a
    // true result.
    if (f.exec() != QDialog::Accepted) return false;
    ReloadDocs = f.CheckAllWithReloadDocs->isChecked();
    return true;
}
