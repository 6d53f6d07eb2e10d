/*
 * Shows the goods sharing one bad-series group and edits that group by writing id_group_bad_series
 * on GOODS rows. Setting the code triggers a reload, which looks up the code's group and fills the
 * grid from a query on it. Adding and removing write to the database first and then reload, so the
 * grid shows stored data, not local edits. One window exists at a time, tracked by a file-level
 * pointer that the show function and the registered factory share.
 */
#include "registries/gui/SynonimsBrakForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/RefElementGoods.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// QPointer turns null when the window deletes itself on close, so the next request creates a new
// one instead of using a dead pointer.
QPointer<TSynonimsBrakForm> g_form;
const QString kCaption = QStringLiteral("Синонимы к коду");

// Returns false only on cancel. With no rows marked, the directory's current code is taken: marks
// on 20 and 21 give both, no marks with 20 current gives 20.
bool ChooseFromDirectory(QStringList& IDs)
{
    Tk5RefElementGoods goods;
    goods.SetMultiSelectIDCount(0);
    if (!goods.SelectDialog()) return false;
    for (int i = 0; i < goods.MultiSelectIDCount(); ++i) IDs << goods.GetMultiSelectID(i);
    if (IDs.isEmpty() && !goods.ID().isEmpty()) IDs << goods.ID();
    return true;
}
}  // namespace

TSynonimsBrakForm::TSynonimsBrakForm(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TSynonimsBrakForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCaption);
    auto* main = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    ActionADD = bar->addAction(QStringLiteral("Добавить"));
    ActionADD->setObjectName(QStringLiteral("ActionADD"));
    ActionADD->setToolTip(QStringLiteral("Добавить код в данную группу"));
    ActionADD->setShortcut(QKeySequence(Qt::Key_Insert));
    ActionDELETE = bar->addAction(QStringLiteral("Убрать"));
    ActionDELETE->setObjectName(QStringLiteral("ActionDELETE"));
    ActionDELETE->setToolTip(QStringLiteral("Убрать код из данной группы"));
    ActionDELETE->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* a : {ActionADD, ActionDELETE}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(ActionADD, &QAction::triggered, this, &TSynonimsBrakForm::Add);
    connect(ActionDELETE, &QAction::triggered, this, &TSynonimsBrakForm::Remove);
    main->addWidget(bar);
    znDBGrid1 = new TznDBGrid(this);
    znDBGrid1->setObjectName(QStringLiteral("znDBGrid1"));
    znDBGrid1->SetReadOnly(true);
    for (auto [field, title, width] : {std::tuple{"ID", "Код", 80}, std::tuple{"NAME", "Наименование", 320}}) {
        TznColumn* c = znDBGrid1->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        c->SetWidth(width);
    }
    znDBGrid1->ColumnsChanged();
    const TColor own = AppIniFile() ? AppIniFile()->ColorNullcode() : TColor(0xFF0000);
    // Paints the shown code's own row in the configured colour, read once at construction.
    // Highlighted cells keep their font.
    znDBGrid1->OnGetCellParams = [this, own](TznDBGrid*, TField* Field, TCellFont& Font, TColor&, bool Highlight) {
        if (Highlight || !Field || !Field->DataSet()) return;
        TField* id = Field->DataSet()->FindField(QStringLiteral("ID"));
        if (id && !FThisNN.isEmpty() && id->AsString() == FThisNN) Font.Color = own;
    };
    main->addWidget(znDBGrid1, 1);
    ChooseGoods = ChooseFromDirectory;
    resize(520, 320);
    g_form = this;
}

TSynonimsBrakForm::~TSynonimsBrakForm()
{
    // The query member is destroyed before the base class deletes the child grid, so the grid must
    // let go of the dataset here.
    if (znDBGrid1) znDBGrid1->SetDataSet(nullptr);
}

TSynonimsBrakForm* TSynonimsBrakForm::Existing() { return g_form.data(); }

void TSynonimsBrakForm::SetThisNN(const QString& Value)
{
    FThisNN = Value.trimmed();
    Reload();
}

void TSynonimsBrakForm::Reload()
{
    TWaitCursor wait;
    // Clearing first means an empty or unknown code ends with group 0 and no name, not the
    // previous code's values.
    FThisName.clear();
    FThisGroup = 0;
    try {
        Tk5RefElementGoods goods;
        goods.SetID(FThisNN);
        if (!goods.ID().isEmpty() && goods.IsValidID()) {
            FThisGroup = int64_t(goods.AsDouble(QStringLiteral("id_group_bad_series")));
            FThisName = goods.GetNameValue();
        }
        // The grid is detached before the old dataset is replaced, because moving the new one into
        // FQuery destroys it.
        znDBGrid1->SetDataSet(nullptr);
        auto q = std::make_unique<TClientDataSet>();
        // Group 0 stands for no group. SQL equality doesn't match null, so ungrouped goods aren't
        // listed for it.
        DM()->Statements().ReadQueryByName(q.get(),
                                           QStringLiteral("select * from GOODS a where a.ID_GROUP_bad_series=:id_group "
                                                          "order by a.NAME"),
                                           {QStringLiteral("id_group")}, {Variant(FThisGroup)});
        FQuery = std::move(q);
        znDBGrid1->SetDataSet(FQuery.get());
        FQuery->First();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), kCaption);
    }
    setWindowTitle(QStringLiteral("Синонимы к: ") + FThisName + QStringLiteral(" (") + FThisNN + QLatin1Char(')'));
}

void TSynonimsBrakForm::Add()
{
    if (FThisNN.isEmpty()) return;
    znDBGrid1->setEnabled(false);
    try {
        QStringList ids;
        if (ChooseGoods && ChooseGoods(ids) && !ids.isEmpty()) {
            TStatements& st = DM()->Statements();
            // A code without a group gets a new number and joins it along with the chosen goods:
            // for code 15 with 20 and 21 chosen, all three are updated. If 15 is already in group
            // 7, only 20 and 21 are written, and 7 replaces any group they had.
            if (FThisGroup == 0) {
                FThisGroup = st.QueryValue(QStringLiteral("select id from SP_GEN_GOODS_SYNONIMS_ID")).ToInt64();
                ids << FThisNN;
            }
            // each code in a transaction of its own: the codes done before a failure stay in the group
            for (const QString& id : ids)
                st.ExecSQLByName(QStringLiteral("update GOODS set id_group_bad_series = :id_group where id = :id"),
                                 {QStringLiteral("id_group"), QStringLiteral("id")},
                                 {Variant(FThisGroup), Variant(TznRefElement::IDToInt(id))});
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), kCaption);
    }
    znDBGrid1->setEnabled(true);
    Reload();
}

// Takes out the grid's current row, which may be the shown code itself. The reload then finds no
// group for it, and the next addition starts a new one.
void TSynonimsBrakForm::Remove()
{
    if (!FQuery || !FQuery->Active() || FQuery->IsEmpty()) return;
    const QString id = FQuery->FieldByName(QStringLiteral("ID"))->AsString();
    if (id.isEmpty()) return;
    try {
        DM()->Statements().ExecSQLByName(QStringLiteral("update GOODS set ID_group_bad_series = null where ID=:ID_GOODS"),
                                         {QStringLiteral("ID_GOODS")}, {Variant(TznRefElement::IDToInt(id))});
    } catch (const Exception& e) {
        CreateHintE(e.Message(), kCaption);
    }
    Reload();
}

bool ShowSynonimsBrak()
{
    try {
        // The constructor stores the window in g_form, so the result of new needn't be kept.
        if (!g_form) new TSynonimsBrakForm;
        g_form->show();
        g_form->raise();
        return true;
    } catch (...) {
        return false;
    }
}

void RegisterSynonimsBrakForm()
{
    // one window: a second request gets the open one
    RegisterProjectForm(QStringLiteral("TSynonimsBrakForm"), [](QObject*) -> QObject* {
        return ShowSynonimsBrak() ? TSynonimsBrakForm::Existing() : nullptr;
    }, QStringLiteral("REF:BADSERIES"));
}
