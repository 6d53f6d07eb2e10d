/*
 * Runs the import window for an incoming invoice: rows from a register entry, a package, a script
 * or a plain file are read into the model's table, matched to the reference books and turned into
 * an invoice in a TInInvoiceForm. The load methods end in afterLoad, which brings the storage
 * edit, buttons, totals and header text in line with the model. Matching and clearing go through a
 * short-lived TImportMatching built over the same model, and RegisterInvoice hands model, target
 * document and hooks to RegisterImportedInvoice. Most work runs inside guarded, so the NoDialog
 * flag decides whether a failure becomes a message or reaches the caller.
 */
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/ImportInvoicesJournalForm.h"

#include "marking/gui/EditImpInvMarksForm.h"

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "docs_common/DocSelect.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportMakeInvoice.h"
#include "docs_in/ImportMatching.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportPacket.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/ImportScript.h"
#include "docs_in/ImportVariant.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "goods/RefElementGoods.h"
#include "gridviews/GridColumns.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kImportInvoiceFormCaption = QStringLiteral("Импорт приходной накладной");
// Used both as the window's object name and as the ini section for the remembered folder and
// variant, so changing it loses what users have stored there.
const QString kImportInvoiceFormSection = QStringLiteral("TImportInvoiceForm");

// One default grid column. The two columns that are not read-only, QUANTITY_REFUSED and BARCODE,
// are exactly those the AfterPost hook writes back to the register; making another column editable
// needs a matching capture in BeforeEdit and a write in AfterPost.
struct TGridColumn {
    const char* Field;
    const char* Caption;
    int Width;
    bool ReadOnly;
};
// The columns shown by default; the rest of the table stays reachable through
// the grid's column settings and the filter.
const TGridColumn kImportInvoiceFormColumns[] = {
    {"NAME", "Наименование поставщика", 240, true},
    {"NAME_THIS", "Наименование в справочнике", 220, true},
    {"NAME_PRODUCER", "Производитель поставщика", 150, true},
    {"NAME_PRODUCER_THIS", "Производитель в справочнике", 150, true},
    {"NAME_COUNTRY_THIS", "Страна", 90, true},
    {"QUANTITY", "Кол-во", 60, true},
    {"QUANTITY_REFUSED", "Отказ", 60, false},
    {"PRICE", "Цена", 70, true},
    {"NDS", "НДС", 40, true},
    {"SUMMARY", "Сумма", 80, true},
    {"SERIA", "Серия", 80, true},
    {"SHELF_LIFE", "Срок годн.", 80, true},
    {"BARCODE", "Штрихкод", 110, false},
    {"NAME_CERTIFICATE", "Сертиф. орган", 120, true},
    {"marks_count", "Марок", 50, true},
    {"PRICE_OUT", "Цена розн.", 70, true},
};

// Two decimals with the Russian decimal comma, so 0 gives "0,00", the same text the total labels
// start with.
QString Money(double V) { return QLocale(QLocale::Russian).toString(V, 'f', 2); }

// The wait window of a long step (none in no-dialog mode).
std::unique_ptr<TMyWait> Wait(bool NoDialog, const QString& Text, QObject* Owner)
{
    // The caller must keep the result in a local variable, since the window lives as long as that
    // pointer. A null result is normal in no-dialog mode and needs no check.
    return NoDialog ? nullptr : std::make_unique<TMyWait>(Text, Owner);
}

}  // namespace

// DB and Ini override the data module's own objects. With neither an argument nor a data module
// both stay null, which is why m_ini is tested before each use.
TImportInvoiceForm::TImportInvoiceForm(QWidget* Parent, TFbDatabase* DB, TMyDBIniFile* Ini)
    : QWidget(Parent, Qt::Window),
      m_model(std::make_unique<TImportInvoiceModel>(DB ? DB : (DM() ? DM()->UIBDB() : nullptr))),
      m_ini(Ini ? Ini : (DM() ? DM()->FIni() : nullptr)),
      m_prompt(DefaultInInvoicePrompt())
{
    setObjectName(kImportInvoiceFormSection);
    setWindowTitle(kImportInvoiceFormCaption);
    // Closing the window deletes it, so it has to be created on the heap, and nothing may touch
    // its members after close() once the event loop has run.
    setAttribute(Qt::WA_DeleteOnClose);
    if (m_ini) m_model->ReadOptions(*m_ini);
    m_model->CreateTable();
    // The owner is the joined invoice window when it is one.
    if (auto* owner = qobject_cast<TInInvoiceForm*>(Parent)) SetInInvoiceForm(owner);
    // Needs the table to exist already: the grid is attached to it here, and the filter list takes
    // in just those columns whose field is found in the table.
    buildUi();
    // Edits the user makes in the grid go back into the register row.
    TDataSet& t = m_model->Table;
    // Remembers the two editable values before the change, so that AfterPost can tell which one
    // the user altered. An edit made while the table's controls are disabled leaves m_editing
    // false and is therefore not sent to the register.
    t.BeforeEdit = [this](TDataSet& D) {
        m_editRefused = D.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->AsFloat();
        m_editBarcode = D.FieldByName(QStringLiteral("BARCODE"))->AsString();
        m_editing = !D.ControlsDisabled();
    };
    // Second half of the pair with BeforeEdit. m_editing is dropped first, so an early return or a
    // failure below cannot leave it set for a later post.
    t.AfterPost = [this](TDataSet& D) {
        if (!m_editing) return;
        m_editing = false;
        const int64_t row = D.FieldByName(QStringLiteral("ID_IMPORT_INVOICES_ROWS"))->AsLargeInt();
        // A row key of 0 (a null field reads as 0) means there is no register row to update, as
        // with rows read straight from a file; the edit then stays in the table.
        if (row == 0) return;
        guarded(kImportInvoiceFormCaption, [&] {
            const double refused = D.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->AsFloat();
            const QString barcode = D.FieldByName(QStringLiteral("BARCODE"))->AsString();
            TImportRegister r(m_model->DB());
            // Each value is written just when it differs from the remembered one. If the refused
            // quantity goes from 0 to 2 and the barcode stays as it was, SetRefusedQuantity runs
            // and SetBarcode does not.
            if (refused != m_editRefused) r.SetRefusedQuantity(row, refused);
            if (barcode != m_editBarcode) r.SetBarcode(row, barcode);
        });
    };
    updateActions();
}

// Opens the marks of the current row as a modal dialog. It needs a register row, so with a closed
// table or a zero row key it silently does nothing.
void TImportInvoiceForm::EditRowMarks()
{
    const int64_t row = m_model->Table.Active() ? m_model->Table.FieldByName(QStringLiteral("ID_IMPORT_INVOICES_ROWS"))->AsLargeInt() : 0;
    if (row == 0) return;
    auto* f = new TEditImpInvMarksForm(this, m_model->DB(), m_model.get());
    f->SetIDInvoiceROW(row);
    f->exec();
}

// The grid is a child widget and is destroyed after the members, so it would outlive the table it
// points to. Detaching it here, and dropping the hooks that capture this, keeps late table events
// from reaching a half-destroyed window.
TImportInvoiceForm::~TImportInvoiceForm()
{
    m_model->Table.AfterPost = nullptr;
    m_model->Table.BeforeEdit = nullptr;
    if (Grid) Grid->SetDataSet(nullptr);
}

// Searches the children recursively, so it finds toolbar actions and the entries of nested menus
// alike. BtnAnalyse, BtnClear and BtnGlossaries are tool buttons, not actions, and give null here;
// for the default analysis ask for NAnalyseAll.
QAction* TImportInvoiceForm::Action(const QString& Name) const { return findChild<QAction*>(Name); }

void TImportInvoiceForm::alert(const QString& Msg, const QString& Header, int Type)
{
    if (m_prompt) m_prompt->Alert(Msg, Header, TMsgDlgType(Type));
}

// Without a prompt object the answer is no, so an operation that needs consent is not carried out.
bool TImportInvoiceForm::confirm(const QString& Text) { return m_prompt && m_prompt->Confirm(Text); }

// The common error boundary. In no-dialog mode the exception goes on to the caller, and the
// statements after the guarded call are skipped; otherwise it is shown under Header and execution
// continues after the call. Code that must not run after a failure therefore belongs inside Work.
// Exceptions not derived from std::exception pass through in both modes.
void TImportInvoiceForm::guarded(const QString& Header, const std::function<void()>& Work)
{
    try {
        Work();
    } catch (const std::exception& e) {
        if (NoDialog) throw;
        alert(QString::fromUtf8(e.what()), Header, mtError);
    }
}

void TImportInvoiceForm::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Makes a toolbar action owned by this window. The object name is the key by which Action()
    // finds it, so renaming one breaks lookups by name.
    auto add = [&](const char* name, const char* caption, auto fn) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
        bar->addAction(a);
        return a;
    };
    add("BtnReadFile", "Читать новый файл", [this] { ReadNewFile(); });
    add("BtnPacket", "Пакет с накладной", [this] { ImportInvoiceFromOrvantaPackage(); });
    // The register window of imported invoices, when the program has it.
    if (FindProjectFormClass(QStringLiteral("TImportInvoicesJournalForm")))
        add("BtnJournal", "Импорт накладной из реестра импортируемых накладных", [this] {
            // Owned by this window the register is a modal chooser: "Принять"
            // gives back the entry to load.
            QPointer<QWidget> w = CreateProjectForm(QStringLiteral("TImportInvoicesJournalForm"), this);
            // The window is held by a QPointer because it can be destroyed during the modal loop;
            // the pointer then turns null and the tests below see it.
            if (!w) return;
            IInterfaceIDOrg* o = nullptr;
            // The register window is told the organization just when one is set; with 0 it keeps
            // its own default.
            if (m_org && SupportsInterface(w.data(), o)) o->SetIDORG(m_org);
            int64_t chosen = 0;
            // The chosen key is copied out before the chooser is released, and the import starts
            // afterwards from the copy. 0 means nothing was accepted.
            if (auto* j = dynamic_cast<TImportInvoicesJournalForm*>(w.data()))
                if (j->ExecModal()) chosen = j->ChosenID;
            if (w) w->deleteLater();
            if (chosen != 0) ImportInvoiceFromJournal(chosen);
        });
    bar->addSeparator();

    // Matching.
    auto* analyse = new QToolButton(this);
    analyse->setObjectName(QStringLiteral("BtnAnalyse"));
    analyse->setText(QStringLiteral("Анализ наименований товаров"));
    analyse->setPopupMode(QToolButton::MenuButtonPopup);
    auto* am = new QMenu(analyse);
    // Menu counterpart of add: the action belongs to the menu, while the connection is tied to
    // this window.
    auto item = [&](QMenu* m, const char* name, const char* caption, auto fn) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    // Wraps one matching step with the error handling and refresh that the menu entries share. The
    // entries capture it by value because this local is gone by the time a menu item is clicked.
    // The form's NoDialog is set before the step runs, so a step can override it for its own run,
    // as NAnalyseNoDialog does.
    auto matching = [this](auto step) {
        guarded(QStringLiteral("Регистрация"), [&] {
            TImportMatching m(*m_model);
            m.NoDialog = NoDialog;
            step(m);
        });
        // Outside guarded on purpose of order: after a failure shown to the user the cursor and
        // totals are still refreshed, so codes matched before the failure show up.
        m_model->Table.First();
        ShowSummary();
    };
    // Calls AnalyseAll instead of the shared wrapper because that method also reports how many
    // names were skipped.
    QAction* all = item(am, "NAnalyseAll", "Анализ всех справочников последовательно", [this] { AnalyseAll(); });
    item(am, "NAnalyseGoods", "Анализ наименований товаров", [matching] { matching([](TImportMatching& m) { m.MatchGoods(); }); });
    item(am, "NAnalyseProducers", "Анализ наименований производителей",
         [matching] { matching([](TImportMatching& m) { m.MatchProducers(); }); });
    item(am, "NAnalyseCertifiers", "Анализ сертиф. органов", [matching] { matching([](TImportMatching& m) { m.MatchCertifiers(); }); });
    item(am, "NAnalyseArticle", "Регистрация товаров по артикулу", [matching] { matching([](TImportMatching& m) { m.MatchByArticle(); }); });
    item(am, "NAnalyseNoDialog", "Регистрация кодов в справочниках без диалога (остальные будут пропущены)", [matching] {
        matching([](TImportMatching& m) {
            m.NoDialog = true;
            m.MatchAll();
        });
    });
    item(am, "NCreateCodes", "Создать новые коды всех справочников автоматически",
         [matching] { matching([](TImportMatching& m) { m.CreateMissingCodes(); }); });
    analyse->setMenu(am);
    // setDefaultAction copies the action's text onto the button, so the button's own caption has
    // to be set again after it.
    analyse->setDefaultAction(all);
    analyse->setText(QStringLiteral("Анализ наименований товаров"));
    bar->addWidget(analyse);

    auto* clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("BtnClear"));
    clear->setPopupMode(QToolButton::MenuButtonPopup);
    auto* cm = new QMenu(clear);
    QAction* clearAll = item(cm, "NClearAll", "Очистить все коды", [this] { ClearCodes(TImportMatching::cdAll); });
    item(cm, "NClearGoods", "Очистить коды товаров", [this] { ClearCodes(TImportMatching::cdGoods); });
    item(cm, "NClearProducers", "Очистить коды производителей", [this] { ClearCodes(TImportMatching::cdProducers); });
    item(cm, "NClearCertifiers", "Очистить коды органов сертификации", [this] { ClearCodes(TImportMatching::cdCertifiers); });
    item(cm, "NClearAnalizers", "Очистить коды органов, выдающих номера анализов",
         [this] { ClearCodes(TImportMatching::cdAnalizers); });
    clear->setMenu(cm);
    clear->setDefaultAction(clearAll);
    bar->addWidget(clear);

    QAction* refs = add("BtnCarryNames", "Внести изменения в наименования товаров, производителей и стран  в нашем справочнике",
                        [this] { CarryNames(); });
    // The action was created with the long sentence as its text; the button shows this short one
    // and the sentence moves to the tooltip.
    refs->setText(QStringLiteral("Внести в справочники"));
    refs->setToolTip(QStringLiteral("Внести изменения в наименования товаров, производителей и стран  в нашем справочнике"));
    refs->setEnabled(ProgramInInvoiceUser().GetAccess(QStringLiteral("OPER:IN_INVOICES:IMPORT_INVOICES:EDIT_REFS")));
    QAction* make = add("BtnRegisterInvoice", "Прием данных в накладную", [this] {
        // The filter state is taken before the registration runs. The window closes after a
        // successful interactive run over unfiltered rows; with a filter on it stays open with its
        // rows still loaded.
        const bool filtered = m_model->Table.Filtered();
        if (RegisterInvoice() && !NoDialog && !filtered) close();
    });
    make->setToolTip(QStringLiteral("Прием данных в накладную\n(не сопоставленные строки пропускаются) "));
    // The glossaries of the reference books, on the current row's matched entry.
    auto* glossaries = new QToolButton(this);
    glossaries->setObjectName(QStringLiteral("BtnGlossaries"));
    glossaries->setText(QStringLiteral("Глоссарии"));
    glossaries->setPopupMode(QToolButton::InstantPopup);
    auto* gm = new QMenu(glossaries);
    struct TGlossary {
        const char *Name, *Caption, *Id;
        int Kind;
    };
    for (const TGlossary& g : {TGlossary{"NGlossaryGoods", "Глоссарии для справочника товаров", "ID_GOODS", 0},
                               TGlossary{"NGlossaryCertifiers", "Глоссарии сертифицирующих органов", "ID_CERTIFIERS", 2},
                               TGlossary{"NGlossaryAnalizers", "Глоссарии анализирующих органов", "ID_CERTIFIERS_ANALIZE", 3},
                               TGlossary{"NGlossaryProducers", "Глоссарии производителей", "ID_PRODUCERS", 1}}) {
        // Id and kind are copied out of the loop variable, because the list it refers to no longer
        // exists when the menu item is clicked.
        const QString id = QString::fromLatin1(g.Id);
        const int kind = g.Kind;
        item(gm, g.Name, g.Caption, [this, id, kind] {
            // Created without an owner, so the glossary window is not destroyed together with this
            // one.
            QWidget* w = CreateProjectForm(QStringLiteral("TGlossaryForm"), nullptr);
            if (!w) return;
            w->setProperty("GlossaryType", kind);
            const TField* f = m_model->Table.Active() ? m_model->Table.FindField(id) : nullptr;
            // Without a matched code in the current row the ID property is left unset and the
            // glossary window opens for the kind alone.
            if (f && !f->IsNull()) w->setProperty("ID", QString::number(f->AsLargeInt()));
            w->show();
        });
    }
    glossaries->setMenu(gm);
    glossaries->setEnabled(FindProjectFormClass(QStringLiteral("TGlossaryForm")) &&
                           ProgramInInvoiceUser().GetAccess(QStringLiteral("REF:GLOSSARY")));
    bar->addWidget(glossaries);
    add("BtnRecount", "Пересчитать", [this] { ShowSummary(); });

    root->addWidget(bar);

    // The receiving storage.
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Склад:"), this));
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    // Every choice in the edit goes straight into the model's IDStorage, and a cleared edit gives
    // 0. storageToModel covers the other direction after a load.
    m_storageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"),
                                     [this](TznRefElement* e) { m_model->IDStorage = e ? e->IDInt() : 0; });
    head->addWidget(EditStorage, 1);
    LabInfo = new QLabel(this);
    LabInfo->setObjectName(QStringLiteral("LabInfo"));
    head->addWidget(LabInfo, 2);
    // This locks the edit for the user; storageToModel can still put the storage of a loaded
    // invoice into it.
    if (AppIniFile() && AppIniFile()->UseOnlyCurrentStorage()) EditStorage->setEnabled(false);
    root->addLayout(head);

    Tabs = new QTabWidget(this);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    // The grid's columns are replaced by the default set before the table is attached. The filter
    // list built later takes its captions and fields from these columns.
    Grid->Columns().Clear();
    for (const TGridColumn& c : kImportInvoiceFormColumns) {
        TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Caption);
        col->SetWidth(c.Width);
        col->ReadOnly = c.ReadOnly;
    }
    Grid->SetDataSet(&m_model->Table);
    // The refused quantity and the marks open the row's marks for refusing
    // single bottles.
    for (const char* f : {"QUANTITY_REFUSED", "marks_count", "MARKS_BARCODES"})
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(QLatin1String(f))) c->ButtonStyle = cbsEllipsis;
    // Field names are compared without regard to case. The list has to match the one that sets the
    // ellipsis buttons above, otherwise a button appears that does nothing.
    Grid->OnEditButtonClick = [this](TznDBGrid*, TznColumn* Column) {
        const QString f = Column ? Column->FieldName() : QString();
        if (f.compare(QLatin1String("QUANTITY_REFUSED"), Qt::CaseInsensitive) == 0 ||
            f.compare(QLatin1String("marks_count"), Qt::CaseInsensitive) == 0 ||
            f.compare(QLatin1String("MARKS_BARCODES"), Qt::CaseInsensitive) == 0)
            EditRowMarks();
    };
    // Unmatched rows and the unmatched producer and bodies stand out.
    const TColor blank = AppIniFile() ? TColor(AppIniFile()->ColorBlankStr()) : TColor(0xFF0000);
    // Runs for each painted cell. The goods test comes first and ignores which column is being
    // painted, so a row without a goods code is coloured across its whole width; the other tests
    // colour just their own cells.
    Grid->OnGetCellParams = [this, blank](TznDBGrid*, TField* Field, TCellFont& Font, TColor&, bool) {
        if (!Field) return;
        const TDataSet& t = m_model->Table;
        // True when the code is absent, null or 0, or when a name field is given and is empty of
        // value. ID_GOODS 15 with a null NAME_THIS therefore still counts as unmatched. With
        // nullptr for the name the code alone decides.
        auto unmatched = [&](const char* id, const char* name) {
            const TField* i = t.FindField(QString::fromLatin1(id));
            const TField* n = name ? t.FindField(QString::fromLatin1(name)) : nullptr;
            return !i || i->IsNull() || i->AsLargeInt() == 0 || (name && (!n || n->IsNull()));
        };
        const QString f = Field->FieldName().toUpper();
        bool paint = unmatched("ID_GOODS", "NAME_THIS");
        // A producer is marked as missing just when the supplier gave one: a blank NAME_PRODUCER
        // is not painted even though ID_PRODUCERS is empty. The certificate and analysis columns
        // follow the same rule.
        if (!paint && (f == QLatin1String("NAME_PRODUCER") || f == QLatin1String("ID_PRODUCERS")))
            paint = !t.FieldByName(QStringLiteral("NAME_PRODUCER"))->AsString().trimmed().isEmpty() &&
                    unmatched("ID_PRODUCERS", "NAME_PRODUCER_THIS");
        if (!paint && (f == QLatin1String("NAME_CERTIFICATE") || f == QLatin1String("ID_CERTIFIERS")))
            paint = !t.FieldByName(QStringLiteral("NAME_CERTIFICATE"))->AsString().trimmed().isEmpty() &&
                    unmatched("ID_CERTIFIERS", nullptr);
        if (!paint && (f == QLatin1String("NAME_ANALIZE") || f == QLatin1String("ID_CERTIFIERS_ANALIZE")))
            paint = !t.FieldByName(QStringLiteral("NAME_ANALIZE"))->AsString().trimmed().isEmpty() &&
                    unmatched("ID_CERTIFIERS_ANALIZE", nullptr);
        if (paint) Font.Color = blank;
    };
    // Row menu.
    auto* rowMenu = new QMenu(Grid);
    item(rowMenu, "NDuplicateRow", "Продублировать строку", [this] {
        guarded(kImportInvoiceFormCaption, [&] {
            TDataSet& t = m_model->Table;
            if (!t.Active() || t.IsEmpty()) return;
            // The values are taken before Append, because Append moves the cursor to a new record
            // and the fields then read from it. Calculated and lookup fields are left out as they
            // hold no stored data, and the auto-increment key is left out so that the copy gets
            // its own.
            std::vector<std::pair<TField*, Variant>> values;
            for (int i = 0; i < t.FieldCount(); ++i)
                if (t.Fields(i)->FieldKind() == fkData && t.Fields(i)->DataType() != ftAutoInc)
                    values.emplace_back(t.Fields(i), t.Fields(i)->Value());
            t.Append();
            for (auto& [f, v] : values) f->SetValue(v);
            t.Post();
        });
    });
    item(rowMenu, "NEditGoods", "Редактировать номенклатурный код", [this] { EditGoods(); });
    item(rowMenu, "NSaveBarcode", "Сохранить штрихкод в реестре штрихкодов от производителей", [this] {
        guarded(kImportInvoiceFormCaption, [&] {
            // The flag selects the code to save: false for the barcode, true for the GTIN in the
            // entry below.
            const TImportNotice n = TImportMatching(*m_model).SaveInBarcodeRegistry(false);
            alert(n.Text, QStringLiteral(" "), n.Kind == TImportNotice::Error ? mtError : mtInformation);
        });
    });
    item(rowMenu, "NSaveGtin", "Сохранить GTIN в реестре штрихкодов от производителей", [this] {
        guarded(kImportInvoiceFormCaption, [&] {
            const TImportNotice n = TImportMatching(*m_model).SaveInBarcodeRegistry(true);
            alert(n.Text, QStringLiteral(" "), n.Kind == TImportNotice::Error ? mtError : mtInformation);
        });
    });
    item(rowMenu, "NRemoveBarcode", "Удалить штрихкод и GTIN  из реестра штрихкодов", [this] {
        guarded(kImportInvoiceFormCaption, [&] {
            // Removal can return several notices, and each one is shown in its own message.
            for (const TImportNotice& n : TImportMatching(*m_model).RemoveFromBarcodeRegistry())
                alert(n.Text, QStringLiteral(" "), n.Kind == TImportNotice::Error ? mtError : mtInformation);
        });
    });
    Grid->SetPopupMenu(rowMenu);
    Tabs->addTab(Grid, QStringLiteral("Накладная"));

    HeaderText = new QPlainTextEdit(this);
    HeaderText->setObjectName(QStringLiteral("HeaderText"));
    HeaderText->setReadOnly(true);
    Tabs->addTab(HeaderText, QStringLiteral("Заголовок"));

    auto* filter = new QWidget(this);
    auto* fl = new QHBoxLayout(filter);
    FilterField = new QComboBox(filter);
    FilterField->setObjectName(QStringLiteral("FilterField"));
    FilterValue = new QComboBox(filter);
    FilterValue->setObjectName(QStringLiteral("FilterValue"));
    fl->addWidget(new QLabel(QStringLiteral("Поле:"), filter));
    fl->addWidget(FilterField, 1);
    fl->addWidget(new QLabel(QStringLiteral("Значение:"), filter));
    fl->addWidget(FilterValue, 1);
    fl->addStretch(1);
    // The activated signal comes from user choices and not from code, so FilterBy can clear and
    // refill FilterValue without calling itself. Choosing a field passes an empty value, which
    // drops the current filter and loads that field's values.
    connect(FilterField, &QComboBox::activated, this, [this] { FilterBy(FilterField->currentText(), QString()); });
    connect(FilterValue, &QComboBox::activated, this,
            [this] { FilterBy(FilterField->currentText(), FilterValue->currentText()); });
    Tabs->addTab(filter, QStringLiteral("Фильтр"));
    // Has to follow the creation of the grid's columns and of FilterField, both of which it reads.
    fillFilterFields();
    root->addWidget(Tabs, 1);

    // Totals.
    auto* totals = new QHBoxLayout;
    auto total = [&](const char* name, const char* caption) {
        totals->addWidget(new QLabel(QString::fromUtf8(caption), this));
        auto* l = new QLabel(QStringLiteral("0,00"), this);
        l->setObjectName(QString::fromLatin1(name));
        totals->addWidget(l);
        totals->addSpacing(12);
        return l;
    };
    LabByPrice = total("LabByPrice", "По цене:");
    LabByPriceWoNds = total("LabByPriceWoNds", "По цене без НДС:");
    LabBySum = total("LabBySum", "По сумме:");
    LabBySumWoNds = total("LabBySumWoNds", "По сумме без НДС:");
    LabVolume = total("LabVolume", "Объем:");
    totals->addStretch(1);
    root->addLayout(totals);
    resize(sizeHint());
}

// The blank first entry stands for no filter. Columns whose field is not in the table are left
// out, since they could not be filtered on.
void TImportInvoiceForm::fillFilterFields()
{
    FilterField->clear();
    FilterField->addItem(QString());
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        if (m_model->Table.FindField(c->FieldName())) FilterField->addItem(c->Title.Caption, c->FieldName());
    }
}

// Matching and clearing work on the table's rows, so their buttons follow whether the table is
// open. Called again after each load.
void TImportInvoiceForm::updateActions()
{
    const bool open = m_model->Table.Active();
    for (const char* n : {"BtnAnalyse", "BtnClear"})
        if (auto* b = findChild<QToolButton*>(QString::fromLatin1(n))) b->setEnabled(open);
}

// The table is widened to the invoice's own row table while it is closed or has no rows. Joining a
// window after a load leaves the table with the loaded rows as it is. A null form just breaks the
// link.
void TImportInvoiceForm::SetInInvoiceForm(TInInvoiceForm* Form)
{
    m_inForm = Form;
    if (Form && (!m_model->Table.Active() || m_model->Table.IsEmpty())) m_model->WidenTo(Form->Doc().TaThis);
}

void TImportInvoiceForm::SetOrg(int64_t ID)
{
    m_org = ID;
    // Suffix for the ini keys, so each organization keeps its own folder and variant: 17 gives
    // "varname17". For 0 the suffix is empty and the plain key "varname" is shared.
    m_orgKey = ID ? QString::number(ID) : QString();
}

// Copies from the model to the edit: the storage found during a load is shown as the current
// choice, and the text is refreshed separately because the key alone was set.
void TImportInvoiceForm::storageToModel()
{
    if (m_storageElement) {
        m_storageElement->SetIDInt(m_model->IDStorage);
        UpdateComboEditText(EditStorage);
    }
}

// Common end of every successful load. CheckOutPrices comes last because it may stop on a message,
// and by then the rows, storage and totals behind it are up to date.
void TImportInvoiceForm::afterLoad()
{
    m_model->Table.First();
    storageToModel();
    updateActions();
    ShowSummary();
    CheckOutPrices();
}

void TImportInvoiceForm::ImportInvoiceFromJournal(int64_t ID)
{
    if (ID == 0) return;
    try {
        // Lives inside the try block, so the wait window is gone before an error message appears
        // and before afterLoad may show its own.
        const auto wait = Wait(NoDialog, QStringLiteral("Открытие накладной"), this);
        m_model->ImportInvoiceFromJournal(ID);
    } catch (const std::exception& e) {
        if (NoDialog) throw;
        alert(QString::fromUtf8(e.what()), QStringLiteral(" "), mtError);
        // Leaves before afterLoad, so a failed load does not run the follow-up steps over whatever
        // the table holds.
        return;
    }
    afterLoad();
}

QString TImportInvoiceForm::askFile(const QString& Caption, const QString& Dir, const QString& Filter)
{
    // A callback set from outside replaces the file dialog. Either way an empty name means the
    // user cancelled, and the callers stop on it.
    if (AskFileName) return AskFileName(Caption, Dir, Filter);
    return QFileDialog::getOpenFileName(this, Caption, Dir, Filter);
}

// With a path given no dialog opens and the remembered folder is left alone. Otherwise the folder
// is stored as soon as a file is picked, so it is kept even when reading that file fails.
void TImportInvoiceForm::ImportInvoiceFromOrvantaPackage(const QString& Packet, bool ThroughRegister)
{
    QString file = Packet;
    if (file.isEmpty()) {
        const QString key = QStringLiteral("Importfromorvanta") + m_orgKey;
        const QString dir = AppIniFile() ? AppIniFile()->ReadString(kImportInvoiceFormSection, key, QString()) : QString();
        file = askFile(QStringLiteral("Укажите пакет с накладной"), dir,
                       QStringLiteral("Пакеты с накладными (*.zip);;Все (*.*)"));
        if (file.isEmpty()) return;
        if (AppIniFile()) AppIniFile()->WriteString(kImportInvoiceFormSection, key, QFileInfo(file).absolutePath());
    }
    guarded(QStringLiteral("Ошибка при приеме:"), [&] {
        const auto wait = Wait(NoDialog, QStringLiteral("Идет просмотр пакета"), this);
        // The register route first stores the package as an entry and then loads that entry by its
        // key, so its rows can be edited back into the register. It needs an organization; with
        // m_org at 0 the package is read directly into the table even if ThroughRegister is true.
        if (ThroughRegister && m_org) {
            m_model->ImportInvoiceFromJournal(::ImportInvoice(m_model->DB(), m_org, file));
        } else {
            // Cleared so that directly read rows are not taken for those of the register entry
            // loaded before.
            m_model->IDImportInvoice = 0;
            ReadOrvantaPackage(m_model->Table, m_model->Header, file);
        }
        afterLoad();
    });
}

void TImportInvoiceForm::ImportInvoiceFromScript(const QString& ScriptFile, const QString& VariantName, int64_t ID_ORG)
{
    guarded(QStringLiteral("Ошибка при выполнении скрипта"), [&] {
        m_model->IDImportInvoice = 0;
        // The organization comes from the parameter, not from SetOrg, so a script can be run for
        // another one without changing this window's ini keys.
        LoadInvoiceByScript(m_model->Table, m_model->Header, ScriptFile, ID_ORG, QString(), VariantName);
        afterLoad();
    });
}

void TImportInvoiceForm::ReadNewFile(const QString& FileName)
{
    QString file = FileName;
    if (file.isEmpty()) {
        file = askFile(QStringLiteral("Читать новый файл"), QString(), QString());
        if (file.isEmpty()) return;
    }
    guarded(QStringLiteral("Ошибка при приеме:"), [&] {
        // A variant set on the form wins over the one remembered for the organization.
        QString variant = CurrentFieldsVariantName;
        if (variant.isEmpty() && AppIniFile())
            variant = AppIniFile()->ReadString(kImportInvoiceFormSection, QStringLiteral("varname") + m_orgKey, QString());
        // Without a variant nothing tells which column of the file holds what.
        if (variant.isEmpty())
            throw Exception(QStringLiteral("Файл ") + file +
                            QStringLiteral(" не прочитан: не задан вариант загрузки с сопоставлением полей файла "
                                           "и накладной"));
        // A file that gives no rows leaves the rows read before on the screen.
        const QByteArray shown = m_model->Table.Active() ? m_model->Table.Data() : QByteArray();
        const int64_t shownImport = m_model->IDImportInvoice;
        // CreateTable drops the current rows before the file is read, so both a reading error and
        // an empty result must go through the catch below. With 40 rows on the screen and a file
        // that gives 0, the 40 rows come back together with their register key.
        try {
            m_model->CreateTable();
            m_model->IDImportInvoice = 0;
            LoadInvoiceByVariant(m_model->Table, variant, m_org, file);
            m_model->Table.First();
            if (m_model->Table.IsEmpty())
                throw Exception(QStringLiteral("Файл ") + file + QStringLiteral(" прочитан по варианту \"") + variant +
                                QStringLiteral("\", но строк накладной в нем не найдено"));
        } catch (...) {
            if (!shown.isEmpty())
                m_model->Table.SetData(shown);
            // Restored along with the rows: the two belong together, and rows from a register
            // entry must not end up with key 0.
            m_model->IDImportInvoice = shownImport;
            // Passed on to guarded, which shows the message or lets it reach the caller; this also
            // skips the header completion and afterLoad below.
            throw;
        }
        // Runs after the row check, so the header is completed from a table known to hold at least
        // one row.
        CompleteImportHeader(m_model->Header, m_model->Table);
        afterLoad();
    });
}

bool TImportInvoiceForm::AnalyseAll()
{
    bool ok = true;
    guarded(QStringLiteral("Регистрация"), [&] {
        TImportMatching m(*m_model);
        m.NoDialog = NoDialog;
        ok = m.MatchAll();
        // The counts come from the matching object, so they have to be read before it goes out of
        // scope. Nothing is reported when no name was skipped.
        if (!NoDialog && m.Skipped.Any())
            alert(QStringLiteral("Регистрация завершена (пропущено товаров: %1, производителей: %2, сертиф.органов: %3) ")
                      .arg(m.Skipped.Goods)
                      .arg(m.Skipped.Producers)
                      .arg(m.Skipped.Certifiers),
                  QStringLiteral("Регистрация"), mtInformation);
    });
    m_model->Table.First();
    ShowSummary();
    return ok;
}

// Codes is one of the TImportMatching cd values and selects which matched codes are removed; cdAll
// covers them all.
void TImportInvoiceForm::ClearCodes(int Codes)
{
    if (!m_model->Table.Active()) {
        alert(QStringLiteral("Ошибка! Таблица еще не открыта"), QStringLiteral(" "), mtError);
        return;
    }
    guarded(kImportInvoiceFormCaption, [&] {
        TImportMatching(*m_model).ClearCodes(Codes);
        if (!NoDialog) alert(QStringLiteral("Очистка кодов окончена"), QStringLiteral(" "), mtInformation);
    });
}

void TImportInvoiceForm::CarryNames()
{
    if (!m_model->Table.Active()) return;
    // Asked before anything is changed, because this writes into the shared reference books and
    // not just into the imported rows.
    if (!confirm(QStringLiteral("Внести изменения в наименования товаров и производителей в наших справочниках?"))) return;
    guarded(kImportInvoiceFormCaption, [&] {
        TImportMatching(*m_model).CarryNamesIntoDirectories();
        alert(QStringLiteral("Операция переноса наименований завершена."), QStringLiteral(" "), mtInformation);
    });
}

bool TImportInvoiceForm::RegisterInvoice()
{
    bool done = false;
    guarded(QStringLiteral("Ошибка при генерации накладной"), [&] {
        // The edit has the last word on the storage; the model's own value stays when the edit has
        // no element.
        m_model->IDStorage = m_storageElement ? m_storageElement->IDInt() : m_model->IDStorage;
        // The target: the joined window, else the first visible one without a stored invoice, else a new one.
        if (!m_inForm)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TInInvoiceForm*>(w); f && f->isVisible() && f->Doc().FActiveID == 0) {
                    SetInInvoiceForm(f);
                    break;
                }
        // The hooks let the maker drive the invoice window without knowing its class. They read
        // m_inForm when they are called, so a window must be joined before RegisterImportedInvoice
        // starts.
        TImportMakeHooks h;
        h.NoDialog = NoDialog;
        h.Confirm = [this](const QString& t) { return confirm(t); };
        h.Inform = [this](const QString& t, const QString& header) { alert(t, header, mtInformation); };
        h.NewInvoice = [this](int64_t Storage) {
            m_inForm->SetIDStorage(Storage);
            m_inForm->NewInvoice();
        };
        h.GoodsDivide = [this] {
            // Respects the invoice window's own state: if the action is missing or disabled there,
            // the goods are not divided.
            if (QAction* a = m_inForm->Action(QStringLiteral("BtnGoodsDivide")); a && a->isEnabled()) m_inForm->BtnGoodsDivideClick();
        };
        h.Filled = [this] { m_inForm->ShowImported(); };
        // Other invoices with the supplier's number, when so configured.
        auto checkNumber = [this] {
            const TInInvoiceHeader& hd = m_inForm->Doc().Header;
            // Runs when neither this window nor the document is in no-dialog mode, the setting is
            // on and the supplier's number is not blank. The document's own key is passed along
            // with the number and supplier.
            if (!NoDialog && !m_inForm->Doc().NoDialog && m_ini && m_ini->AutoCheckNumDocAfterImport() &&
                !hd.NumberDocOrgs.trimmed().isEmpty())
                CheckDocNumberDuplicates(true, hd.NumberDocOrgs, hd.IDOrgs, m_inForm->Doc().FActiveID);
        };
        // The window is made only when the storage is known (the maker asks for it first).
        auto ensureWindow = [this] {
            if (m_inForm) return;
            auto* f = qobject_cast<TInInvoiceForm*>(CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr));
            // Caught by guarded like other failures, so the user gets a message and
            // RegisterInvoice returns false.
            if (!f) throw Exception(QStringLiteral("Окно приходной накладной недоступно"));
            SetInInvoiceForm(f);
            f->show();
        };
        // Guarantees a non-null m_inForm for the Doc() call and the hooks below.
        ensureWindow();
        const auto wait = Wait(NoDialog, QStringLiteral("Идет импорт накладной"), this);
        // The result is stored before the number check and ShowForm, so a failure shown from those
        // steps does not turn a registered invoice into a reported failure.
        done = RegisterImportedInvoice(*m_model, m_inForm->Doc(), h);
        if (done) checkNumber();
        if (done && !NoDialog) m_inForm->ShowForm();
    });
    return done;
}

// Opens the goods card matched to the current row. A closed or empty table counts as goods code 0
// and gets the same warning as an unmatched row.
void TImportInvoiceForm::EditGoods()
{
    TDataSet& t = m_model->Table;
    const int64_t goods = t.Active() && !t.IsEmpty() ? t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() : 0;
    if (!goods) {
        alert(QStringLiteral("Этот товар еще не согласован ни с одним номенклатурным кодом"), QStringLiteral(" "), mtWarning);
        return;
    }
    guarded(kImportInvoiceFormCaption, [&] {
        Tk5RefElementGoods element;
        element.SetIDInt(goods);
        if (!element.UpdateDialog()) return;
        // The row shows the card as saved.
        if (t.State() == dsBrowse) t.Edit();
        m_model->FillMatchedNames();
        t.Post();
    });
}

// Recomputes the totals from the model on every call, so it has to be called after anything that
// changes rows, codes or the filter.
void TImportInvoiceForm::ShowSummary()
{
    const TImportTotals t = m_model->Totals();
    LabByPrice->setText(Money(t.ByPrice));
    LabByPriceWoNds->setText(Money(t.ByPriceWoNds));
    LabBySum->setText(Money(t.BySummary));
    LabBySumWoNds->setText(Money(t.BySummaryWoNds));
    LabVolume->setText(QLocale(QLocale::Russian).toString(t.Volume, 'f', 3));
    const QString header = m_model->Header.Text().trimmed();
    // The label gets at most the first four header lines on one line: "A\r\nB\r\nC\r\nD\r\nE"
    // becomes "A; B; C; D". The carriage returns go last, since they would otherwise stay in front
    // of each separator. The header tab keeps the full text.
    LabInfo->setText(header.section(QLatin1Char('\n'), 0, 3).replace(QLatin1Char('\n'), QStringLiteral("; ")).remove(QLatin1Char('\r')));
    HeaderText->setPlainText(header);
    // Cell colours depend on the matched codes, so the visible cells are repainted along with the
    // totals.
    Grid->viewport()->update();
}

// Informs and does not stop the import. Without retail prices, or in no-dialog mode, nothing is
// shown.
void TImportInvoiceForm::CheckOutPrices()
{
    const int n = m_model->OutPriceRows();
    if (n > 0 && !NoDialog)
        alert(QStringLiteral("Внимание: есть строки с ценами розницы!\rКоличество позиций: ") + QString::number(n),
              QStringLiteral(" "), mtInformation);
}

// Takes the column caption, as the combo box shows it, and finds the field behind it. An empty
// value or an unknown caption removes the filter.
void TImportInvoiceForm::FilterBy(const QString& Title, const QString& Value)
{
    QString field;
    // The loop does not stop at the first hit, so if two columns carried the same caption the
    // later one would be used.
    for (int i = 0; i < Grid->Columns().Count(); ++i)
        if (Grid->Columns()[i]->Title.Caption.compare(Title, Qt::CaseInsensitive) == 0) field = Grid->Columns()[i]->FieldName();
    if (Value.isEmpty() || field.isEmpty()) {
        // The old filter is dropped before the values are collected for the list. For the blank
        // entry the field is empty and the value list stays empty too.
        m_model->FilterBy(QString(), QString());
        FilterValue->clear();
        if (!field.isEmpty()) FilterValue->addItems(m_model->FieldValues(field));
        ShowSummary();
        return;
    }
    // The value list is left as it is, so another value of the same field can be chosen without
    // picking the field again. The totals are then recomputed.
    m_model->FilterBy(field, Value);
    ShowSummary();
}

// Passes a scanned code to the model and shows its notice. None stays silent, Plain is shown
// without a message type of its own, and kinds not named here appear as information.
void TImportInvoiceForm::Scan(const QString& Code)
{
    guarded(kImportInvoiceFormCaption, [&] {
        const TImportNotice n = m_model->ScanCode(Code);
        if (n.Kind == TImportNotice::None) return;
        const int type = n.Kind == TImportNotice::Warning ? mtWarning
                         : n.Kind == TImportNotice::Error ? mtError
                         : n.Kind == TImportNotice::Plain ? mtCustom
                                                          : mtInformation;
        alert(n.Text, QStringLiteral(" "), type);
    });
}

// Can be called repeatedly: the flag lets just the first call register the class.
void RegisterImportInvoiceForm()
{
    static bool done = false;
    if (done) return;
    done = true;
    RegisterProjectForm(
        QStringLiteral("TImportInvoiceForm"),
        [](QObject* owner) -> QObject* { return new TImportInvoiceForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:IN_INVOICES:IMPORT_INVOICES"));
}
