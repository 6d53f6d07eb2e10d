/*
 * Serves two dialogs over documents: a list of invoices carrying a given outside number, and a
 * picker that returns the key of one document from a period. In both, a free function builds the
 * SQL text, the rows are read into a dataset the dialog owns, and the grid is bound after the
 * read. The picker's RefreshList depends on the document type, CurrStorage and CurrID, so these
 * are set first; PrepareSelectDocument keeps that order and SelectDocument runs the dialog.
 * Closing the picker with a choice goes through TryConfirm, which refuses an unopened or empty
 * list.
 */
#include "docs_common/DocSelect.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kMoneyFormat = QStringLiteral(",0.00;; ;");
// Name masks separated by ";". The first covers the SUMMARY column that both lists show.
const QString kMoneyFields = QStringLiteral("*SUMMA*;*PRICE*");

void addColumn(TznDBGrid* Grid, const QString& Field, const QString& Caption, int Width)
{
    // A field for which Add gives no column is passed over.
    if (TznColumn* c = Grid->Columns().Add(Field)) {
        c->Title.Caption = Caption;
        c->SetWidth(Width);
    }
}

}  // namespace

// ---- duplicates of an outside number ----------------------------------------------

QString CheckDocNumberDuplicatesSQL(bool IsIncoming, int64_t ID_Orgs, int64_t ID_Exclude)
{
    // The direction picks the number column and the table: number_doc_orgs of in_invoices for
    // incoming documents, number_doc_ext of out_invoices for outgoing ones.
    const QString p = IsIncoming ? QStringLiteral("orgs") : QStringLiteral("ext");
    const QString k = IsIncoming ? QStringLiteral("in") : QStringLiteral("out");
    QStringList sql;
    // The outside number is returned as id_doc in both directions, so BindGrid can use one set of
    // columns. The row's own key is the separate field id.
    sql << QStringLiteral("select a.id,a.number_doc_") + p + QStringLiteral(" as id_doc ")
               + QStringLiteral(" ,a.date_doc, a.number_doc,a.id_doc_reasons,(select name from doc_reasons where id = "
                                "a.id_doc_reasons) as name_doc_reasons")
               + QStringLiteral(" ,a.id_storage, a.id_orgs ")
               + QStringLiteral(",(select name from orgs where id = a.id_storage) as name_storage")
               + QStringLiteral(",(select name from orgs where id = a.id_orgs) as name_org")
               + QStringLiteral(",summary_price as summary") + QStringLiteral(" from ") + k + QStringLiteral("_invoices a");
    // The number is free text and therefore bound as a parameter; the two keys below are integers
    // and are written into the statement as digits.
    sql << QStringLiteral("where a.number_doc_") + p + QStringLiteral("=:dop_par_v");
    // Looks back one year from today: on 10 May 2024 documents dated from 10 May 2023 are
    // compared. There is no upper limit, so later-dated documents match too.
    sql << QStringLiteral(" and a.date_doc >= dateadd(-1 year to current_date)");
    // 0 searches the invoices of every organisation.
    if (ID_Orgs != 0) sql << QStringLiteral("and a.id_orgs = ") + QString::number(ID_Orgs);
    // Lets the caller leave out the document whose number is being checked, which would otherwise
    // be found as its own duplicate; 0 leaves out none.
    if (ID_Exclude != 0) sql << QStringLiteral("and a.id <> ") + QString::number(ID_Exclude);
    sql << QStringLiteral(" order by a.date_doc,a.number_doc,a.id_storage");
    return sql.join(QLatin1Char('\n'));
}

void FindDocNumberDuplicates(bool IsIncoming, const QString& NumberDoc, int64_t ID_Orgs, int64_t ID_Exclude,
                             TClientDataSet* Dest)
{
    DM()->Statements().ReadQueryByName(Dest, CheckDocNumberDuplicatesSQL(IsIncoming, ID_Orgs, ID_Exclude),
                                       {QStringLiteral("dop_par_v")}, {Variant(NumberDoc)});
    // The formats are set on the fields of the result, so this has to follow the read.
    SetFieldsDisplayFormat(Dest, kMoneyFormat, kMoneyFields, true);
}

void CheckDocNumberDuplicates(bool IsIncoming, const QString& NumberDoc, int64_t ID_Orgs, int64_t ID_Exclude)
{
    // Held by pointer so that the wait notice can be ended before a hint or the dialog appears; a
    // plain local would last until the dialog is closed.
    auto wait = std::make_unique<TMyWait>(QStringLiteral("Идет проверка дубликатов"));
    auto* form = new TCheckID_DOCForm(QApplication::activeWindow());
    // exec() deletes the form when it closes, so nothing may touch it after that call. The paths
    // that leave before exec() have to delete it themselves.
    form->setAttribute(Qt::WA_DeleteOnClose);
    try {
        FindDocNumberDuplicates(IsIncoming, NumberDoc, ID_Orgs, ID_Exclude, form->DataSet());
    } catch (...) {
        // The form has not been shown, so closing cannot free it. The wait notice goes by itself
        // as the stack unwinds.
        delete form;
        throw;
    }
    if (form->DataSet()->IsEmpty()) {
        delete form;
        wait.reset();
        CreateHintI(QStringLiteral("Накладных с данным номером не найдено"));
        return;
    }
    form->BindGrid();
    wait.reset();
    form->exec();
}

TCheckID_DOCForm::TCheckID_DOCForm(QWidget* Parent) : QDialog(Parent), m_ds(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("CheckID_DOCForm"));
    setWindowTitle(QStringLiteral("Проверка кодов документов"));
    resize(820, 320);
    auto* lay = new QVBoxLayout(this);
    m_grid = new TznDBGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    m_grid->SetReadOnly(true);
    lay->addWidget(m_grid);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    m_close = new QPushButton(QStringLiteral("Закрыть"), this);
    m_close->setDefault(true);
    bottom->addWidget(m_close);
    lay->addLayout(bottom);
    // Enter and Esc both close the window.
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
}

TCheckID_DOCForm::~TCheckID_DOCForm()
{
    // m_ds is a member and is destroyed before the QDialog base deletes its child widgets. Without
    // this the grid would for a moment point to a dataset that is gone.
    m_grid->SetDataSet(nullptr);
}

void TCheckID_DOCForm::BindGrid()
{
    m_grid->SetDataSet(m_ds.get());
    // Clearing first keeps a repeated call from doubling the columns.
    m_grid->Columns().Clear();
    addColumn(m_grid, QStringLiteral("ID_DOC"), QStringLiteral("Номер документа"), 110);
    addColumn(m_grid, QStringLiteral("NAME_DOC_REASONS"), QStringLiteral("Основание"), 180);
    addColumn(m_grid, QStringLiteral("DATE_DOC"), QStringLiteral("Дата документа"), 100);
    addColumn(m_grid, QStringLiteral("NUMBER_DOC"), QStringLiteral("Номер док. внутр."), 110);
    addColumn(m_grid, QStringLiteral("NAME_STORAGE"), QStringLiteral("Склад"), 160);
    addColumn(m_grid, QStringLiteral("NAME_ORG"), QStringLiteral("Контрагент"), 180);
    addColumn(m_grid, QStringLiteral("SUMMARY"), QStringLiteral("Сумма"), 90);
}

// ---- the document picker ----------------------------------------------------------

QString SelectDocumentCaption(TDocumentType Type)
{
    switch (Type) {
    case dtInInvoice: return QStringLiteral("Реестр приходных накладных");
    case dtOutInvoice: return QStringLiteral("Реестр расходных накладных");
    case dtInPayment: return QStringLiteral("Реестр приходных кассовых ордеров");
    case dtOutPayment: return QStringLiteral("Реестр расходных кассовых ордеров");
    default: return QStringLiteral("Неизвестный тип документов");
    }
}

QString SelectDocumentSQL(TDocumentType Type, int64_t Storage)
{
    QString sql;
    // All the statements return the same field names, so that RefreshList can show any kind with
    // one set of columns. A new kind needs the same names and the parameters dt1 and dt2;
    // "between" includes both ends.
    switch (Type) {
    case dtInInvoice:
        sql = QStringLiteral(
            "select a.id, a.date_doc,a.number_doc,a.number_doc_orgs as number_doc1,a.id_orgs,a.id_storage,"
            "a.id_doc_reasons, a.summary_price as summary,(select name from orgs where id = a.id_orgs) as "
            "name_orgs,(select name from orgs where id = a.id_storage) as name_storage,(select name from "
            "doc_reasons where id = a.id_doc_reasons) as name_doc_reasons,(select code from doc_reasons where id = "
            "a.id_doc_reasons) as code_doc_reasons,(select count(*) from in_invoices_rows where id_in_invoices = "
            "a.id) as cnt_rows from in_invoices a where  a.date_doc between :dt1 and :dt2");
        break;
    case dtOutInvoice:
        // An outgoing invoice may have no organisation name to look up; the name written in the
        // document itself, name_org, is shown then.
        sql = QStringLiteral(
            "select a.id, a.date_doc,a.number_doc,a.number_doc_ext as number_doc1,a.id_orgs,a.id_storage,"
            "a.id_doc_reasons, a.summary_price as summary,coalesce((select name from orgs where id = "
            "a.id_orgs),a.name_org) as name_orgs,(select name from orgs where id = a.id_storage) as "
            "name_storage,(select name from doc_reasons where id = a.id_doc_reasons) as name_doc_reasons,(select "
            "code from doc_reasons where id = a.id_doc_reasons) as code_doc_reasons,(select count(*) from "
            "out_invoices_rows where id_out_invoices = a.id) as cnt_rows from out_invoices a where  a.date_doc "
            "between :dt1 and :dt2");
        break;
    case dtInPayment:
        // Payments have no additional number and no rows here, so typed NULLs stand in for
        // number_doc1 and cnt_rows to keep the field list the same.
        sql = QStringLiteral(
            " Select a.id, a.date_doc,a.number_doc,cast(null as varchar(1)) as number_doc1,a.id_orgs,a.id_storage,"
            "a.id_doc_reasons, a.summary,coalesce((select name from orgs where id = a.id_orgs),a.nm_org) as "
            "name_orgs,(select name from orgs where id = a.id_storage) as name_storage,(select name from "
            "doc_reasons where id = a.id_doc_reasons) as name_doc_reasons,(select code from doc_reasons where id = "
            "a.id_doc_reasons) as code_doc_reasons,cast(null as integer) as cnt_rows from in_payments a where  "
            "a.date_doc between :dt1 and :dt2");
        break;
    case dtOutPayment:
        sql = QStringLiteral(
            "select a.id, a.date_doc,a.number_doc,cast(null as varchar(1)) as number_doc1,a.id_orgs,a.id_storage,"
            "a.id_doc_reasons, a.summary,coalesce((select name from orgs where id = a.id_orgs),a.nm_org) as "
            "name_orgs,(select name from orgs where id = a.id_storage) as name_storage,(select code from "
            "doc_reasons where id = a.id_doc_reasons) as code_doc_reasons,(select name from doc_reasons where id = "
            "a.id_doc_reasons) as name_doc_reasons,cast(null as integer) as cnt_rows from out_payments a where  "
            "a.date_doc between :dt1 and :dt2");
        break;
    // An empty text marks a kind the picker does not serve; SetDocumentType and RefreshList both
    // test for it.
    default: return QString();
    }
    // Added as one more condition, so each statement above has to end inside its where clause.
    if (Storage != 0) sql += QStringLiteral(" and a.id_storage = ") + QString::number(Storage);
    // The newest documents come first; the key settles the order of documents with the same date
    // and number.
    return sql + QStringLiteral(" order by a.date_doc desc,a.number_doc desc,a.id desc");
}

TSelectDocForm::TSelectDocForm(QWidget* Parent) : QDialog(Parent), m_ds(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("SelectDocForm"));
    resize(900, 480);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Период с"), this));
    m_dt1 = new TznDateEdit(this);
    m_dt1->setCalendarPopup(true);
    top->addWidget(m_dt1);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    m_dt2 = new TznDateEdit(this);
    m_dt2->setCalendarPopup(true);
    top->addWidget(m_dt2);
    m_selStorage = new QRadioButton(QStringLiteral("Выбранный склад"), this);
    m_allStorages = new QRadioButton(QStringLiteral("Все склады"), this);
    m_selStorage->setChecked(true);
    top->addWidget(m_selStorage);
    top->addWidget(m_allStorages);
    m_refresh = new QPushButton(QStringLiteral("Открыть /обновить"), this);
    // Push buttons in a QDialog take over Enter when they have the focus. With this off here and
    // on "Отмена", Enter stays with "Выбрать".
    m_refresh->setAutoDefault(false);
    top->addWidget(m_refresh);
    top->addStretch();
    lay->addLayout(top);
    m_grid = new TznDBGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    m_grid->SetReadOnly(true);
    lay->addWidget(m_grid);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    m_select = new QPushButton(QStringLiteral("Выбрать"), this);
    m_select->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setAutoDefault(false);
    bottom->addWidget(m_select);
    bottom->addWidget(m_cancel);
    lay->addLayout(bottom);

    // The period of the last three days (72 hours back from now).
    m_dt1->setDate(DateTimeToQDate(DateOf(Now() - 3)));
    // Opened on the 10th, the two fields show the 7th and the 10th.
    m_dt2->setDate(DateTimeToQDate(Date()));
    // A workstation kept to its own storage may not list the others.
    if (AppIniFile()->UseOnlyCurrentStorage()) {
        // "Выбранный склад" was checked above, so with both buttons disabled the choice stays
        // there.
        m_selStorage->setEnabled(false);
        m_allStorages->setEnabled(false);
    }
    // Gives the form a valid kind and caption from the start. It enables or disables m_refresh and
    // m_select, so both must exist by now.
    SetDocumentType(dtInInvoice);

    connect(m_refresh, &QPushButton::clicked, this, [this] { RefreshList(); });
    // Switching fires toggled on both buttons, one going off and one on; the checked test makes
    // that a single reload. Before the list has been opened, switching loads nothing.
    auto rerun = [this](bool checked) {
        if (checked && ListOpen()) RefreshList();
    };
    connect(m_selStorage, &QRadioButton::toggled, this, rerun);
    connect(m_allStorages, &QRadioButton::toggled, this, rerun);
    // Leads to the form's own accept, which checks the current row before it closes the dialog.
    connect(m_select, &QPushButton::clicked, this, &TSelectDocForm::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Goes through the button rather than accept: click() does nothing on a disabled button, so a
    // double click cannot get past a kind that is not served.
    m_grid->OnDblClick = [this](TznDBGrid*) { m_select->click(); };
}

TSelectDocForm::~TSelectDocForm()
{
    // As in the other dialog, the dataset member is destroyed before the child grid, so the grid
    // lets go of it first.
    m_grid->SetDataSet(nullptr);
}

void TSelectDocForm::SetDocumentType(TDocumentType Type)
{
    m_type = Type;
    setWindowTitle(SelectDocumentCaption(Type));
    // A kind the picker does not serve lists nothing: only "Отмена" works.
    const bool known = !SelectDocumentSQL(Type, 0).isEmpty();
    m_refresh->setEnabled(known);
    m_select->setEnabled(known);
}

TDateTime TSelectDocForm::PeriodStart() const { return QDateToDateTime(m_dt1->date()); }
void TSelectDocForm::SetPeriodStart(TDateTime D) { m_dt1->setDate(DateTimeToQDate(D)); }
TDateTime TSelectDocForm::PeriodEnd() const { return QDateToDateTime(m_dt2->date()); }
bool TSelectDocForm::ListOpen() const { return m_ds->Active(); }

void TSelectDocForm::RefreshList()
{
    // The storage limits the list only when one is set and "Выбранный склад" is checked: with
    // CurrStorage 12 and "Все склады" the argument is 0, which adds no condition.
    const QString sql = SelectDocumentSQL(m_type, CurrStorage != 0 && m_selStorage->isChecked() ? CurrStorage : 0);
    if (sql.isEmpty()) return;
    TMyWait wait(QStringLiteral("Идет запрос списка документов"));
    // The corrected start is written back to the field, so the user sees the period that is really
    // queried. This stands outside the try, so an error here goes to the caller instead of
    // becoming a hint.
    SetPeriodStart(TDMLookups(DM()).CorrectMinDateSeeDoc(PeriodStart()));
    try {
        // The old rows are dropped before the new read. If the read fails, the grid stays unbound
        // and shows no rows of an earlier period under the new one.
        m_grid->SetDataSet(nullptr);
        m_ds->Close();
        DM()->Statements().ReadQueryByName(m_ds.get(), sql, {QStringLiteral("dt1"), QStringLiteral("dt2")},
                                           {Variant::FromDateTime(PeriodStart()), Variant::FromDateTime(PeriodEnd())});
        SetFieldsDisplayFormat(m_ds.get(), kMoneyFormat, kMoneyFields, true);
        m_grid->SetDataSet(m_ds.get());
        m_grid->Columns().Clear();
        addColumn(m_grid, QStringLiteral("DATE_DOC"), QStringLiteral("Дата"), 80);
        addColumn(m_grid, QStringLiteral("NUMBER_DOC"), QStringLiteral("Номер"), 70);
        addColumn(m_grid, QStringLiteral("NUMBER_DOC1"), QStringLiteral("Номер доп."), 100);
        addColumn(m_grid, QStringLiteral("CODE_DOC_REASONS"), QStringLiteral("Осн."), 50);
        addColumn(m_grid, QStringLiteral("NAME_DOC_REASONS"), QStringLiteral("Основание"), 180);
        addColumn(m_grid, QStringLiteral("CNT_ROWS"), QStringLiteral("Строк"), 50);
        addColumn(m_grid, QStringLiteral("NAME_STORAGE"), QStringLiteral("Внутр. предприятие /склад"), 170);
        addColumn(m_grid, QStringLiteral("NAME_ORGS"), QStringLiteral("Организация"), 180);
        // Returns to the document the caller named. With no such key, or when the period or the
        // storage leaves that document out, the first row becomes current.
        if (CurrID == 0 || !m_ds->Locate(QStringLiteral("ID"), Variant(CurrID))) m_ds->First();
    } catch (const Exception& E) {
        // The error ends as a hint, so the window stays open and the user can change the period
        // and try again.
        CreateHintE(E.Message(), QStringLiteral("Не могу организовать запрос по списку!"));
    } catch (const std::exception& E) {
        CreateHintE(QString::fromUtf8(E.what()), QStringLiteral("Не могу организовать запрос по списку!"));
    }
}

bool TSelectDocForm::TryConfirm()
{
    // Reset first, so that a refused confirmation leaves 0 and not an earlier choice.
    m_selected = 0;
    if (!ListOpen()) {
        CreateHintW(QStringLiteral("Таблица не открыта!"));
        return false;
    }
    if (m_ds->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return false;
    }
    const int64_t id = m_ds->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // SelectDocument returns 0 for "nothing chosen", so a row with key 0 cannot be passed on as a
    // choice.
    if (id == 0) {
        CreateHintW(QStringLiteral("Возвращаемый код документа = 0! Повторите операцию."));
        return false;
    }
    m_selected = id;
    return true;
}

void TSelectDocForm::accept()
{
    // When the check refuses, the dialog simply stays open; TryConfirm has already told the user
    // why.
    if (TryConfirm()) QDialog::accept();
}

// The form comes back filled but not shown, and the caller has to free it.
TSelectDocForm* PrepareSelectDocument(TDocumentType Type, int64_t CurrStorage, TDateTime MinDate, int64_t CurrID,
                                      QWidget* Parent)
{
    auto* form = new TSelectDocForm(Parent);
    form->SetDocumentType(Type);
    form->CurrID = CurrID;
    // MinDate can only move the start back: with a start on the 7th, a MinDate of the 1st gives
    // the 1st, while the 9th changes nothing. A value of 0 means no date was given.
    if (MinDate > 0 && DateOf(MinDate) < form->PeriodStart()) form->SetPeriodStart(DateOf(MinDate));
    form->CurrStorage = CurrStorage;
    // Comes after the type, CurrID, the period and the storage, because all of them go into this
    // one read.
    form->RefreshList();
    // Lets Qt handle events that queued up during the read before the caller goes on to show the
    // form.
    QCoreApplication::processEvents();
    return form;
}

int64_t SelectDocument(TDocumentType Type, int64_t CurrStorage, TDateTime MinDate, int64_t CurrID)
{
    // This form is not deleted on closing, so SelectedID can still be read after exec(); the
    // pointer frees it on return, also when an exception is raised.
    std::unique_ptr<TSelectDocForm> form(
        PrepareSelectDocument(Type, CurrStorage, MinDate, CurrID, QApplication::activeWindow()));
    return form->exec() == QDialog::Accepted ? form->SelectedID() : 0;
}
