// The dialog "Установки для сумм прописью": how amounts are written in words
// on printed forms (local settings of section "SummText"), with a sample.
#include "core/RussianText.h"
#include "settings/AppIniFile.h"
#include "settings/gui/ParamProgForm.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Runs the dialog modally and returns true once the choices are stored; cancelling returns false
// and leaves the settings as they were. The dialog is a local object that owns its controls
// through the layout, so they are freed on return.
bool SetupSummText(QWidget* Parent) {
    QDialog dlg(Parent);
    dlg.setObjectName(QStringLiteral("TSetupSummTextForm"));
    dlg.setWindowTitle(QStringLiteral("Установки для сумм прописью"));
    auto* main = new QVBoxLayout(&dlg);
    auto* punct = new QCheckBox(QStringLiteral("Знаки препинания и заглавная буква"));
    auto* digits = new QCheckBox(QStringLiteral("Копейки цифрами"));
    auto* nullKop = new QCheckBox(QStringLiteral("Писать нулевые копейки"));
    // The object names are how the controls can be found from outside with findChild, since the
    // pointers stay local to this function.
    punct->setObjectName(QStringLiteral("CheckPunct"));
    digits->setObjectName(QStringLiteral("CheckDigits"));
    nullKop->setObjectName(QStringLiteral("CheckNullKop"));
    TAppIniFile* ini = AppIniFile();
    // The boxes get their stored states before toggled is connected, so the first sample text
    // needs the explicit update() call below.
    punct->setChecked(ini->SummTextPunct());
    digits->setChecked(ini->SummTextDigits());
    nullKop->setChecked(ini->SummTextNullKop());
    auto* sample = new QLabel;
    sample->setObjectName(QStringLiteral("LabelSample"));
    sample->setWordWrap(true);
    sample->setFrameShape(QFrame::StyledPanel);
    // The lambda copies the pointers and reads the boxes, not the settings, so the sample shows
    // choices that are not saved yet.
    auto update = [=] {
        sample->setText(MoneyText(1234.56, punct->isChecked(), digits->isChecked(), nullKop->isChecked()));
    };
    for (QCheckBox* c : {punct, digits, nullKop}) {
        main->addWidget(c);
        QObject::connect(c, &QCheckBox::toggled, &dlg, update);
    }
    main->addWidget(new QLabel(QStringLiteral("Пример:")));
    main->addWidget(sample);
    update();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Принять"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    main->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // After exec returns the dialog is hidden but still alive, so the boxes can be read below.
    if (dlg.exec() != QDialog::Accepted) return false;
    ini->SetSummTextPunct(punct->isChecked());
    ini->SetSummTextDigits(digits->isChecked());
    ini->SetSummTextNullKop(nullKop->isChecked());
    return true;
}
