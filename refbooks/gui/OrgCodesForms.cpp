/*
 * Keeps the codes that counterparties use for our organisations, through an editor card and a
 * filtered list. The card gets its controls from the field definitions passed to TRefEditForm and
 * adds its own checks before closing. The list turns its two organisation edits into macros and
 * parameters on the element, from which the base form's query is built. Its constructor makes the
 * edits, runs FormCreate, then wires the edits and narrows the commands by access right. The
 * registration function at the end makes both windows and the two rights known by name.
 */
#include "refbooks/gui/OrgCodesForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/CommandLine.h"
#include "core/gui/DesktopAlert.h"
#include "refbooks/RefElementOrgCodes.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/FlagFields.h"
#include "settings/Rights.h"

#include <QAction>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include "refbooks/gui/RefbooksGuiHelpers.h"

namespace {
// Gives the ID chosen in an organisation edit, or 0 when the edit has no element. The callers take
// 0 as "nothing chosen", so it must not be put into a filter condition.
int64_t CodeOf(QWidget* Edit) {
    TznRefElement* el = GetElement(Edit);
    return el ? TznRefElement::IDToInt(el->ID()) : 0;
}
}  // namespace

// ---- the editor

TEditOrgCodesForm::TEditOrgCodesForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditOrgCodesForm"), QStringLiteral("Редактор внешних кодов"),
                   QStringLiteral("ORGS_CODES"),
                   {RefbooksGuiF("ID_ORGS_INTERNAL", "Наша организация (склад, торговая точка), \n(если общий, то не указывать): ", rfRef)
                        .Ref(&tk5RefElementOrgs::staticMetaObject),
                    RefbooksGuiF("ID_ORGS_EXTERNAL", "Контрагент \n(если общий для торговой точки, то не указывать): ", rfRef)
                        .Ref(&tk5RefElementOrgs::staticMetaObject),
                    RefbooksGuiF("CODE", "Код организации в справочнике контрагента: ")
                        .WithHint(QStringLiteral("можно указать шаблон с помощью символов '%'")),
                    RefbooksGuiF("IS_DEFAULT", "Используется по-умолчанию", rfCheck)}) {
    // The hint under the code field.
    auto* hint = new QLabel(QStringLiteral("можно указать шаблон с помощью символов '%'"), this);
    // The cast is unchecked and relies on the base form laying itself out in a QBoxLayout. Index
    // count() - 1 is just before the last item, which stays at the bottom: with 5 items the hint
    // goes in at index 4.
    auto* top = static_cast<QBoxLayout*>(layout());
    top->insertWidget(top->count() - 1, hint);
    setMinimumWidth(560);
}

void TEditOrgCodesForm::accept() {
    // Refused only when both sides are 0, since a code shared by one side leaves that side blank.
    // Returning without the base accept() keeps the card open with what was typed.
    if (CodeOf(Control(QStringLiteral("ID_ORGS_INTERNAL"))) == 0 && CodeOf(Control(QStringLiteral("ID_ORGS_EXTERNAL"))) == 0) {
        CreateHintW(QStringLiteral("Необходимо указать код контрагента, либо код нашей организации"));
        return;
    }
    // Trimmed first, so a code made of spaces counts as missing.
    if (qobject_cast<QLineEdit*>(Control(QStringLiteral("CODE")))->text().trimmed().isEmpty()) {
        CreateHintW(QStringLiteral("Необходимо указать внешний код"));
        return;
    }
    TRefEditForm::accept();
}

// ---- the list

const QMetaObject* Tk5RefOrgCodesForm::GetElementClass() { return &tk5RefElementOrgCodes::staticMetaObject; }

Tk5RefOrgCodesForm::Tk5RefOrgCodesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("Tk5RefOrgCodesForm"));
    setWindowTitle(QStringLiteral("Внешние коды справочников контрагентов"));
    resize(1000, 520);
    SetColumns({{"NAME_ORGS_INTERNAL", "Наша организация (склад, торговая точка)|Наименование"},
                {"ADDRESS_ORGS_INTERNAL", "Наша организация (склад, торговая точка)|Адрес нашей организации"},
                {"INN_ORGS_INTERNAL", "Наша организация (склад, торговая точка)|ИНН"},
                {"KPP_ORGS_INTERNAL", "Наша организация (склад, торговая точка)|КПП"},
                {"NAME_PARENT_ORG_INTERNAL", "Головное|Наименование"},
                {"INN_PARENT_ORG_INTERNAL", "Головное|ИНН"},
                {"KPP_PARENT_ORG_INTERNAL", "Головное|КПП"},
                {"NAME_ORGS_EXTERNAL", "Контрагент"},
                {"CODE", "Внешний код (привязка общая или контрагента к нашей точке)"},
                {"ID", "ID"},
                {"IS_DEFAULT", "По-умолчанию"}});
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    // PrepareFilterMacros reads both edits, so they have to exist before anything can open the
    // list.
    EditOrgInt = new TznComboEdit(row);
    EditOrgInt->setObjectName(QStringLiteral("EditOrgInt"));
    EditOrgExt = new TznComboEdit(row);
    EditOrgExt->setObjectName(QStringLiteral("EditOrgExt"));
    l->addWidget(new QLabel(QStringLiteral("наша организация"), row));
    l->addWidget(EditOrgInt, 1);
    l->addWidget(new QLabel(QStringLiteral("контрагент"), row));
    l->addWidget(EditOrgExt, 1);
    static_cast<QBoxLayout*>(layout())->insertWidget(1, row);
    // Called from this constructor and not from the base one: by now virtual calls reach the
    // overrides of this class.
    FormCreate();
    InitComboEdit(EditOrgInt, &tk5RefElementOrgs::staticMetaObject, QString(),
                  [this](TznRefElement*) { SearchTimerRestart(); });
    // Choosing a counterparty refreshes at once. The timer is stopped first, or a search already
    // pending from the other edit would read the list a second time.
    InitComboEdit(EditOrgExt, &tk5RefElementOrgs::staticMetaObject, QString(), [this](TznRefElement*) {
        SearchTimer->stop();
        ActionRefresh->trigger();
    });
    const bool edit = CheckAccessRight(QStringLiteral("REF:ORGCODES:EDIT"));
    // The right can only take a command away: one that the base form has disabled stays disabled.
    // Update and Delete follow Add, while Join also keeps its own state.
    ActionAdd->setEnabled(ActionAdd->isEnabled() && edit);
    ActionUpdate->setEnabled(ActionAdd->isEnabled());
    ActionDelete->setEnabled(ActionAdd->isEnabled());
    ActionJoin->setEnabled(ActionJoin->isEnabled() && ActionAdd->isEnabled());
}

void Tk5RefOrgCodesForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* el = Element();
    const int64_t ext = CodeOf(EditOrgExt), in = CodeOf(EditOrgInt);
    // An unused condition is set to an empty string, otherwise the one from the previous search
    // would stay in the query. The parameter is set only along with the condition that names it.
    // With counterparty 15 and no organisation of ours, par_org_ext compares with 15 and
    // par_org_int is empty.
    el->SetParamMacro(QStringLiteral("par_org_ext"),
                      ext != 0 ? QStringLiteral("a.id_orgs_external = :id_orgs_external") : QString());
    if (ext != 0) el->SetParam(QStringLiteral("id_orgs_external"), Variant(ext));
    el->SetParamMacro(QStringLiteral("par_org_int"),
                      in != 0 ? QStringLiteral("a.id_orgs_internal = :id_orgs_internal") : QString());
    if (in != 0) el->SetParam(QStringLiteral("id_orgs_internal"), Variant(in));
}

// In SQL, joining with a null gives null, so without coalesce a code that lacks one of the sides
// could not be found by its other parts. The aliases a, b and c must match those in the element's
// query.
QString Tk5RefOrgCodesForm::GetSearchFieldName() {
    // Our organisation, the counterparty and the code.
    return QStringLiteral("coalesce(b.name,'') || ' ' || coalesce(c.name,'') || ' ' || coalesce(a.code,'')");
}

void Tk5RefOrgCodesForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    ShowFlagAsV(DataSet.FindField(QStringLiteral("IS_DEFAULT")));
}

void Tk5RefOrgCodesForm::BeforeInsertDialog() {
    const int64_t ext = CodeOf(EditOrgExt);
    Element()->SetValue(QStringLiteral("ID_ORGS_EXTERNAL"), Variant(ext));
}

void RegisterOrgCodesForms() {
    RegisterProjectForm(QStringLiteral("Tk5RefOrgCodesForm"),
                        [](QObject* o) -> QObject* { return new Tk5RefOrgCodesForm(o); });
    RegisterEditFormClass<TEditOrgCodesForm>(QStringLiteral("TEditOrgCodesForm"));
    // Rights already registered under the same key are left as they are.
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QStringLiteral("REF:ORGCODES"), QStringLiteral("Справочник внешних кодов организаций"),
                           QStringLiteral("Доступ к справочнику внешних кодов организаций"), true, true, 0},
          TAccessRightInfo{QStringLiteral("REF:ORGCODES:EDIT"),
                           QStringLiteral("Редактирование справочника внешних кодов организаций"),
                           QStringLiteral("Доступ к редактированию справочника внешних кодов организаций"), true, true, 0}})
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
}
