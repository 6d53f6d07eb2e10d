/*
 * Shows the stock cards of one goods item in a grid and lets the user accept the dialog on one of
 * them. SetThID_GOODS is the entry point: a nonzero id looks up the goods name, retitles the
 * window and calls load, which queries the cards, copies them into FTable, adds up the balance and
 * works out a first markup percent per row. Changing the balance filter runs the same path again.
 * FTable feeds the grid, so the grid is detached whenever the table is rebuilt or destroyed. Both
 * combo box choices are kept in the ini file between openings.
 */
#include "goods/gui/GetJoinKartForm.h"

#include "core/ClientDataSet.h"
#include "core/MathUtils.h"
#include "core/Rational.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "goods/NNKartQuery.h"
#include "goods/PricingRules.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Serves both as the object name and as the ini section, so changing it would lose the users'
// saved choices.
const char* const kGetJoinKartFormClass = "TGetJoinKartForm";
}

TGetJoinKartForm::TGetJoinKartForm(QWidget* Parent) : QDialog(Parent), FTable(std::make_unique<TClientDataSet>())
{
    setObjectName(QString::fromLatin1(kGetJoinKartFormClass));
    setWindowTitle(QStringLiteral("Карточки товара:"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(900, 360);
    DBGrid = new TznDBGrid(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetReadOnly(true);
    // Runs for each cell but reads BALANCE from the row's dataset, so a negative balance turns the
    // whole row red and bold.
    DBGrid->OnGetCellParams = [this](TznDBGrid*, TField* Field, TCellFont& Font, TColor&, bool) {
        TDataSet* ds = Field ? Field->DataSet() : nullptr;
        if (!ds)
            return;
        if (TField* b = ds->FindField(QStringLiteral("BALANCE")); b && !b->IsNull() && b->AsFloat() < 0) {
            Font.Color = clRed;
            Font.Font.setBold(true);
        }
        // A zero thPRICE switches this mark off. Otherwise a PRICE_OUT cell that differs turns
        // purple, even in a red row, because this test comes second: with thPRICE 10.50, a card at
        // 10.40 is marked. Comparing as Currency keeps binary fractions from causing false
        // differences.
        if (thPRICE != Currency() && Field->FieldName().compare(QLatin1String("PRICE_OUT"), Qt::CaseInsensitive) == 0 &&
            Currency::FromDouble(Field->AsFloat()) != thPRICE) {
            Font.Color = TColor(0x800080);  // purple
            Font.Font.setBold(true);
        }
    };
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Остаток:"), this));
    LabKol = new QLabel(this);
    LabKol->setObjectName(QStringLiteral("LabKol"));
    top->addWidget(LabKol);
    top->addStretch(1);
    auto* form = new QFormLayout;
    EditFilterOstat = new QComboBox(this);
    EditFilterOstat->setObjectName(QStringLiteral("EditFilterOstat"));
    EditFilterOstat->addItems({QStringLiteral("Ненулевые"), QStringLiteral("Все")});
    form->addRow(QStringLiteral("- фильтровать остатки"), EditFilterOstat);
    EditFilterChoiceOstat = new QComboBox(this);
    EditFilterChoiceOstat->setObjectName(QStringLiteral("EditFilterChoiceOstat"));
    EditFilterChoiceOstat->addItems({QStringLiteral("Все требуемое кол-во"), QStringLiteral("Не более, чем есть в остатке")});
    form->addRow(QStringLiteral("- выбирать карточки"), EditFilterChoiceOstat);
    top->addLayout(form);
    auto* join = new QPushButton(QStringLiteral("Связать"), this);
    join->setObjectName(QStringLiteral("BtnJoin"));
    top->addWidget(join);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(DBGrid, 1);
    lay->addLayout(top);

    ActionJoin = new QAction(QStringLiteral("Связать"), this);
    ActionJoin->setObjectName(QStringLiteral("ActionJoin"));
    ActionJoin->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // The shortcut, popup menu, button and double click all end in accept(); the linking itself is
    // not done in this class.
    connect(ActionJoin, &QAction::triggered, this, &QDialog::accept);
    connect(join, &QPushButton::clicked, this, &QDialog::accept);
    addAction(ActionJoin);
    auto* menu = new QMenu(this);
    menu->addAction(ActionJoin);
    DBGrid->SetPopupMenu(menu);
    DBGrid->OnDblClick = [this](TznDBGrid*) { accept(); };

    // Stored numbers are forced to 0 or 1, so a damaged ini value still selects an existing item.
    // Without a stored value the filter starts at nonzero balances and the choice at no more than
    // the balance.
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kGetJoinKartFormClass);
        EditFilterOstat->setCurrentIndex(ini->ReadInteger(s, QStringLiteral("filterostat"), 0) == 1 ? 1 : 0);
        EditFilterChoiceOstat->setCurrentIndex(ini->ReadInteger(s, QStringLiteral("filterchoiceostat"), 1) == 0 ? 0 : 1);
    } else
        EditFilterChoiceOstat->setCurrentIndex(1);
    // Connected after the saved indexes are restored, so restoring them starts no query.
    connect(EditFilterOstat, &QComboBox::currentIndexChanged, this, [this] {
        if (!FTable->Active())
            return;
        const int64_t id = FThID_GOODS;
        // Resetting the id and closing the table gets past the early return in SetThID_GOODS,
        // which would otherwise ignore an unchanged id and leave the old filter's rows on screen.
        SetThID_GOODS(0);
        FTable->Close();
        SetThID_GOODS(id);
    });
}

TGetJoinKartForm::~TGetJoinKartForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kGetJoinKartFormClass);
        ini->WriteInteger(s, QStringLiteral("filterostat"), EditFilterOstat->currentIndex());
        ini->WriteInteger(s, QStringLiteral("filterchoiceostat"), EditFilterChoiceOstat->currentIndex());
    }
    // FTable is a member and dies before QWidget deletes the child grid, so the grid must let go
    // of it here.
    DBGrid->SetDataSet(nullptr);
}

// 0 means the whole required quantity, 1 no more than the balance. The dialog only stores this
// choice; it does not change the rows loaded.
int TGetJoinKartForm::ChoiceOstat() const { return EditFilterChoiceOstat->currentIndex(); }

void TGetJoinKartForm::SetThID_GOODS(int64_t Value)
{
    // The same id is skipped only while its rows are open; after a Close it loads again.
    if (Value == FThID_GOODS && FTable->Active())
        return;
    FThID_GOODS = Value;
    // Zero skips both the lookup and the load: ThName and any rows already open stay as they were,
    // and the title merely loses its number.
    if (Value != 0)
        ThName = DM()->QueryValue(QStringLiteral("select name from goods where id = :ID"), {Variant(Value)}).ToString();
    setWindowTitle(QStringLiteral("Карточки товара: ") + (Value ? QString::number(Value) : QString()) +
                   QStringLiteral(" : ") + ThName);
    if (Value != 0)
        load();
}

void TGetJoinKartForm::load()
{
    TMyWait wait(QStringLiteral("Идет сбор данных"), this, this, false);
    // Detached until the rows and formats are ready, so the grid does not follow every Append and
    // Post.
    DBGrid->SetDataSet(nullptr);
    FTable->Close();
    const TNNKartStatement st = BuildJoinKartSQL(
        FThID_GOODS, ThIDStorage, EditFilterOstat->currentIndex() == 0, GetPow10AsDecimal(),
        [](const QString& Table, const QStringList& Fields, const QString& Alias, const QString& Suffix) {
            // GetFieldsSQL takes the suffix before the alias, the reverse of the callback's own
            // order.
            return DM()->GetFieldsSQL(Table, Fields, true, Suffix, Alias);
        });
    std::unique_ptr<TClientDataSet> rows(DM()->ReadQuery(st.Text(), {}));
    FTable->FieldDefs.Clear();
    // The columns are recreated in query order, which is what lets the row loop copy values by
    // index.
    for (int i = 0; i < rows->FieldCount(); ++i) {
        TField* f = rows->Fields(i);
        FTable->FieldDefs.Add(f->FieldName(), f->DataType(), f->Size());
    }
    FTable->CreateDataSet();
    // The rows are a local working copy, so appending them should not build up a change log.
    FTable->LogChanges = false;
    const TPricingRules rules;
    FTotal = TRational(0);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        FTable->Append();
        for (int i = 0; i < rows->FieldCount(); ++i)
            FTable->Fields(i)->SetValue(rows->Fields(i)->Value());
        auto val = [&](const char* N) { return FTable->FieldByName(QLatin1String(N))->Value(); };
        // A null price counts as zero in the markup calculation; the integer helper below treats
        // null the same way.
        auto money = [&](const char* N) {
            const Variant v = val(N);
            return v.IsEmptyOrNull() ? Currency() : Currency::FromDouble(v.ToDouble());
        };
        auto integer = [&](const char* N) {
            const Variant v = val(N);
            return v.IsEmptyOrNull() ? 0 : v.ToInt();
        };
        // Balances are summed as exact fractions, with a null denominator read as 1: 3 over 10
        // plus a plain 1 gives 13/10. Rows with a null balance add nothing.
        if (!val("BALANCE").IsEmptyOrNull())
            FTotal = FTotal + TRational(val("BALANCE").ToInt64(), val("BALANCE_DNMR").IsEmptyOrNull() ? 1 : integer("BALANCE_DNMR"));
        // Zero or null means the card has no formula of its own, so the general pricing parameter
        // applies; the markup type below falls back likewise.
        int formula = integer("FIRST_PERC_FORMULA_GNVLS");
        if (formula == 0)
            formula = rules.Params().FirstPercentFormulaGNVLS;
        int type = integer("FIRST_NACEN_TYPE");
        if (type == 0)
            type = rules.Params().FirstNacenType;
        // Overwrites the value copied from the query, so it must come after the whole row is
        // copied and before Post.
        FTable->FieldByName(QStringLiteral("PERCENT_FIRST"))
            ->SetValue(Variant(znRoundTo(rules.GetFirstPercent(money("PRICE_OUT"), money("PRICE_CARDS"),
                                                               money("PRICE_FIRST_CARDS"), money("PRICE_RP"),
                                                               money("PRICE_REGISTRY_CARDS"), integer("NDS_OUT"),
                                                               integer("NDS_CARDS"), integer("ISLIVENEED_GOODS"),
                                                               integer("IS_WHOLESALE_STORAGE"), type, formula),
                                         -2, rpDefault)));
        FTable->Post();
    }
    // Formats are chosen by parts of the column name, so a new price or sum column gets one
    // without changes here. Zero shows as blank, and a nonzero ISLIVENEED flag shows as the word
    // instead of a number.
    for (int i = 0; i < FTable->FieldCount(); ++i) {
        TField* f = FTable->Fields(i);
        const QString n = f->FieldName().toUpper();
        if (n.contains(QLatin1String("PRICE")) || n.contains(QLatin1String("SUMMA")))
            f->DisplayFormat = QStringLiteral(",0.00;; ;");
        else if (n.contains(QLatin1String("ISLIVENEED")))
            f->DisplayFormat = QStringLiteral("ЖНВЛС;; ;");
    }
    FTable->First();
    DBGrid->SetDataSet(FTable.get());
    LabKol->setText(FTotal.AsNormString());
    if (DBGrid->Columns().Count() > 0)
        DBGrid->SetSelectedIndex(0);
}
