#include "docs_common/DocsListWidgets.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "core/Wait.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "docs_common/DocsListTotals.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "scripting/MyFastScript.h"

#include <QAction>
#include "gridviews/TreeViewHelper.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>

QComboBox* DocsListCombo(QWidget* Parent, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->addItems(Items);
    return c;
}

QLineEdit* DocsListTimeEdit(QWidget* Parent)
{
    auto* e = new QLineEdit(Parent);
    e->setInputMask(QStringLiteral("99:99"));
    e->setMaximumWidth(60);
    return e;
}

int64_t DocsListEditID(const QLineEdit* Edit)
{
    bool ok = false;
    const qint64 v = Edit->text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QString DocsListEditText(const QLineEdit* Edit) { return DocsListEditID(Edit) != 0 ? QString() : Edit->text().trimmed(); }

QString DocsListTreeCondition(QTreeWidget* Tree, const QString& Expr, TIDArray& Ids)
{
    auto* h = TTreeViewHelper::GetHelper(Tree, false);
    if (!h || h->CheckedCount() == 0 || h->CheckedAll()) return QString();
    return h->GenCheckedSQL(Expr, &Ids);
}

QString DocsListCheckedIDs(QTreeWidget* Tree)
{
    auto* h = Tree ? TTreeViewHelper::GetHelper(Tree, false) : nullptr;
    return h ? h->GetCheckedIDsAsString() : QString();
}

QString DocsListCheckedNames(QTreeWidget* Tree)
{
    auto* h = Tree ? TTreeViewHelper::GetHelper(Tree, false) : nullptr;
    return h ? h->GetCheckedNamesAsString() : QString();
}

void DocsListFilterVariables(const std::function<void(const char* Name, const Variant& Value)>& Set,
                             QLineEdit* Storage, QTreeWidget* Storages, QLineEdit* Org, QTreeWidget* Orgs,
                             QLineEdit* Consignor, QTreeWidget* Consignors, QTreeWidget* Reasons)
{
    const struct {
        const char *id, *list, *names;
        QLineEdit* edit;
        QTreeWidget* tree;
    } lists[] = {{"VARStorageID", "VARStorageList", "VARStorageNameList", Storage, Storages},
                 {"VARORGID", "VARORGList", "VARORGNameList", Org, Orgs},
                 {"VARConsignorID", "VARConsignorList", "VARConsignorNameList", Consignor, Consignors}};
    for (const auto& l : lists) {
        Set(l.id, Variant(l.edit ? DocsListEditID(l.edit) : int64_t(0)));
        Set(l.list, Variant(DocsListCheckedIDs(l.tree)));
        Set(l.names, Variant(DocsListCheckedNames(l.tree)));
    }
    for (const char* n : {"VARDocReasonList", "VARDocReasonInList"}) Set(n, Variant(DocsListCheckedIDs(Reasons)));
    for (const char* n : {"VARDocReasonNameList", "VARDocReasonInNameList"}) Set(n, Variant(DocsListCheckedNames(Reasons)));
}

QStringList DocsListAdvItems(const QString& DisplayFormat)
{
    QStringList items{QStringLiteral("Не выбрано")};
    for (const QString& v : DisplayFormat.split(u';', Qt::SkipEmptyParts)) items << v;
    if (items.size() < 2) items << QStringLiteral("Вкл.");
    if (items.size() < 3) items << QStringLiteral("Выкл.");
    return items;
}

QGridLayout* DocsListSumsPanel(QWidget* Parent, const QList<std::pair<QString, QLabel**>>& Labels, QToolButton*& Auto,
                               QToolButton*& Refresh, const std::function<void()>& Recount)
{
    auto* sums = new QGridLayout;
    int cell = 0;
    for (const auto& [caption, value] : Labels) {
        sums->addWidget(new QLabel(caption, Parent), cell / 3, (cell % 3) * 2);
        *value = new QLabel(QStringLiteral("0"), Parent);
        (*value)->setObjectName(caption);
        QFont f = (*value)->font();
        f.setBold(true);
        (*value)->setFont(f);
        (*value)->setMinimumWidth(150);
        sums->addWidget(*value, cell / 3, (cell % 3) * 2 + 1);
        ++cell;
    }
    sums->setColumnStretch(6, 1);
    Auto = new QToolButton(Parent);
    Auto->setText(QStringLiteral("Авто"));
    Auto->setCheckable(true);
    Auto->setChecked(true);
    Auto->setToolTip(QStringLiteral("Отключить автоматический пересчет сумм при выделении"));
    QObject::connect(Auto, &QToolButton::toggled, Parent, [Recount](bool) { Recount(); });
    Refresh = new QToolButton(Parent);
    Refresh->setText(QStringLiteral("Пересчитать"));
    QObject::connect(Refresh, &QToolButton::clicked, Parent, [Recount] { Recount(); });
    sums->addWidget(Auto, 0, 7);
    sums->addWidget(Refresh, 1, 7);
    return sums;
}

int DocsListRecount(TClientDataSet* DS, TSelectionRowsHelper* Selection, TznDBGrid* Grid, TDocsListRowTotals& Totals,
                    TSummary& Summary)
{
    int docs = 0;
    if (!DS || !DS->Active()) return docs;
    const bool onlySelected = Selection->SelectionCount() > 0;
    const bool filtered = DS->Filtered();
    TDataSet* shown = Grid->DataSet();
    Grid->SetDataSet(nullptr);
    const TBookmark keep = DS->GetBookmark();
    DS->SetFiltered(false);
    TField* id = DS->FindField(QStringLiteral("ID"));
    QString prev;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        const QString key = id ? id->AsString() : QString();
        if (onlySelected && !Selection->GetIsSelected(key)) continue;
        Totals.Accumulate(Summary);
        if (docs == 0 || key != prev) ++docs;
        prev = key;
    }
    Totals.Flush(Summary);
    DS->SetFiltered(filtered);
    DS->GotoBookmark(keep);
    Grid->SetDataSet(shown);
    return docs;
}

void DocsListRunScript(QAction* Item, TClientDataSet* Table, const std::function<void(const TDocsListScriptVar&)>& SetVars)
{
    if (!Item) return;
    SetDefaultMenuItem(Item);
    if (!Table || !Table->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта, исполнение скрипта невозможно"));
        return;
    }
    try {
        TMyWait wait(QStringLiteral("Исполняется скрипт"));
        TMyFastScript s;
        s.LoadFromFile(Item->toolTip());
        if (!s.Compile()) {
            s.HintErrorStr();
            return;
        }
        SetVars([&s](const char* n, const char* t, const Variant& v) { s.SetVariable(QLatin1String(n), QLatin1String(t), v); });
        s.Execute();
        if (!s.ErrorMsg.isEmpty()) throw Exception(s.GetErrorString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при выполнении скрипта"));
    }
}

QToolButton* DocsListScriptsButton(QToolBar* Bar, QWidget* Owner, const QString& IniKey, const QString& Section,
                                   const QString& ButtonName, const QString& Caption,
                                   const std::function<void(QAction*)>& Run, QMenu*& Menu)
{
    Menu = new QMenu(Owner);
    Menu->setObjectName(QStringLiteral("PMExport"));
    try {
        TDM* dm = DM();
        AddIniMenuItems(dm ? dm->Ini() : nullptr, IniKey, Menu, Owner,
                        [Run](QObject* Sender) { Run(qobject_cast<QAction*>(Sender)); });
    } catch (...) {
    }
    if (TAppIniFile* ini = AppIniFile()) {
        const int index = ini->ReadInteger(Section, QStringLiteral("defaultPMExportIndex"), -1);
        if (index >= 0) SetDefaultMenuIndex(Menu, index, false);
    }
    auto* button = new QToolButton(Bar);
    button->setObjectName(ButtonName);
    button->setText(Caption);
    button->setMenu(Menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setEnabled(!Menu->actions().isEmpty());
    QMenu* menu = Menu;
    QObject::connect(button, &QToolButton::clicked, button, [menu, button] {
        if (QAction* def = menu->defaultAction()) def->trigger();
        else button->showMenu();
    });
    Bar->addWidget(button);
    return button;
}

bool DocsListSendToDocument(TClientDataSet* Table, const QString& Title, const std::function<QList<int64_t>()>& Docs,
                            const std::function<TDocsListReceiver()>& Find)
{
    if (!Table || !Table->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), Title);
        return false;
    }
    if (Table->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), Title);
        return false;
    }
    try {
        TWaitCursor wait;
        const TDocsListReceiver receiver = Find ? Find() : TDocsListReceiver();
        if (!receiver) {
            CreateHintW(QStringLiteral("Не найдены открытые документы для вставки накладных"), QStringLiteral("Ошибка"));
            return false;
        }
        for (int64_t id : Docs()) receiver(id);
        return true;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка"));
        return false;
    }
}
