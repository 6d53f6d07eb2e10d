/*
 * Builds the invoice export windows and the parameter dialogs of an organisation, and registers
 * them by name. An export window works on a TNaklExporter that it owns or borrows: ShowSettings
 * copies the exporter's fields into the controls and TakeSettings copies them back, and the two
 * enclose a change of invoice. DoExport takes the controls once more, then runs the exporter. The
 * parameter dialogs share ExecForOrg, which loads the values of one organisation, runs the dialog
 * and saves on acceptance. Controls that do not apply are disabled by CheckEdits and
 * VariantChanged but keep their contents.
 */
#include "exchange/gui/NaklExportForms.h"

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/StringList.h"
#include "core/gui/MessageForms.h"
#include "exchange/EmailSender.h"
#include "exchange/NaklExport.h"
#include "exchange/NaklExportScript.h"
#include "exchange/OrgExchangeParams.h"
#include "gridviews/TableCopy.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLineEdit* Edit(QWidget* Parent, const char* Name)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

// Sets the object name and returns the same pointer, so a control can be made, named and stored in
// one expression.
template <class T>
T* Named(T* W, const char* Name)
{
    W->setObjectName(QString::fromLatin1(Name));
    return W;
}

// A line with a picker button: a folder, or a script file.
QWidget* PickerRow(QWidget* Parent, QLineEdit* Line, QToolButton*& Button, bool Folder)
{
    // Adding Line to the layout moves it under row, so the line, the button and the row are
    // destroyed together. Button hands the new button to the caller, who may need to enable or
    // disable it.
    auto* row = new QWidget(Parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(Line);
    Button = new QToolButton(row);
    Button->setText(QStringLiteral("..."));
    h->addWidget(Button);
    // The lambda copies Line and row but not Button, which is a reference to the caller's pointer.
    // With row as the context, the connection ends when row is destroyed.
    QObject::connect(Button, &QToolButton::clicked, row, [Line, Folder, row] {
        const QString v = Folder ? QFileDialog::getExistingDirectory(row, QString(), Line->text())
                                 : QFileDialog::getOpenFileName(row, QString(), Line->text(),
                                                                QStringLiteral("ScriptFiles (*.pas);;All files (*.*)"));
        // A cancelled picker returns an empty string, and the old path stays.
        if (!v.isEmpty()) Line->setText(v);
    });
    return row;
}

// OK "Принять" and cancel "Отмена" at the bottom.
void Buttons(QDialog* D, QVBoxLayout* V, QPushButton*& Ok, QPushButton*& Cancel)
{
    auto* h = new QHBoxLayout;
    h->addStretch();
    Ok = Named(new QPushButton(QStringLiteral("Принять"), D), "BtnOk");
    Cancel = Named(new QPushButton(QStringLiteral("Отмена"), D), "BtnCancel");
    Ok->setDefault(true);
    h->addWidget(Ok);
    h->addWidget(Cancel);
    V->addLayout(h);
    QObject::connect(Ok, &QPushButton::clicked, D, &QDialog::accept);
    QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
}

// Takes the organisation from the property OrgID when it is set, else Own. The constructors set
// the property only for a non-zero id, so a dialog created without one can still get it through
// setProperty before exec.
int64_t OrgOf(QObject* O, int64_t Own)
{
    const QVariant v = O->property("OrgID");
    return v.isValid() ? v.toLongLong() : Own;
}

// Shows the organisation's stored values (property "OrgID") and stores
// them on OK.
template <class D>
int ExecForOrg(D* Dlg)
{
    const int64_t org = OrgOf(Dlg, 0);
    Dlg->Load(org);
    // The qualified call is needed: the dialogs override exec with a call of this function, so a
    // plain exec would recurse without end.
    const int r = Dlg->QDialog::exec();
    if (r == QDialog::Accepted) Dlg->Save(org);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- export windows

TExportNaklFormBase::TExportNaklFormBase(std::unique_ptr<TNaklExporter> Exporter, bool Is1C, QWidget* Parent)
    : TExportNaklFormBase(*Exporter, Is1C, Parent)
{
    // The other constructor has already taken the address of *Exporter. Moving the unique_ptr
    // changes the owner, not the address, so m_ex stays valid.
    m_owned = std::move(Exporter);
}

// Borrows the exporter, which must outlive the window. When this constructor is called directly,
// m_owned stays empty, which tells the destructor not to store settings.
TExportNaklFormBase::TExportNaklFormBase(TNaklExporter& Exporter, bool Is1C, QWidget* Parent)
    : QDialog(Parent), m_ex(&Exporter), m_1c(Is1C)
{
    setWindowTitle(QStringLiteral("Параметры экспорта файла накладной"));
    auto* v = new QVBoxLayout(this);
    auto* dirRow = new QHBoxLayout;
    // The three radio buttons share one parent, so Qt keeps them exclusive even though they sit in
    // different layouts.
    RBDir = Named(new QRadioButton(Is1C ? QStringLiteral("Каталог для файла экспорта :") : QStringLiteral("Каталог экспорта :"), this), "RBDir");
    EditDir = Edit(this, "EditDir");
    dirRow->addWidget(RBDir);
    dirRow->addWidget(PickerRow(this, EditDir, BtnDir, true), 1);
    v->addLayout(dirRow);
    auto* routes = new QHBoxLayout;
    RBMail = Named(new QRadioButton(QStringLiteral("Письмо (встроенная доставка)"), this), "RBMail");
    RBMailProcessor = Named(new QRadioButton(QStringLiteral("Почта в MailProcessor"), this), "RBMailProcessor");
    BtnMailParams = Named(new QToolButton(this), "BtnMailParams");
    BtnMailParams->setText(QStringLiteral("@"));
    BtnMailParams->setToolTip(QStringLiteral("Параметры электронной почты"));
    routes->addWidget(RBMail);
    routes->addWidget(RBMailProcessor);
    routes->addStretch();
    routes->addWidget(BtnMailParams);
    v->addLayout(routes);
    auto* form = new QFormLayout;
    EditAddress = Edit(this, "EditAddress");
    EditTheme = Edit(this, "EditTheme");
    MemoBody = Named(new QPlainTextEdit(this), "MemoBody");
    MemoBody->setMaximumHeight(90);
    LabelAddress = new QLabel(QStringLiteral("Адрес:"), this);
    LabelTheme = new QLabel(QStringLiteral("Тема:"), this);
    LabelBody = new QLabel(QStringLiteral("Текст:"), this);
    form->addRow(LabelAddress, EditAddress);
    form->addRow(LabelTheme, EditTheme);
    form->addRow(LabelBody, MemoBody);
    CBFileType = Named(new QComboBox(this), "CBFileType");
    CBFileType->addItems(NaklFileTypeCaptions());
    LabelFileType = new QLabel(QStringLiteral("Тип файлов:"), this);
    // The 1C window still has the box, only hidden, so ShowSettings and CheckEdits can use it
    // without a check for null.
    if (!Is1C) form->addRow(LabelFileType, CBFileType);
    else {
        CBFileType->hide();
        LabelFileType->hide();
    }
    CBLanguage = Named(new QComboBox(this), "CBLanguage");
    CBLanguage->addItems(NaklLanguageList());
    LabelLanguage = new QLabel(QStringLiteral("Язык:"), this);
    form->addRow(LabelLanguage, CBLanguage);
    v->addLayout(form);
    CheckZip = Named(new QCheckBox(QStringLiteral("Использовать упаковку zip"), this), "CheckZip");
    CheckHeader = Named(new QCheckBox(QStringLiteral("Включить файл заголовка в пакет"), this), "CheckHeader");
    CheckNumberAsName = Named(new QCheckBox(QStringLiteral("Использовать номер документа в качестве имени файла"), this),
                              "CheckNumberAsName");
    v->addWidget(CheckZip);
    v->addWidget(CheckHeader);
    v->addWidget(CheckNumberAsName);
    CheckNumberAsName->setVisible(Is1C);
    Buttons(this, v, BtnOk, BtnCancel);
    for (QRadioButton* r : {RBDir, RBMail, RBMailProcessor}) connect(r, &QRadioButton::toggled, this, [this] { CheckEdits(); });
    connect(CBFileType, &QComboBox::currentIndexChanged, this, [this] { CheckEdits(); });
    connect(BtnMailParams, &QToolButton::clicked, this, [this] { EditMailParams(AppIniFile(), 15); });
    resize(520, 420);
    ShowSettings();
}

TExportNaklFormBase::~TExportNaklFormBase()
{
    // Only an owned exporter has its settings stored; a borrowed one is left to its owner. An
    // exception leaving a destructor would end the program, so it stops here.
    if (!m_owned) return;
    try {
        m_ex->StoreSettings();
    } catch (const std::exception&) {
        // The settings are not worth an error at closing.
    }
}

void TExportNaklFormBase::ShowSettings()
{
    TNaklExporter& e = *m_ex;
    // The exporter may have several routes set but only one button can be checked, so the first
    // wins: directory, then mail, then MailProcessor. With InDir and InMail both true RBDir is
    // checked, and unless the user changes it the next TakeSettings clears InMail.
    RBDir->setChecked(e.InDir);
    RBMail->setChecked(!e.InDir && e.InMail);
    RBMailProcessor->setChecked(!e.InDir && !e.InMail && e.InMailProcessor);
    EditDir->setText(e.Dir);
    EditAddress->setText(e.Address);
    EditTheme->setText(e.Theme);
    MemoBody->setPlainText(e.Body);
    CBFileType->setCurrentIndex(e.FileType);
    CBLanguage->setCurrentIndex(e.Language);
    CheckZip->setChecked(e.UseZip);
    CheckHeader->setChecked(e.AddHeader);
    CheckNumberAsName->setChecked(e.UseNumberAsFilename);
    // Called directly because setting a control to the value it already has emits no signal.
    CheckEdits();
}

void TExportNaklFormBase::TakeSettings()
{
    TNaklExporter& e = *m_ex;
    e.InDir = RBDir->isChecked();
    e.InMail = RBMail->isChecked();
    e.InMailProcessor = RBMailProcessor->isChecked();
    e.Dir = EditDir->text();
    e.Address = EditAddress->text();
    e.Theme = EditTheme->text();
    e.Body = MemoBody->toPlainText();
    // The box is hidden in the 1C window, so the exporter's own FileType is kept there.
    if (!m_1c) e.FileType = CBFileType->currentIndex();
    e.Language = CBLanguage->currentIndex();
    e.UseZip = CheckZip->isChecked();
    e.AddHeader = CheckHeader->isChecked();
    e.UseNumberAsFilename = CheckNumberAsName->isChecked();
}

void TExportNaklFormBase::CheckEdits()
{
    const bool dir = RBDir->isChecked();
    EditDir->setEnabled(dir);
    BtnDir->setEnabled(dir);
    for (QWidget* w : std::initializer_list<QWidget*>{EditAddress, EditTheme, MemoBody, LabelAddress, LabelTheme, LabelBody})
        w->setEnabled(!dir);
    // The language can be chosen in the 1C window and for file types up to index 2: index 2 keeps
    // the box enabled, index 3 disables it.
    const bool lang = m_1c || CBFileType->currentIndex() <= 2;
    CBLanguage->setEnabled(lang);
    LabelLanguage->setEnabled(lang);
}

void TExportNaklFormBase::SetCurrentInvoice(int64_t ID, bool IsInputDoc)
{
    // The user's edits go into the exporter first, because ShowSettings afterwards refills the
    // controls from it and would discard them. The id changes only when the exporter accepted the
    // invoice; if it raises, the former id stays and the caller decides.
    TakeSettings();
    m_ex->SetCurrentInvoice(ID, IsInputDoc);
    m_id = ID;
    ShowSettings();
}

void TExportNaklFormBase::SetActiveID(int64_t Value)
{
    // An error is shown as a hint instead of being raised. With m_id at 0 a later DoExport reports
    // that no invoice is chosen instead of exporting the previous one.
    try {
        SetCurrentInvoice(Value, false);
    } catch (const Exception& e) {
        m_id = 0;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при экспорте накладной"));
    }
}

// Returns the error text of the export, or an empty string on success. The settings are taken
// before the check of m_id, so edits reach the exporter even when there is no invoice to export.
QString TExportNaklFormBase::DoExport()
{
    TakeSettings();
    if (m_id == 0) return QStringLiteral("Не выбрана накладная для экспорта");
    // A question already set on the exporter is kept. This one answers true only for the first
    // button, "Повторить".
    if (!m_ex->AskRepeatMail)
        m_ex->AskRepeatMail = [](const QString& Text) {
            return GetConfirm(Text, QString(), QStringLiteral("Повторить"), QStringLiteral("Отмена")) == 1;
        };
    try {
        m_ex->DoExport();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

TExportNaklToOrvForm::TExportNaklToOrvForm(QWidget* Parent)
    : TExportNaklFormBase(std::make_unique<TNaklOrvExporter>(), false, Parent)
{
    setObjectName(QStringLiteral("ExportNaklToOrvForm"));
}

TExportNaklTo1CForm::TExportNaklTo1CForm(QWidget* Parent)
    : TExportNaklFormBase(std::make_unique<TNakl1CExporter>(), true, Parent)
{
    setObjectName(QStringLiteral("ExportNaklTo1CForm"));
}

// ---------------------------------------------------------------- organisation dialogs

TFormParamsExportInvoices::TFormParamsExportInvoices(QWidget* Parent, int64_t OrgID) : QDialog(Parent)
{
    setObjectName(QStringLiteral("FormParamsExportInvoices"));
    setWindowTitle(QStringLiteral("Редактор параметров экспорта накладных"));
    if (OrgID) setProperty("OrgID", QVariant::fromValue<qlonglong>(OrgID));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    CBVariant = Named(new QComboBox(this), "CBVariant");
    // The position of an item is the stored number plus one, as VariantChanged and Save subtract
    // 1: "Скрипт" at index 4 is stored as 3, "Вариант не указан" at index 0 as -1. Inserting an
    // item in the middle would shift the meaning of values already stored.
    CBVariant->addItems({QStringLiteral("Вариант не указан"), QStringLiteral("Экспорт в систему Orvex"),
                         QStringLiteral("Совместимый с 1С формат"), QStringLiteral("Формат Орванта"), QStringLiteral("Скрипт")});
    form->addRow(QStringLiteral("Вариант Экспорта:"), CBVariant);
    EditScript = Edit(this, "EditScript");
    LabelScript = new QLabel(QStringLiteral("Скрипт:"), this);
    form->addRow(LabelScript, PickerRow(this, EditScript, BtnScript, false));
    CheckDir = Named(new QCheckBox(QStringLiteral("Экспорт файлов в каталог:"), this), "CheckDir");
    EditDir = Edit(this, "EditDir");
    form->addRow(CheckDir, PickerRow(this, EditDir, BtnDir, true));
    CheckMail = Named(new QCheckBox(QStringLiteral("Письмо (встроенный модуль отправки)"), this), "CheckMail");
    CheckMailProcessor = Named(new QCheckBox(QStringLiteral("Почта в MailProcessor"), this), "CheckMailProcessor");
    form->addRow(CheckMail);
    form->addRow(CheckMailProcessor);
    EditAddress = Edit(this, "EditAddress");
    EditTheme = Edit(this, "EditTheme");
    MemoBody = Named(new QPlainTextEdit(this), "MemoBody");
    MemoBody->setMaximumHeight(80);
    LabelAddress = new QLabel(QStringLiteral("Адрес:"), this);
    LabelTheme = new QLabel(QStringLiteral("Тема:"), this);
    LabelBody = new QLabel(QStringLiteral("Текст:"), this);
    form->addRow(LabelAddress, EditAddress);
    form->addRow(LabelTheme, EditTheme);
    form->addRow(LabelBody, MemoBody);
    CBFileType = Named(new QComboBox(this), "CBFileType");
    CBFileType->addItems(NaklFileTypeCaptions());
    CBFileType->setToolTip(QStringLiteral("Выбор активен только для формата Орванта"));
    form->addRow(QStringLiteral("Тип файлов:"), CBFileType);
    CBLanguage = Named(new QComboBox(this), "CBLanguage");
    CBLanguage->addItems(NaklLanguageList());
    form->addRow(QStringLiteral("Язык:"), CBLanguage);
    v->addLayout(form);
    CheckZip = Named(new QCheckBox(QStringLiteral("Использовать упаковку zip"), this), "CheckZip");
    CheckNumberAsName = Named(new QCheckBox(QStringLiteral("Использовать номер документа в качестве имени файла"), this),
                              "CheckNumberAsName");
    CheckHeader = Named(new QCheckBox(QStringLiteral("Включить файл заголовка в пакет"), this), "CheckHeader");
    v->addWidget(CheckZip);
    v->addWidget(CheckNumberAsName);
    v->addWidget(CheckHeader);
    Buttons(this, v, BtnOk, BtnCancel);
    connect(CBVariant, &QComboBox::currentIndexChanged, this, [this] { VariantChanged(); });
    // The signal also comes for changes made by code, even while the check box is disabled, hence
    // the extra test of isEnabled.
    connect(CheckZip, &QCheckBox::toggled, this, [this](bool On) { CheckHeader->setEnabled(On && CheckZip->isEnabled()); });
    resize(560, 520);
    VariantChanged();
}

void TFormParamsExportInvoices::VariantChanged()
{
    // Variants 1 and 2 export files and 3 uses a script, while -1 and 0 leave the controls handled
    // here disabled. The address, subject and text are open for a script too, though the checks
    // that choose the route are not.
    const int v = CBVariant->currentIndex() - 1;
    const bool script = v == 3, files = v == 1 || v == 2, mail = files || script;
    EditScript->setEnabled(script);
    BtnScript->setEnabled(script);
    LabelScript->setEnabled(script);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckDir, CheckMail, CheckMailProcessor, EditDir, BtnDir, CBLanguage, CheckZip})
        w->setEnabled(files);
    for (QWidget* w : std::initializer_list<QWidget*>{EditAddress, EditTheme, MemoBody, LabelAddress, LabelTheme, LabelBody})
        w->setEnabled(mail);
    CBFileType->setEnabled(v == 2);
    CheckHeader->setEnabled(files && CheckZip->isChecked());
    // Choosing a variant sets this check anew, on for variant 1 and off for the others, replacing
    // the user's mark.
    CheckNumberAsName->setChecked(v == 1);
}

void TFormParamsExportInvoices::Load(int64_t OrgID)
{
    const TOrgExportParams p = ReadOrgExportParams(OrgID);
    // The clamp keeps a number outside the list usable: a stored 9 gives 10 and is held at 4, a
    // stored -5 gives -4 and is held at 0.
    CBVariant->setCurrentIndex(std::clamp(p.Variant + 1, 0, CBVariant->count() - 1));
    // Called directly because setCurrentIndex emits nothing when the index does not change, as
    // with variant -1 in a fresh dialog.
    VariantChanged();
    EditScript->setText(p.Script);
    EditDir->setText(p.Dir);
    EditAddress->setText(p.Address);
    EditTheme->setText(p.Theme);
    MemoBody->setPlainText(p.Body);
    CBFileType->setCurrentIndex(p.FileType);
    CBLanguage->setCurrentIndex(p.EditLD);
    CheckZip->setChecked(p.UseZip);
    CheckHeader->setChecked(p.AddHeader);
    // The stored value wins over the one the variant choice set.
    CheckNumberAsName->setChecked(p.UseNumberAsFilename);
    CheckDir->setChecked(p.CheckInDir);
    CheckMail->setChecked(p.CheckInMail);
    CheckMailProcessor->setChecked(p.CheckInMailProcessor);
    // VariantChanged ran before CheckZip had its stored value, so the state of CheckHeader is
    // worked out again.
    CheckHeader->setEnabled(CheckZip->isEnabled() && p.UseZip);
}

// Reads the disabled controls too, so the directory, address or script of a variant that is not
// chosen now is stored and can be shown again later.
void TFormParamsExportInvoices::Save(int64_t OrgID)
{
    TOrgExportParams p;
    p.Variant = CBVariant->currentIndex() - 1;
    p.Script = EditScript->text();
    p.Dir = EditDir->text();
    p.Address = EditAddress->text();
    p.Theme = EditTheme->text();
    p.Body = MemoBody->toPlainText();
    p.FileType = CBFileType->currentIndex();
    p.EditLD = CBLanguage->currentIndex();
    p.UseZip = CheckZip->isChecked();
    p.AddHeader = CheckHeader->isChecked();
    p.UseNumberAsFilename = CheckNumberAsName->isChecked();
    p.CheckInDir = CheckDir->isChecked();
    p.CheckInMail = CheckMail->isChecked();
    p.CheckInMailProcessor = CheckMailProcessor->isChecked();
    WriteOrgExportParams(OrgID, p);
}

int TFormParamsExportInvoices::exec()
{ return ExecForOrg(this); }

TFormParamsImportInvoices::TFormParamsImportInvoices(QWidget* Parent, int64_t OrgID) : QDialog(Parent)
{
    setObjectName(QStringLiteral("FormParamsImportInvoices"));
    setWindowTitle(QStringLiteral("Редактор параметров импорта накладных"));
    if (OrgID) setProperty("OrgID", QVariant::fromValue<qlonglong>(OrgID));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    CBVariant = Named(new QComboBox(this), "CBVariant");
    CBVariant->setEditable(true);
    TStringList variants;
    FillTableCopyVariants(variants);
    QStringList items;
    for (int i = 0; i < variants.Count(); ++i) items << variants.Strings(i);
    items.sort();
    // Added after the sort, so the blank choice stays on top; it is the way to name no variant.
    items.prepend(QString());
    CBVariant->addItems(items);
    form->addRow(QStringLiteral("- или вариант ручного импорта"), CBVariant);
    EditScript = Edit(this, "EditScript");
    QToolButton* pick = nullptr;
    form->addRow(QStringLiteral("- скрипт"), PickerRow(this, EditScript, pick, false));
    CheckOrvanta = Named(new QCheckBox(QStringLiteral("Вариант импорта орванта->орванта"), this), "CheckOrvanta");
    CheckAutoImport = Named(new QCheckBox(QStringLiteral("Разрешить автоимпорт в реестр импортируемых накладных"), this), "CheckAutoImport");
    form->addRow(CheckOrvanta);
    form->addRow(CheckAutoImport);
    EditPattern = Edit(this, "EditPattern");
    form->addRow(QStringLiteral("- шаблон имени файла накладных для распознавания"), EditPattern);
    v->addLayout(form);
    Buttons(this, v, BtnOk, BtnCancel);
}

void TFormParamsImportInvoices::Load(int64_t OrgID)
{
    const TOrgImportParams p = ReadOrgImportParams(OrgID);
    // Set as text, not by index, so a stored variant missing from the list is still shown, and
    // Save writes it back through currentText.
    CBVariant->setEditText(p.Variant);
    EditScript->setText(p.Script);
    CheckOrvanta->setChecked(p.OrvantaOrvanta);
    CheckAutoImport->setChecked(p.AutoImport);
    EditPattern->setText(p.FilePattern);
}

void TFormParamsImportInvoices::Save(int64_t OrgID)
{
    // The values fill the parameters by position: variant, script, pattern, then the two flags.
    // The flags have the same type, so swapping them would compile and store each in the other's
    // place.
    WriteOrgImportParams(OrgID, {CBVariant->currentText(), EditScript->text(), EditPattern->text(), CheckOrvanta->isChecked(),
                                 CheckAutoImport->isChecked()});
}

int TFormParamsImportInvoices::exec()
{ return ExecForOrg(this); }

TFormParamsExportRefusal::TFormParamsExportRefusal(QWidget* Parent, int64_t OrgID) : QDialog(Parent)
{
    setObjectName(QStringLiteral("FormParamsExportRefusal"));
    setWindowTitle(QStringLiteral("Редактор параметров экспорта отказов покупателям"));
    if (OrgID) setProperty("OrgID", QVariant::fromValue<qlonglong>(OrgID));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditScript = Edit(this, "EditScript");
    QToolButton* pick = nullptr;
    form->addRow(QStringLiteral("- cкрипт"), PickerRow(this, EditScript, pick, false));
    EditEMail = Edit(this, "EditEMail");
    form->addRow(QStringLiteral("- Эл.почта и прочие метки"), EditEMail);
    v->addLayout(form);
    Buttons(this, v, BtnOk, BtnCancel);
}

void TFormParamsExportRefusal::Load(int64_t OrgID)
{
    const TOrgRefusalParams p = ReadOrgRefusalParams(OrgID);
    EditScript->setText(p.ScriptName);
    EditEMail->setText(p.EMail);
}

// Both values are strings given by position, the script first, so the compiler would not notice an
// exchange.
void TFormParamsExportRefusal::Save(int64_t OrgID) { WriteOrgRefusalParams(OrgID, {EditScript->text(), EditEMail->text()}); }

int TFormParamsExportRefusal::exec()
{ return ExecForOrg(this); }

// The id given to the constructor becomes the OrgID property that exec reads. True means accepted
// and saved, since Save runs inside exec; an error raised there reaches the caller.
bool EditParamsExportInvoices(int64_t OrgID, QWidget* Parent)
{
    TFormParamsExportInvoices d(Parent, OrgID);
    return d.exec() == QDialog::Accepted;
}

bool EditParamsImportInvoices(int64_t OrgID, QWidget* Parent)
{
    TFormParamsImportInvoices d(Parent, OrgID);
    return d.exec() == QDialog::Accepted;
}

bool EditParamsExportRefusal(int64_t OrgID, QWidget* Parent)
{
    TFormParamsExportRefusal d(Parent, OrgID);
    return d.exec() == QDialog::Accepted;
}

void RegisterNaklExportForms()
{
    // A script's exporter shows its window (Show as well as ShowModal waits for it).
    SetNaklExportShowHook([](TNaklExporter& E, bool) {
        // The window borrows E, so closing it does not store the settings; the cast picks the 1C
        // layout by the exporter's real type.
        TExportNaklFormBase w(E, dynamic_cast<TNakl1CExporter*>(&E) != nullptr, nullptr);
        const int r = w.exec();
        // The exporter takes the controls over only on acceptance. The hook answers 1 for an
        // accepted window and 2 otherwise.
        if (r == QDialog::Accepted) w.TakeSettings();
        return r == QDialog::Accepted ? 1 : 2;
    });
    auto widget = [](QObject* Owner) { return qobject_cast<QWidget*>(Owner); };
    // Windows made by name own their exporter, so their settings are stored when they are
    // destroyed. The first two names create the same classes as the two after them.
    RegisterProjectForm(QStringLiteral("TExportInvoiceToOrvanta"),
                        [widget](QObject* O) -> QObject* { return new TExportNaklToOrvForm(widget(O)); });
    RegisterProjectForm(QStringLiteral("TExportInvoiceTo1C"),
                        [widget](QObject* O) -> QObject* { return new TExportNaklTo1CForm(widget(O)); });
    RegisterProjectForm(QStringLiteral("TExportNaklToOrvForm"),
                        [widget](QObject* O) -> QObject* { return new TExportNaklToOrvForm(widget(O)); });
    RegisterProjectForm(QStringLiteral("TExportNaklTo1CForm"),
                        [widget](QObject* O) -> QObject* { return new TExportNaklTo1CForm(widget(O)); });
    // These dialogs are built without an organisation, so OrgID has to be set as a property before
    // exec; otherwise they load and save organisation 0.
    RegisterProjectForm(QStringLiteral("TEditParamsExportInvoicesForm"),
                        [widget](QObject* O) -> QObject* { return new TFormParamsExportInvoices(widget(O)); });
    RegisterProjectForm(QStringLiteral("TEditParamsImportInvoicesForm"),
                        [widget](QObject* O) -> QObject* { return new TFormParamsImportInvoices(widget(O)); });
    RegisterProjectForm(QStringLiteral("TEditParamsExportRefusalForm"),
                        [widget](QObject* O) -> QObject* { return new TFormParamsExportRefusal(widget(O)); });
}
