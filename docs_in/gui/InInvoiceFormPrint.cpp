// The print menu of the incoming invoice window and the variables every
// report of the invoice gets.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/ReportManagerHook.h"
#include "core/RussianText.h"
#include "core/ErrorHandler.h"
#include "reports/manager/RepoManager.h"
#include "reports/gui/PrintPacketForms.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "db/FbClient.h"
#include "db/znFib.h"
#include "goods/Summary.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include "docs_in/gui/DocsInGuiHelpers.h"

namespace {

// Prints the incoming invoice through the report manager, singly or as a packet. Each print
// command fills a request and attaches two callbacks: one supplies rows and variables, the other
// runs the configured script after printing. That script can ask for a save through a flag on the
// form, which single commands act on at once and a packet acts on after its last entry. A nesting
// counter tells the invoice printing routine which of the two cases it is in.
struct TPrintItem {
    const char* Name;
    const char* Caption;
    const char* Key;  // nullptr: the packet, enabled by its right alone
};
// One table drives both building the menu and enabling its entries, so a new row needs a unique
// name, a right and a handler connected in buildPrintMenu. Entries may share a right, as both
// invoice forms do.
const TPrintItem kPrintItems[] = {
    {"ActionPrintNaklad", "Накладная", "OPER:IN_INVOICES:PRINT:INVOICE"},
    {"NPrintNaklad2", "Накладная (вторая форма)", "OPER:IN_INVOICES:PRINT:INVOICE"},
    {"NPrintProtocol", "Протокол согласования цен", "OPER:IN_INVOICES:PRINT:PROTOCOL"},
    {"NPrintProtocolIsLiveNeed", "Протокол согласования цен (только ЖНВЛС)", "OPER:IN_INVOICES:PRINT:PROTOCOL"},
    {"NPrintReestr", "Реестр цен", "OPER:IN_INVOICES:PRINT:REGISTRY"},
    {"NPrintRegister", "Лист регистрации", "OPER:IN_INVOICES:PRINT:REGISTRY1"},
    {"NPrintPril", "Приложение", "OPER:IN_INVOICES:PRINT:PRIL"},
};

using TVars = std::vector<std::pair<QString, Variant>>;

// Null and empty values become an empty string, so a report variable still exists when the
// database has nothing for it.
QString Str(const Variant& v) { return v.IsEmptyOrNull() ? QString() : v.ToString(); }

// A text for a report template: in single quotes, inner ones doubled.
QString Quoted(const QString& Text)
{
    QString t = Text;
    // Doubling comes before the outer quotes are added, otherwise those would be doubled too: 5'
    // roll becomes '5'' roll'.
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// The variables of a party: its card, country, city and default bank account.
void AddParty(TVars& V, TFbDatabase* DB, int64_t ID, const QString& Suffix, bool Consignor)
{
    // Party ID 0 skips the query. The numeric positions used below follow the order of this select
    // list, so a column added in the middle shifts them all.
    const TVariantDynArray org =
        ID ? FibQueryValuesDB(QStringLiteral("select name, inn, kpp, okpo, okonh, id_countries, id_cities, address, "
                                             "id_account_default from orgs where id = ?"),
                              {Variant(ID)}, DB)
           : TVariantDynArray();
    // Positions beyond the result read as Null, which lets an absent party still produce the full
    // set of variables.
    auto col = [&org](int i) { return i < int(org.size()) ? org[size_t(i)] : Variant::Null(); };
    const int64_t country = DocsInGuiI64(col(5)), city = DocsInGuiI64(col(6)), account = DocsInGuiI64(col(8));
    auto name = [DB](const char* Table, int64_t Id) {
        // The table name has to be put into the SQL text because it cannot be a bound parameter;
        // it comes from literals in the callers, while the ID is bound.
        return Id ? Str(FibQueryValueDB(QStringLiteral("select name from %1 where id = ?").arg(QLatin1String(Table)),
                                        {Variant(Id)}, DB))
                  : QString();
    };
    V.emplace_back(QStringLiteral("VARID_") + Suffix, Variant(ID));
    V.emplace_back(QStringLiteral("VARNAME_") + Suffix, Variant(Str(col(0))));
    V.emplace_back(QStringLiteral("VARINN_") + Suffix, Variant(Str(col(1))));
    V.emplace_back(QStringLiteral("VARKPP_") + Suffix, Variant(Str(col(2))));
    V.emplace_back(QStringLiteral("VAROKPO_") + Suffix, Variant(Str(col(3))));
    V.emplace_back(QStringLiteral("VAROKONH_") + Suffix, Variant(Str(col(4))));
    V.emplace_back(QStringLiteral("VARID_COUNTRY_") + Suffix, Variant(country));
    V.emplace_back(QStringLiteral("VARNAME_COUNTRY_") + Suffix, Variant(name("countries", country)));
    V.emplace_back(QStringLiteral("VARID_CITIES_") + Suffix, Variant(city));
    V.emplace_back(QStringLiteral("VARNAME_CITY_") + Suffix, Variant(name("cities", city)));
    V.emplace_back(QStringLiteral("VARADDRESS_") + Suffix, Variant(Str(col(7))));
    // The left join keeps the account number even when the account has no bank; the bank columns
    // are then Null. Positions again follow the select list: 0 is the account, 1 the bank ID, 5
    // the correspondent account.
    const TVariantDynArray bank =
        account ? FibQueryValuesDB(QStringLiteral("select a.account,b.id as ID_BANK,b.name,b.inn,b.bik,b.corr_account,"
                                                  "b.id_cities,(select name from cities where id = b.id_cities) as name_city "
                                                  "from orgs_accounts a left join banks b on a.id_banks = b.id where a.id = :id"),
                                   {Variant(account)}, DB)
                : TVariantDynArray();
    auto b = [&bank](int i) { return i < int(bank.size()) ? bank[size_t(i)] : Variant::Null(); };
    V.emplace_back(QStringLiteral("VARDEFAULT_ID_ACCOUNT_") + Suffix, Variant(account));
    // The consignor's account number keeps its historical name.
    V.emplace_back(Consignor ? QStringLiteral("VARACCOUNT_DEFAULT_") + Suffix : QStringLiteral("VARDEFAULT_ACCOUNT_") + Suffix,
                   Variant(Str(b(0))));
    V.emplace_back(QStringLiteral("VARDEFAULT_CORR_ACCOUNT_") + Suffix, Variant(Str(b(5))));
    V.emplace_back(QStringLiteral("VARDEFAULT_ID_BANK_") + Suffix, Variant(DocsInGuiI64(b(1))));
    V.emplace_back(QStringLiteral("VARDEFAULT_NAME_BANK_") + Suffix, Variant(Str(b(2))));
    V.emplace_back(QStringLiteral("VARDEFAULT_NAME_CITY_") + Suffix, Variant(Str(b(7))));
    V.emplace_back(QStringLiteral("VARDEFAULT_ID_CITY_") + Suffix, Variant(DocsInGuiI64(b(6))));
    V.emplace_back(QStringLiteral("VARDEFAULT_INN_BANK_") + Suffix, Variant(Str(b(3))));
    V.emplace_back(QStringLiteral("VARDEFAULT_BIK_BANK_") + Suffix, Variant(Str(b(4))));
}

void SetVar(TReportRequest& R, const QString& Name, const Variant& Value)
{
    // Names match without regard to case and an existing one is overwritten in place, so the last
    // value set wins and SetVar adds no second variable of that name.
    for (auto& v : R.Variables)
        if (v.first.compare(Name, Qt::CaseInsensitive) == 0) {
            v.second = Value;
            return;
        }
    R.Variables.emplace_back(Name, Value);
}

}  // namespace

void TInInvoiceForm::buildPrintMenu(QToolBar* Bar)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MenuPrint"));
    QAction* print = addAction(Bar, QStringLiteral("SpButtonPrintOtherDoc"), QStringLiteral("Печать"));
    print->setMenu(menu);
    // The button has no action of its own; a click opens the menu straight away.
    if (auto* b = qobject_cast<QToolButton*>(Bar->widgetForAction(print))) b->setPopupMode(QToolButton::InstantPopup);
    for (const TPrintItem& i : kPrintItems) {
        QAction* a = menu->addAction(QString::fromUtf8(i.Caption));
        a->setObjectName(QString::fromLatin1(i.Name));
        // Entries are registered here because the connections below, and later updatePrintItems,
        // look them up by name.
        m_actions.insert(a->objectName(), a);
    }
    connect(Action(QStringLiteral("ActionPrintNaklad")), &QAction::triggered, this, [this] { PrintNaklad(); });
    connect(Action(QStringLiteral("NPrintNaklad2")), &QAction::triggered, this, [this] { PrintNaklad(QStringLiteral("Var2")); });
    connect(Action(QStringLiteral("NPrintProtocol")), &QAction::triggered, this,
            [this] { PrintGroup(QStringLiteral("Протокол согласования цен"), QStringLiteral("0")); });
    // Same report group as the entry above; just the "1" or "0" passed along tells the report
    // whether to restrict itself.
    connect(Action(QStringLiteral("NPrintProtocolIsLiveNeed")), &QAction::triggered, this,
            [this] { PrintGroup(QStringLiteral("Протокол согласования цен"), QStringLiteral("1")); });
    connect(Action(QStringLiteral("NPrintReestr")), &QAction::triggered, this, [this] { PrintGroup(QStringLiteral("Реестр цен")); });
    connect(Action(QStringLiteral("NPrintRegister")), &QAction::triggered, this,
            [this] { PrintGroup(QStringLiteral("Лист регистрации")); });
    connect(Action(QStringLiteral("NPrintPril")), &QAction::triggered, this, [this] { PrintGroup(QStringLiteral("Приложение")); });
    menu->addSeparator();
    QAction* packet = menu->addAction(QStringLiteral("Печать пакета документов"));
    packet->setObjectName(QStringLiteral("ActionPrintPacket"));
    m_actions.insert(packet->objectName(), packet);
    connect(packet, &QAction::triggered, this, [this] { ActionPrintPacketExecute(); });
    // One data set is kept for the life of the form and refilled by NeedRepoData for each request.
    m_cdsPrint = std::make_unique<TClientDataSet>();
    updatePrintItems();
}

void TInInvoiceForm::updatePrintItems()
{
    // Nothing prints until the report manager is there; the invoice prints
    // only as it is stored.
    const bool open = m_doc->TaThis.Active();
    const bool manager = ReportManagerInstalled();
    // The button ignores unsaved changes, unlike the single forms below, so the packet entry in
    // its menu stays within reach.
    if (QAction* p = Action(QStringLiteral("SpButtonPrintOtherDoc")))
        p->setEnabled(open && manager && right("УСТАНОВКИ:ПЕЧАТЬ") && right("OPER:IN_INVOICES:PRINT"));
    for (const TPrintItem& i : kPrintItems)
        if (QAction* a = Action(QString::fromLatin1(i.Name)))
            a->setEnabled(open && manager && !m_doc->DocIsChanged && right(i.Key));
    // The packet follows its right alone.
    if (QAction* a = Action(QStringLiteral("ActionPrintPacket")))
        a->setEnabled(open && manager && right("OPER:IN_INVOICES:PRINT:PRINTPACKET"));
}

namespace {

// What every report of the invoice gets: the rows, the data handler, the
// after-print script and the kind of invoice.
void Prepare(TInInvoiceForm* F, TReportRequest& R)
{
    R.Owner = F;
    // The report reads the live rows of the document, not a copy; a copy is added separately by
    // NeedRepoData.
    R.DataSet = &F->Doc().TaThis;
    // Both callbacks hold a bare pointer to the form, so the form has to outlive the request.
    R.OnNeedData = [F](TReportRequest& Q) { F->NeedRepoData(Q); };
    R.AfterPrint = [F](TReportRequest& Q) { F->RepoManagerAfterPrint(Q); };
    SetVar(R, QStringLiteral("IsInInvoice"), Variant(true));
    SetVar(R, QStringLiteral("IsOutInvoice"), Variant(false));
}

}  // namespace

void TInInvoiceForm::PrintNaklad(const QString& VariantName, int Copies, int Mode, const QString& ReportExt,
                                 const QString& ReportName)
{
    if (!m_doc->TaThis.Active()) return;
    // With automatic totals off the summary may be behind the rows, so it is brought up to date
    // before the report uses it.
    if (!m_doc->AutoShowSumma) ShowSummary();
    // Inside a packet the flag must survive from entry to entry, so only a print outside a packet
    // clears it.
    if (!PacketPrinting) AfterPrintNeedSave = false;
    TReportRequest r;
    Prepare(this, r);
    // The invoice forms are grouped under the form's class name; the other reports use their
    // caption as the group.
    r.GroupName = ClassName();
    r.Caption = VariantName.isEmpty() ? QStringLiteral("Накладная") : QStringLiteral("Накладная (вторая форма)");
    r.AdvancedName = VariantName;
    r.VariantName = ReportName;
    r.ReportExt = ReportExt;
    r.Copies = Copies;  // the count a caller gives reaches the manager
    r.Mode = Mode;
    if (!ExecuteReportManager(r)) return;
    // Saves only if the after-print script asked for it and saving is currently possible. In a
    // packet this is left to PrintPacket, so several invoice entries do not each cause a save.
    if (!PacketPrinting && AfterPrintNeedSave && Action(QStringLiteral("ActionSave"))->isEnabled()) SaveInvoice();
}

void TInInvoiceForm::PrintGroup(const QString& GroupName, const QString& OnlyVital)
{
    if (!m_doc->TaThis.Active()) return;
    if (!m_doc->AutoShowSumma) ShowSummary();
    // Cleared without looking at the packet counter, because PrintPacket builds its group requests
    // itself and does not come through here.
    AfterPrintNeedSave = false;
    TReportRequest r;
    Prepare(this, r);
    r.GroupName = GroupName;
    // An empty argument leaves the variable out of the request altogether; "0" still sets it.
    if (!OnlyVital.isEmpty()) SetVar(r, QStringLiteral("VARPRINTONLYISLIVENEED"), Variant(OnlyVital));
    if (!ExecuteReportManager(r)) return;
    if (AfterPrintNeedSave && Action(QStringLiteral("ActionSave"))->isEnabled()) SaveInvoice();
}

void TInInvoiceForm::ActionPrintPacketExecute()
{
    // Checked here as well as in the menu state, so a direct call is refused too.
    if (!right("OPER:IN_INVOICES:PRINT:PRINTPACKET")) {
        alert(QStringLiteral("Запрещена пакетная печать данному пользователю"), QStringLiteral(" "), mtError);
        return;
    }
    if (!m_doc->TaThis.Active()) return;
    // The packet dialog: the supplier's fixed packet, else the one used last.
    TPrintNakladPacketForm f(this);
    f.SetInvType(0);
    f.SetEditEnabled(right("OPER:IN_INVOICES:PRINT:PRINTPACKET:EDIT"));
    // The consignor's fixed packet, else the supplier's, else the one used last.
    if (m_doc->Header.IDOrgsConsignor != 0) f.SetCurrOrg(m_doc->Header.IDOrgsConsignor);
    // Each step runs only while no packet has been found: consignor, then supplier, then the
    // remembered ID. Changing the order changes which packet wins.
    if (f.GetCurrID() == 0) f.SetCurrOrg(m_doc->Header.IDOrgs);
    const QString key = QStringLiteral("lastpacketid0");
    TAppIniFile* local = AppIniFile();
    if (f.GetCurrID() == 0 && local) f.SetCurrID(local->ReadInt64(ClassName(), key, 0));
    const int res = PacketDialog ? PacketDialog(f) : f.exec();
    // Two results go on: acceptance prints, the preview code shows the reports instead. Any other
    // result ends the command.
    if (res != QDialog::Accepted && res != PrintPacketPreview) return;
    // The rows are taken from the dialog rather than read again by packet ID, so the packet prints
    // as the dialog shows it.
    TClientDataSet rows;
    rows.FieldDefs.Add(QStringLiteral("DOC_TYPE"), ftInteger, 0);
    rows.FieldDefs.Add(QStringLiteral("NAME"), ftString, 250);
    rows.FieldDefs.Add(QStringLiteral("COPIES"), ftInteger, 0);
    rows.CreateDataSet();
    for (const TPrintNakladPacketForm::TRow& r : f.Rows()) {
        rows.Append();
        rows.FieldByName(QStringLiteral("DOC_TYPE"))->SetValue(Variant(r.DocType));
        rows.FieldByName(QStringLiteral("NAME"))->SetValue(Variant(r.VarName));
        rows.FieldByName(QStringLiteral("COPIES"))->SetValue(Variant(r.Copies));
        rows.Post();
    }
    const int64_t id = f.GetCurrID();
    // The choice is remembered unless it is just the organisation's fixed packet. With fixed
    // packet 7 and CurrOrgDown() true, choosing 7 writes nothing and choosing 9 stores 9; with no
    // fixed packet any nonzero choice is stored.
    if (id != 0 && local && (f.FixedID() == 0 || id != f.FixedID() || !f.CurrOrgDown()))
        local->WriteString(ClassName(), key, QString::number(id));
    PrintPacket(&rows, f.PrinterName(), res == PrintPacketPreview, id);
}

void TInInvoiceForm::PrintPacket(TDataSet* Dataset, const QString& PrinterName, bool Preview, int64_t PacketID)
{
    // Raises the packet counter for the whole call and lowers it on every way out, including the
    // early return for an empty packet and exceptions. A counter left raised would stop later
    // single prints from saving.
    struct Nesting {
        int& N;
        explicit Nesting(int& n) : N(n) { ++N; }
        ~Nesting() { --N; }
    } nesting(PacketPrinting);
    AfterPrintNeedSave = false;
    // The entries, copied.
    struct Entry {
        // Once the entries are copied, printing no longer depends on the cursor of the source data
        // set or on an open query.
        int DocType;
        QString Name;
        int Copies;
    };
    std::vector<Entry> entries;
    // A given data set takes precedence; the stored packet is read by ID only without one. With
    // neither, the list stays empty and the warning below appears.
    if (Dataset) {
        for (Dataset->First(); !Dataset->Eof(); Dataset->Next())
            entries.push_back({Dataset->FieldByName(QStringLiteral("DOC_TYPE"))->AsInteger(),
                               Dataset->FieldByName(QStringLiteral("NAME"))->AsString(),
                               Dataset->FieldByName(QStringLiteral("COPIES"))->AsInteger()});
    } else if (PacketID) {
        TFbTransaction tr(nullptr, m_doc->Database());
        tr.SetParams(false, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select doc_type, name, copies from invoices_print_pack_rows where id_invoices_print_pack = ? "
                                "order by id"));
        q.SetParam(0, Variant(PacketID));
        q.ExecQuery();
        while (q.Open() && !q.Eof()) {
            // A null copy count means one copy. A null type becomes 0, which matches no branch
            // below, so such an entry prints nothing.
            entries.push_back({q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt(), Str(q.FieldValue(1)),
                               q.FieldIsNull(2) ? 1 : q.FieldValue(2).ToInt()});
            q.Next();
        }
        q.Close();
        tr.Commit();
    }
    if (entries.empty()) {
        alert(QStringLiteral("Набор печатных форм пуст!"), QStringLiteral(" "), mtWarning);
        return;
    }
    if (!m_doc->AutoShowSumma) ShowSummary();
    // Types whose group is a plain lookup. Types 1, 2, 5, 6 and 7 are missing here because the
    // loop treats them separately.
    static const QHash<int, QString> groups = {
        {3, QStringLiteral("Счет-фактура")}, {4, QStringLiteral("Лист регистрации")}, {8, QStringLiteral("Реестр цен")},
        {9, QStringLiteral("Счет")},         {10, QStringLiteral("Приложение")},      {11, QStringLiteral("Товарный чек")},
        {12, QStringLiteral("Расходная накладная")},
    };
    // Tracks the group of the latest recognised entry for type 7, starting with the invoice
    // itself.
    QString lastGroup = ClassName();
    for (const Entry& e : entries) {
        // The stored name can carry a report type in front: the type gives the extension, and the
        // rest is the report name.
        const TReportTypes type = GetReportTypeFromCaption(e.Name);
        const QString ext = ReportTypeExt(type);
        const QString name = StripReportTypePrefix(e.Name);
        // An entry without a report name gets mode 0 even in a preview; a named one gets 2 in a
        // preview and 1 otherwise.
        const int mode = name.isEmpty() ? 0 : (Preview ? 2 : 1);
        if (e.DocType == 1 || e.DocType == 2) {
            // Invoice forms go through PrintNaklad, which sees the raised counter and therefore
            // neither clears the flag nor saves.
            PrintNaklad(e.DocType == 2 ? QStringLiteral("Var2") : QString(), e.Copies, mode, ext, name);
            lastGroup = ClassName();
            continue;
        }
        TReportRequest r;
        Prepare(this, r);
        r.VariantName = name;
        r.ReportExt = ext;
        r.Copies = e.Copies;
        r.Mode = mode;
        r.PrinterName = PrinterName;
        if (groups.contains(e.DocType)) {
            r.GroupName = lastGroup = groups.value(e.DocType);
        } else if (e.DocType == 5 || e.DocType == 6) {
            r.GroupName = lastGroup = QStringLiteral("Протокол согласования цен");
            SetVar(r, QStringLiteral("VARPRINTONLYISLIVENEED"), Variant(e.DocType == 6 ? QStringLiteral("1") : QStringLiteral("0")));
        } else if (e.DocType == 7) {
            // Type 7 reuses the group before it: after type 8 it prints from "Реестр цен", and as
            // the first entry from the invoice group.
            r.GroupName = lastGroup;
        } else {
            // An unknown type is skipped without a message, and the group remembered for type 7
            // stays as it was.
            continue;
        }
        // The result is not examined, so a report that was not carried out does not stop the rest
        // of the packet.
        ExecuteReportManager(r);
    }
    // One save after the whole packet.
    if (AfterPrintNeedSave && Action(QStringLiteral("ActionSave"))->isEnabled()) SaveInvoice();
}

void TInInvoiceForm::RepoManagerAfterPrint(TReportRequest& Request)
{
    const QString file = m_ini ? m_ini->ReadString(QStringLiteral("invoice"), QStringLiteral("scriptafterprint"), QString())
                               : QString();
    // With no script configured the save flag keeps its value, so printing alone never asks for a
    // save.
    if (file.trimmed().isEmpty()) return;
    try {
        TMyFastScript script;
        script.LoadFromFile(file);
        const TInInvoiceHeader& h = m_doc->Header;
        script.SetVariable(QStringLiteral("VARInvoiceType"), QStringLiteral("integer"), Variant(0));
        script.SetVariable(QStringLiteral("VARIsInInvoice"), QStringLiteral("boolean"), Variant(true));
        script.SetVariable(QStringLiteral("VARIsOutInvoice"), QStringLiteral("boolean"), Variant(false));
        // The nesting count itself is passed, so the script sees 0 for a single print and a
        // positive number within a packet.
        script.SetVariable(QStringLiteral("VARPacketPrinting"), QStringLiteral("integer"), Variant(PacketPrinting));
        script.SetVariable(QStringLiteral("VARDATE_DOC"), QStringLiteral("tdatetime"), Variant::FromDateTime(h.DateDoc));
        script.SetVariable(QStringLiteral("VARTIME_DOC"), QStringLiteral("tdatetime"), Variant::FromDateTime(h.TimeDoc));
        // Taken from the edit box, so the script gets the number as the window shows it.
        script.SetVariable(QStringLiteral("VARNUMBER_DOC"), QStringLiteral("string"), Variant(EditNumberDoc->text()));
        script.SetVariable(QStringLiteral("VARID_STORAGE"), QStringLiteral("int64"), Variant(h.IDStorage));
        script.SetVariable(QStringLiteral("VARID"), QStringLiteral("int64"), Variant(m_doc->FActiveID));
        script.SetVariable(QStringLiteral("VARReportGroup"), QStringLiteral("string"), Variant(Request.GroupName));
        // The key becomes part of the name: the value under key 12 is visible as VARAdvInfo_12.
        // The same names are used to read the values back.
        for (auto it = h.AdvValues.cbegin(); it != h.AdvValues.cend(); ++it)
            script.SetVariable(QStringLiteral("VARAdvInfo_") + QString::number(it.key()), QStringLiteral("variant"), it.value());
        // Seeded with the current flag, so a script that does not touch it preserves a save
        // request made by an earlier report of the packet.
        script.SetVariable(QStringLiteral("VARNeedSave"), QStringLiteral("boolean"), Variant(AfterPrintNeedSave));
        script.SetVariable(QStringLiteral("VARNeedChangeParams"), QStringLiteral("boolean"), Variant(false));
        if (!script.Compile()) {
            alert(script.GetErrorString(), QStringLiteral("Ошибка при выполнении скрипта после печати накладных"), mtError);
            return;
        }
        // Cleared so that any text found after Execute belongs to this run.
        script.ErrorMsg.clear();
        script.Execute();
        // Leaves for the handler below before any result is read, so after a failed run neither
        // the save flag nor the header changes.
        if (!script.ErrorMsg.isEmpty()) throw Exception(script.GetErrorString());
        AfterPrintNeedSave = script.GetVariable(QStringLiteral("VARNeedSave")).ToBool();
        // Changed values are copied back only on the script's explicit request. The keys stay
        // fixed: the loop replaces existing values and cannot add new ones.
        if (script.GetVariable(QStringLiteral("VARNeedChangeParams")).ToBool()) {
            TInInvoiceHeader& hh = m_doc->Header;
            for (auto it = hh.AdvValues.begin(); it != hh.AdvValues.end(); ++it)
                it.value() = script.GetVariable(QStringLiteral("VARAdvInfo_") + QString::number(it.key()));
            SetDocIsChanged(true);
        }
    } catch (const Exception& e) {
        // Errors are shown here and not passed on to the report manager that made the call.
        showError(e, QStringLiteral("Ошибка при выполнении скрипта после печати накладных"));
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при выполнении скрипта после печати накладных"), mtError);
    }
}

void TInInvoiceForm::NeedRepoData(TReportRequest& Request)
{
    TInInvoiceDoc& d = *m_doc;
    const TInInvoiceHeader& h = d.Header;
    TFbDatabase* db = d.Database();
    // Refilled on each request, so the additional data set carries the rows as they are now.
    CopyDataSetToCDS(m_cdsPrint.get(), &d.TaThis);
    // The manager may ask more than once for the same request; the search keeps the copy from
    // being listed twice.
    if (std::find(Request.AdvDatasets.begin(), Request.AdvDatasets.end(), m_cdsPrint.get()) == Request.AdvDatasets.end())
        Request.AdvDatasets.push_back(m_cdsPrint.get());
    auto name = [db](const char* Table, int64_t Id) {
        return Id ? Str(FibQueryValueDB(QStringLiteral("select name from %1 where id = ?").arg(QLatin1String(Table)),
                                        {Variant(Id)}, db))
                  : QString();
    };
    TVars v;
    v.emplace_back(QStringLiteral("VARDATE_DOC"), Variant::FromDateTime(h.DateDoc));
    v.emplace_back(QStringLiteral("VARTIME_DOC"), Variant::FromDateTime(h.TimeDoc));
    v.emplace_back(QStringLiteral("VARNUMBER_DOC"), Variant(EditNumberDoc->text()));
    v.emplace_back(QStringLiteral("VARID"), Variant(d.FActiveID));
    v.emplace_back(QStringLiteral("VARID_USER_OLD"), Variant(h.IDDBUsers));
    v.emplace_back(QStringLiteral("VARNAME_USER_OLD"), Variant(name("db_users", h.IDDBUsers)));
    v.emplace_back(QStringLiteral("VARNUMBER_DOC_ORGS"), Variant(h.NumberDocOrgs));
    v.emplace_back(QStringLiteral("VARNUMBER_FACT_ORGS"), Variant(h.NumberFactOrgs));
    v.emplace_back(QStringLiteral("VARINFOPREQ"), Variant(h.InfoPreq));
    v.emplace_back(QStringLiteral("VARDATE_DOC_ORGS"), Variant::FromDateTime(h.DateDocOrgs));
    v.emplace_back(QStringLiteral("VARDATE_FACT_ORGS"), Variant::FromDateTime(h.DateFactOrgs));
    v.emplace_back(QStringLiteral("VARPAY_DEADLINE"), Variant::FromDateTime(h.PayDeadline));
    v.emplace_back(QStringLiteral("VARID_CONTRACTS"), Variant(h.IDContracts));
    v.emplace_back(QStringLiteral("VARISPRIHOD"), Variant(1));
    v.emplace_back(QStringLiteral("VARISINPUT"), Variant(1));
    v.emplace_back(QStringLiteral("VARISOUTPUT"), Variant(0));
    // Looked up once and used for two pairs of variables, the subagent's and the manager's, which
    // carry the same organisation.
    const QString manager = name("orgs", h.IDOrgsAgent);
    v.emplace_back(QStringLiteral("VARID_SUBAGENT"), Variant(h.IDOrgsAgent));
    v.emplace_back(QStringLiteral("VARNAME_SUBAGENT"), Variant(manager));
    v.emplace_back(QStringLiteral("VARID_MANAGER"), Variant(h.IDOrgsAgent));
    v.emplace_back(QStringLiteral("VARNAME_MANAGER"), Variant(manager));
    v.emplace_back(QStringLiteral("VARID_FINANCE"), Variant(h.IDOrgsSourceOfFinance));
    v.emplace_back(QStringLiteral("VARNAME_FINANCE"), Variant(name("orgs", h.IDOrgsSourceOfFinance)));
    v.emplace_back(QStringLiteral("VARID_DOC_REASON"), Variant(h.IDDocReasons));
    v.emplace_back(QStringLiteral("VARNAME_DOC_REASON"), Variant(name("doc_reasons", h.IDDocReasons)));
    v.emplace_back(QStringLiteral("VARADV_ORG"), Variant(h.InfoOrg));
    v.emplace_back(QStringLiteral("VARADV_STORAGE"), Variant(h.InfoStorage));
    v.emplace_back(QStringLiteral("VARADV_DOC_REASON"), Variant(h.InfoReason));
    // Set to empty text so that a template naming these variables still finds them.
    v.emplace_back(QStringLiteral("VARMDLPSentTypeORG"), Variant(QString()));
    v.emplace_back(QStringLiteral("VARMDLPSentTypeInvoice"), Variant(QString()));
    // The mark counters come from labels that may not exist in the window; the variables are then
    // empty.
    v.emplace_back(QStringLiteral("VARCntMarking"), Variant(LabCNTMarkingRows ? LabCNTMarkingRows->text() : QString()));
    v.emplace_back(QStringLiteral("VARCntMarkingRows"), Variant(LabCNTMarkingRows ? LabCNTMarkingRows->text() : QString()));
    v.emplace_back(QStringLiteral("VARCntMarks"), Variant(LabCntMarks ? LabCntMarks->text() : QString()));
    // Has to precede the next variable, because the amount in words is built from the total this
    // refresh leaves in the summary. Without a summary object the text is empty.
    ShowSummary();
    v.emplace_back(QStringLiteral("VARSUMMARY_INVOICE_IN_WORDS"),
                   Variant(m_summary ? MoneyText(m_summary->GetSummarySup().ToDouble()) : QString()));
    // The suffix separates the three parties: ORG is the supplier, STORAGE the storage and ORG2
    // the consignor.
    AddParty(v, db, h.IDOrgs, QStringLiteral("ORG"), false);
    AddParty(v, db, h.IDStorage, QStringLiteral("STORAGE"), false);
    AddParty(v, db, h.IDOrgsConsignor, QStringLiteral("ORG2"), true);
    // The additional values of the header: texts quoted for the templates.
    for (auto it = h.AdvValues.cbegin(); it != h.AdvValues.cend(); ++it) {
        const Variant& a = it.value();
        // An empty value produces no variable at all, unlike the header fields above, which are
        // passed even when blank.
        if (a.IsEmptyOrNull()) continue;
        // Only text is quoted; numbers and dates keep their type. The after-print script, by
        // contrast, receives the same values unquoted.
        v.emplace_back(QStringLiteral("VARAdvInfo_") + QString::number(it.key()), a.IsText() ? Variant(Quoted(a.ToString())) : a);
    }
    // Merged through SetVar, so these values replace variables of the same name already in the
    // request, while others such as IsInInvoice stay.
    for (auto& [k, val] : v) SetVar(Request, k, val);
}
