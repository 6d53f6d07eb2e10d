/*
 * Builds four small dialogs in code; the caller runs one and then reads its widgets or methods.
 * Three of them restore values from the local settings in the constructor and write them back in
 * the destructor, so the values are stored after a cancel too. The finance dialog stores nothing
 * and is run through SelectFinanceSource, which hands back an id. The price list edits an
 * in-memory table: SetPrices fills it from text and Prices turns it back into text.
 */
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
// Section names in the local settings; a changed name loses the values already stored under the
// old one.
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
    // Key has to match the one written in the destructor, or the answer will not come back next
    // time. Default applies both when the key is absent and when there are no settings.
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

// The checkboxes can still be read here, because Qt deletes child widgets in the base destructor,
// after this body.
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
    // The percentage starts at 0 each time and is not stored, unlike the rounding and the price
    // type. Negative values are allowed down to -100.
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
    // A stored index is forced into the two entries, so 7 becomes 1 and -1 becomes 0, and the
    // combo is not left without a choice.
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

TGetFinanceForm::TGetFinanceForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetFinanceForm"));
    setWindowTitle(QStringLiteral("Выбор источника финансирования"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Укажите источник финансирования:"), this));
    EditFinance = new TznComboEdit(this);
    EditFinance->setObjectName(QStringLiteral("EditFinance"));
    // The returned reference element is kept because the chosen id is read from it, not from the
    // edit's text.
    m_finance = InitComboEdit(EditFinance, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsSourceFinance"));
    root->addWidget(EditFinance);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
}

// Exec, when given, replaces the modal run and has to return a QDialog code. Any result but
// Accepted gives 0 even if IDFinance was set, so the caller must keep the old id itself.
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
    // The field has to be defined before this call, which creates the table from the definitions.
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
    // The menu item presses the button, so both ways of accepting share one path.
    connect(take, &QAction::triggered, b.Ok, &QPushButton::click);
    TAppIniFile* ini = AppIniFile();
    // Just the height is remembered; the width starts at 260 each time.
    resize(260, ini ? ini->ReadInteger(kAdvPrices, QStringLiteral("height"), 320) : 320);
}

TGetAdvPricesInForm::~TGetAdvPricesInForm()
{
    if (TAppIniFile* ini = AppIniFile()) ini->WriteInteger(kAdvPrices, QStringLiteral("height"), height());
    // The grid is a child widget and outlives m_prices, which is destroyed with the members.
    // Detaching it here keeps it from holding a pointer to a freed table.
    Grid->SetDataSet(nullptr);
}

// Replaces all rows and ends on the first one. A zero price still gets a row, so "10;0;12" shows
// three rows while Prices returns two values.
void TGetAdvPricesInForm::SetPrices(const QString& Text)
{
    m_prices->EmptyDataSet();
    for (const Currency& c : GetCurrencyArrFromList(CheckCurrencyList(Text))) m_prices->AppendRecord({Variant(c)});
    m_prices->First();
}

// The walk moves the table's own cursor, which the grid shares, so the record number is saved and
// restored. In an empty table there is no record to go back to, hence the test on here.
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
    // A value still being typed into the grid is not yet in the table; posting it first lets
    // Prices see it. If Post throws, the dialog is not accepted.
    if (m_prices->State() == dsEdit || m_prices->State() == dsInsert) m_prices->Post();
    QDialog::accept();
}

void TGetAdvPricesInForm::DeleteCurrent()
{
    // Deleting from a closed or empty table is an error, so both states are ruled out first.
    if (m_prices->Active() && !m_prices->IsEmpty()) m_prices->Delete();
}
