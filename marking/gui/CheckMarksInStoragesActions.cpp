// The actions of "Марки в приходных документах": the MDLP and GIS MT
// documents sent from the list, and the windows opened from it.
#include "marking/gui/CheckMarksInStoragesForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/MdlpCodes.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "goods/RefElementGoods.h"
#include "marking/GisMTCash.h"
#include "marking/GisMTClient.h"
#include "marking/gui/GisMTQueryForms.h"
#include "marking/marks/InMarksBuilders.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpDialogs.h"
#include "mdlp/gui/MdlpIOStatusForm.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpQueryForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/RefElement.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include "marking/gui/MarkingGuiHelpers.h"

namespace {

// Wires the toolbar buttons and the grid's pop-up menu of the marks list to its commands, then
// carries those commands out on the current row, the selection or a whole invoice. Sending
// commands meet in RunAction, which copies list records into TInMarkRow values, has
// RunInMarksAction process them with the builders and user interface, and rereads the list when
// the result asks for it. Lookup commands read the current row directly and pass its codes and
// organisation to another window. They share one table cursor, so code that walks the list has to
// put the cursor back before anything else reads a value. buildActions has to run first, since it
// sets up the builder factory, the report hook and the named actions that FindAction looks up
// later.
bool isTrue(const Variant& V) { return !V.IsNull() && V.ToInt64() == 1; }

}  // namespace

// Works in a fixed order: the hooks, the drop-down buttons, the plain tool buttons, the pop-up
// menu, and last the stored default of the unpacking button. The menu reuses actions made for the
// buttons, and the default is picked from a finished button, so neither part can move up. ToolBar1
// and pmMain are used without a check and must exist before the call.
void TCheckMarksInStoragesForm::buildActions()
{
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    // The factory runs on each RunAction call and not here, so the clients are looked up at the
    // moment of sending.
    MakeBuilders = [] {
        TGisMTClient* gismt = nullptr;
        try {
            // A failure to get the GIS MT client is swallowed and leaves the pointer null, so the
            // builders are still created and MDLP documents don't depend on GIS MT being set up.
            gismt = &GisMTClient();
        } catch (const Exception&) {
        }
        return std::unique_ptr<IInMarksBuilders>(new TInMarksClientBuilders(MdlpModuleClient(), DM() ? DM()->FibDB() : nullptr, gismt));
    };
    auto act = [this](const char* Name, const QString& Caption, std::function<void()> F) { return NewAction(Name, Caption, std::move(F)); };
    // The action and variant are captured by value because the handler runs long after this
    // helper's arguments are gone.
    auto run = [this](TInMarksAction A, TInMarksVariant V) { return [this, A, V] { RunAction(A, V); }; };
    using A = TInMarksAction;
    struct TBtn {
        const char* Name;
        const char* Caption;
    };
    auto button = [this](const char* Name, const QString& Caption, const QList<QAction*>& Items) {
        return AddDropdownButton(Name, Caption, Items);
    };
    // The three flags are, in order, the operation date, the check of mark owners and the kind of
    // acceptance operation. For example typeDt, {true, false, true}, asks for the date and the
    // kind but doesn't check owners. The order is positional, so a new flag in TInMarksVariant
    // belongs at the end or these initialisers change meaning.
    const TInMarksVariant plain{}, dt{true, false, false}, owner{false, true, false}, dtOwner{true, true, false}, type{false, false, true},
        typeDt{true, false, true};
    // The document buttons and the position buttons differ only in the TInMarksAction they pass:
    // AcceptInvoice makes RunAction start from the current row alone, while Accept below takes the
    // rows given by RowKeys.
    button("ToolButton1", QStringLiteral("Акцепт док."),
           {act("ActionAcceptInvoice", QStringLiteral("МДЛП: Акцепт по всему документу (416)"), run(A::AcceptInvoice, plain)),
            act("ActionAcceptInvoiceCheckOwner", QStringLiteral("МДЛП: Акцепт по всему документу (416) с контролем владельцев марок"),
                run(A::AcceptInvoice, owner)),
            nullptr,
            act("ActionAcceptInvoiceOperDT", QStringLiteral("МДЛП: Акцепт по всему документу (416) с указанием даты операции"),
                run(A::AcceptInvoice, dt)),
            act("ActionAcceptInvoiceOperDTCheckOwner",
                QStringLiteral("МДЛП: Акцепт по всему документу (416) с указанием даты операции и контролем владельцев марок"),
                run(A::AcceptInvoice, dtOwner))});
    button("ToolButton2", QStringLiteral("Акцепт"),
           {act("ActionAccept", QStringLiteral("МДЛП: Послать акцепт по выбранной позиции (416)"), run(A::Accept, plain)),
            act("ActionAcceptCheckOwner", QStringLiteral("МДЛП: Послать акцепт по выбранной позиции (416) с контролем владельцев марок"),
                run(A::Accept, owner)),
            nullptr,
            act("ActionAcceptOperDT", QStringLiteral("МДЛП: Послать акцепт по выбранной позиции (416) с указанием даты операции"),
                run(A::Accept, dt)),
            act("ActionAcceptOperDTCheckOwner",
                QStringLiteral("МДЛП: Послать акцепт по выбранной позиции (416) с указанием даты операции и контролем владельцев марок"),
                run(A::Accept, dtOwner))});
    button("ToolButton702", QStringLiteral("702 (док.)"),
           {act("Action702Invoice", QStringLiteral("Акцепт уведомительный (702) по всему документу"), run(A::Notify702Invoice, plain)),
            act("Action702InvoiceType", QStringLiteral("Акцепт уведомительный (702) по всему документу с указанием вида операций приемки"),
                run(A::Notify702Invoice, type)),
            act("Action702InvoiceDT",
                QStringLiteral("Акцепт уведомительный (702) по всему документу с указанием вида операций приемки и даты операции"),
                run(A::Notify702Invoice, typeDt))});
    button("ToolButton7021", QStringLiteral("702 (1)"),
           {act("Action702Selected", QStringLiteral("Акцепт уведомительный (702) по одной или выделенным позициям"), run(A::Notify702, plain)),
            act("Action702SelectedType",
                QStringLiteral("Акцепт уведомительный (702) по одной или выделенным позициям с указанием вида операций приемки"),
                run(A::Notify702, type)),
            act("Action702SelectedDT",
                QStringLiteral("Акцепт уведомительный (702) по одной или выделенным позициям с указанием вида операций приемки и даты операции"),
                run(A::Notify702, typeDt))});
    button("ToolButton12", QStringLiteral("Принять док."),
           {act("ActionConfirmInvoice", QStringLiteral("МДЛП: Подтвердить прямой акцепт по всему документу (701)"), run(A::ConfirmInvoice, plain)),
            act("ActionConfirmInvoiceDT", QStringLiteral("МДЛП: Подтвердить прямой акцепт по всему документу (701) с указанием даты операции"),
                run(A::ConfirmInvoice, dt))});
    button("ToolButton11", QStringLiteral("Принять"),
           {act("ActionConfirmSelected", QStringLiteral("МДЛП: Подтвердить прямой акцепт по выбранным позициям (701)"), run(A::Confirm, plain)),
            act("ActionConfirmSelectedDT",
                QStringLiteral("МДЛП: Подтвердить прямой акцепт по выбранным позициям (701) с указанием даты операции"), run(A::Confirm, dt))});
    button("ToolButton5", QStringLiteral("Отказ"),
           {act("ActionRefusal", QStringLiteral("МДЛП: Отказ от приемки по выбранным позициям (252)"), run(A::Refusal, plain)),
            act("ActionRefusalDT", QStringLiteral("МДЛП: Отказ от приемки по выбранным позициям (252) с указанием даты операции"),
                run(A::Refusal, dt))});
    button("ToolBtn391", QStringLiteral("391(док.)"),
           {act("Action391Invoice", QStringLiteral("МДЛП: Повторный ввод в оборот (391) по всему документу"), run(A::ReentryInvoice, plain)),
            act("Action391InvoiceDT", QStringLiteral("МДЛП: Повторный ввод в оборот (391) по всему документу с указанием даты операции"),
                run(A::ReentryInvoice, dt))});
    button("ToolBtn3911", QStringLiteral("391(1)"),
           {act("Action391Selected", QStringLiteral("МДЛП: Повторный ввод в оборот (391) по выбранным позициям"), run(A::Reentry, plain)),
            act("Action391SelectedDT", QStringLiteral("МДЛП: Повторный ввод в оборот (391) по выбранным позициям с указанием даты операции"),
                run(A::Reentry, dt))});
    // This button is kept in a member because RunAction changes its default item. The position of
    // that item among the button's actions is what gets stored in the settings, so inserting or
    // reordering entries makes a number stored earlier point to a different command.
    PMDISAGGREGATION = button(
        "ToolButton13", QStringLiteral("Разобрать"),
        {act("ActionUNpackSSCC", QStringLiteral("Разобрать SSCC (полная разагрегация) (912)"), run(A::Unpack912, plain)),
         act("ActionUNPACKSSCCDT", QStringLiteral("Разобрать SSCC (полная разагрегация) (912) с указанием даты операции"), run(A::Unpack912, dt)),
         nullptr, act("ActionUnpackUITU", QStringLiteral("Разобрать групповую марку в ГИС-МТ"), run(A::UnpackUITU, plain))});

    ToolBar1->addSeparator();
    // Captures by reference, which is fine only because the helper is used inside this function;
    // the handlers passed to it capture just the form.
    auto tool = [&](const char* Name, const QString& Caption, std::function<void()> F) {
        QAction* a = act(Name, Caption, std::move(F));
        ToolBar1->addAction(a);
        return a;
    };
    tool("ActionInvoice", QStringLiteral("Накладная"), [this] { ActionInvoiceExecute(); });
    tool("BtnDvig", QStringLiteral("Движение"), [this] { BtnDvigClick(); });
    tool("ToolButton15", QStringLiteral("Статусы"), [this] { ShowStatuses(); });
    tool("BtnChangeAccept", QStringLiteral("Смена типа"), [this] { BtnChangeAcceptClick(); });
    tool("ActionPrint", QStringLiteral("Печать"), [this] { ActionPrintExecute(); });

    // The grid's pop-up menu.
    auto pm = [this](QAction* A) {
        // Hands the action back so that the registry entries can be remembered and enabled or
        // disabled each time the menu opens.
        pmMain->addAction(A);
        return A;
    };
    pmMain->addSeparator();
    // These are the same action objects as on the toolbar buttons, found by name, so the caption,
    // the enabled state and the handler stay common to both places. The buttons must already have
    // been built for the lookup to find them.
    pmMain->addAction(FindAction(QStringLiteral("ActionAccept")));
    pmMain->addAction(FindAction(QStringLiteral("ActionConfirmSelected")));
    pmMain->addAction(FindAction(QStringLiteral("ActionRefusal")));
    pmMain->addSeparator();
    pm(act("NMDLPOpenDoc", QStringLiteral("МДЛП: Открыть последний документ"), [this] { OpenLastDocument(false); }));
    pm(
        act("NMDLPOpenOriginalDoc", QStringLiteral("МДЛП: Открыть последний документ прямо на сервере"), [this] { OpenLastDocument(true); }));
    // The two flags of OpenSGTINRegistry are the public registry and the whole invoice, so the
    // four entries here cover the four combinations.
    QAction* sg1 = pm(act("ActionMDLPSGTINS", QStringLiteral("МДЛП: Реестр SGTIN (выбранные)"), [this] { OpenSGTINRegistry(false, false); }));
    QAction* sg2 =
        pm(act("ActionMDLPSgtinsInvoice", QStringLiteral("МДЛП: Реестр SGTIN (вся накладная)"), [this] { OpenSGTINRegistry(false, true); }));
    QAction* sg3 = pm(
        act("ActionMDLPSGTINPublic", QStringLiteral("МДЛП: Публичный реестр SGTIN (выбранные)"), [this] { OpenSGTINRegistry(true, false); }));
    QAction* sg4 = pm(
        act("ActionMDLPSGTINPublicInvoice", QStringLiteral("МДЛП: Публичный реестр SGTIN (вся накладная)"), [this] { OpenSGTINRegistry(true, true); }));
    QAction* ss1 = pm(act("ActionMDLPSSCC", QStringLiteral("МДЛП: Реестр SSCC"), [this] { OpenSSCCRegistry(false); }));
    QAction* ss2 = pm(act("ActionMDLPSSCCPublic", QStringLiteral("МДЛП: Публичный реестр SSCC"), [this] { OpenSSCCRegistry(true); }));
    pmMain->addSeparator();
    pm(act("NGisMTCisInfo", QStringLiteral("ГИС МТ: Информация о КИЗ"), [this] { GisMTCisInfo(); }));
    pm(act("NCheckmarkInGisMT", QStringLiteral("ГИС МТ: Проверить марку сервисом разрешительного режима"), [this] { GisMTCheckMark(); }));
    pm(act("NGismtCisHistory", QStringLiteral("ГИС МТ: Показать движение марки"), [this] { GisMTCisHistory(); }));
    pm(act("NGisMTBoxInfo", QStringLiteral("ГИС МТ: Информация о групповом коде"), [this] { GisMTBoxInfo(); }));
    pmMain->addSeparator();
    QAction* edit = pm(act("NEditNN", QStringLiteral("Редактировать выделенный товарный код"), [this] { EditGoodsCard(); }));
    // The right is read once, when the menu is built. EditGoodsCard tests it again before opening
    // the card.
    edit->setEnabled(CheckAccessRight(QStringLiteral("REF:GOODS:EDIT")));
    pm(act("NSelSSCC", QStringLiteral("Выделить все SSCC, еще не отправленные на разукомплектацию"), [this] { SelectUnsentSSCC(); }));
    pm(act("ActionFindSGTIN", QStringLiteral("Поиск SGTIN в МДЛП (устарел)"), [] {}));
    pm(act("ActionFindSSCC", QStringLiteral("Поиск SSCC в МДЛП (устарел)"), [] {}));
    // Enabling follows the current row at the moment the menu opens. The whole-invoice entries
    // follow it too: they are disabled on a row without an SGTIN even when other rows of the same
    // invoice have one.
    connect(pmMain, &QMenu::aboutToShow, this, [this, sg1, sg2, sg3, sg4, ss1, ss2] {
        const bool sgtin = !markingGuiText(Value("SGTIN")).isEmpty(), box = !markingGuiText(Value("BOXNUMBER")).isEmpty();
        for (QAction* a : {sg1, sg2, sg3, sg4}) a->setEnabled(sgtin);
        for (QAction* a : {ss1, ss2}) a->setEnabled(box);
    });
    Grid5->OnDblClick = [this](TznDBGrid*) { ActionInvoiceExecute(); };
    // "Статусы" follows the current mark while its window is open: a closed
    // (hidden) one no longer loads in the background.
    OnListOpened = [this] {
        // Walks over the list disable the table's controls, and the test below then keeps the
        // status window from being reloaded for every record passed. A walk that leaves the
        // controls enabled would trigger a status load for each row.
        Table()->AfterScroll = [this](TDataSet& D) {
            if (!D.ControlsDisabled() && FindFormByClassName(QStringLiteral("TShowIOStatusForm"), nullptr, true))
                ShowMDLPIOStatus(false, false, markingGuiNum(Value("ID_IN_INVOICES_MARKS")));
        };
    };

    // The stored default item of "Разобрать".
    if (TAppIniFile* ini = AppIniFile()) {
        // A missing setting gives 0, the plain 912 unpacking. The stored number may come from a
        // different set of entries, so it is used only when it lies inside the list and doesn't
        // fall on a separator.
        const int i = ini->ReadInteger(ClassName(), QStringLiteral("PMDISAGGREGATIONDEFAULT"), 0);
        const QList<QAction*> items = PMDISAGGREGATION->actions();
        if (i >= 0 && i < items.size() && !items[i]->isSeparator()) PMDISAGGREGATION->setDefaultAction(items[i]);
    }
}

// Searches the form's child objects by object name, at any depth, and gives null when there is no
// such action. The names passed to NewAction are therefore keys, not just labels.
QAction* TCheckMarksInStoragesForm::FindAction(const QString& Name) const
{
    return findChild<QAction*>(Name);
}

// Takes a copy of the record under the cursor, so the result stays valid after the cursor moves or
// the list is reread. To describe another record the cursor has to be moved there first, as rowsOf
// does through WalkKeys.
TInMarkRow TCheckMarksInStoragesForm::CurrentRow() const
{
    TInMarkRow r;
    r.Key = CurrentKey();
    r.IDMark = markingGuiNum(Value("ID_IN_INVOICES_MARKS"));
    r.IDInvoice = markingGuiNum(Value("ID_IN_INVOICES"));
    r.IDDocReasons = markingGuiNum(Value("ID_DOC_REASONS"));
    r.IDGoods = markingGuiNum(Value("ID_GOODS"));
    r.IDStorage = markingGuiNum(Value("ID_STORAGE"));
    r.IDParentOrg = markingGuiNum(Value("ID_PARENT_ORG"));
    r.SenderID = markingGuiText(Value("SENDER_ID"));
    r.SenderStorageID = markingGuiText(Value("SENDER_STORAGE_ID"));
    r.ReceiverID = markingGuiText(Value("RECEIVER_ID"));
    r.ReceiverStorageID = markingGuiText(Value("RECEIVER_STORAGE_ID"));
    r.SGTIN = markingGuiText(Value("SGTIN"));
    r.BoxNumber = markingGuiText(Value("BOXNUMBER"));
    r.LastDocType = markingGuiText(Value("IO_LAST_DOC_TYPE"));
    r.IOStatus = int(markingGuiNum(Value("IO_STATUS")));
    // A null flag counts as not set, and so does a value other than 1.
    r.IsNarcotic = isTrue(Value("ISNARCOTIC"));
    r.IsPrecursor = isTrue(Value("ISPRECURSOR"));
    // One column gives two exclusive flags: 1 marks a transfer, 2 a return, and any other number
    // leaves both false.
    const int type = int(markingGuiNum(Value("INVOICE_TYPE")));
    r.IsTransfer = type == 1;
    r.IsReturn = type == 2;
    return r;
}

// Collects the copies in the order WalkKeys visits the keys. An empty key list gives an empty
// vector.
std::vector<TInMarkRow> TCheckMarksInStoragesForm::rowsOf(const QStringList& Keys)
{
    std::vector<TInMarkRow> rows;
    WalkKeys(Keys, [&] { rows.push_back(CurrentRow()); });
    return rows;
}

// Tells whether the invoice of R has another row with a status below 3; R itself is left out by
// its key. With R at status 1 and its neighbours at 3 and 5 the answer is false, and one neighbour
// at 2 makes it true. R is compared by its copied fields, so the answer doesn't depend on which
// row is current when the check begins.
bool TCheckMarksInStoragesForm::otherOpenRows(const TInMarkRow& R)
{
    return CountRows([&] { return markingGuiNum(Value("ID_IN_INVOICES")) == R.IDInvoice && CurrentKey() != R.Key && markingGuiNum(Value("IO_STATUS")) < 3; }) > 0;
}

// Gathers the rows, narrows them for the unpacking actions, then hands them to RunInMarksAction
// together with the builders, the user interface and a callback to otherOpenRows. Errors of the
// project's Exception type raised after the rows are gathered end up in the log and not in the
// caller, and in that case the list is not reread.
void TCheckMarksInStoragesForm::RunAction(TInMarksAction A, const TInMarksVariant& V)
{
    if (!CheckTableHasRows()) return;
    // The form's own interface object is created even when RunUI replaces it. It has to live until
    // the end of the function, because ui may refer to it.
    std::unique_ptr<IInMarksRunUI> own = NewRunUI();
    IInMarksRunUI& ui = RunUI ? *RunUI : *own;
    const bool unpack = A == TInMarksAction::Unpack912 || A == TInMarksAction::UnpackUITU;
    // For a whole-invoice action the single current row stands for its invoice; otherwise one copy
    // is taken for each key from RowKeys. Copying up front means the later steps don't depend on
    // the cursor.
    std::vector<TInMarkRow> rows = IsInvoiceScope(A) ? std::vector<TInMarkRow>{CurrentRow()} : rowsOf(RowKeys());
    try {
        if (unpack) {
            TDM* dm = DM();
            for (TInMarkRow& r : rows) {
                // Without a data module or a goods code the group fields keep their initial
                // values, and the row still goes on to the filter below.
                if (!dm || r.IDGoods == 0) continue;
                // The two group lookups tell InMarksUnpackRows which system the goods belong to.
                // They query the database for each row, so they are done only for unpacking, where
                // the filter needs them.
                r.MdlpGoods = TGoodsGroups(dm->FibDB()).GetMDLP_GROUP(r.IDGoods).ID_GROUP != 0;
                r.GisMTGroup = TGoodsGroups(dm->FibDB()).GetGISMT_GROUP(r.IDGoods).GisMTGroupCode;
            }
            const bool gismt = A == TInMarksAction::UnpackUITU;
            // The filter is also told whether the user selected rows, since the row vector alone
            // doesn't show whether it came from a selection or from the current row.
            rows = InMarksUnpackRows(gismt, Selection->SelectionCount() > 0, rows);
            // Leaves before the default item is changed and before the builders are created, so a
            // choice with nothing to unpack has no effect beyond the hint.
            if (rows.empty()) {
                CreateHintW(gismt ? QStringLiteral("В выделенных строках не найдено кодов КИТУ, либо товары не принадлежат к ГИС-МТ")
                                  : QStringLiteral("В выделенных строках не найдено кодов SSCC, либо товары не принадлежат к МДЛП"));
                return;
            }
            // The plain unpacking actions become the button's default item, stored.
            if (!V.AskDate) {
                // This happens before sending, so the choice is remembered even if the run then
                // fails or is cancelled. The variant with a date doesn't reach this step and
                // leaves the previous default in place.
                QAction* d = FindAction(gismt ? QStringLiteral("ActionUnpackUITU") : QStringLiteral("ActionUNpackSSCC"));
                PMDISAGGREGATION->setDefaultAction(d);
                if (TAppIniFile* ini = AppIniFile())
                    ini->WriteInteger(ClassName(), QStringLiteral("PMDISAGGREGATIONDEFAULT"), int(PMDISAGGREGATION->actions().indexOf(d)));
            }
        }
        // Created inside the try block so that an error raised while setting up the clients is
        // logged like an error of the run itself.
        std::unique_ptr<IInMarksBuilders> builders = MakeBuilders();
        const TInMarksRunResult res =
            RunInMarksAction(A, V, rows, [this](const TInMarkRow& R) { return otherOpenRows(R); }, *builders, ui);
        // The rows were copied from the old list, so rereading it comes last; the result decides
        // whether it is needed at all.
        if (res.Refresh) ActionRefreshExecute();
    } catch (const Exception& e) {
        AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
    }
}

// ---------------------------------------------------------------- navigation

void TCheckMarksInStoragesForm::ActionInvoiceExecute()
{
    if (!CheckTableHasRows()) return;
    // The invoice window is found by class name, because a project may be built without it; then
    // the user gets a hint and nothing is created.
    if (!FindProjectFormClass(QStringLiteral("TInInvoiceForm"))) {
        CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
        return;
    }
    QWidget* w = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    if (!w) return;
    ApplyChildFormStyle(w);
    w->show();
    IInterfaceOpen* o = nullptr;
    // Opening goes through an optional interface: a form that doesn't support it is shown but gets
    // no document. The second argument is the invoice row, next to the invoice itself.
    if (SupportsInterfaceOpen(w, o)) o->Open(markingGuiNum(Value("ID_IN_INVOICES")), markingGuiNum(Value("ID_IN_INVOICES_ROWS")));
}

// Checks the table, the goods code and the presence of the form class in turn, each with its own
// hint, before creating anything.
void TCheckMarksInStoragesForm::BtnDvigClick()
{
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Таблица не активна"));
        return;
    }
    const int64_t goods = markingGuiNum(Value("ID_GOODS"));
    if (goods == 0) {
        CreateHintW(QStringLiteral("Код товара не указан"));
        return;
    }
    if (!FindProjectFormClass(QStringLiteral("TDvigNNForm"))) {
        CreateHintW(QStringLiteral("Неизвестная форма TDvigNNForm\r\nОбратитесь в техподдержку!"));
        return;
    }
    QWidget* f = CreateProjectForm(QStringLiteral("TDvigNNForm"), nullptr);
    if (!f) return;
    ApplyChildFormStyle(f);
    IInterfaceIDGoods* g = nullptr;
    IInterfaceIDCards* c = nullptr;
    // Goods and card are set before the window is shown, so they are already in place if the form
    // starts loading by itself on show.
    if (SupportsInterfaceIDGoods(f, g)) g->SetIDGoods(goods);
    if (SupportsInterfaceIDCards(f, c)) c->SetIDCards(markingGuiNum(Value("ID_CARDS")));
    f->show();
    IInterfaceOpen* o = nullptr;
    // A form that has opened itself on show is left alone, which avoids a second load. Unlike the
    // invoice command, the first argument here is the invoice row, with 0 as the second.
    if (SupportsInterfaceOpen(f, o) && !o->IsOpened()) o->Open(markingGuiNum(Value("ID_IN_INVOICES_ROWS")), 0);
}

void TCheckMarksInStoragesForm::ShowStatuses()
{
    if (!CheckTableHasRows()) return;
    ShowMDLPIOStatus(false, false, markingGuiNum(Value("ID_IN_INVOICES_MARKS")));
}

// Returns the non-empty SGTINs joined with a vertical bar, duplicates included. The rows are those
// of the current invoice, or the selected ones, or just the current row when nothing is selected.
// Rows with the codes A, empty and B give "A|B". An empty result is explained through Warning,
// which may be null.
QString TCheckMarksInStoragesForm::SGTINList(bool WholeInvoice, QString* Warning)
{
    QStringList list;
    const bool walk = WholeInvoice || Selection->SelectionCount() > 0;
    if (!walk) {
        const QString s = markingGuiText(Value("SGTIN"));
        if (!s.isEmpty()) list << s;
    } else {
        TClientDataSet* t = Table();
        // The key and the invoice are read before the walk: once the cursor moves, the same calls
        // would describe another row.
        const QString keep = CurrentKey();
        const int64_t invoice = markingGuiNum(Value("ID_IN_INVOICES"));
        t->DisableControls();
        for (t->First(); !t->Eof(); t->Next()) {
            const bool take = WholeInvoice ? markingGuiNum(Value("ID_IN_INVOICES")) == invoice : Selection->GetIsSelected(CurrentKey());
            const QString s = markingGuiText(Value("SGTIN"));
            if (take && !s.isEmpty()) list << s;
        }
        // The cursor goes back while the controls are still disabled, so the scroll handler
        // ignores this move as well. Enabling them first could reload the status window.
        LocateKey(keep);
        t->EnableControls();
    }
    // The wording depends on how the codes were looked for, several records or one, not on how
    // many rows were found.
    if (list.isEmpty() && Warning)
        *Warning = walk ? QStringLiteral("Не указаны SGTIN в выбранных записях") : QStringLiteral("Не указан SGTIN в выбранной записи");
    return list.join(u'|');
}

void TCheckMarksInStoragesForm::OpenSGTINRegistry(bool Public, bool WholeInvoice)
{
    if (!CheckTableHasRows()) return;
    QString warning;
    const QString list = SGTINList(WholeInvoice, &warning);
    if (list.isEmpty()) {
        CreateHintW(warning);
        return;
    }
    // RowOrg is called after the list has been walked and relies on SGTINList having returned the
    // cursor to the original row.
    const int64_t org = RowOrg();
    if (Public) {
        ShowMDLPQuerySGTINPublic(list, org);
        return;
    }
    OpenOurSGTINRegistry(list, org);
}

namespace {

// Returns the first existing window of type T, hidden ones included, or creates one without a
// parent. Repeated lookups thus reuse one window, and the caller must overwrite its fields and
// show it.
template <class T>
T* lookupWindow()
{
    T* w = nullptr;
    for (QWidget* top : QApplication::allWidgets())
        if ((w = qobject_cast<T*>(top))) break;
    if (!w) {
        w = new T(nullptr);
        ApplyChildFormStyle(w);
    }
    return w;
}

}  // namespace

// The goods' GIS MT group code and the first code of the row in the given
// column order; false, with the warning, when either is missing.
bool TCheckMarksInStoragesForm::gismtLookup(const char* const (&Order)[3], QString& Group, QString& Code)
{
    const int64_t goods = markingGuiNum(Value("ID_GOODS"));
    if (goods == 0) {
        CreateHintW(QStringLiteral("Не найдено товарного кода в данной строке"));
        return false;
    }
    // Without a data module the group stays empty and falls into the same warning as goods that
    // have no group.
    Group = DM() ? TGoodsGroups(DM()->FibDB()).GetGISMT_GROUP(goods).GisMTGroupCode : QString();
    if (Group.isEmpty()) {
        CreateHintW(QStringLiteral("Не найдено кодовых групп ГИС МТ для выбранного товара: \r\n") + markingGuiText(Value("NAME")));
        return false;
    }
    Code.clear();
    // The first non-empty column wins. With BARCODE empty, SGTIN filled and BOXNUMBER filled, the
    // order used by GisMTCisInfo gives the SGTIN, while the one used by GisMTBoxInfo gives the box
    // number.
    for (const char* field : Order)
        if (Code.isEmpty()) Code = markingGuiText(Value(field));
    if (Code.isEmpty()) {
        CreateHintW(QStringLiteral("Не найдено марок вы выбранной строке"));
        return false;
    }
    return true;
}

void TCheckMarksInStoragesForm::GisMTCisInfo()
{
    if (!CheckTableHasRows()) return;
    QString group, code;
    if (!gismtLookup({"BARCODE", "SGTIN", "BOXNUMBER"}, group, code)) return;
    // The organisation, group and code are filled in before the button is clicked, because the
    // click starts the query with whatever the window holds. A reused window would otherwise ask
    // about the previous mark.
    auto* w = lookupWindow<TGisMTCisInfoForm>();
    w->SetOrgID(markingGuiNum(Value("ID_PARENT_ORG")));
    w->LabGroupCode->setText(group);
    w->EditCis()->setText(code);
    w->show();
    w->BtnOpen->click();
}

void TCheckMarksInStoragesForm::GisMTBoxInfo()
{
    if (!CheckAccessRight(QStringLiteral("МАРКИРОВКА:GISMT:QUERY_BOXINFO"))) {
        CreateHintW(QStringLiteral("У данного пользователя нет прав на использование данной процедуры"));
        return;
    }
    if (!TableOpen() || Table()->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица не открыта, либо пуста"));
        return;
    }
    // A row with an SGTIN describes a single package, so asking about it as a group code needs the
    // user's consent. The question comes before the goods group is looked up.
    if (!markingGuiText(Value("SGTIN")).isEmpty() &&
        !Confirm(QStringLiteral("В данной марке присутствует СГТИН.\r\nВы уверены, что хотите проверить эту марку как групповую?")))
        return;
    QString group, code;
    // The box number leads here because the query is about group codes; the other two columns are
    // fallbacks.
    if (!gismtLookup({"BOXNUMBER", "BARCODE", "SGTIN"}, group, code)) return;
    auto* w = lookupWindow<TGisMTBoxInfoForm>();
    w->SetOrgID(markingGuiNum(Value("ID_PARENT_ORG")));
    w->LabGroupCode->setText(group);
    w->EditBox()->setText(code);
    w->show();
    w->BtnOpen->click();
}

void TCheckMarksInStoragesForm::GisMTCisHistory()
{
    if (!CheckTableHasRows()) return;
    // Picks the code in the same order as GisMTCisInfo but without gismtLookup, since this window
    // takes no goods group. The history therefore also works for rows without a goods code.
    QString code = markingGuiText(Value("BARCODE"));
    if (code.isEmpty()) code = markingGuiText(Value("SGTIN"));
    if (code.isEmpty()) code = markingGuiText(Value("BOXNUMBER"));
    if (code.isEmpty()) {
        CreateHintW(QStringLiteral("Не найдено марок вы выбранной строке"));
        return;
    }
    auto* w = lookupWindow<TGisMTCisHistoryForm>();
    w->SetOrgID(markingGuiNum(Value("ID_PARENT_ORG")));
    w->show();
    w->EditCIS()->setText(code);
    w->BtnOpen->click();
}

void TCheckMarksInStoragesForm::GisMTCheckMark()
{
    if (!CheckTableHasRows()) return;
    const QString code = markingGuiText(Value("BARCODE"));
    if (code.isEmpty()) CreateHintW(QStringLiteral("Не указана марка"));
    // The query window is reached through a replaceable callable; when none is set, nothing opens.
    if (ShowGisMTQueryMark()) ShowGisMTQueryMark()(code, markingGuiNum(Value("ID_PARENT_ORG")));
}

void TCheckMarksInStoragesForm::EditGoodsCard()
{
    if (!TableOpen() || Table()->IsEmpty()) {
        CreateHintW(QStringLiteral("Накладная не открыта, либо пуста."));
        return;
    }
    // Repeats the check made when the menu was built, so the command is also guarded when it is
    // called in another way.
    if (!CheckAccessRight(QStringLiteral("REF:GOODS:EDIT"))) return;
    try {
        Tk5RefElementGoods e;
        e.SetIDInt(markingGuiNum(Value("ID_GOODS")));
        e.UpdateDialog();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Adds to the selection the rows that have a box number, no SGTIN, a last document other than 912
// and a status other than 7. Earlier selections stay, and a matching row that was already selected
// is counted again. The result is the number of matches, 0 for an empty list.
int TCheckMarksInStoragesForm::SelectUnsentSSCC()
{
    if (!CheckTableHasRows()) return 0;
    TClientDataSet* t = Table();
    const QString keep = CurrentKey();
    int n = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    t->DisableControls();
    for (t->First(); !t->Eof(); t->Next()) {
        if (markingGuiText(Value("BOXNUMBER")).isEmpty() || !markingGuiText(Value("SGTIN")).isEmpty()) continue;
        if (markingGuiText(Value("IO_LAST_DOC_TYPE")) == QStringLiteral("912") || markingGuiNum(Value("IO_STATUS")) == 7) continue;
        Selection->SetIsSelected(CurrentKey(), true);
        ++n;
    }
    // As in SGTINList, the cursor is restored before the controls are enabled, so neither the walk
    // nor the return to the starting row reloads the status window.
    LocateKey(keep);
    t->EnableControls();
    QApplication::restoreOverrideCursor();
    CreateHintI(QStringLiteral("Найдено позиций: ") + QString::number(n));
    return n;
}

void TCheckMarksInStoragesForm::BtnChangeAcceptClick()
{
    if (!CheckTableHasRows()) return;
    QStringList questions;
    const int status = int(markingGuiNum(Value("IO_STATUS")));
    // Statuses 5 and 6 put an extra question in front of the usual one, with the word for
    // "received" at 5 and "formed" at 6. Other statuses lead to a single question.
    if (status == 5 || status == 6)
        questions << QStringLiteral("Подтверждение уже ") + (status == 6 ? QStringLiteral("сформировано") : QStringLiteral("получено")) +
                         QStringLiteral(" для выбранного товара") + QStringLiteral("\r\n") + QStringLiteral("Продолжить?");
    const Variant sent = Value("SENT_TYPE");
    // The types follow each other in a cycle: null leads to direct acceptance, 0 to reverse
    // acceptance, and any other value back to unspecified. Only the wording is chosen here.
    // ChangeAcceptType gets the table, the key and the questions but not the new value, so this
    // order must agree with the change it makes.
    const QString target = sent.IsNull() ? QStringLiteral("Прямой акцепт")
                           : sent.ToInt64() == 0 ? QStringLiteral("Обратный акцепт")
                                                 : QStringLiteral("Не указано");
    questions << QStringLiteral("Установить типа акцепта на \"") + target + QStringLiteral("\"?");
    ChangeAcceptType(QStringLiteral("in_invoices_marks"), markingGuiNum(Value("ID_IN_INVOICES_MARKS")), questions);
}

void TCheckMarksInStoragesForm::ActionPrintExecute()
{
    // Only a closed table is refused; an open but empty list still goes to the report.
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    // The manager lives on the stack and works on the form's own table, so RunReport has to finish
    // with both before it returns.
    TRepoManager m(this);
    m.GroupName = QStringLiteral("МаркиПриходы");
    m.DataSet = Table();
    const TInMarksFilter f = Filter();
    // A date that isn't set goes to the report as 0, so a report has to read 0 as no limit and not
    // as a day.
    m.SetVariable(QStringLiteral("VarMinDate"), Variant::FromDateTime(f.MinDate.isValid() ? QDateToDateTime(f.MinDate) : 0));
    m.SetVariable(QStringLiteral("VarMaxDate"), Variant::FromDateTime(f.MaxDate.isValid() ? QDateToDateTime(f.MaxDate) : 0));
    m.SetVariable(QStringLiteral("VarStorage"), Variant(f.Storage));
    m.SetVariable(QStringLiteral("VarOrg"), Variant(f.Org));
    m.SetVariable(QStringLiteral("VarStorageName"), Variant(StorageElement ? StorageElement->AsString(QStringLiteral("NAME")) : QString()));
    m.SetVariable(QStringLiteral("VarOrgName"), Variant(OrgElement ? OrgElement->AsString(QStringLiteral("NAME")) : QString()));
    // The filters from here on are passed as the texts now shown in the combo boxes, not as their
    // codes, so rewording an item changes what the report receives.
    m.SetVariable(QStringLiteral("VarFilterIOStatus"), Variant(EditIOStatus->currentText()));
    m.SetVariable(QStringLiteral("VarFilterIsMarking"), Variant(EditIsMarking->currentText()));
    m.SetVariable(QStringLiteral("FilterMarksGroups"), Variant(EditMarksGroups->currentText()));
    m.SetVariable(QStringLiteral("FilterMarksSSCC"), Variant(EditMarksSSCC->currentText()));
    // The hook set in buildActions runs the report by default. A replacement gets the manager with
    // its variables already filled, and an empty hook means no print.
    if (RunReport) RunReport(m);
}
