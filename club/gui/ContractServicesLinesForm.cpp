/*
 * Lists the services lines of one contract and edits them in a dialog that is also registered as
 * an edit form for reference elements. ShowOrgsSpecSJ sets the side and the contract on the single
 * window and calls Open, which hands the list statement to the base class. EditLine fills the
 * dialog from the current row, saves through SaveOrgsSpecSJLine and reads back just that row,
 * using the same statement template as the full load. GetValues and SetValues carry the service,
 * price and quantity between the dialog and an element instead of a list row.
 */
#include "club/gui/ContractServicesLinesForm.h"

#include "club/ClubServiceElements.h"
#include "club/Contracts.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniComponents.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "docs_common/ContractsForm.h"
#include "goods/ListRowRefresh.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "settings/AppIniFile.h"
#include "settings/RightRows.h"
#include "settings/Rights.h"
#include "core/gui/ProgramLocale.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {
const char* const kContractServicesLinesFormClass = "TOrgsSpecSJForm";
const char* const kContractServicesLinesFormRight = "ORGSSPEC:SJ";
const char* const kContractServicesLinesFormRightEdit = "ORGSSPEC:SJ:EDIT";

// Goes null when the closed window is destroyed, which is how ShowOrgsSpecSJ knows that it has to
// build a new one.
QPointer<TOrgsSpecSJForm> g_contractServicesLinesFormForm;

}  // namespace

// ---- the line editor

TEditOrgsSpecSJForm::TEditOrgsSpecSJForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditOrgsSpecSJForm"));
    setWindowTitle(QStringLiteral("Редактирование состава спецификации по услугам"));
    auto* form = new QFormLayout;
    EditServiceJob = new TznComboEdit(this);
    EditServiceJob->setObjectName(QStringLiteral("EditServiceJob"));
    FServiceJobs = InitComboEdit(EditServiceJob, &tk5RefElementServiceJobs::staticMetaObject);
    form->addRow(QStringLiteral("услуга"), EditServiceJob);
    EditPrice = new QDoubleSpinBox(this);
    EditPrice->setObjectName(QStringLiteral("EditPrice"));
    ShowAsMoney(EditPrice);
    // Without a range of its own the spin box would stop at 99.99, and a price of 250 loaded by
    // GetValues or EditLine would come out as 99.99.
    EditPrice->setRange(-1e12, 1e12);
    form->addRow(QStringLiteral("цена"), EditPrice);
    EditQuantity = new QLineEdit(this);
    EditQuantity->setObjectName(QStringLiteral("EditQuantity"));
    // The upper bound fits a 32-bit int, so typed digits cannot overflow in Quantity(). The
    // validator checks typing only; text set by GetValues or EditLine passes it by.
    EditQuantity->setValidator(new QIntValidator(0, 1000000000, EditQuantity));
    form->addRow(QStringLiteral("количество\nединиц"), EditQuantity);
    // The minutes are neither filled nor stored.
    EditQuantityMinutes = new QLineEdit(this);
    EditQuantityMinutes->setObjectName(QStringLiteral("EditQuantityMinutes"));
    LabelMinutes = new QLabel(QStringLiteral("количество\nминут"), this);
    form->addRow(LabelMinutes, EditQuantityMinutes);
    for (QWidget* w : {static_cast<QWidget*>(LabelMinutes), static_cast<QWidget*>(EditQuantityMinutes)}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
    resize(480, 180);
}

int64_t TEditOrgsSpecSJForm::ID_SERVICE_JOBS() const { return FServiceJobs ? TznRefElement::IDToInt(FServiceJobs->ID()) : 0; }
void TEditOrgsSpecSJForm::SetID_SERVICE_JOBS(int64_t Value)
{
    if (FServiceJobs) FServiceJobs->SetID(QString::number(Value));
}
// Empty text does not convert and toInt then gives 0, so a blank field means a quantity of 0.
int TEditOrgsSpecSJForm::Quantity() const { return EditQuantity->text().trimmed().toInt(); }

void TEditOrgsSpecSJForm::GetValues(TznRefElement* El, bool, bool)
{
    const Variant s = El->GetValueDetail(QStringLiteral("id_service_jobs"));
    // The detail is read as a double, so it is rounded: 2.9999999 gives 3, where a plain cast
    // would give 2.
    SetID_SERVICE_JOBS(s.IsEmptyOrNull() ? 0 : std::llround(TznRefElement::AsDoubleOf(s)));
    EditPrice->setValue(TznRefElement::AsDoubleOf(El->GetValueDetail(QStringLiteral("price"))));
    const Variant q = El->GetValueDetail(QStringLiteral("quantity"));
    const long long n = q.IsEmptyOrNull() ? 0 : std::llround(TznRefElement::AsDoubleOf(q));
    // A quantity of 0 is shown blank, and Quantity() turns the blank back into 0 for SetValues.
    EditQuantity->setText(n == 0 ? QString() : QString::number(n));
}

void TEditOrgsSpecSJForm::SetValues(TznRefElement* El, bool, bool)
{
    El->SetValueDetail(QStringLiteral("ID_SERVICE_JOBS"), Variant(ID_SERVICE_JOBS()));
    El->SetValueDetail(QStringLiteral("PRICE"), Variant(Currency::FromDouble(EditPrice->value())));
    El->SetValueDetail(QStringLiteral("QUANTITY"), Variant(Quantity()));
}

// ---- the list

TOrgsSpecSJForm::TOrgsSpecSJForm(QWidget* Parent)
    : TContractLinesForm(kContractServicesLinesFormClass, kContractServicesLinesFormRightEdit, QStringLiteral("_orgs_spec_sj"),
                         {QStringLiteral("Порядок ввода"), QStringLiteral("Наименование услуги")}, Parent)
{
    ShowEditor = [](TEditOrgsSpecSJForm& E) { return E.exec() == QDialog::Accepted; };
    resize(900, 420);
}

// StartLoad takes the grid off CDS and LoadFinished puts it back, so this is false for the whole
// of a load and after one that failed to open the data.
bool TOrgsSpecSJForm::IsOpened() { return znDBGrid1->DataSet() != nullptr && CDS->Active(); }

void TOrgsSpecSJForm::Open(int64_t ContractID, int64_t IDDetail)
{
    const QString sql = ServicesLinesListTemplate(IsIn(), EditOrder->currentIndex());
    // A ContractID of 0 means the contract set by SetID. Another value only picks what is listed:
    // the caption and the saving of lines go by ID().
    const int64_t contract = ContractID != 0 ? ContractID : ID();
    // StartLoad runs the builder before it returns, so the captured references to sql and contract
    // are still valid there.
    StartLoad(
        [&](TDBThread* th) {
            th->AddSQL(ListStatementFor(sql, 0));
            th->SetParam(QStringLiteral("ID_CONTRACT"), Variant(contract));
        },
        IDDetail);
}

void TOrgsSpecSJForm::LayColumns()
{
    if (TField* f = CDS->FindField(QStringLiteral("price"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
    LayGridColumns(znDBGrid1,
                   {{"ID", "ID"}, {"ID_SERVICE_JOBS", "ID услуги"}, {"NAME", "Наименование услуги"}, {"PRICE", "Цена"},
                    {"QUANTITY", "Количество единиц"}},
                   "NAME");
}

void TOrgsSpecSJForm::EditLine(bool Inserting)
{
    if (!CanEditLines()) return;
    if (!CDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    TEditOrgsSpecSJForm editor(this);
    TOrgsSpecSJLine line;
    // An edit on an empty list takes the same path as an insert: nothing is filled in and the line
    // keeps its default values.
    if (!Inserting && !CDS->IsEmpty()) {
        auto f = [this](const char* Name) { return CDS->FieldByName(QString::fromLatin1(Name)); };
        line.ID = f("ID")->AsLargeInt();
        const TField* sid = CDS->FindField(QStringLiteral("SID"));
        // SID may be absent from the list, hence FindField and the null test; Stamp is then 0, as
        // it is for a Null.
        line.Stamp = sid && !sid->IsNull() ? sid->AsLargeInt() : 0;
        editor.SetID_SERVICE_JOBS(f("ID_SERVICE_JOBS")->IsNull() ? 0 : f("ID_SERVICE_JOBS")->AsLargeInt());
        editor.EditPrice->setValue(f("PRICE")->IsNull() ? 0.0 : f("PRICE")->AsCurrency().ToDouble());
        editor.EditQuantity->setText(f("QUANTITY")->IsNull() ? QString() : f("QUANTITY")->AsString());
    }
    // The same editor and line are used in each round, so a refused entry comes back as typed and
    // still carries the row's ID and Stamp.
    while (ShowEditor(editor)) {
        line.IdServiceJobs = editor.ID_SERVICE_JOBS();
        line.Price = editor.EditPrice->value();
        line.Quantity = editor.Quantity();
        if (line.IdServiceJobs == 0) {
            CreateHintW(QStringLiteral("Необходимо указать услугу"));
            continue;
        }
        // No field of the editor can supply the contract, so this ends the edit instead of asking
        // again.
        if (ID() == 0) {
            CreateHint(QStringLiteral("Не указан контракт, обратитесь в техподдержку"));
            return;
        }
        try {
            TStatements& st = DM()->Statements();
            // Runs before the list is touched: if the save is refused, the row on screen stays as
            // it was.
            const int64_t id = SaveOrgsSpecSJLine(st, IsIn(), ID(), line);
            // The saved line alone is read back into the list.
            CDS->DisableControls();
            // The template, the sort index and the ID_CONTRACT parameter are those of the full
            // load, so the row comes back with the same columns as its neighbours.
            RefreshListRow(st, *CDS, ServicesLinesListTemplate(IsIn(), EditOrder->currentIndex()), {QStringLiteral("ID_CONTRACT")},
                           {Variant(ID())}, id);
            CDS->Locate(QStringLiteral("ID"), Variant(id));
            CDS->EnableControls();
            LayColumns();
            return;
        } catch (const Exception& e) {
            CDS->EnableControls();
            CreateHintE(e.Message());
        }
    }
}

TOrgsSpecSJForm* ShowOrgsSpecSJ(bool IsIn, int64_t ID)
{
    if (!g_contractServicesLinesFormForm) g_contractServicesLinesFormForm = static_cast<TOrgsSpecSJForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TOrgsSpecSJForm()); }));
    g_contractServicesLinesFormForm->SetIsIn(IsIn);
    g_contractServicesLinesFormForm->SetID(ID);
    // The first 0 takes the contract just set; the second asks for no particular line, so the list
    // opens on its first row.
    g_contractServicesLinesFormForm->Open(0, 0);
    return g_contractServicesLinesFormForm;
}

void RegisterContractServicesLinesForms()
{
    static const TRightRow rights[] = {
        {kContractServicesLinesFormRight, "Спецификации договоров по услугам", "Доступ к спецификациям договоров по услугам"},
        {kContractServicesLinesFormRightEdit, "Редактирование", "Изменение спецификаций договоров по услугам"},
    };
    RegisterRightRows(rights);
    // Makes the dialog available by its class name as an edit form, the use that GetValues and
    // SetValues serve.
    RegisterEditFormClass<TEditOrgsSpecSJForm>(QStringLiteral("TEditOrgsSpecSJForm"));
    // The menu command: the client contract chosen first, then its services lines.
    RegisterMenuOperation(
        QStringLiteral("ActionOrgsSpecSJ"),
        [](TMenuOperationCall& Call) {
            // Both calls pass false, the "out" side, and have to agree: an ID picked among one
            // side's contracts would be looked up in the wrong table on the other.
            TGetContractsForm d(false, Call.Parent);
            const int64_t id = ExecContractsForm(d, true, 0, 0);
            if (id != 0) ShowOrgsSpecSJ(false, id);
        },
        QString::fromLatin1(kContractServicesLinesFormRight), QStringLiteral("Спецификации договоров по услугам"));
}
