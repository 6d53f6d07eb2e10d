/*
 * Dialogs and helpers that work on one organisation given by its ID: picking one of its accounts,
 * finding an organisation by kind, editing single settings, and running scripts or reports for it.
 * The setting editors build a small dialog and hand its saving step to a loop that reopens it on
 * error. Scripts chosen from the drop-down menu and script questionnaires both end in
 * RunScriptFile, which loads, compiles and executes them. A questionnaire that is a report
 * template goes through the shared report hook instead, so that hook has to be set beforehand. The
 * scripts menu keeps its default item in the application ini, where loading and saving must be
 * given the same section.
 */
#include "refbooks/gui/OrgsTools.h"
#include "core/gui/ComponentUtilsGui.h"
#include "settings/Rights.h"
#include "datamodule/ReportSwitches.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Empty until SetOrgReportHook is called; RunOrgQuestionnaire tests it before use and tells the
// user when there is none.
TOrgReportHook g_report;

// Throws both when the interface is missing and when it has no database, so callers can pass the
// result on without a null check. The setting editors call it first, which means that without a
// connection no dialog appears.
TFbDatabase* FibDB() {
    IDMFibInterface* fib = GetDMFibInterface();
    TFbDatabase* db = fib ? fib->GetFibDB() : nullptr;
    if (!db) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    return db;
}

// A dialog of a few fields with "Принять" and "Отмена".
struct TSmallDialog {
    // Held by value and parent of the fields and buttons, so the edits returned by Line live as
    // long as this struct and the Save callback can still read them.
    QDialog Dialog;
    QFormLayout* Form;
    TSmallDialog(QWidget* Parent, const QString& Name, const QString& Caption) : Dialog(Parent) {
        Dialog.setObjectName(Name);
        Dialog.setWindowTitle(Caption);
        auto* top = new QVBoxLayout(&Dialog);
        Form = new QFormLayout;
        top->addLayout(Form);
        auto* buttons = new QDialogButtonBox(&Dialog);
        buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("BtnOk"));
        buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
        top->addWidget(buttons);
        Dialog.setMinimumWidth(480);
    }
    QLineEdit* Line(const QString& Name, const QString& Caption, const QString& Text) {
        auto* e = new QLineEdit(Text, &Dialog);
        e->setObjectName(Name);
        Form->addRow(Caption, e);
        return e;
    }
    // Shown until cancelled or Save succeeds; an error of Save is shown and
    // the dialog comes back with the input.
    bool Run(const std::function<void()>& Save) {
        // Save can run several times for one dialog, once per press of the accept button, so it
        // must tolerate being repeated after a partial failure. Only Exception is caught here;
        // anything else leaves Run.
        while (Dialog.exec() == QDialog::Accepted) {
            try {
                Save();
                return true;
            } catch (const Exception& e) {
                CreateHintE(e.Message(), QStringLiteral(" "));
            }
        }
        return false;
    }
};

// Blank input becomes a database null rather than an empty string; other text is stored without
// its outer spaces.
Variant TextOrNull(const QString& Text) { return Text.trimmed().isEmpty() ? Variant::Null() : Variant(Text.trimmed()); }

// Removes one pair of enclosing single quotes: 'a b' has 5 characters, and mid(1, 3) gives a b.
// The size test keeps a lone quote from being taken for both the opening and the closing one.
// Spaces inside the quotes stay.
QString Dequote(QString Text) {
    Text = Text.trimmed();
    if (Text.size() >= 2 && Text.startsWith(u'\'') && Text.endsWith(u'\'')) Text = Text.mid(1, Text.size() - 2);
    return Text;
}
}  // namespace

// ---- the account picker

TGetOrgAccountForm::TGetOrgAccountForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TGetOrgAccountForm"));
    setWindowTitle(QStringLiteral("Счета организации"));
    resize(720, 360);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    row->addWidget(new QLabel(QStringLiteral("Организация:"), this));
    row->addWidget(EditOrg, 1);
    top->addLayout(row);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    top->addWidget(Grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("Принять"), this);
    BtnNoChoice = new QPushButton(QStringLiteral("Без выбора"), this);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    for (QPushButton* b : {BtnOk, BtnNoChoice, BtnCancel}) {
        // Buttons in a QDialog are auto-default by default, so Enter could press one of them; this
        // turns that off.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, &TGetOrgAccountForm::Accept);
    connect(BtnNoChoice, &QPushButton::clicked, this, [this] {
        // Zero together with Accepted records a deliberate choice of no account, which differs
        // from cancelling. It bypasses Accept, which refuses a zero ID.
        m_chosen = 0;
        done(QDialog::Accepted);
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    Grid->OnDblClick = [this](TznDBGrid*) { Accept(); };
    // The callback reloads the accounts for the organisation it receives. The grid is detached
    // before the old table is deleted so that it never points at freed data, and m_table is
    // cleared at once because the query below may throw. After a failed query the grid stays empty
    // and the other methods see a null table.
    InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QString(), [this](TznRefElement* org) {
        Grid->SetDataSet(nullptr);
        delete m_table;
        m_table = nullptr;
        try {
            // The left joins keep accounts that have no bank, or whose bank has no city; those
            // columns are then null.
            m_table = TznRefElement::DMI()->ReadQuery(
                QStringLiteral("select a.*,b.name as name_bank, b.bik as bik_bank, c.name as name_city, b.corr_account "
                               "from orgs_accounts a left join banks b on a.id_banks = b.id "
                               "left join cities c on b.id_cities = c.id where a.id_orgs = :p_id"),
                {Variant(org->IDInt())});
        } catch (const Exception& e) {
            CreateHintE(e.Message());
        }
        if (!m_table) return;
        static const QList<QPair<const char*, const char*>> cols = {
            {"ID", "Код"}, {"NAME_BANK", "Банк"}, {"BIK_BANK", "БИК"}, {"ACCOUNT", "Расчетный счет"},
            {"CORR_ACCOUNT", "Корресп. счет"}, {"NAME_CITY", "Город"}, {"COMMENTS", "Комментарии"}};
        // Every field is hidden first, then the listed ones are shown and captioned. A column
        // added to the query therefore stays invisible until it is also entered in cols.
        for (int i = 0; i < m_table->FieldCount(); ++i) m_table->Fields(i)->Visible = false;
        for (const auto& c : cols)
            if (TField* f = m_table->FindField(QString::fromLatin1(c.first))) {
                f->Visible = true;
                f->DisplayLabel = QString::fromUtf8(c.second);
            }
        m_table->First();
        Grid->SetDataSet(m_table);
    });
    EditOrg->setEnabled(false);
}

TGetOrgAccountForm::~TGetOrgAccountForm() {
    // The grid is a child widget and is destroyed only after this body, so it has to let go of the
    // table before the table is deleted.
    Grid->SetDataSet(nullptr);
    delete m_table;
}

void TGetOrgAccountForm::SetOrgID(int64_t OrgID) {
    if (TznRefElement* el = GetElement(EditOrg)) el->SetIDInt(OrgID);
}

// Searches only the accounts already loaded, so the organisation has to be set first. Returns
// false for ID 0 and when no table is open.
bool TGetOrgAccountForm::FindAccount(int64_t AccountID) {
    return m_table && m_table->Active() && AccountID != 0 && m_table->Locate(QStringLiteral("ID"), Variant(AccountID));
}

// Zero means there is no current row: nothing loaded, the table closed, or an organisation without
// accounts.
int64_t TGetOrgAccountForm::CurrentAccountID() const {
    if (!m_table || !m_table->Active() || m_table->IsEmpty()) return 0;
    return m_table->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

// Shared by the accept button and a double click on the grid. With no current account the dialog
// stays open after the hint.
void TGetOrgAccountForm::Accept() {
    if (CurrentAccountID() == 0) {
        CreateHintW(QStringLiteral("Таблица счетов пуста"));
        return;
    }
    m_chosen = CurrentAccountID();
    done(QDialog::Accepted);
}

// The organisation goes in before the account because FindAccount looks through that
// organisation's rows. Cancelling returns CurrentAccountID unchanged, so the caller cannot tell it
// from picking the same account again.
int64_t SelectOrgAccount(int64_t CurrentAccountID, int64_t OrgID) {
    TGetOrgAccountForm form(QApplication::activeWindow());
    form.SetOrgID(OrgID);
    form.FindAccount(CurrentAccountID);
    return form.exec() == QDialog::Accepted ? form.Chosen() : CurrentAccountID;
}

// ---- the chooser

QString OrgKindFilterAction(TOrgType Kind) {
    switch (Kind) {
    case atStorage: return QStringLiteral("FilterIsStorage");
    case atInOrg: return QStringLiteral("FilterIsInOrgs");
    case atOutOrg: return QStringLiteral("FilterIsOutOrgs");
    case atAgent: return QStringLiteral("FilterIsAgent");
    case atFinance: return QStringLiteral("FilterIsSourceFinance");
    case atCashClient: return QStringLiteral("FilterIsCashClient");
    case atParentOrg: return QStringLiteral("FilterIsParentOrg");
    // An empty name means no restriction: SelectOrgByKind then adds no filter action.
    default: return QString();
    }
}

int64_t SelectOrgByKind(const TSelectOrgRequest& Request) {
    tk5RefElementOrgs el;
    const QString action = OrgKindFilterAction(Request.Kind);
    if (!action.isEmpty()) el.AddDefaultSelectFilterActions(action);
    el.SetCaptionDialogForm(Request.Caption.isEmpty() ? QStringLiteral("Поиск контрагента") : Request.Caption);
    // Only the first known value is used, in the order ID, INN, name. With ID 0, INN " 123 " and a
    // name, filter string 6 gets "123" and the name is ignored.
    if (Request.CurrID != 0) {
        el.SetIDInt(Request.CurrID);
    } else if (!Request.CurrINN.trimmed().isEmpty()) {
        el.SetFilterStringNum(6, Request.CurrINN.trimmed());
    } else if (!Request.CurrName.trimmed().isEmpty()) {
        el.SetFilterStringNum(1, Request.CurrName.trimmed());
    }
    // Zero tells the caller that nothing was chosen, even if the request carried a CurrID.
    if (!el.SelectDialog()) return 0;
    return el.IDInt();
}

// ---- the automation dialogs

bool EditExportOutPreqOrgParams(int64_t OrgID, QWidget* Parent) {
    tk5RefElementOrgs el;
    el.SetIDInt(OrgID);
    if (el.ID().isEmpty()) throw Exception(QStringLiteral("Не указан код организации"));
    TSmallDialog d(Parent, QStringLiteral("Teditexportoutpreqorgparamsform"),
                   QStringLiteral("Параметры экспорта заявки данному поставщику"));
    QLineEdit* file = d.Line(QStringLiteral("EditFileName"), QStringLiteral("Скрипт экспорта:"),
                             el.AsString(QStringLiteral("export_out_preq_filename")));
    QLineEdit* report = d.Line(QStringLiteral("EditReportName"), QStringLiteral("Вариант печатной формы для экспорта:"),
                               el.AsString(QStringLiteral("export_out_preq_reportname")));
    QLineEdit* email = d.Line(QStringLiteral("EditEmail"), QStringLiteral("Электронная почта для отправки заявок:"),
                              el.AsString(QStringLiteral("export_out_preq_email")));
    // The lambda captures el and the edits by reference, which holds because Run returns before
    // they go out of scope. All three values are set again on each attempt, so a retry after a
    // failed Update overwrites what the previous one left in el.
    return d.Run([&] {
        el.SetValue(QStringLiteral("export_out_preq_filename"), TextOrNull(file->text()));
        el.SetValue(QStringLiteral("export_out_preq_reportname"), TextOrNull(report->text()));
        el.SetValue(QStringLiteral("export_out_preq_email"), TextOrNull(email->text()));
        el.Update();
    });
}

bool EditFilterFinanceOsn(int64_t OrgID, QWidget* Parent) {
    TOrgLookups lk(FibDB());
    TSmallDialog d(Parent, QStringLiteral("TEditFilterFinanceOsnForm"), QStringLiteral("Список фильтрации:"));
    auto* label = new QLabel(QStringLiteral("Список оснований в расходных накладных, для которых запрещено отгружать "
                                            "товар, поступивший с данным источником финансирования (коды оснований "
                                            "через запятую или точку с запятой):"),
                             &d.Dialog);
    label->setWordWrap(true);
    d.Form->addRow(label);
    auto* edit = new QLineEdit(TznRefElement::AsStringOf(lk.GetOrgAdvVal(OrgID, QStringLiteral("FilterFinanceOsn"))),
                               &d.Dialog);
    edit->setObjectName(QStringLiteral("EditFilter"));
    d.Form->addRow(edit);
    // The list is stored as typed apart from outer spaces; its codes and separators are not
    // checked here. Clearing the field saves an empty string.
    return d.Run([&] { lk.SetOrgAdvVal(OrgID, QStringLiteral("FilterFinanceOsn"), Variant(edit->text().trimmed())); });
}

bool EditFilterShippingToOrg(int64_t OrgID, QWidget* Parent) {
    TOrgLookups lk(FibDB());
    TSmallDialog d(Parent, QStringLiteral("TEditFilterShippingToOrgForm"), QStringLiteral("Список фильтрации:"));
    auto* box = new QCheckBox(QStringLiteral("Разрешено оформление новых документов данному контрагенту "
                                             "(использование его в расходных накладных)."),
                              &d.Dialog);
    box->setObjectName(QStringLiteral("CheckAllowed"));
    // The stored flag is the reverse of the check box: an empty value means allowed and ticks the
    // box, while any text means blocked. An organisation with no stored value thus shows as
    // allowed.
    box->setChecked(TznRefElement::AsStringOf(lk.GetOrgAdvVal(OrgID, QStringLiteral("FilterShippingBlocked"))).isEmpty());
    d.Form->addRow(box);
    return d.Run([&] {
        // Ticked writes an empty string and unticked writes "1", matching the emptiness test used
        // when the dialog opens.
        lk.SetOrgAdvVal(OrgID, QStringLiteral("FilterShippingBlocked"),
                        box->isChecked() ? Variant(QString()) : Variant(QStringLiteral("1")));
    });
}

// ---- scripts

bool RunOrgScript(const QString& FileName, const QString& ScriptName, int64_t OrgID) {
    TWaitCursor wait;
    return RunScriptFile(Dequote(FileName), ScriptName, [OrgID](TMyFastScript& script) {
        script.SetVariable(QStringLiteral("ID"), QStringLiteral("int64"), Variant(OrgID));
    });
}

// Returns true only when the script was loaded, compiled and executed without an error; each
// failure has been shown to the user by then, so callers need not report it again. Variables is
// called twice, before and after compiling, and must give the same result both times.
bool RunScriptFile(const QString& File, const QString& ScriptName,
                   const std::function<void(TMyFastScript& Script)>& Variables) {
    if (!IsSafeScriptName(File)) {
        CreateHintW(QStringLiteral("Скрипт должен находиться в папке скриптов: ") + File);
        return false;
    }
    TMyFastScript script;
    try {
        script.LoadFromFile(File);
        script.ScriptName = ScriptName;
        // The variables are declared before compiling, so that the script may use them.
        Variables(script);
        if (!script.Compile()) {
            script.HintErrorStr();
            return false;
        }
        Variables(script);
        script.Execute();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при выполнении скрипта"));
        return false;
    }
    // Execution can also fail without an exception, leaving its text in ErrorMsg, so this is
    // tested separately.
    if (!script.ErrorMsg.isEmpty()) {
        CreateHintE(script.ErrorMsg, QStringLiteral("Ошибка при выполнении скрипта"));
        return false;
    }
    return true;
}

void SetOrgReportHook(TOrgReportHook Hook) { g_report = std::move(Hook); }

void RunOrgQuestionnaire(QWidget* Form, int64_t OrgID, bool Edit, const QString& EmptyText) {
    TDM* dm = DM();
    const QString name = dm && dm->Ini() ? dm->Ini()->OrgsAnketaScript().trimmed() : QString();
    if (name.isEmpty()) {
        CreateHintW(EmptyText.isEmpty()
                        ? QStringLiteral("Необходимо настроить скрипты  работы с анкетой, обратитесь в техподдержку")
                        : EmptyText);
        return;
    }
    // The file extension decides the route: FR3 in any letter case is a report template,
    // everything else is treated as a script.
    if (QFileInfo(name).suffix().compare(QLatin1String("FR3"), Qt::CaseInsensitive) == 0) {
        // Editing the questionnaire's template is the templates' editing right.
        if (Edit && !ReportEditEnabled()) {
            ShowNoRight(AccessRightCaptionPath(ReportEditRightKey()));
            return;
        }
        if (!g_report) {
            CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
            return;
        }
        TWaitCursor wait;
        // The last argument tells the hook what to do: 3 for editing the template, 2 otherwise.
        g_report(Form, name, OrgID, Edit ? 3 : 2);
        return;
    }
    if (Edit) {
        // The script editor with its own right (the window says why it does not open).
        if (QWidget* w = CreateProjectForm(QStringLiteral("TFastScriptEditorForm"), nullptr, true)) {
            // The editor is created by its registered class name and gets the file through a
            // property, so no header of it is needed. The property is set before the window is
            // shown, and a null result opens nothing.
            w->setProperty("FileName", name);
            w->show();
        }
        return;
    }
    RunOrgScript(name, name, OrgID);
}

// ---- the scripts drop-down

void RunOrgScriptItem(QAction* Item, int64_t OrgID) {
    if (!Item) return;
    // Done before the organisation check, so the item becomes the default even when the list is
    // empty and nothing runs.
    SetDefaultMenuItem(Item);
    if (OrgID == 0) {
        CreateHintW(QStringLiteral("Таблица не активна или пуста"));
        return;
    }
    // The action's tool tip carries the script file and its text the script name, so changing the
    // tool tip of such an item changes what is run.
    RunOrgScript(Item->toolTip(), Item->text(), OrgID);
}

void InitOrgScriptsMenu(QObject* Form, QToolButton* Button, QMenu* Menu, const QString& Section,
                        const std::function<int64_t()>& CurrentID) {
    TDM* dm = DM();
    // CurrentID is copied into the handler and called at each click, so the script gets the
    // organisation current at that moment, not the one at the time the menu was built.
    AddIniMenuItems(dm ? dm->Ini() : nullptr, QStringLiteral("org_scripts"), Menu, Form,
                    [CurrentID](QObject* Sender) { RunOrgScriptItem(qobject_cast<QAction*>(Sender), CurrentID()); });
    int index = -1;
    if (TCustomIniFile* ini = AppIniFile())
        index = ini->ReadInteger(Section, QStringLiteral("defaultPMScriptsIndex"), -1);
    // Has to follow the filling of the menu, since the index refers to its items. A missing
    // setting reads as -1 and leaves the default alone.
    if (index >= 0) SetDefaultMenuIndex(Menu, index, false);
    Button->setEnabled(!Menu->actions().isEmpty());
    QObject::connect(Button, &QToolButton::clicked, Form, [Button] { AskDefaultScriptItem(Button, [](QAction* Item) { Item->trigger(); }); });
}

void SaveOrgScriptsMenu(QMenu* Menu, const QString& Section) {
    if (TCustomIniFile* ini = AppIniFile()) {
        const bool empty = !Menu || Menu->actions().isEmpty();
        const int def = empty ? -1 : GetDefaultMenuIndex(Menu, false);
        // An empty menu saves -1. A menu with items but no default saves 0, so the next
        // InitOrgScriptsMenu makes its first entry the default; a default at index 2 is saved as
        // 2.
        ini->WriteInteger(Section, QStringLiteral("defaultPMScriptsIndex"), empty ? -1 : (def < 0 ? 0 : def));
    }
}

void OpenOrgGlossary(int64_t OrgID) {
    try {
        const TProjectFormClass* c = FindProjectFormClass(QStringLiteral("TGlossaryForm"));
        // Without a registered glossary window the call quietly does nothing.
        if (!c) return;
        QObject* o = c->Create(nullptr);
        // Both properties are set before showing, so the window already knows its type and
        // organisation when it appears; the ID is passed as text.
        o->setProperty("GlossaryType", QStringLiteral("gtOrg"));
        o->setProperty("ID", QString::number(OrgID));
        if (auto* w = qobject_cast<QWidget*>(o)) w->show();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral(" "));
    }
}
