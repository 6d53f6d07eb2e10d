/*
 * Builds the query windows as one base and three forms: the base makes the code field,
 * organisation list and button, and each form adds its grids and its own RunQuery. A query unbinds
 * the grids, fills in-memory datasets from the service under a wait window, then binds the grids
 * again through attach, whether it succeeded or not. Menu items on the grids take the code of the
 * current row and open a further window for it with the same organisation. The forms own their
 * datasets while Qt owns the grids, so each destructor has to part the two first.
 */
#include "mdlp/gui/MdlpQueryForms.h"
#include "mdlp/gui/MdlpSgtinsForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/FormUtils.h"
#include "core/gui/XmlTextView.h"
#include "datamodule/DataModule.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpRegistry.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared fallback for every query window, not owned here. It comes after a window's own DB and
// Client and before the data module and the module's client.
TFbDatabase* g_mdlpQueryFormsDb = nullptr;
MdlpClient* g_mdlpQueryFormsClient = nullptr;

const QString kWaitEsc = QStringLiteral("Идет запрос данных в МДЛП\r\n(ESC - выход)");

// One grid column. The title may have parts split by '|', from the group down to the column, as in
// "Статус|Код"; it holds UTF-8 text, while the field name is plain Latin-1.
struct TCol {
    const char* Field;
    const char* Title;
};

// Binds the grid to the dataset with its columns (the fields it names).
void attach(TznDBGrid* Grid, TClientDataSet* C, std::initializer_list<TCol> Cols)
{
    // The dataset is bound even when it is closed, so a failed query leaves the grid attached but
    // with its previous columns. Columns are rebuilt only for an open dataset, since fields can be
    // looked up only there.
    Grid->SetDataSet(C);
    if (!C->Active()) return;
    Grid->Columns().Clear();
    for (const TCol& c : Cols) {
        // A field the answer did not bring is skipped instead of making a column with nothing
        // behind it.
        if (!C->FindField(QString::fromLatin1(c.Field))) continue;
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        // Codes are shown whole; other columns as wide as their titles.
        const QString f = QString::fromLatin1(c.Field).toUpper();
        // The field name decides here, not the title: SSCC_PARENT counts as a code and gets 150,
        // while PACK3_ID, though titled "SSCC", gets no such minimum.
        const int code = f.contains(QLatin1String("SGTIN")) ? 200 : f.contains(QLatin1String("SSCC")) ? 150 : 0;
        // Only the last part of the title counts, at 8 pixels a character plus 16, capped at 220.
        // "Рег.удостоверение|Дата" gives 4 * 8 + 16 = 48 and is raised to 70; "Торговое
        // наименование" gives 21 * 8 + 16 = 184; a plain "SSCC" gives 48 but is raised to the 150
        // of a code.
        col->SetWidth(std::max({70, code, std::min(220, int(col->Title.Caption.section(QLatin1Char('|'), -1).size()) * 8 + 16)}));
    }
}

// Parent owns the grid. The windows only show answers, so every grid made here is read-only.
TznDBGrid* makeGrid(QWidget* Parent, const char* Name)
{
    auto* g = new TznDBGrid(Parent);
    g->setObjectName(QLatin1String(Name));
    g->SetReadOnly(true);
    return g;
}

// A captioned grid in a panel of its own.
QWidget* captioned(QWidget* Parent, const QString& Caption, TznDBGrid*& Grid, const char* Name)
{
    // The grid comes back through the reference, so the form's member is set while the panel is
    // being built; code that uses the member must run after this call.
    auto* w = new QWidget(Parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new QLabel(Caption, w));
    Grid = makeGrid(w, Name);
    l->addWidget(Grid);
    return w;
}

// Gives the grid a popup menu with one handler per item. The menu is the grid's child and the grid
// is the context of the connections, so both end together with it.
void contextMenu(TznDBGrid* Grid, const QList<QPair<QString, std::function<void()>>>& Items)
{
    auto* menu = new QMenu(Grid);
    for (const auto& i : Items) {
        QAction* a = menu->addAction(i.first);
        QObject::connect(a, &QAction::triggered, Grid, i.second);
    }
    // Without this policy Qt does not emit customContextMenuRequested, and the menu would never
    // open.
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the click in viewport coordinates, so the viewport does the mapping;
    // mapping from the grid itself would shift the menu by the headers.
    QObject::connect(Grid, &QWidget::customContextMenuRequested, Grid,
                     [Grid, menu](const QPoint& P) { menu->popup(Grid->viewport()->mapToGlobal(P)); });
}

// The current row's value of a field in a grid with rows; "" otherwise.
bool currentValue(TznDBGrid* Grid, TClientDataSet* C, const char* Field, QString& Value)
{
    // On false, Value is left as it was. A row whose field is blank still returns true with an
    // empty Value, which lets openFromRow tell "no rows" from "no code".
    if (!Grid || !C->Active() || C->IsEmpty()) return false;
    Value = C->FieldByName(QString::fromLatin1(Field))->AsString().trimmed();
    return true;
}

// The current row's code (field SSCC or SGTIN) to an opener; a warning when
// the row has none.
void openFromRow(TznDBGrid* Grid, TClientDataSet* C, const char* Field, const std::function<void(const QString&)>& Open)
{
    // A grid without rows is passed over silently; only a row that exists but has no code brings
    // the hint, which names the field.
    QString code;
    if (!currentValue(Grid, C, Field, code)) return;
    if (code.isEmpty()) {
        CreateHintW(QString::fromLatin1(Field) + QStringLiteral(" не указан в выбранной позиции"));
        return;
    }
    Open(code);
}

// The upper grid draws the row of the box asked for in bold.
void boldBox(TznDBGrid* Grid, QLineEdit* Edit)
{
    // The edit is read each time a cell is drawn, so the bold row follows the text now in the
    // field, not the code of the last query. An empty field is ruled out first, otherwise rows
    // with a blank SSCC would all match it.
    Grid->OnGetCellParams = [Edit](TznDBGrid*, TField* F, TCellFont& Font, TColor&, bool) {
        TField* s = F->DataSet()->FindField(QStringLiteral("SSCC"));
        if (s && !Edit->text().trimmed().isEmpty() && s->AsString() == Edit->text().trimmed()) Font.Font.setBold(true);
    };
}

// Without a settings file the default is returned as it is; Min is applied only by the settings
// reader.
int readSplitter(const char* Class, const char* Key, int Default, int Min)
{
    TAppIniFile* ini = AppIniFile();
    return ini ? ini->ReadSplitter(QLatin1String(Class), QLatin1String(Key), Default, Min, 0) : Default;
}

void writeSplitter(const char* Class, const char* Key, int Value)
{
    if (TAppIniFile* ini = AppIniFile()) ini->WriteInteger(QLatin1String(Class), QLatin1String(Key), Value);
}

// Each name serves as the window's object name and its registration key, and for the two SSCC
// windows also as the settings section of the splitters. Changing one loses the saved positions
// and breaks lookups by the old name.
const char* const kSGTINClass = "TMDLPQuerySGTINPublicForm";
const char* const kSSCCPublicClass = "TMDLPQuerySSCCPublicForm";
const char* const kSSCCClass = "TMDLPQuerySSCCForm";

}  // namespace

void SetMdlpQuerySource(TFbDatabase* DB, MdlpClient* Client)
{
    // The pointers are looked up anew on each use, so a change also reaches windows already open.
    // They must outlive those windows or be reset to nullptr.
    g_mdlpQueryFormsDb = DB;
    g_mdlpQueryFormsClient = Client;
}

// ---------------------------------------------------------------- the base

TMDLPQueryFormBase::TMDLPQueryFormBase(const char* ClassName, const QString& Caption, const QString& CodeName,
                                       const QString& CodeLabel, const QString& OrgLabel, QWidget* Parent)
    : QWidget(Parent), FClass(QLatin1String(ClassName))
{
    setObjectName(FClass);
    setWindowTitle(Caption);
    // Closing destroys the window, so it has to be created with new, and a pointer returned by an
    // opener is valid only until the user closes it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 640);
    auto* l = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    EditCode = new QLineEdit(this);
    EditCode->setObjectName(CodeName);
    EditCode->setMinimumWidth(260);
    bar->addWidget(EditCode, 1);
    bar->addWidget(new QLabel(CodeLabel, this));
    l->addLayout(bar);
    // The organisation, the button and the counter on a line of their own.
    bar = new QHBoxLayout;
    EditMainOrg = new QComboBox(this);
    EditMainOrg->setObjectName(QStringLiteral("EditMainOrg"));
    EditMainOrg->setMinimumWidth(200);
    bar->addWidget(EditMainOrg, 1);
    bar->addWidget(new QLabel(OrgLabel, this));
    bar->addStretch();
    BtnRefresh = new QToolButton(this);
    BtnRefresh->setObjectName(QStringLiteral("ActionRefresh"));
    BtnRefresh->setText(QStringLiteral("Открыть"));
    BtnRefresh->setToolTip(QStringLiteral("Открыть\\обновить информацию"));
    bar->addWidget(BtnRefresh);
    LabCount = new QLabel(this);
    bar->addWidget(LabCount);
    l->addLayout(bar);
    Body = new QWidget(this);
    l->addWidget(Body, 1);

    // The button and Enter both go through the virtual RunQuery, so the form's own query runs. The
    // call sits in a handler and not in this constructor, where the derived part does not exist
    // yet.
    connect(BtnRefresh, &QToolButton::clicked, this, [this] { RunQuery(); });
    connect(EditCode, &QLineEdit::returnPressed, this, [this] { RunQuery(); });  // ActionEnter
    auto* esc = new QAction(this);
    esc->setObjectName(QStringLiteral("ActionESCAPE"));
    esc->setShortcut(QKeySequence(Qt::Key_Escape));
    // Esc works while the focus is in any child, such as a grid, but not when it is in another
    // window of the program.
    esc->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QAction::triggered, this, &QWidget::close);
    addAction(esc);
    Scanner = new TznBarCodeScanerReceiver(this);
    // A scan replaces whatever is in the field and hands the caller's string back empty. It does
    // not start the query; the user still presses Enter or the button.
    Scanner->OnBarCode = [this](QString& Code) {
        EditCode->setText(Code);
        Code.clear();
    };
    FSaver = new TznFormSaver(this);
}

TFbDatabase* TMDLPQueryFormBase::Database() const
{
    // The window's own database wins, then the shared one, then the data module's. The result is
    // nullptr when none of them exists.
    if (DB) return DB;
    if (g_mdlpQueryFormsDb) return g_mdlpQueryFormsDb;
    return DM() ? DM()->GetFibDB() : nullptr;
}

MdlpClient* TMDLPQueryFormBase::TheClient() const
{
    // The same order of precedence as in Database(), ending with the client of the module.
    if (Client) return Client;
    if (g_mdlpQueryFormsClient) return g_mdlpQueryFormsClient;
    return MdlpModuleClient();
}

int64_t TMDLPQueryFormBase::OrgID() const
{
    // The organisation list is filled on first need, so a query also works in a window that was
    // never shown. That is why a const method has to cast its constness away. If there is still no
    // list afterwards, the organisation is 0.
    if (!FOrgs) const_cast<TMDLPQueryFormBase*>(this)->SetOrgID(0);
    return FOrgs ? FOrgs->GetID() : 0;
}

// The combo box and FOrgs are handed over together, with the database found at this moment; DB
// must therefore be set before the first call if a window is to use its own.
void TMDLPQueryFormBase::SetOrgID(int64_t ID) { MdlpSetOurOrg(EditMainOrg, FOrgs, Database(), ID); }

void TMDLPQueryFormBase::showEvent(QShowEvent* E)
{
    QWidget::showEvent(E);
    // Runs at every show, but the list is set up only once, so an organisation already picked by
    // the user or an opener survives hiding and showing again.
    if (!FOrgs) SetOrgID(0);
    EditCode->setFocus();
}

void TMDLPQueryFormBase::SetCount(int N) { LabCount->setText(QStringLiteral("Записей: ") + QString::number(N)); }

// ---------------------------------------------------------------- SGTIN, public

TMDLPQuerySGTINPublicForm::TMDLPQuerySGTINPublicForm(QWidget* Parent)
    : TMDLPQueryFormBase(kSGTINClass, QStringLiteral("Поиск SGTIN в МДЛП по общедоступному реестру"), QStringLiteral("EditSGTIN"),
                         QStringLiteral("-введите SGTIN (через '|')"), QStringLiteral("- наша организация"), Parent),
      FCDS(std::make_unique<TClientDataSet>())
{
    auto* l = new QVBoxLayout(Body);
    l->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(Body);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget(PageControl);
    auto* pl = new QVBoxLayout(page);
    Grid = makeGrid(page, "DBGrid");
    pl->addWidget(Grid, 1);
    MemoFailed = new QPlainTextEdit(page);
    MemoFailed->setObjectName(QStringLiteral("MemoFailed"));
    MemoFailed->setReadOnly(true);
    MemoFailed->setMaximumHeight(70);
    // Stays hidden until a query reports codes that were not found, so it takes no room below the
    // grid.
    MemoFailed->setVisible(false);
    pl->addWidget(MemoFailed);
    PageControl->addTab(page, QStringLiteral("Ответ"));
    MemoData = new TXmlTextView(PageControl);
    MemoData->setObjectName(QStringLiteral("MemoData"));
    PageControl->addTab(MemoData, QStringLiteral("Ответ (исходные данные)"));
    l->addWidget(PageControl);
    contextMenu(Grid, {{QStringLiteral("Поиск SSCC в общедоступом реестре"), [this] { SearchSSCCPublic(); }}});
    SetCount(0);
}

// FCDS is destroyed right after this body, while the grid lives until the QWidget destructor
// deletes the children. Unbinding here keeps the grid from pointing at a dataset that is gone.
TMDLPQuerySGTINPublicForm::~TMDLPQuerySGTINPublicForm() { Grid->SetDataSet(nullptr); }

void TMDLPQuerySGTINPublicForm::RunQuery()
{
    const QString text = EditCode->text().trimmed();
    if (text.isEmpty()) {
        CreateHintW(QStringLiteral("Не указан SGTIN, для которого требуется сделать запрос"));
        return;
    }
    QStringList codes;
    // Several codes may be asked for at once: "A | B" becomes A and B, with the blanks around each
    // removed.
    for (const QString& c : text.split(QLatin1Char('|'))) codes << c.trimmed();
    // Receives the codes the registry did not find. It lives only for this call, so its rows are
    // turned into text before the method ends.
    TClientDataSet failed;
    QString data;
    try {
        // The grid lets go first, so it does not follow the dataset while it is closed and
        // refilled. The attach after the try block binds it again on every handled path.
        Grid->SetDataSet(nullptr);
        FCDS->Close();
        {
            // The inner block ends the wait before the answer is shown. On an exception the
            // unwinding ends it too, before a handler puts up its message.
            TMyWait wait(kWaitEsc, nullptr, nullptr, true);
            GetSGTINSByListPublic(*TheClient(), Database(), OrgID(), codes, FCDS.get(), &failed, data, wait.Handle().get());
        }
        MemoData->SetXmlText(data);
        FCDS->First();
        // Codes A and B not found give "Не найдены SGTIN:  A, B". With none missing, the box is
        // emptied and hidden, which also clears the list of an earlier query.
        QStringList missed;
        for (failed.First(); !failed.Eof(); failed.Next()) missed << failed.FieldByName(QStringLiteral("sgtin"))->AsString();
        MemoFailed->setVisible(!missed.isEmpty());
        MemoFailed->setPlainText(missed.isEmpty() ? QString() : QStringLiteral("Не найдены SGTIN:  ") + missed.join(QStringLiteral(", ")));
    } catch (const EAbort&) {
        // A stop by the user arrives as EAbort and is reported as a warning, apart from real
        // errors.
        CreateHintW(QStringLiteral("Операция остановлена пользователем"));
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при поиске по SGTIN в МДЛП"));
    }
    // Placed after the handlers on purpose: the grid was unbound above and has to be bound again
    // even if the query was stopped or failed.
    attach(Grid, FCDS.get(),
           {{"SGTIN", "SGTIN (вторичная упаковка)"}, {"SSCC", "SSCC (третичная упаковка)"}, {"SERIA", "Серия"},
            {"SHELF_LIFE", "Срок годности"}, {"SELL_NAME", "Торговая марка (бренд)"}, {"PROD_NAME", "Торговое наименование"},
            {"PROD_FORM_NAME", "Лекарственная форма"}, {"PROD_D_NAME", "Единицы измерения дозировки"},
            {"REG_DATE", "Рег.удостоверение|Дата"}, {"REG_NUMBER", "Рег.удостоверение|Номер"},
            {"REG_HOLDER", "Рег.удостоверение|Держатель"}, {"STATUS", "Статус|Код"}, {"STATUS_TEXT", "Статус|Расшифровка"},
            {"EMISSION_TYPE", "Тип эмиссии|Код"}, {"EMISSION_TYPE_TEXT", "Тип эмиссии|Расшифровка"},
            {"MDLP_ID", "Владелец КИЗ|ID в МДЛП"}, {"NAME_ORG_LIST", "Владелец КИЗ|Наименования по нашему справочнику"},
            {"DRUG_CODE", "Код в ЕСКЛП"}, {"total_sold_part", "Суммарно выбытая доля"},
            {"withdrawal_type_text", "Тип вывода из оборота"}});
    SetCount(FCDS->Active() ? FCDS->RecordCount() : 0);
    // The focus moves to the rows only in a visible window with an answer; otherwise it stays in
    // the code field, ready for another try.
    if (isVisible() && FCDS->Active()) Grid->setFocus();
}

void TMDLPQuerySGTINPublicForm::SearchSSCCPublic()
{
    // The organisation of this window goes along, so the new query is made on behalf of the same
    // one.
    openFromRow(Grid, FCDS.get(), "SSCC", [this](const QString& C) { ShowMDLPQuerySSCCPublic(C, OrgID()); });
}

// ---------------------------------------------------------------- SSCC, public

TMDLPQuerySSCCPublicForm::TMDLPQuerySSCCPublicForm(QWidget* Parent)
    : TMDLPQueryFormBase(kSSCCPublicClass, QStringLiteral("Поиск SSCC в МДЛП  по общедоступному реестру"),
                         QStringLiteral("EditSSCC"), QStringLiteral("-введите SSCC"), QStringLiteral("-наша организация"), Parent),
      FParent(std::make_unique<TClientDataSet>()),
      FCDS(std::make_unique<TClientDataSet>())
{
    auto* l = new QVBoxLayout(Body);
    l->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Vertical, Body);
    Splitter->addWidget(captioned(Splitter, QStringLiteral("Куда вложен данный SSCC:"), GridParent, "DBGridParent"));
    Splitter->addWidget(captioned(Splitter, QStringLiteral("Состав запрашиваемого SSCC:"), Grid, "DBGrid"));
    l->addWidget(Splitter);
    const int upper = readSplitter(kSSCCPublicClass, "splitter", 160, 50);
    // The lower part gets what is left of 560 but at least 100: a saved 160 gives 160 and 400, a
    // saved 500 gives 500 and 100. The splitter then scales both to the real height.
    Splitter->setSizes({upper, std::max(100, 560 - upper)});
    boldBox(GridParent, EditCode);
    // The same search hangs on both grids; the flag tells SearchSSCCPublic which of them the row
    // comes from.
    contextMenu(GridParent, {{QStringLiteral("Поиск SSCC в МДЛП по общедоступному реестру"), [this] { SearchSSCCPublic(true); }}});
    contextMenu(Grid, {{QStringLiteral("Поиск SSCC в МДЛП по общедоступному реестру"), [this] { SearchSSCCPublic(false); }},
                       {QStringLiteral("Поиск SGTIN в МДЛП по общедоступному реестру"), [this] { SearchSGTINPublic(); }}});
    SetCount(0);
}

TMDLPQuerySSCCPublicForm::~TMDLPQuerySSCCPublicForm()
{
    // The splitter is a child and still exists here, so its size can be read. Among several
    // windows of this class, the one closed last decides the saved position.
    writeSplitter(kSSCCPublicClass, "splitter", Splitter->sizes().value(0));
    GridParent->SetDataSet(nullptr);
    Grid->SetDataSet(nullptr);
}

void TMDLPQuerySSCCPublicForm::RunQuery()
{
    const QString code = EditCode->text().trimmed();
    // An empty result means the code is acceptable. The check is done on the trimmed code, so
    // blanks around it do no harm here, and a bad code never reaches the service or disturbs the
    // rows shown.
    const QString err = MdlpSSCCError(code);
    if (!err.isEmpty()) {
        CreateHintW(err);
        return;
    }
    try {
        // Both datasets are refilled by one call, so both grids have to let go before it.
        GridParent->SetDataSet(nullptr);
        Grid->SetDataSet(nullptr);
        {
            TMyWait wait(QStringLiteral("Идет запрос данных в МДЛП"), nullptr, nullptr, true);
            GetSSCCDownPublic(*TheClient(), Database(), OrgID(), code, FParent.get(), FCDS.get(), wait.Handle().get());
        }
    } catch (const EAbort&) {
        CreateHintW(QStringLiteral("Операция остановлена пользователем"));
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при поиске по SSCC в МДЛП"));
    }
    attach(GridParent, FParent.get(),
           {{"SSCC", "SSCC"}, {"SSCC_PARENT", "Содержится в SSCC:"}, {"OPER_DT", "Дата и время упаковки"},
            {"MDLP_STORAGE_ID", "ID организации в МДЛП"}, {"MDLP_NAME", "Наименование организации в МДЛП"},
            {"NAME_ORG_LIST", "Наименования в нашем справочнике организаций"}});
    attach(Grid, FCDS.get(),
           {{"SSCC", "SSCC"}, {"SSCC_PARENT", "Содержится в SSCC:"}, {"CHILD_CNT", "Кол-во в упаковке"},
            {"OPER_DT", "Дата и время упаковки"}, {"SGTIN", "SGTIN"}, {"GTIN", "GTIN"}, {"SHELF_LIFE", "Срок годности"},
            {"SERIA", "Серия"}, {"STATUS", "Статус|Код"}, {"STATUS_TEXT", "Статус|Расшифровка"}});
    // Counts the contents of the box in the lower grid; the rows of enclosing boxes above are not
    // included.
    SetCount(FCDS->Active() ? FCDS->RecordCount() : 0);
    if (isVisible() && FCDS->Active()) Grid->setFocus();
}

void TMDLPQuerySSCCPublicForm::SearchSSCCPublic(bool Upper)
{
    // Grid and dataset are chosen by the same flag and must stay a pair: the code is read from the
    // dataset's current row, while the grid is only checked for being there.
    openFromRow(Upper ? GridParent : Grid, Upper ? FParent.get() : FCDS.get(), "SSCC",
                [this](const QString& C) { ShowMDLPQuerySSCCPublic(C, OrgID()); });
}

void TMDLPQuerySSCCPublicForm::SearchSGTINPublic()
{
    openFromRow(Grid, FCDS.get(), "SGTIN", [this](const QString& C) { ShowMDLPQuerySGTINPublic(C, OrgID()); });
}

// ---------------------------------------------------------------- SSCC, ours

TMDLPQuerySSCCForm::TMDLPQuerySSCCForm(QWidget* Parent)
    : TMDLPQueryFormBase(kSSCCClass, QStringLiteral("Реестр наших SSCC в МДЛП"), QStringLiteral("EditSSCC"),
                         QStringLiteral("-введите SSCC"), QStringLiteral("-наша организация"), Parent),
      FParent(std::make_unique<TClientDataSet>()),
      FSSCC(std::make_unique<TClientDataSet>()),
      FSGTIN(std::make_unique<TClientDataSet>())
{
    auto* l = new QVBoxLayout(Body);
    l->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Vertical, Body);
    Splitter->addWidget(captioned(Splitter, QStringLiteral("Куда вложен данный SSCC:"), GridParent, "DBGridParent"));
    // The lower half is a splitter of its own, with nested boxes on the left and loose codes on
    // the right, so the two divisions move and are saved separately.
    Splitter1 = new QSplitter(Qt::Horizontal, Splitter);
    Splitter1->addWidget(captioned(Splitter1, QStringLiteral("Вложенные SSCC:"), GridSSCC, "DBGridSSCC"));
    Splitter1->addWidget(
        captioned(Splitter1, QStringLiteral("SGTIN, вложенные непосредственно в данный SSCC:"), GridSGTIN, "DBGridSGTIN"));
    Splitter->addWidget(Splitter1);
    l->addWidget(Splitter);
    const int upper = readSplitter(kSSCCClass, "splitter", 140, 50);
    // The default 140 leaves 420 for the lower half; below, the default 300 on the left leaves 700
    // of 1000 on the right.
    Splitter->setSizes({upper, std::max(100, 560 - upper)});
    const int left = readSplitter(kSSCCClass, "splitter1", 300, 300);
    Splitter1->setSizes({left, std::max(100, 1000 - left)});
    boldBox(GridParent, EditCode);
    // Builds the same two items for the upper and the left grid. The flags are captured by value
    // because the handlers run long after this helper is gone.
    const auto boxItems = [this](bool Upper) {
        return QList<QPair<QString, std::function<void()>>>{
            {QStringLiteral("Поиск SSCC в МДЛП по общедоступному реестру"), [this, Upper] { SearchSSCC(Upper, true); }},
            {QStringLiteral("Анализ SSCC (наш реестр)"), [this, Upper] { SearchSSCC(Upper, false); }}};
    };
    contextMenu(GridParent, boxItems(true));
    contextMenu(GridSSCC, boxItems(false));
    contextMenu(GridSGTIN, {{QStringLiteral("Поиск SGTIN в МДЛП по общедоступному реестру"), [this] { SearchSGTINPublic(); }}});
    SetCount(0);
}

TMDLPQuerySSCCForm::~TMDLPQuerySSCCForm()
{
    // Both positions are saved while the splitters still exist; then the grids are parted from
    // datasets that die before them.
    writeSplitter(kSSCCClass, "splitter", Splitter->sizes().value(0));
    writeSplitter(kSSCCClass, "splitter1", Splitter1->sizes().value(0));
    GridParent->SetDataSet(nullptr);
    GridSSCC->SetDataSet(nullptr);
    GridSGTIN->SetDataSet(nullptr);
}

void TMDLPQuerySSCCForm::RunQuery()
{
    // The field as typed: a blank after the code makes it too long.
    const QString err = MdlpSSCCError(EditCode->text());
    if (!err.isEmpty()) {
        CreateHintW(err);
        return;
    }
    const QString code = EditCode->text().trimmed();
    try {
        GridParent->SetDataSet(nullptr);
        GridSSCC->SetDataSet(nullptr);
        GridSGTIN->SetDataSet(nullptr);
        {
            TMyWait wait(kWaitEsc, nullptr, nullptr, true);
            // Mind the order of the datasets: nested boxes, codes, then the enclosing boxes.
            // GetSSCCDownPublic takes the enclosing boxes first.
            GetSSCCDown(*TheClient(), Database(), OrgID(), code, FSSCC.get(), FSGTIN.get(), FParent.get(), wait.Handle().get());
        }
        FSSCC->First();
        FSGTIN->First();
        // Puts the upper grid's current row on the box asked for, the one boldBox draws in bold,
        // so that its menu starts from that box.
        FParent->Locate(QStringLiteral("SSCC"), Variant(EditCode->text()));
    } catch (const EAbort&) {
        CreateHintW(QStringLiteral("Остановлено пользователем"), QStringLiteral("Отправка документа"));
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Отправка документа"));
    }
    attach(GridParent, FParent.get(),
           {{"SSCC", "SSCC"}, {"RELEASE_DATE", "Дата и время упаковки"}, {"SYSTEM_SUBJ_ID", "ID организации в МДЛП"},
            {"NAME_ORG_LIST", "Наименования в нашем справочнике организаций"}});
    attach(GridSSCC, FSSCC.get(), {{"SSCC", "SSCC"}, {"RELEASE_DATE", "Дата упаковки"}});
    attach(GridSGTIN, FSGTIN.get(),
           {{"SGTIN", "SGTIN"}, {"GTIN", "GTIN"}, {"PACK3_ID", "SSCC"}, {"STATUS", "Статус|Код"},
            {"STATUS_TEXT", "Статус|Расшифровка"}, {"BATCH", "Серия"}, {"EXPIRATION_DATE", "Срок годности"},
            {"LAST_TRACING_OP_DATE", "Дата/время последней операции"}, {"EMISSION_TYPE", "Эмиссия|Тип"},
            {"EMISSION_TYPE_TEXT", "Эмиссия|Наименование"}, {"EMISSION_OPERATION_DATE", "Эмиссия|Дата"},
            {"RELEASE_DATE", "Дата выпуска"}, {"INN", "Держатель|ИНН"}, {"OWNER", "Держатель|Наименование"},
            {"SELL_NAME", "Наименование|Торговая марка"}, {"PROD_D_NAME", "Наименование|Ед.изм."},
            {"PROD_FORM_NAME", "Наименование|Форма выпуска"}, {"PROD_NAME", "Наименование|Зарегистрированное"},
            {"FULL_PROD_NAME", "Наименование|Полное"}, {"REG_HOLDER", "Владелец рег.удостоверения"},
            {"SOURCE_TYPE", "Источник финансирования|Код"}, {"SOURCE_TYPE_TEXT", "Источник финансирования|Наименование"},
            {"DRUG_CODE", "Код ЕСКЛП"}, {"OMS_ORDER_ID", "Идентификатор СУЗ"}, {"PACKING_INN", "Упаковщик|ИНН"},
            {"PACKING_NAME", "Упаковщик|Наименование"}, {"PACKING_ID", "Упаковщик|ID"}});
    // Counts the codes lying directly in the box, not the nested boxes or the codes inside them.
    SetCount(FSGTIN->Active() ? FSGTIN->RecordCount() : 0);
}

void TMDLPQuerySSCCForm::SearchSSCC(bool Upper, bool Public)
{
    // Upper picks the source row, Public picks the registry to ask. The choice of registry is made
    // inside the opener, so a row without a code gives the same hint in both cases.
    openFromRow(Upper ? GridParent : GridSSCC, Upper ? FParent.get() : FSSCC.get(), "SSCC", [this, Public](const QString& C) {
        if (Public)
            ShowMDLPQuerySSCCPublic(C, OrgID());
        else
            ShowMDLPQuerySSCC(C, OrgID());
    });
}

void TMDLPQuerySSCCForm::SearchSGTINPublic()
{
    openFromRow(GridSGTIN, FSGTIN.get(), "SGTIN", [this](const QString& C) { ShowMDLPQuerySGTINPublic(C, OrgID()); });
}

// ---------------------------------------------------------------- openers

namespace {
// Common to the three openers. The code and the organisation go in before RunQuery, which reads
// both from the window. RunQuery reports its own errors, so the window is returned even when the
// query failed, and the user can correct the code there.
template <class T>
T* openWith(const QString& Code, int64_t ID_ORG)
{
    auto* f = ShowChildForm<T>();
    f->EditCode->setText(Code);
    f->SetOrgID(ID_ORG);
    f->RunQuery();
    return f;
}
}  // namespace

TMDLPQuerySGTINPublicForm* ShowMDLPQuerySGTINPublic(const QString& SGTIN, int64_t ID_ORG)
{
    return openWith<TMDLPQuerySGTINPublicForm>(SGTIN, ID_ORG);
}

TMDLPQuerySSCCPublicForm* ShowMDLPQuerySSCCPublic(const QString& SSCC, int64_t ID_ORG)
{
    return openWith<TMDLPQuerySSCCPublicForm>(SSCC, ID_ORG);
}

TMDLPQuerySSCCForm* ShowMDLPQuerySSCC(const QString& SSCC, int64_t ID_ORG) { return openWith<TMDLPQuerySSCCForm>(SSCC, ID_ORG); }

void RegisterMdlpQueryForms()
{
    // The factories ignore the owner they are given and make windows without a parent; such a
    // window frees itself on closing.
    RegisterProjectForm(QLatin1String(kSGTINClass), [](QObject*) -> QObject* { return new TMDLPQuerySGTINPublicForm(); }, QStringLiteral("МАРКИРОВКА:МДЛП"));
    RegisterProjectForm(QLatin1String(kSSCCPublicClass), [](QObject*) -> QObject* { return new TMDLPQuerySSCCPublicForm(); }, QStringLiteral("МАРКИРОВКА:МДЛП"));
    RegisterProjectForm(QLatin1String(kSSCCClass), [](QObject*) -> QObject* { return new TMDLPQuerySSCCForm(); }, QStringLiteral("МАРКИРОВКА:МДЛП"));
    RegisterMdlpSgtinsForm();
}
