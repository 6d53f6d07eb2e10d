/*
 * Builds the dialogs for printing invoices as packets, where a packet is a named list of printed
 * forms with copies, stored per invoice type. A fixed table links a document type code to its
 * caption and template file masks. The main dialog edits a packet in the in-memory set TaRows and
 * writes it back whole in one transaction, while its toggle button pins the packet to a partner.
 * The smaller dialogs ask for a name, a variant, pinned packets or batch options. The batch
 * routine then walks a list of invoices, picks a packet for each and hands it to a window supplied
 * by the caller.
 */
#include "reports/gui/PrintPacketForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/IniFile.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/FileCatalog.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/RepoEdit.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/QRRun.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolBar>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString u8(const char* Text) { return QString::fromUtf8(Text); }

// One document type; its code is its position in kDocTypes plus one. A mask string holds several
// file masks parted by ";", which VariantCaptions splits.
struct TDocTypeDef {
    const char* Name;
    const char* InMasks;   // incoming invoices (and every invoice when Out is null)
    const char* OutMasks;  // outgoing invoices, where the form differs
};
// The order is part of the stored data: SaveVariant writes the one-based position as doc_type, so
// moving or inserting an entry changes what saved packets mean. The names must stay distinct,
// because PrintPacketDocTypeCode finds a code by the first equal name. The count of 12 is repeated
// as a literal in the range checks below and in ChooseVariant.
const TDocTypeDef kDocTypes[12] = {
    {"Общая форма накладных", "Приходная накладная[*.*;TRepoNakl1_1Form[*.qrsa", "Расходная накладная[*.*;TRepoNakl1Form[*.qrsa"},
    {"Вторая форма накладной", "Приходная накладнаяVar2[*.*;TRepoNakl1_1Form[*.qrsa",
     "Расходная накладнаяVar2[*.*;TRepoNakl1Form[*.qrsa"},
    {"Счет-фактура", "Счет-фактура[*.*;TRepoNakl1_SFForm[*.qrsa", nullptr},
    {"Лист регистрации товаров", "Лист регистрации[*.*;TRepoNaklRegisterForm[*.qrsa", nullptr},
    {"Протокол согласования цен", "Протокол согласования цен[*.*;TRepoNakl1_ProtocolForm[*.qrsa", nullptr},
    {"Протокол согласования цен для ЖНВЛС", "Протокол согласования цен[*.*;TRepoNakl1_ProtocolForm[*.qrsa", nullptr},
    {"Приходный ордер", "Приходный ордер[*.*;TPrihOrdRepoForm[*.qrsa", nullptr},
    {"Реестр цен", "Реестр цен[*.*;TRepoReestrForm[*.qrsa", nullptr},
    {"Счет на оплату", "Счет[*.*;TRepoShetForm[*.qrsa", nullptr},
    {"Приложение к накладной", "Приложение[*.*;TRepoPrilForm[*.qrsa", nullptr},
    {"Товарный чек", "Товарный чек[*.*;TRepoNakl1_CHECKForm[*.qrsa", nullptr},
    {"Общая форма, разбитая по источникам финансирования", "Приходная накладная[*.*;TRepoNakl1_1Form[*.qrsa",
     "Расходная накладная[*.*;TRepoNakl1Form[*.qrsa"},
};

// A file mask with "*" and "?" as its only wildcards ("[" is a letter of
// template names), compared without regard to case.
bool maskMatches(const QString& Mask, const QString& Name)
{
    // The mask is translated letter by letter, and all but the two wildcards is escaped. Without
    // that the "[" in "Счет[*.*" would open a character class and the "." would match any letter.
    QString re;
    for (const QChar c : Mask) {
        if (c == u'*') re += QStringLiteral(".*");
        else if (c == u'?') re += u'.';
        else re += QRegularExpression::escape(QString(c));
    }
    // The pattern must cover the whole name: "Счет[*.*" accepts "Счет[A].xls" but neither
    // "Счет-фактура[A].xls" nor a name with something before "Счет".
    return QRegularExpression(QRegularExpression::anchoredPattern(re), QRegularExpression::CaseInsensitiveOption)
        .match(Name)
        .hasMatch();
}
}  // namespace

// The captions in code order, so that index + 1 is the code; the grid uses the same list as its
// pick list.
const QStringList& PrintPacketDocTypeNames()
{
    // Built once, on the first call, and handed out by reference from then on.
    static const QStringList names = [] {
        QStringList l;
        for (const TDocTypeDef& d : kDocTypes) l << u8(d.Name);
        return l;
    }();
    return names;
}

// An unknown name gives indexOf = -1 and so code 0, which the other functions treat as no type;
// "Счет-фактура" has index 2 and gives 3.
int PrintPacketDocTypeCode(const QString& Name) { return int(PrintPacketDocTypeNames().indexOf(Name)) + 1; }

// The reverse of PrintPacketDocTypeCode; a code outside 1..12, such as the 0 of a row without a
// type, gives an empty string.
QString PrintPacketDocTypeName(int Code) { return Code >= 1 && Code <= 12 ? PrintPacketDocTypeNames()[Code - 1] : QString(); }

// Any InvType other than 0 counts as outgoing. Code 1 with InvType 1 gives the "Расходная
// накладная" masks, while code 3 has no OutMasks and gives the "Счет-фактура" masks for both
// kinds.
QString PrintPacketDocTypeMasks(int Code, int InvType)
{
    if (Code < 1 || Code > 12) return QString();
    const TDocTypeDef& d = kDocTypes[Code - 1];
    return u8(InvType != 0 && d.OutMasks ? d.OutMasks : d.InMasks);
}

// Turns a template file name into the text shown and stored as a variant: a prefix for the file
// kind, then the part between the brackets. "Счет[Основной].fr3" becomes "FR: Основной"; a name
// without brackets gives the prefix alone.
QString PrintPacketVariantCaption(const QString& FileName)
{
    // The last dot starts the extension, so dots inside the name stay in the base. The dot is kept
    // in ext, which is why the comparisons below include it.
    const int dot = int(FileName.lastIndexOf(u'.'));
    const QString ext = dot < 0 ? QString() : FileName.mid(dot).toUpper();
    const QString base = dot < 0 ? FileName : FileName.left(dot);
    QString prefix;
    if (ext == QLatin1String(".XLS")) prefix = QStringLiteral("XLS: ");
    else if (ext == QLatin1String(".QRSA")) prefix = QStringLiteral("QR: ");
    else if (ext == QLatin1String(".FR3")) prefix = QStringLiteral("FR: ");
    // At least one letter must stand between the brackets: "[]" has close = open + 1 and yields an
    // empty variant, and a "]" before the "[" never leads to a negative length.
    const int open = int(base.indexOf(u'[')), close = int(base.indexOf(u']'));
    const QString variant = open >= 0 && close > open + 1 ? base.mid(open + 1, close - open - 1) : QString();
    return prefix + variant;
}

// The default printer's entry is always at index 0; the dialogs rely on this when they select
// index 0 at the start or read it as "no particular printer".
QStringList PrintPacketPrinterNames()
{
    QStringList names = TQRPrinterOutput().PrinterNames();
    // Removed before it is put in front, so that the default entry does not appear twice if the
    // system's list already has it.
    names.removeAll(QRDefaultPrinterName());
    names.prepend(QRDefaultPrinterName());
    return names;
}

namespace {
// Packets of a type into a list, each with its ID.
void fillPackets(QComboBox* Box, int InvoiceType, const QString& None, const QString& SQL)
{
    // Clearing and filling a combo box moves its current index. Unblocked, that would run loadRows
    // in the packet form while the list is only half built.
    const QSignalBlocker block(Box);
    Box->clear();
    // The optional "nothing chosen" entry carries ID 0 and comes first, which ChosenID and
    // SetVariantID depend on.
    if (!None.isEmpty()) Box->addItem(None, QVariant::fromValue<qlonglong>(0));
    // Without a data module the box keeps just that entry, or stays empty.
    if (!DM()) return;
    TClientDataSet ds;
    // The SQL must have exactly one parameter, the invoice type; its name differs between the
    // callers because the value is passed by position.
    DM()->Statements().ReadQuery(&ds, SQL, {Variant(InvoiceType)});
    for (ds.First(); !ds.Eof(); ds.Next())
        Box->addItem(ds.FieldByName(QStringLiteral("NAME"))->AsString(),
                     QVariant::fromValue<qlonglong>(ds.FieldByName(QStringLiteral("ID"))->AsLargeInt()));
}

// Starts on index 0, the default printer, which PrintPacketsOfDocuments later turns into an empty
// printer name.
QComboBox* printerBox(QWidget* Parent)
{
    auto* box = new QComboBox(Parent);
    box->setObjectName(QStringLiteral("EditPrinter"));
    box->addItems(PrintPacketPrinterNames());
    box->setCurrentIndex(0);
    return box;
}

// The caption doubles as the tooltip; Name becomes the object name by which the button can be
// found.
QToolButton* toolButton(QToolBar* Bar, const char* Name, const char* Caption)
{
    auto* b = new QToolButton(Bar);
    b->setObjectName(QLatin1String(Name));
    b->setText(u8(Caption));
    b->setToolTip(u8(Caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Bar->addWidget(b);
    return b;
}

// The bottom row of the small dialogs: the default button (result 1) and
// "Отмена" (result 2).
void addDialogButtons(QDialog* D, QVBoxLayout* V, const char* Ok, const char* OkName)
{
    auto* bb = new QHBoxLayout;
    bb->addStretch(1);
    auto* ok = new QPushButton(u8(Ok), D);
    ok->setObjectName(QLatin1String(OkName));
    ok->setDefault(true);
    auto* cancel = new QPushButton(u8("Отмена"), D);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    bb->addWidget(ok);
    bb->addWidget(cancel);
    V->addLayout(bb);
    // Result 1 equals QDialog::Accepted. Callers test for it alone, so 2 from "Отмена" and 0 from
    // Esc or the window's close button both count as a refusal.
    QObject::connect(ok, &QPushButton::clicked, D, [D] { D->done(1); });
    QObject::connect(cancel, &QPushButton::clicked, D, [D] { D->done(2); });
}

// The section of the reports ini file where the packet dialog keeps its last printer.
const char* const kPacketSection = "PrintPacket";
}  // namespace

// ---------------------------------------------------------------------------

TGetSaveInvPrintVariantsForm::TGetSaveInvPrintVariantsForm(QWidget* Parent) : QDialog(Parent)
{
    // SaveVariant sets which of the two choices is enabled and checked before showing this dialog,
    // and it checks the name afterwards; nothing is validated here.
    setObjectName(QStringLiteral("TGetSaveInvPrintVariantsForm"));
    setWindowTitle(u8("Сохранение варианта"));
    auto* v = new QVBoxLayout(this);
    rbCurrent = new QRadioButton(u8("Сохранить здесь"), this);
    rbCurrent->setObjectName(QStringLiteral("rbCurrent"));
    rbNew = new QRadioButton(u8("Создать новый вариант с именем:"), this);
    rbNew->setObjectName(QStringLiteral("rbNew"));
    EditVarName = new QLineEdit(this);
    EditVarName->setObjectName(QStringLiteral("EditVarName"));
    EditVarName->setMaxLength(100);  // the packet's name column
    v->addWidget(rbCurrent);
    v->addWidget(rbNew);
    v->addWidget(EditVarName);
    addDialogButtons(this, v, "Принять", "BtnOk");
    // Typing a name implies a new variant, so the second choice is taken at once. Emptying the
    // field does not switch back.
    connect(EditVarName, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!t.isEmpty()) rbNew->setChecked(true);
    });
}

TGetRepoVarNameForm::TGetRepoVarNameForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TGetRepoVarNameForm"));
    setWindowTitle(u8("Выберите отчет"));
    resize(360, 300);
    auto* v = new QVBoxLayout(this);
    ListVariants = new QListWidget(this);
    ListVariants->setObjectName(QStringLiteral("ListVariants"));
    v->addWidget(ListVariants, 1);
    addDialogButtons(this, v, "Выбрать", "BtnOk");
    // A double click gives the same result as the default button, so ChooseVariant needs no
    // separate path for it.
    connect(ListVariants, &QListWidget::itemDoubleClicked, this, [this] { done(1); });
}

// ---------------------------------------------------------------------------

TPrintNakladPacketForm::TPrintNakladPacketForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TPrintNakladPacketForm"));
    setWindowTitle(u8("Печать пакета документов"));
    setMinimumSize(450, 230);
    resize(800, 380);
    new TznFormSaver(this);
    // ChooseVariant and SaveVariant open their dialogs through ExecDialog, and DeleteVariant and
    // CurrOrgClicked ask through Confirm. These are the defaults; a replacement for ExecDialog
    // must return 1 for acceptance.
    ExecDialog = [](QDialog& D) { return D.exec(); };
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };

    auto* v = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    BtnInsRec = toolButton(bar, "BtnInsRec", "Добавить строку");
    BtnDelRec = toolButton(bar, "BtnDelRec", "Удалить строку");
    bar->addSeparator();
    BtnSave = toolButton(bar, "BtnSave", "Сохранить вариант печати");
    BtnDelete = toolButton(bar, "BtnDelete", "Удалить настройку");
    bar->addSeparator();
    BtnCurrOrg = toolButton(bar, "BtnCurrOrg", "Закреплено за данным контрагентом");
    BtnCurrOrg->setCheckable(true);
    v->addWidget(bar);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(u8("Набор:"), this));
    EditType = new QComboBox(this);
    EditType->setObjectName(QStringLiteral("EditType"));
    EditType->setMinimumWidth(220);
    top->addWidget(EditType, 1);
    v->addLayout(top);

    // ID stays null in rows that were never stored, which SaveVariant uses for ordering. DocType
    // holds the code that is saved, and DocTypeName is only its caption for the grid.
    TaRows.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    TaRows.FieldDefs.Add(QStringLiteral("DocType"), ftSmallint);
    TaRows.FieldDefs.Add(QStringLiteral("DocTypeName"), ftString, 100);
    TaRows.FieldDefs.Add(QStringLiteral("VarName"), ftString, 100);
    TaRows.FieldDefs.Add(QStringLiteral("Copies"), ftInteger);
    // No change log is needed, since SaveVariant deletes the stored rows and writes the whole
    // table anew rather than applying differences.
    TaRows.LogChanges = false;
    TaRows.CreateDataSet();
    // Picking a caption in the grid sets the code, which in turn fires the handler of DocType
    // below. A text outside the list gives code 0, which ChooseVariant refuses. During loading
    // appendRow sets both fields itself.
    TaRows.FieldByName(QStringLiteral("DocTypeName"))->OnChange = [this](TField& F) {
        if (!FLoading) TaRows.FieldByName(QStringLiteral("DocType"))->SetAsInteger(PrintPacketDocTypeCode(F.AsString()));
    };
    // Runs whenever the code is set outside loading. Captions of one type need not exist for
    // another, so a variant chosen earlier cannot be carried over.
    TaRows.FieldByName(QStringLiteral("DocType"))->OnChange = [this](TField&) {
        if (FLoading) return;
        // A new document type: its variant and copies are chosen again.
        if (TField* v = TaRows.FieldByName(QStringLiteral("VarName")); !v->AsString().isEmpty()) v->SetAsString(QString());
        // A null or zero count is left as it is, so the field is written only when there is
        // something to reset.
        if (TField* c = TaRows.FieldByName(QStringLiteral("Copies")); !c->IsNull() && c->AsInteger() != 0) c->SetAsInteger(0);
    };
    DBGrid = new TznDBGrid(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetOptions(DBGrid->Options() | dgEditing);
    DBGrid->SetDataSet(&TaRows);
    TznColumns& cols = DBGrid->Columns();
    cols.Clear();
    TznColumn* type = cols.Add(QStringLiteral("DocTypeName"));
    type->Title.Caption = u8("Тип документа");
    type->PickList = PrintPacketDocTypeNames();
    type->SetWidth(260);
    TznColumn* variant = cols.Add(QStringLiteral("VarName"));
    variant->Title.Caption = u8("Вариант печати");
    // The variant cannot be typed: the ellipsis button opens ChooseVariant, so the grid takes only
    // captions that come from existing templates.
    variant->ReadOnly = true;
    variant->ButtonStyle = cbsEllipsis;
    variant->SetWidth(220);
    TznColumn* copies = cols.Add(QStringLiteral("Copies"));
    copies->Title.Caption = u8("Копий");
    copies->SetWidth(60);
    // The columns were edited directly through Columns(), so the grid is told once, after the last
    // change.
    DBGrid->ColumnsChanged();
    DBGrid->OnEditButtonClick = [this](TznDBGrid*, TznColumn* C) {
        if (C && C->FieldName().compare(QLatin1String("VarName"), Qt::CaseInsensitive) == 0) ChooseVariant();
    };
    v->addWidget(DBGrid, 1);

    auto* printer = new QHBoxLayout;
    printer->addWidget(new QLabel(u8("Принтер:"), this));
    EditPrinter = new QComboBox(this);
    EditPrinter->setObjectName(QStringLiteral("EditPrinter"));
    printer->addWidget(EditPrinter, 1);
    v->addLayout(printer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnPrint = new QPushButton(u8("Печать"), this);
    BtnPrint->setObjectName(QStringLiteral("BtnPrint"));
    BtnPrint->setDefault(true);
    BtnPreview = new QPushButton(u8("На экран"), this);
    BtnPreview->setObjectName(QStringLiteral("BtnPreview"));
    BtnCancel = new QPushButton(u8("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnPrint);
    buttons->addWidget(BtnPreview);
    buttons->addWidget(BtnCancel);
    v->addLayout(buttons);

    // Each button closes with its own code, and done() below uses it to decide whether the printer
    // is remembered.
    connect(BtnPrint, &QPushButton::clicked, this, [this] { done(PrintPacketPrint); });
    connect(BtnPreview, &QPushButton::clicked, this, [this] { done(PrintPacketPreview); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(PrintPacketCancel); });
    connect(BtnInsRec, &QToolButton::clicked, this, [this] { InsRec(); });
    connect(BtnDelRec, &QToolButton::clicked, this, [this] { DelRec(); });
    connect(BtnSave, &QToolButton::clicked, this, [this] { SaveVariant(); });
    connect(BtnDelete, &QToolButton::clicked, this, [this] { DeleteVariant(); });
    connect(BtnCurrOrg, &QToolButton::clicked, this, [this] { CurrOrgClicked(); });
    // Choosing another packet replaces the table's rows at once, including edits not saved yet.
    connect(EditType, &QComboBox::currentIndexChanged, this, [this] { loadRows(); });

    // The printers, the remembered one chosen.
    try {
        // A failure in the printer list or the ini file is shown as a hint and the dialog still
        // opens.
        EditPrinter->addItems(PrintPacketPrinterNames());
        EditPrinter->setCurrentIndex(0);
        TIniFile ini(TRepoManager::ReportsIniName());
        const QString name = ini.ReadString(QLatin1String(kPacketSection), QStringLiteral("PrinterName"), QString());
        // An empty stored name keeps the default entry at index 0 chosen above.
        if (!name.isEmpty()) {
            // findText returns -1 for a printer no longer listed, and that value passes the test
            // below too, clearing the choice. PrinterName() then returns an empty string, the same
            // as for the default printer.
            const int i = EditPrinter->findText(name);
            // A printer that is gone leaves no choice.
            if (i != 0) EditPrinter->setCurrentIndex(i);
        }
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), u8("Ошибка при открытии настроек пакетной печати"));
    }
    // Starts with the incoming invoices. This comes last because it fills EditType and reads the
    // current type, so the widgets must already exist.
    SetInvType(0);
}

// Remembers the printer for both printing and preview, but not on cancel. An error while writing
// the settings is reported and does not keep the dialog from closing with its result.
void TPrintNakladPacketForm::done(int Result)
{
    if (Result == PrintPacketPrint || Result == PrintPacketPreview) {
        try {
            TIniFile ini(TRepoManager::ReportsIniName());
            ini.WriteString(QLatin1String(kPacketSection), QStringLiteral("PrinterName"), EditPrinter->currentText());
        } catch (const std::exception& e) {
            CreateHintE(QString::fromUtf8(e.what()), u8("Ошибка при закрытии настроек пакетной печати"));
        }
    }
    QDialog::done(Result);
}

// Reloads the list for the new type and leaves no packet chosen. Call it before SetCurrOrg, whose
// lookup depends on the type.
void TPrintNakladPacketForm::SetInvType(int Value)
{
    FInvType = Value;
    loadPackets();
}

// Refills the list and clears the choice without touching the rows in the table; a caller that
// wants a packet shown follows with SetCurrID, as SaveVariant does.
void TPrintNakladPacketForm::loadPackets()
{
    TWaitCursor wait;
    fillPackets(EditType, FInvType, QString(),
                QStringLiteral("select * from invoices_print_pack where invoice_type = :inv_type order by ID "));
    // Adding the first item to an empty combo box selects it, so the choice is cleared explicitly.
    // The blocker inside fillPackets has already ended with that function, hence a second one
    // here.
    const QSignalBlocker block(EditType);
    EditType->setCurrentIndex(-1);
}

// Zero stands for "no packet chosen" throughout the form.
int64_t TPrintNakladPacketForm::GetCurrID() const
{
    return EditType->currentIndex() < 0 ? 0 : EditType->currentData().toLongLong();
}

// An ID that is not in the list changes nothing, so the list must already be loaded for the right
// invoice type.
void TPrintNakladPacketForm::SetCurrID(int64_t ID)
{
    const int i = EditType->findData(QVariant::fromValue<qlonglong>(ID));
    if (i < 0) return;
    {
        // Blocked so that the rows are loaded exactly once by the call below: a changed index
        // would otherwise load them twice, and an unchanged one would send no signal at all.
        const QSignalBlocker block(EditType);
        EditType->setCurrentIndex(i);
    }
    loadRows();
}

// Looks up the packet pinned to the current partner for the current invoice type; 0 means none is
// pinned or there is no data module.
int64_t TPrintNakladPacketForm::GetDefaultIDForCurrOrg() const
{
    if (!DM()) return 0;
    const Variant v = DM()->Statements().QueryValue(
        QStringLiteral("select first 1 id_invoices_print_pack from invoices_print_pack_orgs where invoice_type = ") +
            QString::number(FInvType) + QStringLiteral(" and id_orgs = :id"),
        {Variant(FCurrOrg)});
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

void TPrintNakladPacketForm::SetCurrOrg(int64_t Org)
{
    FCurrOrg = Org;
    // A pinned packet replaces the current choice and its rows; without one the chosen packet
    // stays.
    if (const int64_t fixed = GetDefaultIDForCurrOrg(); fixed != 0) SetCurrID(fixed);
    setToggle(GetCurrID() != 0);
}

bool TPrintNakladPacketForm::CurrOrgDown() const { return BtnCurrOrg->isChecked(); }

// Sets the button from code. CurrOrgClicked is bound to clicked, which setChecked does not emit,
// so this never writes a link to the database.
void TPrintNakladPacketForm::setToggle(bool Down)
{
    const QSignalBlocker block(BtnCurrOrg);
    BtnCurrOrg->setChecked(Down);
}

// Both callers hold FLoading while they use this, so the OnChange handlers stay quiet and the code
// and its caption are set here together. A null ID leaves the field null and marks the row as not
// stored yet.
void TPrintNakladPacketForm::appendRow(const Variant& ID, int DocType, const QString& VarName, int Copies)
{
    TaRows.Append();
    if (!ID.IsEmptyOrNull()) TaRows.FieldByName(QStringLiteral("ID"))->SetAsVariant(ID);
    TaRows.FieldByName(QStringLiteral("DocType"))->SetAsInteger(DocType);
    TaRows.FieldByName(QStringLiteral("DocTypeName"))->SetAsString(PrintPacketDocTypeName(DocType));
    TaRows.FieldByName(QStringLiteral("VarName"))->SetAsString(VarName);
    TaRows.FieldByName(QStringLiteral("Copies"))->SetAsInteger(Copies);
    TaRows.Post();
}

// Replaces the table with the stored rows of the chosen packet, or leaves it empty when none is
// chosen. Unsaved edits are dropped.
void TPrintNakladPacketForm::loadRows()
{
    TWaitCursor wait;
    FLoading = true;
    // The guard clears the flag even when the query throws; left set, it would stop a new document
    // type from updating the code and resetting the variant.
    const auto done = qScopeGuard([this] { FLoading = false; });
    // The grid is detached during the refill and comes back at the end of the inner block, also on
    // an exception, so it does not repaint for each row.
    TaRows.DisableControls();
    {
        const auto enable = qScopeGuard([this] { TaRows.EnableControls(); });
        // A pending edit is abandoned first, because the row it belongs to is about to disappear.
        TaRows.Cancel();
        TaRows.EmptyDataSet();
        if (const int64_t id = GetCurrID(); id != 0 && DM()) {
            TClientDataSet ds;
            DM()->Statements().ReadQuery(
                &ds, QStringLiteral("select  * from invoices_print_pack_rows where id_invoices_print_pack = :id order by id"),
                {Variant(id)});
            for (ds.First(); !ds.Eof(); ds.Next())
                appendRow(ds.FieldByName(QStringLiteral("id"))->AsVariant(), ds.FieldByName(QStringLiteral("doc_type"))->AsInteger(),
                          ds.FieldByName(QStringLiteral("name"))->AsString(), ds.FieldByName(QStringLiteral("copies"))->AsInteger());
        }
        TaRows.First();
    }
    // The button is down only if the chosen packet is the very one pinned to the partner. With
    // partner packet 7 and packet 3 chosen it is up.
    setToggle(GetCurrID() != 0 && GetCurrID() == GetDefaultIDForCurrOrg());
}

// Gives the table's content as plain values for the caller, without the row IDs. Walking the rows
// moves the cursor, hence the const_cast and the bookmark that brings the cursor back.
QList<TPrintNakladPacketForm::TRow> TPrintNakladPacketForm::Rows() const
{
    auto& rows = const_cast<TClientDataSet&>(TaRows);
    // Finishes an edit still open in the grid before the cursor moves.
    rows.CheckBrowseMode();
    QList<TRow> result;
    const TBookmark here = rows.GetBookmark();
    for (rows.First(); !rows.Eof(); rows.Next())
        result.append({rows.FieldByName(QStringLiteral("DocType"))->AsInteger(), rows.FieldByName(QStringLiteral("VarName"))->AsString(),
                       rows.FieldByName(QStringLiteral("Copies"))->AsInteger()});
    // In an empty table there may be no row to return to, so the bookmark is checked first.
    if (rows.BookmarkValid(here)) rows.GotoBookmark(here);
    return result;
}

// Fills the table from the caller's list instead of the database. The rows get null IDs, so
// SaveVariant sees them as new, and the packet chosen in EditType is not changed.
void TPrintNakladPacketForm::SetRows(const QList<TRow>& Rows)
{
    FLoading = true;
    const auto done = qScopeGuard([this] { FLoading = false; });
    TaRows.Cancel();
    TaRows.EmptyDataSet();
    for (const TRow& r : Rows) appendRow(Variant(), r.DocType, r.VarName, r.Copies);
    TaRows.First();
}

// Returns an empty string both for the default printer and for no choice, so the caller never sees
// the caption of the default entry as a printer name.
QString TPrintNakladPacketForm::PrinterName() const
{
    const QString p = EditPrinter->currentIndex() < 0 ? QString() : EditPrinter->currentText();
    return p == QRDefaultPrinterName() ? QString() : p;
}

// Locks the editing of packets only; choosing a packet or a printer and starting the print stay
// possible.
void TPrintNakladPacketForm::SetEditEnabled(bool Value)
{
    for (QToolButton* b : {BtnInsRec, BtnDelRec, BtnSave, BtnDelete, BtnCurrOrg}) b->setEnabled(Value);
    DBGrid->SetReadOnly(!Value);
}

// The empty row is posted at once and filled in later through the grid. Its DocType is null and
// reads as 0, so a type must be picked before a variant.
void TPrintNakladPacketForm::InsRec()
{
    TaRows.CheckBrowseMode();
    TaRows.Append();
    TaRows.Post();
}

// Removes the row from the table only; the database changes when the packet is saved.
void TPrintNakladPacketForm::DelRec()
{
    TaRows.CheckBrowseMode();
    if (!TaRows.IsEmpty()) TaRows.Delete();
}

// Collects captions from two places, the template catalogue in the database and then the layout
// folder on disk. The two lists are joined as they are, so a template present in both appears
// twice. With code 3 the masks split into "Счет-фактура[*.*" and "TRepoNakl1_SFForm[*.qrsa".
QStringList TPrintNakladPacketForm::VariantCaptions(int Code) const
{
    const QStringList masks = PrintPacketDocTypeMasks(Code, FInvType).split(u';', Qt::SkipEmptyParts);
    QStringList captions;
    if (IDBFilesInterface* files = DefaultRepoFiles())
        for (const QString& m : masks) {
            QStringList list;
            // The catalogue is searched once per mask with the folder put in front, and the path
            // is cut off again before the caption is made.
            files->DBFileList(QString::fromLatin1(LayoutCatalogueFolder()) + m, list);
            for (const QString& n : list) captions << PrintPacketVariantCaption(DBFileExtractFileName(n));
        }
    // The folder is read once in name order and each file is tested against all masks, so a file
    // that fits two of them gives a single caption.
    const QStringList disk = QDir(LayoutFolder()).entryList(QDir::Files, QDir::Name);
    for (const QString& n : disk)
        if (std::any_of(masks.begin(), masks.end(), [&n](const QString& m) { return maskMatches(m, n); }))
            captions << PrintPacketVariantCaption(n);
    return captions;
}

// Lets the user pick a variant for the current row. What is stored in VarName is the caption with
// its prefix, such as "FR: Основной", not the file name.
void TPrintNakladPacketForm::ChooseVariant()
{
    TaRows.CheckBrowseMode();
    if (TaRows.IsEmpty()) return;
    const int code = TaRows.FieldByName(QStringLiteral("DocType"))->AsInteger();
    // A row without a type reads as 0 and stops here, since there are no masks to search with.
    if (code < 1 || code > 12) {
        CreateHintI(u8("Укажите правильный тип печатной формы документа"));
        return;
    }
    TGetRepoVarNameForm dlg(this);
    dlg.ListVariants->addItems(VariantCaptions(code));
    const QString current = TaRows.FieldByName(QStringLiteral("VarName"))->AsString();
    // The present variant is preselected only on an exact match of the caption; one whose template
    // is gone leaves nothing selected.
    const QList<QListWidgetItem*> found = current.isEmpty() ? QList<QListWidgetItem*>() : dlg.ListVariants->findItems(current, Qt::MatchExactly);
    if (!found.isEmpty()) dlg.ListVariants->setCurrentItem(found.first());
    for (;;) {
        if (ExecDialog(dlg) != 1) return;
        QListWidgetItem* item = dlg.ListVariants->currentItem();
        // A list can have a current item that is not selected, so both are checked; if either is
        // missing, the same dialog is shown again.
        if (!item || !item->isSelected()) {
            CreateHintW(u8("Необходимо выбрать вариант из списка"));
            continue;
        }
        TaRows.Edit();
        TaRows.FieldByName(QStringLiteral("VarName"))->SetAsString(item->text());
        TaRows.Post();
        return;
    }
}

// Saves the table either over the chosen packet or as a new one, then shows the result as read
// back from the database.
void TPrintNakladPacketForm::SaveVariant()
{
    TaRows.CheckBrowseMode();
    if (TaRows.IsEmpty()) {
        CreateHintW(u8("Таблица печатных форм пуста, сохранять нечего!"));
        return;
    }
    const int64_t current = GetCurrID();
    TGetSaveInvPrintVariantsForm dlg(this);
    // Saving in place needs a chosen packet, so without one only the new name is offered.
    dlg.rbCurrent->setEnabled(current != 0);
    (current != 0 ? dlg.rbCurrent : dlg.rbNew)->setChecked(true);
    for (;;) {
        if (ExecDialog(dlg) != 1) return;
        if (dlg.rbNew->isChecked() && dlg.EditVarName->text().trimmed().isEmpty()) {
            CreateHintW(u8("Необходимо указать имя варианта"));
            continue;
        }
        // The packet may have been deleted since the list was loaded. Without this check the
        // "update or insert" below would create it again under its old ID.
        if (dlg.rbCurrent->isChecked() &&
            DM()->Statements()
                .QueryValue(QStringLiteral("select id from invoices_print_pack where id = :id"), {Variant(current)})
                .IsEmptyOrNull()) {
            CreateHintW(u8("Не найден данный вариант в базе"));
            continue;
        }
        break;
    }
    const bool here = dlg.rbCurrent->isChecked();
    // The rows not stored yet first, then the stored ones by their keys.
    struct TStored {
        bool HasID;
        int64_t ID;
        TRow Row;
    };
    std::vector<TStored> rows;
    for (TaRows.First(); !TaRows.Eof(); TaRows.Next()) {
        TField* id = TaRows.FieldByName(QStringLiteral("ID"));
        rows.push_back({!id->IsNull(), id->IsNull() ? 0 : id->AsLargeInt(),
                        {TaRows.FieldByName(QStringLiteral("DocType"))->AsInteger(), TaRows.FieldByName(QStringLiteral("VarName"))->AsString(),
                         TaRows.FieldByName(QStringLiteral("Copies"))->AsInteger()}});
    }
    // With IDs 7, null, 3 the order becomes null, 3, 7. The sort is stable, so new rows keep their
    // order in the table. The rows are inserted in this order.
    std::stable_sort(rows.begin(), rows.end(), [](const TStored& A, const TStored& B) {
        if (A.HasID != B.HasID) return !A.HasID;
        return A.ID < B.ID;
    });
    int64_t packet = 0;
    // The packet, the removal of its old rows and the new rows go in one transaction, so a failure
    // midway does not leave a packet with half its rows.
    DM()->InTransaction([&](IDMInterface* tr) {
        Variant r;
        // A null ID matches no record and inserts a new packet; a known one updates it. In both
        // cases the key comes back in r and is needed for the rows.
        tr->ExecSQL(QStringLiteral("update or insert into invoices_print_pack (ID,INVOICE_TYPE,NAME) values (:ID,:INVOICE_TYPE,:NAME) "
                                   "matching(id) returning(id) "),
                    {here ? Variant(current) : Variant(), Variant(FInvType),
                     Variant(here ? EditType->currentText() : dlg.EditVarName->text().trimmed())},
                    r);
        packet = r.ToInt64();
        // The old rows are all removed and written anew without naming an ID, so the IDs held in
        // the table are out of date after a save.
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_rows where id_invoices_print_pack = :id"), {Variant(packet)}, r);
        for (const TStored& s : rows)
            tr->ExecSQL(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) "
                                       "values (:id, :doc_type, :name, :copies)"),
                        {Variant(packet), Variant(s.Row.DocType), Variant(s.Row.VarName), Variant(s.Row.Copies)}, r);
    });
    // The list must be reloaded first, since SetCurrID finds only listed packets; it then loads
    // the rows with their new IDs.
    loadPackets();
    SetCurrID(packet);
}

void TPrintNakladPacketForm::DeleteVariant()
{
    const int64_t id = GetCurrID();
    if (id == 0) {
        CreateHintI(u8("Не выбран вариант, который нужно удалять"));
        return;
    }
    if (id > 0) {
        // Counts the links of all partners, not just the current one, because each of them loses
        // its pinned packet.
        const int links = DM()->Statements()
                              .QueryValue(QStringLiteral("select count(*) from invoices_print_pack_orgs where id_invoices_print_pack =:id"),
                                          {Variant(id)})
                              .ToInt();
        // The question is asked only when there are links; a packet without any is deleted
        // straight away.
        if (links > 0 &&
            !Confirm(u8("Данный вариант связан c поставщиками, количество связей: ") + QString::number(links) + QStringLiteral("\n") +
                     u8("Продолжить?")))
            return;
        // The packet's rows and links go with it (the schema's cascade).
        Variant r;
        DM()->ExecSQL(QStringLiteral("delete from invoices_print_pack where id = :id"), {Variant(id)}, r);
    }
    // Leaves no packet chosen. The signal is blocked there, so the rows on screen are not
    // reloaded.
    loadPackets();
}

// Pins the chosen packet to the current partner or releases it. The button has already flipped
// when this runs, so isChecked() gives the wanted state and every refusal must flip it back.
void TPrintNakladPacketForm::CurrOrgClicked()
{
    const bool down = BtnCurrOrg->isChecked();
    if (GetCurrID() == 0 || FCurrOrg == 0) {
        CreateHintI(GetCurrID() == 0 ? u8("Не выбран вариант, который нужно прикреплять к данному контрагенту") : u8("Не выбран контрагент"));
        setToggle(!down);
        return;
    }
    if (!Confirm(down ? u8("Прикрепить данный вариант к текущему контрагенту?") : u8("Открепить данный вариант от текущего контрагента?"))) {
        setToggle(!down);
        return;
    }
    DM()->InTransaction([&](IDMInterface* tr) {
        Variant r;
        // The old link is removed in both cases: releasing needs nothing more, and pinning thereby
        // keeps a single packet for each pair of partner and invoice type.
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_orgs where id_orgs = :id1 and invoice_type = :invtype"),
                    {Variant(FCurrOrg), Variant(FInvType)}, r);
        if (down)
            tr->ExecSQL(QStringLiteral("insert into invoices_print_pack_orgs(id_invoices_print_pack,id_orgs,invoice_type) "
                                       "values (:VAL1,:VAL2,:VAL3) returning (id)"),
                        {Variant(GetCurrID()), Variant(FCurrOrg), Variant(FInvType)}, r);
    });
}

// ---------------------------------------------------------------------------

TGetMultiPrintInvoicesParamsForm::TGetMultiPrintInvoicesParamsForm(int InvoiceType, QWidget* Parent) : QDialog(Parent)
{
    // The three numbered options are the order in which PrintPacketsOfDocuments looks for a
    // packet: the pinned one, the one chosen here, and finally leaving the document open.
    setObjectName(QStringLiteral("TGetMultiPrintInvoicesParamsForm"));
    setWindowTitle(u8("Параметры пакетной печати:"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(u8("Приоритет выбора наборов печати:"), this);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("1)"), box), 0, 0, Qt::AlignTop);
    CheckUseFixedOrgs = new QCheckBox(u8("Использовать наборы печати, закрепленные за контрагентами в накладных"), box);
    CheckUseFixedOrgs->setObjectName(QStringLiteral("CheckUseFixedOrgs"));
    g->addWidget(CheckUseFixedOrgs, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("2)"), box), 1, 0, Qt::AlignTop);
    auto* second = new QVBoxLayout;
    second->addWidget(new QLabel(u8("Использовать набор печати:"), box));
    EditVarNames = new QComboBox(box);
    EditVarNames->setObjectName(QStringLiteral("EditVarNames"));
    second->addWidget(EditVarNames);
    g->addLayout(second, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("3)"), box), 2, 0, Qt::AlignTop);
    CheckOpenDoc = new QCheckBox(u8("Оставить документ открытым"), box);
    CheckOpenDoc->setObjectName(QStringLiteral("CheckOpenDoc"));
    CheckOpenDoc->setToolTip(u8("Если набор печати для документа так и остался не выбранным,\nто оставить документ открытым."));
    g->addWidget(CheckOpenDoc, 2, 1);
    v->addWidget(box);
    auto* f = new QFormLayout;
    EditPrinter = printerBox(this);
    f->addRow(u8("Принтер:"), EditPrinter);
    v->addLayout(f);
    addDialogButtons(this, v, "Печать", "BtnPrint");
    // A negative type leaves the packet list empty until SetInvoiceType is called.
    if (InvoiceType >= 0) SetInvoiceType(InvoiceType);
}

// Refills the list, so an earlier choice is lost; SetVariantID must come after this call.
void TGetMultiPrintInvoicesParamsForm::SetInvoiceType(int Value)
{
    FInvoiceType = Value;
    fillPackets(EditVarNames, Value, QStringLiteral("- не выбрано - "),
                QStringLiteral("select * from invoices_print_pack where invoice_type = :id"));
}

// Zero for the "- не выбрано - " entry and also for an empty list, whose data is an invalid
// variant.
int64_t TGetMultiPrintInvoicesParamsForm::VariantID() const { return EditVarNames->currentData().toLongLong(); }

// A packet that is no longer listed falls back to the first entry, which stands for no choice.
void TGetMultiPrintInvoicesParamsForm::SetVariantID(int64_t ID)
{
    const int i = EditVarNames->findData(QVariant::fromValue<qlonglong>(ID));
    EditVarNames->setCurrentIndex(i < 0 ? 0 : i);
}

// ---------------------------------------------------------------------------

TGetPrintVarNamesForOrgForm::TGetPrintVarNamesForOrgForm(QObject* Owner)
    : QDialog(qobject_cast<QWidget*>(Owner))
{
    // The owner becomes the parent only if it is a widget; with any other object the dialog has no
    // parent.
    setObjectName(QStringLiteral("TGetPrintVarNamesForOrgForm"));
    setWindowTitle(u8("Параметры пакетной печати"));
    auto* f = new QFormLayout(this);
    EditIn = new QComboBox(this);
    EditIn->setObjectName(QStringLiteral("EditIn"));
    EditIn->setMinimumWidth(260);
    EditOut = new QComboBox(this);
    EditOut->setObjectName(QStringLiteral("EditOut"));
    f->addRow(u8("Приходные документы:"), EditIn);
    f->addRow(u8("Расходные документы:"), EditOut);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The links are saved before the dialog closes, so on an error the message appears and the
    // dialog stays open with the user's choice.
    connect(bb, &QDialogButtonBox::accepted, this, [this] {
        try {
            SaveLinks();
            accept();
        } catch (const std::exception& e) {
            CreateHintE(QString::fromUtf8(e.what()), u8("Параметры пакетной печати"));
        }
    });
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    f->addRow(bb);
}

// Index 0 is the "- не указано - " entry and -1 an empty box; both mean that no packet is pinned.
int64_t TGetPrintVarNamesForOrgForm::ChosenID(QComboBox* Box)
{
    return Box->currentIndex() <= 0 ? 0 : Box->currentData().toLongLong();
}

// Fills both boxes for a partner and remembers what was pinned at the start, which SaveLinks
// compares with. It must run before the dialog is shown.
void TGetPrintVarNamesForOrgForm::SetOrgID(qlonglong Value)
{
    FOrgID = Value;
    const auto fill = [this](QComboBox* Box, int Type, int64_t& Open) {
        fillPackets(Box, Type, QStringLiteral("- не указано - "),
                    Type == 0 ? QStringLiteral("select * from INVOICES_PRINT_PACK where Invoice_Type = :t")
                              : QStringLiteral("select * from invoices_print_pack where Invoice_Type = :t"));
        const Variant v = DM()->Statements().QueryValue(
            QStringLiteral("select id_invoices_print_pack from invoices_print_pack_orgs where invoice_type =") +
                QString::number(Type) + QStringLiteral(" and id_orgs = :id_orgs"),
            {Variant(int64_t(FOrgID))});
        // With no link, or a link to a packet not listed, the box is left blank at -1 rather than
        // on the first entry.
        const int i = v.IsEmptyOrNull() ? -1 : Box->findData(QVariant::fromValue<qlonglong>(v.ToInt64()));
        Box->setCurrentIndex(i);
        Open = ChosenID(Box);
        return i;
    };
    fill(EditIn, 0, FOpenIn);
    fill(EditOut, 1, FOpenOut);
}

// Writes only the invoice types whose packet differs from the one found by SetOrgID. If the
// incoming packet goes from 5 to none and the outgoing one is unchanged, the link of type 0 is
// deleted and nothing is inserted.
void TGetPrintVarNamesForOrgForm::SaveLinks()
{
    const int64_t in = ChosenID(EditIn), out = ChosenID(EditOut);
    const bool inChanged = in != FOpenIn, outChanged = out != FOpenOut;
    if (!inChanged && !outChanged) return;
    DM()->InTransaction([&](IDMInterface* tr) {
        Variant r;
        for (auto [type, changed, packet] : {std::tuple{0, inChanged, in}, std::tuple{1, outChanged, out}}) {
            if (!changed) continue;
            // Deleting before inserting keeps one link per partner and type, and for a choice of
            // none the deletion is the whole change.
            tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_orgs where id_orgs = :id1 and invoice_type = ") +
                            QString::number(type),
                        {Variant(int64_t(FOrgID))}, r);
            if (packet != 0)
                tr->ExecSQL(QStringLiteral("insert into invoices_print_pack_orgs(ID_invoices_print_pack,id_orgs,invoice_type) "
                                           "values (:id_invoices_print_pack,:id_orgs,:invoice_type)"),
                            {Variant(packet), Variant(int64_t(FOrgID)), Variant(type)}, r);
        }
    });
    // Updated only after the transaction has succeeded; after a failure the old values remain, so
    // pressing OK again still sees the change.
    FOpenIn = in;
    FOpenOut = out;
}

// Lets the partner dialog be created by its class name; it has to be called before anything asks
// for that name.
void RegisterPrintPacketForms()
{
    RegisterProjectForm(QStringLiteral("TGetPrintVarNamesForOrgForm"),
                        [](QObject* Owner) -> QObject* { return new TGetPrintVarNamesForOrgForm(Owner); });
}

// ---------------------------------------------------------------------------

namespace {
// The invoice table of a packet's invoice type and its consignee column.
struct TPacketInvoiceTable {
    const char *Table, *Consignee;
};
// Despite its name, the Consignee member holds the consignor column for incoming invoices. Other
// types throw, so only these fixed names are ever joined into the SQL text below.
TPacketInvoiceTable packetInvoiceTable(int InvoiceType)
{
    if (InvoiceType == 0) return {"in_invoices", "id_orgs_consignor"};
    if (InvoiceType == 1) return {"out_invoices", "id_orgs_consignee"};
    throw Exception(QStringLiteral("Неизвестный тип накладной: %1").arg(InvoiceType));
}
}  // namespace

// Finds the packet pinned to a partner of the invoice, or 0 when there is none.
int64_t FixedPrintPacketOf(int InvoiceType, int64_t InvoiceID)
{
    const TPacketInvoiceTable t = packetInvoiceTable(InvoiceType);
    // The consignee or consignor is tried before id_orgs, and the first hit wins: with packet 4
    // pinned to the consignee of an outgoing invoice and 9 to its id_orgs partner, the result is
    // 4.
    for (const char* column : {t.Consignee, "id_orgs"}) {
        const QString c = QLatin1String(column);
        const QString sql = QStringLiteral("select id_invoices_print_pack from invoices_print_pack_orgs a  join ") +
                            QLatin1String(t.Table) + QStringLiteral(" b on a.id_orgs = b.") + c +
                            QStringLiteral("  where b.id = :id and invoice_type = :t and b.") + c +
                            QStringLiteral(" is not null");
        const Variant v = DM()->Statements().QueryValue(sql, {Variant(InvoiceID), Variant(InvoiceType)});
        if (!v.IsEmptyOrNull() && v.ToInt64() != 0) return v.ToInt64();
    }
    return 0;
}

bool PrintPacketsOfDocuments(QWidget* Parent, int InvoiceType, const QString& Section, const QList<int64_t>& Docs,
                             const TPacketBatchWindows& Windows,
                             const std::function<bool(TGetMultiPrintInvoicesParamsForm&)>& Dialog)
{
    // Returns false when the user cancels or an error ends the whole run. An error in printing one
    // document is shown and the loop goes on, so true means the list was worked through, not that
    // each document was printed.
    try {
        // Comes first so that an unknown invoice type fails before any dialog appears.
        const TPacketInvoiceTable table = packetInvoiceTable(InvoiceType);
        TAppIniFile* local = AppIniFile();
        TGetMultiPrintInvoicesParamsForm dlg(InvoiceType, Parent);
        // A missing key, or no settings at all, counts as on; only a stored "0" switches an option
        // off.
        const auto readBool = [&](const char* key) {
            return !local || local->ReadString(Section, QString::fromLatin1(key), QStringLiteral("1")) != QLatin1String("0");
        };
        dlg.CheckUseFixedOrgs->setChecked(readBool("printpacket-usefixedorgs"));
        dlg.CheckOpenDoc->setChecked(readBool("printpacket-opendoc"));
        // A stored printer missing from the list leaves the dialog's choice.
        const QString printer = local ? local->ReadString(Section, QStringLiteral("printpacket-printername"), QString()) : QString();
        if (const int i = printer.isEmpty() ? -1 : dlg.EditPrinter->findText(printer); i >= 0) dlg.EditPrinter->setCurrentIndex(i);
        // An empty setting converts to 0 and selects the entry for no choice.
        dlg.SetVariantID(local ? local->ReadString(Section, QStringLiteral("printpacket-LastVariant"), QString()).toLongLong() : 0);
        // The caller's function may stand in for exec(), and its true means go on.
        if (!(Dialog ? Dialog(dlg) : dlg.exec() == QDialog::Accepted)) return false;
        // Index 0 is the default printer and becomes an empty name, both for printing and for the
        // stored setting.
        const QString printerName = dlg.EditPrinter->currentIndex() <= 0 ? QString() : dlg.EditPrinter->currentText();
        // The window must offer the interface for changing its active document; otherwise the run
        // cannot go on and an exception says so.
        const auto showDoc = [](QWidget* w, int64_t id) {
            IInterfaceID* intf = nullptr;
            if (!SupportsInterfaceID(w, intf)) throw Exception(QStringLiteral("Окно накладной не открывает документы"));
            intf->SetActiveID(id);
        };
        {
            // The wait object lives only in this block, so it is gone before the closing message
            // appears.
            TMyWait wait(QStringLiteral("Идет пакетная печать"));
            wait.SetProgressBounds(0, int(Docs.size()));
            wait.ShowProgress();
            // One window serves successive documents. The QPointer turns null if the window is
            // destroyed in between, and the next document then gets a new one.
            QPointer<QWidget> form;
            const auto newForm = [&] {
                QWidget* w = Windows.Create ? Windows.Create() : nullptr;
                if (!w) throw Exception(QStringLiteral("Окно накладной недоступно"));
                // A child of the main window's work area, as the menu opens it.
                ApplyChildFormStyle(w);
                return w;
            };
            // What is shown, minimized and restored: the frame of a child window.
            const auto frame = [](QWidget* w) { return IsMDIChild(w) ? w->parentWidget() : w; };
            for (int64_t id : Docs) {
                wait.IncProgress();
                // A pinned packet goes before the one chosen in the dialog: with 4 pinned and 6
                // chosen the document prints with 4, and with none pinned it prints with 6.
                int64_t packet = dlg.CheckUseFixedOrgs->isChecked() ? FixedPrintPacketOf(InvoiceType, id) : 0;
                if (packet == 0) packet = dlg.VariantID();
                if (packet != 0) {
                    // Opened on first need and kept minimized, since the documents only pass
                    // through it on their way to the printer.
                    if (!form) {
                        form = newForm();
                        frame(form)->showMinimized();
                        form->show();
                    }
                    // Caught per document, so one failure does not end the run.
                    try {
                        showDoc(form, id);
                        Windows.Print(form, printerName, packet);
                    } catch (const std::exception& e) {
                        // The window stays with the document where printing stopped.
                        CreateHintE(QString::fromUtf8(e.what()));
                        frame(form)->showNormal();
                        // Letting go of the window keeps the next document from replacing its
                        // content and the end of the loop from closing it.
                        form = nullptr;
                    }
                    continue;
                }
                // Reached only without any packet. The window used for printing so far may be
                // taken over for this document and is then left to the user.
                if (dlg.CheckOpenDoc->isChecked()) {
                    if (!form) form = newForm();
                    showDoc(form, id);
                    frame(form)->showNormal();
                    form->show();
                    form = nullptr;  // left open for the user
                }
                // The warning names the partner from id_orgs and appears whether or not the
                // document was left open.
                const QString name =
                    DM()->Statements()
                        .QueryValue(QStringLiteral("select a.name from orgs a join ") + QLatin1String(table.Table) +
                                        QStringLiteral(" b on a.id= b.id_orgs where b.id = :id"),
                                    {Variant(id)})
                        .ToString();
                CreateHintW(QStringLiteral("Не найден параметр пакетной печати для контрагента: \r") + name,
                            QStringLiteral("Пакетная печать"));
            }
            // A window still held here has only served for printing, so it is closed.
            if (form) frame(form)->close();
        }
        // The options are stored only after a finished run; a cancelled or broken one keeps the
        // earlier settings.
        if (local) {
            const auto flag = [](QCheckBox* c) { return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
            local->WriteString(Section, QStringLiteral("printpacket-usefixedorgs"), flag(dlg.CheckUseFixedOrgs));
            local->WriteString(Section, QStringLiteral("printpacket-opendoc"), flag(dlg.CheckOpenDoc));
            local->WriteString(Section, QStringLiteral("printpacket-LastVariant"), QString::number(dlg.VariantID()));
            // The default printer is stored as an empty name, which the next run reads as "leave
            // the dialog's own choice".
            local->WriteString(Section, QStringLiteral("printpacket-printername"), printerName);
        }
        CreateHintI(QStringLiteral("Печать пакетов завершена"));
        return true;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Печать пакетов документов"));
        return false;
    }
}

// ---------------------------------------------------------------------------

TNewPrihOrdForm::TNewPrihOrdForm(QWidget* Parent) : QDialog(Parent)
{
    // Asks for the date and number of a receipt order. The date starts at today, and the number is
    // not checked here, so OK also accepts an empty one.
    setObjectName(QStringLiteral("NewPrihOrdForm"));
    setWindowTitle(QStringLiteral("Приходный ордер:"));
    auto* f = new QFormLayout(this);
    EditDate = new QDateEdit(QDate::currentDate(), this);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    EditDate->setCalendarPopup(true);
    SetProgramDateFormat(EditDate);
    EditNomer = new QLineEdit(this);
    EditNomer->setObjectName(QStringLiteral("EditNomer"));
    f->addRow(QStringLiteral("Дата:"), EditDate);
    f->addRow(QStringLiteral("Номер:"), EditNomer);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    f->addRow(bb);
}
