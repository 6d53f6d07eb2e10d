/*
 * Provides the lists of users and user groups, their edit cards and the way from both lists to a
 * group's access rules. The rules open through one shared function that the program may replace.
 * The user card never shows a stored password: it writes a new hash, an empty value or nothing at
 * all. The users list can be narrowed to one group, and that chosen group is also the one whose
 * rules its button edits. Rules are offered only for groups without the administrator mark.
 */
#include "refbooks/gui/UsersRefForms.h"
#include "core/CommandLine.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/FlagFields.h"
#include "settings/UserPassword.h"
#include "settings/gui/PoliciesForm.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <cmath>
#include "refbooks/gui/RefbooksGuiHelpers.h"

namespace {
// Empty until SetGroupRulesEditor is called; it is shared by every window of this source.
std::function<void(int64_t)> g_rulesEditor;

// The one place where both lists open the rules, so a replaced editor takes effect in both. With
// none set, the policies window is used. Exceptions are left to the callers, which show them as
// hints.
void EditGroupRules(int64_t GroupID) {
    if (g_rulesEditor) g_rulesEditor(GroupID);
    else ShowPoliciesForm(GroupID);
}


// The longest password the card takes (the stored hash has its own length).
constexpr int kMaxPasswordLength = 64;

// Whether the group's ADMINS value, rounded, is 0.
bool IsPlainGroup(const Variant& Admins) { return std::nearbyint(TznRefElement::AsDoubleOf(Admins)) == 0; }
}  // namespace

// Replaces the editor for all later calls; an empty function brings back the policies window.
void SetGroupRulesEditor(std::function<void(int64_t)> Editor) { g_rulesEditor = std::move(Editor); }

// ---- the user card

TEditUsersForm::TEditUsersForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditUsersForm"), QStringLiteral("Пользователь"), QStringLiteral("DB_USERS"),
                   {RefbooksGuiF("NAME", "Имя:"), RefbooksGuiF("INN", "ИНН:"),
                    RefbooksGuiF("ID_DB_USERS_GROUPS", "группа", rfRef).Ref(&tk5RefElementUserGroups::staticMetaObject),
                    RefbooksGuiF("ISDISABLED", "", rfActive), RefbooksGuiF("ID", "ID", rfID).Locked()}) {
    // Relies on the activity field being shown as a check box; another kind of control would give
    // a null pointer here.
    qobject_cast<QCheckBox*>(Control(QStringLiteral("ISDISABLED")))->setText(QStringLiteral("Пользователь активен"));
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    EditPass = new QLineEdit(box);
    EditPass->setObjectName(QStringLiteral("EditPass"));
    EditPass->setEchoMode(QLineEdit::Password);
    EditPass->setMaxLength(kMaxPasswordLength);
    CheckShowPass = new QCheckBox(QStringLiteral("Показать пароль"), box);
    CheckShowPass->setObjectName(QStringLiteral("CheckShowPass"));
    CheckNoPass = new QCheckBox(QStringLiteral("Без пароля"), box);
    CheckNoPass->setObjectName(QStringLiteral("CheckNoPass"));
    CheckNoPass->setToolTip(QStringLiteral("Пользователь входит в программу без пароля"));
    form->addRow(QStringLiteral("Пароль:"), EditPass);
    auto* row = new QHBoxLayout;
    row->addWidget(CheckShowPass);
    row->addWidget(CheckNoPass);
    row->addStretch(1);
    form->addRow(QString(), row);
    auto* top = static_cast<QBoxLayout*>(layout());
    // Puts the password block just before the last item of the card, which stays at the bottom:
    // with three items it goes in at index 2.
    top->insertWidget(top->count() - 1, box);
    connect(CheckShowPass, &QCheckBox::toggled, this,
            [this](bool on) { EditPass->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    // Choosing no password wipes what was typed and locks the edit, so the two inputs cannot
    // contradict each other. Clearing the mark unlocks the edit but does not bring the text back.
    connect(CheckNoPass, &QCheckBox::toggled, this, [this](bool on) {
        if (on) EditPass->clear();
        EditPass->setEnabled(!on);
    });
}

// The password is not read from the element, as only its hash is stored. An existing user gets a
// placeholder saying that an empty edit leaves the password alone. Clearing the mark also unlocks
// the edit if the previous use of the card had locked it.
void TEditUsersForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::GetValues(El, IsInserting, Detail);
    EditPass->clear();
    EditPass->setPlaceholderText(IsInserting ? QString() : QStringLiteral("не изменять"));
    CheckNoPass->setChecked(false);
}

// The order of the checks matters. The no-password mark wins and stores an empty value; otherwise
// typed text is stored as a hash, never as it was entered. With nothing typed, a new user gets an
// empty value, while for an existing one PASS is not touched, so changing only the name keeps the
// old password.
void TEditUsersForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(El, IsInserting, Detail);
    const QString typed = EditPass->text();
    if (CheckNoPass->isChecked()) El->SetValue(QStringLiteral("PASS"), Variant(QString()));
    else if (!typed.isEmpty()) El->SetValue(QStringLiteral("PASS"), Variant(HashUserPassword(typed)));
    else if (IsInserting) El->SetValue(QStringLiteral("PASS"), Variant(QString()));
}

// ---- the group card

TEditUserGroupsForm::TEditUserGroupsForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditUserGroupsForm"), QStringLiteral("Пользователь"),
                   QStringLiteral("DB_USERS_GROUPS"),
                   {RefbooksGuiF("NAME", "Имя:"), RefbooksGuiF("ISDISABLED", "", rfActive),
                    RefbooksGuiF("ADMINS", "У группы права администраторов", rfCheck), RefbooksGuiF("ID", "ID", rfID).Locked()}) {
    qobject_cast<QCheckBox*>(Control(QStringLiteral("ISDISABLED")))->setText(QStringLiteral("Группа активна"));
}

// ---- the users list

const QMetaObject* Tk5RefUsersForm::GetElementClass() { return &tk5RefElementusers::staticMetaObject; }

Tk5RefUsersForm::Tk5RefUsersForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("Tk5RefUsersForm"));
    setWindowTitle(QStringLiteral("Список пользователей"));
    SetColumns({{"ID", "Код"}, {"NAME", "Имя"}, {"NAME_USERS_GROUPS", "Группа"}, {"ADMINS", "Администраторы"}, {"INN", "ИНН"}});
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    EditGroup = new TznComboEdit(row);
    EditGroup->setObjectName(QStringLiteral("EditGroup"));
    BtnEditProperties = new QPushButton(QStringLiteral("Редактировать правила доступа для группы"), row);
    BtnEditProperties->setObjectName(QStringLiteral("BtnEditProperties"));
    // Nothing is chosen yet; the callback of the group field below enables the button.
    BtnEditProperties->setEnabled(false);
    // In a dialog, Enter could otherwise press this button while the user is working in another
    // field.
    BtnEditProperties->setAutoDefault(false);
    l->addWidget(new QLabel(QStringLiteral("Группа:"), row));
    l->addWidget(EditGroup, 1);
    l->addWidget(BtnEditProperties);
    static_cast<QBoxLayout*>(layout())->insertWidget(1, row);
    FormCreate();
    // A failure to set up the group field is shown as a hint and the window still opens; the other
    // methods therefore check for a missing group element.
    try {
        InitComboEdit(EditGroup, &tk5RefElementUserGroups::staticMetaObject, QString(), [this](TznRefElement* g) {
            // Needs three things at once: a chosen group, no administrator mark on it, and the
            // user's own right to change access rules.
            BtnEditProperties->setEnabled(!g->ID().isEmpty() && IsPlainGroup(g->GetValue(QStringLiteral("ADMINS"))) &&
                                          CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПРАВА ДОСТУПА")));
            // Searches again only when the list is already open, so a group set while the window
            // is being built does not start a search.
            if (Table() && Table()->Active()) SearchTimerRestart();
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка открытия справочника пользователей"));
    }
    connect(BtnEditProperties, &QPushButton::clicked, this, &Tk5RefUsersForm::EditGroupProperties);
}

void Tk5RefUsersForm::EditGroupProperties() {
    TznRefElement* g = GetElement(EditGroup);
    // Without a group there is no identifier to pass on, so the click does nothing.
    if (!g || g->IDInt() == 0) return;
    try {
        EditGroupRules(g->IDInt());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Limits the list to the chosen group. For group 3 the macro holds the condition and the parameter
// of the same name, in lower case, gets 3. With no group the macro is emptied explicitly, or the
// previous group would go on limiting the list.
void Tk5RefUsersForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* g = GetElement(EditGroup);
    if (g && !g->ID().isEmpty()) {
        Element()->SetParamMacro(QStringLiteral("ID_DB_USERS_GROUPS"),
                                 QStringLiteral("a.id_db_users_groups = :id_db_users_groups"));
        Element()->SetParam(QStringLiteral("id_db_users_groups"), Variant(g->IDInt()));
    } else {
        Element()->SetParamMacro(QStringLiteral("ID_DB_USERS_GROUPS"), QString());
    }
}

void Tk5RefUsersForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    ShowFlagAsV(DataSet.FindField(QStringLiteral("ADMINS")));
}

// ---- the groups list

const QMetaObject* Tk5RefUserGroupsForm::GetElementClass() { return &tk5RefElementUserGroups::staticMetaObject; }

Tk5RefUserGroupsForm::Tk5RefUserGroupsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("Tk5RefUserGroupsForm"));
    setWindowTitle(QStringLiteral("Группы пользователей"));
    SetColumns({{"ID", "Код"}, {"NAME", "Наименование"}, {"ADMINS", "Администраторы"}});
    // Created before FormCreate because TableAfterScroll uses this action without a check and must
    // find it once the table can open.
    ActionEditProperties = new QAction(QStringLiteral("Доступ"), this);
    ActionEditProperties->setObjectName(QStringLiteral("ActionEditProperties"));
    ActionEditProperties->setToolTip(QStringLiteral("Редактировать правила доступа для группы"));
    ActionEditProperties->setEnabled(false);
    ToolBar1->addAction(ActionEditProperties);
    connect(ActionEditProperties, &QAction::triggered, this, &Tk5RefUserGroupsForm::EditProperties);
    FormCreate();
}

void Tk5RefUserGroupsForm::EditProperties() {
    // The identifier comes from the current row, so a closed or empty table is reported instead of
    // being read.
    if (!Table()->Active() || Table()->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    try {
        EditGroupRules(Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void Tk5RefUserGroupsForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    ShowFlagAsV(DataSet.FindField(QStringLiteral("ADMINS")));
    // Sets the state of the action for the row the table opens on, and for an empty table, without
    // waiting for the user to move.
    TableAfterScroll(DataSet);
}

// Follows the current row: the action is on only when there is a row and its ADMINS value rounds
// to 0. A value of 1 turns it off, as does a closed table or a result without that column.
void Tk5RefUserGroupsForm::TableAfterScroll(TDataSet& DataSet) {
    Tk5RefForm::TableAfterScroll(DataSet);
    TField* admins = DataSet.Active() ? DataSet.FindField(QStringLiteral("ADMINS")) : nullptr;
    ActionEditProperties->setEnabled(admins && !DataSet.IsEmpty() && IsPlainGroup(admins->Value()));
}

// ---- registration

void RegisterUsersRefForms() {
    RegisterProjectForm(QStringLiteral("Tk5RefUsersForm"), [](QObject* o) -> QObject* { return new Tk5RefUsersForm(o); });
    RegisterProjectForm(QStringLiteral("Tk5RefUserGroupsForm"),
                        [](QObject* o) -> QObject* { return new Tk5RefUserGroupsForm(o); });
    // These cards have their own classes because they add to the standard one, so they are
    // registered by class and not by a field list. The names match those their constructors pass
    // to the base card.
    RegisterEditFormClass<TEditUsersForm>(QStringLiteral("TEditUsersForm"));
    RegisterEditFormClass<TEditUserGroupsForm>(QStringLiteral("TEditUserGroupsForm"));
}
