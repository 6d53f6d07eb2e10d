// The outgoing invoice window's print menu, print packets, receipt order,
// after-print scripts and the fiscal receipt of the till's register.
#include "docs_out/gui/OutInvoiceForm.h"

#include "cash/CashRegister.h"
#include "cash/PrihOrd.h"
#include "core/UserErrors.h"
#include "core/CommandLine.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "core/Wait.h"
#include "core/gui/Prompts.h"
#include "docs_common/EmptyDateEdit.h"
#include "datamodule/DataModule.h"
#include "datamodule/Numbering.h"
#include "datamodule/Statements.h"
#include "docs_common/AdvInfo.h"
#include "goods/Summary.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "scripting/ProgramObjects.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {
// The print items, their captions and the rights that enable them.
struct TPrintItem {
    // Also the object name of the menu action and the key PrintMenuItem hands to
    // OutPrintMenuPaper. A new or renamed entry needs a matching paper there, otherwise the click
    // does nothing.
    const char* Name;
    const char* Caption;
    const char* Right;
    // A second right demanded on top of the first, or null when one is enough. The receipt order,
    // for example, needs both MONEYS:PAY and OPER:IN_INVOICES:PRINT.
    const char* Right2;
};
const TPrintItem kPrintItems[] = {
    {"NpPrintNaklad", "Накладная", "OPER:OUT_INVOICES:PRINT:INVOICE", nullptr},
    {"NPrintNaklad2", "Накладная (вторая форма)", "OPER:OUT_INVOICES:PRINT:INVOICE", nullptr},
    {"NFactura", "Счет-фактура", "OPER:OUT_INVOICES:PRINT:FACTURA", nullptr},
    {"NPrintProtocol", "Протокол согласования цен", "OPER:OUT_INVOICES:PRINT:PROTOCOL", nullptr},
    {"NPrintProtocolIsLiveNeed", "Протокол согласования цен (только ЖНВЛС)", "OPER:OUT_INVOICES:PRINT:PROTOCOL", nullptr},
    {"NPrintReestr", "Реестр цен", "OPER:OUT_INVOICES:PRINT:REGISTRY", nullptr},
    {"NPrintRegister", "Лист регистрации", "OPER:OUT_INVOICES:PRINT:REGISTRY1", nullptr},
    {"NPrintPril", "Приложение", "OPER:OUT_INVOICES:PRINT:PRIL", nullptr},
    {"NPrintShet", "Счет на оплату", "OPER:OUT_INVOICES:PRINT:SHET", nullptr},
    {"NPrintPrihOrd", "Приходный ордер", "MONEYS:PAY", "OPER:IN_INVOICES:PRINT"},
    {"NPrintNaklCheck", "Товарный чек", "OPER:OUT_INVOICES:PRINT:PAY_CHECK", nullptr},
    {"NPrintNaklFinance", "Накладная по источникам финансирования", "OPER:OUT_INVOICES:PRINT:INVOICE", nullptr},
};

// Null while there is no data module, so callers have to test the result before using it.
TMyDBIniFile* sharedIni() { return DM() ? DM()->Ini() : nullptr; }

// Raises the packet depth for its lifetime.
struct TPacketDepth {
    // Refers to the form's own counter, so the increase is taken back on each way out of a packet,
    // exceptions included. After-print scripts see the counter as VARPacketPrinting.
    int& Depth;
    explicit TPacketDepth(int& D) : Depth(D) { ++Depth; }
    ~TPacketDepth() { --Depth; }
};
}  // namespace

void TOutInvoiceForm::buildPrintMenus()
{
    // The tool bar must already exist under this name and hold ActionDivNakl, before which the
    // buttons go. Without the bar no menu is made, and updatePrintItems then returns at its first
    // check.
    auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBarButtons"));
    if (!bar) return;
    // The default report runner. runPaper goes through this member, so another runner has to be
    // assigned after this point.
    RunReport = [](TRepoManager& M, int Mode) { M.Execute(Mode); };

    MenuPrint = new QMenu(this);
    MenuPrint->setObjectName(QStringLiteral("MenuPrint"));
    ActionPrintPacket = MenuPrint->addAction(QStringLiteral("Печать пакета документов"), this, [this] { ActionPrintPacketExecute(); });
    ActionPrintPacket->setObjectName(QStringLiteral("N34"));
    ActionPrintCennik = MenuPrint->addAction(QStringLiteral("Ценники, стеллажки, штрих-коды"), this, [this] { ActionPrintCennikExecute(); });
    ActionPrintCennik->setObjectName(QStringLiteral("NCennikPrint"));
    MenuPrint->addSeparator();
    for (const TPrintItem& i : kPrintItems) {
        const QString name = QString::fromLatin1(i.Name);
        QAction* a = MenuPrint->addAction(QString::fromUtf8(i.Caption), this, [this, name] { PrintMenuItem(name); });
        a->setObjectName(name);
    }
    SpButtonPrintOtherDoc = new QToolButton(this);
    SpButtonPrintOtherDoc->setObjectName(QStringLiteral("SpButtonPrintOtherDoc"));
    SpButtonPrintOtherDoc->setText(QStringLiteral("Печать"));
    SpButtonPrintOtherDoc->setPopupMode(QToolButton::InstantPopup);
    SpButtonPrintOtherDoc->setMenu(MenuPrint);
    bar->insertWidget(ActionDivNakl, SpButtonPrintOtherDoc);

    PMPrintCash = new QMenu(this);
    PMPrintCash->setObjectName(QStringLiteral("PMPrintCash"));
    NPrintCash = PMPrintCash->addAction(QStringLiteral("Печать чека"), this, [this] { PrintCash(true, false); });
    NPrintCash->setObjectName(QStringLiteral("NPrintCash"));
    NPrintCashCorrection = PMPrintCash->addAction(QStringLiteral("Печать чека коррекции"), this, [this] { PrintCash(true, true); });
    NPrintCashCorrection->setObjectName(QStringLiteral("NPrintCashCorrection"));
    BtnPrintCash = new QToolButton(this);
    BtnPrintCash->setObjectName(QStringLiteral("BtnPrintCash"));
    BtnPrintCash->setText(QStringLiteral("Чек"));
    BtnPrintCash->setToolTip(QStringLiteral("Печать кассового чека"));
    BtnPrintCash->setPopupMode(QToolButton::InstantPopup);
    BtnPrintCash->setMenu(PMPrintCash);
    // Each insertion lands directly before ActionDivNakl, so the call order gives the order on
    // screen: print button, receipt button, separator.
    bar->insertWidget(ActionDivNakl, BtnPrintCash);
    bar->insertSeparator(ActionDivNakl);
    updatePrintItems();
}

// Print items work on the document as stored: a changed document prints nothing.
void TOutInvoiceForm::updatePrintItems()
{
    if (!MenuPrint) return;
    const bool ready = IsOpened() && !DocIsChanged();
    // The button itself depends on rights alone, so its menu still opens for a changed document
    // with the items below disabled. The price-tag item is not switched here: its handler passes
    // the changed flag to a check of its own when it runs.
    SpButtonPrintOtherDoc->setEnabled(CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ")) &&
                                      CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:PRINT")));
    for (const TPrintItem& i : kPrintItems)
        if (QAction* a = MenuPrint->findChild<QAction*>(QString::fromLatin1(i.Name)); a)
            a->setEnabled(ready && CheckAccessRight(QString::fromLatin1(i.Right)) &&
                          (!i.Right2 || CheckAccessRight(QString::fromLatin1(i.Right2))));
    ActionPrintPacket->setEnabled(ready && CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:PRINT:PRINTPACKET")));
    BtnPrintCash->setEnabled(PrintCashEnabled());
}

bool TOutInvoiceForm::PrintCashEnabled() const
{
    return FDoc->IsOpened() && !FDoc->DocIsChanged && CashScriptConfigured() &&
           CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:PRINTCASH"));
}

// ---------------------------------------------------------------------------

TOutInvoicePrintHeader TOutInvoiceForm::PrintHeader()
{
    // Most IDs below come from the document's header while numbers and texts come from the edit
    // boxes. Copying the window into the document first keeps the two halves in step.
    headerToDocument();
    const TOutInvoiceHeader& d = FDoc->Header;
    TOutInvoicePrintHeader h;
    h.ID = FDoc->ActiveID();
    h.DateDoc = d.DateDoc;
    h.TimeDoc = d.TimeDoc;
    h.NumberDoc = EditNumberDoc->text();
    h.NumberDocExt = EditNumberDocExt->text();
    h.NumberFact = EditNumberFact->text();
    h.InfoPreq = EditInfoPreq->text();
    h.PayDeadline = SROKEdit->Value();
    h.IdStorage = d.IdStorage;
    h.IdOrg = d.IdOrgs;
    h.IdConsignee = d.IdConsignee;
    h.IdManager = d.IdAgent;
    h.IdReason = d.IdDocReasons;
    h.IdUser = d.IdUser;
    h.IdOrgsAccounts = d.IdOrgsAccounts;
    h.IdContracts = d.IdContracts;
    h.OrgAdv = EditOrgAdv->text();
    h.StorageAdv = EditStorageAdv->text();
    h.ReasonAdv = EditDocReasonAdv->text();
    h.SentTypeOrg = LabSentTypeORG ? LabSentTypeORG->text() : QString();
    h.CntMarks = LabCntMarks ? LabCntMarks->text() : QString();
    const TOutInvoiceDocument::TTotals t = FDoc->Totals();
    h.CntMarking = QString::number(t.MarkedUnits.ToDouble());
    h.CntMarkingRows = QString::number(t.MarkedRows);
    // The summary object's total is preferred, and the total computed from the rows serves when
    // there is no such object.
    h.Summary = thSummary ? thSummary->GetSummaryOut() : t.Summary;
    for (TAdvInfoToolBar* bar : AdvInfoToolBars(this)) {
        Variant v;
        GetAdvInfoValue(this, int32_t(bar->ID), v);
        h.AdvInfo.append({bar->ID, v});
    }
    return h;
}

// Called back by the report manager during a run started in runPaper, which has usually filled
// CDSPrint already. It refreshes the rows, then sets the report variables by name from PrintHeader
// and the database lookups.
void TOutInvoiceForm::NeedRepoData(TRepoManager* Manager)
{
    // Fresh rows in the same fields: the report is bound to them already.
    if (CDSPrint.Active()) {
        CDSPrint.EmptyDataSet();
        CopyTableToCDS(&CDSPrint, &FDoc->TaThis, false, true);
        CDSPrint.First();
    } else {
        CopyDataSetToCDS(&CDSPrint, &FDoc->TaThis);
    }
    const TReportVariables v = OutInvoiceReportVariables(PrintHeader(), DbOutPrintLookup(DM()));
    for (auto it = v.cbegin(); it != v.cend(); ++it) Manager->SetVariable(it.key(), it.value());
}

void TOutInvoiceForm::NeedRepoPrihData(TRepoManager* Manager)
{
    // Declared outside the try block because the last line of the method reports its ID after a
    // cancelled dialog or an error as well.
    TPrihOrder order;
    const TDateTime dateDoc = QDateToDateTime(EditDateDoc->date());
    try {
        TMyDBIniFile* ini = sharedIni();
        // The invoice-factura number has to be made before the order data is gathered, as
        // FacturaNumber below is read from the same edit box.
        if (ini && ini->AutoGenFactura() && EditNumberFact->text().trimmed().isEmpty()) GetNewFactura();
        order = FindPrihOrder(DM(), FDoc->ActiveID());
        TDateTime date = order.ID != 0 ? order.DateDoc : dateDoc;
        QString number = order.NumberDoc;
        // A stored order keeps its own number. A new number is requested only when the invoice has
        // no order yet and the settings do not switch numbering off; with it switched off, the
        // dialog starts with the number the empty order has.
        if (order.ID == 0 && !(ini && ini->PrihOrdNotNum())) {
            TNewDocNumberRequest r;
            r.Type = dtInPayment;
            r.ReasonID = EditDocReason->currentData().toLongLong();
            r.DateDoc = dateDoc;
            r.StorageID = storageID();
            number = GetNewDocNumber(DM()->UIBDB(), nullptr, ini, r);
        }
        bool ok;
        if (PrihOrdDialog) {
            ok = PrihOrdDialog(date, number);
        } else {
            TNewPrihOrdForm dlg(this);
            dlg.EditDate->setDate(DateTimeToQDate(date));
            dlg.EditNomer->setText(number);
            ok = dlg.exec() == QDialog::Accepted;
            number = dlg.EditNomer->text().trimmed();
        }
        if (ok) {
            // runPaper refreshes the summary only while FAutoShowSumma is off. This covers the
            // other case, and a form that has no summary object yet, before the sums are read.
            if (!thSummary || FAutoShowSumma) ShowSummary();
            TPrihOrderData d;
            d.InvoiceID = FDoc->ActiveID();
            d.IdStorage = storageID();
            d.IdOrg = orgID();
            d.NameStorage = EditStorage->text();
            d.NameOrg = EditOrg->text();
            d.Number = number;
            d.DateDoc = dateDoc;
            d.Summary = thSummary ? thSummary->GetSummaryOut() : FDoc->Totals().Summary;
            d.NDS = thSummary ? thSummary->GetSummaryNDSOUT() : FDoc->Totals().SummaryNDS;
            d.InvoiceNumber = EditNumberDoc->text();
            d.FacturaNumber = EditNumberFact->text();
            // The ID goes in as found, zero meaning that the invoice had no order, and the ID that
            // comes back is the one the report receives.
            order.ID = StorePrihOrder(DM(), order.ID, d);
            // What the order window prints, so one printed form serves both.
            TPrihOrdData printed;
            printed.Date = dateDoc;
            printed.Number = number;
            printed.Storage = d.IdStorage;
            printed.StorageText = d.NameStorage;
            printed.Agent = d.IdOrg;
            printed.AgentText = d.NameOrg;
            printed.Summa = d.Summary;
            printed.NDS = d.NDS;
            printed.Osnov = PrihOrderReasonText(d);
            for (const auto& [name, value] : PrihOrdReportVariables(printed)) Manager->SetVariable(name, value);
        }
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral("Не могу обработать приходные ордера"));
    }
    // Set outside the try block, so the report finds these three even when the user cancelled or
    // storing the order failed; neither case stops the print.
    Manager->SetVariable(QStringLiteral("VarDateDoc"), Variant::FromDateTime(dateDoc));
    Manager->SetVariable(QStringLiteral("VarNumberDoc"), Variant(EditNumberDoc->text()));
    Manager->SetVariable(QStringLiteral("ID"), Variant(order.ID));
}

// Shared by the scripts run after a printed paper and after a cash receipt. It passes the
// document's values in as VAR variables, runs the script and reads back what the script may
// change. WithSave marks the paper case: then Manager is handed over and the script can ask for a
// save. The cash case passes a null Manager and gets neither.
void TOutInvoiceForm::runAfterScript(const QString& FileName, TRepoManager* Manager, bool WithSave, const QString& ErrorHeader)
{
    if (FileName.trimmed().isEmpty()) return;
    try {
        TMyFastScript s;
        s.LoadFromFile(FileName);
        // A script that does not compile reports its own error and is not run; ErrorHeader is used
        // for exceptions.
        if (!s.Compile()) {
            s.HintErrorStr();
            return;
        }
        const auto set = [&s](const char* n, const char* t, const Variant& v) { s.SetVariable(QLatin1String(n), QLatin1String(t), v); };
        if (WithSave) {
            set("VARInvoiceType", "integer", Variant(1));
            set("VARIsInInvoice", "boolean", Variant(false));
            set("VARIsOutInvoice", "boolean", Variant(true));
            set("VARPacketPrinting", "integer", Variant(PacketPrinting));
            set("VARRepoManager", "TREPOMANAGER", Variant::FromObject(ScriptObjectOf(Manager)));
        }
        set("VARDATE_DOC", "tdatetime", Variant::FromDateTime(QDateToDateTime(EditDateDoc->date())));
        set("VARTIME_DOC", "tdatetime", Variant::FromDateTime(FDoc->Header.TimeDoc));
        set("VARNUMBER_DOC", "integer", Variant(EditNumberDoc->text().trimmed().toInt()));
        set("VARID_STORAGE", "int64", Variant(storageID()));
        set("VARID", "int64", Variant(FDoc->ActiveID()));
        set("VARForm", "TForm", Variant::FromObject(ScriptObjectOf(this)));
        set("VARSender", "TObject", Variant::FromObject(WithSave ? ScriptObjectOf(Manager) : nullptr));
        // Each additional-info ID gets its own variable, so ID 3 becomes VARAdvInfo_3. The same
        // list drives the write-back below, which keeps reading and writing on the same set.
        const TVariantDynArray types = DM()->Statements().QueryValuesRows(QStringLiteral("select id from out_invoices_adv_names order by id"));
        for (const Variant& t : types) {
            Variant v;
            GetAdvInfoValue(this, int32_t(t.ToInt64()), v);
            s.SetVariable(QStringLiteral("VARAdvInfo_") + t.ToString(), QStringLiteral("variant"), v);
        }
        // The current wish to save goes in as the starting value. In a packet, if the script after
        // the first paper sets it to true and the one after the second leaves it alone, it is
        // still true at the end.
        if (WithSave) set("VARNeedSave", "boolean", Variant(AfterPrintNeedSave));
        set("VARNeedChangeParams", "boolean", Variant(false));
        s.Execute();
        // An error during the run is left in ErrorMsg. Throwing it here skips the read-back, so a
        // half-finished script changes neither the save flag nor the additional info.
        if (!s.ErrorMsg.isEmpty()) throw Exception(s.GetErrorString());
        if (WithSave) AfterPrintNeedSave = s.GetVariable(QStringLiteral("VARNeedSave")).ToBool();
        // Changes the script makes to the VARAdvInfo_ variables reach the form only if it also
        // sets this flag. They are then unsaved edits of the document.
        if (s.GetVariable(QStringLiteral("VARNeedChangeParams")).ToBool()) {
            for (const Variant& t : types)
                SetAdvInfoValue(this, int32_t(t.ToInt64()), s.GetVariable(QStringLiteral("VARAdvInfo_") + t.ToString()));
            SetDocIsChanged(true);
        }
    } catch (const Exception& e) {
        ShowUserError(e, ErrorHeader);
    }
}

void TOutInvoiceForm::RepoManagerAfterPrint(TRepoManager* Manager)
{
    TMyDBIniFile* ini = sharedIni();
    // An empty file name, whether from the settings or because there are none, makes the call
    // return without doing anything.
    runAfterScript(ini ? ini->ScriptInvoiceAfterPrint() : QString(), Manager, true,
                   QStringLiteral("Ошибка при выполнении скрипта после печати накладных"));
}

void TOutInvoiceForm::CashAfterPrint()
{
    TMyDBIniFile* ini = sharedIni();
    runAfterScript(ini ? ini->ScriptInvoiceAfterPrintCash() : QString(), nullptr, false,
                   QStringLiteral("Ошибка при выполнении скрипта после печати чека из накладной"));
}

// ---------------------------------------------------------------------------

void TOutInvoiceForm::runPaper(const TOutPrintPaper& Paper, TRepoManager& Manager, int Mode)
{
    // The printed sum is taken from the summary object, which may lag behind the rows while
    // automatic totals are off.
    if (!FAutoShowSumma) ShowSummary();
    TMyDBIniFile* ini = sharedIni();
    // A number is made only if the paper needs one, the settings allow it and the box is still
    // blank. This comes before the run because the report data is read from that box.
    if (Paper.NeedsFactura && ini && ini->AutoGenFactura() && EditNumberFact->text().trimmed().isEmpty()) GetNewFactura();
    Manager.GroupName = Paper.GroupName;
    Manager.AdvancedName = Paper.AdvancedName;
    // The receipt order works on the document's own rows and has a data callback of its own.
    // AfterPrint is cleared explicitly because PrintPacket reuses one manager for several papers,
    // and the handler of the previous paper would otherwise still fire.
    if (Paper.ReceiptOrder) {
        Manager.DataSet = &FDoc->TaThis;
        Manager.OnNeedData = [this](TRepoManager* m) { NeedRepoPrihData(m); };
        Manager.AfterPrint = {};
    } else {
        // The manager binds the rows before it asks for data.
        CopyDataSetToCDS(&CDSPrint, &FDoc->TaThis);
        Manager.DataSet = &CDSPrint;
        Manager.OnNeedData = [this](TRepoManager* m) { NeedRepoData(m); };
        Manager.AfterPrint = [this](TRepoManager* m) { RepoManagerAfterPrint(m); };
    }
    for (const auto& [name, value] : Paper.Variables) Manager.SetVariable(name, value);
    if (RunReport) RunReport(Manager, Mode);
    else Manager.Execute(Mode);
}

void TOutInvoiceForm::PrintMenuItem(const QString& Item)
{
    const TOutPrintPaper paper = OutPrintMenuPaper(Item);
    if (paper.GroupName.isEmpty()) return;
    // Reset before the run, since the after-print script may set it while the report executes.
    AfterPrintNeedSave = false;
    {
        // The block destroys the manager before a save can begin, so no report is still bound to
        // the rows at that moment.
        TRepoManager m(this);
        runPaper(paper, m, 0);
    }
    if (AfterPrintNeedSave && ActionSave->isEnabled()) ActionSaveExecute();
}

// Prints one invoice form with a manager of its own; PrintPacket uses it for the two invoice
// types. It neither resets AfterPrintNeedSave nor acts on it, so a save requested by the script is
// left to the caller.
void TOutInvoiceForm::PrintNaklad(const QString& AdvancedName, int Mode, int Copies, int ReportType, const QString& ReportName)
{
    TRepoManager m(this);
    m.CurrentReportName = ReportName;
    m.CurrentReportType = TReportTypes(ReportType);
    m.Copies = Copies;
    m.PrinterName = FPacketPrinter;  // a packet's printer while a packet prints
    // Starts from the paper of the plain invoice item and replaces just the variant, for example
    // "Var2" for the second form.
    TOutPrintPaper p = OutPrintMenuPaper(QStringLiteral("NpPrintNaklad"));
    p.AdvancedName = AdvancedName;
    runPaper(p, m, Mode);
}

void TOutInvoiceForm::PrintPacket(QList<TPrintPacketRow> Rows, const QString& Printer, bool Preview, int64_t PacketID)
{
    TPacketDepth depth(PacketPrinting);
    AfterPrintNeedSave = false;
    // Rows passed in take precedence, and the stored packet is read by PacketID only when the list
    // is empty.
    if (Rows.isEmpty()) Rows = ReadPrintPacketRows(DM(), PacketID);
    if (Rows.isEmpty()) {
        CreateHintW(QStringLiteral("Набор печатных форм пуст!"), QStringLiteral(" "));
        return;
    }
    FPacketPrinter = Printer;
    // PrintNaklad takes its printer from FPacketPrinter. Clearing it in a destructor keeps an
    // exception in the middle of a packet from leaving this printer set for later single prints.
    struct TClear {
        QString& P;
        ~TClear() { P.clear(); }
    } clear{FPacketPrinter};
    TRepoManager m(this);
    m.PrinterName = Printer;
    TMyDBIniFile* ini = sharedIni();
    for (const TPrintPacketRow& row : Rows) {
        // The caption carries both the report type, as a prefix, and the report name, so it is
        // split into the two here.
        const TReportTypes type = GetReportTypeFromCaption(row.Caption);
        const QString name = StripReportTypePrefix(row.Caption);
        // A row without a report name runs in mode 0, as the menu items do, even when a preview
        // was asked for. A named report gets 2 for a preview and 1 otherwise.
        const int mode = name.isEmpty() ? 0 : Preview ? 2 : 1;
        // Types 1 and 2 are the two invoice forms and go through PrintNaklad with a separate
        // manager. The other types share m, which is why its name, type and copies are set again
        // for each of those rows.
        if (row.DocType == 1 || row.DocType == 2) {
            PrintNaklad(row.DocType == 2 ? QStringLiteral("Var2") : QString(), mode, row.Copies, int(type), name);
            continue;
        }
        const TOutPrintPaper paper = OutPrintPacketPaper(row.DocType, ini && ini->AutoGenFactura());
        // A type with no paper is skipped and the rest of the packet goes on.
        if (paper.GroupName.isEmpty()) continue;
        m.CurrentReportName = name;
        m.CurrentReportType = type;
        m.Copies = row.Copies;
        runPaper(paper, m, mode);
    }
    // One save after the whole packet, if a script asked for it, so the document does not change
    // between papers.
    if (AfterPrintNeedSave && ActionSave->isEnabled()) ActionSaveExecute();
}

void TOutInvoiceForm::ActionPrintPacketExecute()
{
    if (!CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:PRINT:PRINTPACKET"))) {
        CreateHintE(QStringLiteral("Запрещена пакетная печать данному пользователю"));
        return;
    }
    TPrintNakladPacketForm f(this);
    f.SetInvType(1);
    f.SetEditEnabled(CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:PRINT:PRINTPACKET:EDIT")));
    const int64_t consignee = FConsigneeRef ? FConsigneeRef->IDInt() : 0;
    // The consignee's fixed packet, else the buyer's, else the one used last.
    if (EditConsignee->isEnabled() && consignee != 0) f.SetCurrOrg(consignee);
    // A zero current ID means the step before found no packet, so each fallback runs only while
    // nothing has been chosen.
    if (f.GetCurrID() == 0) f.SetCurrOrg(orgID());
    const QString key = QStringLiteral("lastpacketid1");
    TAppIniFile* local = AppIniFile();
    if (f.GetCurrID() == 0 && local) f.SetCurrID(local->ReadString(QStringLiteral("TOutInvoiceForm"), key, QString()).toLongLong());
    const int res = PacketDialog ? PacketDialog(f) : f.exec();
    // The preview button closes the dialog with a result code of its own. It continues like an
    // acceptance and is passed on as the Preview argument below.
    if (res != QDialog::Accepted && res != PrintPacketPreview) return;
    QList<TPrintPacketRow> rows;
    for (const TPrintNakladPacketForm::TRow& r : f.Rows()) rows.append({r.DocType, r.VarName, r.Copies});
    if (rows.isEmpty()) {
        CreateHintW(QStringLiteral("Набор печатных форм пуст!"), QStringLiteral(" "));
        return;
    }
    const int64_t id = f.GetCurrID();
    // The choice is remembered unless it is merely the fixed packet of the organisation. With
    // fixed packet 7 and CurrOrgDown true, choosing 7 writes nothing, while choosing 9 stores "9"
    // for next time.
    if (id != 0 && local && (f.FixedID() == 0 || id != f.FixedID() || !f.CurrOrgDown()))
        local->WriteString(QStringLiteral("TOutInvoiceForm"), key, QString::number(id));
    PrintPacket(rows, f.PrinterName(), res == PrintPacketPreview, id);
}

// ---------------------------------------------------------------------------

void TOutInvoiceForm::PrintCash(bool WithQuestion, bool Correction)
{
    if (WithQuestion && GetConfirm(QStringLiteral("Распечатать кассовый чек?")) != 1) return;
    TMyWait wait(QStringLiteral("Идет печать чека"));
    // Both refreshes come before the receipt is filled: the sums are read from the summary object
    // and the discount from the document's header.
    ShowSummary();
    headerToDocument();
    TMyDBIniFile* ini = sharedIni();
    TAppIniFile* local = AppIniFile();
    TOutCashReceipt r;
    r.ID = FDoc->ActiveID();
    r.DateDoc = QDateToDateTime(EditDateDoc->date());
    r.Summary = thSummary ? thSummary->GetSummaryOut() : FDoc->Totals().Summary;
    const Currency full = thSummary ? thSummary->GetSummaryOut1() : Currency();
    // A zero full sum, which is also what a missing summary object gives, means there is no
    // separate figure, so the receipt total is used. With a total of 950, a full sum of 0 gives
    // 950 and one of 1000 gives 1000.
    r.SummaryWithoutDiscount = full == Currency() ? r.Summary : full;
    r.Discount = FDoc->Header.DiscountPercent;
    r.ClientName = EditOrg->text();
    r.ClientID = orgID();
    r.AddInfo = EditDocReasonAdv->text();
    r.Email = EditOrgAdv->text();
    r.Reason = EditDocReason->currentData().toLongLong();
    r.Rows = &FDoc->TaThis;
    r.UserName = CurrentUser().UserName;
    r.UserID = CurrentUser().ID();
    // Questions, errors, the script, the device and the settings reach the receipt code through
    // this structure. Where settings are missing, the lookups answer 0 instead of failing.
    TOutCashHost host;
    host.Ask = [](const QString& q) { return GetConfirm(q) == 1; };
    host.Error = [](const QString& t, int sec) { CreateHintE(t, QStringLiteral(" "), sec); };
    host.Script = [] { return GetCashScript(); };
    host.Device = [] { return CashCheckDevice(); };
    host.ReasonFor = [ini](const QString& c, const QString& p) { return ini ? ini->DocReasonFor(c, p) : 0; };
    host.SectionFor = [local](const QString& c, const QString& p) { return local ? local->OtdelFor(c, p) : 0; };
    host.DefaultSkPercent = ini ? ini->DocReasonPercent(QStringLiteral("DefaultSk"), QString()) : 0;
    host.TaxType = local ? local->CashTaxTypeDefault() : 0;
    host.ScriptConfigured = CashScriptConfigured();
    const TOutCashResult res = PrintOutInvoiceCash(DM(), r, Correction, host);
    // The numbers of a correction receipt are not carried into the invoice.
    if (res.Printed && !res.Correction) {
        if (r.ID != 0) {
            // The numbers went into the stored document: reread it, so a later
            // save neither loses them nor takes the row for another user's change.
            OpenInvoice(0, r.ID);
        } else {
            // With ID 0 there is no stored invoice to reread, so the numbers are kept in the
            // header in memory, and the changed mark lets the next save write them.
            TOutInvoiceHeader& h = FDoc->Header;
            const TOutCashNumbers& n = res.Numbers;
            h.CashSerialNum = n.SerialNum;
            h.CashSession = n.Session;
            h.CashNumberDoc = n.NumberDoc;
            h.CashSerialNumberFN = n.SerialNumberFN;
            h.CashRegNumberFN = n.RegNumberFN;
            h.CashNumberDocFN = n.NumberDocFN;
            h.CashSignDocFN = n.SignDocFN;
            SetDocIsChanged(true);
        }
    }
    // Runs after the numbers have reached the document, so the script works with the updated
    // invoice. Correction receipts come here too.
    if (res.Printed) CashAfterPrint();
}
