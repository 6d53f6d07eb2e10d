#include "docs_in/gui/InInvoiceSmallDialogs.h"

#include "docs_in/gui/DialogButtons.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "core/ErrorHandler.h"
#include "core/Parsers.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "datamodule/ValueLists.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QAction>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>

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
const QString kAdvPrices = QStringLiteral("TGetAdvPricesInForm");

void addColumn(TznDBGrid* Grid, const char* Field, const char* Caption, int Width)
{
    TznColumn* c = Grid->Columns().Add(QLatin1String(Field));
    c->Title.Caption = QString::fromUtf8(Caption);
    c->SetWidth(Width);
}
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

TGetContractsInForm::TGetContractsInForm(QWidget* Parent) : QDialog(Parent), m_contracts(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("GetContractsInForm"));
    setWindowTitle(QStringLiteral("Договоры с поставщиками"));
    resize(820, 420);
    auto* root = new QVBoxLayout(this);
    auto* org = new QHBoxLayout;
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    m_org = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"),
                          [this](TznRefElement* E) { SetIDOrg(E ? E->IDInt() : 0); });
    org->addWidget(new QLabel(QStringLiteral("Поставщик:"), this));
    org->addWidget(EditOrg, 1);
    root->addLayout(org);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    root->addWidget(Grid, 1);
    Grid->OnDblClick = [this](TznDBGrid*) { accept(); };
    auto* buttons = new QHBoxLayout;
    BtnSelect = new QPushButton(QStringLiteral("Выбрать"), this);
    BtnSelect->setDefault(true);
    BtnNoChoice = new QPushButton(QStringLiteral("Без выбора"), this);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    connect(BtnSelect, &QPushButton::clicked, this, &TGetContractsInForm::accept);
    connect(BtnNoChoice, &QPushButton::clicked, this, [this] { done(NoChoice); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(BtnSelect);
    buttons->addWidget(BtnNoChoice);
    buttons->addWidget(BtnCancel);
    root->addLayout(buttons);
    Warn = [this](const QString& Text) { CreateHintW(Text, windowTitle()); };
    SetIDOrg(0);
}

TGetContractsInForm::~TGetContractsInForm() { Grid->SetDataSet(nullptr); }

int64_t TGetContractsInForm::IDOrg() const { return m_org->IDInt(); }

void TGetContractsInForm::SetIDOrg(int64_t ID)
{
    if (m_org->IDInt() != ID) {
        if (ID) m_org->SetIDInt(ID);
        else m_org->SetID(QString());
        UpdateComboEditText(EditOrg);
    }
    Grid->SetDataSet(nullptr);
    m_contracts = std::make_unique<TClientDataSet>();
    if (DM()) {
        // The organisation is a bound value, never part of the text.
        const QString sql = QStringLiteral(
                                "select a.*\r\n"
                                ",(select name from db_users where id = a.id_db_users) as name_db_users\r\n"
                                ",(select name from orgs where id = a.id_manager) as name_manager\r\n"
                                ",(select name from orgs where id = a.id_storage) as name_storage\r\n"
                                "from in_orgs_contracts a\r\n"
                                "where ") +
                            (ID ? QStringLiteral("a.id_orgs = ?") : QStringLiteral("1=1")) +
                            QStringLiteral("\r\norder by date_doc desc");
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            DM()->Statements().ReadQuery(m_contracts.get(), sql, ID ? TVariantDynArray{Variant(ID)} : TVariantDynArray{});
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    }
    Grid->SetDataSet(m_contracts.get());
    Grid->Columns().Clear();
    addColumn(Grid, "ID", "Код", 60);
    addColumn(Grid, "DATE_DOC", "Дата договора", 90);
    addColumn(Grid, "NUMBER_DOC", "Номер договора", 110);
    addColumn(Grid, "SUMMARY", "Сумма", 90);
    addColumn(Grid, "DATE_START", "Старт договора", 90);
    addColumn(Grid, "DATE_END", "Окончание действия договора", 110);
    addColumn(Grid, "COMMENTS", "Комментарии", 160);
    addColumn(Grid, "ID_PUBLIC", "Идентификатор госконтракта", 140);
    Grid->ColumnsChanged();
}

void TGetContractsInForm::accept()
{
    if (!m_contracts->Active() || m_contracts->IsEmpty()) {
        if (Warn) Warn(QStringLiteral("Таблица договоров пуста"));
        return;
    }
    QDialog::accept();
}

int64_t SelectContractIn(bool EnableOrg, int64_t IDOrg, int64_t IDContract, const std::function<int(TGetContractsInForm&)>& Exec)
{
    TGetContractsInForm dlg(QApplication::activeWindow());
    dlg.EditOrg->setEnabled(EnableOrg);
    dlg.SetIDOrg(IDOrg);
    TClientDataSet* c = dlg.Contracts();
    if (c->Active() && IDContract) c->Locate(QStringLiteral("ID"), Variant(IDContract));
    const int result = Exec ? Exec(dlg) : dlg.exec();
    if (result == QDialog::Accepted) return c->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    if (result == TGetContractsInForm::NoChoice) return 0;
    return IDContract;
}

TGetFinanceForm::TGetFinanceForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetFinanceForm"));
    setWindowTitle(QStringLiteral("Выбор источника финансирования"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Укажите источник финансирования:"), this));
    EditFinance = new TznComboEdit(this);
    EditFinance->setObjectName(QStringLiteral("EditFinance"));
    m_finance = InitComboEdit(EditFinance, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsSourceFinance"));
    root->addWidget(EditFinance);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
}

int64_t SelectFinanceSource(int64_t IDFinance, const std::function<int(TGetFinanceForm&)>& Exec)
{
    TGetFinanceForm dlg(QApplication::activeWindow());
    if (IDFinance) {
        dlg.Finance()->SetIDInt(IDFinance);
        UpdateComboEditText(dlg.EditFinance);
    }
    if ((Exec ? Exec(dlg) : dlg.exec()) != QDialog::Accepted) return 0;
    return dlg.Finance()->IDInt();
}

TGetAdvPricesInForm::TGetAdvPricesInForm(QWidget* Parent) : QDialog(Parent), m_prices(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("GetAdvPricesInForm"));
    setWindowTitle(QStringLiteral("Список цен"));
    auto* root = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QAction* del = menu->addAction(QStringLiteral("Удалить"));
    QAction* take = menu->addAction(QStringLiteral("Принять"));
    root->setMenuBar(menu);
    m_prices->FieldDefs.Add(QStringLiteral("PRICE"), ftCurrency);
    m_prices->CreateDataSet();
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetDataSet(m_prices.get());
    Grid->Columns().Clear();
    addColumn(Grid, "PRICE", "Цена", 120);
    Grid->ColumnsChanged();
    root->addWidget(Grid, 1);
    const TDialogButtons b = AddDialogButtons(this, QStringLiteral("Отмена"));
    root->addLayout(b.Row);
    connect(del, &QAction::triggered, this, [this] { DeleteCurrent(); });
    connect(take, &QAction::triggered, b.Ok, &QPushButton::click);
    TAppIniFile* ini = AppIniFile();
    resize(260, ini ? ini->ReadInteger(kAdvPrices, QStringLiteral("height"), 320) : 320);
}

TGetAdvPricesInForm::~TGetAdvPricesInForm()
{
    if (TAppIniFile* ini = AppIniFile()) ini->WriteInteger(kAdvPrices, QStringLiteral("height"), height());
    Grid->SetDataSet(nullptr);
}

void TGetAdvPricesInForm::SetPrices(const QString& Text)
{
    m_prices->EmptyDataSet();
    for (const Currency& c : GetCurrencyArrFromList(CheckCurrencyList(Text))) m_prices->AppendRecord({Variant(c)});
    m_prices->First();
}

QString TGetAdvPricesInForm::Prices() const
{
    QStringList list;
    TClientDataSet& t = *m_prices;
    const int here = t.RecNo();
    for (t.First(); !t.Eof(); t.Next()) {
        const Currency c = t.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
        if (c != Currency()) list << FormatFloat(QStringLiteral("#.00##"), c.ToDouble());
    }
    if (here > 0) t.SetRecNo(here);
    return list.join(QLatin1Char(';'));
}

void TGetAdvPricesInForm::accept()
{
    if (m_prices->State() == dsEdit || m_prices->State() == dsInsert) m_prices->Post();
    QDialog::accept();
}

void TGetAdvPricesInForm::DeleteCurrent()
{
    if (m_prices->Active() && !m_prices->IsEmpty()) m_prices->Delete();
}

TSelectInvoiceRowForm::TSelectInvoiceRowForm(QWidget* Owner)
    : QDialog(Owner), m_rows(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("SelectInvoiceRowForm"));
    setWindowTitle(QStringLiteral("Позиция не найдена!"));
    resize(760, 420);
    auto* root = new QVBoxLayout(this);
    auto* label = new QLabel(
        QStringLiteral("Штрихкод не найден! Укажите позицию в накладной. в которой следует заменить штрихкод:"), this);
    label->setWordWrap(true);
    root->addWidget(label);
    if (auto* invoice = qobject_cast<TInInvoiceForm*>(Owner)) {
        m_ownerIsInvoice = true;
        if (invoice->Doc().TaThis.Active()) CopyDataSetToCDS(m_rows.get(), &invoice->Doc().TaThis);
    }
    // Rows not yet counted in the check: no checked quantity or 0.
    m_rows->SetOnFilterRecord([](TDataSet& D, bool& Accept) {
        TField* f = D.FindField(QStringLiteral("QUANTITY_CHECK"));
        Accept = !f || f->IsNull() || f->AsLargeInt() == 0;
    });
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->SetDataSet(m_rows.get());
    Grid->Columns().Clear();
    addColumn(Grid, "NAME", "Наименование товара", 260);
    addColumn(Grid, "QUANTITY_STRING", "Кол-во", 70);
    if (m_rows->FindField(QStringLiteral("QUANTITY_CHECK_STRING"))) addColumn(Grid, "QUANTITY_CHECK_STRING", "Кол-во (сверка)", 90);
    addColumn(Grid, "PRICE", "Цена", 80);
    addColumn(Grid, "BarCode", "Штрихкод", 120);
    addColumn(Grid, "NAME_PRODUCERS", "Производитель", 140);
    Grid->ColumnsChanged();
    root->addWidget(Grid, 1);
    CheckOnlyEmpty = new QCheckBox(QStringLiteral("Отфильтровать только не отсканированные позиции"), this);
    CheckOnlyEmpty->setObjectName(QStringLiteral("CheckOnlyEmpty"));
    root->addWidget(CheckOnlyEmpty);
    connect(CheckOnlyEmpty, &QCheckBox::toggled, this, [this](bool On) {
        if (!m_rows->Active()) return;
        m_rows->SetFiltered(On);
        m_rows->First();
    });
    CheckOnlyEmpty->setChecked(true);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
    Grid->OnDblClick = [this](TznDBGrid*) { accept(); };
    auto* select = new QAction(QStringLiteral("Выбрать"), this);
    select->setShortcut(QKeySequence(Qt::Key_Return));
    select->setShortcutContext(Qt::WidgetShortcut);
    Grid->addAction(select);
    connect(select, &QAction::triggered, this, &TSelectInvoiceRowForm::accept);
    Warn = [this](const QString& Text) { CreateHintW(Text, windowTitle()); };
    Grid->setFocus();
}

TSelectInvoiceRowForm::~TSelectInvoiceRowForm() { Grid->SetDataSet(nullptr); }

int64_t TSelectInvoiceRowForm::IDPrimary() const
{
    if (!m_rows->Active() || m_rows->IsEmpty()) return 0;
    TField* f = m_rows->FindField(QStringLiteral("IDPRIMARY"));
    return f ? f->AsLargeInt() : 0;
}

void TSelectInvoiceRowForm::accept()
{
    QString refusal;
    if (!m_ownerIsInvoice) refusal = QStringLiteral("Предок формы не является накладной. Обратитесь в техподдержку!");
    else if (!m_rows->Active()) refusal = QStringLiteral("Накладная не открыта");
    else if (m_rows->IsEmpty()) refusal = QStringLiteral("Таблица пуста");
    if (!refusal.isEmpty()) {
        if (Warn) Warn(refusal);
        return;
    }
    QDialog::accept();
}
