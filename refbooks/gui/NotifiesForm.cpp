/*
 * Shows the notification log in a grid, filtered by read/closed state and by message type, and
 * lets the user stamp or clear the read and closed times. Changing a filter, refreshing or marking
 * ends in OpenList, which reads the list anew, replaces m_table and puts the cursor back by ID.
 * Marks are written first, one through m_element or many as a batch of updates, and the grid shows
 * them only after that new read. The kind of owner decides the mode: a reference element gets a
 * modal picker with select and cancel buttons, anything else a window that deletes itself on
 * closing. The grid displays m_table without owning it, so it must be detached before the table is
 * replaced or destroyed.
 */
#include "refbooks/gui/NotifiesForm.h"

#include "core/DataSetUtils.h"
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementNotifies.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("Tk5RefNotifiesForm");

// Painting, text hiding and toggling all ask this one test, so a further mark column has to be
// added here to get all three. Letter case is ignored.
bool IsMarkField(const QString& Name) {
    return Name.compare(QLatin1String("REGDT_READ"), Qt::CaseInsensitive) == 0 ||
           Name.compare(QLatin1String("REGDT_CLOSE"), Qt::CaseInsensitive) == 0;
}

// Draws the read and closed times as check boxes over the grid's own cell.
class TMarkDelegate : public QStyledItemDelegate {
public:
    // The grid is the Qt parent and so deletes this delegate; the base delegate is only borrowed
    // and must live as long as this one.
    TMarkDelegate(TznDBGrid* Grid, QAbstractItemDelegate* Base) : QStyledItemDelegate(Grid), m_grid(Grid), m_base(Base) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The base paints first, so the cell's background and selection stay visible around the
        // box.
        m_base->paint(p, option, index);
        // A model column beyond the grid's column list yields null, and the cell then keeps just
        // its base painting.
        TznColumn* c = index.column() < m_grid->Columns().Count() ? m_grid->Columns()[index.column()] : nullptr;
        TDataSet* ds = m_grid->DataSet();
        if (!c || !ds || !IsMarkField(c->FieldName())) return;
        TField* f = ds->FindField(c->FieldName());
        if (!f) return;
        const QRect r = option.rect;
        const int cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
        // The box reaches 6 pixels each way from the centre but keeps out of the outer quarter of
        // the cell, so it shrinks in low rows. A 60x20 cell at 0,0 has its centre at 30,10: left
        // is max(15, 24) = 24, top max(5, 4) = 5, right min(44, 36) = 36 and bottom min(14, 16) =
        // 14.
        const QRect box(QPoint(qMax(r.left() + r.width() / 4, cx - 6), qMax(r.top() + r.height() / 4, cy - 6)),
                        QPoint(qMin(r.right() - r.width() / 4, cx + 6), qMin(r.bottom() - r.height() / 4, cy + 6)));
        const QPalette& pal = m_grid->palette();
        p->save();
        p->fillRect(box, pal.color(QPalette::Base));
        p->setPen(pal.color(QPalette::Dark));
        // Dark lines above and on the left, with light ones below and on the right, make the box
        // look sunken.
        p->drawLine(box.topLeft(), box.topRight());
        p->drawLine(box.topLeft(), box.bottomLeft());
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(box.bottomLeft(), box.bottomRight());
        p->drawLine(box.topRight(), box.bottomRight());
        // The value is taken by the painted row, not from the current record, since rows other
        // than the current one are painted too. Any stored time counts as checked; the time itself
        // does not matter.
        if (!ds->ValueAt(index.row(), f).IsEmptyOrNull()) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(pal.color(QPalette::Text), 2));
            const QRectF b = QRectF(box).adjusted(2.5, 2.5, -2.5, -2.5);
            p->drawPolyline(QPolygonF({QPointF(b.left(), b.center().y()), QPointF(b.left() + b.width() * 0.4, b.bottom()),
                                       QPointF(b.right(), b.top())}));
        }
        p->restore();
    }
    // Forwarded so that cells get the editor of the grid's own delegate instead of the
    // QStyledItemDelegate default.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        return m_base->createEditor(Parent, Option, Index);
    }

private:
    TznDBGrid* m_grid;
    QAbstractItemDelegate* m_base;
};
}  // namespace

// The parent is worked out before QDialog is built: for an element it is the window of the widget
// the element belongs to, otherwise the owner itself if it is a widget. With neither, the window
// has no parent.
Tk5RefNotifiesForm::Tk5RefNotifiesForm(QObject* Owner)
    : QDialog([&]() -> QWidget* {
          if (auto* el = qobject_cast<TznRefElement*>(Owner))
              if (auto* w = qobject_cast<QWidget*>(el->parent())) return w->window();
          return qobject_cast<QWidget*>(Owner);
      }()) {
    setObjectName(QStringLiteral("Tk5RefNotifiesForm"));
    // A picker must survive its closing, as its owner still holds it; a window opened on its own
    // frees itself.
    if (qobject_cast<TznRefElement*>(Owner)) m_dialogOwner = Owner;
    else setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Уведомления:"));
    resize(900, 480);
    m_element = new tk5RefElementNotifies(this);

    auto mk = [this](const QString& Name, const QString& Caption, const QString& Hint, const QKeySequence& Key) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(Name);
        a->setToolTip(Hint);
        if (!Key.isEmpty()) {
            a->setShortcut(Key);
            // With this context the key works only while the focus is in the window or its
            // children, which is why the action is also added to the window itself.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    ActionRefresh = mk(QStringLiteral("ActionRefresh"), QStringLiteral("Обновить"), QStringLiteral("Обновить данные"),
                       QKeySequence(Qt::CTRL | Qt::Key_R));
    ActionFetchAll = mk(QStringLiteral("ActionFetchAll"), QStringLiteral("Добрать все записи"),
                        QStringLiteral("Добрать все записи с сервера"), QKeySequence(Qt::ALT | Qt::Key_F));
    ActionToggle = mk(QStringLiteral("ActionToggle"), QStringLiteral("Пометить/снять пометку"), QString(), {});
    ActionMarkAllRead = mk(QStringLiteral("ActionMarkAllRead"), QStringLiteral("Пометить все как прочитанные"), QString(), {});
    ActionMarkAllClosed = mk(QStringLiteral("ActionMarkAllClosed"), QStringLiteral("Пометить все как закрытые"), QString(), {});

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(ActionRefresh);
    tools->addAction(ActionFetchAll);
    tools->setMinimumWidth(tools->sizeHint().width());
    bar->addWidget(tools);
    EditFilterStatus = new QComboBox(this);
    EditFilterStatus->setObjectName(QStringLiteral("EditFilterStatus"));
    EditFilterStatus->addItems({QStringLiteral("Все сообщения"), QStringLiteral("Незакрытые сообщения"),
                                QStringLiteral("Непрочитанные сообщения")});
    EditFilterStatus->setToolTip(QStringLiteral("Фильтрация списка уведомлений\nпо состоянию прочтения и обработки"));
    EditFilterType = new QComboBox(this);
    EditFilterType->setObjectName(QStringLiteral("EditFilterType"));
    EditFilterType->addItems({QStringLiteral("Все сообщения"), QStringLiteral("Информация"),
                              QStringLiteral("Сообщения об ошибках"), QStringLiteral("Предупреждения")});
    EditFilterType->setToolTip(QStringLiteral("Фильтрация по типу сообщений"));
    bar->addWidget(new QLabel(QStringLiteral("Состояние:"), this));
    bar->addWidget(EditFilterStatus);
    bar->addWidget(new QLabel(QStringLiteral("Тип:"), this));
    bar->addWidget(EditFilterType);
    bar->addStretch(1);
    LabRecNo = new QLabel(this);
    LabRecNo->setObjectName(QStringLiteral("LabRecNo"));
    bar->addWidget(LabRecNo);
    top->addLayout(bar);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgAlwaysShowSelection);
    // The argument is evaluated before the call, so the new delegate wraps the grid's former one.
    // Qt does not delete a replaced delegate, so the borrowed pointer stays valid.
    Grid->setItemDelegate(new TMarkDelegate(Grid, Grid->itemDelegate()));
    top->addWidget(Grid, 1);
    PopupMenu = new QMenu(this);
    PopupMenu->addAction(ActionToggle);
    PopupMenu->setDefaultAction(ActionToggle);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionMarkAllRead);
    PopupMenu->addAction(ActionMarkAllClosed);
    Grid->SetPopupMenu(PopupMenu);
    if (IsDialog()) {
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* select = new QPushButton(QStringLiteral("Выбор"), this);
        auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
        buttons->addWidget(select);
        buttons->addWidget(cancel);
        top->addLayout(buttons);
        connect(select, &QPushButton::clicked, this, [this] {
            // With an empty or unread list the button does nothing and the dialog stays open, so
            // accepting always means that an ID was set.
            if (m_table && m_table->Active() && !m_table->IsEmpty()) {
                m_element->DisableControls();
                m_element->SetID(m_table->FieldByName(QStringLiteral("ID"))->AsString());
                m_element->EnableControls();
                accept();
            }
        });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        setWindowModality(Qt::ApplicationModal);
    } else {
        m_saver = new TznFormSaver(this);
    }

    // Rows of errors and warnings stand out.
    Grid->OnGetCellParams = [](TznDBGrid*, TField* f, TCellFont& Font, TColor& Background, bool Highlight) {
        // Highlighted cells are left alone, so the selection keeps its own colours.
        if (Highlight || !f || !f->DataSet()) return;
        TField* kind = f->DataSet()->FindField(QStringLiteral("NOTIFY_LOG_TYPE"));
        // A missing or null type becomes -1 and is compared like any other value.
        const int k = kind && !kind->IsNull() ? kind->AsInteger() : -1;
        if (k == atError) {
            // Colours are held as blue, green, red from the high byte down: 0x000080 is red 128,
            // hence maroon.
            Background = 0xE2DFFF;  // light red
            Font.Color = 0x000080;  // maroon
            Font.Font.setBold(true);
        } else if (k == atALERT) {
            Background = 0xD5FFFF;  // light yellow
            Font.Color = 0x008080;  // olive
            Font.Font.setBold(true);
        }
    };
    // A double click takes the same path as the menu's default item, so it changes something only
    // in the two mark columns.
    Grid->OnDblClick = [this](TznDBGrid*) { ActionToggle->trigger(); };
    connect(ActionRefresh, &QAction::triggered, this, &Tk5RefNotifiesForm::Refresh);
    connect(ActionFetchAll, &QAction::triggered, this, &Tk5RefNotifiesForm::Refresh);  // the list is read whole
    connect(ActionToggle, &QAction::triggered, this, &Tk5RefNotifiesForm::ToggleMark);
    connect(ActionMarkAllRead, &QAction::triggered, this, [this] { MarkAll(false); });
    connect(ActionMarkAllClosed, &QAction::triggered, this, [this] { MarkAll(true); });
    connect(Grid, &TznDBGrid::currentCellChanged, this, [this] {
        if (m_table && m_table->Active())
            LabRecNo->setText(RecNoText(*m_table));
    });

    // The picker and the separate window use different names here, NOTIFY_LOGS.dialog and
    // NOTIFY_LOGS, to tell their layouts apart.
    Grid->CreateSaver()->ThVariant = QStringLiteral("NOTIFY_LOGS") + (IsDialog() ? QStringLiteral(".dialog") : QString());
    int status = 2, type = 0;
    if (TAppIniFile* ini = AppIniFile()) {
        status = ini->ReadInteger(kSection, QStringLiteral("filter"), 2);
        type = ini->ReadInteger(kSection, QStringLiteral("filterType"), 0);
    }
    // A stored index outside the list falls back to the default: with three states, 5 or -1 gives
    // 2, the unread messages.
    EditFilterStatus->setCurrentIndex(status >= 0 && status < EditFilterStatus->count() ? status : 2);
    EditFilterType->setCurrentIndex(type >= 0 && type < EditFilterType->count() ? type : 0);
    // Connected only after the stored indexes are set, so restoring them does not start extra
    // reads; the single OpenList below does the first one.
    for (QComboBox* c : {EditFilterStatus, EditFilterType})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { OpenList(); });
    OpenList();
    Grid->Loaded();
    Grid->setFocus();
    // Set last: until then Open returns without reading, so a call arriving during construction
    // cannot touch a half-built window.
    m_created = true;
}

Tk5RefNotifiesForm::~Tk5RefNotifiesForm() {
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteInteger(kSection, QStringLiteral("filter"), EditFilterStatus->currentIndex());
        ini->WriteInteger(kSection, QStringLiteral("FilterType"), EditFilterType->currentIndex());
    }
    // Emptying the grid below can move its current cell, and the handler of that signal must not
    // run in a window being destroyed.
    disconnect(Grid, nullptr, this, nullptr);
    // m_table is destroyed right after this body, while child widgets would go later, in the base
    // class destructor. Left to that order, the grid would outlive the table it points to.
    Grid->SetDataSet(nullptr);
    // The grid goes before the list it shows.
    delete Grid;
    Grid = nullptr;
}

// Works on the fields of a freshly read m_table and has to run before the table is given to the
// grid. All fields are hidden first, so a column added to the query stays unseen until it is
// listed here.
void Tk5RefNotifiesForm::ConfigureFields() {
    static const QList<QPair<const char*, const char*>> cols = {
        {"REGDT_READ", "Прочитано"}, {"REGDT_CLOSE", "Закрыто"}, {"MSG", "Сообщение"}, {"REGDT_CREATE", "Дата и вр. создания"},
        {"SENDER", "Отправитель"},   {"SUBJECT", "Тема"},       {"ID", "Код"}};
    for (int i = 0; i < m_table->FieldCount(); ++i) m_table->Fields(i)->Visible = false;
    for (const auto& c : cols)
        if (TField* f = m_table->FindField(QString::fromLatin1(c.first))) {
            f->Visible = true;
            f->DisplayLabel = QString::fromUtf8(c.second);
            if (IsMarkField(f->FieldName())) {
                f->DisplayWidth = 9;
                // Empties only the shown text, so that no date appears beneath the drawn check
                // box. The field's value is untouched and still decides whether the tick is drawn.
                f->OnGetText = [](TField&, QString& Text, bool) { Text.clear(); };
            }
            if (f->FieldName().compare(QLatin1String("MSG"), Qt::CaseInsensitive) == 0) {
                f->BlobDisplayFull = true;
                f->DisplayWidth = 60;
            }
        }
}

// Reads the whole list again under the current filters. Errors are shown here and do not reach the
// caller, so the constructor can call it as well.
void Tk5RefNotifiesForm::OpenList() {
    TWaitCursor wait;
    QString current;
    // The row is remembered by ID, not by position, because a new read can add, drop or shift
    // rows.
    if (m_table && m_table->Active() && !m_table->IsEmpty()) current = m_table->FieldByName(QStringLiteral("ID"))->AsString();
    // Assigning m_table below frees the old table, so the grid has to let go of it first.
    Grid->SetDataSet(nullptr);
    try {
        // The two conditions are fixed texts chosen by the lists' indexes.
        const QString sql = m_element->SQLText() + QStringLiteral(" and (") +
                            NotifyStatusCondition(EditFilterStatus->currentIndex()) + QStringLiteral(" and ") +
                            NotifyTypeCondition(EditFilterType->currentIndex()) +
                            QStringLiteral(") order by regdt_create desc");
        // The element's query must already end inside a where clause, since the filter text starts
        // with "and". The brackets keep both conditions together as one term.
        std::unique_ptr<TClientDataSet> table(TznRefElement::DMI()->ReadQuery(sql, {}));
        if (!table) throw Exception(QStringLiteral("Нет данных"));
        m_table = std::move(table);
        ConfigureFields();
        // The remembered row may no longer match: a message just marked as read leaves the unread
        // filter, and the cursor then goes to the first row.
        if (current.isEmpty() || !m_table->Locate(QStringLiteral("ID"), Variant(current))) m_table->First();
        Grid->SetDataSet(m_table.get());
        // The columns of the list in the designed order (the rest are hidden).
        static const char* const order[] = {"REGDT_READ", "REGDT_CLOSE", "MSG", "REGDT_CREATE", "SENDER", "SUBJECT", "ID"};
        // Columns are settled from left to right, each moved only if it is elsewhere. If
        // REGDT_READ stands at 6, the first step moves it to 0 and the next one deals with
        // position 1. A name without a column is skipped.
        for (int i = 0; i < 7; ++i)
            if (TznColumn* c = Grid->Columns().ColumnByFieldName(QString::fromLatin1(order[i]))) {
                const int from = Grid->Columns().IndexOf(c);
                if (from != i) Grid->Columns().Move(from, i);
            }
        LabRecNo->setText(RecNoText(*m_table));
    } catch (const Exception& e) {
        znMessageError(e.Message());
    }
}

void Tk5RefNotifiesForm::Refresh() { OpenList(); }

// Flips the mark of the current row in the selected column; in any other column, or without a row,
// it does nothing.
void Tk5RefNotifiesForm::ToggleMark() {
    if (!m_table || !m_table->Active() || m_table->IsEmpty()) return;
    TField* col = Grid->SelectedField();
    if (!col || !IsMarkField(col->FieldName())) return;
    const QString id = m_table->FieldByName(QStringLiteral("ID"))->AsString();
    if (id.isEmpty()) return;
    try {
        m_element->DisableControls();
        m_element->SetID(id);
        m_element->EnableControls();
        const QString name = col->FieldName().toUpper();
        // The present state is taken from the element after SetID, not from the listed row. An
        // empty mark gets the current time and a set one is cleared to null, losing its old time.
        m_element->SetValue(name, m_element->IsNull(name) ? Variant::FromDateTime(Now()) : Variant::Null());
        m_element->Update();
    } catch (const Exception& e) {
        m_element->EnableControls();
        CreateHintE(e.Message());
    }
    // OpenList restores the row by ID but not the column, so the column is kept here. A second
    // double click then meets the same mark column.
    const int column = Grid->SelectedIndex();
    OpenList();
    Grid->SetSelectedIndex(column);
}

// Affects the rows the filters let through, not the whole log, and replaces times already set.
// Marking as closed leaves the read time as it is, and the reverse.
void Tk5RefNotifiesForm::MarkAll(bool Closed) {
    if (!m_table || !m_table->Active() || m_table->IsEmpty()) return;
    TWaitCursor wait;
    // Taken once, so all rows of the batch get the same time.
    const Variant now = Variant::FromDateTime(Now());
    const QString sql = Closed ? QStringLiteral("update notify_logs set regdt_close = :t where id = :id")
                               : QStringLiteral("update notify_logs set regdt_read = :t where id = :id");
    std::vector<IDMInterface::TStatement> batch;
    // Keeps the grid from following the cursor while the loop walks the whole table.
    m_table->DisableControls();
    for (m_table->First(); !m_table->Eof(); m_table->Next())
        batch.push_back({sql, {now, Variant(m_table->FieldByName(QStringLiteral("ID"))->AsLargeInt())}});
    m_table->EnableControls();
    try {
        // One statement per row goes out in a single call, so 40 listed messages make a batch of
        // 40 updates.
        TznRefElement::DMI()->ExecSQLBatch(batch);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // Runs after a failed batch too, so the grid shows what the database really holds and not what
    // was attempted.
    OpenList();
}

// ---- the element's owner

QString Tk5RefNotifiesForm::GetID() { return m_element->ID(); }
void Tk5RefNotifiesForm::SetID(const QString& Value) { m_element->SetID(Value); }
int64_t Tk5RefNotifiesForm::GetIDInt() { return TznRefElement::IDToInt(m_element->ID()); }
void Tk5RefNotifiesForm::SetIDInt(int64_t Value) { m_element->SetID(QString::number(Value)); }

void Tk5RefNotifiesForm::Open() {
    if (!m_created) return;
    OpenList();
}

// After an insert the answer is false without a search. Otherwise a hit also moves the list's
// cursor to the found row.
bool Tk5RefNotifiesForm::FindRec(const QString& ID) {
    if (!m_table || !m_table->Active() || ID.isEmpty() || m_element->LastOperationKind() == lokInsert) return false;
    return m_table->Locate(QStringLiteral("ID"), Variant(ID));
}

QString Tk5RefNotifiesForm::GetElementClassName() { return m_element->ClassName(); }
int64_t Tk5RefNotifiesForm::GetMultiSelectIDCount() { return m_element->MultiSelectIDCount(); }
QString Tk5RefNotifiesForm::GetMultiSelectID(int64_t Index) { return m_element->GetMultiSelectID(Index); }

// The two list positions, one per line: unread messages of all types give "2", a line break and
// "0". SetFilterString reads the same form, so reordering the items of either list changes the
// meaning of kept strings.
QString Tk5RefNotifiesForm::GetFilterString() {
    return QString::number(EditFilterStatus->currentIndex()) + QStringLiteral("\r\n") +
           QString::number(EditFilterType->currentIndex());
}

// A missing or non-numeric part counts as 0, so an empty text selects all messages in both lists,
// while an index out of range leaves that list unchanged. Each list that really changes triggers
// its own read, so one call can read twice.
void Tk5RefNotifiesForm::SetFilterString(const QString& Value) {
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    const int s = l.value(0).trimmed().toInt(), t = l.value(1).trimmed().toInt();
    if (s >= 0 && s < EditFilterStatus->count()) EditFilterStatus->setCurrentIndex(s);
    if (t >= 0 && t < EditFilterType->count()) EditFilterType->setCurrentIndex(t);
}

void RegisterNotifiesForm() {
    // The object passed on becomes the constructor's owner, so its class decides between picker
    // and separate window.
    RegisterProjectForm(QStringLiteral("Tk5RefNotifiesForm"),
                        [](QObject* o) -> QObject* { return new Tk5RefNotifiesForm(o); });
}
