// The second half of the incoming invoice window's header: the source of
// financing, the consignor with its manager, the manager, the supplier's
// contract, the payment term as a date and in days (with the supplier's
// seasonal terms), and the choice of an invoice from the register.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/DateTime.h"
#include "datamodule/DataModule.h"
#include "datamodule/Numbering.h"
#include "db/znFib.h"
#include "docs_common/AdvInfo.h"
#include "docs_common/ContractsForm.h"
#include "docs_common/DocReasonFilters.h"
#include "docs_common/DocSelect.h"
#include "docs_common/EmptyDateEdit.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <cmath>
#include "docs_in/gui/DocsInGuiHelpers.h"

namespace {


// The base of terms: the document date, else today.
QDate BaseDate(const QDateEdit* DateDoc)
{
    // A date that converts to zero or less counts as not set, and today stands in, so a payment
    // term can be counted before the document has a date.
    const QDate d = DateDoc->date();
    return QDateToDateTime(d) > 0 ? d : QDate::currentDate();
}

}  // namespace

// Picks the payment term of the season Today falls in: summer runs from its start day up to the
// day before the winter start, and the rest of the year is winter. With summer from 1 April and
// winter from 1 October, 1 April and 30 September give Summer, while 1 October and 15 January give
// Winter. The comparison needs the summer start to come earlier in the calendar year than the
// winter start.
int TInInvoiceForm::SeasonPayTerm(const QDate& Today, int Summer, int Winter, int WinterDay, int WinterMonth,
                                  int SummerDay, int SummerMonth)
{
    // Without a full winter start the summer term holds all year. This test comes first, so Summer
    // is also the answer when neither season is set up.
    if (WinterDay == 0 || WinterMonth == 0) return Summer;
    if (SummerDay == 0 || SummerMonth == 0) return Winter;
    const int m = Today.month(), d = Today.day();
    const bool afterSummerStart = m > SummerMonth || (m == SummerMonth && d >= SummerDay);
    const bool beforeWinterStart = m < WinterMonth || (m == WinterMonth && d < WinterDay);
    return afterSummerStart && beforeWinterStart ? Summer : Winter;
}

// Creates the editors, wires their signals and puts them on the header bars. EditNumberDoc,
// EditDocReason and EditDateDoc must exist already, since signals and a button are attached to
// them here. Handlers that answer an edit first look at m_headerSync, a counter raised while code
// fills the editors; being a counter, it keeps nested fills silent until the outermost one ends.
void TInInvoiceForm::buildHeaderEditors()
{
    auto label = [this](const char* t) { return new QLabel(QString::fromUtf8(t), this); };
    // Edit is a reference to the form's own pointer, which is filled here, while the returned
    // element holds the chosen id. Chosen is captured by value below because the callback outlives
    // this method.
    auto orgEdit = [this](TznComboEdit*& Edit, const char* Name, const char* Filter, std::function<void()> Chosen) {
        Edit = new TznComboEdit(this);
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
        return InitComboEdit(Edit, &tk5RefElementOrgs::staticMetaObject, QString::fromLatin1(Filter),
                             [this, Chosen](TznRefElement*) {
                                 if (!m_headerSync) Chosen();
                             });
    };
    m_financeElement = orgEdit(EditFinance, "EditFinance", "FilterIsSourceFinance", [this] {
        m_doc->Header.IDOrgsSourceOfFinance = m_financeElement->IDInt();
        SetInvoiceChanged();
    });
    // The consignor has a method of its own because choosing it can also bring in a manager.
    m_consignorElement = orgEdit(EditConsignor, "EditConsignor", "FilterIsConsign", [this] { EditConsignorUserVibor(); });
    m_managerElement = orgEdit(EditManager, "EditManager", "FilterIsAgent", [this] {
        m_doc->Header.IDOrgsAgent = m_managerElement->IDInt();
        SetInvoiceChanged();
    });
    CheckAutoParent = new QCheckBox(this);
    CheckAutoParent->setObjectName(QStringLiteral("CheckAutoParent"));
    CheckAutoParent->setToolTip(
        QStringLiteral("Автоматически фильтровать грузоотправителя по головному предприятию,\r\nуказанному в поставщике"));
    if (AppIniFile())
        CheckAutoParent->setChecked(AppIniFile()->ReadBool(QStringLiteral("TInInvoiceForm"), QStringLiteral("CheckAutoParent"), false));
    // The clicked signal comes from the user's clicks and not from setChecked, so restoring the
    // saved state above writes nothing back to the settings.
    connect(CheckAutoParent, &QCheckBox::clicked, this, [this] {
        if (AppIniFile())
            AppIniFile()->WriteBool(QStringLiteral("TInInvoiceForm"), QStringLiteral("CheckAutoParent"), CheckAutoParent->isChecked());
        CheckAutoParentClick();
    });

    EditContracts = new QLineEdit(this);
    EditContracts->setObjectName(QStringLiteral("EditContracts"));
    // The text comes from the document's ContractText; the contract itself is changed through the
    // button, which sets the id in the header.
    EditContracts->setReadOnly(true);
    QAction* pick = EditContracts->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QLineEdit::TrailingPosition);
    pick->setObjectName(QStringLiteral("EditContractsButton"));
    // updateHeaderEditors asks for this action by the same name to switch it on and off.
    m_actions.insert(pick->objectName(), pick);
    connect(pick, &QAction::triggered, this, [this] { EditContractsButtonClick(); });

    SROKEdit = new TEmptyDateEdit(this);
    SROKEdit->setObjectName(QStringLiteral("SROKEdit"));
    SROKEdit->setToolTip(QStringLiteral("Срок оплаты"));
    // The date and the number of days rewrite each other. Each handler raises m_headerSync while
    // it fills the other field, which stops the two signals from calling one another in a loop.
    connect(SROKEdit, &QDateEdit::dateChanged, this, [this] {
        if (!m_headerSync) SrokEdit1Change();
    });
    editSrokDays = new QLineEdit(this);
    editSrokDays->setObjectName(QStringLiteral("editSrokDays"));
    editSrokDays->setMaximumWidth(50);
    editSrokDays->setValidator(new QIntValidator(-99999, 99999, editSrokDays));
    // The signal also comes for half-typed text such as a lone minus; editSrokDaysChange then
    // leaves the date as it is.
    connect(editSrokDays, &QLineEdit::textChanged, this, [this] {
        if (!m_headerSync) editSrokDaysChange();
    });

    // The register of incoming invoices beside the number.
    QAction* reg = EditNumberDoc->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    reg->setObjectName(QStringLiteral("EditNumberDocButton"));
    reg->setToolTip(QStringLiteral("Выбрать накладную из реестра"));
    m_actions.insert(reg->objectName(), reg);
    connect(reg, &QAction::triggered, this, [this] { EditNumberDocButtonClick(); });
    EditNumberDoc->setMaximumWidth(120);
    // The reason decides whose invoices it takes: the supplier list follows;
    // the rows take the header again.
    connect(EditDocReason, &QComboBox::currentIndexChanged, this, [this] {
        // The supplier filter is renewed even when code changes the reason, whereas the rows are
        // touched only after a user's choice in an open invoice.
        SetOrgFilterByDocReason();
        if (!m_headerSync && m_doc->TaThis.Active()) m_doc->SetRecordF(true);
    });
    // Sets the filter for the reason already selected, as no change signal has come for it yet.
    SetOrgFilterByDocReason();
    // A new document date moves the deadline of a term in days.
    connect(EditDateDoc, &QDateEdit::dateChanged, this, [this] {
        // The days stay and the deadline moves: with a term of 10 days, changing the date from 1
        // to 5 March moves the deadline from 11 to 15 March. Without a term there is nothing to
        // recount.
        if (!m_headerSync && m_doc->TaThis.Active() && !editSrokDays->text().trimmed().isEmpty()) editSrokDaysChange();
    });

    // Shipping and acceptance: a check mark and its date each.
    auto checkedDate = [this](QCheckBox*& Check, TEmptyDateEdit*& Edit, const char* Caption, const char* CheckName,
                              const char* EditName, void (TInInvoiceForm::*Click)(), void (TInInvoiceForm::*Set)(TDateTime)) {
        Check = new QCheckBox(QString::fromUtf8(Caption), this);
        Check->setObjectName(QString::fromLatin1(CheckName));
        Edit = new TEmptyDateEdit(this);
        Edit->setObjectName(QString::fromLatin1(EditName));
        // The setChecked call in setCheckedDate sends no clicked signal, so setting the mark from
        // code does not come back here.
        connect(Check, &QCheckBox::clicked, this, [this, Click] { (this->*Click)(); });
        TEmptyDateEdit* edit = Edit;
        connect(Edit, &QDateEdit::dateChanged, this, [this, edit, Set] {
            if (!m_headerSync) (this->*Set)(edit->Value());
        });
    };
    checkedDate(CheckShipping, EditDateShipping, "Отгружено", "CheckShipping", "EditDateShipping",
                &TInInvoiceForm::CheckShippingClick, &TInInvoiceForm::SetInvoiceDateShipping);
    CheckShipping->setToolTip(QStringLiteral("Статус отгрузки"));
    EditDateShipping->setToolTip(QStringLiteral("Дата отгрузки накладной"));
    checkedDate(CheckDTAccepted, EditDTAccepted, "Принято", "CheckDTAccepted", "EditDTAccepted",
                &TInInvoiceForm::CheckDTAcceptedClick, &TInInvoiceForm::SetInvoiceDTAccepted);
    LabSentTypeORG = new QLabel(QStringLiteral("-"), this);
    LabSentTypeORG->setObjectName(QStringLiteral("LabSentTypeORG"));
    LabSentTypeORG->setToolTip(QStringLiteral("Тип приемки маркированных товаров у поставщика"));

    auto fill = [](QToolBar* Bar, QList<QWidget*> Widgets) {
        for (QWidget* w : Widgets) Bar->addWidget(w);
    };
    EditConsignor->setMinimumWidth(220);
    fill(headerBar("ToolBarConsignor", "Грузоотправитель", true), {label(" Грузоотправитель: "), EditConsignor, CheckAutoParent});
    EditManager->setMinimumWidth(160);
    fill(headerBar("ToolBarManager", "Менеджер", false), {label(" Менеджер: "), EditManager});
    fill(headerBar("ToolBarSrok", "Срок оплаты", false), {label(" Срок оплаты: "), SROKEdit, editSrokDays, label(" дн. ")});
    EditFinance->setMinimumWidth(200);
    fill(headerBar("ToolBarFinance", "Финансирование", true), {label(" Финансирование: "), EditFinance});
    EditContracts->setMinimumWidth(160);
    fill(headerBar("ToolBarContract", "Договор", false), {label(" Договор: "), EditContracts});
    fill(headerBar("PanelOtgrus", "Отгрузка и приемка", false),
         {CheckShipping, EditDateShipping, label("  "), CheckDTAccepted, EditDTAccepted, label("  Приемка: "), LabSentTypeORG});
    LabWaybillInfoNum = new QLabel(QStringLiteral("-"), this);
    LabWaybillInfoNum->setObjectName(QStringLiteral("LabWaybillInfoNum"));
    LabWayBillInfoDT = new QLabel(QStringLiteral("-"), this);
    LabWayBillInfoDT->setObjectName(QStringLiteral("LabWayBillInfoDT"));
    fill(headerBar("ToolBarWaybill", "Путевой лист", false),
         {label(" Путевой лист: "), LabWaybillInfoNum, label(" от "), LabWayBillInfoDT});
    // A new document date moves a set shipping date with it.
    connect(EditDateDoc, &QDateEdit::dateChanged, this, [this](const QDate& D) {
        // When code fills in the document date under a raised m_headerSync, the shipping date is
        // left alone. A shipping date of zero stays zero.
        if (!m_headerSync && m_doc->TaThis.Active() && EditDateShipping->Value() != 0 && D.isValid())
            SetInvoiceDateShipping(QDateToDateTime(D));
    });
}

// Brings the editor, its check mark and the header field passed as Stored to one value, where zero
// means no date and an unchecked box. Both the click handlers and the date editors end up here.
void TInInvoiceForm::setCheckedDate(QCheckBox* Check, TEmptyDateEdit* Edit, TDateTime& Stored, TDateTime Value)
{
    ++m_headerSync;
    if (Edit->Value() != Value) Edit->SetValue(Value);
    Check->setChecked(Value != 0);
    --m_headerSync;
    // The comparison is with the header and not with the editor: when the call comes from
    // dateChanged, the editor already holds the new value. Setting the same date twice does not
    // mark the invoice as changed.
    if (Stored != Value) {
        Stored = Value;
        SetInvoiceChanged();
    }
}

void TInInvoiceForm::SetInvoiceDateShipping(TDateTime Value)
{
    setCheckedDate(CheckShipping, EditDateShipping, m_doc->Header.DateShipping, Value);
}

// Clearing the mark clears the date. Setting it fills in the document date, or today if there is
// none, but keeps a shipping date that is already there.
void TInInvoiceForm::CheckShippingClick()
{
    if (!CheckShipping->isChecked()) SetInvoiceDateShipping(0);
    else if (EditDateShipping->Value() == 0) SetInvoiceDateShipping(QDateToDateTime(BaseDate(EditDateDoc)));
}

void TInInvoiceForm::SetInvoiceDTAccepted(TDateTime Value)
{
    setCheckedDate(CheckDTAccepted, EditDTAccepted, m_doc->Header.DTAccepted, Value);
}

// Unlike shipping, acceptance takes today's date and not the document's. When the mark and the
// date already agree, nothing happens.
void TInInvoiceForm::CheckDTAcceptedClick()
{
    if (CheckDTAccepted->isChecked() && EditDTAccepted->Value() == 0) SetInvoiceDTAccepted(QDateToDateTime(QDate::currentDate()));
    else if (!CheckDTAccepted->isChecked() && EditDTAccepted->Value() != 0) SetInvoiceDTAccepted(0);
}

// Reads the supplier's acceptance type from the database each time. The dash stays when there is
// no supplier, no stored value or a value other than 0 and 1.
void TInInvoiceForm::updateSentType()
{
    QString text = QStringLiteral("-");
    if (const int64_t org = IDOrg()) {
        const Variant t = FibQueryValueDB(QStringLiteral("select mdlp_sent_type from orgs where id = ?"), {Variant(org)},
                                          m_doc->Database());
        // A missing value is ruled out first, so that it cannot pass for type 0.
        if (!t.IsEmptyOrNull() && t.ToInt() == 0) text = QStringLiteral("Прямой");
        else if (!t.IsEmptyOrNull() && t.ToInt() == 1) text = QStringLiteral("Обратный");
    }
    LabSentTypeORG->setText(text);
}

// Narrows the supplier list to the counterparties that fit the invoice type of the chosen reason.
// With no reason selected the type is 0 and the database is not asked.
void TInInvoiceForm::SetOrgFilterByDocReason()
{
    // The method is also called while the header is being built, when the supplier element may not
    // be there.
    if (!m_orgElement) return;
    const int64_t reason = EditDocReason->currentData().toLongLong();
    const int type = reason ? int(DocsInGuiI64(FibQueryValueDB(QStringLiteral("select invoice_type from doc_reasons where id = ?"),
                                                      {Variant(reason)}, m_doc->Database())))
                            : 0;
    // The filters in place are removed first, so that those of earlier reasons do not pile up.
    // This takes out every default filter of the element, including one added elsewhere.
    for (const QString& f : m_orgElement->GetDefaultSelectFilterActions()) m_orgElement->DelDefaultSelectFilterActions(f);
    m_orgElement->AddDefaultSelectFilterActions(CounterpartyFilterForInvoiceType(type));
}

// The common end of a header edit. A closed invoice is not marked; in an open one the mark is set
// on the first change only, while the totals are refreshed each time if AutoShowSumma is on.
void TInInvoiceForm::SetInvoiceChanged()
{
    if (!m_doc->TaThis.Active()) return;
    if (!m_doc->DocIsChanged) SetDocIsChanged(true);
    if (m_doc->AutoShowSumma) ShowSummary();
}

// Writes the header field itself, because the raised m_headerSync silences the editor's own
// handler. It does not call SetInvoiceChanged; EditConsignorUserVibor does that after it.
void TInInvoiceForm::setManager(int64_t ID)
{
    ++m_headerSync;
    m_managerElement->SetIDInt(ID);
    UpdateComboEditText(EditManager);
    --m_headerSync;
    m_doc->Header.IDOrgsAgent = ID;
}

// A consignor with a manager of its own replaces the invoice's manager; one without leaves the
// present manager in place.
void TInInvoiceForm::EditConsignorUserVibor()
{
    m_doc->Header.IDOrgsConsignor = m_consignorElement->IDInt();
    const int64_t manager = std::llround(m_consignorElement->AsDouble(QStringLiteral("ID_MANAGER")));
    if (manager != 0) setManager(manager);
    SetInvoiceChanged();
}

// The supplier's id is copied into the consignor filter at the moment of the call, so this has to
// run again whenever the supplier changes or another invoice is shown. With the box unchecked or
// no supplier chosen the filter string is empty.
void TInInvoiceForm::CheckAutoParentClick()
{
    const int64_t org = IDOrg();
    m_consignorElement->SetFilterStringNum(2, CheckAutoParent->isChecked() && org != 0 ? QString::number(org) : QString());
}

// The filter and the acceptance label follow any supplier. The manager and the payment term are
// filled in only for an open invoice that has no id yet, so changing the supplier of a saved one
// keeps what it has.
void TInInvoiceForm::EditOrgUserVibor()
{
    CheckAutoParentClick();
    updateSentType();
    if (!m_doc->TaThis.Active() || m_doc->FActiveID != 0) return;
    // The manager of the consignor, else of the supplier.
    int64_t manager = m_consignorElement->IDInt() ? std::llround(m_consignorElement->AsDouble(QStringLiteral("ID_MANAGER"))) : 0;
    if (manager == 0 && m_orgElement->IDInt()) manager = std::llround(m_orgElement->AsDouble(QStringLiteral("ID_MANAGER")));
    if (manager != 0) setManager(manager);
    // The supplier's payment term of the season.
    const int64_t org = m_orgElement->IDInt();
    if (org == 0) return;
    const int summer = int(DocsInGuiI64(FibQueryValueDB(QStringLiteral("select pay_period_s from orgs where id = ?"), {Variant(org)},
                                               m_doc->Database())));
    const int winter = int(DocsInGuiI64(FibQueryValueDB(QStringLiteral("select pay_period_w from orgs where id = ?"), {Variant(org)},
                                               m_doc->Database())));
    // Terms of zero in both seasons mean the supplier has none, and the days field is left alone.
    // If just one is zero it is still used: with 0 for summer and 14 for winter, a summer day
    // gives 0 and the deadline falls on the document date.
    if (summer == 0 && winter == 0) return;
    auto setting = [this](const char* Key) {
        // Without the shared settings each boundary is 0, for which SeasonPayTerm returns the
        // summer term.
        return m_ini ? m_ini->ReadInteger(QStringLiteral("common"), QString::fromLatin1(Key), 0) : 0;
    };
    // The season is judged by today, while the days are later counted from the document date.
    const int term = SeasonPayTerm(QDate::currentDate(), summer, winter, setting("winterbeginday"), setting("winterbeginmonth"),
                                   setting("summerbeginday"), setting("summerbeginmonth"));
    // m_headerSync is not raised here on purpose: the textChanged handler has to run, as it sets
    // the date editor, PayDeadline and the change mark. Text equal to what is already there sends
    // no signal.
    editSrokDays->setText(QString::number(term));  // the deadline follows
}


// Turns the number of days into the deadline: 30 days from 10 March give 9 April. An empty field
// clears the deadline.
void TInInvoiceForm::editSrokDaysChange()
{
    const QString text = editSrokDays->text().trimmed();
    ++m_headerSync;
    if (text.isEmpty()) {
        if (SROKEdit->Value() != 0) SROKEdit->SetValue(0);
    } else {
        bool ok = false;
        const int days = text.toInt(&ok);
        const QDate due = BaseDate(EditDateDoc).addDays(days);
        // Text that is not a number leaves the date untouched. Zero is tested before the
        // conversion, since it stands for no date and not for a day to compare.
        if (ok && (SROKEdit->Value() == 0 || DateTimeToQDate(SROKEdit->Value()) != due)) SROKEdit->SetValue(QDateToDateTime(due));
    }
    --m_headerSync;
    // Written here because SrokEdit1Change, which would otherwise store it, is silent while
    // m_headerSync is raised.
    m_doc->Header.PayDeadline = SROKEdit->Value();
    SetInvoiceChanged();
}

// The reverse of editSrokDaysChange: from 10 March a deadline of 9 April gives 30 days, and one of
// 5 March gives -5. An empty date clears the days.
void TInInvoiceForm::SrokEdit1Change()
{
    ++m_headerSync;
    if (SROKEdit->Value() == 0) {
        if (!editSrokDays->text().trimmed().isEmpty()) editSrokDays->clear();
    } else {
        const qint64 days = BaseDate(EditDateDoc).daysTo(DateTimeToQDate(SROKEdit->Value()));
        bool ok = false;
        const int typed = editSrokDays->text().trimmed().toInt(&ok);
        // Text that already reads as the same number, such as 030 for 30, stays as it was typed.
        if (!ok || typed != days) editSrokDays->setText(QString::number(days));
    }
    --m_headerSync;
    m_doc->Header.PayDeadline = SROKEdit->Value();
    SetInvoiceChanged();
}

void TInInvoiceForm::EditContractsButtonClick()
{
    const int64_t org = IDOrg();
    if (org == 0) {
        alert(QStringLiteral("Не указан контрагент"), QStringLiteral(" "), mtWarning);
        return;
    }
    const int64_t was = m_doc->Header.IDContracts;
    // A selector set on the form takes the place of the contracts window; both get the supplier
    // and the present contract.
    m_doc->Header.IDContracts = SelectContract ? SelectContract(org, was) : SelectContractIn(false, org, was);
    m_doc->CheckContracts();
    EditContracts->setText(m_doc->ContractText);
    // Compared after CheckContracts, so a contract id changed by either call marks the invoice.
    if (m_doc->Header.IDContracts != was) SetInvoiceChanged();
}

void TInInvoiceForm::EditNumberDocButtonClick()
{
    const int64_t storage = m_storageElement ? m_storageElement->IDInt() : 0;
    const TDateTime date = QDateToDateTime(EditDateDoc->date());
    const int64_t id = SelectFromRegister ? SelectFromRegister(storage, date, m_doc->FActiveID)
                                          : SelectDocument(dtInInvoice, storage, date, m_doc->FActiveID);
    // Zero means that nothing was chosen, and the present invoice stays open.
    if (id == 0) return;
    QApplication::processEvents();
    // The chosen invoice is opened only after the present one has closed; if CloseInvoice reports
    // failure, the switch is dropped and the present one remains.
    if (m_doc->TaThis.Active() && !CloseInvoice(false)) return;
    if (!m_doc->TaThis.Active()) SetActiveID(id);
}

// Gathers the editors' values into the header, with zeros for editors that have not been created.
// The contract is not among them: its editor holds only text, and EditContractsButtonClick has
// already put the id into the header.
void TInInvoiceForm::headerEditorsToDoc()
{
    TInInvoiceHeader& h = m_doc->Header;
    h.IDOrgsSourceOfFinance = m_financeElement ? m_financeElement->IDInt() : 0;
    h.IDOrgsConsignor = m_consignorElement ? m_consignorElement->IDInt() : 0;
    h.IDOrgsAgent = m_managerElement ? m_managerElement->IDInt() : 0;
    h.PayDeadline = SROKEdit ? SROKEdit->Value() : 0;
    // One test covers both dates, as buildHeaderEditors creates the two editors together.
    if (EditDateShipping) {
        h.DateShipping = EditDateShipping->Value();
        h.DTAccepted = EditDTAccepted->Value();
    }
    advInfoToDoc();
}

// The reverse of headerEditorsToDoc, run under m_headerSync so that showing an invoice does not
// count as editing it.
void TInInvoiceForm::docToHeaderEditors()
{
    if (!m_financeElement) return;
    ++m_headerSync;
    const TInInvoiceHeader& h = m_doc->Header;
    m_financeElement->SetIDInt(h.IDOrgsSourceOfFinance);
    UpdateComboEditText(EditFinance);
    m_consignorElement->SetIDInt(h.IDOrgsConsignor);
    UpdateComboEditText(EditConsignor);
    m_managerElement->SetIDInt(h.IDOrgsAgent);
    UpdateComboEditText(EditManager);
    SROKEdit->SetValue(h.PayDeadline);
    // The days are not taken from the header but counted from the date in EditDateDoc, which
    // therefore has to show this invoice's date already. A document of 1 March due on 31 March
    // shows 30.
    if (h.PayDeadline != 0)
        editSrokDays->setText(QString::number(BaseDate(EditDateDoc).daysTo(DateTimeToQDate(h.PayDeadline))));
    else
        editSrokDays->clear();
    // The flag is kept and put back around CheckContracts, so an invoice that was merely shown
    // does not become changed, and one already changed stays so.
    const bool changed = m_doc->DocIsChanged;
    m_doc->CheckContracts();  // marks the document changed when it finds one
    m_doc->DocIsChanged = changed;
    EditContracts->setText(m_doc->ContractText);
    EditDateShipping->SetValue(h.DateShipping);
    CheckShipping->setChecked(h.DateShipping != 0);
    EditDTAccepted->SetValue(h.DTAccepted);
    CheckDTAccepted->setChecked(h.DTAccepted != 0);
    --m_headerSync;
    // The two filters and the acceptance label are worked out from the current reason and
    // supplier, not held in the header, so they are renewed for each invoice shown.
    SetOrgFilterByDocReason();
    CheckAutoParentClick();
    updateSentType();
    docToAdvInfo();
}

// Editing needs both an open invoice and the right to the header. A closed invoice also has its
// editors emptied, while an open one without the right keeps its values on view.
void TInInvoiceForm::updateHeaderEditors(bool Open, bool HeaderRight)
{
    if (!EditFinance) return;
    for (QWidget* w : std::initializer_list<QWidget*>{EditFinance, EditConsignor, EditManager, EditContracts, SROKEdit,
                                                      editSrokDays, CheckShipping, EditDateShipping, CheckDTAccepted,
                                                      EditDTAccepted})
        w->setEnabled(Open && HeaderRight);
    if (QAction* a = Action(QStringLiteral("EditContractsButton"))) a->setEnabled(Open && HeaderRight);
    if (Open) return;
    // Keeps the handlers quiet while the editors are blanked, so that the empty values are not
    // written to the header as if the user had entered them.
    ++m_headerSync;
    for (TznRefElement* e : {m_financeElement, m_consignorElement, m_managerElement}) e->SetID(QString());
    for (TznComboEdit* e : {EditFinance, EditConsignor, EditManager}) UpdateComboEditText(e);
    EditContracts->clear();
    SROKEdit->SetValue(0);
    editSrokDays->clear();
    EditDateShipping->SetValue(0);
    CheckShipping->setChecked(false);
    EditDTAccepted->SetValue(0);
    CheckDTAccepted->setChecked(false);
    LabSentTypeORG->setText(QStringLiteral("-"));
    if (ControlBar) ClearAdvInfoValues(ControlBar);
    --m_headerSync;
}
