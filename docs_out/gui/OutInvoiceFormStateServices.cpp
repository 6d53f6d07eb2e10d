// The state systems from the invoice: "МДЛП обмен", "ГИС ?", "Из поздних..",
// "-> в ЕГАИС" (also in the export menu) and "Чек в ЕГАИС". The window only
// wires the buttons to the commands of TOutInvoiceStateCommands.
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/ComponentUtils.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MessageForms.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QToolBar>

namespace {
// Used both to test whether the window class is registered and to create the window, so the two
// checks cannot drift apart.
const QString kEgaisFormClass = QStringLiteral("TShowEgaisDocParamsForm");

// One filled filter is enough. A missing data module or settings object counts as no filter, which
// hides both EGAIS buttons.
bool egaisFilterSet()
{
    TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr;
    return ini && (!ini->FilterNNEgais().isEmpty() || !ini->FilterNNEgaisBeer().isEmpty());
}
}  // namespace

void TOutInvoiceForm::buildStateCommands(QToolBar* Bar)
{
    // Action is a reference to the form's member, so the member is set before the handler can run.
    // The action and its tool button get separate object names, since the button is a widget the
    // toolbar makes itself.
    auto add = [&](QAction*& Action, const char* Caption, const char* Hint, const char* Name, const char* Button,
                   std::function<void()> Run) {
        Action = Bar->addAction(QString::fromUtf8(Caption), this, std::move(Run));
        Action->setObjectName(QString::fromLatin1(Name));
        Action->setToolTip(QString::fromUtf8(Hint));
        if (QWidget* b = Bar->widgetForAction(Action)) b->setObjectName(QString::fromLatin1(Button));
    };
    add(ActionLoadMarksFromLaterInvoices, "Из поздних..", "Копировать марки из более поздних накладных",
        "ActionLoadMarksFromLaterInvoices", "BtnLoadMarksFromLaterInvoices", [this] { ActionLoadMarksFromLaterInvoicesExecute(); });
    add(ActionMDLP, "МДЛП обмен", "Обмен данными с МДЛП", "ActionMDLP", "BtnMDLP", [this] { ActionMDLPExecute(); });
    add(ActionGisMTCheck, "ГИС ?", "Запрос статуса марок в ГИС МТ", "ActionGisMTCheck", "BtnGisMTCheck",
        [this] { ActionGisMTCheckExecute(); });
    add(ActionEGAIS, "-> в ЕГАИС", "Отправить данные в ЕГАИС", "ActionEGAIS", "BtnEgais",
        [this] { ActionEGAISExecute(ActionEGAIS); });
    add(ActionEGAISShowDataFromCheque, "Чек в ЕГАИС", "Показать данные чека в ЕГАИС", "ActionEGAISShowDataFromCheque",
        "NEGAISShowDataFromCheque", [this] { ActionEGAISShowDataFromChequeExecute(); });
    // Offered once the marking library put its functions (and the EGAIS window) in.
    ActionLoadMarksFromLaterInvoices->setVisible(bool(OutInvoiceStateHooks().LaterMarks));
    const bool egais = egaisFilterSet();
    ActionEGAIS->setVisible(egais && bool(OutInvoiceStateHooks().Egais));
    ActionEGAISShowDataFromCheque->setVisible(egais && FindProjectFormClass(kEgaisFormClass) != nullptr);
    MdlpServices = TOutMdlpServices::Default(DM()->UIBDB());
    GisMTServices = TOutGisMTServices::Default();
}

void TOutInvoiceForm::updateStateCommands()
{
    const bool open = IsOpened();
    for (QAction* a : {ActionMDLP, ActionGisMTCheck, ActionLoadMarksFromLaterInvoices}) a->setEnabled(true);
    ActionEGAIS->setEnabled(true);
    // An ActiveID of 0 means the invoice has not been saved, and there is then no document to
    // show.
    ActionEGAISShowDataFromCheque->setEnabled(ActionEGAISShowDataFromCheque->isVisible() && open && FDoc->ActiveID() != 0);
    // An open EGAIS window follows the document the window opened.
    if (auto* f = qobject_cast<TShowEgaisDocParamsForm*>(FShowEgaisDocParamsForm.data());
        f && open && FDoc->ActiveID() != 0 && f->ID_INVOICE() != FDoc->ActiveID())
        f->SetID_INVOICE(FDoc->ActiveID());
}

TOutStateUi TOutInvoiceForm::stateUi()
{
    TOutStateUi ui;
    ui.Confirm = [](const QString& Question, const QString& Extra) { return GetConfirm(Question, Extra); };
    ui.Alert = [](TMsgDlgType Kind, const QString& Text, const QString& Header, int Seconds) {
        switch (Kind) {
        case mtError: CreateHintE(Text, Header, Seconds); break;
        case mtInformation: CreateHintI(Text, Header, Seconds); break;
        // Warnings and any kind not listed above are shown as a warning hint.
        default: CreateHintW(Text, Header, Seconds); break;
        }
    };
    ui.ShowLog = [](const QString& Text, const QString& Caption) { ShowLogText(Text, Caption, true); };
    ui.MakeWait = [this](const QString& Text, bool CanStop) { return new TMyWait(Text, nullptr, this, CanStop); };
    return ui;
}

// A command never lets an error out into the event loop.
template <class F>
static void guarded(F Run)
{
    try {
        Run();
    } catch (const std::exception& e) {
        // The project's own exceptions carry a ready QString message; for other standard
        // exceptions what() is decoded as UTF-8.
        const auto* ex = dynamic_cast<const Exception*>(&e);
        CreateHintE(ex ? ex->Message() : QString::fromUtf8(e.what()));
    }
}

void TOutInvoiceForm::ActionMDLPExecute()
{
    guarded([this] {
        TOutInvoiceStateCommands c(*FDoc, stateUi());
        // Without local settings the second argument is false.
        c.MdlpExchange(MdlpServices, AppIniFile() && AppIniFile()->MDLPRRActive());
    });
    // Runs after guarded has returned, even when the exchange failed, so the grid and totals show
    // whatever the command managed to change.
    if (IsOpened()) {
        GridRSNakl->viewport()->update();
        ShowSummary();
    }
}

void TOutInvoiceForm::ActionGisMTCheckExecute()
{
    guarded([this] {
        // Declared before the command object, so the log is still alive when the commands that
        // write to it are destroyed.
        TLogFile log(QStringLiteral("Invoice_GisMTCheck"), 10000000);
        TOutInvoiceStateCommands c(*FDoc, stateUi());
        c.GisMTCheck(GisMTServices, &log);
    });
}

void TOutInvoiceForm::ActionLoadMarksFromLaterInvoicesExecute()
{
    guarded([this] {
        TOutInvoiceStateCommands c(*FDoc, stateUi());
        c.LoadLaterMarks(OutInvoiceStateHooks().LaterMarks);
    });
    if (IsOpened()) {
        // Passes the document's own flag through the window's setter, so the window's state
        // matches the document whether or not marks were copied.
        SetDocIsChanged(FDoc->DocIsChanged);
        ShowSummary();
    }
}

void TOutInvoiceForm::ActionEGAISExecute(QAction* Clicked)
{
    // An item picked from a menu becomes that menu's default. A null action or the toolbar's own
    // action changes nothing.
    if (Clicked && Clicked != ActionEGAIS) SetDefaultMenuItem(Clicked);
    QString reason = EditDocReason->currentText();
    // The addition follows a colon: "Sale" with "No. 5" gives "Sale:No. 5". With an empty addition
    // the reason goes alone, without the colon.
    if (!EditDocReasonAdv->text().isEmpty()) reason += QStringLiteral(":") + EditDocReasonAdv->text();
    guarded([this, &reason] {
        TOutInvoiceStateCommands c(*FDoc, stateUi());
        c.EgaisSend(OutInvoiceStateHooks().Egais, reason);
    });
}

void TOutInvoiceForm::ActionEGAISShowDataFromChequeExecute()
{
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта"), QStringLiteral(" "));
        return;
    }
    // The window is given the invoice by its ID, so an unsaved invoice is turned away with a
    // message.
    if (FDoc->ActiveID() == 0) {
        CreateHintW(QStringLiteral("Функция возможна только для сохраненных накладных"), QStringLiteral(" "));
        return;
    }
    // The window is created on first use and then reused. An object of another class is deleted
    // and the command ends quietly; deleting null does nothing.
    if (!FShowEgaisDocParamsForm) {
        QObject* o = CreateProjectForm(kEgaisFormClass, this);
        auto* f = qobject_cast<TShowEgaisDocParamsForm*>(o);
        if (!f) {
            delete o;
            return;
        }
        f->InvoiceType = itOutgoing;
        FShowEgaisDocParamsForm = f;
    }
    auto* f = qobject_cast<TShowEgaisDocParamsForm*>(FShowEgaisDocParamsForm.data());
    // An error while loading the document is reported by guarded, and the window is still shown
    // and raised afterwards.
    guarded([&] { f->SetID_INVOICE(FDoc->ActiveID()); });
    f->show();
    f->raise();
}
