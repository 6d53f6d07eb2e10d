/*
 * Main window for one outgoing invoice: it builds the header bars, the grid of rows and the totals
 * panel, and leaves loading, saving and row rules to the TOutInvoiceDocument held in FDoc. Header
 * values travel both ways: documentToHeader fills the widgets after an open, and headerToDocument
 * collects them before a save or before goods are added, so FDoc->Header may lag behind the screen
 * in between. FLoading is on while the widgets are being filled, and many handlers test it so that
 * loading isn't taken for a user's edit. Opening, saving and closing end with SetDocIsChanged and
 * SetCaption, which decide what is enabled. Whoever closes a document must check the result, since
 * the user can refuse.
 */
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/UserErrors.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ToolbarHelper.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocReasons.h"
#include "docs_common/AdvInfo.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/Summary.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/GetNNKolForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/DateTime.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QIntValidator>
#include <QStyle>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <tuple>

namespace {
const char* const kNotFound = "( Не найдено! )";

// A total as the summary panel shows it: two decimals, or three with trailing
// zeros past the second dropped when the shop counts totals to four decimals.
QString money(Currency c)
{
    // With no settings object the two-decimal form is used. With the setting on, 12.345 stays
    // 12.345 and 12.340 is cut to 12.34; with it off the format itself rounds to two places.
    const bool four = DM()->Ini() && DM()->Ini()->SummaNaklad4Decimals();
    return TrimSummaZeros(FormatFloat(four ? QStringLiteral(",0.000") : QStringLiteral(",0.00"), c.ToDouble()), 2,
                          FormatSettings().DecimalSeparator, four);
}
}  // namespace

// The order matters: the document comes first because the handlers use it, then the widgets, then
// the presets that look things up in them, then the saved bar layout, and last SetActiveID(0),
// which sets the first enabled state.
TOutInvoiceForm::TOutInvoiceForm(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("OutInvoiceForm"));
    // An accepted close deletes the object, so the destructor is where settings are written, and
    // code that keeps a pointer to this window must expect it to vanish.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Расходная накладная"));
    FDefaultCaption = windowTitle();
    // The document has no widgets of its own: it asks, warns and picks batches through these
    // callbacks. Some capture this, which works because the form owns the document.
    TOutInvoiceHost host;
    host.Ask = [this](const QString& q) { return GetConfirm(q) == 1; };
    host.HasRight = [](const QString& k) { return CheckAccessRight(k); };
    host.Alert = [](const QString& t, const QString& h) { CreateHint(t, h); };
    host.RefreshBalances = [] { RefreshBalancesGoodsDeferred(); };
    // Returning false means that the user cancelled. True may come with no choices added, when no
    // quantity was entered. Choices is appended to and not cleared here.
    host.PickBatch = [this](int64_t Goods, int64_t Storage, QList<TBatchChoice>& Choices) {
        TGetNNKolForm dlg(this);
        dlg.setWindowTitle(QStringLiteral("Карточки товара:"));
        dlg.ThSTORAGE = Storage;
        dlg.SetID_GOODS(Goods);
        if (dlg.exec() != QDialog::Accepted) return false;
        TClientDataSet& t = dlg.TaThis;
        for (t.First(); !t.Eof(); t.Next()) {
            // Quantities are fractions kept in two fields. A numerator of 3 with a denominator of
            // 10 gives 3/10; a denominator of 0 is read as 1, so the same 3 gives 3 whole units
            // and no fraction gets a zero denominator.
            const int32_t d = t.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->AsInteger();
            const TRational q(t.FieldByName(QStringLiteral("THQUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
            // The dialog's table also holds batches the user left at zero; they must not become
            // invoice rows.
            if (q == TRational(0)) continue;
            Choices.append({t.FieldByName(QStringLiteral("ID"))->AsLargeInt(), q, t.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency()});
        }
        return true;
    };
    // Created outside the try block below, so the destructor and the handlers find a document even
    // when building the widgets fails.
    FDoc = std::make_unique<TOutInvoiceDocument>(DM(), host);
    try {
        buildHeader();
        buildGrid();
        buildRowMenu();
        buildScanner();
        buildPrintMenus();
        FAutoShowSumma = true;
        // SetCaption does not touch ActionOpen, so the state set here isn't undone by its later
        // refreshes.
        if (!CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES"))) {
            ActionOpen->setEnabled(false);
            CurrentUser().ShowWarning();
        }
        TimerBalances = new QTimer(this);
        const int interval = DM()->Ini() ? DM()->Ini()->AutoRefreshGoodsInterval() : 0;
        // Zero in the settings means no automatic refresh: the timer then gets 2000 ms but is not
        // started. Other values have a floor of 2000 ms, so 500 becomes 2000 and 5000 stays as it
        // is.
        TimerBalances->setInterval(std::max(2000, interval));
        connect(TimerBalances, &QTimer::timeout, this, [this] { RefreshBalancesGoods(); });
        if (interval != 0) TimerBalances->start();
        // The last reason saved here (unless the shop wants none preset) and the workstation's storage.
        if (TAppIniFile* local = AppIniFile()) {
            if (!(DM()->Ini() && DM()->Ini()->OutInvoicesNoDefaultDocReason())) {
                // Item 0 is the blank reason and -1 means the saved id is not in the list, so the
                // test for r > 0 leaves the choice alone in both cases.
                const int r = EditDocReason->findData(QVariant::fromValue<qlonglong>(
                    local->ReadString(QStringLiteral("TOutInvoiceForm"), QStringLiteral("LastOsnov"), QString()).toLongLong()));
                if (r > 0) EditDocReason->setCurrentIndex(r);
            }
            // A storage that is already chosen wins over the workstation's own one.
            if (storageID() == 0 && local->CurrentStorage() != 0) SetIDStorage(local->CurrentStorage());
        }
        // The additional-field bars of the preset reason, then the user's layout of the bars.
        CreateAdvInfoToolBars(this, QStringLiteral("out_invoices_adv_names"), EditDocReason->currentData().toLongLong());
        // Must follow the creation of the bars, the additional ones included, because a layout can
        // be applied only to bars that exist.
        RestoreBars();
        // Made late in the constructor, so a resize event can come before it; resizeEvent tests
        // the pointer for that reason.
        if (auto* buttons = findChild<QToolBar*>(QStringLiteral("ToolBarButtons"))) FToolbarHelper = new TToolbarHelper(buttons);
        // Nothing is open yet, so this opens nothing and just runs ShowSummary and SetCaption,
        // which blank the totals and set the enabled state of the controls for a closed document.
        SetActiveID(0);
    } catch (const Exception& e) {
        // The error is shown and the window object lives on, possibly without some of its widgets.
        // The null tests in the destructor cover that case.
        ShowUserError(e, QStringLiteral("Ошибка при инициализации накладной"));
    }
}

TOutInvoiceForm::~TOutInvoiceForm()
{
    // Has to run in the destructor's body: the bars are child objects, which Qt destroys after
    // this body, so their layout can still be read here.
    SaveBars();
    // An exception that left a destructor would end the program, so a failure to close the
    // document is swallowed here.
    try {
        FDoc->CloseInvoice();
    } catch (...) {
    }
    if (TAppIniFile* local = AppIniFile()) {
        const QString section = QStringLiteral("TOutInvoiceForm");
        local->WriteBool(section, QStringLiteral("AutoFields"), NAutoFields && NAutoFields->isChecked());
        local->WriteInteger(section, QStringLiteral("SORTEDINDEX"), FSortedIndex);
        local->WriteBool(section, QStringLiteral("CheckAutoParent"), CheckAutoParent && CheckAutoParent->isChecked());
        if (ExportPopup)
            local->WriteInteger(section, QStringLiteral("defaultExportPopupIndex"), GetDefaultMenuIndex(ExportPopup, false));
    }
}

// These are object names given in buildHeader. After a rename there, RestoreBars would not find
// the bar and would leave it out of the list without any message, so both places must change
// together.
const QStringList& TOutInvoiceForm::FixedBars()
{
    static const QStringList fixed = {QStringLiteral("ToolBarButtons"), QStringLiteral("PanelOtgrus"), QStringLiteral("ToolBarNOMER"),
                                      QStringLiteral("ToolBarDATA"), QStringLiteral("ToolBarKto"), QStringLiteral("ToolBarKomu")};
    return fixed;
}

void TOutInvoiceForm::SaveBars()
{
    // Nothing is written before the saved layout has been put in place.
    if (!FBarsRestored) return;
    // This is called from the destructor, so a failed write is turned into a hint and does not
    // travel further.
    try {
        // The key must equal the one in RestoreBars, or a saved layout would never be read back.
        SaveMainWindowBars(this, QStringLiteral("TOutInvoiceForm_1"));
    } catch (const Exception& e) {
        CreateHintW(e.Message(), QStringLiteral("Некритическая ошибка при сохранении панелей"));
    }
}

// Collects the fixed bars that exist and hands them to RestoreMainWindowBars together with the
// saved layout. A failure gives a hint, and the window goes on with the bars as they stand.
void TOutInvoiceForm::RestoreBars()
{
    QList<QWidget*> always;
    for (const QString& name : FixedBars())
        if (QToolBar* b = findChild<QToolBar*>(name, Qt::FindDirectChildrenOnly)) always << b;
    try {
        RestoreMainWindowBars(this, true, always, QStringLiteral("TOutInvoiceForm_1"));
    } catch (const Exception& e) {
        CreateHintW(e.Message(), QStringLiteral("Некритическая ошибка при восстановлении панелей"));
    }
    // Set even after a failed restore, so from here on closing the window saves whatever layout is
    // on screen.
    FBarsRestored = true;
}

// Creates the commands and the header fields and wires each field to a change handler. The object
// names are more than labels: findChild uses those of the bars, and saved layouts in Qt identify
// bars by name, so renaming one loses its saved place.
void TOutInvoiceForm::buildHeader()
{
    auto* main = addToolBar(QStringLiteral("Накладная"));
    main->setObjectName(QStringLiteral("ToolBarButtons"));
    ActionNew = main->addAction(QStringLiteral("Создать"), this, [this] { ActionNewExecute(); });
    ActionNew->setObjectName(QStringLiteral("ActionNew"));
    ActionSave = main->addAction(QStringLiteral("Сохранить"), this, [this] { ActionSaveExecute(); });
    ActionCancel = main->addAction(QStringLiteral("Отменить"), this, [this] { cancel(); });
    ActionOpen = main->addAction(QStringLiteral("Открыть"), this, [this] { FindAndOpen(); });
    ActionClose = main->addAction(QStringLiteral("Закрыть"), this, [this] { CloseInvoice(false); });
    ActionClose->setToolTip(QStringLiteral("Закрыть документ"));
    main->addSeparator();
    ActionDivNakl = main->addAction(QStringLiteral("Раздробить"), this, [this] { SpButtonDivNaklClick(); });
    ActionDivNakl->setObjectName(QStringLiteral("SpButtonDivNakl"));
    // This command works on the stored document, so unsaved changes stop it with a hint instead of
    // being saved silently.
    ActionDoPeres = main->addAction(QStringLiteral("->Приход"), this, [this] {
        if (!IsOpened()) return;
        if (DocIsChanged())
            CreateHintW(QStringLiteral("Перед выполнением данной операции накладная должна быть сохранена"), QStringLiteral(" "));
        else
            CheckPairInInvoice(false, 1);
    });
    ActionDoPeres->setObjectName(QStringLiteral("SpButtonDoPeres"));
    ActionMarks = main->addAction(QStringLiteral("Марки"), this, [this] { ActionMarksExecute(); });
    ActionMarks->setObjectName(QStringLiteral("ActionMarks"));
    ActionMarks->setToolTip(QStringLiteral("Работа с марками в выбранной позиции"));
    // The state systems' commands on a bar of their own below the rows, so
    // that the document's bar keeps its room.
    auto* stateBar = new QToolBar(QStringLiteral("Марки и госсистемы"), this);
    stateBar->setObjectName(QStringLiteral("ToolBarStateSystems"));
    addToolBar(Qt::BottomToolBarArea, stateBar);
    buildStateCommands(stateBar);
    ActionKart = main->addAction(QStringLiteral("Картотека"), this, [this] { ActionKartExecute(); });
    ActionKart->setObjectName(QStringLiteral("BtnKart"));
    ActionKart->setToolTip(QStringLiteral("Вызвать картотеку товаров"));
    ActionSpTovar = main->addAction(QStringLiteral("Товары"), this, [this] { ShowRefGoodsForStorage(storageID()); });
    ActionSpTovar->setObjectName(QStringLiteral("ActionSpTovar"));
    ActionSpTovar->setToolTip(QStringLiteral("Справочник товаров"));
    ActionSave->setObjectName(QStringLiteral("ActionSave"));
    ActionOpen->setObjectName(QStringLiteral("SpButtonOpen"));
    ActionCancel->setObjectName(QStringLiteral("SpButtonCancel"));
    LabUserName = new QLabel(this);
    LabUserName->setObjectName(QStringLiteral("LabUserName"));
    main->addSeparator();
    main->addWidget(LabUserName);

    // The header: one bar per field group, so that the user can hide, show
    // and move them (the layout is kept between sessions).
    auto bar = [this](const char* name, const char* caption, bool lineBreak) {
        // A break puts the new bar at the start of a new line in the toolbar area; without one it
        // goes next to the previous bar.
        if (lineBreak) addToolBarBreak();
        QToolBar* b = addToolBar(QString::fromUtf8(caption));
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto label = [this](QToolBar* b, const char* caption) { b->addWidget(new QLabel(QString::fromUtf8(caption), this)); };
    // Takes the member pointer by reference and fills it in, so the caller's field is set on
    // return. It connects textEdited, which Qt emits for typing but not for setText, so filling
    // the field from documentToHeader doesn't mark the document as changed.
    auto text = [&](QToolBar* b, QLineEdit*& edit, const char* name, int width) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaximumWidth(width);
        b->addWidget(edit);
        connect(edit, &QLineEdit::textEdited, this, [this] { SetDocIsChanged(true); });
    };

    QToolBar* date = bar("ToolBarDATA", "Дата накладной", true);
    label(date, " Дата ");
    EditDateDoc = new TznDateEdit(this);
    EditDateDoc->setObjectName(QStringLiteral("EditDateDoc"));
    // Set before dateChanged is connected below, so today's date as the starting value does not
    // run EditDateDocChange.
    EditDateDoc->setDate(QDate::currentDate());
    EditDateDoc->setToolTip(QStringLiteral("Дата накладной"));
    date->addWidget(EditDateDoc);
    connect(EditDateDoc, &QDateEdit::dateChanged, this, [this] { EditDateDocChange(); });
    ActionAddDay = date->addAction(QStringLiteral("+1"), this, [this] { BtnAddDAyClick(); });
    ActionAddDay->setObjectName(QStringLiteral("BtnAddDAy"));
    QToolBar* number = bar("ToolBarNOMER", "Номер накладной", false);
    label(number, " № ");
    EditNumberDoc = new QLineEdit(this);
    EditNumberDoc->setObjectName(QStringLiteral("EditNumberDoc"));
    EditNumberDoc->setMaximumWidth(90);
    number->addWidget(EditNumberDoc);
    QToolBar* from = bar("ToolBarKto", "От кого", false);
    label(from, " От кого ");
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    EditStorage->setMinimumWidth(220);
    from->addWidget(EditStorage);
    // The returned reference element holds the chosen id, while the edit holds just its text. Code
    // that needs the storage must ask storageID, which reads this element.
    FStorageRef = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    text(from, EditStorageAdv, "EditStorageAdv", 160);
    QToolBar* manager = bar("ToolBarManager", "Через кого", false);
    label(manager, " Через кого ");
    EditManager = new TznComboEdit(this);
    EditManager->setObjectName(QStringLiteral("EditManager"));
    EditManager->setMinimumWidth(160);
    EditManager->setToolTip(QStringLiteral("Менеджер"));
    manager->addWidget(EditManager);
    FManagerRef = InitComboEdit(EditManager, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsAgent"),
                                [this](TznRefElement*) { if (!FLoading) SetDocIsChanged(true); });

    QToolBar* org = bar("ToolBarKomu", "Кому", true);
    label(org, " Кому ");
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setMinimumWidth(220);
    org->addWidget(EditOrg);
    text(org, EditOrgAdv, "EditOrgAdv", 160);
    EditOrg->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    // A user's choice runs EditOrgUserVibor first and EditOrgChange second. While a document is
    // loading both are skipped, and documentToHeader calls EditOrgChange itself once the fields
    // are filled.
    FOrgRef = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgsOrStorage"),
                            [this](TznRefElement*) {
                                if (FLoading) return;
                                EditOrgUserVibor();
                                EditOrgChange();
                            });
    QToolBar* reason = bar("ToolBarOsnov", "Основание", false);
    label(reason, " Основание ");
    EditDocReason = new QComboBox(this);
    EditDocReason->setObjectName(QStringLiteral("EditDocReason"));
    EditDocReason->setMinimumWidth(160);
    // Sized by a reason of common length, not by the longest one, so that the
    // buyer, the reason and the consignee share one line of the window.
    EditDocReason->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EditDocReason->setMinimumContentsLength(18);
    // The blank item with id 0 must stay first: other code takes index 0 for "no reason" and falls
    // back to it when an id isn't found.
    EditDocReason->addItem(QString(), QVariant::fromValue<qlonglong>(0));
    TClientDataSet reasons;
    // The columns are read by position below, id as Fields(0) and name as Fields(1), so their
    // order in the query must be kept.
    DM()->Statements().ReadQuery(&reasons, QStringLiteral("select id, name from doc_reasons where is_out = 1 order by name"));
    for (reasons.First(); !reasons.Eof(); reasons.Next())
        EditDocReason->addItem(reasons.Fields(1)->AsString(), QVariant::fromValue<qlonglong>(reasons.Fields(0)->AsLargeInt()));
    // This signal also fires when code changes the index, unlike one bound to the user's action,
    // hence the FLoading test.
    connect(EditDocReason, &QComboBox::currentIndexChanged, this, [this] { if (!FLoading) EditDocReasonChange(); });
    reason->addWidget(EditDocReason);
    text(reason, EditDocReasonAdv, "EditDocReasonAdv", 160);
    QToolBar* consignee = bar("ToolBarConsignee", "Грузополучатель", false);
    label(consignee, " Грузополучатель ");
    EditConsignee = new TznComboEdit(this);
    EditConsignee->setObjectName(QStringLiteral("EditConsignee"));
    EditConsignee->setMinimumWidth(160);
    consignee->addWidget(EditConsignee);
    EditConsignee->setToolTip(QStringLiteral("Грузополучатель/Грузоотправитель"));
    FConsigneeRef = InitComboEdit(EditConsignee, &tk5RefElementOrgs::staticMetaObject, QString(),
                                  [this](TznRefElement*) { if (!FLoading) EditConsigneeUserVibor(); });
    CheckAutoParent = new QCheckBox(this);
    CheckAutoParent->setObjectName(QStringLiteral("CheckAutoParent"));
    CheckAutoParent->setToolTip(QStringLiteral("Автоматически фильтровать грузополучателя по головному предприятию,\r\nуказанному в покупателе"));
    consignee->addWidget(CheckAutoParent);
    // Qt emits clicked for the user's action and not for setChecked, so code that ticks the box
    // must also set the filter itself.
    connect(CheckAutoParent, &QCheckBox::clicked, this, [this] {
        // The filter gets the buyer's id as text. With the box off or no buyer chosen it gets an
        // empty string, because filtering by id 0 would look for a parent that doesn't exist.
        FConsigneeRef->SetFilterStringNum(2, CheckAutoParent->isChecked() && orgID() != 0 ? QString::number(orgID()) : QString());
    });

    QToolBar* terms = bar("ToolBarSrok", "Срок действия накладной", true);
    label(terms, " Срок оплаты ");
    SROKEdit = new TEmptyDateEdit(this);
    SROKEdit->setObjectName(QStringLiteral("SROKEdit"));
    terms->addWidget(SROKEdit);
    editSrokDays = new QLineEdit(this);
    editSrokDays->setObjectName(QStringLiteral("editSrokDays"));
    editSrokDays->setMaximumWidth(40);
    editSrokDays->setValidator(new QIntValidator(0, 9999, editSrokDays));
    terms->addWidget(editSrokDays);
    label(terms, " дн. ");
    // textChanged also fires when documentToHeader clears this field. Without the FLoading test
    // that clearing would run the handler and could disturb the deadline just loaded.
    connect(editSrokDays, &QLineEdit::textChanged, this, [this] { if (!FLoading) editSrokDaysChange(); });
    connect(SROKEdit, &QDateEdit::dateChanged, this, [this] { if (!FLoading && IsOpened()) SetDocIsChanged(true); });
    QToolBar* shipping = bar("PanelOtgrus", "Дата отгрузки", false);
    CheckShipping = new QCheckBox(QStringLiteral("Отгружено"), this);
    CheckShipping->setObjectName(QStringLiteral("CheckShipping"));
    CheckShipping->setToolTip(QStringLiteral("Статус отгрузки"));
    shipping->addWidget(CheckShipping);
    connect(CheckShipping, &QCheckBox::clicked, this, [this] { CheckShippingClick(); });
    EditDateShipping = new TEmptyDateEdit(this);
    EditDateShipping->setObjectName(QStringLiteral("EditDateShipping"));
    shipping->addWidget(EditDateShipping);
    EditDateShipping->setToolTip(QStringLiteral("Дата отгрузки накладной"));
    // The date drives the box: an empty date has the value 0 and unticks it, any other ticks it.
    // setChecked does not emit clicked, so CheckShippingClick is not run from here and the two
    // cannot call each other in a loop.
    connect(EditDateShipping, &QDateEdit::dateChanged, this, [this] {
        if (FLoading) return;
        CheckShipping->setChecked(EditDateShipping->Value() != 0);
        if (IsOpened()) SetDocIsChanged(true);
    });
    QToolBar* factura = bar("ToolBarFactura", "№ счет фактуры", false);
    label(factura, " № счет фактуры ");
    text(factura, EditNumberFact, "EditNumberFact", 120);
    ActionPlusFactura = factura->addAction(QStringLiteral("+"), this, [this] { GetNewFactura(); });
    ActionPlusFactura->setObjectName(QStringLiteral("SpButtonPlusFactura"));
    ActionPlusFactura->setToolTip(QStringLiteral("Создать новый номер для счет-фактуры"));
    QToolBar* ext = bar("ToolBarNumberExt", "Код документа", false);
    label(ext, " Доп. код ");
    EditNumberDocExt = new QLineEdit(this);
    EditNumberDocExt->setObjectName(QStringLiteral("EditNumberDocExt"));
    ext->addWidget(EditNumberDocExt);
    EditNumberDocExt->setToolTip(QStringLiteral("Дополнительный код накладной (например, номер накладной поставщика)"));
    connect(EditNumberDocExt, &QLineEdit::textEdited, this, [this] { SetDocIsChanged(true); });
    ActionCheckNumber = ext->addAction(QStringLiteral("?x"), this, [this] { BtnCheckNumberClick(); });
    ActionCheckNumber->setObjectName(QStringLiteral("BtnCheckNumber"));
    ActionCheckNumber->setToolTip(QStringLiteral("Проверить данный номер на наличие в базе"));
    QToolBar* preq = bar("ToolBarInfoPreq", "Заявка", false);
    label(preq, " Заявка ");
    EditInfoPreq = new QLineEdit(this);
    EditInfoPreq->setObjectName(QStringLiteral("EditInfoPreq"));
    preq->addWidget(EditInfoPreq);
    connect(EditInfoPreq, &QLineEdit::textEdited, this, [this] { SetDocIsChanged(true); });

    // Makes a read-only field whose text comes from a picker, not from typing. The button sits
    // inside the edit as a trailing action, and the click handler is moved into the connection, so
    // it outlives this call.
    auto ellipsis = [&](QToolBar* b, QLineEdit*& edit, const char* name, const char* caption, const char* hint,
                        std::function<void()> click) {
        label(b, caption);
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setMinimumWidth(200);
        QAction* a = edit->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QLineEdit::TrailingPosition);
        // The button's name is built from the field's name: EditContracts gets
        // EditContractsButton.
        a->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
        a->setToolTip(QString::fromUtf8(hint));
        connect(a, &QAction::triggered, this, std::move(click));
        b->addWidget(edit);
    };
    ellipsis(bar("ToolBarAccounts", "Счет в банке", true), EditOrgsAccounts, "EditOrgsAccounts", " Счет в банке ",
             "Выбрать счет контрагента", [this] { EditOrgsAccountsButtonClick(); });
    QToolBar* contract = bar("ToolBarContract", "Договор", false);
    ellipsis(contract, EditContracts, "EditContracts", " Договор ", "Выбрать договор с контрагентов",
             [this] { EditContractsButtonClick(); });
    label(contract, " Маркировка: ");
    LabSentTypeORG = new QLabel(QStringLiteral("Прямой"), this);
    LabSentTypeORG->setObjectName(QStringLiteral("LabSentTypeORG"));
    contract->addWidget(LabSentTypeORG);
}

// Builds the grid without data or columns; OpenInvoice creates the columns each time a document is
// opened. The rules are registered last because they are stored in the grid made here.
void TOutInvoiceForm::buildGrid()
{
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(2, 2, 2, 2);
    GridRSNakl = new TznDBGrid(central);
    GridRSNakl->setObjectName(QStringLiteral("GridRSNakl"));
    GridRSNakl->SetReadOnly(true);
    v->addWidget(GridRSNakl, 1);
    auto* panel = new QWidget(central);
    panel->setObjectName(QStringLiteral("PanelSummary"));
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(4, 2, 4, 2);
    // Adds a caption and a bold value label and stores the latter in the member passed by
    // reference. The labels stay blank until ShowSummary or another method fills them.
    auto label = [&](const char* caption, QLabel*& value, const char* name) {
        h->addWidget(new QLabel(QString::fromUtf8(caption), panel));
        value = new QLabel(panel);
        value->setObjectName(QString::fromLatin1(name));
        QFont f = value->font();
        f.setBold(true);
        value->setFont(f);
        h->addWidget(value);
        h->addSpacing(12);
    };
    label("Сумма:", LabSumma, "LabSumma");
    label("без НДС:", LabSummaTov, "LabSummaTov");
    label("НДС:", LabSummaNDS, "LabSummaNDS");
    label("в закупке:", LabSummaIn, "LabSummaIn");
    label("Наценка:", LabSummaNacen, "LabSummaNacen");
    label("Кол-во:", LabSummaKol, "LabSummaKol");
    label("Упаковок:", LabSummaUpa, "LabSummaUpa");
    label("Марок:", LabCntMarks, "LabCntMarks");
    label("Путевой лист:", LabWaybillInfoNum, "LabWaybillInfoNum");
    label("от", LabWayBillInfoDT, "LabWayBillInfoDT");
    h->addStretch(1);
    v->addWidget(panel);
    setCentralWidget(central);
    registerHighlightRules();
}

void TOutInvoiceForm::registerHighlightRules()
{
    // The rules and their colours from the workstation's colour settings.
    TAppIniFile* c = AppIniFile();
    // Without workstation settings there are no colours to register, and the cell callback below
    // is not installed either, so the grid is painted without highlighting.
    if (!c) return;
    const QString row;
    const QString goods = QStringLiteral("ID_GOODS;CODE_GOODS;NAME_GOODS;ID_CARDS");
    const QString prices = QStringLiteral("PRICE;PRICE_OUT;PRICE_FIRST;PRICE_REGISTRY;PRICE_RP;PERCENT;PERCENT_FIRST;PERCENT_IN");
    // The name must match what the document's HighlightRules returns, since the painting callback
    // looks colours up by that name. The fields string is a list separated by semicolons.
    struct Rule { const char* name; QString fields; TColor font, bg; bool bold; };
    const Rule rules[] = {
        {"ACTION_LAB", row, c->ColorAction_Lab(), c->ColorAction_LabBg(), false},
        {"MAXPERCENT", row, c->ColorMaxPercent(), clNone, true},
        {"MAXPERCENT_REG", row, c->ColorMaxPercentRegistry(), clNone, true},
        {"MAXPERCENTREGISTRY", row, c->ColorMaxPercentRegistry(), clNone, true},
        {"MAXPERCENTOPT", row, c->colorMaxPercentOpt(), clNone, true},
        {"DIFF_NDS", row, c->ColorNDSDiffer(), c->ColorNDSDifferBG(), false},
        {"SELECTED", row, c->ColorSelected(), c->ColorSelectedBG(), false},
        {"ANALIZE_CLEAN", goods, c->ColorNotAnalize(), c->ColorNotAnalizeBG(), false},
        {"CERTIFICATE_CLEAN", goods, c->ColorNotSertif(), c->ColorNotSertifBG(), false},
        {"CERTIFICATE_OR_ANALIZE_CLEAN", goods, c->ColorNotSertifOrAnalize(), c->ColorNotSertifOrAnalizeBG(), false},
        {"REG_NUMBER_CLEAN", goods, c->ColorNotrEgN(), c->ColorNotrEgNBG(), false},
        {"RECEPTED", goods, c->ColorRecepted(), c->ColorReceptedBG(), false},
        {"ISLIVENEED", goods, c->ColorIsliveNeed(), c->ColorIsliveNeedbg(), false},
        {"DIFFPRICESREG", QStringLiteral("PRICE_REGISTRY;PRICE_RP"), c->ColorDiffPricesReg(), c->ColorDiffPricesRegBG(),
         c->ColorDiffPricesRegBold()},
        {"DOCREASONISDISABLED", row, c->ColorDisabledPrOsnov(), c->ColorDisabledPrOsnovBg(), false},
        {"MAXCENA", QStringLiteral("PRICE"), c->ColorMaxCena(), clNone, false},
        {"MINCENA", QStringLiteral("PRICE"), c->ColorMincena(), clNone, false},
        {"HASDIVNUM", QStringLiteral("CODE_GOODS;ID_GOODS;NAME_GOODS;NAME"), c->ColorHasDivNum(), clNone, false},
        {"BLANKSTR", row, c->ColorBlankStr(), clNone, false},
        {"NULLCENA", row, c->ColorNullcena(), clNone, false},
        {"FLOATBARCODE", row, c->ColorFloatBarcode(), clNone, false},
        {"CENAPRODUCERTOCENAREESTR", row, c->ColorCenaProducerToCenaReestr(), clNone, false},
        {"MINUSNACEN", row, c->ColorMinusNacen(), clNone, false},
        {"MINUSBALANCE", row, c->ColorMinusOstat(), c->ColorMinusOstatBG(), false},
        {"MINUSFREEBALANCE", row, c->ColorFreeMinusOstat(), c->ColorFreeMinusOstatBG(), false},
        {"NOTCARD", QStringLiteral("PRICE;PRICE_OUT"), c->ColorNotKart(), clNone, false},
        {"SHELFLIFE", QStringLiteral("SHELF_LIFE"), c->ColorShelfLife(), clNone, false},
        {"SHELFLIFEDAYS", QStringLiteral("SHELF_LIFE_DAYS"), c->ColorShelfLifeDAys(), clNone, false},
        {"NULLPRICEREG", prices, c->ColorNullPriceReg(), c->ColorNullPriceRegBg(), false},
        {"NULLPRICEREGALL", prices, c->ColorNullPriceRegAll(), c->ColorNullPriceRegAllBg(), false},
        {"NOPRODUCERBARCODE", QStringLiteral("NAME;CODE_GOODS;ID_GOODS;BARCODE"), c->ColorNoProducerBarcode(),
         c->ColorNoProducerBarcodeBG(), false},
        {"ISMARKING", QStringLiteral("ISMARKING;MARKS_COUNT;QUANTITY_STRING"), clRed, clNone, false},
        {"NDSCONTROL", row, clWhite, clRed, false},
    };
    for (const Rule& r : rules) GridRSNakl->SetShowColumnProperty(QString::fromLatin1(r.name), r.fields, r.font, r.bg, r.bold);
    // Runs for each painted cell, so it should stay cheap. Colours are laid over one another in a
    // fixed order: the ACTION_LAB rule, then the row's own colours, then the remaining rules in
    // the order the document gives, each starting from what the earlier ones left.
    GridRSNakl->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f || !f->DataSet()) return;
        TDataSet* ds = f->DataSet();
        QStringList rules = FDoc->HighlightRules(*ds, f->FieldName());
        // takeFirst removes the rule from the list while applying it, so the loop at the end does
        // not apply it again over the row's own colours.
        if (!rules.isEmpty() && rules.first() == QLatin1String("ACTION_LAB"))
            GridRSNakl->ShowColumnProperties().GetValue(rules.takeFirst(), f, bg, font);
        // The row's own colours come right after the first rule.
        const TColor own = TColor(ds->FieldByName(QStringLiteral("Color"))->AsInteger());
        const TColor ownFont = TColor(ds->FieldByName(QStringLiteral("FontColor"))->AsInteger());
        // Both 0 and clNone count as "no colour of its own", so a row with either keeps the
        // background it already has.
        if (own != 0 && own != clNone) bg = own;
        if (ownFont != 0 && ownFont != clNone) font.Color = ownFont;
        for (const QString& rule : rules) GridRSNakl->ShowColumnProperties().GetValue(rule, f, bg, font);
    };
}

// ---------------------------------------------------------------------------

void TOutInvoiceForm::SetDocIsChanged(bool Value)
{
    // With no document open the flag stays false whatever is passed, so handlers may call this
    // without checking first. The user's name shows the state: red for unsaved changes, dark blue
    // for none, the normal text colour when nothing is open.
    FDoc->DocIsChanged = Value && IsOpened();
    QPalette p = LabUserName->palette();
    p.setColor(QPalette::WindowText, !IsOpened() ? palette().color(QPalette::WindowText) : FDoc->DocIsChanged ? Qt::red : Qt::darkBlue);
    LabUserName->setPalette(p);
    updatePrintItems();
}

// Returns 0 both when nothing is chosen and when the reference element hasn't been created yet, so
// callers need just one test.
int64_t TOutInvoiceForm::storageID() const { return FStorageRef ? FStorageRef->IDInt() : 0; }
int64_t TOutInvoiceForm::orgID() const { return FOrgRef ? FOrgRef->IDInt() : 0; }

// Copies the widgets into the document's header. It must run before the document uses the header,
// because edits in the widgets do not reach it by themselves.
void TOutInvoiceForm::headerToDocument()
{
    TOutInvoiceHeader& h = FDoc->Header;
    h.DateDoc = QDateToDateTime(EditDateDoc->date());
    h.NumberDoc = EditNumberDoc->text().trimmed();
    h.IdStorage = storageID();
    h.StorageNotFound = EditStorage->text() == QLatin1String(kNotFound);
    h.IdOrgs = orgID();
    h.OrgNotFound = EditOrg->text() == QLatin1String(kNotFound);
    // A typed name counts only when no partner is chosen from the directory; with an id set, the
    // name is left empty so that the two can't contradict each other.
    h.NameOrg = h.IdOrgs == 0 ? EditOrg->text().trimmed() : QString();
    h.IdDocReasons = EditDocReason->currentData().toLongLong();
    h.PayDeadline = SROKEdit->Value();
    h.DateShipping = EditDateShipping->Value();
    h.NumberDocExt = EditNumberDocExt->text();
    h.InfoPreq = EditInfoPreq->text();
    h.NumberFact = EditNumberFact->text();
    h.InfoStorage = EditStorageAdv->text();
    h.InfoOrg = EditOrgAdv->text();
    h.InfoReason = EditDocReasonAdv->text();
    h.IdAgent = FManagerRef->IDInt();
    h.IdConsignee = FConsigneeRef->IDInt();
    // Rebuilt from the bars now on screen, with empty fields left out. A value whose bar is gone,
    // for example after a change of reason, is therefore dropped from the header.
    h.AdvValues.clear();
    for (TAdvInfoToolBar* bar : AdvInfoToolBars(this)) {
        Variant v;
        GetAdvInfoValue(this, int32_t(bar->ID), v);
        const QString text = AdvInfoValueToStr(v);
        if (!text.isEmpty()) h.AdvValues.insert(bar->ID, text);
    }
}

void TOutInvoiceForm::documentToHeader()
{
    // Mutes the handlers that test this flag until the last line resets it. An early return added
    // in between would leave them muted, and the user's later edits would not be noticed.
    FLoading = true;
    const TOutInvoiceHeader& h = FDoc->Header;
    // A zero date means that the document has none, and the date on screen is kept.
    if (h.DateDoc != 0) EditDateDoc->setDate(DateTimeToQDate(h.DateDoc));
    EditNumberDoc->setText(h.NumberDoc);
    FStorageRef->SetIDInt(h.IdStorage);
    UpdateComboEditText(EditStorage);
    if (h.IdOrgs != 0) {
        FOrgRef->SetIDInt(h.IdOrgs);
        UpdateComboEditText(EditOrg);
    } else {
        // The typed name goes in last: UpdateComboEditText writes the text of the now empty
        // reference, and in the other order it would wipe the name.
        FOrgRef->SetID(QString());
        UpdateComboEditText(EditOrg);
        EditOrg->setText(h.NameOrg);
    }
    int r = EditDocReason->findData(QVariant::fromValue<qlonglong>(h.IdDocReasons));
    // A stored document keeps a reason the list of outgoing reasons lacks.
    if (r < 0 && h.IdDocReasons != 0) {
        // The query runs just for an id that is missing from the list. The found name is added at
        // the end, so its index is count() - 1, and it stays in the list for as long as the window
        // lives.
        const Variant name = DM()->Statements().QueryValue(QStringLiteral("select name from doc_reasons where id = :id"),
                                                           {Variant(h.IdDocReasons)});
        if (!name.IsEmptyOrNull()) {
            EditDocReason->addItem(name.ToString(), QVariant::fromValue<qlonglong>(h.IdDocReasons));
            r = EditDocReason->count() - 1;
        }
    }
    // An id that was found neither in the list nor in the table falls back to the blank item.
    EditDocReason->setCurrentIndex(r < 0 ? 0 : r);
    SROKEdit->SetValue(h.PayDeadline);
    EditDateShipping->SetValue(h.DateShipping);
    CheckShipping->setChecked(h.DateShipping != 0);
    editSrokDays->clear();
    EditNumberDocExt->setText(h.NumberDocExt);
    EditInfoPreq->setText(h.InfoPreq);
    EditNumberFact->setText(h.NumberFact);
    EditStorageAdv->setText(h.InfoStorage);
    EditOrgAdv->setText(h.InfoOrg);
    EditDocReasonAdv->setText(h.InfoReason);
    // The manager and the consignee are loaded in the same way: a non-zero id is looked up, and
    // zero clears what the previous document left there.
    for (auto [ref, edit, id] : {std::tuple{FManagerRef, EditManager, h.IdAgent}, std::tuple{FConsigneeRef, EditConsignee, h.IdConsignee}}) {
        if (id != 0) ref->SetIDInt(id);
        else ref->SetID(QString());
        UpdateComboEditText(edit);
    }
    CheckShetAccounts();
    CheckContracts();
    // Called by hand because the buyer's own callback does nothing while FLoading is on.
    EditOrgChange();
    // The additional fields of the reason, with the stored values.
    CreateAdvInfoToolBars(this, QStringLiteral("out_invoices_adv_names"), h.IdDocReasons);
    // Empty fields are not stored, so the loop below sets only those with a value. Without this
    // clearing, the others could keep what the previous document showed.
    ClearAdvInfoValues(this);
    for (auto it = h.AdvValues.cbegin(); it != h.AdvValues.cend(); ++it) {
        // Each value has its own try, so one that no longer fits its field gives a hint and the
        // rest are still loaded.
        try {
            SetAdvInfoValue(this, int32_t(it.key()), Variant(it.value()));
        } catch (const Exception&) {
            CreateHintE(QStringLiteral("Не могу проинициализировать дополнительную переменную :(") + QString::number(it.key()) +
                            QLatin1Char(',') + it.value() + QLatin1Char(')'),
                        QStringLiteral(" "));
        }
    }
    // A stored document shows the name of its saved user, and a new one, with active id 0, shows
    // the current user. If no name is found the id stands in brackets: 17 gives "[17]".
    QString user = h.IdUser == 0 ? QString()
                                 : DM()->Statements().QueryValue(QStringLiteral("select name from db_users where id = :id"),
                                                                 {Variant(h.IdUser)}).ToString();
    if (FDoc->ActiveID() == 0) user = CurrentUser().UserName;
    LabUserName->setText(user.isEmpty() ? QStringLiteral("[") + QString::number(h.IdUser) + QLatin1Char(']') : user);
    FLoading = false;
}

void TOutInvoiceForm::OpenInvoice(int64_t IDRow, int64_t ID)
{
    // The grid is detached while the data is replaced, so it can't read rows that are half loaded.
    // It is attached again only after a successful open; after a failure it stays without data.
    GridRSNakl->SetDataSet(nullptr);
    // Handed over before the open call, so the document can see the storage and reason chosen in
    // the window. After a success documentToHeader writes back whatever the document holds then.
    FDoc->Header.IdStorage = storageID();
    FDoc->Header.IdDocReasons = EditDocReason->currentData().toLongLong();
    QString err;
    // Stops repainting while the fields and columns are rebuilt. It must be paired with the call
    // that turns updates on again, which runs after a failure too.
    setUpdatesEnabled(false);
    const bool ok = FDoc->OpenInvoice(IDRow, ID, &err);
    if (ok) {
        documentToHeader();
        for (const char* m : {"PRICE", "PRICE_OUT", "PRICE_RP", "SUMMARY", "SUMMARY_NDS"})
            FDoc->TaThis.FieldByName(QString::fromLatin1(m))->DisplayFormat = QStringLiteral("0.00");
        GridRSNakl->SetDataSet(&FDoc->TaThis);
        struct Col { const char* field; const char* caption; int width; };
        // A bar in a caption splits it into an upper and a lower title. The two balance columns
        // share the upper one, so they should stay next to each other.
        static const Col cols[] = {
            {"CODE_GOODS", "Код", 60}, {"NAME", "Наименование", 240}, {"NAME_PRODUCERS", "Производитель", 130},
            {"SERIA", "Серия", 80}, {"SHELF_LIFE", "Срок годности", 80}, {"QUANTITY_STRING", "Кол-во", 60},
            {"BarCode", "Штрихкод", 110},
            {"PRICE", "Цена", 70}, {"NDS", "НДС", 40}, {"SUMMARY", "Сумма", 80}, {"SUMMARY_NDS", "Сумма НДС", 70},
            {"PRICE_OUT", "Цена розн.", 70}, {"PRICE_RP", "Цена реестра", 70}, {"PERCENT", "Наценка, %", 60}, {"BALANCE_STRING", "Остаток|все / склад / партия", 130},
            {"BALANCE_FUTURE_STRING", "Остаток|после отгрузки", 130}, {"MARKS_COUNT", "Марок", 45},
        };
        // The columns are made anew for each document; without clearing, every open would add a
        // second set.
        GridRSNakl->Columns().Clear();
        for (const Col& c : cols) {
            TznColumn* col = GridRSNakl->Columns().Add(QString::fromLatin1(c.field));
            col->Title.Caption = QString::fromUtf8(c.caption);
            // The listed width is a minimum: a column given 40 whose title needs 66 becomes 66
            // wide, so titles are not cut off with large fonts.
            col->SetWidth(std::max(c.width, titleWidth(col)));
            col->ReadOnly = true;
            // The marks cell's button opens the row's marks.
            // The buttons of the marks, name and series cells: the row's marks,
            // the goods directory, the rejected series of the batch's series.
            if (col->FieldName() == QLatin1String("MARKS_COUNT") || col->FieldName() == QLatin1String("NAME") ||
                col->FieldName() == QLatin1String("SERIA"))
                col->ButtonStyle = cbsEllipsis;
            // The bar-code cell's button: the bar-code editor on the row's code.
            if (col->FieldName() == QLatin1String("BarCode")) col->ButtonStyle = cbsEllipsis;
        }
        GridRSNakl->ColumnsChanged();
    }
    setUpdatesEnabled(true);
    if (!ok) CreateHintE(err, QStringLiteral("Возникла ошибка при открытии накладной!"));
    // Comes after the fields are filled, so a change mark set by a handler during loading is wiped
    // and a freshly opened document counts as unchanged.
    SetDocIsChanged(false);
    ShowSummary();
    SetCaption();
}

// The room a column's title needs in the header (its lower level when it has two).
int TOutInvoiceForm::titleWidth(const TznColumn* Column) const
{
    // Adds the style's header margin on both sides and 8 pixels to spare: a title 50 pixels wide
    // with a margin of 4 needs 50 + 8 + 8 = 66.
    const QHeaderView* h = GridRSNakl->horizontalHeader();
    const QString text = Column->Title.LowerCaption().isEmpty() ? Column->Title.Caption : Column->Title.LowerCaption();
    return h->fontMetrics().horizontalAdvance(text) + 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 8;
}

// Returns false when the document stays open, either because the user chose to cancel or because
// the save failed; callers must then stop. With WithoutSave set or dialogs switched off, nothing
// is asked and unsaved changes are dropped.
bool TOutInvoiceForm::CloseInvoice(bool WithoutSave)
{
    if (IsOpened() && DocIsChanged() && !WithoutSave && !NoDialog()) {
        // Answer 1 saves, 5 cancels the closing, and any other answer closes without saving.
        const int a = GetConfirm(QStringLiteral("Сохранить изменения в накладной?"), QStringLiteral("Отменить"));
        if (a == 5) return false;
        if (a == 1 && !SaveInvoice()) return false;
    }
    // Detached first, because the next call closes the data that the grid is showing.
    GridRSNakl->SetDataSet(nullptr);
    FDoc->CloseInvoice();
    // The marks name rows of the closed data; the next document numbers its rows anew.
    if (Selection) Selection->Clear();
    SetDocIsChanged(false);
    // The totals and the caption are not refreshed for a window that isn't visible, for instance
    // one being closed before it was ever shown.
    if (isVisible()) {
        ShowSummary();
        SetCaption();
    }
    return true;
}

void TOutInvoiceForm::FindAndOpen()
{
    // With a stored document already open this reloads it: SetActiveID closes it, asking about
    // unsaved changes, and opens the same id again.
    if (FDoc->ActiveID() != 0) {
        SetActiveID(FDoc->ActiveID());
        return;
    }
    bool ok = false;
    const int number = EditNumberDoc->text().trimmed().toInt(&ok);
    const int64_t storage = storageID();
    // The number must be a whole number other than zero, so a blank field or one with letters ends
    // here with a hint and never reaches the query.
    if (!ok || number == 0 || storage == 0 || !EditDateDoc->date().isValid()) {
        CreateHintE(QStringLiteral("Нельзя найти накладную без указания даты, номера, склада"), QStringLiteral(" "));
        return;
    }
    const int64_t reason = EditDocReason->currentData().toLongLong();
    QString sql = QStringLiteral("select first 1 ID from out_invoices where date_doc = :dt   and number_doc = :num   and id_storage = :id_storage");
    // Names and values are matched by position, so anything added to one list must be added to the
    // other in the same place, as is done for the reason below.
    QStringList names = {QStringLiteral("dt"), QStringLiteral("num"), QStringLiteral("id_storage")};
    TVariantDynArray values = {Variant::FromDateTime(QDateToDateTime(EditDateDoc->date())), Variant(number), Variant(storage)};
    if (reason != 0) {
        sql += QStringLiteral("   and id_doc_reasons = :id_doc_reasons");
        names << QStringLiteral("id_doc_reasons");
        values.push_back(Variant(reason));
    }
    try {
        const Variant id = DM()->Statements().QueryValueByName(sql, names, values);
        if (id.IsEmptyOrNull()) {
            CreateHintW(QStringLiteral("Не найден документ с указанными датой,номером, складом") +
                            (reason != 0 ? QStringLiteral(", основанием") : QString()),
                        QStringLiteral(" "));
            return;
        }
        SetActiveID(id.ToInt64());
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral(" "));
    }
}

// Saves the document with the header as it stands on screen and returns whether that worked. With
// nothing open it returns false and shows no message.
bool TOutInvoiceForm::SaveInvoice()
{
    if (!IsOpened()) return false;
    headerToDocument();
    bool ok = false;
    {
        // The wait window lives just inside this block, so it is gone before any message appears.
        // A document without rows is announced as a deletion, not as a save.
        TMyWait wait(FDoc->TaThis.IsEmpty() ? QStringLiteral("Идет удаление накладной") : QStringLiteral("Идет сохранение накладной"));
        // The callback refers to the local wait object, so it is reset before the block ends; left
        // in place, it would point to an object that no longer exists.
        FDoc->OnSaveStage = [&wait](const QString& Stage) { wait.SetAdvancedText(Stage); };
        ok = FDoc->SaveInvoice();
        FDoc->OnSaveStage = {};
    }
    // The document may leave a message even after a successful save. The result decides whether it
    // is shown as a warning or as an error.
    if (!FDoc->MSGResult.isEmpty()) {
        if (ok)
            CreateHintW(FDoc->MSGResult, QStringLiteral("Нефатальная ошибка"));
        else
            CreateHintE(FDoc->MSGResult, QStringLiteral("Ошибка при сохранении накладной"));
    }
    if (ok) {
        SetDocIsChanged(false);
        SetCaption();
    } else if (IsOpened()) {
        // A save refused or failed leaves the window holding what was not written: closing it asks first.
        SetDocIsChanged(true);
    }
    return ok;
}

bool TOutInvoiceForm::Save()
{
    // Opens the saved document again, so that the window shows it as stored. The IsOpened test is
    // needed because a save may leave no document open.
    if (SaveInvoice() && IsOpened()) OpenInvoice(0, FDoc->ActiveID());
    // Tells whether unsaved changes remain, not whether a save took place: with no document open
    // nothing is saved, yet the result is true.
    return !DocIsChanged();
}

void TOutInvoiceForm::cancel()
{
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта"), QStringLiteral(" "));
        return;
    }
    if (GetConfirm(QStringLiteral("Отменить изменения в накладной?")) != 1) return;
    // Read before closing, because the document forgets its id then.
    const int64_t id = FDoc->ActiveID();
    CloseInvoice(true);
    // A document that was never saved has id 0 and nothing to reload, so -1 is passed instead. For
    // a stored one the saved state is read again.
    OpenInvoice(0, id == 0 ? -1 : id);
}

// Money totals are added up here by TSummary, row by row, while units, places and marks come from
// the document's own Totals. With no document open the labels are blanked.
void TOutInvoiceForm::ShowSummary()
{
    const bool open = IsOpened();
    const TOutInvoiceDocument::TTotals t = FDoc->Totals();
    if (!thSummary) thSummary = new TSummary(this, windowTitle());
    try {
        thSummary->Clear();
        if (open) {
            TClientDataSet c;
            // The clone has a cursor of its own, so walking through the rows doesn't move the
            // current row in the grid.
            c.CloneCursor(&FDoc->TaThis, true);
            for (c.First(); !c.Eof(); c.Next()) {
                const int32_t d = c.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger();
                // As with the batch quantities, a denominator of 0 is read as 1. All the Curr
                // values have to be set before Add, which takes them as one row.
                thSummary->CurrQuantity = TRational(c.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
                thSummary->CurrNDSOut = c.FieldByName(QStringLiteral("NDS"))->AsInteger();
                thSummary->CurrNDSSup = c.FieldByName(QStringLiteral("NDS_SUP"))->AsInteger();
                thSummary->CurrPriceOut = c.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
                thSummary->CurrPriceSup = c.FieldByName(QStringLiteral("PRICE_IN"))->AsCurrency();
                thSummary->Add();
            }
        }
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral("Не могу рассчитать суммы!"));
    }
    LabSumma->setText(open ? money(thSummary->GetSummaryOut()) : QString());
    LabSummaTov->setText(open ? money(thSummary->GetSummaryWoNDSOut()) : QString());
    LabSummaNDS->setText(open ? money(thSummary->GetSummaryNDSOUT()) : QString());
    LabSummaIn->setText(open ? money(thSummary->GetSummarySup()) : QString());
    const Currency margin = thSummary->GetSummaryMargin();
    // A margin of exactly zero leaves the label blank, whereas the other totals show their zeros.
    LabSummaNacen->setText(open && margin != Currency() ? money(margin) : QString());
    LabSummaKol->setText(open ? t.Units.AsNormString() : QString());
    LabSummaUpa->setText(open ? QString::number(t.Places) : QString());
    LabCntMarks->setText(open ? QString::number(t.Marks) : QString());
}

// The one place that sets most enabled states from the open document and the user's rights. Call
// it after opening, closing or saving, or the controls will describe the previous state.
void TOutInvoiceForm::SetCaption()
{
    const bool open = IsOpened();
    const bool edit = open && CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:HEADER"));
    for (QWidget* w : {static_cast<QWidget*>(SROKEdit), static_cast<QWidget*>(EditDateShipping),
                       static_cast<QWidget*>(EditNumberDocExt), static_cast<QWidget*>(EditInfoPreq),
                       static_cast<QWidget*>(EditNumberFact), static_cast<QWidget*>(EditManager),
                       static_cast<QWidget*>(EditConsignee)})
        w->setEnabled(edit);
    EditOrgAdv->setEnabled(true);
    EditStorageAdv->setEnabled(true);
    // A new document has id 0, and its buyer can be chosen even without the right to edit headers;
    // in a stored one that right is needed.
    EditOrg->setEnabled(open && (edit || FDoc->ActiveID() == 0));
    // Also available with nothing open, because FindAndOpen uses the reason to narrow its search
    // and OpenInvoice passes it to the document.
    EditDocReason->setEnabled(!open || edit || FDoc->ActiveID() == 0);
    ActionSave->setEnabled(open && CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT")));
    ActionCancel->setEnabled(open);
    GridRSNakl->setEnabled(open);
    ActionNew->setEnabled(CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT")));
    ActionDivNakl->setEnabled(open && FDoc->ActiveID() != 0 &&
                              CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY:DIVIDEINVOICE")));
    ActionDoPeres->setEnabled(open && FDoc->ActiveID() != 0);
    ActionMarks->setEnabled(open);
    ActionSpTovar->setEnabled(open && CheckAccessRight(QStringLiteral("REF:GOODS")));
    ActionKart->setEnabled(open && CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY:CARDS")));
    // The storage can be changed only while nothing is open, so the rows of an open document can't
    // end up under another storage. A workstation bound to its own storage never lets it be
    // changed here.
    EditStorage->setEnabled(!open && !(AppIniFile() && AppIniFile()->UseOnlyCurrentStorage()));
    QString parts;
    if (open)
        parts = QStringLiteral(" от ") + FormatDateTime(QStringLiteral("dd/mm/yyyy"), QDateToDateTime(EditDateDoc->date())) + QStringLiteral(" № ") +
                EditNumberDoc->text() + QStringLiteral(" Склад: ") +
                (EditStorage->text().trimmed().isEmpty() ? QString::number(storageID()) : EditStorage->text().trimmed());
    setWindowTitle(QStringLiteral("Расходная накладная: ") + parts);
    updateStateCommands();
    CheckWaybillInfo();
}

void TOutInvoiceForm::closeEvent(QCloseEvent* e)
{
    // The question is asked here and the document is then closed with WithoutSave set, so the user
    // isn't asked twice. Cancelling or a failed save ignores the event, and the window stays with
    // its data.
    if (IsOpened() && DocIsChanged() && !NoDialog()) {
        const int a = GetConfirm(QStringLiteral("Сохранить изменения в накладной?"), QStringLiteral("Отменить"));
        if (a == 5 || (a == 1 && !SaveInvoice())) {
            e->ignore();
            return;
        }
    }
    CloseInvoice(true);
    e->accept();
}

// Room for the header's bars side by side (the main window's area sizes a new child by it).
QSize TOutInvoiceForm::sizeHint() const { return QSize(1150, 620); }

void TOutInvoiceForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (FToolbarHelper) FToolbarHelper->CheckSizes();
}

// ---------------------------------------------------------------------------
// Partner interfaces

void TOutInvoiceForm::RefreshBalancesGoods()
{
    // The timer can fire while a document is still being opened, when its rows are not ready for
    // recalculation.
    if (!IsOpened() || FDoc->IsOpening()) return;
    try {
        FDoc->RefreshBalancesGoods();
    } catch (const Exception& e) {
        // The timer comes back every few seconds: a lost connection is told
        // once an outage by the alerts themselves.
        CreateHintW(e.Message(), QStringLiteral("Ошибка при калькуляции остатков в расходной накладной"), 3);
    }
    // Starting an active timer restarts it, so the full interval is counted from the end of this
    // refresh. Slow queries therefore don't follow one another without a pause.
    if (TimerBalances && TimerBalances->isActive()) TimerBalances->start();
}

bool TOutInvoiceForm::IsOpened() { return FDoc->IsOpened(); }
void TOutInvoiceForm::ShowForm()
{
    show();
    raise();
    activateWindow();
}
// Returns the goods id of the current row after the attempt, not a success flag. If the goods were
// refused, this is the id of whichever row was current, or 0 with no rows.
int64_t TOutInvoiceForm::AddFromRefGoods(int64_t ID)
{
    SetIDGoods(ID);
    return GetIDGoods();
}
QString TOutInvoiceForm::GetBarcode()
{
    return IsOpened() && !FDoc->TaThis.IsEmpty() ? FDoc->TaThis.FieldByName(QStringLiteral("BarCode"))->AsString() : QString();
}

void TOutInvoiceForm::SetActiveID(int64_t Value)
{
    // When the user refuses to close the open document, the request is dropped and that document
    // stays.
    if (IsOpened() && !CloseInvoice(false)) return;
    if (Value != 0 && !IsOpened()) OpenInvoice(0, Value);
    else {
        ShowSummary();
        SetCaption();
    }
}

// Zero is shown as a blank field. GetNumberDoc does not turn a blank back into zero but throws.
void TOutInvoiceForm::SetNumberDoc(int Value) { EditNumberDoc->setText(Value == 0 ? QString() : QString::number(Value)); }
int TOutInvoiceForm::GetNumberDoc()
{
    bool ok = false;
    const int n = EditNumberDoc->text().trimmed().toInt(&ok);
    // A blank number or one with letters raises an exception instead of giving 0, so callers must
    // be ready to catch it.
    if (!ok) throw EConvertError(QStringLiteral("'%1' не является целым числом").arg(EditNumberDoc->text()));
    return n;
}
void TOutInvoiceForm::SetDateDoc(TDateTime Value) { EditDateDoc->setDate(DateTimeToQDate(Value)); }
TDateTime TOutInvoiceForm::GetDateDoc() { return QDateToDateTime(EditDateDoc->date()); }

// Opening from another window: a changed document goes through the save question.
void TOutInvoiceForm::Open(int64_t IDRow, int64_t ID)
{
    // An unchanged document needs no question, so OpenInvoice goes straight on and replaces it.
    if (IsOpened() && DocIsChanged() && !CloseInvoice(false)) return;
    OpenInvoice(IDRow, ID);
}

void TOutInvoiceForm::SetIDORG(int64_t Value)
{
    // Setting the id changes the reference alone; without the next call the edit would go on
    // showing the previous partner.
    FOrgRef->SetIDInt(Value);
    UpdateComboEditText(EditOrg);
}
int64_t TOutInvoiceForm::GetIDORG() { return orgID(); }
void TOutInvoiceForm::SetIDStorage(int64_t Value)
{
    FStorageRef->SetIDInt(Value);
    UpdateComboEditText(EditStorage);
}
int64_t TOutInvoiceForm::GetIDStorage() { return storageID(); }
bool TOutInvoiceForm::FindRecord(const QString& FName, const QString& FValue) { return FDoc->FindRecord(FName, FValue); }

void TOutInvoiceForm::SetCODEGoods(const QString& Value)
{
    // The code is turned into an id first and SetIDGoods does the rest. An unknown code gives a
    // hint and leaves the rows as they are.
    const Variant id = DM()->Statements().QueryValue(QStringLiteral("select id from goods where code = :code"), {Variant(Value)});
    if (id.IsEmptyOrNull()) {
        CreateHintW(QStringLiteral("Код ") + Value + QStringLiteral(" не найден в справочнике товаров"), QStringLiteral(" "));
        return;
    }
    SetIDGoods(id.ToInt64());
}
QString TOutInvoiceForm::GetCODEGoods()
{
    return IsOpened() && !FDoc->TaThis.IsEmpty() ? FDoc->TaThis.FieldByName(QStringLiteral("CODE_GOODS"))->AsString() : QString();
}

void TOutInvoiceForm::AddIDInInvoicesRows(int64_t ID, const TRational& Quantity, Currency Price)
{
    // The batch is checked against the reason and request label as the header shows them now.
    if (IsOpened()) headerToDocument();
    // There are three outcomes: a warning exception becomes a hint, a plain refusal shows the
    // document's message if it left one, and a success marks the document as changed and updates
    // the totals. Other exceptions pass on to the caller.
    bool added = false;
    try {
        added = FDoc->AddIDInInvoicesRows(ID, Quantity, Price);
    } catch (const EOutInvoiceWarning& e) {
        CreateHintW(e.Message(), QStringLiteral(" "));
        return;
    }
    if (!added) {
        if (!FDoc->MSGResult.isEmpty()) CreateHintW(FDoc->MSGResult, QStringLiteral(" "));
        return;
    }
    SetDocIsChanged(true);
    if (FAutoShowSumma) ShowSummary();
}

void TOutInvoiceForm::SetIDGoods(int64_t Value)
{
    // The new row's price follows the buyer, reason and contract as the header shows them now.
    if (IsOpened()) headerToDocument();
    bool added = false;
    try {
        // A false result is silent here, unlike in AddIDInInvoicesRows: no row was added, so
        // neither the change mark nor the totals are touched.
        added = FDoc->SetIDGoods(Value);
    } catch (const EOutInvoiceWarning& e) {
        CreateHintW(e.Message(), QStringLiteral(" "));
        return;
    }
    if (added) {
        SetDocIsChanged(true);
        if (FAutoShowSumma) ShowSummary();
    }
}
int64_t TOutInvoiceForm::GetIDGoods()
{
    return IsOpened() && !FDoc->TaThis.IsEmpty() ? FDoc->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() : 0;
}

void RegisterOutInvoiceForm()
{
    // Registers a factory under the class name together with the access right for this form. An
    // owner that isn't a widget casts to null, and the window is then created without a parent.
    RegisterProjectForm(
        QStringLiteral("TOutInvoiceForm"), [](QObject* owner) -> QObject* { return new TOutInvoiceForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:OUT_INVOICES"));
}

// The cards window deletes itself on close, so null is a normal answer here and means that a new
// one has to be created.
TCardsForm* TOutInvoiceForm::CardsForm() const { return qobject_cast<TCardsForm*>(FCardsForm.data()); }

void TOutInvoiceForm::ActionKartExecute()
{
    if (!IsOpened()) return;
    const int64_t reason = EditDocReason->currentData().toLongLong();
    // For a return the cards are limited to those whose supplier is this buyer, so a buyer must be
    // chosen first. Reason 0 means none is chosen and skips the lookup.
    const bool isReturn = reason != 0 && TDocReasons(DM()->UIBDB(), DM()->Ini()).IsReturn(reason);
    if (isReturn && orgID() == 0) {
        CreateHintE(QStringLiteral("Не указан контрагент!"));
        return;
    }
    TCardsForm* cards = CardsForm();
    if (!cards) {
        cards = new TCardsForm;
        cards->setAttribute(Qt::WA_DeleteOnClose);
        FCardsForm = cards;
    }
    // Set on each call, since an existing window may be reused and choosing a card must be
    // possible in it.
    cards->ActionChoose->setVisible(true);
    cards->ActionChoose->setEnabled(true);
    // The open list is kept when it already shows this storage (and, for a
    // return, the buyer as supplier); else it is reopened so.
    const bool same = cards->IsOpened() && cards->GetIDStorage() == storageID() &&
                      (isReturn ? cards->OrgFirstRef && cards->OrgFirstRef->IDInt() == orgID() : cards->EditOrgFirst->isEnabled());
    // For an ordinary invoice an enabled supplier field is part of the test: a disabled one shows
    // that the list was last opened for a return and is still limited to one supplier.
    if (!same) {
        cards->SetIDStorage(storageID());
        // Locked to this invoice's storage, so that batches from another storage can't be picked
        // for it.
        cards->EditStorage->setEnabled(false);
        if (isReturn) cards->OrgFirstRef->SetIDInt(orgID());
        cards->EditOrgFirst->setEnabled(!isReturn);
        cards->Open(0, 0);
    }
    cards->show();
    cards->raise();
}
