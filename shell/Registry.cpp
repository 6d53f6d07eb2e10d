#include "shell/Registry.h"

#include "settings/Rights.h"
#include "shell/MainForm.h"

#if __has_include("core/gui/CoreGuiForms.h")
#include "core/gui/CoreGuiForms.h"
#define ORV_WITH_CORE_GUI_FORMS
#endif
#ifdef ORV_WITH_SETTINGS_GUI
#include "settings/gui/UsersForms.h"
#endif
#ifdef ORV_WITH_GRIDVIEWS
#include "gridviews/GridViewsForms.h"
#endif
#if defined(ORV_WITH_ADMIN) && __has_include("admin/DesktopTablesForms.h")
#include "admin/DesktopTablesForms.h"
#define ORV_WITH_DESKTOP_TABLES_FORMS
#endif
#if defined(ORV_WITH_ADMIN) && __has_include("admin/RezervForm.h")
#include "admin/RezervForm.h"
#define ORV_WITH_DB_ADMIN_FORMS
#endif
#ifdef ORV_WITH_REPORTS_GUI
#include "reports/gui/ReportsGui.h"
#endif
#ifdef ORV_WITH_REPORTS
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printed_forms/ReportFunctions.h"
#endif
#if defined(ORV_WITH_REFBOOKS) && defined(ORV_WITH_REFBOOKS_GUI)
#include "refbooks/gui/RefbooksForms.h"
#define ORV_WITH_REFBOOKS_FORMS
#endif
#ifdef ORV_WITH_GOODS
#include "goods/GoodsModule.h"
#endif
#if defined(ORV_WITH_INVENTORY_DOCS) && __has_include("docs_common/RefOrgPickEdit.h")
#include "docs_common/RefOrgPickEdit.h"
#define ORV_WITH_REF_ORG_PICK
#endif
#ifdef ORV_WITH_GOODS_GUI
#include "goods/gui/GoodsForms.h"
#endif
#ifdef ORV_WITH_MDLP
#include "mdlp/MdlpModule.h"
#endif
#ifdef ORV_WITH_MDLP_GUI
#include "mdlp/gui/MdlpCommands.h"
#include "mdlp/gui/MdlpIOStatusForm.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpQueryForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"
#endif
#ifdef ORV_WITH_MARKING_GUI
#include "marking/gui/CheckCountMarksForms.h"
#include "marking/gui/CheckMarksInStoragesForm.h"
#include "marking/gui/CheckMarksOutExternalForm.h"
#include "marking/gui/EgaisCommands.h"
#endif
#ifdef ORV_WITH_MARKING
#include "marking/GisMTCash.h"
#endif
#ifdef ORV_WITH_MARKING_GUI
#include "marking/gui/GisMTForms.h"
#include "marking/gui/GisMTQueryForms.h"
#endif
#ifdef ORV_WITH_CASH
#include "cash/CashModule.h"
#endif
#ifdef ORV_WITH_CASH_GUI
#include "cash/gui/CashForm.h"
#endif
#ifdef ORV_WITH_DOCS_IN_GUI
#include "docs_in/gui/InInvoicesRowsBlockForm.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/InInvoicesListForm.h"
#include "docs_in/gui/ImportInvoicesJournalForm.h"
#endif
#ifdef ORV_WITH_DOCS_IN
#include "core/gui/PartnerForms.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoiceModule.h"
#endif
#ifdef ORV_WITH_DOCS_OUT
#include "docs_out/DocsOutModule.h"
#include "docs_out/OutInvoiceStateServices.h"
#endif
#ifdef ORV_WITH_INVENTORY_GUI
#include "inventory/gui/InventarForm.h"
#include "inventory/gui/PReqForms.h"
#include "inventory/gui/EPreqForms.h"
#endif
#ifdef ORV_WITH_DOCS_OUT_GUI
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/CheckNullIDForm.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "docs_in/gui/CheckBarcodesInInvoicesForm.h"
#include "docs_in/gui/InJournalGoodsForm.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "docs_out/gui/OutSummaryGoodsForm.h"
#endif
#ifdef ORV_WITH_CLUB
#include "club/ClubModule.h"
#endif
#ifdef ORV_WITH_CLUB_GUI
#include "club/gui/ClubForms.h"
#endif
#ifdef ORV_WITH_EXCHANGE
#include "exchange/ExchangeModule.h"
#endif
#ifdef ORV_WITH_EXCHANGE_GUI
#include "exchange/gui/ExchangeForms.h"
#endif
#ifdef ORV_WITH_REGISTRIES
#include "registries/RegistriesModule.h"
#endif
#ifdef ORV_WITH_REGISTRIES_GUI
#include "registries/gui/Registries.h"
#endif
#ifdef ORV_WITH_SETTINGS_PAGES
#include "settings_pages/SettingsPages.h"
#endif
#ifdef ORV_WITH_CORE_BROWSER
#include "core/browser/BrowserForm.h"
#endif

void RegisterProgramModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Rights and windows of the libraries, lowest first.
#ifdef ORV_WITH_CORE_GUI_FORMS
    RegisterCoreGuiForms();
#endif
    RegisterUsersRights();
#ifdef ORV_WITH_SETTINGS_GUI
    RegisterUsersForms();  // also installs its log-on dialog
#endif
#ifdef ORV_WITH_GRIDVIEWS
    RegisterGridViewsForms();
#endif
#ifdef ORV_WITH_DESKTOP_TABLES_FORMS
    RegisterDesktopTablesForms();
#endif
#ifdef ORV_WITH_DB_ADMIN_FORMS
    RegisterDBAdminForms();
#endif
#ifdef ORV_WITH_REPORTS
    RegisterReportFunctions();  // the program's functions of printed-form expressions
    RegisterQRBarcodePainter();  // barcodes of printed forms drawn by libzint
    RegisterRepoManager();       // the report manager for scripts, report commands and the libraries below
#endif
#ifdef ORV_WITH_REPORTS_GUI
    RegisterReportsGui();  // printers, the print dispatcher, pictures of blob fields
#endif
#ifdef ORV_WITH_REFBOOKS_FORMS
    RegisterRefbooksForms();
#endif
#ifdef ORV_WITH_GOODS
    RegisterGoodsModules();
#endif
#ifdef ORV_WITH_GOODS_GUI
    RegisterGoodsForms();
#endif
#ifdef ORV_WITH_REF_ORG_PICK
    RegisterRefOrgPickEdit();  // the organisation field of the document helpers' dialogs
#endif
#ifdef ORV_WITH_MDLP
    RegisterMdlpModule();
#endif
#ifdef ORV_WITH_MDLP_GUI
    RegisterMdlpCommands();
    RegisterMdlpQueryForms();  // the registry windows of SGTIN and SSCC
    RegisterMdlpJournalForms();     // the incoming and outgoing document journals
    RegisterMdlpServerDocForms();   // documents as the service lists them, and of one SGTIN
    RegisterMdlpIOStatusForm();     // the exchange history of a mark
#endif
#ifdef ORV_WITH_MARKING
    RegisterMarkingModule();
#endif
#ifdef ORV_WITH_MARKING_GUI
    RegisterGisMTForms();  // the GIS MT windows, their rights and operations
    RegisterGisMTQueryForms();  // the box, code information and code history windows
    RegisterEgaisCommands();
    RegisterCheckCountMarksForms();  // the mark count checks of both invoices
    RegisterCheckMarksInStoragesForm();  // the marks of incoming documents
    RegisterCheckMarksOutExternalForm();  // the marks of outgoing documents
#endif
#ifdef ORV_WITH_CASH
    RegisterCashModule();
#endif
#ifdef ORV_WITH_CASH_GUI
    RegisterCashForms();
#endif
#ifdef ORV_WITH_DOCS_IN
    RegisterInInvoices();  // rights and the script module of incoming invoices
    InInvoiceHooks().RefreshBalancesDeferred = &RefreshBalancesGoodsDeferred;
#endif
#ifdef ORV_WITH_DOCS_OUT
    RegisterDocsOutModule();
#ifdef ORV_WITH_MARKING
    InstallOutInvoiceMarkingHooks();  // "Из поздних.." and the EGAIS sends of the outgoing invoice
#endif
#endif
#ifdef ORV_WITH_DOCS_OUT_GUI
    RegisterOutInvoiceForm();
    RegisterOutInvoicesListForm();
    RegisterCheckNullIDForm();
    RegisterOutJournalGoodsForm();
    RegisterInJournalGoodsForm();
    RegisterCheckBarcodesInInvoicesForm();
    RegisterOutSummaryGoodsForm();
#endif
#ifdef ORV_WITH_DOCS_IN_GUI
    RegisterInInvoiceForms();  // the incoming invoice window
    RegisterInInvoicesListForm();  // the register of incoming invoices
    RegisterImportInvoicesJournalForm();  // the register of imported invoices, its right and dialogs
    RegisterInInvoicesRowsBlockForm();  // the register of rows in quarantine and the right to switch blocks
#endif
#ifdef ORV_WITH_INVENTORY_GUI
    RegisterInventoryForms();  // the inventory sheet, its rights and dialogs
    RegisterPReqForms();       // requests to suppliers: the window, its editors, right and script procedure
    RegisterEPreqForms();  // internet orders: the list, the journal, the supplier's parameters, the till's sale status
#endif
#ifdef ORV_WITH_CLUB
    RegisterClubModule();
#endif
#ifdef ORV_WITH_CLUB_GUI
    RegisterClubForms();
#endif
#ifdef ORV_WITH_EXCHANGE
    RegisterExchangeModule();
#endif
#ifdef ORV_WITH_EXCHANGE_GUI
    RegisterExchangeForms();
#endif
#ifdef ORV_WITH_REGISTRIES
    RegisterRegistriesModule();
#endif
#ifdef ORV_WITH_REGISTRIES_GUI
    RegisterRegistries();  // the registries' windows and their rights
#endif
#ifdef ORV_WITH_SETTINGS_PAGES
    RegisterSettingsPages();  // the pages of the settings window, in the tree's order
#endif
#ifdef ORV_WITH_CORE_BROWSER
    RegisterMyWebBrowserForm();  // the built-in web browser
#endif
    // The shell's own.
    RegisterShellForms();
    RegisterShellOperations();
    RegisterShellRights();
}
