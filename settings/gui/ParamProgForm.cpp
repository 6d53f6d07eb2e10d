/*
 * Builds the window's widgets and keeps a cache of pages: a tree node leads through its path to a
 * registry record, and GetPage makes that record's page on first use and stores it in m_pages.
 * Saving and closing work on that cache, so a page that was not created yet takes no part in them.
 * The search walks the same tree, creates the pages it has to look into, and lets events through
 * between nodes; m_search tells the other handlers that it is under way. Node paths and registry
 * captions are compared as whole strings, so both must be spelled alike.
 */
#include "settings/gui/ParamProgForm.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "settings/AppIniFile.h"
#include "settings/SettingsSaved.h"
#include "settings/gui/SettingsFrames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ClientDataSet.h"
#include "core/gui/ParamsGrid.h"

namespace {
// Hooks that were not installed stay empty std::function objects, which test false; the save code
// checks each one before calling it.
TParamProgHooks g_hooks;
// Turns null by itself when the window is destroyed, so ShowForm can tell a closed window from an
// open one without any reset in the destructor.
QPointer<Tk5ParamProgForm> g_instance;
const QString kSection = QStringLiteral("Tk5ParamProgForm");

// The program's own exceptions carry their text as a QString, so they are picked out by
// dynamic_cast; for others what() is read as UTF-8.
QString ExceptionText(const std::exception& e) {
    if (auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message();
    return QString::fromUtf8(e.what());
}

// Whether a caption or item on the page contains the (upper-case) text.
bool PageContains(QWidget* Page, const QString& Text) {
    auto has = [&](const QString& s) { return s.toUpper().contains(Text); };
    // findChildren goes down through all levels, so captions inside nested group boxes and panels
    // count too.
    for (QLabel* l : Page->findChildren<QLabel*>())
        if (has(l->text())) return true;
    for (QAbstractButton* b : Page->findChildren<QAbstractButton*>())
        if (has(b->text())) return true;
    for (QGroupBox* g : Page->findChildren<QGroupBox*>())
        if (has(g->title())) return true;
    // Each entry of a list is compared, not just the selected one, so a page is also found by a
    // choice it offers.
    for (QComboBox* c : Page->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            if (has(c->itemText(i))) return true;
    return false;
}
// The tree path of a registered page class (the class name when unknown).
QString PagePath(const QString& ClassName) {
    // Gives the alert about unsaved pages the caption the user knows from the tree.
    for (const TParamsFramesRec& r : ParamsFrames())
        if (r.ClassName == ClassName) return r.Caption;
    return ClassName;
}
// setExpanded opens one node only, hence the recursion over its children.
void ExpandAll(QTreeWidgetItem* Node) {
    Node->setExpanded(true);
    for (int i = 0; i < Node->childCount(); ++i) ExpandAll(Node->child(i));
}
}  // namespace

// Replaces the whole set: a hook left empty in the new set also drops the one installed before.
void SetParamProgHooks(const TParamProgHooks& Hooks) { g_hooks = Hooks; }

// The order matters at the end: BuildTree selects the first node, which runs TreeViewChange and
// may create a page at once. The stack, the empty page, the grid menu and the signal connections
// must exist by then.
Tk5ParamProgForm::Tk5ParamProgForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("Tk5ParamProgForm"));
    setWindowTitle(QStringLiteral("Установки"));
    // Closing deletes the object, so no code may use the form after a close that was accepted.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 620);

    auto* main = new QVBoxLayout(this);
    Splitter = new QSplitter(Qt::Horizontal);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* filterRow = new QHBoxLayout;
    EditFilter = new QLineEdit;
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setPlaceholderText(QStringLiteral("Поиск"));
    BtnFilter = new QToolButton;
    BtnFilter->setObjectName(QStringLiteral("BtnFilter"));
    filterRow->addWidget(EditFilter);
    filterRow->addWidget(BtnFilter);
    leftLayout->addLayout(filterRow);
    TreeView = new QTreeWidget;
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    leftLayout->addWidget(TreeView);
    Splitter->addWidget(left);

    PanelAll = new QWidget;
    PanelAll->setObjectName(QStringLiteral("PanelAll"));
    m_stack = new QStackedLayout(PanelAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_empty = new TEmptyFrame(this);
    // The first widget of the stack becomes its current one. Because the empty page takes that
    // place, pages added later stay hidden until setCurrentWidget is called for them.
    m_stack->addWidget(m_empty);
    Splitter->addWidget(PanelAll);
    // Extra width goes to the page area when the window grows; the tree keeps its own.
    Splitter->setStretchFactor(1, 1);
    main->addWidget(Splitter, 1);

    auto* bottom = new QHBoxLayout;
    auto* common = new QLabel(QStringLiteral("Общие"));
    QFont f = common->font();
    f.setUnderline(true);
    common->setFont(f);
    common->setToolTip(QStringLiteral("Таким шрифтом выделяются настройки, являющиеся общими\n"
                                      "для всей базы данных, для каждого рабочего места в ее рамках."));
    auto* local = new QLabel(QStringLiteral("Локальные"));
    local->setToolTip(QStringLiteral("Таким шрифтом выделяются настройки, являющиеся\nлокальными для каждого рабочего места."));
    bottom->addWidget(common);
    bottom->addWidget(local);
    bottom->addStretch();
    BtnSave = new QPushButton(QStringLiteral("Сохранить"));
    BtnOk = new QPushButton(QStringLiteral("Принять"));
    BtnCancel = new QPushButton(QStringLiteral("Отмена"));
    bottom->addWidget(BtnSave);
    bottom->addWidget(BtnOk);
    bottom->addWidget(BtnCancel);
    main->addLayout(bottom);

    ActionSave = new QAction(QStringLiteral("Сохранить"), this);
    ActionSaveAndClose = new QAction(QStringLiteral("Принять"), this);
    ActionClose = new QAction(QStringLiteral("Выход"), this);
    ActionSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ActionClose->setShortcut(QKeySequence(Qt::Key_Escape));
    // An action's shortcut works only once the action belongs to a widget. ActionSaveAndClose has
    // no shortcut and is reached through its button alone.
    addAction(ActionSave);
    addAction(ActionClose);
    connect(ActionSave, &QAction::triggered, this, [this] { ActionSaveExecute(); });
    connect(ActionSaveAndClose, &QAction::triggered, this, [this] { ActionSaveAndCloseExecute(); });
    connect(ActionClose, &QAction::triggered, this, [this] { ActionCloseExecute(); });
    // The buttons trigger the actions instead of calling the methods, so a click and a shortcut
    // take the same path.
    connect(BtnSave, &QPushButton::clicked, ActionSave, &QAction::trigger);
    connect(BtnOk, &QPushButton::clicked, ActionSaveAndClose, &QAction::trigger);
    connect(BtnCancel, &QPushButton::clicked, ActionClose, &QAction::trigger);

    PopupMenuGrids = new QMenu(this);
    QAction* add = PopupMenuGrids->addAction(QStringLiteral("Добавить"));
    add->setShortcut(QKeySequence(Qt::Key_Insert));
    QAction* del = PopupMenuGrids->addAction(QStringLiteral("Удалить"));
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    // One menu serves the grids of all pages. m_menuGrid is read when the item is chosen, not now,
    // so it names the grid that was right-clicked last.
    connect(add, &QAction::triggered, this, [this] { AddGridRow(m_menuGrid); });
    connect(del, &QAction::triggered, this, [this] { DeleteGridRow(m_menuGrid); });

    TimerFilter = new QTimer(this);
    TimerFilter->setSingleShot(true);
    TimerFilter->setInterval(1000);
    connect(TimerFilter, &QTimer::timeout, this, [this] { TimerFilterTimer(); });
    connect(EditFilter, &QLineEdit::textChanged, this, [this] { EditFilterChange(); });
    connect(BtnFilter, &QToolButton::clicked, this, [this] { BtnFilterClick(); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });
    UpdateFilterButton();

    const int width = AppIniFile()->ReadSplitter(kSection, QStringLiteral("splitter"), 260, 80, 2000);
    // 900 is the width given to resize above: a stored width of 260 leaves 640 for the page area.
    Splitter->setSizes({width, 900 - width});
    BuildTree();
    ApplyChildFormStyle(this);
}

Tk5ParamProgForm::~Tk5ParamProgForm() = default;

Tk5ParamProgForm* Tk5ParamProgForm::Instance() { return g_instance.data(); }

Tk5ParamProgForm* Tk5ParamProgForm::ShowForm() {
    if (!g_instance) {
        g_instance = static_cast<Tk5ParamProgForm*>(ShowChildForm([] { return new Tk5ParamProgForm; }));
        return g_instance.data();
    }
    // As an MDI child the form sits inside its parent widget, and that outer one has to be shown
    // and raised.
    QWidget* shown = IsMDIChild(g_instance) ? g_instance->parentWidget() : g_instance.data();
    shown->show();
    shown->raise();
    shown->activateWindow();
    return g_instance.data();
}

// Splits off the part before the first colon, finds or creates that child, and recurses with the
// rest. "Общие: Цвета" gives the word "Общие" and the rest "Цвета"; the second call finds no colon
// and makes the leaf. A further caption beginning with "Общие:" reuses the existing node, so
// captions sharing a start share a branch.
void Tk5ParamProgForm::InsertPath(QTreeWidgetItem* Parent, const QString& Path) {
    const qsizetype colon = Path.indexOf(u':');
    const QString word = (colon < 0 ? Path : Path.left(colon)).trimmed();
    const QString rest = colon < 0 ? QString() : Path.mid(colon + 1).trimmed();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < Parent->childCount(); ++i)
        if (Parent->child(i)->text(0) == word) {
            node = Parent->child(i);
            break;
        }
    if (!node) {
        node = new QTreeWidgetItem(Parent);
        node->setText(0, word);
    }
    if (!rest.isEmpty()) InsertPath(node, rest);
}

void Tk5ParamProgForm::BuildTree() {
    TreeView->clear();
    for (const TParamsFramesRec& r : ParamsFrames()) InsertPath(TreeView->invisibleRootItem(), r.Caption);
    if (TreeView->topLevelItemCount() > 0) TreeView->setCurrentItem(TreeView->topLevelItem(0));
}

// Walks up to the root, putting each text in front, and is the reverse of InsertPath. The parts
// are joined by a colon and one space, so a registry caption must use exactly that separator:
// "Общие:Цвета" would build the same nodes but never equal their path.
QString Tk5ParamProgForm::NodePath(const QTreeWidgetItem* Node) {
    QStringList parts;
    for (const QTreeWidgetItem* n = Node; n; n = n->parent()) parts.prepend(n->text(0));
    return parts.join(QStringLiteral(": "));
}

QTreeWidgetItem* Tk5ParamProgForm::FindNode(const QString& Path) const {
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it)
        if (NodePath(*it) == Path) return *it;
    return nullptr;
}

std::vector<QWidget*> Tk5ParamProgForm::Pages() const {
    std::vector<QWidget*> r;
    for (const auto& p : m_pages) r.push_back(p.second);
    return r;
}

QWidget* Tk5ParamProgForm::CurrentPage() const { return m_stack->currentWidget(); }

void Tk5ParamProgForm::AddGridRow(QWidget* Grid) {
    auto* grid = qobject_cast<QAbstractItemView*>(Grid);
    if (!grid) return;
    auto* table = qobject_cast<QTableView*>(grid);
    // A grid bound to a data set gets its row through the data set helper; other grids go straight
    // to their model, which may refuse the row, and then the selection stays as it was.
    if (table && ParamsGridDataSet(table)) {
        AppendParamsGridRow(table);
    } else if (QAbstractItemModel* m = grid->model()) {
        const int row = m->rowCount();
        if (m->insertRow(row)) {
            grid->setCurrentIndex(m->index(row, 0));
            grid->setFocus();
        }
    }
}

void Tk5ParamProgForm::DeleteGridRow(QWidget* Grid) {
    auto* grid = qobject_cast<QAbstractItemView*>(Grid);
    if (!grid) return;
    auto* table = qobject_cast<QTableView*>(grid);
    if (table && ParamsGridDataSet(table)) {
        DeleteParamsGridRow(table);
    } else if (QAbstractItemModel* m = grid->model()) {
        // Without a current cell there is no row to delete, and the call does nothing.
        if (grid->currentIndex().isValid()) m->removeRow(grid->currentIndex().row());
    }
}

void Tk5ParamProgForm::AttachGridMenus(QWidget* Page) {
    for (QAbstractItemView* grid : Page->findChildren<QAbstractItemView*>()) {
        // A table's headers are item views as well and would turn up here. Grids whose menu policy
        // was already changed keep their own handling and get neither this menu nor its keys.
        if (qobject_cast<QHeaderView*>(grid) || grid->contextMenuPolicy() != Qt::DefaultContextMenu) continue;
        if (!qobject_cast<QTableView*>(grid)) continue;
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
            // Must be set before exec, which returns only after the menu has closed and the chosen
            // item has run.
            m_menuGrid = grid;
            PopupMenuGrids->exec(grid->viewport()->mapToGlobal(pos));
        });
        // The menu's keys in the grid itself (not while a cell is being edited).
        auto* ins = new QShortcut(QKeySequence(Qt::Key_Insert), grid, nullptr, nullptr, Qt::WidgetShortcut);
        connect(ins, &QShortcut::activated, this, [this, grid] { AddGridRow(grid); });
        auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), grid, nullptr, nullptr, Qt::WidgetShortcut);
        connect(del, &QShortcut::activated, this, [this, grid] { DeleteGridRow(grid); });
    }
}

QWidget* Tk5ParamProgForm::GetPage(const QString& ClassName, bool Show) {
    // A page is made once per class name; later calls return the same widget with whatever the
    // user has entered in it.
    for (const auto& p : m_pages)
        if (p.first == ClassName) {
            if (Show) m_stack->setCurrentWidget(p.second);
            return p.second;
        }
    const TParamsFramesRec* rec = nullptr;
    for (const TParamsFramesRec& r : ParamsFrames())
        if (r.ClassName == ClassName) {
            rec = &r;
            break;
        }
    if (!rec || !rec->FrameClass) return nullptr;  // a node whose page is not built
    QWidget* page = nullptr;
    try {
        page = rec->FrameClass(this);
    } catch (const std::exception& e) {
        // Nothing is stored in m_pages on failure, so the next request for this page tries to
        // create it again.
        CreateHintE(ExceptionText(e), QStringLiteral("Ошибка при открытии параметров"));
        return nullptr;
    }
    if (!page) return nullptr;
    AttachGridMenus(page);
    // From here on the page takes part in saving and in the calls before closing, even if it was
    // created with Show false and never seen.
    m_pages.emplace_back(ClassName, page);
    m_stack->addWidget(page);
    if (Show) m_stack->setCurrentWidget(page);
    return page;
}

void Tk5ParamProgForm::ShowEmpty() { m_stack->setCurrentWidget(m_empty); }

void Tk5ParamProgForm::ShowNode(QTreeWidgetItem* Node) {
    if (!Node) return;
    const QString path = NodePath(Node);
    for (const TParamsFramesRec& r : ParamsFrames())
        if (r.Caption == path) {
            // A node may be registered without a page; it then shows the empty page, as does a
            // branch node that matches no caption.
            if (!r.FrameClass) break;
            GetPage(r.ClassName, true);
            return;
        }
    ShowEmpty();
}

void Tk5ParamProgForm::TreeViewChange() {
    // While a search runs, a change of selection must not bring up pages; RunSearch shows a node
    // itself when it ends.
    if (m_search != TSearchState::Idle) return;
    ShowNode(TreeView->currentItem());
}

// Starting a running timer begins its 1000 ms anew, so the search waits for a pause in the typing.
void Tk5ParamProgForm::EditFilterChange() { TimerFilter->start(); }

void Tk5ParamProgForm::TimerFilterTimer() {
    TimerFilter->stop();
    BtnFilterClick();
}

// The same button starts and stops. It can be pressed in the middle of RunSearch because
// SearchNode processes events; the press then only changes the state, and the walk notices it at
// the next node.
void Tk5ParamProgForm::BtnFilterClick() {
    if (m_search == TSearchState::Running) {
        m_search = TSearchState::Stopping;
        UpdateFilterButton();
        return;
    }
    if (m_search == TSearchState::Stopping) return;
    RunSearch();
}

void Tk5ParamProgForm::UpdateFilterButton() {
    BtnFilter->setText(m_search == TSearchState::Running    ? QStringLiteral("X")
                       : m_search == TSearchState::Stopping ? QStringLiteral("..")
                                                            : QStringLiteral(">"));
}

bool Tk5ParamProgForm::SearchNode(QTreeWidgetItem* Node, const QString& Text) {
    // After a stop the remaining nodes are not examined; each reports the state it already has, so
    // its parent can still count it.
    if (m_search != TSearchState::Running) return !Node->isDisabled();
    // An empty text matches every node, which enables the whole tree again without creating a
    // page.
    bool match = Text.isEmpty() || Node->text(0).toUpper().contains(Text);
    if (!match) {
        const QString path = NodePath(Node);
        for (const TParamsFramesRec& r : ParamsFrames())
            if (r.Caption == path) {
                // Looking inside a page means creating it, so this is done only when the node's
                // own text did not match.
                if (QWidget* page = GetPage(r.ClassName, false)) match = PageContains(page, Text);
                break;
            }
    }
    QCoreApplication::processEvents();
    bool any = match;
    // The recursive call stands first so that it is made for every child; with "any ||" in front,
    // the children after the first match would be skipped.
    for (int i = 0; i < Node->childCount(); ++i) any = SearchNode(Node->child(i), Text) || any;
    // A node stays enabled if it or something below it matches. Once the search was stopped, a
    // node may still be enabled but no longer disabled, since its children were not all examined.
    if (m_search == TSearchState::Running || any) Node->setDisabled(!any);
    return any;
}

void Tk5ParamProgForm::RunSearch() {
    m_search = TSearchState::Running;
    UpdateFilterButton();
    ShowEmpty();
    const QString text = EditFilter->text().trimmed().toUpper();
    QPointer<Tk5ParamProgForm> self(this);
    for (int i = 0; i < TreeView->topLevelItemCount() && self && m_search == TSearchState::Running; ++i)
        SearchNode(TreeView->topLevelItem(i), text);
    if (!self) return;
    // Has to be Idle before setCurrentItem below, otherwise TreeViewChange would ignore the
    // selection.
    m_search = TSearchState::Idle;
    UpdateFilterButton();
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = TreeView->topLevelItem(i);
        if (top->isDisabled()) continue;
        TreeView->setCurrentItem(top);
        ExpandAll(top);
        // Needed although setCurrentItem usually shows the page: if this node was current already,
        // no signal comes and the empty page from the start of the search would remain.
        ShowNode(top);
        break;
    }
}

bool Tk5ParamProgForm::ActionSaveExecute() {
    // "Сохранить" and "Принять" are the user's answer already: no question after them.
    TWaitCursor wait(this);
    TAppIniFile* ini = AppIniFile();
    ini->UpdateFile();
    bool reopen = false;
    // Declared outside the try so that the handler knows where the pass ended. If the third of
    // four pages throws in Save, saved is 2 and the alert lists the pages with index 2 and 3.
    size_t saved = 0;
    try {
        for (; saved < m_pages.size(); ++saved) {
            QWidget* page = m_pages[saved].second;
            if (auto* s = dynamic_cast<IInterfaceParamsSave*>(page)) s->Save();
            if (auto* r = dynamic_cast<IInterfaceParamsSaveNeedReopen*>(page))
                if (r->NeedReopen()) reopen = true;
        }
    } catch (const std::exception& e) {
        // The pass stops at the failing page; the alert names what stays unsaved.
        QStringList unsaved;
        for (size_t i = saved; i < m_pages.size(); ++i) unsaved << PagePath(m_pages[i].first);
        CreateHintE(ExceptionText(e) + QStringLiteral("\n\nНе сохранены страницы:\n") + unsaved.join(u'\n'),
                    QStringLiteral("Ошибка при сохранении параметров"));
    }
    // Also reached after a failed page, because the pages before it have already saved. The hook
    // runs ahead of UpdateFile so that its values are in the settings by then.
    if (g_hooks.WriteGlobalGridSettings) g_hooks.WriteGlobalGridSettings();
    ini->UpdateFile();
    // Timers, scanner and vital-medicine bands take what the pages just wrote.
    if (g_hooks.AfterLocalSettingsSaved) {
        // Has its own handler, so an error in the hook is reported and the open windows are still
        // notified below.
        try {
            g_hooks.AfterLocalSettingsSaved();
        } catch (const std::exception& e) {
            CreateHintE(ExceptionText(e), QStringLiteral("Ошибка при сохранении параметров"));
        }
    }
    // The windows already open read what they keep of the settings again.
    NotifySettingsSaved();
    if (reopen) {
        CreateHintI(QStringLiteral("После смены некоторых параметров необходимо перезагрузить программу!"),
                    QStringLiteral("Внимание!"));
        if (g_hooks.Restart)
            g_hooks.Restart();
        else
            QCoreApplication::exit(0);
    }
    return true;
}

void Tk5ParamProgForm::ActionSaveAndCloseExecute() {
    ActionSaveExecute();
    ActionCloseExecute();
}

void Tk5ParamProgForm::ActionCloseExecute() { (IsMDIChild(this) ? parentWidget() : static_cast<QWidget*>(this))->close(); }

void Tk5ParamProgForm::closeEvent(QCloseEvent* Event) {
    // Closing would delete the form while RunSearch is still on the call stack. The request is
    // therefore refused and only asks the search to stop; the window can be closed once the state
    // is Idle again.
    if (m_search != TSearchState::Idle) {
        if (m_search == TSearchState::Running) {
            m_search = TSearchState::Stopping;
            UpdateFilterButton();
        }
        Event->ignore();
        return;
    }
    try {
        for (const auto& p : m_pages)
            if (auto* b = dynamic_cast<IInterfaceParamsBeforeClose*>(p.second)) b->DoBeforeClose();
    } catch (const std::exception& e) {
        // An exception ends the round of calls, so later pages are not asked, but the window
        // closes all the same.
        CreateHintE(ExceptionText(e), QStringLiteral("Ошибка при закрытии страниц настроек"));
    }
    const QList<int> sizes = Splitter->sizes();
    if (!sizes.isEmpty()) AppIniFile()->WriteInteger(kSection, QStringLiteral("splitter"), sizes.first());
    Event->accept();
}
