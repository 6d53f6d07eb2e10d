#pragma once
// What the organisations window and the rest of the program use around an
// organisation: the bank-account picker "Счета организации", the dialogs of
// the automation menu that this library owns (request export, finance-source
// restriction, shipping block), the script and questionnaire runners, and
// the organisations chooser of the data module's lookups.
#include "datamodule/LookupHooks.h"

#include <QDialog>
#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class TClientDataSet;
class TznComboEdit;
class TznDBGrid;

// ---- the account picker
// (No Q_OBJECT: the lookups header it needs is beyond what moc parses.)
class TGetOrgAccountForm : public QDialog {
public:
    explicit TGetOrgAccountForm(QWidget* Parent = nullptr);
    ~TGetOrgAccountForm() override;
    // Shows the accounts of the organisation.
    void SetOrgID(int64_t OrgID);
    // Makes the account current; false when the organisation has none such.
    bool FindAccount(int64_t AccountID);
    // The current account, 0 when there is none.
    int64_t CurrentAccountID() const;
    // The result of the last showing: the chosen account, 0 for "Без выбора".
    int64_t Chosen() const { return m_chosen; }
    TznComboEdit* EditOrg;
    TznDBGrid* Grid;
    QPushButton *BtnOk, *BtnNoChoice, *BtnCancel;
    TClientDataSet* Table() const { return m_table; }

private:
    void Accept();
    TClientDataSet* m_table = nullptr;
    int64_t m_chosen = 0;
};

// The chosen account of the organisation; 0 when the user chooses none
// ("Без выбора"), CurrentAccountID when the user cancels.
int64_t SelectOrgAccount(int64_t CurrentAccountID, int64_t OrgID);

// ---- the organisations chooser of the lookups
// The default filter action of the organisations list for a kind ("" for
// kinds without one).
QString OrgKindFilterAction(TOrgType Kind);
// The organisations list as a select dialog, filtered by the kind; the
// chosen organisation's ID, 0 when cancelled.
int64_t SelectOrgByKind(const TSelectOrgRequest& Request);

// ---- the automation dialogs of this library; true when saved
bool EditExportOutPreqOrgParams(int64_t OrgID, QWidget* Parent = nullptr);
bool EditFilterFinanceOsn(int64_t OrgID, QWidget* Parent = nullptr);
bool EditFilterShippingToOrg(int64_t OrgID, QWidget* Parent = nullptr);

// ---- scripts named by settings
// (Whether a script name may be loaded: IsSafeScriptName of scripting/MyFastScript.h.)
// Loads and compiles the script; on success sets the 64-bit variable "ID"
// and runs it. A bad name, a compile error or a run error is shown (the run
// error under "Ошибка при выполнении скрипта"); false then.
bool RunOrgScript(const QString& FileName, const QString& ScriptName, int64_t OrgID);
// Loads the script File (a safe name, see above) as ScriptName; Variables
// declares its variables before compiling and sets them again after; then
// runs it. A bad name, a load, compile or run error is shown; false then.
bool RunScriptFile(const QString& File, const QString& ScriptName,
                   const std::function<void(class TMyFastScript& Script)>& Variables);

// The report manager of the questionnaire (set by the reports library):
// runs the report file with the variable "ID", Button 2 "На экран" or 3
// "Редактор". Until it is set a report questionnaire answers "Функция
// недоступна в данном проекте.".
using TOrgReportHook = std::function<void(QWidget* Form, const QString& ReportFile, int64_t OrgID, int Button)>;
void SetOrgReportHook(TOrgReportHook Hook);
// The questionnaire of the organisation: the shared setting OrgsAnketaScript
// names a report (".fr3") or a script. Edit: the report's editor or the
// script editor (the registered window "TFastScriptEditorForm" with its
// property "FileName"). EmptyText is the warning shown when the setting is
// empty (the organisations window's own text when not given).
void RunOrgQuestionnaire(QWidget* Form, int64_t OrgID, bool Edit, const QString& EmptyText = QString());

// ---- the "Скрипты" drop-down of a window over the shared section "org_scripts"
// Fills Menu with the section's items, each running RunOrgScriptItem on
// CurrentID(); makes the item at the local setting "defaultPMScriptsIndex"
// of the window's section Section the default one; enables Button only when
// the menu has items; a click on Button runs the default item, or opens the
// menu when there is none.
void InitOrgScriptsMenu(QObject* Form, QToolButton* Button, QMenu* Menu, const QString& Section,
                        const std::function<int64_t()>& CurrentID);
// Stores "defaultPMScriptsIndex": the default item's index, 0 when items
// exist but none is default, -1 when the menu is empty.
void SaveOrgScriptsMenu(QMenu* Menu, const QString& Section);
// The item becomes the default one; then its script (the item's hint, its
// caption as the script's name) runs on OrgID ("Таблица не активна или
// пуста" for 0).
void RunOrgScriptItem(QAction* Item, int64_t OrgID);
// The glossary of organisation names (the registered window "TGlossaryForm",
// nothing while it is not registered) on the organisation.
void OpenOrgGlossary(int64_t OrgID);
