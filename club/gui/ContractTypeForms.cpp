/*
 * Provides the directories of client contract types and of their groups, the editor of a type and
 * the dialog for freezing a contract. The types window has a second grid under the main one for
 * the typical services lines of the current type, and its add, change and delete commands act on
 * whichever grid has the focus. The editor adds the hours of activity to the fields its base class
 * handles from a list. The freeze dialog keeps the number of days and the last day in step, each
 * handler recalculating the other field. The registration function at the end makes all of these
 * available by name.
 */
#include "club/gui/ContractTypeForms.h"

#include "club/ContractTypeElements.h"
#include "club/Contracts.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "core/gui/Prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimeEdit>
#include <QVBoxLayout>

// Ties the window to the element class of its records; the types window below does the same with
// its own class.
const QMetaObject* tK5RefOutOrgsContractTypeGroupsForm::GetElementClass()
{
    return &Tk5RefElementOutOrgsContractTypeGroups::staticMetaObject;
}
const QMetaObject* tK5RefOutOrgsContractTypesForm::GetElementClass()
{
    return &Tk5RefElementOutOrgsContractTypes::staticMetaObject;
}

tK5RefOutOrgsContractTypeGroupsForm::tK5RefOutOrgsContractTypeGroupsForm(QObject* Owner) : Tk5RefForm(Owner)
{
    setWindowTitle(QStringLiteral("Справочник групп типовых договоров с покупателями"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "Код"}});
    // Called from this constructor and not from the base one, because only here do virtual calls
    // reach the overrides of this class.
    FormCreate();
    // Done after FormCreate, so that these are the last states the constructor gives the actions.
    for (QAction* a : {ActionAdd, ActionUpdate, ActionDelete}) {
        a->setVisible(true);
        a->setEnabled(true);
    }
}

tK5RefOutOrgsContractTypesForm::tK5RefOutOrgsContractTypesForm(QObject* Owner) : Tk5RefForm(Owner)
{
    setWindowTitle(QStringLiteral("Справочник типовых договоров с покупателями"));
    SetColumns({{"NAME", "Наименование"},
                {"SUMMARY", "Сумма договора"},
                {"DAYS", "Срок контракта (дней)"},
                {"VISITORS_COUNT", "Макс. к-во визитов"},
                {"MAX_SLEEP_DAYS", "Макс. дней заморозки"},
                {"MIN_SLEEP_DAYS", "Мин. дней заморозки"},
                {"TIME_START", "Время старта"},
                {"TIME_END", "Время окончания"},
                {"ID", "Код"},
                {"ISCOMMON", "Договора общего типа"},
                {"NAME_OUT_ORGS_CONTRACT_TYPES_GR", "Группа"}});
    FormCreate();
    for (QAction* a : {ActionAdd, ActionUpdate, ActionDelete}) {
        a->setVisible(true);
        a->setEnabled(true);
    }
    // An error while the lower grid is built is only reported; the list of types above it remains
    // usable.
    try {
        // The typical services lines under a splitter (its height kept as
        // "splitter" by the directory window itself).
        auto* caption = new QLabel(QStringLiteral("Типовая спецификация по услугам:"), this);
        caption->setObjectName(QStringLiteral("LabelDetail"));
        CreateDetailGrid();
        GridDetail->CreateSaver()->ThVariant = QStringLiteral("detail");
        GridDetail->setContextMenuPolicy(Qt::ActionsContextMenu);
        // Both grids share the same three actions, here as the context menu. DoAdd, DoUpdate and
        // DoDelete decide by the focus which grid is meant.
        GridDetail->addActions({ActionAdd, ActionUpdate, ActionDelete});
        auto* detailPanel = new QWidget(this);
        detailPanel->setObjectName(QStringLiteral("PanelDetail"));
        auto* l = new QVBoxLayout(detailPanel);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(caption);
        l->addWidget(GridDetail, 1);
        Splitter->addWidget(detailPanel);
        // The height used when no settings are available or none has been stored yet.
        int h = 150;
        if (TAppIniFile* ini = AppIniFile()) h = ini->ReadInteger(QString::fromLatin1(metaObject()->className()), QStringLiteral("splitter"), h);
        // The height kept is the grid's; the panel adds its caption.
        h = qMax(20, h) + caption->sizeHint().height() + l->spacing();
        // The lower grid gets at least 20 pixels and the main list at least 100. With a stored
        // height of 150, a caption of 16 and a spacing of 6, the panel takes 172, and in a window
        // 600 high the list gets 428.
        Splitter->setSizes({qMax(100, height() - h), h});
        // Assigned before OpenDetail, so that the first opening already sets up the columns.
        TableDetail()->AfterOpen = [this](TDataSet& d) { TableDetailAfterOpen(d); };
        // The main table may already be open by now, with its current row chosen before the lower
        // grid existed, so the lines of that row are opened here.
        if (Table()->Active() && !Table()->IsEmpty()) OpenDetail(QString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral(" "));
    }
}

// Sets the display formats after the base class has done its part. They belong to the fields, so
// they are applied at each opening.
void tK5RefOutOrgsContractTypesForm::TableAfterOpen(TDataSet& DataSet)
{
    Tk5RefForm::TableAfterOpen(DataSet);
    // Thousands are separated and two decimals shown; the section for zero is a space, so a type
    // without a sum shows blank.
    if (TField* f = DataSet.FindField(QStringLiteral("SUMMARY"))) f->DisplayFormat = QStringLiteral(",0.00;; ;");
    // Turns the flag into a mark: a non-zero value shows as V, zero as blank.
    if (TField* f = DataSet.FindField(QStringLiteral("ISCOMMON"))) f->DisplayFormat = QStringLiteral("V;; ;");
    // In Delphi formats "nn" means minutes, while "mm" would normally mean the month.
    for (const char* n : {"TIME_START", "TIME_END"})
        if (TField* f = DataSet.FindField(QString::fromLatin1(n))) f->DisplayFormat = QStringLiteral("hh:nn");
}

namespace {
// Hides every field and then shows the listed ones, so a column added to the query stays out of
// sight until it is listed here. The list gives titles only and does not set the column order.
void TableDetailColumns(TDataSet& DataSet)
{
    static const QList<QPair<QString, QString>> cols = {{"NAME", "Наименование"}, {"PRICE", "Цена"}, {"QUANTITY", "Количество единиц"}};
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        // Names are compared in upper case, so the entries of cols must be written that way too.
        const QString n = f->FieldName().toUpper();
        f->Visible = false;
        for (const auto& c : cols)
            if (c.first == n) {
                f->Visible = true;
                f->DisplayLabel = c.second;
            }
        if (n == QLatin1String("PRICE")) f->DisplayFormat = QStringLiteral(",0.00##,, ");
    }
}
}  // namespace

void tK5RefOutOrgsContractTypesForm::TableDetailAfterOpen(TDataSet& DataSet)
{
    Tk5RefForm::TableDetailAfterOpen(DataSet);
    TableDetailColumns(DataSet);
    // Comes last, so that the user's stored layout is laid over the default columns; in the
    // reverse order the defaults would overwrite it.
    if (GridDetail && GridDetail->Saver()) GridDetail->Saver()->RestoreGrid();
}

// The focus decides between a services line and a contract type. The same test stands in the
// change and delete commands, and the three must stay alike so that a command never hits the other
// grid.
void tK5RefOutOrgsContractTypesForm::DoAdd()
{
    DetailFocused() ? DoAddDetail() : Tk5RefForm::DoAdd();
}
void tK5RefOutOrgsContractTypesForm::DoUpdate()
{
    DetailFocused() ? DoUpdateDetail() : Tk5RefForm::DoUpdate();
}
void tK5RefOutOrgsContractTypesForm::DoDelete()
{
    DetailFocused() ? DoDeleteDetail() : Tk5RefForm::DoDelete();
}

// ---- the type's editor

TEditOutOrgsContractTypesForm::TEditOutOrgsContractTypesForm(QWidget* Parent)
    : TRefEditForm(
          Parent, QStringLiteral("TEditOutOrgsContractTypesForm"), QStringLiteral("Типовой договор"), QStringLiteral("OUT_ORGS_CONTRACT_TYPES"),
          {RefField(QStringLiteral("NAME"), QStringLiteral("Название:")),
           RefField(QStringLiteral("ID_OUT_ORGS_CONTRACT_TYPES_GR"), QStringLiteral("- группа"), rfRef)
               .Ref(&Tk5RefElementOutOrgsContractTypeGroups::staticMetaObject),
           RefField(QStringLiteral("DAYS"), QStringLiteral("- срок действия в днях"), rfDigits),
           RefField(QStringLiteral("SUMMARY"), QStringLiteral("- сумма \nдоговора"), rfFloat),
           RefField(QStringLiteral("VISITORS_COUNT"), QStringLiteral("- ограничение на количество визитов на срок действия  договора"),
                    rfDigits),
           RefField(QStringLiteral("MAX_SLEEP_DAYS"), QStringLiteral("- максимальное количество дней заморозки"), rfDigits),
           RefField(QStringLiteral("MIN_SLEEP_DAYS"), QStringLiteral("- минимальное количество дней заморозки"), rfDigits),
           RefField(QStringLiteral("ISCOMMON"), QStringLiteral("Договора общего типа"), rfCheck),
           RefField(QStringLiteral("ISDISABLED"), QString(), rfActive), RefField(QStringLiteral("ID"), QStringLiteral("ID"), rfID)})
{
    // The base constructor has already built the form from the field list, so its layout can be
    // looked up here and extended.
    auto* form = findChild<QFormLayout*>();
    // The two times are not in the field list, so the base class neither loads nor stores them;
    // GetValues and SetValues below do that.
    StartTime.Create(this, QStringLiteral("с"), "CheckStartTime", "EditStartTime");
    EndTime.Create(this, QStringLiteral("до"), "CheckEndTime", "EditEndTime");
    auto* row = new QHBoxLayout;
    for (TTimeCheckEdit* t : {&StartTime, &EndTime}) {
        row->addWidget(t->Check);
        row->addWidget(t->Edit, 1);
    }
    // Rows count from 0. With one row for each field, NAME is row 0 and VISITORS_COUNT row 4, so
    // the hours land between the visits and the freeze days. A field added above them moves this
    // position.
    form->insertRow(5, QStringLiteral("- почасовая активность"), row);
}

// The base class fills its controls first; the texts of the term and the visits are then replaced,
// so the order matters.
void TEditOutOrgsContractTypesForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail)
{
    TRefEditForm::GetValues(El, IsInserting, Detail);
    // The term and the visits rounded half to even, 0 shown empty.
    for (const char* c : {"DAYS", "VISITORS_COUNT"}) {
        const Variant v = El->GetValue(QString::fromLatin1(c));
        // Half to even means that 30.5 gives 30 and 31.5 gives 32. Null counts as 0 and is shown
        // empty as well.
        const int n = v.IsEmptyOrNull() ? 0 : RoundHalfEven(TznRefElement::AsDoubleOf(v));
        // Relies on both fields having a QLineEdit as their control; the cast gives null for
        // another kind of widget.
        qobject_cast<QLineEdit*>(Control(QString::fromLatin1(c)))->setText(n == 0 ? QString() : QString::number(n));
    }
    StartTime.Show(El->GetValue(QStringLiteral("TIME_START")));
    EndTime.Show(El->GetValue(QStringLiteral("TIME_END")));
}

// The base class stores the listed fields, then the two times are added to the same element.
void TEditOutOrgsContractTypesForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail)
{
    TRefEditForm::SetValues(El, IsInserting, Detail);
    El->SetValue(QStringLiteral("TIME_START"), StartTime.Value());
    El->SetValue(QStringLiteral("TIME_END"), EndTime.Value());
}

// ---- the freeze dialog

TEditOutOrgsSleepForm::TEditOutOrgsSleepForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditOutOrgsSleepForm"));
    setWindowTitle(QStringLiteral("Заморозка договора:"));
    auto* form = new QFormLayout;
    EditDAte = new QDateEdit(QDate::currentDate(), this);
    EditDAte->setObjectName(QStringLiteral("EditDAte"));
    EditDAte->setCalendarPopup(true);
    SetProgramDateFormat(EditDAte);
    form->addRow(QStringLiteral("дата заморозки"), EditDAte);
    EditDays = new QSpinBox(this);
    EditDays->setObjectName(QStringLiteral("EditDays"));
    EditDays->setRange(1, 100000);
    // The dialog opens with its fields in step: one day from today, with the last day included,
    // ends today.
    EditDays->setValue(1);
    form->addRow(QStringLiteral("период заморозки (дней)"), EditDays);
    EditMaxDate = new QDateEdit(QDate::currentDate(), this);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    EditMaxDate->setCalendarPopup(true);
    SetProgramDateFormat(EditMaxDate);
    form->addRow(QStringLiteral("... до даты (включительно)"), EditMaxDate);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
    // Connected after the starting values are set, so that filling the dialog does not run the
    // handlers.
    connect(EditDays, qOverload<int>(&QSpinBox::valueChanged), this, [this] { EditDaysChange(); });
    connect(EditMaxDate, &QDateEdit::dateChanged, this, [this] { EditMaxDateChange(); });
}

// Blank parts are left out together with their comma: number 15 without a client gives "Заморозка
// договора: №15", and with both blank the title has no colon.
void TEditOutOrgsSleepForm::SetContract(const QString& Number, const QString& Client)
{
    QStringList what;
    if (!Number.trimmed().isEmpty()) what << QStringLiteral("№") + Number.trimmed();
    if (!Client.trimmed().isEmpty()) what << Client.trimmed();
    setWindowTitle(what.isEmpty() ? QStringLiteral("Заморозка договора") : QStringLiteral("Заморозка договора: ") + what.join(QStringLiteral(", ")));
}

// Works out the last day from the number of days. Ten days from 1 March end on 10 March, as the
// first day counts.
void TEditOutOrgsSleepForm::EditDaysChange()
{
    const QDate start = EditDAte->date();
    if (!start.isValid() || EditDays->value() <= 0) return;
    const QDate end = FreezeEndDate(start, EditDays->value());
    // Setting the date runs EditMaxDateChange, which gets the same number of days back and changes
    // nothing, so the two handlers do not go on calling each other.
    if (EditMaxDate->date() != end) EditMaxDate->setDate(end);
}

// Works out the days from the last day. Signals are blocked around each assignment, because
// otherwise EditDaysChange would run in the middle of the calculation.
void TEditOutOrgsSleepForm::EditMaxDateChange()
{
    const QDate start = EditDAte->date(), end = EditMaxDate->date();
    if (!start.isValid() || !end.isValid()) return;
    const int days = FreezeDays(start, end);
    // The spin box keeps its least value 1; 0 days shows the day before the start.
    if (days == 0) {
        const QSignalBlocker b(EditDays);
        // The minimum has to be lowered first; with the least value at 1, setValue(0) would be
        // clamped to 1.
        EditDays->setMinimum(0);
        EditDays->setValue(0);
    } else if (EditDays->value() != days) {
        const QSignalBlocker b(EditDays);
        EditDays->setValue(days);
    }
    // The date is recalculated from what the spin box really holds, since it clamps to its range.
    // A date giving more than 100000 days is pulled back to the day that matches 100000.
    const QDate last = FreezeEndDate(start, EditDays->value());
    if (EditMaxDate->date() != last) {
        const QSignalBlocker b(EditMaxDate);
        EditMaxDate->setDate(last);
    }
}

// Links each name to a function that creates the window, so callers can open it by its string. The
// names must match those used by the callers.
void RegisterContractTypeForms()
{
    RegisterProjectForm(QStringLiteral("tK5RefOutOrgsContractTypeGroupsForm"),
                        [](QObject* o) -> QObject* { return new tK5RefOutOrgsContractTypeGroupsForm(o); });
    RegisterProjectForm(QStringLiteral("tK5RefOutOrgsContractTypesForm"),
                        [](QObject* o) -> QObject* { return new tK5RefOutOrgsContractTypesForm(o); });
    RegisterEditFormClass<TEditOutOrgsContractTypesForm>(QStringLiteral("TEditOutOrgsContractTypesForm"));
    RegisterProjectForm(QStringLiteral("TEditOutOrgsSleepForm"), [](QObject* o) -> QObject* {
        // The owner may be an object that is not a widget; the dialog then has no parent.
        // Otherwise it is attached to the owner's top-level window.
        QWidget* p = qobject_cast<QWidget*>(o);
        return new TEditOutOrgsSleepForm(p ? p->window() : nullptr);
    });
    // The group editor has no class of its own: this list of fields describes it completely, so a
    // new field is added here.
    RegisterRefEditForm(QStringLiteral("TEditOutOrgsContractTypeGroupsForm"), QStringLiteral("Группа типовых договоров"),
                        QStringLiteral("OUT_ORGS_CONTRACT_TYPES_GR"),
                        {RefField(QStringLiteral("NAME"), QStringLiteral("Название:")), RefField(QStringLiteral("ISDISABLED"), QString(), rfActive),
                         RefField(QStringLiteral("ID"), QStringLiteral("ID"), rfID)});
}
