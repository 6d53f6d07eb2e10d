/*
 * Lets the user edit the outgoing mail settings kept in an ini object, showing only the groups a
 * caller asks for. A bit mask of parts drives it: Load stores the mask, shows the matching panels
 * and fills them, and Save writes back the same parts, so Load has to run first.
 * ShowEditMailParams wraps this in a modal loop that ends when saving succeeds or the user
 * cancels. The registration function makes the form available by class name and installs that
 * wrapper as the handler for editing mail parameters.
 */
#include "exchange/gui/CheckMailParamsForm.h"

#include "core/ComponentUtils.h"
#include "core/DialUp.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/gui/MessageForms.h"
#include "exchange/EmailSender.h"
#include "settings/SettingsCatalog.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kCheckMailParamsFormSection = QStringLiteral("internet");

// The result of FindSetting is dereferenced unchecked, so the local catalogue must contain
// SMTPPassword. The password is read and written through this entry, while the other fields use
// their ini keys directly.
const TSettingDef& passwordDef()
{
    return *FindSetting(TSettingStore::Local, QStringLiteral("SMTPPassword"));
}

// Makes one framed group that Load can show or hide as a whole. The form argument is an output: it
// is pointed at the new frame's layout, so rows added afterwards land in the latest panel.
QFrame* panel(QWidget* parent, QVBoxLayout* into, const char* name, QFormLayout*& form)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::StyledPanel);
    form = new QFormLayout(f);
    into->addWidget(f);
    return f;
}

QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

}  // namespace

TCheckMailParamsForm::TCheckMailParamsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("CheckMailParamsForm"));
    setWindowTitle(QStringLiteral("Укажите параметры эл.почты"));
    auto* root = new QVBoxLayout(this);
    QFormLayout* form = nullptr;

    PanelServer = panel(this, root, "PanelServer", form);
    EditServer = edit(PanelServer, "EditServer");
    EditPort = new QSpinBox(PanelServer);
    EditPort->setObjectName(QStringLiteral("EditPort"));
    EditPort->setRange(0, 65535);
    ComboConnectionType = new QComboBox(PanelServer);
    ComboConnectionType->setObjectName(QStringLiteral("ComboConnectionType"));
    // The position in this list is what gets stored as smtpconnectiontype. Reordering the items
    // would change the meaning of saved settings, and a fourth item would also need a higher upper
    // bound in Load.
    ComboConnectionType->addItems({QStringLiteral("Обычное"), QStringLiteral("TLS (безопасное на спец.порт)"),
                                   QStringLiteral("Без шифрования (пароль открытым текстом)")});
    form->addRow(QStringLiteral("Сервер SMTP:"), EditServer);
    form->addRow(QStringLiteral("Порт:"), EditPort);
    form->addRow(QStringLiteral("Тип соединения:"), ComboConnectionType);

    PanelAddress = panel(this, root, "PanelAddress", form);
    EditAddress = edit(PanelAddress, "EditAddress");
    EditAddressName = edit(PanelAddress, "EditAddressName");
    form->addRow(QStringLiteral("Обратный \nадрес:"), EditAddress);
    form->addRow(QStringLiteral("Обратный \nадрес - имя:"), EditAddressName);

    PanelLogin = panel(this, root, "PanelLogin", form);
    EditUserName = edit(PanelLogin, "EditUserName");
    EditPassword = edit(PanelLogin, "EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Пользователь:"), EditUserName);
    form->addRow(QStringLiteral("Пароль:"), EditPassword);

    PanelConnection = panel(this, root, "PanelConnection", form);
    // Both radio buttons have the same parent, which makes Qt treat them as mutually exclusive
    // without a button group.
    RadioLAN = new QRadioButton(QStringLiteral("Локальная сеть"), PanelConnection);
    RadioLAN->setObjectName(QStringLiteral("RadioLAN"));
    RadioRAS = new QRadioButton(QStringLiteral("Соединение (при отсутствии какого-либо)"), PanelConnection);
    RadioRAS->setObjectName(QStringLiteral("RadioRAS"));
    ListPhonebook = new QListWidget(PanelConnection);
    ListPhonebook->setObjectName(QStringLiteral("ListPhonebook"));
    ListPhonebook->setMaximumHeight(80);
    form->addRow(new QLabel(QStringLiteral("Использовать соединения:"), PanelConnection));
    form->addRow(RadioLAN);
    form->addRow(RadioRAS);
    form->addRow(ListPhonebook);
    connect(RadioRAS, &QRadioButton::toggled, ListPhonebook, &QWidget::setEnabled);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnOK = new QPushButton(QStringLiteral("Принять"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отменить"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    root->addLayout(buttons);
    // Accepting only closes the dialog. Nothing is written until ShowEditMailParams calls Save.
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCheckMailParamsForm::Load(TCustomIniFile* Ini, int Parts)
{
    // Remembered for Save, which must write the parts loaded here and no others.
    FParts = Parts;
    PanelServer->setVisible(Parts & mpServer);
    PanelAddress->setVisible(Parts & mpAddress);
    PanelLogin->setVisible(Parts & mpLogin);
    PanelConnection->setVisible(Parts & mpConnection);
    if (Parts & mpServer) {
        EditServer->setText(Ini->ReadString(kCheckMailParamsFormSection, QStringLiteral("smtpserver"), QString()));
        EditPort->setValue(Ini->ReadInteger(kCheckMailParamsFormSection, QStringLiteral("SMTPPORT"), 0));
        // A stored index outside the list is pulled to the nearest end: 7 becomes 2 and -1 becomes
        // 0.
        ComboConnectionType->setCurrentIndex(qBound(0, Ini->ReadInteger(kCheckMailParamsFormSection, QStringLiteral("smtpconnectiontype"), 0), 2));
    }
    if (Parts & mpAddress) {
        EditAddress->setText(Ini->ReadString(kCheckMailParamsFormSection, QStringLiteral("MyMailAddress"), QString()));
        EditAddressName->setText(Ini->ReadString(kCheckMailParamsFormSection, QStringLiteral("MyMailAddressName"), QString()));
    }
    if (Parts & mpLogin) {
        EditUserName->setText(Ini->ReadString(kCheckMailParamsFormSection, QStringLiteral("smtpusername"), QString()));
        EditPassword->setText(SettingAsStr(ReadSettingValue(*Ini, passwordDef())));
    }
    if (Parts & mpConnection) {
        TStringList book;
        RASRefreshPhonebook(&book);
        ListPhonebook->clear();
        ListPhonebook->addItems(book.ToStringList());
        const QString chosen = Ini->ReadString(kCheckMailParamsFormSection, QStringLiteral("SMTPCONNECTNAME"), QString());
        // If the saved connection is no longer in the phonebook, no row is selected by this loop.
        // If the name occurs twice, the last one wins.
        for (int i = 0; i < ListPhonebook->count(); ++i)
            if (ListPhonebook->item(i)->text() == chosen) ListPhonebook->setCurrentRow(i);
        // Without phonebook entries there is nothing to dial.
        RadioRAS->setEnabled(ListPhonebook->count() > 0);
        // A saved choice of dial-up counts only while the phonebook has entries; otherwise the
        // form falls back to the local network. This needs the enabled state set just above.
        const bool ras = Ini->ReadBool(kCheckMailParamsFormSection, QStringLiteral("SMTPConnectRAS"), false) && RadioRAS->isEnabled();
        RadioRAS->setChecked(ras);
        RadioLAN->setChecked(!ras);
        // Set explicitly because toggled is emitted only on a change. On a new form RadioRAS is
        // already unchecked, so setChecked(false) sends no signal and the list would stay enabled.
        ListPhonebook->setEnabled(ras);
    }
}

// Parts that were not loaded are skipped. Their hidden fields are empty or hold defaults, and
// writing them would overwrite stored settings.
void TCheckMailParamsForm::Save(TCustomIniFile* Ini)
{
    if (FParts & mpServer) {
        Ini->WriteString(kCheckMailParamsFormSection, QStringLiteral("smtpserver"), EditServer->text().trimmed());
        Ini->WriteInteger(kCheckMailParamsFormSection, QStringLiteral("SMTPPORT"), EditPort->value());
        Ini->WriteInteger(kCheckMailParamsFormSection, QStringLiteral("smtpconnectiontype"), ComboConnectionType->currentIndex());
    }
    if (FParts & mpAddress) {
        Ini->WriteString(kCheckMailParamsFormSection, QStringLiteral("MyMailAddress"), EditAddress->text().trimmed());
        Ini->WriteString(kCheckMailParamsFormSection, QStringLiteral("MyMailAddressName"), EditAddressName->text().trimmed());
    }
    if (FParts & mpConnection) {
        Ini->WriteBool(kCheckMailParamsFormSection, QStringLiteral("SMTPConnectRAS"), RadioRAS->isChecked());
        QListWidgetItem* item = ListPhonebook->currentItem();
        // The name is stored only when dial-up is chosen and a row is current. Choosing the local
        // network therefore clears the connection name saved earlier.
        Ini->WriteString(kCheckMailParamsFormSection, QStringLiteral("SMTPCONNECTNAME"), item && RadioRAS->isChecked() ? item->text() : QString());
    }
    if (FParts & mpLogin) {
        Ini->WriteString(kCheckMailParamsFormSection, QStringLiteral("smtpUserName"), EditUserName->text().trimmed());
        // Unlike the other texts, the password is not trimmed, since leading or trailing spaces
        // may belong to it.
        WriteSettingValue(*Ini, passwordDef(), Variant(EditPassword->text()));
    }
}

// Returns true only after Save has finished; a null Ini or a cancelled dialog gives false.
bool ShowEditMailParams(TCustomIniFile* Ini, int Parts)
{
    if (!Ini) return false;
    TCheckMailParamsForm form(QApplication::activeWindow());
    form.Load(Ini, Parts);
    // The same form object is shown again after a failed save, so what the user typed is still
    // there to correct. Load stays outside the loop, as calling it again would replace that input.
    for (;;) {
        if (form.exec() != QDialog::Accepted) return false;
        try {
            form.Save(Ini);
            return true;
        } catch (const Exception& e) {
            znMessage(e.Message(), QStringLiteral("!"));
        }
    }
}

void RegisterCheckMailParamsForm()
{
    // An owner that is not a widget makes qobject_cast return null, and the form is then created
    // without a parent.
    RegisterProjectForm(QStringLiteral("TCheckMailParamsForm"), [](QObject* Owner) -> QObject* { return new TCheckMailParamsForm(qobject_cast<QWidget*>(Owner)); });
    SetEditMailParamsHandler(&ShowEditMailParams);
}
