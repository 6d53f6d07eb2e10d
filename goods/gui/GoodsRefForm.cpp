/*
 * Extends the common directory window to a goods list with storage, balance and group filters,
 * editing in the cell, an annotation and pictures. A filter change restarts the search timer, and
 * PrepareFilterMacros turns the filter fields into SQL macros. TableAfterScroll spreads the
 * current row to the memo, the pictures and the open partner windows. Commands on a row start from
 * CurrentGoodsID, where 0 means no row. A timer rereads the visible rows in RefreshBalancesGoods,
 * with controls disabled so that its walk is not taken for scrolling.
 */
#include "goods/gui/GoodsRefForm.h"

#include "goods/gui/BatchRowActions.h"
#include "goods/gui/SearchInBadSeriesForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Zip.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Pictures.h"
#include "datamodule/DataModule.h"
#include "datamodule/ManualDefect.h"
#include "goods/RefElementGoods.h"
#include "goods/gui/GoodsInfoForms.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/GoodsGroupsForms.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include "goods/gui/GoodsGuiHelpers.h"
#include "core/Parsers.h"
#include "core/gui/Prompts.h"

namespace {
const QString kGoodsRefFormSection = QStringLiteral("tK5RefGoodsForm");


bool HasEditRight() { return CheckAccessRight(QStringLiteral("REF:GOODS:EDIT")); }

// The in-grid editor: a line (numbers or text) or a box over the cell; Down
// and Up close it as OK and are reported.
class TCellEditor : public QDialog {
public:
    // Edits the caller's value through a reference, so that value has to outlive the dialog. Kind
    // 'b' gives a check box, 'i' and 'f' a line with a validator, and other kinds a plain line.
    TCellEditor(QWidget* Parent, char Kind, tK5RefGoodsForm::TFieldEdit& Value) : QDialog(Parent), FValue(Value) {
        setWindowFlags(Qt::Popup);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(1, 1, 1, 1);
        if (Kind == 'b') {
            FBox = new QCheckBox(this);
            FBox->setChecked(Value.Checked);
            l->addWidget(FBox);
        } else {
            FEdit = new QLineEdit(Value.Text, this);
            if (Kind == 'i') FEdit->setValidator(new QIntValidator(FEdit));
            if (Kind == 'f') FEdit->setValidator(NumberValidator(6, FEdit));
            FEdit->selectAll();
            l->addWidget(FEdit);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
            // Kept for EditField, which sends the same key to the grid afterwards, so an arrow
            // both saves the cell and reaches the grid.
            FValue.CloseKey = e->key();
            accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }
    // accept and reject both end here, so the input is copied back in either case; the caller must
    // look at the dialog result before using it.
    void done(int r) override {
        if (FEdit) FValue.Text = FEdit->text();
        if (FBox) FValue.Checked = FBox->isChecked();
        QDialog::done(r);
    }

private:
    tK5RefGoodsForm::TFieldEdit& FValue;
    QLineEdit* FEdit = nullptr;
    QCheckBox* FBox = nullptr;
};
}  // namespace

std::function<QString(QWidget*)> tK5RefGoodsForm::ChoosePictureFile = [](QWidget* P) {
    return QFileDialog::getOpenFileName(P, QStringLiteral("Выберите файл с фотографией:"));
};
// Gives 0 when the dialog is cancelled, which AssignGroup takes as a wish to stop.
std::function<int64_t(QWidget*)> tK5RefGoodsForm::ChooseGroup = [](QWidget*) -> int64_t {
    Tk5RefElementGoodsGroups el;
    return el.SelectDialog() ? el.IDInt() : 0;
};
// Empty by default, and EditField then opens TCellEditor. A function set here replaces that dialog
// and has to fill the value itself.
std::function<bool(QWidget*, const QString&, tK5RefGoodsForm::TFieldEdit&)> tK5RefGoodsForm::EditCell;

// Builds the condition for the balance box: index 1 is above zero, 2 below, 3 zero; 0 or another
// value gives an empty text, so no restriction. OnStorage switches the alias: index 1 tests
// gr.balance>0 without it and gr1.balance>0 with it.
QString GoodsBalanceFilterSQL(int Index, bool OnStorage) {
    const QString x = OnStorage ? QStringLiteral("1") : QString();
    switch (Index) {
    case 1: return QStringLiteral("gr") + x + QStringLiteral(".balance_isnot0=1 and gr") + x + QStringLiteral(".balance>0");
    case 2: return QStringLiteral(" gr") + x + QStringLiteral(".balance_isnot0=1 and gr") + x + QStringLiteral(".balance<0");
    case 3: return QStringLiteral("gr") + x + QStringLiteral(".balance_isnot0=0");
    default: return QString();
    }
}

// Decides whether a grid column can be edited in place and how. EditField pastes Column into its
// SQL text, so a name outside this list comes back with an empty Column and is not edited. For
// example, min_price_storage with a storage chosen becomes Column MIN_PRICE, Kind 'f', Storage
// true.
TGoodsAttrEdit GoodsAttrEditFor(const QString& Field, bool StorageChosen) {
    TGoodsAttrEdit r;
    QString f = Field.trimmed().toUpper();
    if (f.endsWith(QLatin1String("_STORAGE"))) {
        // A storage value without a chosen storage has no row to go to, so the column is refused.
        if (!StorageChosen) return r;
        r.Storage = true;
        // 8 is the length of _STORAGE; what remains is the name shared by the general and the
        // storage value.
        f.chop(8);
    }
    if (f == QLatin1String("MIN_QUANTITY") || f == QLatin1String("MIN_LOT") || f == QLatin1String("MIN_LOT_START"))
        r.Kind = 'i';
    else if (f == QLatin1String("MIN_PRICE") || f == QLatin1String("MAX_PRICE"))
        r.Kind = 'f';
    else if (f == QLatin1String("ISREQUIRED"))
        r.Kind = 'b';
    else if (f == QLatin1String("BOX"))
        r.Kind = 't';
    else
        return TGoodsAttrEdit{};
    r.Column = f;
    return r;
}

tK5RefGoodsForm::tK5RefGoodsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("tK5RefGoodsForm"));
    setWindowTitle(QStringLiteral("Справочник товаров"));
    resize(1180, 640);
    QList<QPair<QString, QString>> cols = {{"NAME", "Наименование"},
                {"CODE", "Символьный код"},
                {"UNITS", "Ед.изм."},
                {"NDS", "НДС %"},
                {"BALANCE_STRING", "Остаток|Общий"},
                {"BALANCE_STORAGE_STRING", "Остаток|Склад"},
                {"PRICE_CURRENT", "Цена|Общая"},
                {"PRICE_CURRENT_STORAGE", "Цена|Склад"},
                {"SHELF_LIFE_CURRENT", "Срок годности|Общий"},
                {"SHELF_LIFE_CURRENT_STORAGE", "Срок годности|Склад"},
                {"MAXPERCENT", "Макс. % нац."},
                {"DNMR", "Фасовка"},
                {"ISLIVENEED", "Жизн.важн."},
                {"ISRECEPTED", "Отпускается по рецепту"},
                {"ISNEEDRECEPT", "Розница - требуется рецепт"},
                {"ISNARCOTIC", "Наркотические и психотропные"},
                {"NAME_ENGLISH", "English"},
                {"ID", "Код"},
                {"PLACE_CAP", "Емкость места"},
                {"MNN", "МНН"},
                {"BARCODE", "Штрихкод"},
                {"NAME_PRODUCER", "Производитель"},
                {"NAME_COUNTRY", "Страна"},
                {"NEED_PRODUCER_IN_PREQ", "Автозаявка: требуется производитель"},
                {"BOX", "Ящик"},
                {"BOX_STORAGE", "Ящик-склад"},
                {"BOX_TYPE", "Тип выкладки"},
                {"ISPARTIAL_DISCOUNT", "Участвует в скидках"},
                {"VCODE", "Код вида продукции"},
                {"NAME_SMALL", "Наименование укороченное"},
                {"ISFLOATBARCODE", "Весовой товар"},
                {"ISWITHOUTBARCODE", "Без штрихкода"},
                {"LITRES", "Литраж"},
                {"EXCISE", "Акциз"},
                {"ALCOHOL", "Крепость"},
                {"CODE_FLOAT", "Код товара на вестах"},
                {"TAG1162", "Код для передачи в чеке (1162)"},
                {"ISDISABLED", "Отключен"},
                {"GOODS_GROUPS_CODE", "Группы|Кодовые"},
                {"MIN_QUANTITY", "Миним. остаток|Общий"},
                {"MIN_QUANTITY_STORAGE", "Миним. остаток|Склад"},
                {"ISREQUIRED", "Обязательный ассортимент|Общий"},
                {"ISREQUIRED_STORAGE", "Обязательный ассортимент|Склад"},
                {"ISPRECURSOR", "Содержит прекурсоры"},
                {"ARTICLE", "Артикул (внешний код)"}};
    // One column per goods-group category, after the code groups.
    try {
        // Read before SetColumns because the finished list is handed over in one call. If the
        // query fails, the user gets a hint and the window opens with the columns collected so
        // far.
        std::unique_ptr<TClientDataSet> cats(TznRefElement::DMI()->ReadQuery(
            QStringLiteral("select id, name from goods_groups_cat order by id"), {}));
        int at = 0;
        while (at < cols.size() && cols[at].first != QLatin1String("GOODS_GROUPS_CODE")) ++at;
        // The position is raised before each insert, so categories with ids 2 and 5 follow the
        // code column as GOODS_GROUPS_2 and GOODS_GROUPS_5, in the order of the query.
        for (cats->First(); !cats->Eof(); cats->Next())
            cols.insert(++at, {QStringLiteral("GOODS_GROUPS_") + cats->FieldByName(QStringLiteral("ID"))->AsString(),
                               QStringLiteral("Группы|") + cats->FieldByName(QStringLiteral("NAME"))->AsString()});
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка инициализации интервала"));
    }
    SetColumns(cols);

    // The storage, the balance filter and the group filter stand in a row under the search box.
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("Склад:"), row));
    EditStorage = new TznComboEdit(row);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    l->addWidget(EditStorage, 2);
    EditFiltOstat = new QComboBox(row);
    EditFiltOstat->setObjectName(QStringLiteral("EditFiltOstat"));
    EditFiltOstat->addItems({QStringLiteral("Все остатки"), QStringLiteral("Непроданные остатки"),
                             QStringLiteral("Остатки < 0"), QStringLiteral("Остатки = 0")});
    l->addWidget(EditFiltOstat, 1);
    auto* tb = new QToolBar(row);
    BtnFiltOst = tb->addAction(QStringLiteral("Склад"));
    BtnFiltOst->setObjectName(QStringLiteral("BtnFiltOst"));
    BtnFiltOst->setToolTip(QStringLiteral("Применить фильтр остатков к данному складу"));
    BtnFiltOst->setCheckable(true);
    BtnRestoreStorage = tb->addAction(QStringLiteral("Помнить склад"));
    BtnRestoreStorage->setObjectName(QStringLiteral("BtnRestoreStorage"));
    BtnRestoreStorage->setToolTip(QStringLiteral("Автоматически восстанавливать склад"));
    BtnRestoreStorage->setCheckable(true);
    BtnFilterGroups = tb->addAction(QStringLiteral("Группы"));
    BtnFilterGroups->setObjectName(QStringLiteral("BtnFilterGroups"));
    BtnFilterGroups->setCheckable(true);
    l->addWidget(tb);
    // Position 2 counts the items the base class has put into this layout, so a change there moves
    // this row.
    static_cast<QBoxLayout*>(layout())->insertWidget(2, row);

    FormCreate();

    // Annotation under the grid, pictures on the right.
    MemoInfo = new QPlainTextEdit(this);
    MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
    MemoInfo->setReadOnly(true);
    Splitter->addWidget(MemoInfo);
    PanelRight = new QWidget(this);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    auto* pr = new QVBoxLayout(PanelRight);
    pr->setContentsMargins(2, 2, 2, 2);
    auto* picBar = new QToolBar(PanelRight);
    pr->addWidget(picBar);
    PanelImage = new QLabel(QStringLiteral("Нет фото"), PanelRight);
    PanelImage->setObjectName(QStringLiteral("PanelImage"));
    PanelImage->setAlignment(Qt::AlignCenter);
    PanelImage->setFrameShape(QFrame::StyledPanel);
    PanelImage->setContextMenuPolicy(Qt::CustomContextMenu);
    pr->addWidget(PanelImage);
    pr->addStretch(1);
    auto* lay = static_cast<QBoxLayout*>(layout());
    // The place is noted before the old splitter is taken out; Splitter2, now holding it and the
    // picture panel, goes back to the same place, with a stretch so that it takes the free height.
    const int at = lay->indexOf(Splitter);
    lay->removeWidget(Splitter);
    Splitter2 = new QSplitter(Qt::Horizontal, this);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->addWidget(Splitter);
    Splitter2->addWidget(PanelRight);
    Splitter2->setCollapsible(1, true);
    lay->insertWidget(at, Splitter2, 1);

    // Adds the action to the window as well as to the popup menu, so that its key works while the
    // menu is closed.
    auto act = [this](const char* Name, const QString& Caption, const QKeySequence& Key = {}) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(QString::fromLatin1(Name));
        if (!Key.isEmpty()) a->setShortcut(Key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        MainPopup->addAction(a);
        return a;
    };
    ActionReturn = act("ActionReturn", QStringLiteral("Вернуться"), QKeySequence(Qt::Key_F6));
    ActionChangeFilterBalances =
        act("ActionChangeFilterBalances", QStringLiteral("Сменить фильтр остатков"), QKeySequence(Qt::Key_F4));
    NInfo = act("NInfo", QStringLiteral("Аннотации (в окне)"), QKeySequence(Qt::CTRL | Qt::Key_F11));
    ActionDvigNN = act("ActionDvigNN", QStringLiteral("Движение по коду"), QKeySequence(Qt::Key_F10));
    ActionCurrCens = act("ActionCurrCens", QStringLiteral("Текущие карточки"), QKeySequence(Qt::Key_F12));
    ActionKart = act("ActionKart", QStringLiteral("Полная картотека по коду"));
    ActionEditField = act("ActionEditField", QStringLiteral("Редактировать поле"), QKeySequence(Qt::ALT | Qt::Key_F2));
    ActionEditField->setToolTip(QStringLiteral("Прямое редактирование поля мимо редактора"));
    ActionSearchMNN = act("ActionSearchMNN", QStringLiteral("Совпадающие по МНН наименования"), QKeySequence(Qt::Key_F9));
    ActionManualDefect = act("ActionManualDefect", QStringLiteral("Добавить товар в дефектуру"), QKeySequence(Qt::Key_F7));
    ToolButton5 = new QAction(QStringLiteral("В группу"), this);
    ToolButton5->setObjectName(QStringLiteral("ToolButton5"));
    ToolButton5->setToolTip(QStringLiteral("Назначить группу выделенным позициям"));
    ToolBar1->addAction(ToolButton5);
    ActionAddImage = new QAction(QStringLiteral("Добавить картинку"), this);
    ActionAddImage->setObjectName(QStringLiteral("ActionAddImage"));
    picBar->addAction(ActionAddImage);
    // An action whose window class is not registered by now is hidden, and nothing below looks
    // again, so registration has to come before the first goods window is made.
    ActionDvigNN->setVisible(FindProjectFormClass(QStringLiteral("TDvigNNForm")) != nullptr);
    ActionCurrCens->setVisible(FindProjectFormClass(QStringLiteral("TGetNNKartForm")) != nullptr);
    ActionKart->setVisible(FindProjectFormClass(QStringLiteral("TCardsForm")) != nullptr);
    NInfo->setVisible(FindProjectFormClass(QStringLiteral("TTovarInfoForm")) != nullptr);

    connect(ActionReturn, &QAction::triggered, this, [this] { DoReturn(); });
    connect(ActionOk, &QAction::triggered, this, [this] { DoOk(); });
    connect(ActionChangeFilterBalances, &QAction::triggered, this, [this] { ChangeFilterBalances(); });
    connect(ActionManualDefect, &QAction::triggered, this, [this] { AddToManualDefect(); });
    connect(ActionEditField, &QAction::triggered, this, [this] { EditField(); });
    connect(ActionSearchMNN, &QAction::triggered, this, [this] { SearchMNN(); });
    connect(ToolButton5, &QAction::triggered, this, [this] { AssignGroup(); });
    connect(BtnFilterGroups, &QAction::triggered, this, [this] { FilterGroups(); });
    connect(ActionAddImage, &QAction::triggered, this, [this] { AddImage(); });
    connect(NInfo, &QAction::triggered, this, [this] {
        if (CurrentGoodsID() != 0) ShowGoodsInfo(this, CurrentGoodsID());
    });
    // The goods search of this window, not the common one.
    disconnect(ActionAdvSearch, &QAction::triggered, nullptr, nullptr);
    // The disconnect above removes the handlers attached to this action earlier; without it one
    // press would run those as well.
    connect(ActionAdvSearch, &QAction::triggered, this, [] { ShowAdvFindGoods(); });
    connect(ActionDvigNN, &QAction::triggered, this, [this] {
        if (CurrentGoodsID() != 0) ShowDvigNNForm(CurrentGoodsID(), 0, StorageID(), QString());
    });
    // Partner windows by registered class: full card index, current batches,
    // the search in rejected series and the glossary.
    auto partner = [this](const QString& Class, bool Storage, bool Open) {
        const int64_t id = CurrentGoodsID();
        if (id == 0) return;
        // An open window of the class is reused and a new one made only when there is none. If
        // neither way gives a window, the command ends quietly.
        QWidget* f = FindFormByClassName(Class);
        if (!f) f = CreateProjectForm(Class);
        if (!f) return;
        IInterfaceIDGoods* g = nullptr;
        IInterfaceIDStorage* s = nullptr;
        // Storage and goods are set before Open, so that the window opens its data with both in
        // place. A window lacking one of these interfaces skips that step.
        if (Storage && SupportsInterfaceIDStorage(f, s)) s->SetIDStorage(StorageID());
        if (SupportsInterfaceIDGoods(f, g)) g->SetIDGoods(id);
        f->show();
        f->raise();
        IInterfaceOpen* o = nullptr;
        if (Open && SupportsInterfaceOpen(f, o)) o->Open(0, 0);
    };
    connect(ActionKart, &QAction::triggered, this, [this, partner] {
        // The card index gets the storage only when one is chosen. The current batches below get
        // it in either case, with 0 for none.
        if (CheckAccessRight(QStringLiteral("REPORTS:CARDS"))) partner(QStringLiteral("TCardsForm"), StorageID() != 0, true);
    });
    connect(ActionCurrCens, &QAction::triggered, this,
            [partner] { partner(QStringLiteral("TGetNNKartForm"), true, false); });
    auto* findBad = new QAction(QStringLiteral("Поиск в справочнике забракованных серий"), this);
    findBad->setObjectName(QStringLiteral("ActionFindInBadSEries"));
    connect(findBad, &QAction::triggered, this, [this] {
        if (CurrentGoodsID() == 0 || !CheckAccessRight(QStringLiteral("REF:BADSERIES"))) return;
        TSearchInBadSeriesForm* w = TSearchInBadSeriesForm::GetSearchInBadSeriesForm(this);
        w->show();
        w->raise();
        ShowSearchInBadSeries(TBadSeriesSearchCall().WithGoods(CurrentGoodsID()));
    });
    auto* synonyms = new QAction(QStringLiteral("Синонимы в контексте справочника забракованных серий"), this);
    synonyms->setObjectName(QStringLiteral("ActionSynonimsBrak"));
    connect(synonyms, &QAction::triggered, this, [this] {
        if (CurrentGoodsID() == 0) return;
        QWidget* f = FindFormByClassName(QStringLiteral("TSynonimsBrakForm"));
        if (!f) f = CreateProjectForm(QStringLiteral("TSynonimsBrakForm"));
        if (!f) return;
        f->show();
        f->raise();
        f->setProperty("ThisNN", QString::number(CurrentGoodsID()));
    });
    // The button appears only when the search window is registered, and its synonyms entry only
    // when that window is.
    if (FindProjectFormClass(QStringLiteral("TSearchInBadSeriesForm"))) {
        auto* bad = new QToolButton(this);
        bad->setObjectName(QStringLiteral("ToolButton4"));
        bad->setText(QStringLiteral("Брак"));
        bad->setToolTip(QStringLiteral("Забракованные серии к данному коду"));
        bad->setPopupMode(QToolButton::InstantPopup);
        auto* m = new QMenu(bad);
        m->addAction(findBad);
        if (FindProjectFormClass(QStringLiteral("TSynonimsBrakForm"))) m->addAction(synonyms);
        bad->setMenu(m);
        ToolBar1->addWidget(bad);
    }
    const bool glossary = CheckAccessRight(QStringLiteral("REF:GLOSSARY")) &&
                          FindProjectFormClass(QStringLiteral("TGlossaryForm")) != nullptr;
    BtnGlossary->setEnabled(glossary);
    BtnGlossary->setVisible(glossary);
    connect(BtnGlossary, &QAction::triggered, this, [this] {
        if (CurrentGoodsID() == 0) return;
        if (QWidget* f = CreateProjectForm(QStringLiteral("TGlossaryForm"))) {
            // The type has to be set before the ID: a change of type empties the glossary window,
            // and setting the ID loads the rows.
            f->setProperty("GlossaryType", QStringLiteral("gtGoods"));
            f->setProperty("ID", QVariant::fromValue<qlonglong>(CurrentGoodsID()));
            f->show();
        }
    });
    connect(PanelImage, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu m(this);
        // Taken when the menu opens and captured by value, so a reload in the meantime does not
        // change which picture the command applies to.
        const int64_t id = PanelImage->property("ImageID").toLongLong();
        m.addAction(ActionAddImage);
        m.addAction(QStringLiteral("Удалить картинку"), this, [this, id] { DeleteImage(id); });
        m.addAction(QStringLiteral("Пометить картинку как основную"), this, [this, id] { SetImageMain(id); });
        m.exec(PanelImage->mapToGlobal(p));
    });

    InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"),
                  [this](TznRefElement*) { StorageChanged(); });
    connect(EditFiltOstat, &QComboBox::currentIndexChanged, this, [this] { SearchTimerRestart(); });
    connect(BtnFiltOst, &QAction::toggled, this, [this] { SearchTimerRestart(); });

    // Local settings.
    int memoHeight = 1, pictures = 0;
    if (TAppIniFile* ini = AppIniFile()) {
        BtnRestoreStorage->setChecked(ini->ReadBool(kGoodsRefFormSection, QStringLiteral("restorestorage"), false));
        BtnFiltOst->setChecked(ini->ReadBool(kGoodsRefFormSection, QStringLiteral("filtost"), false));
        // Signals are held back so that restoring the index starts no search. qBound keeps a
        // damaged setting within the four choices, 0 to 3.
        EditFiltOstat->blockSignals(true);
        EditFiltOstat->setCurrentIndex(qBound(0, ini->ReadInteger(kGoodsRefFormSection, QStringLiteral("filterbalances"), 0), 3));
        EditFiltOstat->blockSignals(false);
        memoHeight = qMax(1, ini->ReadInteger(kGoodsRefFormSection, QStringLiteral("thsplitter2"), 1));
        pictures = qMax(1, ini->ReadInteger(kGoodsRefFormSection, QStringLiteral("SplitterRight1"), 0));
        // The storage is saved whatever the state of this button, but restored only when it is
        // checked.
        if (BtnRestoreStorage->isChecked()) {
            const int64_t s = ini->ReadInt64(kGoodsRefFormSection, QStringLiteral("storage"), 0);
            if (s != 0) SetStorageID(s);
        }
    }
    // The upper part gets at least 100, so a large saved memo height cannot squeeze the grid away:
    // a height of 640 with a saved 600 gives 100 and 600, which the splitter then scales to the
    // real space.
    Splitter->setSizes({qMax(100, height() - memoHeight), memoHeight});
    Splitter2->setSizes({qMax(100, width() - pictures), pictures});

    // Highlights: prescription goods and vital goods.
    TColor rf = 0x000000FF, rb = 0x1FFFFFFF, lf = 0x00008000, lb = 0x1FFFFFFF;
    if (TAppIniFile* ini = AppIniFile()) {
        rf = ini->ReadInteger(QStringLiteral("common"), QStringLiteral("ColorREcepted"), rf);
        rb = ini->ReadInteger(QStringLiteral("common"), QStringLiteral("ColorREceptedBG"), rb);
        lf = ini->ReadInteger(QStringLiteral("common"), QStringLiteral("ColorIsLiveNeed"), lf);
        lb = ini->ReadInteger(QStringLiteral("common"), QStringLiteral("ColorIsLiveNeedbg"), lb);
    }
    Grid->SetShowColumnProperty(QStringLiteral("ISRECEPTED"), QStringLiteral("ID;CODE"), rf, rb, false);
    Grid->SetShowColumnProperty(QStringLiteral("ISLIVENEED"), QStringLiteral("ID;CODE"), lf, lb, false);
    // The handler already on the grid is kept and called first, so its settings are the base over
    // which the two highlights are laid.
    auto base = Grid->OnGetCellParams;
    Grid->OnGetCellParams = [this, base](TznDBGrid* G, TField* f, TCellFont& font, TColor& bg, bool hl) {
        if (base) base(G, f, font, bg, hl);
        // Highlighted cells keep the colours they have so far, and without an open table there is
        // no row to judge.
        if (hl || !f || !f->DataSet() || !Table()->Active()) return;
        TDataSet* d = f->DataSet();
        TField* rec = d->FindField(QStringLiteral("ISRECEPTED"));
        TField* live = d->FindField(QStringLiteral("ISLIVENEED"));
        // Prescription is tested first, so goods that are both prescription and vital get the
        // prescription colours.
        if (rec && rec->AsInteger() != 0)
            Grid->ShowColumnProperties().GetValue(QStringLiteral("ISRECEPTED"), f, bg, font);
        else if (live && live->AsInteger() != 0)
            Grid->ShowColumnProperties().GetValue(QStringLiteral("ISLIVENEED"), f, bg, font);
    };

    // Rights: editing follows REF:GOODS:EDIT.
    const bool edit = HasEditRight();
    for (QAction* a : {ActionUpdate, ActionAdd, ActionDelete, ActionEditField, ToolButton5}) {
        // An action disabled earlier is not switched on here even with the right; without the
        // right it also disappears.
        a->setEnabled(a->isEnabled() && edit);
        if (!edit) a->setVisible(false);
    }
    ActionEditField->setEnabled(edit);
    ToolButton5->setEnabled(edit);

    TimerRefreshBalances = new QTimer(this);
    TimerRefreshBalances->setObjectName(QStringLiteral("TimerRefreshBalances"));
    // Used when the settings are not available. An interval of 0 or less leaves the timer stopped,
    // and the balances are then not reread by themselves.
    int interval = 5000;
    if (TDM* dm = DM())
        if (dm->Ini()) interval = dm->Ini()->AutoRefreshGoodsInterval();
    TimerRefreshBalances->setInterval(qMax(0, interval));
    connect(TimerRefreshBalances, &QTimer::timeout, this, [this] { RefreshBalancesGoods(); });
    if (interval > 0) TimerRefreshBalances->start();

    // After the change, not inside it: focus also moves while a window is being destroyed (a closed
    // goods card), and the partner search must not walk a window half gone.
    FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this] {
        // Several focus changes in a row lead to a single update. The flag drops just before the
        // work, so a change during it queues a new one.
        if (FDestinationUpdateQueued) return;
        FDestinationUpdateQueued = true;
        QTimer::singleShot(0, this, [this] {
            FDestinationUpdateQueued = false;
            UpdateDestinationActions();
        });
    });
    UpdateDestinationActions();
    // Called directly because no storage may have been restored: it sets the title, hands the
    // storage to the element and starts the first search.
    StorageChanged();
}

// The application object outlives this window, so the focus handler is cut before the form comes
// apart. SaveSettings covers a window destroyed without being closed.
tK5RefGoodsForm::~tK5RefGoodsForm() {
    disconnect(FFocusConnection);
    SaveSettings();
}

const QMetaObject* tK5RefGoodsForm::GetElementClass() { return &Tk5RefElementGoods::staticMetaObject; }

// True when there is no data module or it has no settings; with both present, engine 0 decides for
// it.
bool tK5RefGoodsForm::UseDbfTable() {
    TDM* dm = DM();
    return !dm || !dm->Ini() || dm->Ini()->RefGoodsTableEngine() == 0;
}

int64_t tK5RefGoodsForm::StorageID() const {
    TznRefElement* e = GetElement(EditStorage);
    return e ? GoodsGuiToID(e->ID()) : 0;
}

// 0 clears the choice: the element gets an empty text, which StorageID reads back as 0.
void tK5RefGoodsForm::SetStorageID(int64_t ID) {
    if (TznRefElement* e = GetElement(EditStorage)) e->SetID(ID == 0 ? QString() : QString::number(ID));
}

// The shared test for a usable row: a closed or empty table, or one without an ID field, gives 0,
// which callers treat as nothing to do.
int64_t tK5RefGoodsForm::CurrentGoodsID() const {
    if (!Table() || !Table()->Active() || Table()->IsEmpty()) return 0;
    TField* f = Table()->FindField(QStringLiteral("ID"));
    return f ? f->AsLargeInt() : 0;
}

void tK5RefGoodsForm::StorageChanged() {
    QString caption = QStringLiteral("Справочник товаров");
    if (StorageID() != 0) caption += QStringLiteral("(Склад: ") + EditStorage->text() + u')';
    setWindowTitle(caption);
    // The element gets the storage at once and again in PrepareFilterMacros, so code that uses it
    // before the delayed search already sees the new one.
    if (auto* e = qobject_cast<Tk5RefElementGoods*>(Element())) e->SetStorageID(StorageID());
    SearchTimerRestart();
}

void tK5RefGoodsForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    const int64_t s = StorageID();
    if (auto* e = qobject_cast<Tk5RefElementGoods*>(Element())) e->SetStorageID(s);
    // The storage balance is filtered only if the button is down and a storage is chosen; with the
    // button down but no storage, the general balance is used.
    Element()->SetParamMacro(QStringLiteral("BALANCE_FILTER"),
                             GoodsBalanceFilterSQL(EditFiltOstat->currentIndex(), BtnFiltOst->isChecked() && s != 0));
    Element()->SetParamMacro(QStringLiteral("GOODS_GROUPS_FILTER"), FFilterGroupsSQL);
}

// Joins five parts in a fixed order: search text, balance index, storage ID, group IDs, group
// condition. SetFilterString reads them back by position, so the two must change together.
QString tK5RefGoodsForm::GetFilterString() {
    TznRefElement* e = GetElement(EditStorage);
    return QStringList{EditSubText->text(), QString::number(EditFiltOstat->currentIndex()), e ? e->ID() : QString(),
                       FFilterGroups, FFilterGroupsSQL}
        .join(QStringLiteral("\r\n"));
}

// Missing parts read as empty, so a shorter text clears the remaining filters. A balance index
// that is not a number from 0 to 3 becomes 0, so "7" shows all balances.
void tK5RefGoodsForm::SetFilterString(const QString& Value) {
    Tk5RefForm::SetFilterString(Value);
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    EditSubText->setText(l.value(0));
    bool ok = false;
    const int f = l.value(1).trimmed().toInt(&ok);
    EditFiltOstat->setCurrentIndex(ok && f >= 0 && f <= 3 ? f : 0);
    if (TznRefElement* e = GetElement(EditStorage)) e->SetID(l.value(2).trimmed());
    FFilterGroups = l.value(3);
    FFilterGroupsSQL = l.value(4);
    BtnFilterGroups->setChecked(!FFilterGroupsSQL.isEmpty());
}

// Display rules are chosen by field name and the first match wins. The prefix and substring tests
// cover families of names: ISREQUIRED_STORAGE is treated like ISREQUIRED, and
// PRICE_CURRENT_STORAGE gets the price format.
void tK5RefGoodsForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        const QString n = f->FieldName().toUpper();
        if (n == QLatin1String("ISLIVENEED")) f->DisplayFormat = QStringLiteral("ЖВ;; ;");
        else if (n == QLatin1String("ISRECEPTED")) f->DisplayFormat = QStringLiteral("Рецепт;; ;");
        else if (QStringList{"ISDISABLED", "ISWITHOUTBARCODE", "ISFLOATBARCODE", "ISNARCOTIC", "ISPARTIAL_DISCOUNT",
                             "ISNEEDRECEPT", "ISPRECURSOR", "NEED_PRODUCER_IN_PREQ"}
                     .contains(n))
            f->DisplayFormat = QStringLiteral("V;; ;");
        else if (n.startsWith(QLatin1String("ISREQUIRED")))
            f->DisplayFormat = QStringLiteral(",V;; ;");
        else if (n.contains(QLatin1String("SUMMA")) || n.contains(QLatin1String("PRICE")))
            f->DisplayFormat = QStringLiteral(",#0.00;; ;");
        else if (n == QLatin1String("BOX_TYPE"))
            f->OnGetText = [](TField& s, QString& text, bool) {
                if (s.IsNull()) {
                    text.clear();
                    return;
                }
                // 1 and 2 have names, other numbers show as blank, and a value that is not a whole
                // number is shown as it stands with a note, so that it gets noticed.
                bool ok = false;
                const int v = s.Value().ToString().toInt(&ok);
                if (!ok) text = s.Value().ToString() + QStringLiteral(" - неизвестный тип выкладки");
                else text = v == 1 ? QStringLiteral("Открытая") : v == 2 ? QStringLiteral("Закрытая") : QString();
            };
    }
}

void tK5RefGoodsForm::TableAfterScroll(TDataSet& DataSet) {
    Tk5RefForm::TableAfterScroll(DataSet);
    // Code that walks the table, such as RefreshBalancesGoods, disables the controls; without this
    // exit each step would reload the memo and pictures and move the partner windows.
    if (Table()->ControlsDisabled()) return;
    TField* info = Table()->Active() && !Table()->IsEmpty() ? Table()->FindField(QStringLiteral("INFO")) : nullptr;
    MemoInfo->setPlainText(info ? info->AsString() : QString());
    // Asked first because ShowGoodsInfo would create the window; scrolling may only update one
    // that is already open.
    if (TovarInfoForm() && CurrentGoodsID() != 0) ShowGoodsInfo(this, CurrentGoodsID());
    // the open rejected-series search and synonyms windows follow the row
    ShowSearchInBadSeries(TBadSeriesSearchCall::Follow().WithGoods(CurrentGoodsID()));
    if (!IsDialog() && CurrentGoodsID() != 0)
        if (QWidget* synonyms = FindFormByClassName(QStringLiteral("TSynonimsBrakForm")))
            synonyms->setProperty("ThisNN", QString::number(CurrentGoodsID()));
    // A collapsed panel costs no picture query while the user moves through the rows.
    if (PanelRight->width() > 0) LoadGoodsImages();
}

void tK5RefGoodsForm::ChangeFilterBalances() {
    // Goes from all balances to the unsold ones, and from any other choice back to all.
    EditFiltOstat->setCurrentIndex(EditFiltOstat->currentIndex() == 0 ? 1 : 0);
    SearchTimerRestart();
}

void tK5RefGoodsForm::AddToManualDefect() {
    const int64_t id = CurrentGoodsID();
    if (id == 0) return;
    try {
        TDM* dm = DM();
        if (!dm) return;
        ::AddToManualDefect(dm->FibDB(), StorageID(), id);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка"));
    }
}

void tK5RefGoodsForm::FilterGroups() {
    // The dialog works on copies, so a cancelled choice leaves the active filter as it was.
    QString ids = FFilterGroups, cond = FFilterGroupsSQL;
    if (SelectGoodsGroups(QStringLiteral("g.ID"), QStringLiteral("g.CODE"), ids, cond,
                          QStringLiteral("Выберите товарные группы для фильтрации в справочнике"), this)) {
        FFilterGroups = ids;
        FFilterGroupsSQL = cond;
        SearchTimerRestart();
    }
    // The click has already flipped the checkable button, so its state is set again from the
    // filter, also after a cancel.
    BtnFilterGroups->setChecked(!FFilterGroupsSQL.isEmpty());
}

void tK5RefGoodsForm::AssignGroup() {
    if (!HasEditRight() || CurrentGoodsID() == 0) return;  // no rows: nothing to write
    QString code;
    // Asks again until a group with a symbolic code is chosen, since the code is what gets written
    // to the goods. 0 from the dialog leaves without changes.
    for (;;) {
        const int64_t group = ChooseGroup ? ChooseGroup(this) : 0;
        if (group == 0) return;
        code = TznRefElement::AsStringOf(TznRefElement::DMI()->QueryValue(
                                             QStringLiteral("select code from goods_groups where id = :id"), {Variant(group)}))
                   .trimmed();
        if (!code.isEmpty()) break;
        CreateHintW(QStringLiteral("Нужно выбрать символьный код"));
    }
    QList<int64_t> ids;
    TBookmarkList& sel = Grid->SelectedRows();
    // The selected IDs are collected before anything is written, so no update or refresh runs
    // while the table is being walked. The bookmark returns the user to the row they were on;
    // without a selection the current row is used.
    if (sel.Count() > 0) {
        const TBookmark keep = Table()->GetBookmark();
        for (int i = 0; i < sel.Count(); ++i) {
            Grid->GotoSelection(i);
            ids << CurrentGoodsID();
        }
        Table()->GotoBookmark(keep);
    } else {
        ids << CurrentGoodsID();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // An error ends the loop: goods before it have been handled, those after it are not tried.
        for (int64_t id : ids) {
            if (id == 0) continue;
            Tk5RefElementGoods::UpdateValues(id, {{QStringLiteral("CODE"), Variant(code)}});
            RefreshRecord(QString::number(id));
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка"));
    }
    QApplication::restoreOverrideCursor();
}

void tK5RefGoodsForm::EditField() {
    if (!HasEditRight() || !Grid->isEnabled() || CurrentGoodsID() == 0) return;
    TField* field = Grid->SelectedField();
    if (!field) return;
    // For a column that cannot be edited here Column is empty, and the command ends before an
    // editor opens.
    const TGoodsAttrEdit what = GoodsAttrEditFor(field->FieldName(), StorageID() != 0);
    if (what.Column.isEmpty()) return;
    TFieldEdit v;
    // A null starts as an empty line and not as 0, so confirming it untouched does not turn a
    // missing value into zero.
    if (what.Kind == 'b') v.Checked = field->AsInteger() != 0;
    else if (!field->IsNull()) v.Text = what.Kind == 'i' ? QString::number(field->AsLargeInt()) : field->AsString().trimmed();
    bool ok = false;
    if (EditCell) {
        ok = EditCell(this, field->FieldName(), v);
    } else {
        TCellEditor ed(this, what.Kind, v);
        const QRect r = Grid->SelectedCoord();
        ed.move(r.topLeft());  // the cell's place on the screen
        ed.resize(qMax(80, r.width()), r.height() + 4);
        ok = ed.exec() == QDialog::Accepted;
    }
    if (!ok) return;
    // Stays null unless the line has text, so clearing a cell removes its value; a check box is
    // stored as 1 or 0.
    Variant value;
    const QString t = v.Text.trimmed();
    switch (what.Kind) {
    case 'b': value = Variant(v.Checked ? 1 : 0); break;
    case 'i':
        if (!t.isEmpty()) value = Variant(qint64(t.toLongLong()));
        break;
    case 'f':
        if (!t.isEmpty()) value = Variant(StrToFloatProtected(t));
        break;
    default:
        if (!t.isEmpty()) value = Variant(t);
    }
    const int64_t id = CurrentGoodsID();
    Variant res;
    // A general value is stored under a null storage. In Firebird's matching two nulls count as
    // equal, so a second edit updates that row instead of adding another. The column name stands
    // in the text because a parameter cannot replace it, and it comes from the fixed list in
    // GoodsAttrEditFor.
    TznRefElement::DMI()->ExecSQL(QStringLiteral("update or insert into goods_attributes(id_goods,id_storage,") +
                                      what.Column + QStringLiteral(") values (:id_goods,:id_storage,:") + what.Column +
                                      QStringLiteral(") matching(id_goods,id_storage)"),
                                  {Variant(id), what.Storage ? Variant(StorageID()) : Variant(), value}, res);
    RefreshRecord(QString::number(id));
    // Sent after the save and the refresh, so the grid gets the arrow when the edited row already
    // shows its new value.
    if (v.CloseKey == Qt::Key_Down || v.CloseKey == Qt::Key_Up) {
        QKeyEvent press(QEvent::KeyPress, v.CloseKey, Qt::NoModifier);
        QApplication::sendEvent(Grid, &press);
    }
}

// Hands the MNN of the current row to the window that FindFormByInterface gives, provided it
// reports itself opened. Without such a window, or for goods with no MNN, nothing happens.
void tK5RefGoodsForm::SearchMNN() {
    if (CurrentGoodsID() == 0) return;
    const QString mnn = Table()->FieldByName(QStringLiteral("MNN"))->AsString().trimmed();
    if (mnn.isEmpty()) return;
    IInterfaceSetMNN* i = nullptr;
    FindFormByInterface(i);
    try {
        if (i && i->IsOpened()) i->SetMNN(mnn);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Adds the current goods to the window that FindRefGoodsDestination gives. It is looked up on each
// press and not remembered, because that window can be closed in between.
void tK5RefGoodsForm::DoOk() {
    IInterfaceRefGoodsDestination* d = nullptr;
    FindRefGoodsDestination(d);
    if (!d || CurrentGoodsID() == 0) return;
    try {
        if (d->IsOpened()) d->AddFromRefGoods(CurrentGoodsID());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void tK5RefGoodsForm::DoReturn() {
    IInterfaceRefGoodsDestination* d = nullptr;
    FindRefGoodsDestination(d);
    if (d) d->ShowForm();
}

// In a dialog the return action is switched off and ActionOk is left as it is. Otherwise OK needs
// a destination that is opened, while returning needs only that one exists.
void tK5RefGoodsForm::UpdateDestinationActions() {
    if (IsDialog()) {
        ActionReturn->setVisible(false);
        ActionReturn->setEnabled(false);
        return;
    }
    IInterfaceRefGoodsDestination* d = nullptr;
    FindRefGoodsDestination(d);
    const bool open = d && d->IsOpened();
    ActionOk->setEnabled(open);
    ActionOk->setVisible(open);
    ActionReturn->setEnabled(d != nullptr);
    ActionReturn->setVisible(d != nullptr);
}

void tK5RefGoodsForm::RefreshBalancesGoods() {
    // The walk below moves the cursor, so this tick is skipped when there is no row, or while the
    // table is opening or its controls are disabled by other code.
    if (!Table() || !Table()->Active() || Table()->IsEmpty() || Table()->ControlsDisabled() || IsOpening()) return;
    try {
        // The visible rows of the grid (view rows are dataset rows), read again in one statement.
        const int count = Table()->RecordCount();
        // rowAt gives -1 where there is no row. For the top that becomes 0; for the bottom, when
        // the list ends above the edge of the window, the end is first + 40 or the last row,
        // whichever is smaller, so a list of 10 rows ends at 9.
        const int first = qMax(0, Grid->rowAt(0));
        int last = Grid->rowAt(Grid->viewport()->height() - 1);
        if (last < 0) last = qMin(count - 1, first + 40);
        const int current = Table()->RecNo();
        const QString currentID = Table()->FieldByName(QStringLiteral("ID"))->AsString();
        QStringList ids;
        QList<int> recNos;
        // With controls disabled, moving through the rows does not run the follow-ups in
        // TableAfterScroll. The cursor is back on its row before they are enabled again.
        Table()->DisableControls();
        for (int r = first; r <= last && r < count; ++r) {
            // Grid rows count from 0 and record numbers from 1.
            Table()->SetRecNo(r + 1);
            ids << Table()->FieldByName(QStringLiteral("ID"))->AsString();
            recNos << r + 1;
        }
        Table()->SetRecNo(current);
        Table()->EnableControls();
        RefreshRecords(ids, recNos);
        // Back to the current row; when it left the list, to its place among those that remain.
        const int n = Table()->RecordCount();
        if (n > 0) {
            // Goes to the old number and compares the ID there. If other rows have shifted it, the
            // ID is searched for; if the row itself is gone, the nearest number stays: row 7 in a
            // list now 5 long becomes 5.
            Table()->SetRecNo(qBound(1, current, n));
            if (Table()->FieldByName(QStringLiteral("ID"))->AsString() != currentID)
                if (!Table()->Locate(QStringLiteral("ID"), Variant(currentID))) Table()->SetRecNo(qBound(1, current, n));
        }
        // Counts the interval from the end of this refresh, so a slow query is not followed at
        // once by the next one.
        if (TimerRefreshBalances->isActive()) TimerRefreshBalances->start();
    } catch (const Exception& e) {
        // An error during the walk arrives here with the controls still disabled; left so, they
        // would make each later tick stop at its first test.
        if (Table()->ControlsDisabled()) Table()->EnableControls();
        // The timer comes back every few seconds: a lost connection is told
        // once an outage by the alerts themselves.
        CreateHintE(e.Message(), QStringLiteral("Ошибка"));
    }
}

// ---- pictures

void tK5RefGoodsForm::LoadGoodsImages(int64_t GoodsID) {
    // 0 stands for the current row. Main pictures come first, then those with the higher id;
    // PanelImage shows the first and ImagePanels the rest.
    const int64_t id = GoodsID ? GoodsID : CurrentGoodsID();
    try {
        std::unique_ptr<TClientDataSet> ds;
        if (id != 0)
            ds.reset(TznRefElement::DMI()->ReadQuery(
                QStringLiteral("select * from goods_images where id_goods = :id_goods order by is_main desc,id desc"),
                {Variant(id)}));
        // Surplus labels are deleted first: 3 pictures need PanelImage and 2 extra labels. Without
        // a goods ID the count is 0 and the extra ones go.
        const int count = ds ? ds->RecordCount() : 0;
        while (ImagePanels.size() > qMax(0, count - 1)) delete ImagePanels.takeLast();
        int k = 0;
        if (ds)
            for (ds->First(); !ds->Eof(); ds->Next(), ++k) {
                QLabel* panel = k == 0 ? PanelImage : nullptr;
                if (!panel) {
                    // A label is made only when the list is too short and is reused otherwise.
                    // Picture k uses entry k - 1; in the layout 0 is the toolbar and 1 is
                    // PanelImage, so k = 1 is inserted at 2.
                    if (ImagePanels.size() < k) {
                        auto* p = new QLabel(PanelRight);
                        p->setAlignment(Qt::AlignCenter);
                        p->setFrameShape(QFrame::StyledPanel);
                        p->setContextMenuPolicy(Qt::CustomContextMenu);
                        connect(p, &QWidget::customContextMenuRequested, this, [this, p](const QPoint& pt) {
                            QMenu m(this);
                            // Read when the menu is asked for and not when the label is made,
                            // because a reused label later carries the ID of another picture.
                            const int64_t img = p->property("ImageID").toLongLong();
                            m.addAction(ActionAddImage);
                            m.addAction(QStringLiteral("Удалить картинку"), this, [this, img] { DeleteImage(img); });
                            m.addAction(QStringLiteral("Пометить картинку как основную"), this,
                                        [this, img] { SetImageMain(img); });
                            m.exec(p->mapToGlobal(pt));
                        });
                        static_cast<QBoxLayout*>(PanelRight->layout())->insertWidget(2 + k - 1, p);
                        ImagePanels << p;
                    }
                    panel = ImagePanels.at(k - 1);
                }
                // Set before the picture is examined, so an empty or unreadable one can still be
                // deleted through the menu.
                panel->setProperty("ImageID", QVariant::fromValue<qlonglong>(ds->FieldByName(QStringLiteral("ID"))->AsLargeInt()));
                panel->setProperty("GoodsID", QVariant::fromValue<qlonglong>(id));
                TField* img = ds->FieldByName(QStringLiteral("IMAGE"));
                if (img->IsNull() || img->AsBytes().isEmpty()) {
                    panel->setPixmap(QPixmap());
                    panel->setText(QStringLiteral("Нет фото"));
                    panel->setToolTip(QStringLiteral("Нет фото"));
                    continue;
                }
                // Each picture has its own handler: one that fails shows the error in its panel,
                // and the following ones still load.
                try {
                    TPicture pic;
                    // The format is taken from the extension of the stored file name and the
                    // packing from the row, so AddImage has to write both to match the data.
                    const QString ext = QFileInfo(ds->FieldByName(QStringLiteral("FILENAME"))->AsString()).suffix();
                    TDM* dm = DM();
                    const bool viaFile = dm && dm->Ini() && dm->Ini()->LoadPictureType() == 0;
                    LoadImageFromField(pic, img, ext, TPackType(ds->FieldByName(QStringLiteral("PACKED_TYPE"))->AsInteger()),
                                       viaFile);
                    if (pic.Image.isNull()) throw Exception(QStringLiteral("Картинка не может быть показана"));
                    panel->setText(QString());
                    panel->setToolTip(QString());
                    // The image fits a square of this side and keeps its proportions; in a very
                    // narrow panel the side is still 40.
                    const int w = qMax(40, PanelRight->width() - 6);
                    panel->setPixmap(QPixmap::fromImage(pic.Image.scaled(w, w, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
                } catch (const Exception& e) {
                    panel->setPixmap(QPixmap());
                    panel->setText(QStringLiteral("Фото не загружено! Ошибка: ") + e.Message());
                    panel->setToolTip(panel->text());
                }
            }
        // Without rows the loop has not touched PanelImage, so the picture and ID of the previous
        // goods are removed here; otherwise the menu could delete that picture.
        if (count == 0) {
            PanelImage->setPixmap(QPixmap());
            PanelImage->setText(QStringLiteral("Нет фото"));
            PanelImage->setProperty("ImageID", QVariant());
        }
        ArrangeImages();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при загрузке картинок в справочнике товаров"));
    }
}

// Makes the panels as high as the side panel is wide, less 6: a width of 206 gives 200. It runs
// after loading and when the window is resized, and does nothing while the panel is collapsed.
void tK5RefGoodsForm::ArrangeImages() {
    if (PanelRight->width() <= 0) return;
    const int w = qMax(10, PanelRight->width() - 6);
    PanelImage->setFixedHeight(w);
    for (QLabel* p : ImagePanels) {
        p->setFixedHeight(w);
        p->setVisible(true);
    }
}

void tK5RefGoodsForm::resizeEvent(QResizeEvent* e) {
    Tk5RefForm::resizeEvent(e);
    ArrangeImages();
}

void tK5RefGoodsForm::AddImage() {
    const int64_t id = CurrentGoodsID();
    if (id == 0) {
        CreateHintW(QStringLiteral("Таблица товаров не открыта или пуста"));
        return;
    }
    const QString file = ChoosePictureFile ? ChoosePictureFile(this) : QString();
    if (file.isEmpty()) return;
    // Tested before the file is read, because loading later goes by the same extension and could
    // not show an unknown type.
    if (GraphicClassByExt(QFileInfo(file).suffix()) == TGraphicClass::None) {
        CreateHintE(QStringLiteral("Неизвестный тип картинки, загрузка невозможна"));
        return;
    }
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не могу открыть файл ") + file);
        QByteArray packed;
        // The data is stored compressed and packed_type says so; the two must agree, because
        // loading unpacks by that column. The file name is kept without its folder.
        CompressStream(f.readAll(), packed, TCompressionLevel::clDefault);
        Variant res;
        TznRefElement::DMI()->ExecSQL(
            QStringLiteral("insert into goods_images(id_goods,image,filename,packed_type,is_main) values "
                           "(:id_goods,:image,:filename,:packed_type,:is_main)"),
            {Variant(id), Variant(packed), Variant(QFileInfo(file).fileName()), Variant(int(ptZLib)), Variant(1)}, res);
        LoadGoodsImages();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Не могу загрузить картинку"));
    }
}

// A panel without a picture has no ImageID, which reads as 0 and ends with a message after the
// question. The reload at the end closes the gap in the panels.
void tK5RefGoodsForm::DeleteImage(int64_t ImageID) {
    if (GetConfirm(QStringLiteral("Удалить картинку из базы данных?")) != 1) return;
    if (ImageID == 0) {
        CreateHintE(QStringLiteral("Не указан ID записи, обратитесь в техподдержку"));
        return;
    }
    Variant res;
    TznRefElement::DMI()->ExecSQL(QStringLiteral("delete from goods_images where id = :id"), {Variant(ImageID)}, res);
    LoadGoodsImages();
}

void tK5RefGoodsForm::SetImageMain(int64_t ImageID) {
    if (ImageID == 0) {
        CreateHintE(QStringLiteral("Не указан ID записи"));
        return;
    }
    // The chosen picture becomes the main one and the others of the same goods lose the mark, so
    // that one main picture is left and comes first at the next load.
    TznRefElement::DMI()->ExecSQLBatch(
        {{QStringLiteral("update goods_images set is_main = 1 where id = :id"), {Variant(ImageID)}},
         {QStringLiteral("update goods_images set is_main = 0 where id <> :id and id_goods = :id_goods"),
          {Variant(ImageID), Variant(CurrentGoodsID())}}});
    LoadGoodsImages();
}

// ---- closing

void tK5RefGoodsForm::SaveSettings() {
    // Both closeEvent and the destructor call this; the first call writes and the flag makes the
    // second one return.
    if (FSettingsSaved) return;
    FSettingsSaved = true;
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteBool(kGoodsRefFormSection, QStringLiteral("restorestorage"), BtnRestoreStorage->isChecked());
    ini->WriteInt64(kGoodsRefFormSection, QStringLiteral("storage"), StorageID());
    ini->WriteBool(kGoodsRefFormSection, QStringLiteral("filtost"), BtnFiltOst->isChecked());
    ini->WriteInteger(kGoodsRefFormSection, QStringLiteral("filterbalances"), EditFiltOstat->currentIndex());
    const QList<int> s = Splitter->sizes();
    ini->WriteInteger(kGoodsRefFormSection, QStringLiteral("thsplitter2"), s.value(1, 1));
    ini->WriteInteger(kGoodsRefFormSection, QStringLiteral("SplitterRight1"), Splitter2->sizes().value(1, 0));
}

void tK5RefGoodsForm::closeEvent(QCloseEvent* e) {
    SaveSettings();
    // Stopped here so that no refresh starts between closing and deletion.
    TimerRefreshBalances->stop();
    Tk5RefForm::closeEvent(e);
}

// Gives nullptr, after a message, when the right is missing, and also when the window cannot be
// created, so the caller has to check the result. An open window is used before a new one is made.
tK5RefGoodsForm* ShowRefGoodsForStorage(int64_t StorageID) {
    if (!CheckAccessRight(QStringLiteral("REF:GOODS"))) {
        CreateHintW(QStringLiteral("Нет доступа для данного рабочего места к справочнику товаров"));
        return nullptr;
    }
    auto* f = FindFormByClass<tK5RefGoodsForm>(nullptr, true);
    if (!f) f = qobject_cast<tK5RefGoodsForm*>(CreateProjectForm(QStringLiteral("tK5RefGoodsForm")));
    if (!f) return nullptr;
    // The same storage is not set again, so an open window keeps its list without a new search.
    if (f->StorageID() != StorageID) f->SetStorageID(StorageID);
    // The keyboard goes where the user looks: a key meant for the directory
    // (F2 there) must not reach the window it was opened from (the till).
    ActivateForm(f);
    if (f->Grid->isEnabled() && f->Grid->isVisible()) f->Grid->setFocus();
    return f;
}

// Rights that are already registered are left alone. Unlike the glossary factory, this one builds
// a new window on each call, which is why ShowRefGoodsForStorage looks for an open one first.
void RegisterGoodsRefForms() {
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QStringLiteral("REF:GOODS"), QStringLiteral("Справочник товаров"),
                           QStringLiteral("Доступ к справочнику товаров"), true, true, 0},
          TAccessRightInfo{QStringLiteral("REF:GOODS:EDIT"), QStringLiteral("Редактирование"),
                           QStringLiteral("Доступ к редактору справочника товаров"), true, true, 0}})
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
    RegisterProjectForm(QStringLiteral("tK5RefGoodsForm"), [](QObject* Owner) { return new tK5RefGoodsForm(Owner); },
                        QStringLiteral("REF:GOODS"));
}
