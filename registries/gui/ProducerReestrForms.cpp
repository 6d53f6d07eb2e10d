/*
 * Shows the register of medicine prices under a filter panel, edits its rows, and feeds it from
 * imports. Typing or ticking in the panel restarts the search timer, and PrepareFilterMacros
 * carries the panel's state into the element for the query. When another open window accepts
 * barcodes, a second panel appears and the current row's barcode can be sent there; the target is
 * looked up again for each use and never stored. Import runs what the type dialog returns, and
 * registration works on the IDs of the rows listed at that moment. The registration function at
 * the end also supplies the loader with its questions.
 */
#include "registries/gui/ProducerReestrForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "gridviews/ZnDBGrid.h"
#include "registries/ProducerReestr.h"
#include "registries/RegistryPricesLoader.h"
#include "registries/RegistryPricesRegistration.h"
#include "registries/gui/GRLSFindForm.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/CommandLine.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>

namespace {

const QString kLikeHint = QStringLiteral("Выкл: точное совпадение, Вкл: поиск похожих");

QList<TRefFieldDef> ReestrFields() {
    // Column names are plain Latin, but the captions are Cyrillic literals and have to be read as
    // UTF-8. The kind defaults to text, so only the other kinds are spelled out below.
    auto F = [](const char* c, const char* cap, TRefFieldKind k = rfText) {
        return RefField(QString::fromLatin1(c), QString::fromUtf8(cap), k);
    };
    return {F("PRICE", "Цена (без НДС):", rfFloat),
            F("PLACE_CAP", "Потреб. упак.", rfDigits),
            F("NAME", "Торговое наименование лек.средства:"),
            F("FORM", "Форма выпуска:"),
            F("NAME_PRODUCER", "Производитель:"),
            F("NAME_PRODUCER_COUNTRY", "Производитель -страна:"),
            F("CODE", "Код:"),
            F("MNN", "МНН:"),
            F("BARCODE", "Штрих-код:"),
            F("ORDER_NUMBER", "№ решения:"),
            F("REG_NUMBER", "№ РУ:"),
            F("REG_DATE", "Дата регистрации:", rfDate),
            F("NAME_OWNER", "Владелец РУ:"),
            F("NAME_OWNER_COUNTRY", "Владелец РУ -страна:"),
            F("NAME_PACKER", "Упаковщик:"),
            F("NAME_PACKER_COUNTRY", "Упаковщик -страна:"),
            F("ATX", "АТХ:"),
            F("NAME_SOURCE", "Источник:"),
            F("NAME_ISSUING_CONTROL", "Выпускающий контроль:"),
            F("NAME_ISSUING_CONTROL_COUNTRY", "Вып.контроль -страна:"),
            F("ISPRIMARY_PACK", "Цена указана в первичной упаковке", rfCheck)};
}

// The section for the check boxes; the constructor reads it and the destructor writes it, with
// each box's object name as the key. Renaming a box therefore loses its saved state.
const QString kFormSection = QStringLiteral("Tk5RefProducerReestrForm");

}  // namespace

// ---- the register window

Tk5RefProducerReestrForm::Tk5RefProducerReestrForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("Tk5RefProducerReestrForm"));
    setWindowTitle(QStringLiteral("Реестр цен ЖНВЛС"));
    SetColumns({{"barcode", "Штрихкод"},
                {"name", "Наименование товара"},
                {"form", "Форма выпуска"},
                {"mnn", "Международное название"},
                {"Price", "Цена"},
                {"name_producer", "Производитель"},
                {"NAME_PRODUCER_COUNTRY", "Производитель -страна"},
                {"REG_DATE", "Дата регистрации"},
                {"NAME_SOURCE", "Источник"},
                {"NAME_OWNER", "Владелец РУ"},
                {"NAME_OWNER_COUNTRY", "Владелец РУ -страна"},
                {"name_PACKER", "Упаковщик"},
                {"NAME_PACKER_COUNTRY", "Упаковщик -страна"},
                {"REG_NUMBER", "№ РУ"},
                {"ORDER_NUMBER", "№ решения"},
                {"ATX", "АТХ"},
                {"PLACE_CAP", "Кол-во в потреб. упак"},
                {"ISPRIMARY_PACK", "Цена указана для первич. упаковки"},
                {"max_reg_date", "Последняя дата в реестре"},
                {"NAME_PRODUCER_FULL", "Полное название производителя"},
                {"NAME_ISSUING_CONTROL", "Выпускающий контроль"},
                {"NAME_ISSUING_CONTROL_COUNTRY", "Вып.контроль -страна"},
                {"date_start", "Дата начала действия"}});

    // The filter panel in two halves.
    PanelFilter = new QWidget(this);
    PanelFilter->setObjectName(QStringLiteral("PanelFilter"));
    FFilterGrid = new QGridLayout(PanelFilter);
    FFilterGrid->setContentsMargins(0, 0, 0, 0);
    // Builds one row of the filter: label, field and its "similar" box. The last two parameters
    // are references to the members, so the call itself sets EditMNN, CheckMNNLike and so on.
    auto edit = [this](QWidget* Parent, QGridLayout* L, int Row, const char* Label, const char* Name,
                       const char* CheckName, QLineEdit*& E, QCheckBox*& C) {
        auto* lab = new QLabel(QString::fromUtf8(Label), Parent);
        // Drops the four letters of "Edit" from the field's name, so EditMNN gets the label
        // LabMNN. A field named otherwise would lose the start of its name.
        lab->setObjectName(QStringLiteral("Lab") + QLatin1String(Name).mid(4));
        E = new QLineEdit(Parent);
        E->setObjectName(QLatin1String(Name));
        E->setClearButtonEnabled(true);
        // Lets eventFilter catch Enter in the field and search at once.
        E->installEventFilter(this);
        C = new QCheckBox(QStringLiteral("Похожее"), Parent);
        C->setObjectName(QLatin1String(CheckName));
        C->setToolTip(kLikeHint);
        L->addWidget(lab, Row, 0);
        L->addWidget(E, Row, 1);
        L->addWidget(C, Row, 2);
        // textEdited comes only from the user's typing, so filling the field from code, as
        // SetFilterString does, starts no search through this connection. The box's toggled signal
        // below also fires on changes made from code.
        connect(E, &QLineEdit::textEdited, this, [this] { SearchTimerRestart(); });
        connect(C, &QCheckBox::toggled, this, [this] { SearchTimerRestart(); });
    };
    FilterHalf1 = new QWidget(PanelFilter);
    FilterHalf1->setObjectName(QStringLiteral("FilterHalf1"));
    auto* g1 = new QGridLayout(FilterHalf1);
    g1->setContentsMargins(0, 0, 0, 0);
    edit(FilterHalf1, g1, 0, "-Штрих-код", "EditBarCode", "CheckBarCodeLike", EditBarCode, CheckBarCodeLike);
    edit(FilterHalf1, g1, 1, "-МНН", "EditMNN", "CheckMNNLike", EditMNN, CheckMNNLike);
    edit(FilterHalf1, g1, 2, "-Производитель", "EditProducer", "CheckProducerLike", EditProducer, CheckProducerLike);
    FilterHalf2 = new QWidget(PanelFilter);
    FilterHalf2->setObjectName(QStringLiteral("FilterHalf2"));
    auto* g2 = new QGridLayout(FilterHalf2);
    g2->setContentsMargins(0, 0, 0, 0);
    edit(FilterHalf2, g2, 0, "-рег.номер", "EditRegNumber", "CheckRegNumberLike", EditRegNumber, CheckRegNumberLike);
    CheckLastPrices = new QCheckBox(QStringLiteral("Только последние цены"), FilterHalf2);
    CheckLastPrices->setObjectName(QStringLiteral("CheckLastPrices"));
    CheckLastPrices->setToolTip(QStringLiteral("Отобразить только штрихкоды с последними ценами"));
    connect(CheckLastPrices, &QCheckBox::toggled, this, [this] { SearchTimerRestart(); });
    g2->addWidget(CheckLastPrices, 1, 0, 1, 3);
    g2->setRowStretch(2, 1);
    FFilterGrid->addWidget(FilterHalf1, 0, 0);
    FFilterGrid->addWidget(FilterHalf2, 0, 1);
    // Must agree with the cells used just above, because ArrangeFilter does nothing while the
    // wanted arrangement equals this flag.
    FSideBySide = true;
    // The base constructor must have set a box layout already, as the cast is not checked. The
    // position counts the base's own widgets; the document panel goes in at 3, right below this
    // one.
    static_cast<QBoxLayout*>(layout())->insertWidget(2, PanelFilter);
    // A barcode handed over by another window applies at once.
    connect(EditBarCode, &QLineEdit::editingFinished, this, [this] {
        // The signal also comes when the field merely loses focus, so the text is compared with
        // the barcode of the last search. Without the test, leaving the field would repeat the
        // same query.
        if (EditBarCode->text().trimmed() != FAppliedBarcode) ActionRefresh->trigger();
    });

    // The panel choosing into a document (shown when a partner window takes barcodes).
    PanelSelectToDoc = new QWidget(this);
    PanelSelectToDoc->setObjectName(QStringLiteral("PanelSelectToDoc"));
    auto* ps = new QHBoxLayout(PanelSelectToDoc);
    ps->setContentsMargins(0, 0, 0, 0);
    ps->addWidget(new QLabel(QStringLiteral("Выбрать в документ:"), PanelSelectToDoc));
    ActionSelectToDoc = new QAction(QStringLiteral("Выбрать"), this);
    ActionSelectToDoc->setObjectName(QStringLiteral("ActionSelectToDoc"));
    ActionSelectToDoc->setToolTip(QStringLiteral("Добавить товар из реестра в новую строку документа"));
    ActionSelectToCurrentRow = new QAction(QStringLiteral("Выбрать в текущую строку"), this);
    ActionSelectToCurrentRow->setObjectName(QStringLiteral("ActionSelectToCurrentRow"));
    ActionSelectToCurrentRow->setToolTip(QStringLiteral("Выбрать товар из реестра в текущую строку документа"));
    for (QAction* a : {ActionSelectToDoc, ActionSelectToCurrentRow}) {
        auto* b = new QToolButton(PanelSelectToDoc);
        // The button takes its text, tool tip and enabled state from the action, so UpdatePartner
        // only has to switch the actions.
        b->setDefaultAction(a);
        ps->addWidget(b);
    }
    ps->addStretch(1);
    static_cast<QBoxLayout*>(layout())->insertWidget(3, PanelSelectToDoc);
    // True asks the document for a new row, false for its current one.
    connect(ActionSelectToDoc, &QAction::triggered, this, [this] { DoSelectToDocument(true); });
    connect(ActionSelectToCurrentRow, &QAction::triggered, this, [this] { DoSelectToDocument(false); });

    // The filter fields and panels are made before this call, because the overrides that the base
    // may call from here on use them without a null check. The tool bar and the popup menu are
    // extended after it.
    FormCreate();

    // Tool bar.
    BtnImport = ToolBar1->addAction(QStringLiteral("Импорт"));
    BtnImport->setObjectName(QStringLiteral("BtnImport"));
    BtnImport->setToolTip(QStringLiteral("Принять новый реестр цен"));
    connect(BtnImport, &QAction::triggered, this, &Tk5RefProducerReestrForm::DoImport);
    auto* regMenu = new QMenu(this);
    regMenu->setObjectName(QStringLiteral("PopupRegistration"));
    ActionAutoReg = regMenu->addAction(QStringLiteral("Автокоды по всем справочникам"));
    ActionAutoReg->setObjectName(QStringLiteral("ActionAutoReg"));
    ActionAutoReReg = regMenu->addAction(QStringLiteral("Автокоды по всем справочникам с перерегистрацией"));
    ActionAutoReReg->setObjectName(QStringLiteral("ActionAutoReReg"));
    regMenu->addSeparator();
    ActionManualGoods = regMenu->addAction(QStringLiteral("Ручная регистрация товаров"));
    ActionManualGoods->setToolTip(QStringLiteral("Согласование справочников по наименованиям товаров"));
    ActionManualProducers = regMenu->addAction(QStringLiteral("Ручная регистрация производителей"));
    ActionManualProducers->setToolTip(QStringLiteral("Согласование справочников по наименованиям производителей"));
    ActionManualGoods->setEnabled(false);
    ActionManualProducers->setEnabled(false);
    // A QMenu does not show the tool tips of its actions unless told to.
    regMenu->setToolTipsVisible(true);
    connect(ActionAutoReg, &QAction::triggered, this, [this] { DoRegistration(false); });
    connect(ActionAutoReReg, &QAction::triggered, this, [this] { DoRegistration(true); });
    auto* regButton = new QToolButton(this);
    regButton->setObjectName(QStringLiteral("BtnRegistration"));
    regButton->setText(QStringLiteral("Регистрация"));
    regButton->setToolTip(QStringLiteral("Регистрация справочников"));
    regButton->setMenu(regMenu);
    // The button has no action of its own, so a press opens the menu at once.
    regButton->setPopupMode(QToolButton::InstantPopup);
    // The returned action is kept because a widget in a tool bar is shown or hidden through it,
    // not through the button.
    BtnRegistration = ToolBar1->addWidget(regButton);
    BtnGRLS = ToolBar1->addAction(QStringLiteral("Реестр ЛС"));
    BtnGRLS->setObjectName(QStringLiteral("BtnGRLS"));
    BtnGRLS->setToolTip(QStringLiteral("Перейти в реестр ЛС, отфильтровав его по выбранному №РУ (рег.номеру)"));
    connect(BtnGRLS, &QAction::triggered, this, [this] {
        // With no current row an empty number is passed, which opens the other window or brings it
        // forward without replacing its search fields.
        TClientDataSet* t = Table();
        TGRLSFindForm::OpenWithRegNumber(t && t->Active() && !t->IsEmpty()
                                             ? t->FieldByName(QStringLiteral("REG_NUMBER"))->AsString()
                                             : QString());
    });
    // These states are set once, while the window is built. DoImport and DoRegistration test the
    // same rights again when they run, so they do not depend on the buttons.
    BtnImport->setEnabled(CheckAccessRight(kRightProducerReestrImport));
    regButton->setEnabled(CheckAccessRight(kRightProducerReestrRegister));

    ActionCopyBarcode = new QAction(QStringLiteral("Скопировать штрихкоды в буфер обмена"), this);
    ActionCopyBarcode->setObjectName(QStringLiteral("ActionCopyBarcode"));
    ActionCopyBarcode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    // Ctrl+B works only while the focus is inside this window, which keeps it from clashing with
    // the same key elsewhere. The shortcut also needs the action added to the window itself, not
    // just to the popup menu.
    ActionCopyBarcode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(ActionCopyBarcode);
    MainPopup->addAction(ActionCopyBarcode);
    connect(ActionCopyBarcode, &QAction::triggered, this, &Tk5RefProducerReestrForm::DoCopyBarcode);

    // The first enabled action wins. With a document open that takes barcodes, a double click adds
    // a row there; without one it opens the row editor, if editing is enabled.
    Grid->OnDblClick = [this](TznDBGrid*) {
        if (ActionSelectToDoc->isEnabled()) ActionSelectToDoc->trigger();
        else if (ActionSelectToCurrentRow->isEnabled()) ActionSelectToCurrentRow->trigger();
        else if (ActionUpdate->isEnabled()) ActionUpdate->trigger();
    };
    // Enter in the list then reaches eventFilter, which sends the row to the document.
    Grid->installEventFilter(this);

    // The check boxes as the user left them in this kind of window.
    if (TAppIniFile* ini = AppIniFile())
        for (QCheckBox* c : {CheckBarCodeLike, CheckMNNLike, CheckProducerLike, CheckLastPrices, CheckRegNumberLike})
            c->setChecked(ini->ReadBool(kFormSection, c->objectName(), c->isChecked()));
    // Sets the panel's first state; later changes follow the focus.
    UpdatePartner();
    // Documents open, close and change state without telling this window, so the search for a
    // partner is repeated at each change of focus in the application.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (!FDestroying) UpdatePartner();
    });
}

Tk5RefProducerReestrForm::~Tk5RefProducerReestrForm() {
    // Set first, because focus can still change while the window is being taken down, and the
    // handler must not look for partners then.
    FDestroying = true;
    if (TAppIniFile* ini = AppIniFile())
        for (QCheckBox* c : {CheckBarCodeLike, CheckMNNLike, CheckProducerLike, CheckLastPrices, CheckRegNumberLike})
            ini->WriteBool(kFormSection, c->objectName(), c->isChecked());
}

const QMetaObject* Tk5RefProducerReestrForm::GetElementClass() {
    return &Tk5RefElementProducerReestr::staticMetaObject;
}

// Copies the filter panel into the element's macros after the base has set its own, so each query
// sees the fields as they are at that moment.
void Tk5RefProducerReestrForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TProducerReestrFilter f;
    f.Barcode = EditBarCode->text();
    // Remembers the trimmed barcode being searched. The editingFinished handler trims in the same
    // way before comparing; otherwise a stray space would trigger a second search.
    FAppliedBarcode = f.Barcode.trimmed();
    f.BarcodeLike = CheckBarCodeLike->isChecked();
    f.Mnn = EditMNN->text();
    f.MnnLike = CheckMNNLike->isChecked();
    f.Producer = EditProducer->text();
    f.ProducerLike = CheckProducerLike->isChecked();
    f.RegNumber = EditRegNumber->text();
    f.RegNumberLike = CheckRegNumberLike->isChecked();
    f.LastPricesOnly = CheckLastPrices->isChecked();
    SetProducerReestrFilterMacros(Element(), f);
}

// Five texts in a fixed order, one to a line; SetFilterString reads them by position, so the two
// must be changed together. An empty field keeps its line: with only the INN field filled, the
// text stands on the third line. The check boxes are not part of it.
QString Tk5RefProducerReestrForm::GetFilterString() {
    return QStringList{EditSubText->text(), EditBarCode->text(), EditMNN->text(), EditProducer->text(),
                       EditRegNumber->text()}
        .join(QStringLiteral("\r\n"));
}

// Missing lines read as empty, so a shorter string clears the remaining fields and does not leave
// old conditions behind.
void Tk5RefProducerReestrForm::SetFilterString(const QString& Value) {
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    EditSubText->setText(l.value(0));
    EditBarCode->setText(l.value(1));
    EditMNN->setText(l.value(2));
    EditProducer->setText(l.value(3));
    EditRegNumber->setText(l.value(4));
}

// The formats are put on the fields again after each opening. A column absent from the result is
// passed over.
void Tk5RefProducerReestrForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    if (TField* f = DataSet.FindField(QStringLiteral("ISPRIMARY_PACK"))) f->DisplayFormat = QStringLiteral("V; ; ;");
    if (TField* f = DataSet.FindField(QStringLiteral("PRICE"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
}

void Tk5RefProducerReestrForm::ArrangeFilter() {
    // Each half's preferred width plus 5 pixels: halves of 400 and 300 need 710, so at 700 the
    // second half goes below the first and at 710 it stays beside it.
    const int need = FilterHalf1->sizeHint().width() + 5 + FilterHalf2->sizeHint().width() + 5;
    const bool side = PanelFilter->width() >= need || width() >= need;
    // Resizing calls this many times, so the layout is touched only when the arrangement really
    // changes.
    if (side == FSideBySide) return;
    FSideBySide = side;
    // Taking the half out of the layout does not delete it; it keeps its parent and its contents
    // and only gets another cell.
    FFilterGrid->removeWidget(FilterHalf2);
    if (side) FFilterGrid->addWidget(FilterHalf2, 0, 1);
    else FFilterGrid->addWidget(FilterHalf2, 1, 0);
}

void Tk5RefProducerReestrForm::resizeEvent(QResizeEvent* e) {
    Tk5RefForm::resizeEvent(e);
    ArrangeFilter();
}

// Returning true swallows the key, so neither the field nor the list handles Enter a second time.
// Other events go on to the base.
bool Tk5RefProducerReestrForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (enter && (Watched == EditBarCode || Watched == EditMNN || Watched == EditProducer ||
                      Watched == EditRegNumber)) {
            static_cast<QLineEdit*>(Watched)->setModified(false);
            // Searches right away without waiting for the timer, then moves the focus to the list,
            // where the next Enter can pick the row found.
            ActionRefresh->trigger();
            Grid->setFocus();
            return true;
        }
        // When neither choosing action is enabled, the key is left to the base.
        if (enter && Watched == Grid) {
            if (ActionSelectToDoc->isEnabled()) {
                ActionSelectToDoc->trigger();
                return true;
            }
            if (ActionSelectToCurrentRow->isEnabled()) {
                ActionSelectToCurrentRow->trigger();
                return true;
            }
        }
    }
    return Tk5RefForm::eventFilter(Watched, Event);
}

// Two conditions: the user's own right, then the setting that permits manual changes. Without a
// data module or its settings only the right decides. The warning is shown here, so callers simply
// stop on false.
bool Tk5RefProducerReestrForm::CanEdit() {
    if (!CheckAccessRight(kRightProducerReestrEdit)) {
        CreateHintW(QStringLiteral("Нет прав на редактирование реестра цен"));
        return false;
    }
    TDM* dm = DM();
    if (dm && dm->Ini() && !dm->Ini()->AllowChangeReestrManually()) {
        CreateHintW(QStringLiteral("Редактирование реестра цен вручную запрещено в установках"));
        return false;
    }
    return true;
}

// Adding, changing and deleting each ask CanEdit at the time of the call, before the base touches
// anything.
void Tk5RefProducerReestrForm::DoAdd() {
    if (CanEdit()) Tk5RefForm::DoAdd();
}
void Tk5RefProducerReestrForm::DoUpdate() {
    if (CanEdit()) Tk5RefForm::DoUpdate();
}
void Tk5RefProducerReestrForm::DoDelete() {
    if (CanEdit()) Tk5RefForm::DoDelete();
}

void Tk5RefProducerReestrForm::DoCopyBarcode() {
    TClientDataSet* t = Table();
    if (!t || !t->Active() || t->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица не открыта или пуста"));
        return;
    }
    const QString barcode = t->FieldByName(QStringLiteral("BARCODE"))->AsString();
    // An empty barcode stops here, so the clipboard keeps what it held.
    if (barcode.isEmpty()) {
        CreateHintW(QStringLiteral("Штрихкод в этой строке пуст"));
        return;
    }
    QApplication::clipboard()->setText(barcode);
    CreateHint(QStringLiteral("Штрихкод ") + barcode + QStringLiteral(" сохранен в буфере обмена"));
}

// Finds an open window, other than this one, that accepts barcodes right now; null when there is
// none. The window may close at any time, so use the pointer at once and do not keep it.
IInterfaceRegistryBarcodeTarget* Tk5RefProducerReestrForm::FindPartner() {
    QWidget* w = FindScreenForm([this](QWidget* f) {
        if (f == this) return false;
        // A cast across from the widget to an interface it may also implement; it gives null for
        // windows that do not. Being of the right kind is not enough, since the window can still
        // decline for the moment.
        auto* t = dynamic_cast<IInterfaceRegistryBarcodeTarget*>(f);
        return t && t->CanTakeRegistryBarcode();
    });
    return w ? dynamic_cast<IInterfaceRegistryBarcodeTarget*>(w) : nullptr;
}

// The panel and both of its actions switch together, so the double click and Enter in the list can
// tell from the actions alone whether there is a document to choose into.
void Tk5RefProducerReestrForm::UpdatePartner() {
    const bool found = FindPartner() != nullptr;
    PanelSelectToDoc->setVisible(found);
    ActionSelectToDoc->setEnabled(found);
    ActionSelectToCurrentRow->setEnabled(found);
}

// The barcode is the only value handed over; finding the rest of the goods' data is up to the
// receiving window.
void Tk5RefProducerReestrForm::DoSelectToDocument(bool AddRow) {
    TClientDataSet* t = Table();
    if (!t || !t->Active() || t->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица в реестре цен не открыта или пуста"));
        return;
    }
    const QString barcode = t->FieldByName(QStringLiteral("BARCODE"))->AsString();
    if (barcode.isEmpty()) {
        CreateHintW(QStringLiteral("Штрихкод пуст!"));
        return;
    }
    // The partner is looked up again here, as the one that enabled the button may have closed
    // since. If none is left, nothing is sent.
    if (IInterfaceRegistryBarcodeTarget* p = FindPartner()) p->TakeRegistryBarcode(AddRow, barcode);
}

// Asks for the kind of import in a dialog and then runs it. The dialog lives in a block of its
// own, so it is destroyed, and its destructor has saved the choice and the script path, before any
// import starts.
void Tk5RefProducerReestrForm::DoImport() {
    if (!CheckAccessRight(kRightProducerReestrImport)) {
        CreateHintW(QStringLiteral("Нет прав на импорт реестра цен"));
        return;
    }
    int choice = -1;
    QString script;
    {
        TImportRegistryTypesForm dlg(this);
        if (dlg.exec() != QDialog::Accepted) return;
        choice = dlg.Choice();
        script = dlg.ScriptFileName().trimmed();
        // A path pasted with its quotes is stripped of them: "a.pas" in quotes has 7 characters
        // and the middle 5 remain. The length test keeps a lone quote, which is both start and
        // end, from being cut.
        if (script.size() >= 2 && script.startsWith(u'"') && script.endsWith(u'"')) script = script.mid(1, script.size() - 2);
        // Put back so that the dialog's destructor saves the path without quotes. The dialog is
        // hidden by now, so this change does not switch the selected option.
        dlg.EditScript->setText(script);
    }
    // The numbers are the positions of the radio buttons in TImportRegistryTypesForm and must stay
    // in step with them.
    switch (choice) {
    case 0: {
        if (script.isEmpty()) {
            CreateHintW(QStringLiteral("Не указан скрипт импорта реестра цен"));
            return;
        }
        try {
            TMyFastScript s;
            s.LoadFromFile(script);
            // Errors of compiling and of running are both turned into an Exception, so a single
            // handler below shows them. A run that fails is recognised by its error text, not by a
            // return value.
            if (s.Compile()) {
                s.Execute();
                if (!s.ErrorMsg.isEmpty()) throw Exception(s.GetErrorString());
            } else {
                throw Exception(s.GetErrorString());
            }
        } catch (const Exception& e) {
            CreateHintE(e.Message());
        }
        return;
    }
    case 1:
        CreateHintI(QStringLiteral("Процедура импорта реестра цен на текущий момент отключена. Обратитесь в "
                                   "техподдержку, если интересует ручной импорт"));
        return;
    case 2:
        CreateHintI(QStringLiteral("Процедура импорта реестра цен на текущий момент отключена. Обратитесь в "
                                   "техподдержку, если интересует импорт из базы Фармнета"));
        return;
    case 3:
        CreateHintI(QStringLiteral("Процедура импорта реестра цен на текущий момент отключена. Обратитесь в "
                                   "техподдержку, если интересует импорт из базы Медзаказа"));
        return;
    case 4: {
        // Stays false when the load throws, so a failed load does not start a new search below.
        bool loaded = false;
        try {
            // The wait window exists only inside the try block and is gone before an error message
            // appears.
            TMyWait wait(QStringLiteral("Импорт реестра цен с сайта rosminzdrav"), this, this, true);
            loaded = LoadRegistryFromRosminzdrav(true, &wait);
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Ошибка при загрузке реестра цен с сайта rosminzdrav"));
        }
        if (loaded) SearchTimerRestart();
        return;
    }
    default:
        // Also reached with -1, when no option was selected.
        return;
    }
}

// Collects the IDs of the listed rows and starts the registration over them. ReReg is passed on to
// choose between plain registration and registering again.
void Tk5RefProducerReestrForm::DoRegistration(bool ReReg) {
    if (!CheckAccessRight(kRightProducerReestrRegister)) {
        CreateHintW(QStringLiteral("Нет прав на регистрацию в реестре цен"));
        return;
    }
    TClientDataSet* t = Table();
    if (!t || !t->Active()) {
        CreateHintE(QStringLiteral("Не открыты данные"));
        return;
    }
    // Made on the heap because it is handed on to the registration; it is deleted here only when
    // collecting the IDs fails and nothing is started.
    auto* wait = new TMyWaitOpening(QStringLiteral("Идет авторегистрация"), this, this, true);
    QList<qint64> ids;
    try {
        // The rows of the list as filtered now, in list order.
        t->DisableControls();
        // The walk ends behind the last row, so the user's row is remembered and restored. A
        // number of 0 or less means there is no row to go back to.
        const int at = t->RecNo();
        for (t->First(); !t->Eof(); t->Next()) ids << t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (at > 0) t->SetRecNo(at);
        t->EnableControls();
    } catch (const Exception& e) {
        // The normal path was cut short before its own EnableControls, and the list would stay
        // frozen without this one.
        t->EnableControls();
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании массива данных для регистрации"));
        delete wait;
        return;
    }
    // The registration gets a list of IDs, not the table, so a later change of the filter does not
    // alter which rows were meant. The callback leaves the text it receives in
    // LastRegistrationText.
    StartRegistryPricesRegistration(ids, ReReg, wait, [this](const QString& Text) { LastRegistrationText = Text; },
                                    this);
}

// ---- the row editor

TEditReestrCensForm::TEditReestrCensForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditReestrCensForm"), QStringLiteral("Редактор строки реестра"),
                   QStringLiteral("registry_prices"), ReestrFields()) {}

// The package size is tested before the base fills any field, because SetValues reads it back as
// an int. A stored 3000000000 lies above 2147483647 and is refused with an exception.
void TEditReestrCensForm::GetValues(TznRefElement* Element, bool IsInserting, bool Detail) {
    const Variant cap = Element->GetValue(QStringLiteral("PLACE_CAP"));
    if (!cap.IsEmptyOrNull()) {
        const int64_t v = cap.ToInt64();
        if (v < INT32_MIN || v > INT32_MAX) throw Exception(QStringLiteral("Потреб. упак. вне допустимого диапазона"));
    }
    TRefEditForm::GetValues(Element, IsInserting, Detail);
    // A zero size is shown as an empty field, and SetValues stores an empty field as null.
    if (auto* e = qobject_cast<QLineEdit*>(Control(QStringLiteral("PLACE_CAP"))))
        if (e->text().trimmed() == QLatin1String("0")) e->clear();
}

// The base writes everything first, then two columns are overwritten where an empty field has to
// be null. An entry of 12 is stored as the number 12, an empty one as null and not as 0.
void TEditReestrCensForm::SetValues(TznRefElement* Element, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(Element, IsInserting, Detail);
    auto* cap = qobject_cast<QLineEdit*>(Control(QStringLiteral("PLACE_CAP")));
    const QString t = cap ? cap->text().trimmed() : QString();
    Element->SetValue(QStringLiteral("PLACE_CAP"), t.isEmpty() ? Variant::Null() : Variant(t.toInt()));
    auto* name = qobject_cast<QLineEdit*>(Control(QStringLiteral("NAME")));
    // A name of spaces only counts as missing, too.
    if (name && name->text().trimmed().isEmpty()) Element->SetValue(QStringLiteral("NAME"), Variant::Null());
}

// ---- the import-type dialog

namespace {
const QString kImportSection = QStringLiteral("TImportRegistryTypesForm");
}

TImportRegistryTypesForm::TImportRegistryTypesForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TImportRegistryTypesForm"));
    setWindowTitle(QStringLiteral("Выбор типа загрузки реестра цен"));
    auto* top = new QVBoxLayout(this);
    const QString domain = RegistryPricesDomain(RegistryPricesSite());
    // The order is fixed: the position is what Choice returns, what DoImport switches on and what
    // is saved in the settings. Moving an entry would change the meaning of saved choices, and the
    // loop below expects exactly five.
    const QStringList captions = {
        QStringLiteral("Импорт с помощью скрипта:"),
        QStringLiteral("Импорт из внешнего файла (требуется стыковка наименований полей и расстановка кодов товаров, "
                       "производителей и поставщиков собственными силами)"),
        QStringLiteral("Импорт из системы Фармнет (www.pharmnet.ru)\nТребуется установленная система фармнет, \n"
                       "настройки подключения к ней см.  в параметрах работы программы.\n"
                       "Синхронизация справочников предполагается самостоятельная."),
        QStringLiteral("Импорт из системы \"Медзаказ\" (www.medzakaz.ru)\nТребуется установленная система Медзаказ, \n"
                       "настройки подключения к ней см.  в параметрах работы программы.\n"
                       "Синхронизация справочников предполагается самостоятельная."),
        QStringLiteral("Импорт с ") + domain};
    for (int i = 0; i < 5; ++i) {
        Options[i] = new QRadioButton(captions[i], this);
        Options[i]->setObjectName(QStringLiteral("RadioType%1").arg(i));
        top->addWidget(Options[i]);
        // The script's path field goes directly under the option it belongs to.
        if (i == 0) {
            auto* row = new QHBoxLayout;
            row->addSpacing(20);
            row->addWidget(new QLabel(QStringLiteral("Скрипт:"), this));
            EditScript = new QLineEdit(this);
            EditScript->setObjectName(QStringLiteral("EditScript"));
            row->addWidget(EditScript, 1);
            auto* browse = new QPushButton(QStringLiteral("..."), this);
            browse->setObjectName(QStringLiteral("BtnScriptFile"));
            // Push buttons in a dialog are auto-default, so without this Enter could open the file
            // chooser.
            browse->setAutoDefault(false);
            connect(browse, &QPushButton::clicked, this, [this] {
                const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Укажите файл скрипта"),
                                                               EditScript->text(),
                                                               QStringLiteral("Паскаль-скрипты (*.pas);;Все файлы (*.*)"));
                // Cancelling the chooser returns an empty string, and the path already entered is
                // then kept.
                if (!f.isEmpty()) EditScript->setText(f);
            });
            row->addWidget(browse);
            top->addLayout(row);
        }
    }
    // Entering a script selects the script option, but only while the dialog is visible. The path
    // restored below and the one DoImport writes back afterwards must not override the saved or
    // chosen option.
    connect(EditScript, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (isVisible() && !t.trimmed().isEmpty()) Options[0]->setChecked(true);
    });
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    // Without settings no option is selected at the start and Choice returns -1; with settings but
    // no saved value the script option is taken.
    if (TAppIniFile* ini = AppIniFile()) {
        EditScript->setText(ini->ReadString(kImportSection, QStringLiteral("scriptfilename"), QString()));
        SetChoice(ini->ReadInteger(kImportSection, QStringLiteral("STDTYPE1"), 0));
    }
}

// Runs after acceptance and cancelling alike, so the last selection and path are remembered either
// way.
TImportRegistryTypesForm::~TImportRegistryTypesForm() {
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteInteger(kImportSection, QStringLiteral("STDTYPE1"), Choice());
        ini->WriteString(kImportSection, QStringLiteral("scriptfilename"), EditScript->text());
    }
}

// Radio buttons under one parent exclude each other, so at most one is checked and the first hit
// is the answer; -1 means none.
int TImportRegistryTypesForm::Choice() const {
    for (int i = 0; i < 5; ++i)
        if (Options[i]->isChecked()) return i;
    return -1;
}

// Values outside 0 to 4 are ignored, so a saved -1 leaves the selection as it is.
void TImportRegistryTypesForm::SetChoice(int Value) {
    if (Value >= 0 && Value < 5) Options[Value]->setChecked(true);
}

QString TImportRegistryTypesForm::ScriptFileName() const { return EditScript->text(); }

// Registers the editor and the window, then sets the callbacks through which the loader asks the
// user, so that the loader itself needs no dialogs.
void RegisterProducerReestrForms() {
    RegisterEditFormClass<TEditReestrCensForm>(QStringLiteral("TEditReestrCensForm"));
    RegisterProjectForm(QStringLiteral("Tk5RefProducerReestrForm"),
                        [](QObject* owner) -> QObject* { return new Tk5RefProducerReestrForm(owner); },
                        QStringLiteral("OTHERREG:PRODUCERREESTR"));
    // The loader's questions.
    TRegistryLoaderUi& ui = RegistryLoaderUi();
    // Translates the message box's result into the loader's codes: 1 stays 1, 5 becomes 2, and any
    // other answer becomes 0.
    ui.AskSource = [](const QString& Question) {
        const int r = GetConfirm(Question, QStringLiteral("Из файла"));
        return r == 1 ? 1 : r == 5 ? 2 : 0;
    };
    // A cancelled dialog gives an empty string. The suffixes are listed in both cases because
    // matching can depend on case.
    ui.ChooseFile = [](const QString& Title, const QString& Filter, const QString& Dir) {
        Q_UNUSED(Filter);
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), Title, Dir,
                                            QStringLiteral("Реестры (xls,zip) (*.xls *.XLS *.zip *.ZIP)"));
    };
    // Only a clear yes goes on; closing the question counts as no.
    ui.ConfirmFewRows = [](const QString& Question) { return GetConfirm(Question) == 1; };
}
