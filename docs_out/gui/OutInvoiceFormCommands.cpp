// The document commands of the outgoing invoice window: new and save, the
// header's reactions (buyer, reason, consignee, dates, account, contract),
// the invoice-factura number, placement and division.
#include "docs_out/gui/OutInvoiceForm.h"

#include <QDialog>

#include "core/UserErrors.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Numbering.h"
#include "docs_common/AdvInfo.h"
#include "docs_common/DocSelect.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/ConfirmCheckPerebrosForm.h"
#include "docs_in/gui/GetOrgsDialogForm.h"
#include "docs_out/OutInvoiceCommands.h"
#include "docs_out/OutInvoiceDivision.h"
#include "docs_out/OutInvoiceExporters.h"
#include "docs_out/gui/ContractsOutForm.h"
#include "docs_out/gui/DivNaklDialog.h"
#include "docs_out/gui/OutInvoicePairing.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/PartnerForms.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsTools.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QToolBar>
#include <cmath>
#include "docs_out/gui/DocsOutGuiHelpers.h"

namespace {
// Runs the commands of the outgoing invoice window: creating and saving the document, keeping
// dependent header fields in step, and handing a saved invoice on to division, a paired incoming
// invoice or an exporter. The editors hold what the user sees, while FDoc holds the header ids,
// the rows and the active id. FLoading marks changes made by the program itself, so handlers that
// test it do not count them as edits. Division and the exporters need an open, unchanged invoice
// with a non-zero id. A save reopens the invoice first and only then may start pairing, which
// looks rows up by their ids.
QDate today() { return QDate::currentDate(); }
}  // namespace

// The changed flag is set on the first edit only, but the summary is refreshed on each call, so
// the totals follow later edits too. While the window is closed or loading nothing happens, so
// filling the editors from data does not count as an edit.
void TOutInvoiceForm::SetInvoiceChanged()
{
    if (!IsOpened() || FLoading) return;
    if (!DocIsChanged()) SetDocIsChanged(true);
    if (FAutoShowSumma) ShowSummary();
}

void TOutInvoiceForm::ActionNewExecute()
{
    // CloseInvoice may return false, and then the current invoice stays open and no new one is
    // started. The next line tests the state again, because closing can change it.
    if (IsOpened() && !CloseInvoice(false)) return;
    if (!ActionNew->isEnabled() || IsOpened()) return;
    // A storage already chosen in the window wins; the one from the local settings is taken only
    // when the window has none. With neither, no invoice is opened.
    if (storageID() == 0 && AppIniFile() && AppIniFile()->CurrentStorage() != 0) SetIDStorage(AppIniFile()->CurrentStorage());
    if (storageID() == 0) {
        CreateHintW(QStringLiteral("Перед созданием накладной необходимо указать склад"), QStringLiteral(" "));
        return;
    }
    // FLoading is raised around the date change so that EditDateDocChange returns at once and does
    // not recount the payment deadline or shipping date before the new invoice exists.
    FLoading = true;
    EditDateDoc->setDate(today());
    FLoading = false;
    // When numbers run separately for each reason, a number depends on the reason, so an empty
    // reason is replaced by the configured default before the invoice is opened. findData gives -1
    // when the combo lacks that reason, and then the selection stays as it was.
    if (docsOutGuiShared() && !docsOutGuiShared()->SkvozNakladNomerOsnov() && EditDocReason->currentData().toLongLong() == 0) {
        CreateHintW(QStringLiteral("В программе установлена опция генерации номера накладной раздельно по основаниям\r"
                                   "В данном случае программа сгененировала код по основанию по умолчанию\r"
                                   "Если это основание не выбрано или оно не устраивает, то смените его \r"
                                   "и сгенерируйте номер заново"),
                    QStringLiteral(" "));
        const int r = EditDocReason->findData(QVariant::fromValue<qlonglong>(docsOutGuiShared()->GetDocReasonFor(QStringLiteral("Default"))));
        if (r > 0) EditDocReason->setCurrentIndex(r);
    }
    // The handler skipped under FLoading does not pass the date on, so the header record gets it
    // here. The -1 below stands where other OpenInvoice calls pass the id of a stored invoice.
    FDoc->Header.DateDoc = QDateToDateTime(today());
    OpenInvoice(0, -1);
}

void TOutInvoiceForm::ActionSaveExecute()
{
    if (!ActionSave->isEnabled()) return;
    // The action stays disabled while the save runs, so it cannot be triggered again from events
    // processed during the save, the reopening or the pairing dialogs. The destructor of the local
    // guard enables it again on early returns and exceptions as well.
    ActionSave->setEnabled(false);
    struct Again {
        QAction* a;
        ~Again() { a->setEnabled(true); }
    } again{ActionSave};
    if (!IsOpened()) return;
    TClientDataSet& t = FDoc->TaThis;
    // A row still being edited is posted first; otherwise its last values would sit in the edit
    // buffer and not in the rows that are saved.
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    if (!SaveInvoice()) return;
    // The id is read after the save, when a new invoice has received one. Reloading comes before
    // pairing because CheckPairInInvoice collects row ids and skips rows whose id is 0.
    OpenInvoice(0, FDoc->ActiveID());
    if (!DisableP2p && docsOutGuiShared()) {
        const int64_t reason = EditDocReason->currentData().toLongLong();
        const bool transfer = reason != 0 && TDMLookups(DM()).IsTransfer(reason);
        const int p2p = docsOutGuiShared()->P2PType();
        // For transfers the P2P setting decides: 0 does nothing, 1 asks first, another non-zero
        // value proceeds without asking. For other reasons pairing needs its own setting and a
        // buyer flagged as a storage, and it asks each time. The 255 leaves the choice of showing
        // the counterparties dialog to the settings.
        if (p2p != 0 && ActionDoPeres->isEnabled() && transfer)
            CheckPairInInvoice(p2p == 1, 255);
        else if (!transfer && docsOutGuiShared()->GenerateInInvoicesForExternalDocReasons() && orgID() != 0 &&
                 FOrgRef->AsDouble(QStringLiteral("IS_STORAGE")) == 1)
            CheckPairInInvoice(true, 255);
    }
    SetCaption();
    CreateHint(QStringLiteral("Накладная сохранена"), QStringLiteral("Расходная накладная"), 5);
}

// ---- header

void TOutInvoiceForm::EditOrgUserVibor()
{
    const int64_t org = orgID();
    // Defaults from the buyer are filled in only while the invoice has no id, so choosing another
    // buyer in a stored invoice does not overwrite its contract text, manager or payment term.
    if (FDoc->ActiveID() == 0) {
        if (docsOutGuiShared() && docsOutGuiShared()->CheckOutOrgAdv()) EditOrgAdv->setText(FOrgRef->AsString(QStringLiteral("dogovor")));
        // The consignee's manager takes precedence over the buyer's. If both are 0 the manager
        // already shown is kept.
        int64_t manager = std::llround(FConsigneeRef->AsDouble(QStringLiteral("ID_MANAGER")));
        if (manager == 0) manager = std::llround(FOrgRef->AsDouble(QStringLiteral("ID_MANAGER")));
        if (manager != 0) {
            FManagerRef->SetIDInt(manager);
            UpdateComboEditText(EditManager);
        }
        if (org != 0) {
            // The column name is joined into the SQL text because a column cannot be a bound
            // parameter; it comes from the two literals below, while the id is bound. A missing or
            // NULL period counts as 0.
            auto period = [org](const char* col) {
                const Variant v = DM()->Statements().QueryValue(
                    QStringLiteral("select ") + QString::fromLatin1(col) + QStringLiteral(" from orgs where id =:id"), {Variant(org)});
                return v.IsEmptyOrNull() ? 0 : v.ToInt();
            };
            TSeasonBegins s;
            if (docsOutGuiShared()) s = {docsOutGuiShared()->SummerBeginDay(), docsOutGuiShared()->SummerBeginMonth(), docsOutGuiShared()->WinterBeginDay(), docsOutGuiShared()->WinterBeginMonth()};
            const int days = BuyerPayPeriodDays(period("pay_period_s"), period("pay_period_w"), today(), s);
            // A negative result means there is no term to apply, so the field keeps its content.
            // Otherwise the deadline is recounted by an explicit call, so it does not depend on
            // the text change raising a signal.
            if (days >= 0) {
                editSrokDays->setText(QString::number(days));
                editSrokDaysChange();
            }
        }
    }
    // This stands outside the new-invoice branch, so the warning about blocked shipping also
    // appears when the buyer of a stored invoice is changed. It only warns; the chosen buyer stays
    // in the field.
    if (org != 0 && !TDMLookups(DM()).GetOrgAdvVal(QStringLiteral("FilterShippingBlocked"), Variant(QString()), org).ToString().isEmpty())
        CreateHintW(QStringLiteral("Запрещена отгрузка данному контрагенту, накладная не может быть сохранена с данным контрагентом"),
                    QStringLiteral(" "));
}

// Runs on a change of buyer from whatever source, whereas EditOrgUserVibor fills in the defaults
// after a choice. The consignee list is narrowed to the buyer only while CheckAutoParent is ticked
// and a buyer is set; otherwise that filter is emptied. FConsigneeRef is tested because it may not
// be set yet.
void TOutInvoiceForm::EditOrgChange()
{
    const int64_t org = orgID();
    const Variant sent = org == 0 ? Variant::Null()
                                  : DM()->Statements().QueryValue(QStringLiteral("select mdlp_sent_type from orgs where id = :id"), {Variant(org)});
    LabSentTypeORG->setText(SentTypeText(sent));
    SetInvoiceChanged();
    if (FConsigneeRef)
        FConsigneeRef->SetFilterStringNum(2, CheckAutoParent->isChecked() && org != 0 ? QString::number(org) : QString());
}

// A reason drives two other parts of the window: its invoice type selects the filter for the buyer
// list, and its id selects the additional toolbars. No reason counts as type 0 and still gets a
// filter and a rebuild of the bars.
void TOutInvoiceForm::EditDocReasonChange()
{
    if (IsOpened() && !FLoading) SetDocIsChanged(true);
    const int64_t reason = EditDocReason->currentData().toLongLong();
    const int type = reason == 0 ? 0
                                 : DM()->Statements()
                                       .QueryValue(QStringLiteral("select invoice_type from doc_reasons where id = :id"), {Variant(reason)})
                                       .ToInt();
    if (FOrgRef) {
        // The filters of the previous reason are removed before the new one is added; without this
        // they would pile up and the buyer list would stay narrowed by reasons no longer chosen.
        for (const QString& f : FOrgRef->GetDefaultSelectFilterActions()) FOrgRef->DelDefaultSelectFilterActions(f);
        FOrgRef->AddDefaultSelectFilterActions(BuyerFilterForInvoiceType(type));
    }
    // The bars of the new reason take the places the user gave them.
    SaveBars();
    try {
        CreateAdvInfoToolBars(this, QStringLiteral("out_invoices_adv_names"), reason);
    } catch (const Exception& e) {
        // A failure to build the bars is only shown as a warning, so the reason change goes
        // through and RestoreBars still places the bars that exist.
        CreateHintW(e.Message(), QStringLiteral("Некритическая ошибка при восстановлении панелей"));
    }
    RestoreBars();
}

// The consignee's manager replaces the current one for new and stored invoices alike, unlike the
// buyer's defaults. A consignee without a manager leaves the field alone, but the invoice is
// marked as changed either way.
void TOutInvoiceForm::EditConsigneeUserVibor()
{
    const int64_t manager = std::llround(FConsigneeRef->AsDouble(QStringLiteral("ID_MANAGER")));
    if (manager != 0) {
        FManagerRef->SetIDInt(manager);
        UpdateComboEditText(EditManager);
    }
    SetInvoiceChanged();
}

// Derives the deadline from the number of days. An empty field clears the deadline, while text
// that is not a whole number leaves it untouched, so half-typed input does no harm to the date.
void TOutInvoiceForm::editSrokDaysChange()
{
    const QString text = editSrokDays->text().trimmed();
    if (text.isEmpty()) {
        if (SROKEdit->Value() != 0) SROKEdit->SetValue(0);
        return;
    }
    bool ok = false;
    const int days = text.toInt(&ok);
    if (!ok) return;
    const QDate doc = EditDateDoc->date();
    const QDate due = PayDeadlineFor(doc, today(), days);
    // Zero stands for an empty date and is tested before the conversion. The editor is written
    // only when the day really differs, so recounting to the same deadline causes no needless
    // change.
    if (SROKEdit->Value() == 0 || DateTimeToQDate(SROKEdit->Value()) != due) SROKEdit->SetValue(QDateToDateTime(due));
}

void TOutInvoiceForm::BtnAddDAyClick()
{
    const QDate d = EditDateDoc->date();
    EditDateDoc->setDate(d.isValid() ? d.addDays(1) : today());
}

TDateTime TOutInvoiceForm::InvoiceDateShipping() const { return EditDateShipping->Value(); }

// Keeps the date and the check box in agreement, with 0 meaning no shipping date. The date is
// stored before the box is set: should that run CheckShippingClick, it finds a matching state,
// does nothing for a set date and settles at once for a cleared one.
void TOutInvoiceForm::SetInvoiceDateShipping(TDateTime Value)
{
    if (EditDateShipping->Value() != Value) EditDateShipping->SetValue(Value);
    CheckShipping->setChecked(Value != 0);
    if (!FLoading) SetDocIsChanged(true);
}

// Clearing the box removes the shipping date. Ticking it proposes the document date only when
// there is none, so a date entered earlier is kept.
void TOutInvoiceForm::CheckShippingClick()
{
    if (!CheckShipping->isChecked()) SetInvoiceDateShipping(0);
    else if (InvoiceDateShipping() == 0) SetInvoiceDateShipping(QDateToDateTime(EditDateDoc->date()));
}

// Moves the dates that depend on the document date. The deadline is recounted only when a number
// of days is given, so one entered directly stays. A shipping date that is set is replaced by the
// new document date, and an empty one remains empty.
void TOutInvoiceForm::EditDateDocChange()
{
    if (FLoading) return;
    if (!editSrokDays->text().trimmed().isEmpty()) editSrokDaysChange();
    if (InvoiceDateShipping() != 0 && EditDateDoc->date().isValid()) SetInvoiceDateShipping(QDateToDateTime(EditDateDoc->date()));
    if (IsOpened()) SetDocIsChanged(true);
}

void TOutInvoiceForm::EditOrgsAccountsButtonClick()
{
    if (orgID() == 0) {
        CreateHintW(QStringLiteral("Не указан контрагент"), QStringLiteral(" "));
        return;
    }
    // SelectAccount, when assigned, stands in for the usual selection window, so the choice can be
    // made without it. The current id goes in and the result replaces it in the header;
    // CheckShetAccounts then shows it.
    FDoc->Header.IdOrgsAccounts = SelectAccount ? SelectAccount(FDoc->Header.IdOrgsAccounts, orgID())
                                                : SelectOrgAccount(FDoc->Header.IdOrgsAccounts, orgID());
    CheckShetAccounts();
}

// Rebuilds the text from the id in the header, which is the value that counts; the editor only
// displays it. It also marks the invoice as changed, so a caller that merely shows loaded data
// must have FLoading raised.
void TOutInvoiceForm::CheckShetAccounts()
{
    const int64_t id = FDoc->Header.IdOrgsAccounts;
    auto col = [id](const char* c) {
        return DM()->Statements()
            .QueryValue(QStringLiteral("select ") + QString::fromLatin1(c) + QStringLiteral(" from orgs_accounts where id = :id"), {Variant(id)})
            .ToString();
    };
    EditOrgsAccounts->setText(id == 0 ? QString() : AccountText(col("comments"), col("account")));
    if (!FLoading) SetDocIsChanged(true);
}

void TOutInvoiceForm::EditContractsButtonClick()
{
    if (orgID() == 0) {
        CreateHintW(QStringLiteral("Не указан контрагент"), QStringLiteral(" "));
        return;
    }
    FDoc->Header.IdContracts = SelectContract ? SelectContract(false, FDoc->Header.IdContracts, orgID())
                                              : SelectContractOut(false, FDoc->Header.IdContracts, orgID());
    CheckContracts();
}

void TOutInvoiceForm::CheckContracts()
{
    EditContracts->clear();
    TClientDataSet c;
    DM()->Statements().ReadQuery(&c, QStringLiteral("select a.* from out_orgs_contracts a where id = :id"), {Variant(FDoc->Header.IdContracts)});
    // An id of 0 or one that is no longer in the table finds no row, and the editor stays empty.
    if (c.IsEmpty()) return;
    EditContracts->setText(ContractText(c.FieldByName(QStringLiteral("NUMBER_DOC"))->AsString(),
                                        c.FieldByName(QStringLiteral("COMMENTS"))->AsString(),
                                        DateTimeToQDate(c.FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"))));
    if (!FLoading) SetDocIsChanged(true);
    const int64_t account = c.FieldByName(QStringLiteral("ID_ORGS_ACCOUNTS"))->AsLargeInt();
    // The contract's account is only a default: it is taken when the header has none, so an
    // account the user picked is not replaced by choosing a contract.
    if (account != 0 && FDoc->Header.IdOrgsAccounts == 0) {
        FDoc->Header.IdOrgsAccounts = account;
        CheckShetAccounts();
    }
}

void TOutInvoiceForm::BtnCheckNumberClick()
{
    const QString number = EditNumberDocExt->text().trimmed();
    if (number.isEmpty()) {
        CreateHint(QStringLiteral("Номер не указан"), QStringLiteral(" "));
        return;
    }
    try {
        // The check reports through an exception, which is shown as a user error. When it returns
        // normally nothing is displayed here.
        CheckDocNumberDuplicates(false, number, orgID(), FDoc->ActiveID());
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral("Ошибка при проверке номера документа"));
    }
}

// With parallel numbering the factura simply repeats the document number, for example 125 for
// invoice 125. Otherwise a number is requested for the current reason and storage as of today,
// whatever the document date is. The result goes into the editor and is also returned.
QString TOutInvoiceForm::GetNewFactura()
{
    QString n;
    if (docsOutGuiShared() && docsOutGuiShared()->ParallelFactura()) {
        n = EditNumberDoc->text();
    } else {
        TNewDocNumberRequest r;
        r.Type = dtOutInvoiceFactura;
        r.FieldName = QStringLiteral("NUMBER_FACT");
        r.ReasonID = EditDocReason->currentData().toLongLong();
        r.DateDoc = QDateToDateTime(today());
        r.StorageID = storageID();
        n = GetNewDocNumber(DM()->UIBDB(), nullptr, docsOutGuiShared(), r);
    }
    EditNumberFact->setText(n);
    if (IsOpened()) SetDocIsChanged(true);
    return n;
}

void TOutInvoiceForm::DisableControls() { SetControlsEnabled(this, 2, true); }
void TOutInvoiceForm::EnableControls() { SetControlsEnabled(this, 4, true); }

void TOutInvoiceForm::IncPos(int CurrLeft, int CurrTop)
{
    // The window may have no screen of its own, so the primary one is tried next, and a fixed size
    // is used when there is none at all.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize area = s ? s->availableGeometry().size() : QSize(1280, 800);
    setGeometry(IncPosRect(geometry(), CurrLeft, CurrTop, area));
}

void TOutInvoiceForm::PlaceBeside(QWidget* Form)
{
    // A window of the main window's work area (when that is an MDI frame),
    // as big as this one and shifted from its place.
    ApplyChildFormStyle(Form);
    // For an MDI child the position belongs to the subwindow around the form, not to the form
    // itself, so geometry is read from and written to the parent there. The style is applied to
    // the new form first, because it decides which case the test below finds.
    QWidget* mine = IsMDIChild(this) ? parentWidget() : this;
    QWidget* theirs = IsMDIChild(Form) ? Form->parentWidget() : Form;
    QSize area(1280, 800);
    // For an MDI child the limits are those of the area that holds the subwindows; for a separate
    // window they are those of the screen without panels and docks.
    if (theirs != Form && theirs->parentWidget()) area = theirs->parentWidget()->size();
    else if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) area = s->availableGeometry().size();
    const QRect g = mine->geometry();
    theirs->setGeometry(IncPosRect(g, g.x(), g.y(), area));
    theirs->show();
    Form->show();
}

// ---- division

void TOutInvoiceForm::SpButtonDivNaklClick()
{
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта!"), QStringLiteral(" "));
        return;
    }
    // Division works from the stored invoice by its id and reloads it at the end, so edits not yet
    // saved would have no part in it.
    if (DocIsChanged()) {
        CreateHintW(QStringLiteral("Сначала накладную необходимо сохранить"), QStringLiteral(" "));
        return;
    }
    if (FDoc->ActiveID() == 0) {
        CreateHintE(QStringLiteral("ID накладной = 0, необходимо сохранить накладную!"), QStringLiteral(" "));
        return;
    }
    TDivNaklDialog dlg(this);
    QList<QPair<int64_t, QString>> all;
    TClientDataSet reasons;
    DM()->Statements().ReadQuery(&reasons, QStringLiteral("select id, name from doc_reasons order by name"));
    for (reasons.First(); !reasons.Eof(); reasons.Next()) all.append({reasons.Fields(0)->AsLargeInt(), reasons.Fields(1)->AsString()});
    TClientDataSet present;
    // The reasons ticked beforehand come from the incoming invoices that supplied the rows, not
    // from the reason of this invoice. With rows from receipts of reasons 3, 3 and 7 the list
    // holds 3 and 7.
    DM()->Statements().ReadQuery(&present,
                                 QStringLiteral("select distinct i.id_doc_reasons from out_invoices_rows r "
                                                "join in_invoices_rows ir on ir.id = r.id_in_invoices_rows "
                                                "join in_invoices i on i.id = ir.id_in_invoices where r.id_out_invoices = :id"),
                                 {Variant(FDoc->ActiveID())});
    QList<int64_t> ids;
    for (present.First(); !present.Eof(); present.Next()) ids << present.Fields(0)->AsLargeInt();
    dlg.SetReasons(all, ids);
    TAppIniFile* local = AppIniFile();
    dlg.SetKind(local ? local->ReadInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("DivNaklItemIndex"), 0) : 0);
    if (dlg.exec() != QDialog::Accepted) return;
    const int kind = dlg.Kind();
    if (kind == dkSelected && SelectedCount() == 0) {
        CreateHintE(QStringLiteral("Не выделено ни одной позиции в накладной"), QStringLiteral(" "));
        return;
    }
    // The kind is remembered only after the dialog is accepted and the selection is checked, so a
    // cancelled or refused division keeps the earlier choice.
    if (local) local->WriteInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("DivNaklItemIndex"), kind);
    DivNakl(kind, kind == dkReasons ? dlg.CheckedReasons() : QList<int64_t>(), dlg.CheckManyNakl->isChecked());
}

// Repeats the checks of the button handler because it can also be called without the dialog.
// Returns true when the division reported no error; DividedForms then holds the windows opened by
// this call only, as it is cleared at the start.
bool TOutInvoiceForm::DivNakl(int DivideType, const QList<int64_t>& OsnArr, bool ManyNakl)
{
    DividedForms.clear();
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта!"), QStringLiteral(" "));
        return false;
    }
    if (DocIsChanged()) {
        CreateHintW(QStringLiteral("Сначала накладную необходимо сохранить"), QStringLiteral(" "));
        return false;
    }
    if (FDoc->ActiveID() <= 0) {
        CreateHintE(QStringLiteral("Не найдена данная накладная в реестре накладных!"), QStringLiteral(" "));
        return false;
    }
    QList<TDivideRowState> rows;
    {
        TClientDataSet c;
        // A cloned cursor shares the rows but has its own position, so the walk does not move the
        // current row in the grid.
        c.CloneCursor(&FDoc->TaThis, true);
        auto num = [&c](const char* n) { return c.FieldByName(QString::fromLatin1(n)); };
        for (c.First(); !c.Eof(); c.Next()) {
            TDivideRowState s;
            s.ID = num("ID")->AsLargeInt();
            // The selection is kept by IDPRIMARY, while the division itself refers to rows by ID,
            // so both fields are needed. Without a selection object no row counts as selected.
            s.Selected = Selection && Selection->GetIsSelected(num("IDPRIMARY")->AsString());
            const int32_t d = num("QUANTITY_DIV_INVOICE_DNMR")->AsInteger();
            // The quantity to divide is a fraction kept in two fields, so 3 with denominator 2
            // gives 3/2. A denominator of 0, as in a row where it was not filled, is taken as 1,
            // and 3 stays 3.
            s.DivQuantity = TRational(num("QUANTITY_DIV_INVOICE")->AsLargeInt(), d == 0 ? 1 : d);
            s.MarksCountIn = num("MARKS_COUNT")->AsInteger();
            rows << s;
        }
    }
    TDivideRequest r;
    r.Kind = DivideType;
    r.Reasons = OsnArr;
    r.ManyNakl = ManyNakl;
    r.MarkingIfHasMarks = docsOutGuiShared() && docsOutGuiShared()->MDLPIsMarkingIfHasMarks();
    r.Stamp = FDoc->OpenedStamp();
    r.What = FDoc->Caption();
    // The id is copied before the invoice is closed, because the reopening below needs it.
    const int64_t source = FDoc->ActiveID();
    GridRSNakl->SetDataSet(nullptr);
    QString err;
    QList<int64_t> made;
    {
        // The wait object has a scope of its own, so it is gone before the new windows open and an
        // error is shown.
        TMyWait wait(QStringLiteral("Идет разделение накладных"));
        made = DivideOutInvoice(DM(), source, rows, r, err);
    }
    // Windows are opened for the invoices that were made even if an error text came back too. The
    // source is then closed and reloaded, so the grid shows its rows as they are after the
    // division, and the error is shown last.
    for (int64_t id : made) {
        auto* f = new TOutInvoiceForm(nullptr);
        PlaceBeside(f);
        f->SetActiveID(id);
        DividedForms << f;
    }
    CloseInvoice(true);
    OpenInvoice(0, source);
    if (!err.isEmpty()) CreateHintE(err, QStringLiteral("Ошибка в процедуре деления накладной"));
    return err.isEmpty();
}

// Creates the incoming invoice that mirrors this one, or brings an existing one into line. Confirm
// asks the user first. ParamsDialog concerns only a new non-transfer pair: 1 shows the
// counterparties dialog, 255 shows it unless the settings switch it off, and other values skip it.
// Nothing is written to the incoming window until these questions are answered.
void TOutInvoiceForm::CheckPairInInvoice(bool Confirm, int ParamsDialog)
{
    const QString header = QStringLiteral("Генерация прихода");
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта"), header);
        return;
    }
    if (FDoc->TaThis.IsEmpty()) {
        CreateHintW(QStringLiteral("Накладная пуста"), header);
        return;
    }
    int64_t reason = EditDocReason->currentData().toLongLong();
    const bool transfer = reason != 0 && TDMLookups(DM()).IsTransfer(reason);
    if (transfer && DisableP2p) return;
    int64_t from = storageID();
    // The consignee, when given, is the receiving storage; otherwise the buyer is.
    int64_t to = FConsigneeRef->IDInt() != 0 ? FConsigneeRef->IDInt() : orgID();
    QList<int64_t> rowIDs;
    {
        TClientDataSet c;
        c.CloneCursor(&FDoc->TaThis, true);
        // Rows with id 0 are left out, since the pair is looked up by row ids.
        for (c.First(); !c.Eof(); c.Next())
            if (const int64_t id = c.FieldByName(QStringLiteral("ID"))->AsLargeInt()) rowIDs << id;
    }
    const auto [paired, pairedStorage] = FindPairedInInvoice(DM(), rowIDs);
    TAppIniFile* local = AppIniFile();
    // Answers for transfers are kept apart from the others by the key:
    // GenerateInInvoiceSave:Transfer against GenerateInInvoiceSave. A choice made for one kind
    // does not become the default for the other.
    const QString suffix = transfer ? QStringLiteral(":Transfer") : QString();
    bool save = local && local->ReadBool(QStringLiteral("TOutInvoiceForm"), QStringLiteral("GenerateInInvoiceSave") + suffix, false);
    bool close = local && local->ReadBool(QStringLiteral("TOutInvoiceForm"), QStringLiteral("GenerateInInvoiceClose") + suffix, false);
    if (Confirm) {
        const QString q = paired == 0 ? QStringLiteral("Сформировать приходную накладную?")
                                      : QStringLiteral("Согласовать соответствующую приходную накладную?");
        if (!(PairConfirm ? PairConfirm(q, save, close) : pairConfirmDialog(paired == 0, save, close))) return;
    }
    // The receiving storage of an existing pair is not changed here, so a different one stops the
    // work before any window is touched.
    if (paired != 0 && pairedStorage != to) {
        CreateHintW(QStringLiteral("В сгенерированном ранее приходе указан другой склад, согласование невозможно. "
                                   "Удалите приходную накладную и сгенерируйте заново."),
                    QStringLiteral("Согласование приходной накладной"));
        return;
    }
    if (!transfer && paired == 0) {
        const bool show = ParamsDialog == 1 ||
                          (ParamsDialog == 255 && !(docsOutGuiShared() && docsOutGuiShared()->GenerateInInvoicesForExternalDocReasonsWithoutParamDialog()));
        if (show && !(PairCounterparties ? PairCounterparties(from, to, reason) : GetOrgsForIncomeDialog(from, to, reason, this)))
            return;
    }
    // The answers are stored only at this point, so backing out of either dialog leaves the
    // earlier defaults in place.
    if (local) {
        local->WriteBool(QStringLiteral("TOutInvoiceForm"), QStringLiteral("GenerateInInvoiceSave") + suffix, save);
        local->WriteBool(QStringLiteral("TOutInvoiceForm"), QStringLiteral("GenerateInInvoiceClose") + suffix, close);
    }
    // The open incoming window of the paired invoice, or a new one.
    IInterfaceInInvoiceFill* in = nullptr;
    QWidget* window = nullptr;
    // A window that already shows the paired invoice is reused, so the same document is not opened
    // twice with separate edits.
    if (paired != 0)
        window = FindScreenForm([&](QWidget* w) {
            auto* i = dynamic_cast<IInterfaceInInvoiceFill*>(w);
            return i && i->FillActiveID() == paired;
        });
    bool changed = false;
    const TDateTime date = QDateToDateTime(EditDateDoc->date());
    if (!window) {
        window = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
        if (!window || !SupportsInterface(window, in)) {
            CreateHintW(QStringLiteral("Неизвестная форма TInInvoiceForm\r\nОбратитесь в техподдержку!"), header);
            return;
        }
        PlaceBeside(window);
        if (paired == 0) {
            in->FillSetOrg(from);
            in->FillSetStorage(to);
            in->FillSetDateDoc(date);
            in->FillSetText(QStringLiteral("EditNumberDocOrg"), EditNumberDoc->text());
            if (reason != 0) in->FillSetDocReason(reason);
            in->FillNewOpen();
            // The date is set again because FillNewOpen comes in between, and the new document
            // must carry this invoice's date whatever the opening does to it.
            in->FillSetDateDoc(date);
            changed = true;
        } else {
            in->FillLoad(paired);
        }
    } else {
        SupportsInterface(window, in);
        if (!in->FillIsOpened()) in->FillLoad(paired);
    }
    // An existing pair is compared field by field, and changed is raised only on a real
    // difference. A pair that already matches is therefore neither marked nor saved. The reason is
    // carried over for transfers only.
    if (paired != 0) {
        if (transfer && reason != 0 && in->FillDocReason() != reason) {
            in->FillSetDocReason(reason);
            changed = true;
        }
        if (in->FillDateDoc() != date) {
            in->FillSetDateDoc(date);
            changed = true;
        }
    }
    const QList<QPair<QString, QString>> texts = {{QStringLiteral("EditNumberDocOrg"), EditNumberDoc->text()},
                                                  {QStringLiteral("EditInfoPreq"), EditInfoPreq->text()},
                                                  {QStringLiteral("EditDocReasonAdv"), EditDocReasonAdv->text()},
                                                  {QStringLiteral("EditOrgAdv"), EditOrgAdv->text()},
                                                  {QStringLiteral("EditStorageAdv"), EditStorageAdv->text()}};
    for (const auto& t : texts)
        if (in->FillText(t.first) != t.second) {
            in->FillSetText(t.first, t.second);
            changed = true;
        }
    if (in->FillDateShipping() != InvoiceDateShipping()) {
        in->FillSetDateShipping(InvoiceDateShipping());
        changed = true;
    }
    TPairRules rules;
    rules.Transfer = transfer;
    rules.PerebrosPostCens = docsOutGuiShared() && docsOutGuiShared()->PerebrosPostCens();
    // The rule captures copies of transfer and to, taken after the counterparties dialog, so tax
    // rates are worked out for the storage finally chosen.
    rules.SaleNDS = [transfer, to](int64_t goods, const QString& barcode, int outNDS, int inNDS) {
        return PairSaleNDS(DM(), transfer, to, goods, barcode, outNDS, inNDS);
    };
    {
        TClientDataSet rows, marks;
        // Both datasets are walked through clones, so matching rows and marks leaves the positions
        // in this window alone.
        rows.CloneCursor(&FDoc->TaThis, true);
        marks.CloneCursor(&FDoc->CDSMarks, true);
        if (SyncPairedRows(rows, marks, *in, paired != 0, rules)) changed = true;
    }
    // The flag is set from the comparison before saving, and FillChanged is asked again before
    // closing. If the user wanted to close but not save, or the save left changes behind, the
    // window is shown instead of closed.
    in->FillSetChanged(changed);
    if (save && changed) in->FillSave();
    if (close && !in->FillChanged()) in->FillClose();
    else in->FillShow();
}

bool TOutInvoiceForm::pairConfirmDialog(bool Generate, bool& Save, bool& Close)
{
    // The window hands its check boxes back also when cancelled; only an
    // accepted answer changes the kept choice.
    bool save = Save, close = Close;
    if (ConfirmIncomeGeneration(Generate, save, close, this) != 1) return false;
    Save = save;
    Close = close;
    return true;
}

// ---------------------------------------------------------------------------
// "Экспорт": the automatic export, an item per exporter whose window class is
// registered and one per export script of the shop's settings. The button
// repeats the item used last and stays hidden when there is nothing to offer.

void TOutInvoiceForm::buildExportMenu(QToolBar* Bar)
{
    ExportPopup = new QMenu(this);
    ExportPopup->setObjectName(QStringLiteral("ExportPopup"));
    NExportAuto = ExportPopup->addAction(QStringLiteral("Автоэкспорт накладной"), this, [this] { NExportAutoClick(); });
    NExportAuto->setObjectName(QStringLiteral("NExportAuto"));
    // This item is hidden rather than left out when there is no automatic exporter, so NExportAuto
    // is a valid pointer for the test further down and its place in the menu stays the same.
    NExportAuto->setVisible(bool(OutInvoicesAutoExporter()));
    ExportPopup->addSeparator();
    const QList<QPair<QString, QString>> exporters = {
        {QStringLiteral("TExportInvoiceToOrvanta"), QStringLiteral("Экспорт накладных в стандартном пакете Orvanta")},
        {QStringLiteral("TExportInvoiceTo1C"), QStringLiteral("Экспорт накладных - с ручными настройками")}};
    for (const auto& e : exporters) {
        if (!FindProjectFormClass(e.first)) continue;
        // The class name is copied for the lambda, because the list it comes from is local and is
        // gone when the item is clicked.
        const QString cls = e.first;
        QAction* item = ExportPopup->addAction(e.second);
        connect(item, &QAction::triggered, this, [this, cls, item] {
            if (exportRefused(item)) return;
            RunInvoiceExporter(cls);
        });
    }
    // "-> в ЕГАИС" as an export (visible with the button).
    NExportEgais = ExportPopup->addAction(QStringLiteral("Отправить данные в ЕГАИС"), this, [this] { ActionEGAISExecute(NExportEgais); });
    NExportEgais->setObjectName(QStringLiteral("NExportEgais"));
    NExportEgais->setVisible(ActionEGAIS && ActionEGAIS->isVisible());
    if (OutInvoiceScriptExporter())
        AddIniMenuItems(DM()->Ini(), QStringLiteral("export_invoice_scripts"), ExportPopup, this,
                        [this](QObject* Item) { PMExportItemClick(qobject_cast<QAction*>(Item)); });
    bool any = false;
    // The two fixed items exist even when hidden and so are tested for visibility. The remaining
    // items are added only when their exporter or script is available, so one of them is enough to
    // show the button.
    for (QAction* a : ExportPopup->actions())
        if (!a->isSeparator() && (a != NExportAuto || NExportAuto->isVisible()) && (a != NExportEgais || NExportEgais->isVisible()))
            any = true;
    // The remembered index is applied after the menu is complete, since it refers to an item that
    // must already exist. Without a stored value it is -1, meaning no default.
    if (TAppIniFile* local = AppIniFile())
        SetDefaultMenuIndex(ExportPopup, local->ReadInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("defaultexportpopupIndex"), -1),
                            false);
    SpButtonExport = new QToolButton(Bar);
    SpButtonExport->setObjectName(QStringLiteral("SpButtonExport"));
    SpButtonExport->setText(QStringLiteral("Экспорт"));
    SpButtonExport->setToolTip(QStringLiteral("Экспорт расходных накладных"));
    SpButtonExport->setMenu(ExportPopup);
    SpButtonExport->setPopupMode(QToolButton::MenuButtonPopup);
    connect(SpButtonExport, &QToolButton::clicked, this, [this] {
        // With a default item the click repeats it; with none the menu opens so that the user can
        // choose.
        if (ExportPopup->defaultAction()) ClickDropdownBtn(SpButtonExport);
        else SpButtonExport->showMenu();
    });
    // A widget in a toolbar is shown or hidden through the action that addWidget returns; hiding
    // the button itself would not be reliable.
    Bar->addWidget(SpButtonExport)->setVisible(any);
}

// The exporter (IOutInvoiceExporter) is freed in every case.
bool TOutInvoiceForm::RunInvoiceExporter(const QString& ClassName)
{
    std::unique_ptr<QWidget> w(CreateProjectForm(ClassName, this));
    if (!w) return false;
    IInterfaceID* id = nullptr;
    // Taking the id is optional: a window without this interface is still run.
    if (SupportsInterface(w.get(), id)) id->SetActiveID(FDoc->ActiveID());
    QCoreApplication::processEvents();
    // An exporter that is a dialog collects its settings first, and cancelling ends quietly with
    // false. One that is not a dialog goes straight to the export.
    if (auto* dialog = qobject_cast<QDialog*>(w.get()); dialog && dialog->exec() != QDialog::Accepted) return false;
    QString err;
    try {
        // A returned text, an exception and a window without the export interface all end up in
        // err, so failures share one message and one result. An empty text means success.
        if (auto* exporter = dynamic_cast<IOutInvoiceExporter*>(w.get())) err = exporter->DoExport();
        else err = QStringLiteral("Экспорт не поддерживается: ") + ClassName;
    } catch (const std::exception& e) {
        err = QString::fromUtf8(e.what());
    }
    if (!err.isEmpty()) {
        CreateHintE(err, QStringLiteral("Ошибка при экспорте накладной"));
        return false;
    }
    CreateHint(QStringLiteral("Процедура экспорта завершена"));
    return true;
}

// Returns true when the export must not go on, having already told the user why. The item becomes
// the menu's default before the checks, so the button repeats it even after a refusal. The invoice
// must be saved because exporters find it by its id.
bool TOutInvoiceForm::exportRefused(QAction* Item)
{
    SetDefaultMenuItem(Item);
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта"), QStringLiteral(" "));
        return true;
    }
    if (DocIsChanged() || FDoc->ActiveID() == 0) {
        CreateHintW(QStringLiteral("Накладная должна быть предварительно сохранена\rСохраните накладную и повторите операцию."),
                    QStringLiteral(" "));
        return true;
    }
    return false;
}

void TOutInvoiceForm::NExportAutoClick()
{
    // The refusal check comes first, so the item becomes the default and the user gets the reason
    // even if no exporter is set. The exporter takes a list of ids and returns an error text,
    // empty on success.
    if (exportRefused(NExportAuto) || !OutInvoicesAutoExporter()) return;
    const QString error = OutInvoicesAutoExporter()({FDoc->ActiveID()});
    if (!error.isEmpty()) CreateHintW(error, QStringLiteral(" "));
    else CreateHintI(QStringLiteral("Накладная сохранена"), QStringLiteral(" "));
}

void TOutInvoiceForm::PMExportItemClick(QAction* Item)
{
    if (!Item || exportRefused(Item) || !OutInvoiceScriptExporter()) return;
    bool reopen = false;
    QString error;
    try {
        // The script gets the open rows along with the id and may set reopen. The invoice is then
        // loaded again to show what was changed in storage, but not after an error, where only the
        // message appears.
        error = OutInvoiceScriptExporter()(FDoc->ActiveID(), Item->toolTip(), Item->text(), &FDoc->TaThis, reopen);
    } catch (const Exception& e) {
        error = e.Message();
    }
    if (!error.isEmpty()) CreateHintE(error, QStringLiteral("Ошибка при выполнении скрипта"));
    else if (reopen) OpenInvoice(0, FDoc->ActiveID());
}
