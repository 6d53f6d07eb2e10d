// Commands of the register of incoming invoices that hand the list to
// others: the report variables of the list print, the automation scripts,
// packet printing and sending the invoices to an open document.
#include "docs_in/gui/InInvoicesListForm.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/PartnerForms.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "reports/gui/PrintPacketForms.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/Summary.h"
#include "reports/manager/RepoManager.h"
#include "core/CommandLine.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

namespace {
// A null editor gives 0, so an id variable is still filled when its control does not exist.
int64_t idOf(const QLineEdit* e) { return e ? DocsListEditID(e) : 0; }
}  // namespace

// Answers the report manager by reading the filter controls at the moment of printing, so a filter
// changed after the last load goes into the print as changed. Ids travel as decimal text beside a
// second variable with the visible name: an EditUser id of 15 becomes VARUserID "15", and its text
// becomes VARUserNAME.
void TInInvoicesListForm::RepoManager1NeedData(TRepoManager* Manager)
{
    const auto set = [Manager](const char* n, const Variant& v) { Manager->SetVariable(QString::fromLatin1(n), v); };
    set("VARMINDATE", Variant::FromDateTime(EditMinDate->Value()));
    set("VARMAXDATE", Variant::FromDateTime(EditMaxDate->Value()));
    set("VARUserID", Variant(QString::number(idOf(EditUser))));
    set("VARUserNAME", Variant(EditUser->text()));
    DocsListFilterVariables(set, EditStorage, ListStorages, EditOrg, ListOrgs, EditConsignor, ListConsignors, ListDocReasons);
    set("VAROrgFinance", Variant(QString::number(idOf(EditFinance))));
    set("VAROrgFinanceName", Variant(EditFinance->text()));
    set("VARCASHSERIALNUMBER", Variant(EditCashRosnSN->text()));
    set("VARCASHSESSION", Variant(EditCashRosnSession->text()));
    set("VARINFOPREQ", Variant(EditInfoPreq->currentText()));
    set("VARParentOrgList", Variant(DocsListCheckedIDs(ListParentOrgs)));
    set("VARParentORgNameList", Variant(DocsListCheckedNames(ListParentOrgs)));
    set("VARSort", Variant(EditOrder->currentText()));
    // A copy of the totals that lives as long as the report.
    auto* copy = new TSummary(Manager, thSummary->Caption(), SummaryEnumRates());
    // The copy is filled before its pointer becomes VARSummary, so the report reads finished
    // totals of its own and not the form's thSummary.
    thSummary->AssignTo(*copy);
    set("VARSummary", Variant::FromObject(copy));
}

void TInInvoicesListForm::AutomationItemClick(QAction* Item)
{
    DocsListRunScript(Item, FMainTable.get(), [&](const TDocsListScriptVar& set) {
        DocsListMainScriptVars(set, Item, FMainTable.get(), *this);
        // The same value goes out under two names, so a script may use either: with EditOrg at id
        // 42 both VarAgent and VarORG are 42. The consignor fills VarAgent2 and VarConsignor in
        // the same way.
        for (const char* n : {"VarAgent", "VarORG"}) set(n, "int64", Variant(idOf(EditOrg)));
        for (const char* n : {"VarAgentName", "VarORGName"}) set(n, "string", Variant(EditOrg->text()));
        for (const char* n : {"VarAgent2", "VarConsignor"}) set(n, "int64", Variant(idOf(EditConsignor)));
        for (const char* n : {"VarAgent2Name", "VarConsignorName"}) set(n, "string", Variant(EditConsignor->text()));
        set("VarStorageList", "string", Variant(DocsListCheckedIDs(ListStorages)));
        set("VarOrgList", "string", Variant(DocsListCheckedIDs(ListOrgs)));
        set("VarConsigneeList", "string", Variant(DocsListCheckedIDs(ListConsignors)));
        set("VarDocReasonList", "string", Variant(DocsListCheckedIDs(ListDocReasons)));
        set("RECNO", "integer", Variant(FMainTable->RecNo()));
        set("ID", "int64",
            Variant(FMainTable->IsEmpty() ? int64_t(0) : FMainTable->FieldByName(QStringLiteral("ID"))->AsLargeInt()));
    });
}

void TInInvoicesListForm::NPrintPacketClick()
{
    if (!CheckAccessRight(QStringLiteral("REPORTS:ININVOICESLIST:PRINT"))) return;
    if (!FMainTable || !FMainTable->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), windowTitle());
        return;
    }
    if (FMainTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), windowTitle());
        return;
    }
    TPacketBatchWindows w;
    w.Create = []() -> QWidget* { return CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr); };
    w.Print = [](QWidget* Form, const QString& Printer, int64_t Packet) {
        // Create hands back a plain QWidget, so the type is checked at run time. A null or foreign
        // window raises an exception here instead of a call through a null pointer.
        auto* f = dynamic_cast<TInInvoiceForm*>(Form);
        if (!f) throw Exception(QStringLiteral("Окно приходной накладной недоступно"));
        f->PrintPacket(nullptr, Printer, false, Packet);
        f->CloseInvoice(true);
    };
    QList<int64_t> docs;
    // Copied one by one because qint64 and int64_t can be different C++ types of the same width,
    // and a list of one does not convert to a list of the other.
    for (qint64 id : Documents()) docs << id;
    PrintPacketsOfDocuments(this, 0, objectName(), docs, w, MultiPrintDialog);
}

void TInInvoicesListForm::NAddToWayBillsClick()
{
    DocsListSendToDocument(
        FMainTable.get(), windowTitle(),
        [this] {
            QList<int64_t> docs;
            for (qint64 id : Documents()) docs << id;
            return docs;
        },
        []() -> TDocsListReceiver {
            // dest stays null when no form takes an invoice id, and the empty receiver returned
            // then stands for "no target". Otherwise the returned lambda keeps a raw pointer, so
            // the target form must outlive the sending.
            IInterfaceIDInInvoice* dest = nullptr;
            FindInterfaceIDInInvoice(dest);
            if (!dest) return {};
            return [dest](int64_t ID) { dest->SetIDInInvoice(ID); };
        });
}
