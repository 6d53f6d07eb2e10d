#include "docs_in/gui/InInvoiceSmallDialogs.h"

#include "docs_in/gui/DialogButtons.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
const QString kVarSert = QStringLiteral("TConfirmVarSertForm");
const QString kZakupNac = QStringLiteral("TGetZakupNacForm");
}  // namespace

TConfirmVarSertForm::TConfirmVarSertForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ConfirmVarSertForm"));
    setWindowTitle(QStringLiteral("Укажите параметры:"));
    auto* root = new QVBoxLayout(this);
    const auto check = [this, root](const char* Name, const char* Caption, const char* Key, bool Default) {
        auto* c = new QCheckBox(QString::fromUtf8(Caption), this);
        c->setObjectName(QString::fromLatin1(Name));
        TAppIniFile* ini = AppIniFile();
        c->setChecked(ini ? ini->ReadBool(kVarSert, QString::fromLatin1(Key), Default) : Default);
        root->addWidget(c);
        return c;
    };
    CheckSertif = check("CheckSertif", "Расставить наименования органов сертификации", "Sertif", true);
    CheckAnalize = check("CheckAnalize", "Расставить наименования органов, выдающих анализы", "Analize", false);
    CheckClearFields = check("CheckClearFields", "Очищать уже заполненные поля", "ClearFields", false);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
}

TConfirmVarSertForm::~TConfirmVarSertForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteBool(kVarSert, QStringLiteral("Sertif"), CheckSertif->isChecked());
        ini->WriteBool(kVarSert, QStringLiteral("Analize"), CheckAnalize->isChecked());
        ini->WriteBool(kVarSert, QStringLiteral("ClearFields"), CheckClearFields->isChecked());
    }
}

TGetZakupNacForm::TGetZakupNacForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetZakupNacForm"));
    setWindowTitle(QStringLiteral("Расчет закуп. цены или цены производителя"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditPercent = new QDoubleSpinBox(this);
    EditPercent->setObjectName(QStringLiteral("EditPercent"));
    EditPercent->setRange(-100, 100000);
    EditPercent->setDecimals(2);
    EditPercent->setValue(0);
    EditRound = new QSpinBox(this);
    EditRound->setObjectName(QStringLiteral("EditRound"));
    EditRound->setRange(0, 5);
    EditCenaType = new QComboBox(this);
    EditCenaType->setObjectName(QStringLiteral("EditCenaType"));
    EditCenaType->addItems({QStringLiteral("Цену закупки"), QStringLiteral("Цену производителя")});
    TAppIniFile* ini = AppIniFile();
    EditRound->setValue(ini ? ini->ReadInteger(kZakupNac, QStringLiteral("EditRound"), 2) : 2);
    EditCenaType->setCurrentIndex(ini ? qBound(0, ini->ReadInteger(kZakupNac, QStringLiteral("EditCenaType"), 0), 1) : 0);
    form->addRow(QStringLiteral("- % изменения"), EditPercent);
    form->addRow(QStringLiteral("-округление (знаков)"), EditRound);
    form->addRow(QStringLiteral("-рассчитать от продажной цены"), EditCenaType);
    root->addLayout(form);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
}

TGetZakupNacForm::~TGetZakupNacForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteInteger(kZakupNac, QStringLiteral("EditRound"), EditRound->value());
        ini->WriteInteger(kZakupNac, QStringLiteral("EditCenaType"), EditCenaType->currentIndex());
    }
}
