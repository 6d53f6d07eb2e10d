/*
 * Shows one goods card on a tabbed dialog and copies it between the widgets and a TznRefElement.
 * The constructor builds the pages and fills the units, groups, VAT and markup lists. GetValues
 * then loads a card, keeping its storage in FStorage and its key in EditID; SetValues reads both
 * back, so GetValues has to run first. The slider under the name works in pixels while the card
 * holds a 1-based character position, so free functions convert between the two and Snap moves the
 * mark to a word start. The code, group and barcode aids just change fields and leave the copying
 * to SetValues.
 */
#include "goods/gui/EditGoodsForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/TextScan.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/DataModule.h"
#include "datamodule/Enums.h"
#include "datamodule/GoodsGroups.h"
#include "goods/RefElementGoods.h"
#include "gridviews/TreeViewHelper.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/ProducersForms.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include "goods/gui/GoodsGuiHelpers.h"
#include "core/Parsers.h"
#include "core/gui/Prompts.h"

namespace {
// The characters that part the words of a name when GoodsSnapFormPos looks for a word start.
const QString kSeparators = QStringLiteral(" \t\r\n");

QString Text(TznRefElement* E, const char* Name) { return E->AsString(QString::fromLatin1(Name)); }
// Any non-zero number counts as set, not just 1.
bool Flag(TznRefElement* E, const char* Name) { return E->AsInteger(QString::fromLatin1(Name)) != 0; }
// Tests for a truly empty string: a text of blanks is kept as it is, so callers that want blanks
// to count as empty trim first, as SetValues does for the box.
Variant EmptyToNull(const QString& T) { return T.isEmpty() ? Variant() : Variant(T); }
// An integer edit: null when empty, else its 64-bit number.
Variant IntOrNull(QLineEdit* E) {
    const QString t = E->text().trimmed();
    if (t.isEmpty()) return Variant();
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // Reached by text such as a lone "-", which an integer validator lets stand while typing.
    // SetValues relies on this exception to stop before it has stored anything.
    if (!ok) throw EConvertError(QStringLiteral("'%1' не является целым числом").arg(t));
    return Variant(v);
}
double Number(const QString& T) {
    QString t = T.trimmed();
    t.replace(u',', u'.');
    return t.isEmpty() ? 0.0 : t.toDouble();
}
// Unlike Number, keeps an empty field (null) apart from a typed 0.
Variant NumberOrNull(QLineEdit* E) {
    const QString t = E->text().trimmed();
    return t.isEmpty() ? Variant() : Variant(Number(t));
}
// A number shown empty at 0.
QString ShowNumber(double V, int Digits)
{
    // The mask is built from Digits: 3 gives "0.000", 0 gives plain "0".
    return V == 0 ? QString() : FormatFloat(Digits > 0 ? QStringLiteral("0.") + QString(Digits, QLatin1Char('0')) : QStringLiteral("0"), V);
}
// A combo box that asks for its items before its list first drops down.
class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Runs at every drop-down, not just the first, so the handler itself must see whether there is
    // still something to load; FillMNNList does so by the item count.
    std::function<void()> BeforePopup;
    void showPopup() override {
        // Has to come before the base call: QComboBox opens no list while it has no items, so
        // filling it afterwards would show nothing on the first click.
        if (BeforePopup) BeforePopup();
        QComboBox::showPopup();
    }
};

}  // namespace

// Gives the slider value that puts the mark just before character FormPos, by measuring the
// FormPos - 1 characters in front of it. With 7-pixel letters, position 9 gives 8 * 7 + 2 = 58.
int GoodsFormPosToPixels(const QFontMetrics& M, const QString& Name, int FormPos, int Max) {
    // The 2 extra pixels carry the value past the letter boundary, so that GoodsPixelsToFormPos
    // finds the same position again: for 58 pixels, 8 letters (56) fall short and 9 letters (63)
    // reach it, which returns 9. Position 0 gives 2 pixels, not 0.
    const int w = M.horizontalAdvance(Name.left(qMax(0, FormPos - 1))) + 2;
    // A negative Max is raised to 0 because qBound needs its lower bound not to exceed the upper
    // one.
    return qBound(0, w, qMax(0, Max));
}

// Finds the first character whose right edge reaches Pixels. It depends on the font and on the
// current name, so the same slider value can mean another position once the name changes.
int GoodsPixelsToFormPos(const QFontMetrics& M, const QString& Name, int Pixels) {
    if (Name.isEmpty()) return 0;
    // Positions 1 and 2 are reported as 0, meaning no mark; GoodsSnapFormPos applies the same
    // limit, and the two must stay in step.
    for (int i = 1; i <= Name.size(); ++i)
        if (M.horizontalAdvance(Name.left(i)) >= Pixels) return i <= 2 ? 0 : i;
    // For a name of 20 characters this is 21, the place after the last one.
    return int(Name.size()) + 1;  // beyond the whole name
}

// Moves a position to the start of a word. A word start at 1 or 2 counts as no mark and gives 0,
// while one at 9 is kept.
int GoodsSnapFormPos(const QString& Name, int FormPos) {
    const int p = GetWordStartPos(Name, FormPos, kSeparators);
    return p > 2 ? p : 0;
}

// A replaceable hook, shared by all dialogs of this class, that returns the chosen group's ID or 0
// when the choice is cancelled. The default opens the group directory.
std::function<int64_t(QWidget*)> TEditGoodsForm::ChooseGroup = [](QWidget*) -> int64_t {
    Tk5RefElementGoodsGroups el;
    el.SetIDGoodsGroupsCat(0);  // the code groups
    return el.SelectDialog() ? el.IDInt() : 0;
};

// Lays out the pages first and reads the lists last, so a database error still leaves a complete
// set of widgets. No card is loaded here; that is the work of GetValues.
TEditGoodsForm::TEditGoodsForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TEditGoodsForm"));
    setWindowTitle(QStringLiteral("Товар"));
    // Override cursors form a stack, so this call needs exactly one restoreOverrideCursor; it
    // stands after the catch below so that a reported error does not leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* top = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    top->addWidget(Pages, 1);
    // Adds a tab and returns its form layout for the rows that follow. BarCodeScanned looks a page
    // up by its caption, so the captions are more than display text.
    auto page = [this](const QString& Caption) {
        auto* w = new QWidget(Pages);
        auto* f = new QFormLayout(w);
        Pages->addTab(w, Caption);
        return f;
    };
    // Without P the edit starts as a child of the dialog; adding it to a page's layout later moves
    // it to that page.
    auto line = [this](const char* Name, QWidget* P = nullptr) {
        auto* e = new QLineEdit(P ? P : this);
        e->setObjectName(QString::fromLatin1(Name));
        return e;
    };
    auto check = [this](const char* Name, const QString& Caption) {
        auto* c = new QCheckBox(Caption, this);
        c->setObjectName(QString::fromLatin1(Name));
        return c;
    };
    auto tool = [this](const char* Name, const QString& Text, const QString& Hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(Text);
        b->setToolTip(Hint);
        return b;
    };
    auto combo = [this](const char* Name, bool Editable) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(Name));
        c->setEditable(Editable);
        return c;
    };
    // Edits and combo boxes, derived classes included, take the spare width of the row, and the
    // buttons beside them keep their natural size.
    auto row = [](std::initializer_list<QWidget*> Widgets) {
        auto* h = new QHBoxLayout;
        for (QWidget* w : Widgets) h->addWidget(w, w->inherits("QLineEdit") || w->inherits("QComboBox") ? 1 : 0);
        return h;
    };
    // One validator serves several edits, since it keeps no state about the edit it checks. It is
    // owned by the dialog, not by any of them.
    auto* intValid = new QIntValidator(this);

    // ---- "Основные"
    QFormLayout* f = page(QStringLiteral("Основные"));
    EditID = line("EditID");
    // Read-only but not just for show: SetValues takes the card's id from this field.
    EditID->setReadOnly(true);
    f->addRow(QStringLiteral("- код (ID)"), EditID);
    EditCODE = line("EditCODE");
    // textEdited comes from typing and not from setText, so the setText inside does not call the
    // handler again, and codes set by the program keep their case. The cursor is saved because
    // setText would send it to the end, which would make editing in the middle of a code
    // impossible.
    connect(EditCODE, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int c = EditCODE->cursorPosition();
        EditCODE->setText(t.toUpper());
        EditCODE->setCursorPosition(c);
    });
    SpeedButtonNewGroup = tool("SpeedButtonNewGroup", QStringLiteral("..."), QStringLiteral("Выбрать группу"));
    SpeedButtonNewCode = tool("SpeedButtonNewCode", QStringLiteral("+"), QStringLiteral("Создать новый симв.код"));
    f->addRow(QStringLiteral("- симв.код"), row({EditCODE, SpeedButtonNewGroup, SpeedButtonNewCode}));
    EditName = line("EditName");
    BtnToUpper = tool("BtnToUpper", QStringLiteral("АБВ"), QStringLiteral("Перевести в верхний регистр"));
    BtnToLower = tool("BtnToLower", QStringLiteral("Абв"), QStringLiteral("Перевести в нижний регистр"));
    SpeedButton11 = tool("SpeedButton11", QStringLiteral("Кир"), QStringLiteral("Перевести в кириллицу"));
    f->addRow(QStringLiteral("- наименование"), row({EditName, BtnToUpper, BtnToLower, SpeedButton11}));
    // Its value is a pixel offset along the name, not a character number; FormPos and SetFormPos
    // do the conversion.
    EditFormPos = new QSlider(Qt::Horizontal, this);
    EditFormPos->setObjectName(QStringLiteral("EditFormPos"));
    f->addRow(QStringLiteral("- форма"), EditFormPos);
    EditNDS = combo("EditNDS", true);
    f->addRow(QStringLiteral("- ставка НДС(%)"), EditNDS);
    EditED = combo("EditED", true);
    f->addRow(QStringLiteral("- единицы  измерения"), EditED);
    EditArticle = line("EditArticle");
    EditArticle->setMaxLength(10);
    connect(EditArticle, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int c = EditArticle->cursorPosition();
        EditArticle->setText(t.toUpper());
        EditArticle->setCursorPosition(c);
    });
    f->addRow(QStringLiteral("- артикул"), EditArticle);
    EditMaxDiscount = line("EditMaxDiscount");
    // Either sign can be typed, but SetValues stores the percentage as zero or negative.
    EditMaxDiscount->setValidator(new QIntValidator(-100, 100, EditMaxDiscount));
    EditMaxDiscount->setToolTip(QStringLiteral("Максимальный процент скидки\r\nот первоначальной стоимости продажи\r\n"
                                               "пусто - без ограничений\r\n0 - невозможны скидки."));
    f->addRow(QStringLiteral("- макс. % скидки"), EditMaxDiscount);
    EditVCode = line("EditVCode");
    EditVCode->setToolTip(QStringLiteral("Код из классификатора видов продукции"));
    f->addRow(QStringLiteral("- код вида продукции"), EditVCode);
    EditEm = line("EditEm");
    EditDivNum = line("EditDivNum");
    EditEm->setValidator(intValid);
    EditDivNum->setValidator(intValid);
    f->addRow(QStringLiteral("- емкость места"), EditEm);
    f->addRow(QStringLiteral("- фасовка"), EditDivNum);
    EditNNBox_Type = combo("EditNNBox_Type", false);
    // The index of an item is the number kept in box_type: 1 is open and 2 is closed, while the
    // blank item 0 is saved as null. Reordering the items would change the meaning of stored
    // cards.
    EditNNBox_Type->addItems({QString(), QStringLiteral("Открытая"), QStringLiteral("Закрытая")});
    f->addRow(QStringLiteral("- тип выкладки"), EditNNBox_Type);
    CheckNeedProducerInPreq = check("CheckNeedProducerInPreq", QStringLiteral("Автозаявка: требуется производитель"));
    CheckIsPartial_Discount = check("CheckIsPartial_Discount", QStringLiteral("Участвует в скидках"));
    f->addRow(CheckNeedProducerInPreq);
    f->addRow(CheckIsPartial_Discount);

    // ---- "Доп.атрибуты"
    auto* attrPage = new QWidget(Pages);
    auto* g = new QGridLayout(attrPage);
    Pages->addTab(attrPage, QStringLiteral("Доп.атрибуты"));
    LabNameStorage = new QLabel(attrPage);
    LabNameStorage->setObjectName(QStringLiteral("LabNameStorage"));
    g->addWidget(new QLabel(QStringLiteral("Общие:"), attrPage), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Склад/торговая точка:"), attrPage), 0, 2);
    g->addWidget(LabNameStorage, 1, 2);
    // The next free grid row, as rows 0 and 1 hold the headings. attrRow captures it by reference
    // and moves it on with each attribute.
    int r = 2;
    // Puts the value common to all storages in column 1 and the one for the current storage in
    // column 2.
    auto attrRow = [&](const QString& Caption, QWidget* A, QWidget* B) {
        g->addWidget(new QLabel(Caption, attrPage), r, 0);
        g->addWidget(A, r, 1);
        g->addWidget(B, r, 2);
        ++r;
    };
    EditBox = line("EditBox", attrPage);
    EditBoxStorage = line("EditBoxStorage", attrPage);
    attrRow(QStringLiteral("- ящик"), EditBox, EditBoxStorage);
    EditMinQuantity = line("EditMinQuantity", attrPage);
    EditMinQuantityStorage = line("EditMinQuantityStorage", attrPage);
    attrRow(QStringLiteral("- мин.остаток"), EditMinQuantity, EditMinQuantityStorage);
    EditMinPrice = line("EditMinPrice", attrPage);
    EditMinPriceStorage = line("EditMinPriceStorage", attrPage);
    attrRow(QStringLiteral("- мин.цена"), EditMinPrice, EditMinPriceStorage);
    EditMaxPrice = line("EditMaxPrice", attrPage);
    EditMaxPriceStorage = line("EditMaxPriceStorage", attrPage);
    attrRow(QStringLiteral("- макс.цена"), EditMaxPrice, EditMaxPriceStorage);
    CheckIsRequired = check("CheckIsRequired", QString());
    CheckIsRequiredStorage = check("CheckIsRequiredStorage", QString());
    attrRow(QStringLiteral("- обязательный ассортимент"), CheckIsRequired, CheckIsRequiredStorage);
    EditMinLot = line("EditMinLot", attrPage);
    EditMinLotStorage = line("EditMinLotStorage", attrPage);
    attrRow(QStringLiteral("- мин.лот"), EditMinLot, EditMinLotStorage);
    EditMinLotStart = line("EditMinLotStart", attrPage);
    EditMinLotStartStorage = line("EditMinLotStartStorage", attrPage);
    attrRow(QStringLiteral("- мин.лот - старт"), EditMinLotStart, EditMinLotStartStorage);
    // r is now the first row below the attributes; giving it the stretch keeps them together at
    // the top of the page.
    g->setRowStretch(r, 1);
    for (QLineEdit* e : {EditMinQuantity, EditMinQuantityStorage, EditMinLot, EditMinLotStorage, EditMinLotStart,
                         EditMinLotStartStorage})
        e->setValidator(intValid);
    for (QLineEdit* e : {EditMinPrice, EditMinPriceStorage, EditMaxPrice, EditMaxPriceStorage})
        e->setValidator(NumberValidator(2, e));

    // ---- "Товарные группы"
    ListGoodsGroups = new QTreeWidget(Pages);
    ListGoodsGroups->setObjectName(QStringLiteral("ListGoodsGroups"));
    Pages->addTab(ListGoodsGroups, QStringLiteral("Товарные группы"));

    // ---- "Аннотация"
    EditInfo = new QPlainTextEdit(Pages);
    EditInfo->setObjectName(QStringLiteral("EditInfo"));
    EditInfo->setToolTip(QStringLiteral("Ctrl+Enter - перенос строки"));
    EditInfo->setTabChangesFocus(false);
    EditInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Pages->addTab(EditInfo, QStringLiteral("Аннотация"));

    // ---- "Фармацевтика"
    f = page(QStringLiteral("Фармацевтика"));
    EditTag1162 = line("EditTag1162");
    EditTag1162->setToolTip(QStringLiteral("Код для заполнения"));
    f->addRow(QStringLiteral("- ТЭГ 1162"), EditTag1162);
    // The MNN list is read on its first drop-down.
    auto* mnn = new TDropDownCombo(this);
    mnn->setObjectName(QStringLiteral("EditMNN"));
    mnn->setEditable(true);
    // The text can be shown and saved without the list, so a card opens without waiting for this
    // query.
    mnn->BeforePopup = [this] { FillMNNList(); };
    EditMNN = mnn;
    EditMNN->setToolTip(QStringLiteral("Зарегистрированное в реестре  цен наименование"));
    f->addRow(QStringLiteral("-МНН"), EditMNN);
    EditMaxProcent = combo("EditMaxProcent", true);
    EditMaxProcent->setToolTip(QStringLiteral("Максимальный процент наценки\r\nот цены производителя  (розница)"));
    f->addRow(QStringLiteral("- макс.% нац"), EditMaxProcent);
    CheckIsLiveNeed = check("CheckIsLiveNeed", QStringLiteral("Входит в список жизненно важных"));
    CheckIsNarcotic = check("CheckIsNarcotic", QStringLiteral("Наркотические и психотропные"));
    CheckIsRecepted = check("CheckIsRecepted", QStringLiteral("Отпускается по рецепту"));
    CheckIsNeedRecept = check("CheckIsNeedRecept", QStringLiteral("Розница - требуется рецепт"));
    for (QCheckBox* c : {CheckIsRecepted, CheckIsNeedRecept})
        c->setToolTip(QStringLiteral("Данный товар отпускается только по рецепту"));
    CheckIsPril = check("CheckIsPril", QStringLiteral("Включить в приложение в накл."));
    CheckIsProtocol = check("CheckIsProtocol", QStringLiteral("Включить в протокол согласования"));
    CheckIsPrecursor = check("CheckIsPrecursor", QStringLiteral("Содержит прекурсоры"));
    for (QCheckBox* c : {CheckIsLiveNeed, CheckIsNarcotic, CheckIsRecepted, CheckIsNeedRecept, CheckIsPril,
                         CheckIsProtocol, CheckIsPrecursor})
        f->addRow(c);

    // ---- "Алк."
    f = page(QStringLiteral("Алк."));
    EditExcise = line("EditExcise");
    EditAlcohol = line("EditAlcohol");
    EditLitres = line("EditLitres");
    f->addRow(QStringLiteral("- ставка акциза"), EditExcise);
    f->addRow(QStringLiteral("- крепость(%)"), EditAlcohol);
    f->addRow(QStringLiteral("- литраж"), EditLitres);
    for (QLineEdit* e : {EditExcise, EditAlcohol, EditLitres}) e->setValidator(NumberValidator(3, e));

    // ---- "Весы"
    f = page(QStringLiteral("Весы"));
    EditCODE_FLOAT = line("EditCODE_FLOAT");
    f->addRow(QStringLiteral("- код товара на весах"), EditCODE_FLOAT);
    CheckIsFloatBarCODE = check("CheckIsFloatBarCODE", QStringLiteral("Весовой товар"));
    CheckIsFloatBarCODE->setToolTip(QStringLiteral("Для товара будут генерироваться весовые штрихкоды"));
    f->addRow(CheckIsFloatBarCODE);

    // ---- "Производитель"
    f = page(QStringLiteral("Производитель"));
    EditProducer = new TznComboEdit(this);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    EditProducer->setReadOnly(true);  // chosen from the directory only
    f->addRow(QStringLiteral("- производитель"), EditProducer);
    EditCountry = line("EditCountry");
    // Follows the chosen producer through the callback given to InitComboEdit below; SetValues
    // does not save it.
    EditCountry->setEnabled(false);
    f->addRow(QStringLiteral("- страна"), EditCountry);
    EditBarcode = line("EditBarcode");
    f->addRow(QStringLiteral("- штрихкод"), EditBarcode);

    // ---- "Доп.наименования"
    f = page(QStringLiteral("Доп.наименования"));
    EditNameEng = line("EditNameEng");
    EditNameEng->setToolTip(QStringLiteral("Название по-английски"));
    f->addRow(QStringLiteral("- англ. наименование"), EditNameEng);
    EditName_SMALL = line("EditName_SMALL");
    EditName_SMALL->setToolTip(QStringLiteral("Укороченное наименование"));
    SpeedButton4 = tool("SpeedButton4", QStringLiteral("="), QStringLiteral("Взять из наименования"));
    f->addRow(QStringLiteral("-укороченное"), row({EditName_SMALL, SpeedButton4}));

    // ---- bottom
    auto* bottom = new QHBoxLayout;
    CheckIsEnabled = check("CheckIsEnabled", QStringLiteral("Код активен"));
    bottom->addWidget(CheckIsEnabled);
    bottom->addStretch(1);
    BBOk = new QPushButton(QStringLiteral("Принять"), this);
    BBOk->setObjectName(QStringLiteral("BBOk"));
    BBOk->setDefault(true);
    BBCancel = new QPushButton(QStringLiteral("&Отмена"), this);
    BBCancel->setObjectName(QStringLiteral("BBCancel"));
    // A focused auto-default button takes over the Enter key in a dialog; switching this off
    // leaves Enter with the accept button.
    BBCancel->setAutoDefault(false);
    bottom->addWidget(BBOk);
    bottom->addWidget(BBCancel);
    top->addLayout(bottom);
    connect(BBOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BBCancel, &QPushButton::clicked, this, &QDialog::reject);

    // ---- aids
    connect(BtnToUpper, &QToolButton::clicked, this, [this] { EditName->setText(NameToUpper(EditName->text())); });
    connect(BtnToLower, &QToolButton::clicked, this, [this] { EditName->setText(NameToLower(EditName->text())); });
    connect(SpeedButton11, &QToolButton::clicked, this, [this] { EditName->setText(NameToCyrillic(EditName->text())); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { EditName_SMALL->setText(EditName->text()); });
    connect(SpeedButtonNewCode, &QToolButton::clicked, this, [this] { NewCode(); });
    connect(SpeedButtonNewGroup, &QToolButton::clicked, this, [this] { ChooseCodeGroup(); });
    // Snap changes the slider itself and so raises this signal again; its FSnapping flag ends the
    // cycle.
    connect(EditFormPos, &QSlider::valueChanged, this, [this] { Snap(); });
    auto* scanner = new TznBarCodeScanerReceiver(this);
    // The code comes by reference, and BarCodeScanned empties it once it has used it.
    scanner->OnBarCode = [this](QString& Code) { BarCodeScanned(Code); };

    resize(620, 520);
    // An error in one step skips the steps after it, so some lists may stay empty. The dialog
    // still opens with a hint, and GetValues and SetValues test GroupsHelper before they use it.
    try {
        // Until the card is laid out the mark may go anywhere; showing it sets the name's width.
        EditFormPos->setRange(0, 100000);
        Pages->setCurrentIndex(0);
        EditName->setFocus();
        IDMInterface* dmi = TznRefElement::DMI();
        EditED->addItem(QString());
        // Takes the first name that is not null, from the short Russian one down to the plain
        // name; "distinct" then merges units that come out the same. The unique_ptr owns the
        // returned data set.
        std::unique_ptr<TClientDataSet> units(dmi->ReadQuery(
            QStringLiteral("select distinct coalesce(smallname_ru,smallname,codename_ru,codename,name) from units order by 1"),
            {}));
        for (units->First(); !units->Eof(); units->Next()) EditED->addItem(units->Fields(0)->AsString());
        // Stands until GetValues puts the card's own unit in its place. It must follow the loop,
        // because adding items to the combo box sets its text.
        EditED->setEditText(QStringLiteral("ШТ"));
        GroupsHelper = new TTreeViewHelperGoodsGroups(ListGoodsGroups, DM() ? DM()->FibDB() : nullptr);
        GroupsHelper->SetUseNull(true);
        GroupsHelper->SetRadioCheck(true);
        GroupsHelper->GenerateList();
        // Both lists start with 0, so that value can be picked even when there is no data module
        // to supply the others.
        QStringList nds{QStringLiteral("0")}, markups{QStringLiteral("0")};
        if (TDM* dm = DM()) {
            QStringList l;
            dm->Enums().GetEnumList(QStringLiteral("NDS"), l);
            nds << l;
            // Emptied so that no VAT rate can be carried over into the markup list.
            l.clear();
            dm->Enums().GetEnumList(QStringLiteral("MAXPERCENT"), l);
            markups << l;
        }
        EditNDS->addItems(nds);
        EditMaxProcent->addItems(markups);
        // The callback gets the producer's element; a null element or one without an ID clears the
        // country instead of leaving that of the previous producer.
        InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject, QString(), [this](TznRefElement* e) {
            EditCountry->setText(e && !e->ID().isEmpty() ? e->AsString(QStringLiteral("name_country")) : QString());
        });
        for (const TableFieldREC& c : dmi->GetFields(QStringLiteral("goods_attributes")))
            if (c.FieldName.trimmed().compare(QLatin1String("BOX"), Qt::CaseInsensitive) == 0 && c.CharacterLength > 0) {
                // Both edits hold values of the same BOX column, so they share its limit. A length
                // of 0 was skipped above, since it would block typing altogether.
                EditBox->setMaxLength(c.CharacterLength);
                EditBoxStorage->setMaxLength(c.CharacterLength);
            }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии окна редактора товара"));
    }
    QApplication::restoreOverrideCursor();
}

// The marked character position, worked out anew from the slider, the font and the current name;
// an empty name gives 0.
int TEditGoodsForm::FormPos() const {
    QFontMetrics m(EditName->font());
    return GoodsPixelsToFormPos(m, EditName->text(), EditFormPos->value());
}

// The name must already be in EditName, as the position is measured on its text.
void TEditGoodsForm::SetFormPos(int Value) {
    QFontMetrics m(EditName->font());
    EditFormPos->setValue(GoodsFormPosToPixels(m, EditName->text(), Value, EditFormPos->maximum()));
    // Called outright because setValue sends no signal when the value stays the same.
    Snap();
}

void TEditGoodsForm::showEvent(QShowEvent* e) {
    // Read before the range changes: narrowing it from 100000 to, say, 470 cuts a slider value of
    // 600 down to 470, and the character position could no longer be found. SetFormPos then places
    // the saved position within the new range.
    const int pos = FormPos();
    QDialog::showEvent(e);
    // The slider gets the width of the name field, so one slider step is one pixel of the name.
    EditFormPos->setRange(0, qMax(10, EditName->width()));
    SetFormPos(pos);
}

// Turns the slider value into a character position, moves that to a word start and writes it back
// as pixels.
void TEditGoodsForm::Snap() {
    if (FSnapping) return;
    FSnapping = true;
    const int p = GoodsSnapFormPos(EditName->text(), FormPos());
    QFontMetrics m(EditName->font());
    // Position 0 needs its own case because GoodsFormPosToPixels returns 2 for it, and the mark
    // would then not rest at the left end.
    EditFormPos->setValue(p == 0 ? 0 : GoodsFormPosToPixels(m, EditName->text(), p, EditFormPos->maximum()));
    FSnapping = false;
}

// Proposes the next code in the series of the current one. The length of the group's prefix tells
// GetNextCodeGoods where that prefix ends.
void TEditGoodsForm::NewCode() {
    QString code = EditCODE->text().trimmed(), prefix;
    if (!code.isEmpty()) {
        TDM* dm = DM();
        // Without a data module the prefix is empty, and a length of 0 is passed on.
        prefix = dm ? TGoodsGroups(dm->FibDB(), dm->Ini()).GetGoodsGroupCodeFromCode(code) : QString();
    } else {
        // An empty field starts from the series "AUTO", with a prefix length of 4.
        code = prefix = QStringLiteral("AUTO");
    }
    EditCODE->setText(GetNextCodeGoods(code, int(prefix.length())));
}

// Asks until a group with a code is chosen or the choice is cancelled. A replacement for
// ChooseGroup must therefore return 0 or a group with a code at some point, or the loop does not
// end.
void TEditGoodsForm::ChooseCodeGroup() {
    for (;;) {
        // An unset hook counts as a cancelled choice and leaves the code as it was.
        const int64_t g = ChooseGroup ? ChooseGroup(this) : 0;
        if (g == 0) return;
        const QString code =
            TznRefElement::AsStringOf(TznRefElement::DMI()->QueryValue(
                                          QStringLiteral("select code from goods_groups where id = :id"), {Variant(g)}))
                .trimmed();
        if (!code.isEmpty()) {
            // The field now holds the bare group code; NewCode can go on from it to a code for the
            // item.
            EditCODE->setText(code);
            return;
        }
        CreateHintW(QStringLiteral("Нужно выбрать символьный код"));
    }
}

void TEditGoodsForm::FillMNNList() {
    // Items already there mean the list has been read. After a failed or empty read the count is
    // still 0, so the next drop-down tries again.
    if (EditMNN->count() > 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Adding the first item makes it current and overwrites the edit text, so the typed or loaded
    // value is kept here and put back after the loop, also when the query fails.
    const QString text = EditMNN->currentText();
    try {
        std::unique_ptr<TClientDataSet> ds(TznRefElement::DMI()->ReadQuery(
            QStringLiteral("select distinct mnn from goods where mnn is not null order by upper(mnn)"), {}));
        for (ds->First(); !ds->Eof(); ds->Next()) EditMNN->addItem(ds->Fields(0)->AsString());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    EditMNN->setEditText(text);
    QApplication::restoreOverrideCursor();
}

void TEditGoodsForm::BarCodeScanned(QString& Code) {
    // A blank code is left as it came, with neither the field nor the page changed.
    if (Code.trimmed().isEmpty()) return;
    EditBarcode->setText(Code);
    // The page is found by its caption, which must match the one given in the constructor;
    // otherwise the barcode is filled in but its page is not brought forward.
    for (int i = 0; i < Pages->count(); ++i)
        if (Pages->tabText(i) == QStringLiteral("Производитель")) Pages->setCurrentIndex(i);
    // Changes the caller's string, which marks the code as used here.
    Code.clear();
}

// Loads the card from E into the widgets. IsInserting matters just for the VAT rate; whether
// groups and attributes are read depends on the card having an id.
void TEditGoodsForm::GetValues(TznRefElement* E, bool IsInserting, bool Detail) {
    Q_UNUSED(Detail);
    // Limits are taken from the table's own column lengths and set before the texts, so typed
    // values fit their columns.
    for (const TableFieldREC& c : TznRefElement::DMI()->GetFields(QStringLiteral("GOODS"))) {
        const QString n = c.FieldName.trimmed().toUpper();
        QLineEdit* e = n == "CODE" ? EditCODE : n == "BARCODE" ? EditBarcode : n == "NAME" ? EditName
                       : n == "NAME_ENGLISH" ? EditNameEng : n == "NAME_SMALL" ? EditName_SMALL
                       : n == "VCODE" ? EditVCode : n == "CODE_FLOAT" ? EditCODE_FLOAT : nullptr;
        // A column without a character length reports no usable limit, and a maximum of 0 would
        // forbid any input.
        if (e && c.CharacterLength > 0) e->setMaxLength(c.CharacterLength);
        if (n == "MNN" && c.CharacterLength > 0 && EditMNN->lineEdit()) EditMNN->lineEdit()->setMaxLength(c.CharacterLength);
    }
    EditCODE->setText(Text(E, "CODE"));
    EditBarcode->setText(Text(E, "BARCODE"));
    EditName->setText(Text(E, "NAME"));
    EditNameEng->setText(Text(E, "name_english"));
    EditMNN->setEditText(Text(E, "mnn"));
    EditName_SMALL->setText(Text(E, "name_small"));
    EditVCode->setText(Text(E, "VCODE"));
    EditInfo->setPlainText(Text(E, "Info"));
    // Must come after the name has been set, as the mark is placed by measuring that text.
    SetFormPos(int(std::lround(E->AsDouble(QStringLiteral("FormPos")))));
    // -1 stands for "no default rate"; a configured rate of 0 is valid and is used for a new card.
    int ndsOut = -1;
    if (TDM* dm = DM())
        if (dm->Ini()) ndsOut = dm->Ini()->NDSValueOut();
    EditNDS->setEditText(IsInserting && ndsOut >= 0 ? QString::number(ndsOut) : Text(E, "NDS"));
    EditED->setEditText(Text(E, "units"));
    // 0 is shown as an empty field, and SetValues turns an empty field into 1.
    const int em = int(std::lround(E->AsDouble(QStringLiteral("place_cap"))));
    const int dn = int(std::lround(E->AsDouble(QStringLiteral("dnmr"))));
    EditEm->setText(em == 0 ? QString() : QString::number(em));
    EditDivNum->setText(dn == 0 ? QString() : QString::number(dn));
    if (TznRefElement* p = GetElement(EditProducer)) p->SetID(Text(E, "id_producers"));
    CheckIsLiveNeed->setChecked(Flag(E, "isliveneed"));
    CheckIsNarcotic->setChecked(Flag(E, "isnarcotic"));
    CheckIsRecepted->setChecked(Flag(E, "isrecepted"));
    CheckIsNeedRecept->setChecked(Flag(E, "isneedrecept"));
    CheckIsPril->setChecked(Flag(E, "ispril"));
    CheckIsProtocol->setChecked(Flag(E, "isprotocol"));
    CheckIsPartial_Discount->setChecked(Flag(E, "ispartial_discount"));
    CheckNeedProducerInPreq->setChecked(Flag(E, "need_producer_in_preq"));
    CheckIsFloatBarCODE->setChecked(Flag(E, "IsFloatBarcode"));
    EditCODE_FLOAT->setText(Text(E, "CODE_FLOAT"));
    EditMaxProcent->setEditText(Text(E, "maxpercent"));
    // Null and 0 differ here: null means no limit and shows as empty, while 0 forbids discounts
    // and must be visible. ShowNumber would hide that difference.
    EditMaxDiscount->setText(E->IsNull(QStringLiteral("maxdiscount"))
                                 ? QString()
                                 : QString::number(std::lround(E->AsDouble(QStringLiteral("maxdiscount")))));
    // The sense is turned round: the card stores "disabled", the box shows "active". SetValues
    // turns it back.
    CheckIsEnabled->setChecked(E->AsInteger(QStringLiteral("isdisabled")) == 0);
    EditArticle->setText(Text(E, "article"));
    EditLitres->setText(ShowNumber(E->AsDouble(QStringLiteral("litres")), 3));
    EditAlcohol->setText(ShowNumber(E->AsDouble(QStringLiteral("alcohol")), 3));
    EditExcise->setText(ShowNumber(E->AsDouble(QStringLiteral("excise")), 2));
    EditTag1162->setText(Text(E, "tag1162"));
    CheckIsPrecursor->setChecked(Flag(E, "isprecursor"));
    const int boxType = int(std::lround(E->AsDouble(QStringLiteral("box_type"))));
    // Accepts 0 to 2, the indexes of the three items. Any other number leaves the current item in
    // place and shows a hint.
    if (boxType >= 0 && boxType < EditNNBox_Type->count()) EditNNBox_Type->setCurrentIndex(boxType);
    else
        CreateHintW(QStringLiteral("Не могу установить значение для типа выкладки.\rТип выкладки установлен по-умолчанию"));

    IDMInterface* dmi = TznRefElement::DMI();
    const QString id = Text(E, "id");
    if (GroupsHelper) {
        // Unchecks everything first, so groups checked for an earlier card do not stay on this
        // one.
        GroupsHelper->SetCheckedAll(false);
        if (!id.isEmpty()) {
            // Returns the group IDs as one text, such as "12,57", which the loop below splits into
            // 12 and 57. Groups without a category are left out.
            const QString list = TznRefElement::AsStringOf(dmi->QueryValue(
                QStringLiteral("select list(gg.id) from goods_groups_ref ggr join goods_groups gg on ggr.id_goods_groups "
                               "= gg.id where ggr.id_goods = :ID and gg.id_goods_groups_cat is not null"),
                {Variant(GoodsGuiToID(id))}));
            for (const QString& part : list.split(u',', Qt::SkipEmptyParts))
                if (const int64_t g = GoodsGuiToID(part)) GroupsHelper->SetChecked(true, g);
        }
    }
    // 0 means that no storage is given. The value is kept because SetValues decides by it whether
    // to pass on the storage column.
    FStorage = E->GetParam(QStringLiteral("ID_STORAGE")).ToInt64();
    LabNameStorage->setText(FStorage != 0 ? TznRefElement::AsStringOf(dmi->QueryValue(
                                                QStringLiteral("select name from orgs where id = :id"), {Variant(FStorage)}))
                                          : QString());
    // Shows one goods_attributes row in the given set of fields, so the same code serves the
    // common and the storage column.
    auto fill = [&](const QString& SQL, const TVariantDynArray& Values, QLineEdit* Box, QLineEdit* MinQ, QLineEdit* MinP,
                    QLineEdit* MaxP, QCheckBox* Req, QLineEdit* Lot, QLineEdit* LotStart) {
        std::unique_ptr<TClientDataSet> a(dmi->ReadQuery(SQL, Values));
        // Without a row the fields keep what they hold; a null column below is treated the same
        // way.
        if (a->IsEmpty()) return;
        auto set = [&](QLineEdit* Edit, const char* Name, bool Price) {
            TField* fld = a->FieldByName(QString::fromLatin1(Name));
            if (fld->IsNull()) return;
            // Prices get two decimals and a 0 shows as empty; other values are shown as stored, so
            // a minimum quantity of 0 stays visible.
            Edit->setText(Price ? ShowNumber(fld->AsFloat(), 2) : fld->AsString().trimmed());
        };
        set(Box, "BOX", false);
        set(MinQ, "MIN_QUANTITY", false);
        set(MinP, "MIN_PRICE", true);
        set(MaxP, "MAX_PRICE", true);
        set(Lot, "MIN_LOT", false);
        set(LotStart, "MIN_LOT_START", false);
        Req->setChecked(a->FieldByName(QStringLiteral("ISREQUIRED"))->AsInteger() != 0);
    };
    // A card without an id has no attribute rows to read. The row with a null id_storage holds the
    // common values, and the second query fetches those of FStorage.
    if (!id.isEmpty()) {
        fill(QStringLiteral("select * from goods_attributes where id_goods = :ID_GOODS and id_storage is null"),
             {Variant(GoodsGuiToID(id))}, EditBox, EditMinQuantity, EditMinPrice, EditMaxPrice, CheckIsRequired, EditMinLot,
             EditMinLotStart);
        if (FStorage != 0)
            fill(QStringLiteral("select * from goods_attributes where id_goods = :ID_GOODS and id_storage = :ID_STORAGE"),
                 {Variant(GoodsGuiToID(id)), Variant(FStorage)}, EditBoxStorage, EditMinQuantityStorage, EditMinPriceStorage,
                 EditMaxPriceStorage, CheckIsRequiredStorage, EditMinLotStorage, EditMinLotStartStorage);
    }
    // The storage column can be edited just when there is a storage to save it for. The casts give
    // edits and check boxes the one type that the list needs.
    for (QWidget* w : {static_cast<QWidget*>(EditBoxStorage), static_cast<QWidget*>(EditMinQuantityStorage),
                       static_cast<QWidget*>(EditMinPriceStorage), static_cast<QWidget*>(EditMaxPriceStorage),
                       static_cast<QWidget*>(CheckIsRequiredStorage), static_cast<QWidget*>(EditMinLotStorage),
                       static_cast<QWidget*>(EditMinLotStartStorage)})
        w->setEnabled(FStorage != 0);
    EditID->setText(id);
}

// Copies the widgets into E, the reverse of GetValues. It may throw EConvertError, in which case E
// has not been touched.
void TEditGoodsForm::SetValues(TznRefElement* E, bool IsInserting, bool Detail) {
    Q_UNUSED(IsInserting);
    Q_UNUSED(Detail);
    // Conversions first, so that a bad number stores nothing.
    const int nds = GoodsCardInteger(EditNDS->currentText());
    const int maxPercent = GoodsCardInteger(EditMaxProcent->currentText());
    const Variant minQ = IntOrNull(EditMinQuantity), lot = IntOrNull(EditMinLot), lotStart = IntOrNull(EditMinLotStart);
    // Converted even when there is no storage; the results are then dropped in favour of nulls
    // near the end.
    const Variant minQS = IntOrNull(EditMinQuantityStorage), lotS = IntOrNull(EditMinLotStorage),
                  lotStartS = IntOrNull(EditMinLotStartStorage);
    const QString maxDiscount = EditMaxDiscount->text().trimmed();
    // Stored as zero or negative whichever sign was typed: 15 and -15 both give -15, and 0 stays
    // 0. An empty field gives null, meaning no limit.
    const Variant maxDiscountValue =
        maxDiscount.isEmpty() ? Variant() : Variant(-std::abs(GoodsCardInteger(maxDiscount)));
    auto set = [E](const char* Name, const Variant& V) { E->SetValue(QString::fromLatin1(Name), V); };
    set("NAME", Variant(EditName->text()));
    set("Name_English", EmptyToNull(EditNameEng->text()));
    set("Name_SMALL", EmptyToNull(EditName_SMALL->text()));
    set("mnn", EmptyToNull(EditMNN->currentText()));
    set("VCODE", EmptyToNull(EditVCode->text()));
    set("info", EmptyToNull(EditInfo->toPlainText()));
    set("FormPos", Variant(FormPos()));
    set("NDS", Variant(nds));
    set("units", EmptyToNull(EditED->currentText()));
    // toInt gives 0 for empty text, and anything below 1 is stored as 1, so neither number reaches
    // the card as 0 or negative.
    const int em = EditEm->text().trimmed().toInt(), dn = EditDivNum->text().trimmed().toInt();
    set("place_cap", Variant(em > 0 ? em : 1));
    set("dnmr", Variant(dn > 0 ? dn : 1));
    set("isliveneed", Variant(CheckIsLiveNeed->isChecked() ? 1 : 0));
    set("isnarcotic", Variant(CheckIsNarcotic->isChecked() ? 1 : 0));
    set("isrecepted", Variant(CheckIsRecepted->isChecked() ? 1 : 0));
    set("isneedrecept", Variant(CheckIsNeedRecept->isChecked() ? 1 : 0));
    set("isprotocol", Variant(CheckIsProtocol->isChecked() ? 1 : 0));
    set("need_producer_in_preq", Variant(CheckNeedProducerInPreq->isChecked() ? 1 : 0));
    set("isfloatbarcode", Variant(CheckIsFloatBarCODE->isChecked() ? 1 : 0));
    set("CODE_FLOAT", EmptyToNull(EditCODE_FLOAT->text()));
    set("ispartial_discount", Variant(CheckIsPartial_Discount->isChecked() ? 1 : 0));
    set("ispril", Variant(CheckIsPril->isChecked() ? 1 : 0));
    set("isdisabled", Variant(CheckIsEnabled->isChecked() ? 0 : 1));
    TznRefElement* p = GetElement(EditProducer);
    // 0 stands for no chosen producer and is stored as null rather than as an ID.
    const int64_t producer = p ? GoodsGuiToID(p->ID()) : 0;
    set("id_producers", producer == 0 ? Variant() : Variant(producer));
    set("BARCODE", EmptyToNull(EditBarcode->text()));
    set("maxpercent", Variant(maxPercent));
    set("maxdiscount", maxDiscountValue);
    set("box_type", EditNNBox_Type->currentIndex() <= 0 ? Variant() : Variant(EditNNBox_Type->currentIndex()));
    // The code is made unique inside the save's transaction (the element's OnBeforeWrite).
    set("CODE", Variant(EditCODE->text().trimmed()));
    for (const auto& [name, edit] : {std::pair<const char*, QLineEdit*>{"litres", EditLitres}, {"alcohol", EditAlcohol},
                                     {"excise", EditExcise}}) {
        // Empty and 0 both become null, which matches GetValues showing a 0 as an empty field;
        // "0,5" is stored as 0.5.
        const double v = Number(edit->text());
        set(name, v == 0 ? Variant() : Variant(v));
    }
    set("tag1162", EmptyToNull(EditTag1162->text()));
    set("IsPrecursor", Variant(CheckIsPrecursor->isChecked() ? 1 : 0));
    set("id", EmptyToNull(EditID->text()));
    // Builds the same comma-separated form that GetValues splits, for example "12,57". With
    // nothing checked the value is an empty string, not null.
    QStringList groups;
    if (GroupsHelper)
        for (qint64 g : GroupsHelper->GetCheckedIDsArr())
            if (g > 0) groups << QString::number(g);
    set("list_goods_groups", Variant(groups.join(u',')));
    set("article", EmptyToNull(EditArticle->text()));
    set("GA_BOX", EmptyToNull(EditBox->text().trimmed()));
    set("GA_MIN_QUANTITY", minQ);
    set("GA_MIN_PRICE", NumberOrNull(EditMinPrice));
    set("GA_MAX_PRICE", NumberOrNull(EditMaxPrice));
    set("GA_ISREQUIRED", Variant(CheckIsRequired->isChecked() ? 1 : 0));
    set("GA_MIN_LOT", lot);
    set("GA_MIN_LOT_START", lotStart);
    // Without a storage all the values ending in _STORAGE are set to null, whatever their disabled
    // fields still show.
    const bool s = FStorage != 0;
    set("GA_BOX_STORAGE", s ? EmptyToNull(EditBoxStorage->text().trimmed()) : Variant());
    set("GA_MIN_QUANTITY_STORAGE", s ? minQS : Variant());
    set("GA_MIN_PRICE_STORAGE", s ? NumberOrNull(EditMinPriceStorage) : Variant());
    set("GA_MAX_PRICE_STORAGE", s ? NumberOrNull(EditMaxPriceStorage) : Variant());
    set("GA_ISREQUIRED_STORAGE", s ? Variant(CheckIsRequiredStorage->isChecked() ? 1 : 0) : Variant());
    set("GA_MIN_LOT_STORAGE", s ? lotS : Variant());
    set("GA_MIN_LOT_START_STORAGE", s ? lotStartS : Variant());
}

// Makes the dialog available under its class name, so it can be created without including its
// header.
void RegisterEditGoodsForm() {
    RegisterProjectForm(QStringLiteral("TEditGoodsForm"), [](QObject* owner) -> QObject* {
        QWidget* parent = qobject_cast<QWidget*>(owner);
        // window() makes the top-level window the parent even if the owner is a widget deep inside
        // it. An owner that is null or not a widget gives a dialog without a parent, which its
        // creator must then delete.
        return new TEditGoodsForm(parent ? parent->window() : nullptr);
    });
}
