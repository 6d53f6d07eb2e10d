/*
 * Shows the goods lines of one contract in a window and lets the user add or change a line in a
 * modal editor. A menu command has the user pick a contract, ShowOrgsSpecGoods points the single
 * window at it, and Open builds the statement that the base class runs in the background. An edit
 * goes from EditLine to EditOrgsSpecLine, which loops over the editor until SaveOrgsSpecLine
 * stores the line; the returned key makes EditLine reload the list at that line. The side and the
 * contract ID must be set before Open, because the table names and the query parameter come from
 * them.
 */
#include "club/gui/ContractGoodsForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Rational.h"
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
#include "goods/RefElementGoods.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/RightRows.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "core/gui/ProgramLocale.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const char* const kContractGoodsFormClass = "TOrgsSpecGOODSForm";
const char* const kContractGoodsFormRight = "ORGSSPEC:GOODS";
const char* const kContractGoodsFormRightEdit = "ORGSSPEC:GOODS:EDIT";

// Becomes null by itself when the window is destroyed, which closing does (WA_DeleteOnClose in the
// base class), so the next ShowOrgsSpecGoods builds a new window instead of using a dangling
// pointer.
QPointer<TOrgsSpecGOODSForm> g_contractGoodsFormForm;

QString Side(bool IsIn) { return IsIn ? QStringLiteral("in") : QStringLiteral("out"); }
// In memory 0 stands for no key; the row gets Null instead, and EditOrgsSpecLine turns that Null
// back into 0.
Variant NullIfZero(int64_t V) { return V == 0 ? Variant::Null() : Variant(V); }

// A missing element, an empty ID and text that is not a whole number all give 0, the value the
// callers treat as nothing chosen.
int64_t ElementID(TznRefElement* E)
{
    bool ok = false;
    const int64_t id = E ? E->ID().toLongLong(&ok) : 0;
    return ok ? id : 0;
}
}  // namespace

// ---- the line editor

TEditOrgsSpecForm::TEditOrgsSpecForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditOrgsSpecForm"));
    setWindowTitle(QStringLiteral("Редактирование состава спецификации по товарам"));
    auto* form = new QFormLayout;
    EditGoods = new TznComboEdit(this);
    EditGoods->setObjectName(QStringLiteral("EditGoods"));
    FGoods = InitComboEdit(EditGoods, &Tk5RefElementGoods::staticMetaObject);
    form->addRow(QStringLiteral("товар"), EditGoods);
    EditProducer = new TznComboEdit(this);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    FProducers = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject);
    form->addRow(QStringLiteral("производитель"), EditProducer);
    EditBarcode = new QLineEdit(this);
    EditBarcode->setObjectName(QStringLiteral("EditBarcode"));
    form->addRow(QStringLiteral("штрихкод"), EditBarcode);
    EditPrice = new QDoubleSpinBox(this);
    EditPrice->setObjectName(QStringLiteral("EditPrice"));
    ShowAsMoney(EditPrice);
    // A QDoubleSpinBox starts with the range 0 to 99.99 and clamps what setValue gives it, so
    // without this a stored price of 150 would load, and be saved, as 99.99.
    EditPrice->setRange(-1e12, 1e12);
    form->addRow(QStringLiteral("цена"), EditPrice);
    EditQuantity = new QLineEdit(this);
    EditQuantity->setObjectName(QStringLiteral("EditQuantity"));
    form->addRow(QStringLiteral("количество"), EditQuantity);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    // Accepting closes the dialog unchecked; EditOrgsSpecLine checks the fields afterwards and
    // shows the same dialog again when they are refused.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
    InstallBarcodeReceiver(this, [this](const QString& Code) { znBarCodeScanerReceiver1ScannerEvent(Code); });
    resize(520, 240);
}

int64_t TEditOrgsSpecForm::ID_GOODS() const { return ElementID(FGoods); }
void TEditOrgsSpecForm::SetID_GOODS(int64_t Value)
{
    if (FGoods) FGoods->SetID(QString::number(Value));
}
int64_t TEditOrgsSpecForm::ID_PRODUCERS() const { return ElementID(FProducers); }
void TEditOrgsSpecForm::SetID_PRODUCERS(int64_t Value)
{
    if (FProducers) FProducers->SetID(QString::number(Value));
}
void TEditOrgsSpecForm::znBarCodeScanerReceiver1ScannerEvent(const QString& Code) { EditBarcode->setText(Code); }

int64_t SaveOrgsSpecLine(bool IsIn, int64_t IdContract, const TOrgsSpecLine& Line)
{
    // Repeats the check of EditOrgsSpecLine, because this function can be called without the
    // editor. One of the three is enough, and a barcode of blanks counts as none.
    if (Line.IdGoods == 0 && Line.IdProducers == 0 && Line.Barcode.trimmed().isEmpty())
        throw Exception(QStringLiteral("Необходимо указывать хотя бы один из параметров (код товара, производитель, штрихкод)"));
    // The rational reader takes what it can of any text; a quantity that is
    // not a number, a fraction or a mixed number is refused here.
    static const QRegularExpression kQuantity(QStringLiteral(
        R"(^\s*[+-]?(\d+([.,]\d+)?|\d+\s*[/:]\s*\d+|\d+(\s+|\+)\(?\s*\d+\s*[/:]\s*\d+\s*\)?)\s*$)"));
    // An empty quantity is saved as 0. Otherwise 2.5, 1/3, 1:3, 1 1/2 and 1+(1/2) pass the
    // pattern, while .5 and 1/ are refused before Parse sees them.
    const QString text = Line.Quantity.trimmed().isEmpty() ? QStringLiteral("0") : Line.Quantity;
    if (!kQuantity.match(text).hasMatch()) throw Exception(QStringLiteral("Неверно указано количество: \"%1\"").arg(Line.Quantity));
    // The quantity is stored as numerator and denominator, so 1/3 needs no rounding. A denominator
    // of 1 is stored as Null, and EditOrgsSpecLine reads Null as 1.
    TRational q;
    q.Parse(text);
    const QString s = Side(IsIn);
    // The literal after the prefix holds %1 twice and arg fills both places: for the side "in" the
    // statement writes in_orgs_spec with the column id_in_orgs_contracts. The values carry no
    // names and follow the order of the placeholders, so a new column needs its place in the
    // column list, the placeholders and the values. A line with ID 0 passes Null as its id, and
    // returning(id) gives the key of the row written.
    const Variant id = DM()->Statements().ExecSQL(
        QStringLiteral("update or insert into ") + s +
            QStringLiteral("_orgs_spec (id,id_%1_orgs_contracts,id_goods,id_producers,barcode, price,quantity,quantity_dnmr)"
                           " values (:id,:id_%1_orgs_contracts,:id_goods,:id_producers,:barcode, :price,:numerator,:denominator)"
                           " matching(id) returning(id)")
                .arg(s),
        {NullIfZero(Line.ID), Variant(IdContract), NullIfZero(Line.IdGoods), NullIfZero(Line.IdProducers),
         Line.Barcode.trimmed().isEmpty() ? Variant::Null() : Variant(Line.Barcode.trimmed()), Variant(Line.Price),
         Variant(q.Numerator), q.Denominator == 0 || q.Denominator == 1 ? Variant::Null() : Variant(int(q.Denominator))});
    return id.IsEmptyOrNull() ? 0 : id.ToInt64();
}

// ---- the list

TOrgsSpecGOODSForm::TOrgsSpecGOODSForm(QWidget* Parent)
    : TContractLinesForm(kContractGoodsFormClass, kContractGoodsFormRightEdit, QStringLiteral("_orgs_spec"),
                         {QStringLiteral("Порядок ввода"), QStringLiteral("Код товара, код производителя"),
                          QStringLiteral("Наименование товара, наименование производителя"), QStringLiteral("Штрихкод")},
                         Parent)
{
    ShowEditor = [](TEditOrgsSpecForm& E) { return E.exec() == QDialog::Accepted; };
    resize(1000, 480);
}

void TOrgsSpecGOODSForm::Open(int64_t IDDetail)
{
    const QString s = Side();
    // In step with the captions the constructor gives to EditOrder: index 3 is "Штрихкод" and
    // sorts by a.barcode. An index outside 1 to 3, such as the -1 of an empty selection, falls
    // back to the order of entry.
    static const char* const orders[] = {"a.id", "a.id_goods,a.id_producers", "b.name,c.name", "a.barcode"};
    const int order = EditOrder->currentIndex();
    StartLoad(
        [&](TDBThread* th) {
            // The quantity text is made by the database, under the same GetPow10AsDecimal setting
            // that the editor passes to AsNormString.
            th->AddSQL(QStringLiteral("select a.*,GET_RATIONAL_NORM_STRING(a.quantity,a.quantity_dnmr,1,") +
                       (GetPow10AsDecimal() ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(") as quantity_string") +
                       QStringLiteral(" ,b.name as name,c.name as name_producer from ") + s + QStringLiteral("_orgs_spec a "));
            // Left joins keep the lines that have no goods or no producer, since a barcode alone
            // is enough for a line.
            th->AddSQL(QStringLiteral("left join goods b on a.id_goods = b.id"));
            th->AddSQL(QStringLiteral("left join producers c on a.id_producers = c.id"));
            th->AddSQL(QStringLiteral("where id_") + s + QStringLiteral("_orgs_contracts = :ID"));
            th->AddSQL(QStringLiteral("order by"));
            th->AddSQL(QString::fromLatin1(orders[order >= 1 && order <= 3 ? order : 0]));
            th->SetParam(QStringLiteral("ID"), Variant(ID()));
        },
        IDDetail);
}

void TOrgsSpecGOODSForm::LayColumns()
{
    if (TField* f = CDS->FindField(QStringLiteral("price"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
    LayGridColumns(znDBGrid1,
                   {{"ID", "ID"}, {"ID_GOODS", "ID товара"}, {"NAME", "Наименование товара"}, {"PRICE", "Цена"},
                    {"ID_PRODUCERS", "Код произв."}, {"NAME_PRODUCER", "Производитель"}, {"BARCODE", "Штрихкод"},
                    {"QUANTITY_STRING", "Количество"}},
                   "NAME");
}

void TOrgsSpecGOODSForm::EditLine(bool Inserting)
{
    if (!CanEditLines()) return;
    if (!CDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (!Inserting && CDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    // A null data set means a new line, so an insert works on an empty list too.
    const int64_t id = EditOrgsSpecLine(this, IsIn(), ID(), Inserting ? nullptr : CDS.get(), false, ShowEditor);
    // The whole list is read again, because the goods and producer names and the quantity text
    // come from the query, not from the editor. After a cancel the 0 leaves the list as it is.
    if (id != 0) Open(id);
}

int64_t EditOrgsSpecLine(QWidget* Parent, bool IsIn, int64_t ContractID, TDataSet* Line, bool ZeroEmpty,
                         const std::function<bool(TEditOrgsSpecForm&)>& Show)
{
    // One editor serves all rounds of the loop, so what the user typed is still there after a
    // refused check or save.
    TEditOrgsSpecForm editor(Parent);
    TOrgsSpecLine line;
    if (Line) {
        auto f = [Line](const char* Name) { return Line->FieldByName(QString::fromLatin1(Name)); };
        line.ID = f("ID")->AsLargeInt();
        editor.SetID_GOODS(f("ID_GOODS")->IsNull() ? 0 : f("ID_GOODS")->AsLargeInt());
        editor.SetID_PRODUCERS(f("ID_PRODUCERS")->IsNull() ? 0 : f("ID_PRODUCERS")->AsLargeInt());
        editor.EditBarcode->setText(f("BARCODE")->AsString());
        editor.EditPrice->setValue(f("PRICE")->IsNull() ? 0.0 : f("PRICE")->AsCurrency().ToDouble());
        // The numerator falls back to 0 and the denominator to 1, so a row with 5 and Null gives
        // 5/1, undoing what SaveOrgsSpecLine stores for a whole number.
        const TRational q(f("QUANTITY")->IsNull() ? 0 : f("QUANTITY")->AsLargeInt(),
                          f("QUANTITY_DNMR")->IsNull() ? 1 : f("QUANTITY_DNMR")->AsInteger());
        editor.EditQuantity->setText(q.AsNormString(GetPow10AsDecimal() ? 1 : 0, ZeroEmpty));
    }
    while (Show(editor)) {
        line.IdGoods = editor.ID_GOODS();
        line.IdProducers = editor.ID_PRODUCERS();
        line.Barcode = editor.EditBarcode->text();
        line.Price = editor.EditPrice->value();
        line.Quantity = editor.EditQuantity->text();
        if (line.IdGoods == 0 && line.IdProducers == 0 && line.Barcode.trimmed().isEmpty()) {
            CreateHintW(QStringLiteral("Необходимо указывать хотя бы один из параметров (код товара, производитель, штрихкод)"));
            continue;
        }
        // Asking again could not help here, as no field of the editor holds the contract, so the
        // entry ends with 0 as after a cancel.
        if (ContractID == 0) {
            CreateHint(QStringLiteral("Не указан контракт, обратитесь в техподдержку"));
            return 0;
        }
        try {
            return SaveOrgsSpecLine(IsIn, ContractID, line);
        } catch (const Exception& e) {
            CreateHintE(e.Message());
        }
    }
    return 0;
}

TOrgsSpecGOODSForm* ShowOrgsSpecGoods(bool IsIn, int64_t ID)
{
    if (!g_contractGoodsFormForm) g_contractGoodsFormForm = static_cast<TOrgsSpecGOODSForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TOrgsSpecGOODSForm()); }));
    g_contractGoodsFormForm->SetIsIn(IsIn);
    g_contractGoodsFormForm->SetID(ID);
    g_contractGoodsFormForm->Open(0);
    return g_contractGoodsFormForm;
}

void RegisterContractGoodsForms()
{
    static const TRightRow rights[] = {
        {kContractGoodsFormRight, "Товарные спецификации договоров", "Доступ к товарным спецификациям договоров"},
        {kContractGoodsFormRightEdit, "Редактирование", "Изменение товарных спецификаций договоров"},
    };
    RegisterRightRows(rights);
    // The menu commands: the contract chosen first, then its goods list.
    for (bool in : {false, true})
        RegisterMenuOperation(
            in ? QStringLiteral("ActionOrgsSpecGoodsIn") : QStringLiteral("ActionOrgsSpecGoodsOut"),
            [in](TMenuOperationCall& Call) {
                // The side is captured by value, since the handler runs after the loop has ended.
                // The same side picks the contract and opens its lines, as the ID is looked up in
                // that side's table.
                TGetContractsForm d(in, Call.Parent);
                const int64_t id = ExecContractsForm(d, true, 0, 0);
                if (id != 0) ShowOrgsSpecGoods(in, id);
            },
            QString::fromLatin1(kContractGoodsFormRight),
            in ? QStringLiteral("Спецификации договоров с поставщиками") : QStringLiteral("Спецификации договоров с покупателями"));
}
