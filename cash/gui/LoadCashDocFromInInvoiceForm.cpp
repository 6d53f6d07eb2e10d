/*
 * Finds incoming invoices by text for one storage and moves the rows of the chosen one into that
 * storage's receipt window. Open collects the inputs and starts a background query into m_result;
 * queryDone clones it into CDSMain and shows it, and scrolling there runs currentChanged, which
 * reads the invoice's rows through Detail. Choose looks up the receipt window, hands it the
 * invoice ID and texts, and transfers the rows. SetID_STORAGE has to come before a search, since
 * both the query and the window lookup use FID_Storage.
 */
#include "cash/gui/LoadCashDocFromInInvoiceForm.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "cash/gui/CashForm.h"
#include "cash/CashInvoiceLoad.h"

#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kLoadCashDocFromInInvoiceFormSection = QStringLiteral("TLoadCashDocFromInInvoiceForm");

// Display formats of the lists: money, times and the flag labels.
void setFormats(TDataSet& D)
{
    // The first match on the upper-cased name wins, and money and time are matched by substring:
    // SUMMARY_BALANCE_OUT contains SUMMA and so becomes an amount. The format parts stand for
    // positive, negative and zero values, so a flag shows its label when set and a blank when
    // zero.
    for (int i = 0; i < D.FieldCount(); ++i) {
        TField* f = D.Fields(i);
        const QString n = f->FieldName().toUpper();
        if (n.contains(QLatin1String("SUMMA")) || n.contains(QLatin1String("PRICE")))
            f->DisplayFormat = QStringLiteral(",#0.00;; ;");
        else if (n.contains(QLatin1String("TIME")))
            f->DisplayFormat = QStringLiteral(",hh:nn:ss");
        else if (n == QLatin1String("ISNARCOTIC"))
            f->DisplayFormat = QStringLiteral("НАРК; ; ;");
        else if (n.startsWith(QLatin1String("ISLIVENEED")))
            f->DisplayFormat = QStringLiteral("ЖВ; ; ;");
        else if (n == QLatin1String("ISRECEPTED"))
            f->DisplayFormat = QStringLiteral("РЕЦЕПТ; ; ;");
        else if (n == QLatin1String("ISNEEDRECEPT"))
            f->DisplayFormat = QStringLiteral("V; ; ;");
        else if (n == QLatin1String("ISFLOATBARCODE"))
            f->DisplayFormat = QStringLiteral("ВЕС; ; ;");
        else if (n.startsWith(QLatin1String("ISMARKING")))
            f->DisplayFormat = QStringLiteral("М; ; ;");
    }
}

// Rebuilds the columns from pairs of field name and UTF-8 caption, in the order given. The old
// ones are cleared first, so repeated calls don't pile up columns.
void columns(TznDBGrid* G, std::initializer_list<std::pair<const char*, const char*>> Cols)
{
    G->Columns().Clear();
    for (const auto& c : Cols) {
        TznColumn* col = G->Columns().Add(QLatin1String(c.first));
        col->Title.Caption = QString::fromUtf8(c.second);
        col->ReadOnly = true;
        const QString n = QString::fromLatin1(c.first);
        // NAME and NAME_ORG get 240, names starting with MARKS_ or INFO 140, the rest 80.
        // MARKS_COUNT therefore gets 140 although it holds a number.
        col->SetWidth(n == QLatin1String("NAME") || n == QLatin1String("NAME_ORG") ? 240
                      : n.startsWith(QLatin1String("MARKS_")) || n.startsWith(QLatin1String("INFO")) ? 140
                                                                                                    : 80);
    }
    G->ColumnsChanged();
}

// Null and empty count as 0, so flags, balances and IDs compare without a separate null test.
int64_t nz(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt64(); }

}  // namespace

// A null DB falls back to the data module's database. If that is missing too, m_tr and Detail are
// never created, which is why later code tests Detail before use.
TLoadCashDocFromInInvoiceForm::TLoadCashDocFromInInvoiceForm(QWidget* Parent, TFbDatabase* DB)
    : QDialog(Parent), m_db(DB ? DB : (DM() ? DM()->FibDB() : nullptr))
{
    setObjectName(QStringLiteral("LoadCashDocFromInInvoiceForm"));
    setWindowTitle(QStringLiteral("Выбор из приходной накладной"));
    FDefaultCaption = windowTitle();
    // Closing also destroys the window, and the destructor then saves the settings.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(980, 620);
    auto* root = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    EditSearchText = new QLineEdit(this);
    EditSearchText->setObjectName(QStringLiteral("EditSearchText"));
    EditDayCount = new QSpinBox(this);
    EditDayCount->setObjectName(QStringLiteral("EditDayCount"));
    EditDayCount->setRange(1, 100000);
    EditDayCount->setValue(7);
    EditDayCount->setToolTip(QStringLiteral("Выполнять запрос за указанное количество дней от текущей даты "
                                            "(1 - только сегодняшние)"));
    BtnOpen = new QPushButton(QStringLiteral("Открыть /обновить список"), this);
    search->addWidget(EditSearchText, 1);
    search->addWidget(new QLabel(QStringLiteral("- введите текст для поиска"), this));
    search->addWidget(EditDayCount);
    search->addWidget(new QLabel(QStringLiteral("- интервал в днях"), this));
    search->addWidget(BtnOpen);
    root->addLayout(search);

    Pages = new QTabWidget(this);
    auto* data = new QWidget(Pages);
    data->setObjectName(QStringLiteral("PageData"));
    auto* dv = new QVBoxLayout(data);
    auto* split = new QSplitter(Qt::Vertical, data);
    GridMain = new TznDBGrid(split);
    GridMain->setObjectName(QStringLiteral("GridMain"));
    GridDetail = new TznDBGrid(split);
    GridDetail->setObjectName(QStringLiteral("GridDetail"));
    dv->addWidget(split);
    Pages->addTab(data, QStringLiteral("Данные"));
    auto* settings = new QWidget(Pages);
    auto* sv = new QVBoxLayout(settings);
    auto* fields = new QGroupBox(QStringLiteral("Искать в параметрах накладной:"), settings);
    auto* fv = new QVBoxLayout(fields);
    // The object name doubles as the settings key, so renaming a box drops its saved state. The
    // state set here is the fallback when nothing is saved.
    const auto check = [&](QCheckBox*& c, const char* name, const char* caption, bool on) {
        c = new QCheckBox(QString::fromUtf8(caption), fields);
        c->setObjectName(QLatin1String(name));
        c->setChecked(on);
        fv->addWidget(c);
    };
    check(CheckSearchID_DOC, "CheckSearchID_DOC", "Код документа (номер приходной накладной поставщика)", false);
    check(CheckSearchNumber_doc, "CheckSearchNumber_doc", "Номер документа (внутренний номер накладной)", false);
    check(CheckSearchADV_FROM, "CheckSearchADV_FROM", "Доп.поле к поставщику", false);
    check(CheckSearchADV_TO, "CheckSearchADV_TO", "Доп.поле к получателю", false);
    check(CheckSearchADV_DOC_REASON, "CheckSearchADV_DOC_REASON", "Доп.поле к основанию накладной", true);
    check(CheckSearchInfoPreq, "CheckSearchInfoPreq", "Информация о заявке", true);
    sv->addWidget(fields);
    auto* exact = new QFormLayout;
    EditSearchTextType = new QComboBox(settings);
    EditSearchTextType->setObjectName(QStringLiteral("EditSearchTextType"));
    EditSearchTextType->addItems({QStringLiteral("Точное совпадение"), QStringLiteral("Частичное совпадение (кусок текста)")});
    // Index 0 is the exact match and 1 the partial one; Open and the saved setting rely on this
    // order of items.
    EditSearchTextType->setCurrentIndex(1);
    exact->addRow(QStringLiteral("Точность поиска:"), EditSearchTextType);
    sv->addLayout(exact);
    sv->addStretch(1);
    Pages->addTab(settings, QStringLiteral("Настройки"));
    root->addWidget(Pages, 1);

    auto* bottom = new QHBoxLayout;
    BtnChoose = new QPushButton(QStringLiteral("Выбрать "), this);
    BtnChoose->setToolTip(QStringLiteral("Выбрать в чек розницы свободный товар из этой накладной"));
    // Stays off until currentChanged finds an invoice with a balance above zero.
    BtnChoose->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    bottom->addStretch(1);
    bottom->addWidget(BtnChoose);
    bottom->addWidget(cancel);
    root->addLayout(bottom);

    connect(BtnOpen, &QPushButton::clicked, this, [this] { Open(); });
    connect(BtnChoose, &QPushButton::clicked, this, [this] { Choose(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(EditSearchText, &QLineEdit::returnPressed, this, [this] { Open(); });
    // Typing starts the search two seconds after the last keystroke, as start() on a running timer
    // begins the wait anew. textEdited reports user edits and not setText, so a scanned code
    // doesn't arm the timer.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(2000);
    connect(m_timer, &QTimer::timeout, this, [this] { Open(); });
    connect(EditSearchText, &QLineEdit::textEdited, this, [this] { m_timer->start(); });
    GridMain->OnDblClick = [this](TznDBGrid*) { Choose(); };
    GridDetail->OnDblClick = [this](TznDBGrid*) { Choose(); };
    CDSMain.AfterScroll = [this](TDataSet&) { currentChanged(); };
    // Invoices sold out in the zero-balance colour; rows short of marks in red.
    GridMain->OnGetCellParams = [](TznDBGrid*, TField* f, TCellFont& font, TColor&, bool) {
        // A null balance counts as zero here and takes the colour too.
        TDataSet* d = f->DataSet();
        if (d && d->Active() && !d->IsEmpty() && nz(d->FieldByName(QStringLiteral("QNT_BALANCE"))->Value()) == 0)
            font.Color = AppIniFile() ? AppIniFile()->ColorNullOstat() : 0x808080;
    };
    GridDetail->OnGetCellParams = [](TznDBGrid*, TField* f, TCellFont& font, TColor&, bool) {
        TDataSet* d = f->DataSet();
        if (!d || !d->Active() || d->IsEmpty() || !f->FieldName().toUpper().contains(QLatin1String("MARK")))
            return;
        // The quantity is the fraction QUANTITY over QUANTITY_DNMR, and a null or zero denominator
        // is raised to 1. For example, 5 over 10 is 1/2, which differs from a MARKS_COUNT of 1, so
        // the mark cells of such a row turn red.
        const int64_t dn = std::max<int64_t>(1, nz(d->FieldByName(QStringLiteral("QUANTITY_DNMR"))->Value()));
        const TRational q(nz(d->FieldByName(QStringLiteral("QUANTITY"))->Value()), int32_t(dn));
        // Goods without the marking flag are left alone. The test is for inequality, so more marks
        // than quantity colours the cell as well as fewer.
        if (nz(d->FieldByName(QStringLiteral("ISMARKING"))->Value()) != 0 &&
            q != TRational(nz(d->FieldByName(QStringLiteral("MARKS_COUNT"))->Value())))
            font.Color = 0x0000FF;  // red
    };
    // A scanned code is the search text.
    auto* scanner = new TznBarCodeScanerReceiver(this);
    // While a search runs, the code is left as it came. Otherwise it is cleared to mark it
    // consumed, and the search starts without waiting for the timer.
    scanner->OnBarCode = [this](QString& Code) {
        if (!BtnOpen->isEnabled())
            return;
        EditSearchText->setText(Code);
        Code.clear();
        Open();
    };
    if (TAppIniFile* l = AppIniFile()) {
        // A saved interval below 1 is raised to 1, so a stored 0 searches one day.
        EditDayCount->setValue(std::max(1, l->ReadInteger(kLoadCashDocFromInInvoiceFormSection, QStringLiteral("daycount"), 7)));
        for (QCheckBox* c : {CheckSearchID_DOC, CheckSearchNumber_doc, CheckSearchADV_FROM, CheckSearchADV_TO,
                             CheckSearchADV_DOC_REASON, CheckSearchInfoPreq})
            c->setChecked(l->ReadBool(kLoadCashDocFromInInvoiceFormSection, c->objectName(), c->isChecked()));
        // Any saved value other than 0 selects the partial match, so the index can't fall outside
        // the list.
        EditSearchTextType->setCurrentIndex(l->ReadInteger(kLoadCashDocFromInInvoiceFormSection, EditSearchTextType->objectName(), 1) == 0 ? 0 : 1);
    }
    if (m_db) {
        // The rows are read in the form's own transaction. The query's ID parameter is set by
        // currentChanged before it opens the dataset.
        m_tr = std::make_unique<TFbTransaction>(nullptr, m_db);
        Detail = std::make_unique<TFbQueryDataSet>(m_db, m_tr.get());
        Detail->SQL = InvoiceRowsSQL();
    }
    EditSearchText->setFocus();
}

// The grids are child widgets and are destroyed after the members, so they have to let go of
// CDSMain and Detail here. The scroll handler goes first, so that it can't reload rows during the
// teardown.
TLoadCashDocFromInInvoiceForm::~TLoadCashDocFromInInvoiceForm()
{
    CDSMain.AfterScroll = nullptr;
    GridMain->SetDataSet(nullptr);
    GridDetail->SetDataSet(nullptr);
    if (TAppIniFile* l = AppIniFile()) {
        l->WriteInteger(kLoadCashDocFromInInvoiceFormSection, QStringLiteral("daycount"), EditDayCount->value());
        for (QCheckBox* c : {CheckSearchID_DOC, CheckSearchNumber_doc, CheckSearchADV_FROM, CheckSearchADV_TO,
                             CheckSearchADV_DOC_REASON, CheckSearchInfoPreq})
            l->WriteBool(kLoadCashDocFromInInvoiceFormSection, c->objectName(), c->isChecked());
        l->WriteInteger(kLoadCashDocFromInInvoiceFormSection, EditSearchTextType->objectName(), EditSearchTextType->currentIndex());
    }
    // m_tr is declared after Detail and so is destroyed before it. Closing and committing happen
    // here, while both still exist.
    if (Detail)
        Detail->Close();
    if (m_tr && m_tr->InTransaction())
        m_tr->Commit();
}

// The title is built from the stored default caption, so a second call replaces the storage name
// and doesn't append another. A list already on screen isn't searched again.
void TLoadCashDocFromInInvoiceForm::SetID_STORAGE(int64_t Value)
{
    FID_Storage = Value;
    QString caption = FDefaultCaption;
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    const QString name = m_db ? LkStr(LkValue(m_db, nullptr, QStringLiteral("select name from orgs where id = :id"),
                                              {{QStringLiteral("id"), Variant(Value)}}))
                              : QString();
    setWindowTitle(caption + QStringLiteral(", склад, торг.точка: ") + name);
}

// Switches BtnChoose off but not back on: currentChanged decides that from the balance of the
// current invoice.
void TLoadCashDocFromInInvoiceForm::setBusy(bool Busy)
{
    m_running = Busy;
    for (QWidget* w : std::initializer_list<QWidget*>{EditSearchText, EditDayCount, BtnOpen, GridMain, GridDetail, Pages})
        w->setEnabled(!Busy);
    if (Busy)
        BtnChoose->setEnabled(false);
}

// The button, Enter, the typing timer and the scanner all lead here, so the guard drops a request
// that comes while a search is running.
void TLoadCashDocFromInInvoiceForm::Open()
{
    if (m_running || !BtnOpen->isEnabled())
        return;
    TInvoiceSearch s;
    s.Storage = FID_Storage;
    s.Text = EditSearchText->text();
    s.DayCount = EditDayCount->value();
    s.NumberDocOrgs = CheckSearchID_DOC->isChecked();
    s.NumberDoc = CheckSearchNumber_doc->isChecked();
    s.InfoOrg = CheckSearchADV_FROM->isChecked();
    s.InfoStorage = CheckSearchADV_TO->isChecked();
    s.InfoReason = CheckSearchADV_DOC_REASON->isChecked();
    s.InfoPreq = CheckSearchInfoPreq->isChecked();
    s.Exact = EditSearchTextType->currentIndex() == 0;
    // A refused request ends here, before the list on screen is touched.
    const QString refusal = InvoiceSearchRefusal(s);
    if (!refusal.isEmpty()) {
        CreateHintW(refusal, QStringLiteral("Запрос данных невозможен"));
        return;
    }
    // This search already covers the typed text; a pending timer would repeat it.
    m_timer->stop();
    // The grids let go before their datasets close. CDSMain shares its records with m_result
    // through CloneCursor, so it is closed before the thread fills m_result anew.
    GridMain->SetDataSet(nullptr);
    GridDetail->SetDataSet(nullptr);
    CDSMain.Close();
    if (Detail)
        Detail->Close();
    // Declared outside the try so that the handler can delete a thread created but not started.
    // Deleting null does nothing if the failure came earlier.
    TDBThread* th = nullptr;
    try {
        TLkParams params;
        const QString sql = InvoiceSearchSQL(s, Now(), params);
        th = NewListQueryThread(sql, params, &m_result, QStringLiteral("Идет запрос данных"), nullptr,
                                [this](TDBThread* t) { queryDone(t); }, QStringLiteral("TLoadCashDocFromInInvoiceForm"));
    } catch (const Exception& E) {
        delete th;
        CreateHintE(E.Message(), QStringLiteral("Ошибка при генерации запроса по приходным накладным"));
        return;
    }
    // Set before Start, so that queryDone, which clears it, can't run ahead of it.
    setBusy(true);
    th->Start();
}

void TLoadCashDocFromInInvoiceForm::queryDone(TDBThread* Thread)
{
    // Has to come first: currentChanged, called below, returns at once while m_running is set, and
    // a disabled grid can't take the focus.
    setBusy(false);
    // Milliseconds become seconds with three decimals: 1234 is logged as 1.234.
    SaveToLog(QStringLiteral("CheckTimes"),
              QStringLiteral("TLoadCashDocFromInInvoiceForm: ") +
                  QString::number(double(GetTickCount64() - uint64_t(Thread->StartTickCount)) / 1000.0, 'f', 3) +
                  QStringLiteral("с."));
    try {
        if (Thread->ExceptionMessage().isEmpty() && !Thread->CheckProgressStopping()) {
            // Off while the data is swapped, so that a scroll during cloning doesn't query rows
            // before the grid and its columns are ready.
            CDSMain.AfterScroll = nullptr;
            CDSMain.CloneCursor(&m_result, true);
            setFormats(CDSMain);
            GridMain->SetDataSet(&CDSMain);
            columns(GridMain, {{"DATE_DOC", "Дата"},
                               {"NUMBER_DOC", "Номер"},
                               {"NUMBER_DOC_ORGS", "Номер доп-но"},
                               {"NAME_ORG", "Поставщик"},
                               {"INFO_PREQ", "Заявка"},
                               {"SUMMARY", "Сумма документа|В ценах прихода"},
                               {"SUMMARY_BALANCE", "Сумма остатка|В ценах прихода"},
                               {"SUMMARY_OUT", "Сумма документа|В ценах продажи"},
                               {"SUMMARY_BALANCE_OUT", "Сумма остатка|В ценах продажи"},
                               {"INFO_ORG", "Поставщик -доп-но"},
                               {"INFO_STORAGE", "Покупатель -доп-но"},
                               {"INFO_REASON", "Основание -доп-но"}});
            CDSMain.AfterScroll = [this](TDataSet&) { currentChanged(); };
            Pages->setCurrentIndex(0);
            GridMain->setFocus();
            // The direct call after First brings the button and the rows in line even if no scroll
            // event came, as may happen with an empty list.
            CDSMain.First();
            currentChanged();
        } else {
            CDSMain.Close();
        }
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
    // Called after success, failure and stop alike, so a listener has to check CDSMain for the
    // outcome.
    if (OnOpened)
        OnOpened();
}

// Brings BtnChoose and the lower grid in line with the current invoice, querying its rows anew.
// During a search it does nothing, as CDSMain is then being replaced.
void TLoadCashDocFromInInvoiceForm::currentChanged()
{
    if (m_running || !CDSMain.Active())
        return;
    const bool any = !CDSMain.IsEmpty();
    BtnChoose->setEnabled(any && nz(CDSMain.FieldByName(QStringLiteral("QNT_BALANCE"))->Value()) > 0);
    if (!Detail)
        return;
    // The old rows leave the grid before their dataset closes; with an empty list the grid stays
    // without data.
    GridDetail->SetDataSet(nullptr);
    Detail->Close();
    if (!any)
        return;
    Detail->SetParam(QStringLiteral("ID"), CDSMain.FieldByName(QStringLiteral("ID"))->Value());
    Detail->Open();
    // Formats go on after Open, when the fields of the result exist.
    setFormats(*Detail);
    GridDetail->SetDataSet(Detail.get());
    columns(GridDetail, {{"NAME", "Наименование"},
                         {"QUANTITY_STRING", "Кол-во"},
                         {"BALANCE_STRING", "Остаток"},
                         {"PRICE", "Цена прих."},
                         {"PRICE_OUT", "Цена прод."},
                         {"ISMARKING", "Маркируется"},
                         {"MARKS_COUNT", "Марок"},
                         {"MARKS_BARCODES", "Марки"},
                         {"MARKS_SGTIN", "SGTIN"}});
}

// allWidgets has no defined order, so with two visible receipt windows on one storage it isn't
// fixed which is returned.
TCashForm* TLoadCashDocFromInInvoiceForm::FindCashForm() const
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* f = qobject_cast<TCashForm*>(w); f && f->isVisible() && f->Model().CurrStorage == FID_Storage)
            return f;
    return nullptr;
}

void TLoadCashDocFromInInvoiceForm::Choose()
{
    // A double click or Enter in a grid also leads here and knows nothing of the button's state,
    // hence this test.
    if (!BtnChoose->isEnabled())
        return;
    if (!CDSMain.Active() || CDSMain.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица не активна или пуста"));
        return;
    }
    TCashForm* f = FindCashForm();
    if (!f) {
        CreateHintW(QStringLiteral("Не могу найти подходящую форму розницы для помещения туда выбранного товара"));
        return;
    }
    const int64_t invoice = nz(CDSMain.FieldByName(QStringLiteral("ID"))->Value());
    // The ID is handed over twice, as a dynamic property of the window and as a field of its
    // model; the two have to agree.
    f->setProperty("FID_IN_INVOICE", QVariant::fromValue<qlonglong>(invoice));
    f->Model().FID_IN_INVOICE = invoice;
    // An invoice without this text leaves the receipt's entry as it is.
    const QString preq = CDSMain.FieldByName(QStringLiteral("INFO_PREQ"))->AsString();
    if (!preq.isEmpty())
        f->EditInfoPreq->setText(preq);
    // Joins the non-empty texts of the fields ticked for the search and puts them before what the
    // receipt already holds. With reason A, number 15 and old text B the result is A : 15 : B.
    // INFO_PREQ isn't among them, as it has its own field above.
    QStringList parts;
    const auto part = [&](bool on, const char* field) {
        if (!on)
            return;
        const QString v = CDSMain.FieldByName(QLatin1String(field))->AsString();
        if (!v.isEmpty())
            parts << v;
    };
    part(CheckSearchADV_DOC_REASON->isChecked(), "INFO_REASON");
    part(CheckSearchID_DOC->isChecked(), "NUMBER_DOC_ORGS");
    part(CheckSearchNumber_doc->isChecked(), "NUMBER_DOC");
    part(CheckSearchADV_FROM->isChecked(), "INFO_ORG");
    part(CheckSearchADV_TO->isChecked(), "INFO_STORAGE");
    if (!parts.isEmpty()) {
        const QString old = f->EditAddInfo->text();
        f->EditAddInfo->setText(parts.join(QStringLiteral(" : ")) + (old.isEmpty() ? QString() : QStringLiteral(" : ") + old));
    }
    TCashModel& m = f->Model();
    TInvoiceTransfer moved;
    QString error;
    // The total is shown once at the end and not during the transfer. An exception is kept as
    // text, so that EnableAutoShowSummary still runs and the message comes after the receipt is up
    // to date.
    m.DisableAutoShowSummary();
    try {
        moved = TransferInvoiceRows(m, invoice);
    } catch (const Exception& E) {
        error = E.Message();
    }
    m.EnableAutoShowSummary();
    m.ShowSumma();
    if (m.OnSummaChanged)
        m.OnSummaChanged();
    f->Grid->viewport()->update();
    f->ShowForm();
    if (m.Ini() && m.Ini()->CheckActionPreqAfterLoadCashDocFromInvoice())
        if (QAction* a = f->Action(QStringLiteral("ActionPreq")); a && a->isEnabled())
            a->trigger();
    if (!error.isEmpty())
        CreateHintE(error, QStringLiteral(" "));
    // Moved rows end the window's work, so it closes, and close() comes last because it leads to
    // the window's destruction. With nothing moved it stays open for another choice.
    if (moved.Rows > 0) {
        QString msg = QStringLiteral("Перенесено в чек позиций: ") + QString::number(moved.Rows);
        if (!moved.Cut.isEmpty())
            msg += QStringLiteral("\nПо остатку уменьшено: ") + moved.Cut.join(QStringLiteral(", "));
        CreateHint(msg, QStringLiteral(" "));
        close();
    } else if (error.isEmpty()) {
        CreateHintW(QStringLiteral("Не найдено подходящих товаров для переноса в чек."),
                    QStringLiteral("Не добавлено ни одной позиции!"));
    }
}

void TLoadCashDocFromInInvoiceForm::keyPressEvent(QKeyEvent* Event)
{
    // Handled here because QDialog would otherwise press its default button.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // With a list open, Enter repeats the search with the new interval; without one it moves
        // on to the search text.
        if (EditDayCount->hasFocus()) {
            if (CDSMain.Active())
                Open();
            else
                EditSearchText->setFocus();
            return;
        }
        if (GridMain->hasFocus() || GridDetail->hasFocus()) {
            Choose();
            return;
        }
    }
    QDialog::keyPressEvent(Event);
}

void LoadCashDocFromInInvoice(TCashForm* F)
{
    TCashModel& m = F->Model();
    if (m.IsOpen() && !m.TaThis.IsEmpty()) {
        // Answer 5 clears the receipt first, 1 keeps its rows, and any other leaves without
        // opening the window.
        const int r = GetConfirm(QStringLiteral(" Вы хотите добавить данные к текущему содержимому чека?"),
                                 QStringLiteral("Очистить и продолжить"), QStringLiteral("Продолжить"),
                                 QStringLiteral("Отмена"), QStringLiteral("Чек не пуст!"));
        if (r == 5) {
            // Before-post handling is off while the rows are deleted one by one from the top.
            // ShowSumma then brings the total in line with the empty receipt.
            m.DisableBeforePost();
            while (!m.TaThis.IsEmpty()) {
                m.TaThis.First();
                m.TaThis.Delete();
            }
            m.EnableBeforePost();
            m.ShowSumma();
        } else if (r != 1) {
            return;
        }
    }
    // A window already open for this receipt is reused. A new one becomes a child of the receipt
    // window and is destroyed with it.
    TLoadCashDocFromInInvoiceForm* w = F->findChild<TLoadCashDocFromInInvoiceForm*>();
    if (!w)
        w = new TLoadCashDocFromInInvoiceForm(F, m.DB());
    w->SetID_STORAGE(m.CurrStorage);
    w->show();
    w->raise();
}
