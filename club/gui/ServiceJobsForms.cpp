/*
 * Shows the directories of services and service types, and supplies the editor of a weekly
 * template. The services form adds a filter panel over the list and a second grid with the current
 * service's templates. A change in the panel restarts the search timer, and PrepareFilterMacros
 * turns the panel's state into conditions of the list query. Adding, changing and deleting go to
 * the grid that has the focus. The template editor adds two optional times to the fields the base
 * editor handles, and RegisterServiceJobsForms makes the windows known by name.
 */
#include "club/gui/ServiceJobsForms.h"

#include "club/ClubRefElements.h"
#include "club/ClubServiceElements.h"
#include "club/gui/TimeCheckEdits.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

// Ties the form to its element class by meta object; the base form asks for it through this
// virtual method.
const QMetaObject* tk5RefServiceJobTypesForm::GetElementClass() { return &tk5RefElementServiceJobTypes::staticMetaObject; }
const QMetaObject* tK5RefServiceJobsForm::GetElementClass() { return &tk5RefElementServiceJobs::staticMetaObject; }

// The columns are given before FormCreate, the same order as in the services form below.
tk5RefServiceJobTypesForm::tk5RefServiceJobTypesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Виды услуг"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "ID"}});
    FormCreate();
}

namespace {
// Settings section of the splitter height. The constructor reads it and closeEvent writes it, so
// both must use the same name or the saved height is lost.
const QString kSection = QStringLiteral("tK5RefServiceJobsForm");
}

// Builds the form in a fixed order: columns, filter panel, FormCreate, then the type element and
// the templates grid. PrepareFilterMacros and the filter string methods use the panel's widgets,
// so these are made before FormCreate.
tK5RefServiceJobsForm::tK5RefServiceJobsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Услуги"));
    SetColumns({{"NAME", "Наименование"},
                {"NAME_SERVICE_JOB_TYPES", "Тип услуги"},
                {"IS_PERSONAL", "Персональная"},
                {"DATE_CREATED", "Действие|начало"},
                {"DATE_CLOSED", "Действие|окончание"},
                {"PRICE", "Стоимость|один час"},
                {"PRICE_MIN", "Стоимость|1час - минимум"},
                {"MAX_DISCOUNT_PERCENT", "Стоимость|Макс. скидка"},
                {"NAME_PERFORMER", "Исполнитель"},
                {"PERFORMER_SUMMARY", "Гонорар исполнителя|Сумма за услугу"},
                {"PERFORMER_PERCENT", "Гонорар исполнителя|% за услугу"},
                {"PERFORMER_PRICE", "Гонорар исполнителя|Сумма за 1 участника"}});
    // The filter panel: the type and the personal switch.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("PanelFilter"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("-тип(вид) услуги"), row));
    EditServiceJobTypes = new TznComboEdit(row);
    EditServiceJobTypes->setObjectName(QStringLiteral("EditServiceJobTypes"));
    EditServiceJobTypes->setToolTip(QStringLiteral("Фильтр по типу(виду) услуг"));
    l->addWidget(EditServiceJobTypes, 1);
    RBAll = new QRadioButton(QStringLiteral("Все"), row);
    RBIsPersonalNot = new QRadioButton(QStringLiteral("Общие"), row);
    RBIsPersonal = new QRadioButton(QStringLiteral("Персональные"), row);
    RBAll->setObjectName(QStringLiteral("RBAll"));
    RBIsPersonalNot->setObjectName(QStringLiteral("RBIsPersonalNot"));
    RBIsPersonal->setObjectName(QStringLiteral("RBIsPersonal"));
    // Ticked before the handlers below are connected, so the default choice starts no search.
    RBAll->setChecked(true);
    for (QRadioButton* b : {RBAll, RBIsPersonalNot, RBIsPersonal}) {
        b->setToolTip(QStringLiteral("Фильтр по персонализации"));
        l->addWidget(b);
        // A switch between two radio buttons fires toggled twice, once for the button that goes
        // off and once for the one that goes on. Only the second restarts the timer.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) SearchTimerRestart();
        });
    }
    // Position 1 puts the panel right after the first item of the form's layout. The cast relies
    // on the base form having a box layout.
    static_cast<QBoxLayout*>(layout())->insertWidget(1, row);
    FormCreate();
    ActionRefresh->setEnabled(CheckAccessRight(QStringLiteral("REF:SERVICEJOBS")));
    try {
        TznRefElement* types = InitComboEdit(EditServiceJobTypes, &tk5RefElementServiceJobTypes::staticMetaObject);
        // Two routes lead to a new search: picking a type through the element, and typing in the
        // field. textEdited reacts only to the user's typing, not to setText, so a text set by the
        // program does not come through the second one.
        types->OnSetID = [this](TznRefElement*) { SearchTimerRestart(); };
        connect(EditServiceJobTypes, &QLineEdit::textEdited, this, [this] { SearchTimerRestart(); });
        CreateDetailGrid();
        // The height of the lower pane, 150 unless the settings hold another. It is never taken
        // below 20, nor the upper pane below 100: a form 600 high with 150 saved gives 450 and
        // 150, while a saved 5 is raised to 20 and gives 580 and 20.
        int h = 150;
        if (TAppIniFile* ini = AppIniFile()) h = ini->ReadInteger(kSection, QStringLiteral("splitter1"), h);
        Splitter->setSizes({qMax(100, height() - qMax(20, h)), qMax(20, h)});
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral(" "));
    }
    // The templates grid gets no fixed columns here; TableDetailAfterOpen decides by field name
    // what is visible and under which caption.
    GridDetail->Columns().Clear();
    ActionSelectDetail = new QAction(QStringLiteral("Выбрать"), this);
    ActionSelectDetail->setObjectName(QStringLiteral("ActionSelectDetail"));
    connect(ActionSelectDetail, &QAction::triggered, this, &tK5RefServiceJobsForm::SelectDetail);
    GridDetail->setContextMenuPolicy(Qt::ActionsContextMenu);
    GridDetail->addActions({ActionAdd, ActionUpdate, ActionDelete, ActionSelectDetail});
    // Picking a service with a template has a meaning only when the form was opened for a choice.
    ActionSelectDetail->setEnabled(IsDialog());
    // The handler goes through the virtual method, which calls the base one first, so the base
    // form's own work after opening is kept.
    TableDetail()->AfterOpen = [this](TDataSet& d) { TableDetailAfterOpen(d); };
}

// Saves the height of the lower pane only, since the constructor works out the upper one from the
// form's height. Without a second pane or without settings nothing is written, and the base class
// still gets the event.
void tK5RefServiceJobsForm::closeEvent(QCloseEvent* e) {
    if (GridDetail && Splitter->sizes().size() > 1)
        if (TAppIniFile* ini = AppIniFile())
            ini->WriteInteger(kSection, QStringLiteral("splitter1"), Splitter->sizes().at(1));
    Tk5RefForm::closeEvent(e);
}

// Turns the filter panel into macros of the list query. Each macro is set in every case, to an
// empty string when its filter is off, so that a condition from an earlier search does not stay in
// the query. A parameter is set only together with the condition that names it.
void tK5RefServiceJobsForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* el = Element();
    TznRefElement* type = GetElement(EditServiceJobTypes);
    // Stays empty both when no type is chosen and when the field has no element yet.
    const QString typeID = type ? type->ID() : QString();
    if (!typeID.isEmpty()) {
        el->SetParamMacro(QStringLiteral("JobTypeFilter"), QStringLiteral("a.id_service_job_types = :id_service_job_types"));
        el->SetParam(QStringLiteral("id_service_job_types"), Variant(typeID));
    } else {
        el->SetParamMacro(QStringLiteral("JobTypeFilter"), QString());
    }
    const QString text = EditServiceJobTypes->text().trimmed();
    // A typed text counts only while no type is chosen. With a chosen type the ID condition is
    // exact and the text is merely its name; with "груп" typed and nothing chosen, the services
    // whose type name contains "груп" are found.
    if (typeID.isEmpty() && !text.isEmpty()) {
        el->SetParamMacro(QStringLiteral("JobTypeNameFilter"),
                          QStringLiteral("exists(select id from service_job_types where id = a.id_service_job_types and "
                                         "name containing :name_type)"));
        el->SetParam(QStringLiteral("name_type"), Variant(text));
    } else {
        el->SetParamMacro(QStringLiteral("JobTypeNameFilter"), QString());
    }
    // "Все" gives an empty macro, so both personal and common services pass.
    el->SetParamMacro(QStringLiteral("IsPersonalFilter"), RBIsPersonal->isChecked()      ? QStringLiteral("a.Is_Personal=1")
                                                          : RBIsPersonalNot->isChecked() ? QStringLiteral("a.is_personal=0")
                                                                                         : QString());
}

// The position of a part is its meaning, so an empty part must still take its line. Search text
// "йога", no type chosen, personal services and "груп" typed as the type give "йога", an empty
// line, "1" and "груп". SetFilterString reads the parts back by the same positions.
QString tK5RefServiceJobsForm::GetFilterString() {
    TznRefElement* type = GetElement(EditServiceJobTypes);
    const QString personal = RBIsPersonal->isChecked() ? QStringLiteral("1")
                             : RBIsPersonalNot->isChecked() ? QStringLiteral("0")
                                                            : QStringLiteral("2");
    return QStringList{Tk5RefForm::GetFilterString(), type ? type->ID() : QString(), personal, EditServiceJobTypes->text()}
        .join(QStringLiteral("\r\n"));
}

// Takes a shorter string too: value() returns an empty string for an absent line, so a string with
// the search text alone clears the type and selects "Все".
void tK5RefServiceJobsForm::SetFilterString(const QString& Value) {
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    Tk5RefForm::SetFilterString(l.value(0));
    if (TznRefElement* type = GetElement(EditServiceJobTypes)) {
        type->SetID(l.value(1).trimmed());
        // The stored text is put back only when no type was set by ID, as it is then the user's
        // own typing. With an ID the element is left to show its type.
        if (type->ID().isEmpty()) EditServiceJobTypes->setText(l.value(3));
    }
    // Anything other than "1" or "0", including "2" and an absent line, selects "Все". A change of
    // the button also restarts the search timer through the toggled handler.
    const QString p = l.value(2).trimmed();
    (p == QLatin1String("1") ? RBIsPersonal : p == QLatin1String("0") ? RBIsPersonalNot : RBAll)->setChecked(true);
}

// Sets display formats after the base form's own handling. A field the query does not return is
// passed over.
void tK5RefServiceJobsForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    auto fmt = [&](const char* name, const char* format) {
        if (TField* f = DataSet.FindField(QString::fromLatin1(name))) f->DisplayFormat = QString::fromUtf8(format);
    };
    // The parts between semicolons serve positive, negative and zero values in the manner of
    // Delphi masks. A flag of 1 is shown as its word and 0 as a blank; in the same way a price of
    // 0 leaves its cell blank.
    fmt("IS_PERSONAL", "Перс.;; ;");
    fmt("ISDISABLED", "Откл.;; ;");
    for (const char* n : {"PRICE", "PRICE_MIN", "PERFORMER_PRICE", "PERFORMER_SUMMARY"}) fmt(n, ",0.00;; ;");
}

void tK5RefServiceJobsForm::TableDetailAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableDetailAfterOpen(DataSet);
    // Fields of the templates query that the user sees, with their captions. A field absent from
    // this list is hidden, so a new column in the query needs a row here to appear.
    static const QList<QPair<QString, QString>> cols = {{"TIME_START", "Время|начало"},
                                                        {"DURATION", "Время|Продолжительность (мин)"},
                                                        {"TIME_END", "Время|Окончание"},
                                                        {"WEEK_DAY_NAME", "День недели"},
                                                        {"NAME_PERFORMER", "Исполнитель"},
                                                        {"NAME_ORG", "Клиент (индивидуальный)"},
                                                        {"AUTO_JOURNAL", "Авто-журнал"}};
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        // The names are compared in upper case, so the entries of the list above must be in upper
        // case too.
        const QString n = f->FieldName().toUpper();
        f->Visible = false;
        for (int c = 0; c < cols.size(); ++c)
            if (cols[c].first == n) {
                f->Visible = true;
                f->DisplayLabel = cols[c].second;
            }
        if (n == QLatin1String("TIME_START") || n == QLatin1String("TIME_END")) f->DisplayFormat = QStringLiteral("hh:nn");
        if (n == QLatin1String("AUTO_JOURNAL")) f->DisplayFormat = QStringLiteral("+;; ;");
    }
}

// The focused grid decides what is meant: a template when the lower grid has the focus, otherwise
// a service. DoUpdate and DoDelete choose in the same way.
void tK5RefServiceJobsForm::DoAdd() {
    DetailFocused() ? DoAddDetail() : Tk5RefForm::DoAdd();
}
void tK5RefServiceJobsForm::DoUpdate() {
    DetailFocused() ? DoUpdateDetail() : Tk5RefForm::DoUpdate();
}
void tK5RefServiceJobsForm::DoDelete() {
    if (!DetailFocused()) return Tk5RefForm::DoDelete();
    // After a template is deleted the search is restarted to read the lists again. The branch for
    // a service leaves before this and relies on the base method.
    DoDeleteDetail();
    SearchTimerRestart();
}

// Needs a current row in both grids. If either table is closed or empty, the template ID is
// cleared and the dialog stays open.
void tK5RefServiceJobsForm::SelectDetail() {
    if (!Table()->Active() || Table()->IsEmpty() || !TableDetail()->Active() || TableDetail()->IsEmpty()) {
        SetIDDetail(QString());
        return;
    }
    // Both IDs are stored before accept() ends the dialog, so the result is complete when the
    // caller gets control back.
    SetID(Table()->FieldByName(QStringLiteral("ID"))->AsString());
    SetIDDetail(TableDetail()->FieldByName(QStringLiteral("ID"))->AsString());
    accept();
}

// ---- the template editor

TEditServiceJobTmplForm::TEditServiceJobTmplForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditServiceJobTmplForm"), QStringLiteral("Редактор шаблона расписания"),
                   QStringLiteral("SERVICE_JOB_TMPL"),
                   {RefField(QStringLiteral("WEEK_DAY"), QStringLiteral("день недели"), rfItems)
                        .WithItems({QString(), QStringLiteral("Понедельник"), QStringLiteral("Вторник"),
                                    QStringLiteral("Среда"), QStringLiteral("Четверг"), QStringLiteral("Пятница"),
                                    QStringLiteral("Суббота"), QStringLiteral("Воскресенье")}),
                    RefField(QStringLiteral("DURATION"), QStringLiteral("продолжительность в минутах"), rfDigits),
                    RefField(QStringLiteral("ID_PERFORMER"), QStringLiteral("Исполнитель:"), rfRef)
                        .Ref(&tk5RefElementPerformers::staticMetaObject),
                    RefField(QStringLiteral("ID_ORGS"), QStringLiteral("Клиент (для индивидуальных услуг):"), rfRef)
                        .Ref(&tk5RefElementClubMans::staticMetaObject),
                    RefField(QStringLiteral("AUTO_JOURNAL"),
                             QStringLiteral("Используется при автоматической генерации нового расписания"), rfCheck)}) {
    // The base constructor builds this layout from the field list above. The times are not in that
    // list, because a check box paired with a time editor is put together here by hand.
    auto* form = findChild<QFormLayout*>();
    // Makes one pair and inserts it as row number at. check and edit are references to the form's
    // members, so the call also fills CheckStartTime and the others that GetValues and SetValues
    // use later.
    auto time = [&](const QString& caption, QCheckBox*& check, QTimeEdit*& edit, const char* checkName,
                    const char* editName, int at) {
        TTimeCheckEdit t;
        t.Create(this, caption, checkName, editName);
        check = t.Check;
        edit = t.Edit;
        auto* row = new QHBoxLayout;
        row->addWidget(check);
        row->addWidget(edit, 1);
        form->insertRow(at, QString(), row);
    };
    // The start is inserted before the end on purpose of position: in the other order, inserting
    // the start at row 1 would push the end from row 2 to row 3.
    time(QStringLiteral("время начала"), CheckStartTime, EditStartTime, "CheckStartTime", "EditStartTime", 1);
    time(QStringLiteral("время окончания"), CheckEndTime, EditEndTime, "CheckEndTime", "EditEndTime", 2);
    qobject_cast<QLineEdit*>(Control(QStringLiteral("DURATION")))->setText(QStringLiteral("60"));
    Saver = new TznFormSaver(this);
    Saver->RestorePosOnly = true;
}


// Fills the controls from the element's detail values; the base method serves the listed fields
// and the loop the two times.
void TEditServiceJobTmplForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    // Tested before the base method runs. Only a new template without a duration gets 60 minutes;
    // one that arrives with a duration, say 45, keeps it, and so does an existing template.
    const bool inserting = IsInserting && El->GetValueDetail(QStringLiteral("DURATION")).IsEmptyOrNull();
    TRefEditForm::GetValues(El, IsInserting, Detail);
    if (inserting) qobject_cast<QLineEdit*>(Control(QStringLiteral("DURATION")))->setText(QStringLiteral("60"));
    // The temporary TTimeCheckEdit only wraps the two existing pointers; it creates and owns no
    // widgets.
    for (auto [col, check, edit] : {std::tuple{"TIME_START", CheckStartTime, EditStartTime},
                                    std::tuple{"TIME_END", CheckEndTime, EditEndTime}})
        TTimeCheckEdit{check, edit}.Show(El->GetValueDetail(QString::fromLatin1(col)));
}

// The mirror of GetValues. Both loops must name the same columns, or a time would be shown and not
// stored. An unticked box writes Null, which differs from a ticked 00:00.
void TEditServiceJobTmplForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(El, IsInserting, Detail);
    for (auto [col, check, edit] : {std::tuple{"TIME_START", CheckStartTime, EditStartTime},
                                    std::tuple{"TIME_END", CheckEndTime, EditEndTime}})
        El->SetValueDetail(QString::fromLatin1(col), TTimeCheckEdit{check, edit}.Value());
}

// Must run before one of these windows is asked for by name. The two directories and the template
// editor have classes of their own; the editors of a type and of a service are described by field
// lists alone.
void RegisterServiceJobsForms() {
    RegisterProjectForm(QStringLiteral("tk5RefServiceJobTypesForm"),
                        [](QObject* o) -> QObject* { return new tk5RefServiceJobTypesForm(o); });
    RegisterProjectForm(QStringLiteral("tK5RefServiceJobsForm"),
                        [](QObject* o) -> QObject* { return new tK5RefServiceJobsForm(o); });
    RegisterEditFormClass<TEditServiceJobTmplForm>(QStringLiteral("TEditServiceJobTmplForm"));
    // Shortens the lists below; a field without a kind is a text field.
    auto F = [](const char* col, const char* cap, TRefFieldKind kind = rfText) {
        return RefField(QString::fromUtf8(col), QString::fromUtf8(cap), kind);
    };
    RegisterRefEditForm(QStringLiteral("TEditServiceJobTypesForm"), QStringLiteral("Тип услуги"),
                        QStringLiteral("SERVICE_JOB_TYPES"),
                        {F("NAME", "Название:"), F("ISDISABLED", "", rfActive), F("ID", "ID", rfID)});
    // Page captions. Fields with the same caption share a page, so each caption is kept in one
    // variable.
    const QString cost = QStringLiteral("Стоимость услуги"), fee = QStringLiteral("Гонорар исполнителя");
    RegisterRefEditForm(
        QStringLiteral("TEditServiceJobsForm"), QStringLiteral("Услуга"), QStringLiteral("SERVICE_JOBS"),
        {F("NAME", "Название:"), F("ID", "ID", rfID),
         F("ID_SERVICE_JOB_TYPES", "тип услуги", rfRef).Ref(&tk5RefElementServiceJobTypes::staticMetaObject),
         F("ID_PERFORMER", "исполнитель", rfRef).Ref(&tk5RefElementPerformers::staticMetaObject),
         F("IS_PERSONAL", "Персональная услуга", rfCheck), F("ISDISABLED", "", rfActive),
         F("DATE_CREATED", "дата активации", rfDate), F("DATE_CLOSED", "дата закрытия", rfDate),
         F("PRICE", "стоимость одного часа", rfFloat).OnPage(cost),
         F("PRICE_MIN", "минимальная стоимость\nодного часа", rfFloat).OnPage(cost),
         F("MAX_DISCOUNT_PERCENT", "максимальный % скидки").OnPage(cost),
         F("PERFORMER_SUMMARY", "сумма\nза услугу").OnPage(fee), F("PERFORMER_PERCENT", "% от суммы\nуслуги").OnPage(fee),
         F("PERFORMER_PRICE", "сумма за\n1 участника").OnPage(fee)});
}
