/*
 * Provides the windows of the goods groups directory: the group card, the editor of a markup row,
 * the list by category with its detail grid, and the dialogs for picking groups or storages and
 * for changing goods in bulk. The cards move data between an element and their controls with
 * GetValues and SetValues, while accept holds back a wrong choice. In the list, the category box
 * drives the query filter and the category given to new groups. Bulk work collects its input in a
 * modal dialog, then runs through RunStoppable and reports the counts. RegisterGoodsGroupsForms
 * makes the forms available by name.
 */
#include "refbooks/gui/GoodsGroupsForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/IniControls.h"
#include "core/gui/MessageForms.h"
#include "db/znDBUnify.h"
#include "gridviews/FormSaver.h"
#include "gridviews/IDArray.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/GoodsGroupTools.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/CodeBoxes.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/DocReasonsForms.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <memory>

namespace {
// Captions are UTF-8 literals, unlike the object names, which are plain Latin-1.
QString Txt(const char* s) { return QString::fromUtf8(s); }

// Throws instead of returning null when there is no data module, so callers need no check of their
// own but should call it inside a try block, as the bulk operations here do.
TFbDatabase* MainDB() {
    IDMFibInterface* fib = GetDMFibInterface();
    if (!fib) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    return fib->GetFibDB();
}

// Gives the length of a column, or 0 if the module or the column is missing or the read fails.
// Callers set a limit only for a result above 0, so 0 means the edit keeps its own limit.
int ColumnLength(const QString& Table, const QString& Column) {
    try {
        if (IDMInterface* dm = GetDMInterface())
            for (const TableFieldREC& c : dm->GetFields(Table))
                if (c.FieldName.trimmed().compare(Column, Qt::CaseInsensitive) == 0) return c.CharacterLength;
    } catch (const Exception&) {
    }
    return 0;
}

QLineEdit* NewEdit(QWidget* P, const char* Name) {
    auto* e = new QLineEdit(P);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

QCheckBox* NewCheck(QWidget* P, const char* Name, const char* Caption) {
    auto* c = new QCheckBox(Txt(Caption), P);
    c->setObjectName(QString::fromLatin1(Name));
    return c;
}

// No colour is stored as NULL. SetColor makes the opposite step, so a group without a colour comes
// back from the card unchanged.
Variant ColorValue(const TColorBox* Box) {
    const TColor c = Box->Selected();
    return c == clNone ? Variant::Null() : Variant(int(c));
}

// Reads the number as a double before making the colour, so the column may have any numeric type.
void SetColor(TColorBox* Box, const Variant& V) {
    Box->SetSelected(V.IsEmptyOrNull() ? clNone : TColor(TznRefElement::AsDoubleOf(V)));
}

// The settings section shared by accept, which saves the last markup row, and RestoreLast, which
// reads it.
const QString kAttribSection = QStringLiteral("Tk5EditGoodsGroupsAttribForm");
}  // namespace

// ---- the group card

TEditGoodsGroupsForm::TEditGoodsGroupsForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TEditGoodsGroupsForm"));
    setWindowTitle(QStringLiteral("Группа товаров"));
    auto* top = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    top->addLayout(f);
    EditName = NewEdit(this, "EditName");
    EditCode = NewEdit(this, "EditCode");
    EditColor = new TColorBox(this);
    EditColor->setObjectName(QStringLiteral("EditColor"));
    EditColorFont = new TColorBox(this);
    EditColorFont->setObjectName(QStringLiteral("EditColorFont"));
    EditNDS = NewEdit(this, "EditNDS");
    // The VAT rate takes whole numbers, as SetValues stores it as an integer; the three percent
    // fields below accept fractions.
    SetWholeNumberField(EditNDS);
    EditMaxPercent = NewEdit(this, "EditMaxPercent");
    EditPercent = NewEdit(this, "EditPercent");
    EditPercent1 = NewEdit(this, "EditPercent1");
    for (QLineEdit* e : {EditMaxPercent, EditPercent, EditPercent1}) SetNumberField(e);
    EditID = NewEdit(this, "EditID");
    EditID->setMaxLength(10);
    // The key is shown for information. SetValues passes it back to the element, so it must not be
    // editable.
    EditID->setReadOnly(true);
    CheckActive = NewCheck(this, "CheckActive", "Код активен");
    CheckMDLP = NewCheck(this, "CheckMDLP", "Работает с МДЛП");
    CheckGisMTCheck = NewCheck(this, "CheckGisMTCheck", "Активирован разрешительный режим");
    CheckNeedIsMarking = NewCheck(this, "CheckNeedIsMarking",
                                  "Считается маркируемым только при наличии метки поставщика о маркировке");
    CheckEgais = NewCheck(this, "CheckEgais", "Активен в ЕГАИС");
    CheckEgaisBeer = NewCheck(this, "CheckEgaisBeer", "Активен в ЕГАИС (пиво)");
    CheckBlockNotOwner = NewCheck(this, "CheckBlockNotOwner",
                                  "Разрешительный режим: запретить в чеках розницы продажи марок, не принадлежащих нам");
    EditGisMTGroup = new QComboBox(this);
    EditGisMTGroup->setObjectName(QStringLiteral("EditGisMTGroup"));
    EditGisMTCode = NewEdit(this, "EditGisMTCode");
    EditGisMTCode->setReadOnly(true);
    EditGisMTCode->setMaximumWidth(120);
    // The code field follows the chosen group. The signal comes only when the index changes, which
    // is why GetValues also sets the code by itself.
    connect(EditGisMTGroup, &QComboBox::currentIndexChanged, this,
            [this] { EditGisMTCode->setText(CodeBoxCode(EditGisMTGroup)); });

    f->addRow(QStringLiteral("Наименование:"), EditName);
    f->addRow(QStringLiteral("Символьный код:"), EditCode);
    f->addRow(QStringLiteral("Цвет фона:"), EditColor);
    f->addRow(QStringLiteral("Цвет шрифта:"), EditColorFont);
    f->addRow(QStringLiteral("Ставка НДС:"), EditNDS);
    f->addRow(QStringLiteral("Макс. % наценки:"), EditMaxPercent);
    f->addRow(QStringLiteral("% наценки:"), EditPercent);
    f->addRow(QStringLiteral("% нац.1:"), EditPercent1);
    f->addRow(QString(), CheckActive);
    auto* marks = new QGroupBox(QStringLiteral("Маркировка"), this);
    auto* ml = new QVBoxLayout(marks);
    for (QCheckBox* c : {CheckMDLP, CheckEgais, CheckEgaisBeer, CheckNeedIsMarking}) ml->addWidget(c);
    auto* gis = new QHBoxLayout;
    gis->addWidget(new QLabel(QStringLiteral("Товарная группа ГИС МТ:"), marks));
    gis->addWidget(EditGisMTGroup, 1);
    gis->addWidget(EditGisMTCode);
    ml->addLayout(gis);
    ml->addWidget(CheckGisMTCheck);
    ml->addWidget(CheckBlockNotOwner);
    top->addWidget(marks);
    auto* idRow = new QFormLayout;
    idRow->addRow(QStringLiteral("ID:"), EditID);
    top->addLayout(idRow);
    top->addWidget(OkCancel(this));
    FillCodeBox(EditGisMTGroup, GisMtProductGroupItems(), QString());
    resize(560, 520);
}

// Loads the card. The category of the element decides whether the group may have a symbolic code;
// an element of another class counts as category 0, and there the code can be edited.
void TEditGoodsGroupsForm::GetValues(TznRefElement* El, bool, bool) {
    auto* g = qobject_cast<Tk5RefElementGoodsGroups*>(El);
    const int64_t cat = g ? g->IDGoodsGroupsCat() : 0;
    EditName->setText(El->AsString(QStringLiteral("NAME")));
    // Setting the limit after the text cuts a longer name to the column's length, so that saving
    // cannot overflow the column.
    if (int len = ColumnLength(QStringLiteral("GOODS_GROUPS"), QStringLiteral("NAME")); len > 0) EditName->setMaxLength(len);
    SetColor(EditColor, El->GetValue(QStringLiteral("COLOR")));
    SetColor(EditColorFont, El->GetValue(QStringLiteral("COLOR_FONT")));
    if (cat == 0) {
        EditCode->setEnabled(true);
        EditCode->setText(El->AsString(QStringLiteral("CODE")));
        if (int len = ColumnLength(QStringLiteral("GOODS_GROUPS"), QStringLiteral("CODE")); len > 0) EditCode->setMaxLength(len);
    } else {
        // Groups inside a category have no symbolic code. The field is cleared as well as
        // disabled, so that SetValues finds it empty and writes NULL.
        EditCode->setEnabled(false);
        EditCode->clear();
    }
    SetNumberFieldValue(EditMaxPercent, El->GetValue(QStringLiteral("MAX_PERCENT")));
    SetNumberFieldValue(EditPercent, El->GetValue(QStringLiteral("PRICE_PERCENT")));
    SetNumberFieldValue(EditPercent1, El->GetValue(QStringLiteral("PRICE_PERCENT1")));
    SetNumberFieldValue(EditNDS, El->GetValue(QStringLiteral("NDS")), true);
    // The column holds the opposite of the check box: 0 means active.
    CheckActive->setChecked(El->AsInteger(QStringLiteral("ISDISABLED")) == 0);
    CheckMDLP->setChecked(El->AsBool(QStringLiteral("IS_MDLP")));
    CheckGisMTCheck->setChecked(El->AsBool(QStringLiteral("GISMT_CHECK")));
    CheckNeedIsMarking->setChecked(El->AsBool(QStringLiteral("NEED_ISMARKING")));
    CheckEgais->setChecked(El->AsBool(QStringLiteral("IS_EGAIS")));
    CheckEgaisBeer->setChecked(El->AsBool(QStringLiteral("IS_EGAIS_BEER")));
    CheckBlockNotOwner->setChecked(El->AsBool(QStringLiteral("GISMT_BLOCK_NOTOWNER")));
    FillCodeBox(EditGisMTGroup, GisMtProductGroupItems(), El->AsString(QStringLiteral("GISMT_GROUP")).trimmed());
    // If the group loaded has the same index as before, the box sends no signal, and the code
    // field would keep its old text without this line.
    EditGisMTCode->setText(CodeBoxCode(EditGisMTGroup));
    EditID->setText(El->AsString(QStringLiteral("ID")));
}

// Writes the card to the element after checking the code against the category.
void TEditGoodsGroupsForm::SetValues(TznRefElement* El, bool, bool) {
    auto* g = qobject_cast<Tk5RefElementGoodsGroups*>(El);
    const int64_t cat = g ? g->IDGoodsGroupsCat() : 0;
    const QString code = EditCode->text().trimmed();
    const QString error = GoodsGroupCodeError(cat, code);
    // The check comes before the first SetValue, so a rejected code leaves the element untouched.
    if (!error.isEmpty()) throw Exception(error);
    // Category 0 exists just in memory; in the table it is NULL, which the list's filter relies
    // on.
    El->SetValue(QStringLiteral("ID_GOODS_GROUPS_CAT"), cat == 0 ? Variant::Null() : Variant(cat));
    El->SetValue(QStringLiteral("NAME"), Variant(EditName->text()));
    El->SetValue(QStringLiteral("CODE"), code.isEmpty() ? Variant::Null() : Variant(code));
    const Variant nds = NumberFieldValue(EditNDS);
    // NULL is kept as it is, because an unset rate differs from a rate of 0. A number is stored as
    // an integer, so 20.0 becomes 20.
    El->SetValue(QStringLiteral("NDS"), nds.IsNull() ? nds : Variant(int(nds.ToDouble())));
    El->SetValue(QStringLiteral("MAX_PERCENT"), NumberFieldValue(EditMaxPercent));
    El->SetValue(QStringLiteral("PRICE_PERCENT"), NumberFieldValue(EditPercent));
    El->SetValue(QStringLiteral("PRICE_PERCENT1"), NumberFieldValue(EditPercent1));
    El->SetValue(QStringLiteral("COLOR"), ColorValue(EditColor));
    El->SetValue(QStringLiteral("COLOR_FONT"), ColorValue(EditColorFont));
    El->SetValue(QStringLiteral("ISDISABLED"), Variant(CheckActive->isChecked() ? 0 : 1));
    const std::pair<const char*, QCheckBox*> flags[] = {
        {"IS_MDLP", CheckMDLP},         {"GISMT_CHECK", CheckGisMTCheck},     {"NEED_ISMARKING", CheckNeedIsMarking},
        {"IS_EGAIS", CheckEgais},       {"IS_EGAIS_BEER", CheckEgaisBeer}, {"GISMT_BLOCK_NOTOWNER", CheckBlockNotOwner}};
    // Unchecked boxes are written as 0 and not NULL, so saving the card settles flags that had no
    // value.
    for (const auto& [col, box] : flags) El->SetValue(QString::fromLatin1(col), Variant(box->isChecked() ? 1 : 0));
    const QString gis = CodeBoxCode(EditGisMTGroup);
    El->SetValue(QStringLiteral("GISMT_GROUP"), gis.isEmpty() ? Variant::Null() : Variant(gis));
    const QString id = EditID->text().trimmed();
    El->SetValue(QStringLiteral("ID"), id.isEmpty() ? Variant::Null() : Variant(id));
}

// Keeps the dialog open with a hint when the marking settings put the group into two or more
// systems at once. A count of 0 or 1 passes.
void TEditGoodsGroupsForm::accept() {
    if (GoodsGroupMembershipCount(CheckMDLP->isChecked(), CheckEgais->isChecked(), CheckEgaisBeer->isChecked(),
                                  CodeBoxCode(EditGisMTGroup)) >= 2) {
        CreateHintW(QString::fromUtf8(kGoodsGroupTwoMemberships));
        return;
    }
    QDialog::accept();
}

// ---- the markup row editor

Tk5EditGoodsGroupsAttribForm::Tk5EditGoodsGroupsAttribForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("Tk5EditGoodsGroupsAttribForm"));
    setWindowTitle(QStringLiteral("Редактор процентов нац."));
    auto* top = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    ActionRestore = bar->addAction(QStringLiteral("Восстановить"));
    ActionRestore->setObjectName(QStringLiteral("ActionRestore"));
    ActionRestore->setToolTip(QStringLiteral("Восстановить последний набор свойств"));
    connect(ActionRestore, &QAction::triggered, this, [this] { RestoreLast(); });
    top->addWidget(bar);
    auto* f = new QFormLayout;
    top->addLayout(f);
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    // The filter limits the choice to organisations that are storages.
    InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("filterisstorage"));
    EditMaxPrice = NewEdit(this, "EditMaxPrice");
    EditPercent = NewEdit(this, "EditPercent");
    EditPercentDiscount = NewEdit(this, "EditPercentDiscount");
    EditPercent1 = NewEdit(this, "EditPercent1");
    EditPercentDiscount1 = NewEdit(this, "EditPercentDiscount1");
    for (QLineEdit* e : {EditMaxPrice, EditPercent, EditPercentDiscount, EditPercent1, EditPercentDiscount1}) SetNumberField(e);
    f->addRow(QStringLiteral("Склад:"), EditStorage);
    f->addRow(QStringLiteral("макс.цена\nдиапазона"), EditMaxPrice);
    f->addRow(QStringLiteral("% наценки"), EditPercent);
    f->addRow(QStringLiteral("отклонение\nот основного\n% наценки"), EditPercentDiscount);
    f->addRow(QStringLiteral("% нац.1"), EditPercent1);
    f->addRow(QStringLiteral("отклонение"), EditPercentDiscount1);
    top->addWidget(OkCancel(this));
    setMinimumWidth(420);
}

// Loads the row from the detail part of the element, so the Detail variants of the accessors are
// used throughout.
void Tk5EditGoodsGroupsAttribForm::GetValues(TznRefElement* El, bool, bool) {
    TznRefElement* st = GetElement(EditStorage);
    const Variant storage = El->GetValueDetail(QStringLiteral("ID_STORAGE"));
    // Setting an empty ID clears a storage left from an earlier row.
    if (st) st->SetID(storage.IsEmptyOrNull() ? QString() : TznRefElement::AsStringOf(storage));
    const double band = El->DetailAsDouble(QStringLiteral("MAX_PRICE"));
    // A band limit of 0 is shown as an empty field, and SetValues turns an empty field back into
    // 0.0. The percents differ: there NULL and 0 stay apart.
    SetNumberFieldValue(EditMaxPrice, band == 0 ? Variant::Null() : Variant(band));
    SetNumberFieldValue(EditPercent, El->GetValueDetail(QStringLiteral("PRICE_PERCENT")));
    SetNumberFieldValue(EditPercentDiscount, El->GetValueDetail(QStringLiteral("PRICE_PERCENT_DISCOUNT")));
    SetNumberFieldValue(EditPercent1, El->GetValueDetail(QStringLiteral("PRICE_PERCENT1")));
    SetNumberFieldValue(EditPercentDiscount1, El->GetValueDetail(QStringLiteral("PRICE_PERCENT_DISCOUNT1")));
}

void Tk5EditGoodsGroupsAttribForm::SetValues(TznRefElement* El, bool, bool) {
    TznRefElement* st = GetElement(EditStorage);
    // Text typed without choosing a row clears the choice, so such an entry is saved as no
    // storage.
    const int64_t storage = st ? TznRefElement::IDToInt(st->ID().trimmed()) : 0;
    El->SetValueDetail(QStringLiteral("ID_STORAGE"), storage == 0 ? Variant::Null() : Variant(storage));
    const Variant band = NumberFieldValue(EditMaxPrice);
    // MAX_PRICE is never written as NULL here; a row without a limit has 0.0.
    El->SetValueDetail(QStringLiteral("MAX_PRICE"), band.IsNull() ? Variant(0.0) : band);
    El->SetValueDetail(QStringLiteral("PRICE_PERCENT"), NumberFieldValue(EditPercent));
    El->SetValueDetail(QStringLiteral("PRICE_PERCENT_DISCOUNT"), NumberFieldValue(EditPercentDiscount));
    El->SetValueDetail(QStringLiteral("PRICE_PERCENT1"), NumberFieldValue(EditPercent1));
    El->SetValueDetail(QStringLiteral("PRICE_PERCENT_DISCOUNT1"), NumberFieldValue(EditPercentDiscount1));
}

// Remembers the entered values for the Restore button before closing. Cancelling does not come
// through here, so it leaves the remembered set alone.
void Tk5EditGoodsGroupsAttribForm::accept() {
    if (TAppIniFile* ini = AppIniFile()) {
        TznRefElement* st = GetElement(EditStorage);
        ini->WriteInteger(kAttribSection, QStringLiteral("saveeditstorage"), int(st ? TznRefElement::IDToInt(st->ID()) : 0));
        // The settings cannot hold NULL, so an empty field is saved as 0, and RestoreLast shows 0
        // as an empty field.
        auto num = [](QLineEdit* e) { return NumberFieldValue(e).IsNull() ? 0.0 : NumberFieldValue(e).ToDouble(); };
        ini->WriteFloat(kAttribSection, QStringLiteral("savemaxprice"), num(EditMaxPrice));
        ini->WriteFloat(kAttribSection, QStringLiteral("saveperc"), num(EditPercent));
        ini->WriteFloat(kAttribSection, QStringLiteral("savepercdisc"), num(EditPercentDiscount));
    }
    QDialog::accept();
}

// Puts the remembered values into the controls. Nothing reaches the element until SetValues runs,
// so the user can still cancel.
void Tk5EditGoodsGroupsAttribForm::RestoreLast() {
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    TznRefElement* st = GetElement(EditStorage);
    // The current storage is the default, so a missing key leaves the choice as it is. A saved 0
    // does clear it.
    const int storage = ini->ReadInteger(kAttribSection, QStringLiteral("saveeditstorage"),
                                         int(st ? TznRefElement::IDToInt(st->ID()) : 0));
    if (st) st->SetID(storage == 0 ? QString() : QString::number(storage));
    auto restore = [&](QLineEdit* e, const char* key) {
        const Variant cur = NumberFieldValue(e);
        // The field's present value is the default for a missing key. For example, with 15 in the
        // field and no key it stays 15; with a saved 0 it becomes empty, and an entered 0 comes
        // back empty too.
        const double v = ini->ReadFloat(kAttribSection, QString::fromLatin1(key), cur.IsNull() ? 0.0 : cur.ToDouble());
        SetNumberFieldValue(e, v == 0 ? Variant::Null() : Variant(v));
    };
    restore(EditMaxPrice, "savemaxprice");
    restore(EditPercent, "saveperc");
    restore(EditPercentDiscount, "savepercdisc");
    CreateHintI(QStringLiteral("Предыдущие настройки восстановлены"));
}

// ---- the list

const QMetaObject* TK5RefGoodsGroupsForm::GetElementClass() { return &Tk5RefElementGoodsGroups::staticMetaObject; }

// Sets up the list in a fixed order: columns, category box, FormCreate, detail grid, then
// commands. The category box has to exist before anything calls Category, which reads it without a
// null check. Owner may be a group element whose category is taken over, or some other object.
TK5RefGoodsGroupsForm::TK5RefGoodsGroupsForm(QObject* Owner) : Tk5RefForm(Owner), FOwner(Owner) {
    setObjectName(QStringLiteral("TK5RefGoodsGroupsForm"));
    setWindowTitle(QStringLiteral("Справочник групп товаров"));
    SetColumns({{"NAME", "Наименование"},
                {"CODE", "Код"},
                {"NDS", "НДС"},
                {"MAX_PERCENT", "Макс.% нац."},
                {"PRICE_PERCENT", "% нац."},
                {"PRICE_PERCENT1", "% нац.1"},
                {"COLOR", "Цвет фона"},
                {"COLOR_FONT", "Цвет шрифта"},
                {"IS_MDLP", "МДЛП"},
                {"GISMT_GROUP_NAME", "Группа ГИС МТ"},
                {"GISMT_CHECK", "Разреш. режим"},
                {"IS_EGAIS", "ЕГАИС"},
                {"IS_EGAIS_BEER", "ЕГАИС пиво"},
                {"ISDISABLED", "Откл."},
                {"ID", "ID"}});
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    EditGoodsGroupsCat = new QComboBox(row);
    EditGoodsGroupsCat->setObjectName(QStringLiteral("EditGoodsGroupsCat"));
    EditGoodsGroupsCat->setMinimumWidth(260);
    l->addWidget(new QLabel(QStringLiteral("Категория:"), row));
    l->addWidget(EditGoodsGroupsCat);
    l->addStretch(1);
    // The cast needs the base form's layout to be a box layout. Index 1 puts the category row
    // below the first item.
    static_cast<QBoxLayout*>(layout())->insertWidget(1, row);
    try {
        // This entry comes before the query, so if reading the categories fails the box still has
        // category 0 and the list remains usable. The data is stored as qint64 because findData is
        // later called with the same type.
        EditGoodsGroupsCat->addItem(QStringLiteral("Группы на символьных кодах"), QVariant(qint64(0)));
        std::unique_ptr<TClientDataSet> cats(
            TznRefElement::DMI()->ReadQuery(QStringLiteral("select id,name  from goods_groups_cat order by name"), {}));
        for (cats->First(); !cats->Eof(); cats->Next())
            EditGoodsGroupsCat->addItem(cats->Fields(1)->AsString(), QVariant(qint64(cats->Fields(0)->AsLargeInt())));
        int index = 0;
        if (Tk5RefElementGoodsGroups* owner = OwnerElement()) {
            // An unknown category gives -1 from findData, which becomes 0, the groups with
            // symbolic codes.
            index = qMax(0, EditGoodsGroupsCat->findData(QVariant(qint64(owner->IDGoodsGroupsCat()))));
        } else if (TAppIniFile* ini = AppIniFile()) {
            index = ini->ReadInteger(QStringLiteral("TK5RefGoodsGroupsForm"), QStringLiteral("EditGoodsGroupsCat"), 0);
            // The setting holds a position, and the list may have become shorter since it was
            // saved: with 5 entries, a saved 7 falls back to 0.
            if (index < 0 || index >= EditGoodsGroupsCat->count()) index = 0;
        }
        EditGoodsGroupsCat->setCurrentIndex(index);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии справочника групп"));
    }
    // Called from this constructor because virtual calls made in the base constructor would not
    // reach the overrides here, such as GetElementClass and PrepareFilterMacros.
    FormCreate();
    CreateDetailGrid();
    // Default columns are dropped so that the grid has just the six below, in this order;
    // ColumnsChanged is called once after the last.
    GridDetail->Columns().Clear();
    for (const auto& [field, title] : {std::pair{"NAME_STORAGE", "Склад"}, std::pair{"MAX_PRICE", "Макс.цена|диапазона"},
                                       std::pair{"PRICE_PERCENT", "% наценки"},
                                       std::pair{"PRICE_PERCENT_DISCOUNT", "Отклонение|% наценки"},
                                       std::pair{"PRICE_PERCENT1", "% нац.1"},
                                       std::pair{"PRICE_PERCENT_DISCOUNT1", "Отклонение|% нац.1"}}) {
        TznColumn* c = GridDetail->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        // The wrapper makes this a comparison of text; two char pointers would be compared by
        // address.
        if (QByteArray(field) == "NAME_STORAGE") c->SetWidth(240);
    }
    GridDetail->ColumnsChanged();
    GridDetail->setMinimumHeight(140);
    // The index was set before the signal was connected, so the first category is passed on by
    // hand. Connecting afterwards avoids handling the initial choice twice.
    CategoryChanged();
    connect(EditGoodsGroupsCat, &QComboBox::currentIndexChanged, this, [this] { CategoryChanged(); });

    ActionEditAttribs = new QAction(QStringLiteral("Атрибуты"), this);
    ActionEditAttribs->setObjectName(QStringLiteral("ActionEditAttribs"));
    ActionEditAttribs->setToolTip(QStringLiteral("Редактировать атрибуты товаров в этой группе"));
    connect(ActionEditAttribs, &QAction::triggered, this, [this] { EditAttribs(); });
    ActionDublicateParams = new QAction(QStringLiteral("Дублировать"), this);
    ActionDublicateParams->setObjectName(QStringLiteral("ActionDublicateParams"));
    ActionDublicateParams->setToolTip(QStringLiteral("Продублировать настройки в других складах"));
    connect(ActionDublicateParams, &QAction::triggered, this, [this] { DuplicateParams(); });
    BtnCheckPercents = new QAction(QStringLiteral("Корр.ставки"), this);
    BtnCheckPercents->setObjectName(QStringLiteral("BtnCheckPercents"));
    BtnCheckPercents->setToolTip(QStringLiteral("Скорректировать в справочнике товаров макс. % наценки и НДС"));
    connect(BtnCheckPercents, &QAction::triggered, this, [this] { CheckPercents(); });
    ToolBar1->addSeparator();
    ToolBar1->addActions({ActionEditAttribs, ActionDublicateParams, BtnCheckPercents});
    // Marks the three commands as writing ones. Their handlers also begin with RefuseWrite, so a
    // call from another place meets the same check.
    SetWritingCommands({ActionEditAttribs, ActionDublicateParams, BtnCheckPercents});
    if (MainPopup) MainPopup->addAction(ActionEditAttribs);
    auto* detailMenu = new QMenu(GridDetail);
    // The menu reuses the list's own actions. DoAdd, DoUpdate and DoDelete look at the focus to
    // decide between the detail row and the group.
    detailMenu->addActions({ActionAdd, ActionUpdate, ActionDelete, ActionEditAttribs});
    detailMenu->setDefaultAction(ActionUpdate);
    GridDetail->SetPopupMenu(detailMenu);
    InstallColorSwatches(Grid, {QStringLiteral("COLOR"), QStringLiteral("COLOR_FONT")});
}

TK5RefGoodsGroupsForm::~TK5RefGoodsGroupsForm() = default;

// Null when the list was opened without an owner or by an object of another class; callers take
// that as a list opened on its own.
Tk5RefElementGoodsGroups* TK5RefGoodsGroupsForm::OwnerElement() const {
    return qobject_cast<Tk5RefElementGoodsGroups*>(FOwner);
}

// Gives 0 when nothing is selected, the same as for the groups with symbolic codes, so callers
// need no special case.
int64_t TK5RefGoodsGroupsForm::Category() const {
    const int i = EditGoodsGroupsCat->currentIndex();
    return i < 0 ? 0 : EditGoodsGroupsCat->itemData(i).toLongLong();
}

// Gives the category to the list's element, where the group card reads it, and to the owner, so
// that the next list opened for that owner starts with it. The query is not run here; the search
// timer is restarted instead.
void TK5RefGoodsGroupsForm::CategoryChanged() {
    if (auto* el = qobject_cast<Tk5RefElementGoodsGroups*>(Element())) el->SetIDGoodsGroupsCat(Category());
    if (Tk5RefElementGoodsGroups* owner = OwnerElement()) owner->SetIDGoodsGroupsCat(Category());
    SearchTimerRestart();
}

// Adds the category condition after the base class has prepared its own macros. The element gets
// the category again, so the filter and the cards cannot differ even if the box changed without
// its signal being handled.
void TK5RefGoodsGroupsForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    const int64_t cat = Category();
    if (auto* el = qobject_cast<Tk5RefElementGoodsGroups*>(Element())) el->SetIDGoodsGroupsCat(cat);
    // Groups without a category have NULL in the column. A plain equals sign would match no row
    // for NULL, while this comparison treats two NULLs as equal, so category 0 finds them.
    Element()->SetParamMacro(QStringLiteral("goods_groups_cat"),
                             QStringLiteral("(a.id_goods_groups_cat is not distinct from :goods_groups_cat_value)"));
    Element()->SetParam(QStringLiteral("goods_groups_cat_value"), cat == 0 ? Variant::Null() : Variant(cat));
}

// Appends the category as a further line, so a changed category also changes the filter string.
// With category 5 the result is the base text, a line break and 5.
QString TK5RefGoodsGroupsForm::GetFilterString() {
    return Tk5RefForm::GetFilterString() + QStringLiteral("\r\n") + QString::number(Category());
}

// Takes apart what GetFilterString made: the first line goes to the base class, the second is the
// category. A string without a second line keeps the current category.
void TK5RefGoodsGroupsForm::SetFilterString(const QString& Value) {
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    Tk5RefForm::SetFilterString(l.value(0));
    if (l.size() > 1) {
        const int i = EditGoodsGroupsCat->findData(QVariant(l.value(1).trimmed().toLongLong()));
        // A category that is no longer in the list is ignored. A change of index triggers
        // CategoryChanged, which passes the value on.
        if (i >= 0) EditGoodsGroupsCat->setCurrentIndex(i);
    }
}

// Shows the flag columns as marks and hides the raw GIS MT code, since the list has a column with
// the group's name for it.
void TK5RefGoodsGroupsForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    for (const char* f : {"ISDISABLED", "IS_MDLP", "GISMT_CHECK", "NEED_ISMARKING", "IS_EGAIS", "IS_EGAIS_BEER",
                          "GISMT_BLOCK_NOTOWNER"})
        if (TField* fl = DataSet.FindField(QString::fromLatin1(f))) fl->DisplayFormat = QStringLiteral("V; ; ;");
    if (TField* g = DataSet.FindField(QStringLiteral("GISMT_GROUP"))) g->Visible = false;
}

// Hides everything and then shows the six known columns again, so a new column in the query stays
// hidden until it is added to this table.
void TK5RefGoodsGroupsForm::TableDetailAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableDetailAfterOpen(DataSet);
    static const QList<QPair<const char*, const char*>> cols = {{"NAME_STORAGE", "Склад"},
                                                                {"MAX_PRICE", "Макс.цена диапазона"},
                                                                {"PRICE_PERCENT", "% наценки"},
                                                                {"PRICE_PERCENT_DISCOUNT", "Отклонение % наценки"},
                                                                {"PRICE_PERCENT1", "% нац.1"},
                                                                {"PRICE_PERCENT_DISCOUNT1", "Отклонение % нац.1"}};
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        f->Visible = false;
        for (const auto& c : cols)
            if (f->FieldName().compare(QString::fromLatin1(c.first), Qt::CaseInsensitive) == 0) {
                f->Visible = true;
                f->DisplayLabel = QString::fromUtf8(c.second);
            }
    }
    if (TField* f = DataSet.FindField(QStringLiteral("MAX_PRICE"))) f->DisplayFormat = QStringLiteral(",0.00##");
}

// Saves the category when the window really closes.
void TK5RefGoodsGroupsForm::closeEvent(QCloseEvent* e) {
    Tk5RefForm::closeEvent(e);
    // The base class may refuse to close, so its answer is checked first. FSaved keeps a second
    // close event from writing again.
    if (!e->isAccepted() || FSaved) return;
    FSaved = true;
    // With an owner the category belongs to that owner, so it must not replace the one remembered
    // for the list opened on its own.
    if (!OwnerElement())
        if (TAppIniFile* ini = AppIniFile())
            ini->WriteInteger(QStringLiteral("TK5RefGoodsGroupsForm"), QStringLiteral("EditGoodsGroupsCat"),
                              EditGoodsGroupsCat->currentIndex());
}

// Adds a detail row if the detail grid has the focus, otherwise a group. After work on a detail
// row the search timer is restarted, as the base method is not run in that case. DoUpdate and
// DoDelete follow the same pattern.
void TK5RefGoodsGroupsForm::DoAdd() {
    if (DetailFocused()) {
        DoAddDetail();
        SearchTimerRestart();
    } else {
        Tk5RefForm::DoAdd();
    }
}

// Edits the markup row or the group, depending on the focused grid.
void TK5RefGoodsGroupsForm::DoUpdate() {
    if (DetailFocused()) {
        DoUpdateDetail();
        SearchTimerRestart();
    } else {
        Tk5RefForm::DoUpdate();
    }
}

// The focus matters most here: with the detail grid focused one markup row is deleted, otherwise
// the command applies to the group itself.
void TK5RefGoodsGroupsForm::DoDelete() {
    if (DetailFocused()) {
        DoDeleteDetail();
        SearchTimerRestart();
    } else {
        Tk5RefForm::DoDelete();
    }
}

// Opens the bulk change for the current group. It does nothing if writing is refused or there is
// no group to work on.
void TK5RefGoodsGroupsForm::EditAttribs() {
    if (RefuseWrite(ActionEditAttribs) || !Table()->Active() || Table()->IsEmpty()) return;
    const int64_t group = Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    int64_t storage = 0;
    // A storage is passed on only when the user stands in the detail grid; otherwise 0 means that
    // no storage is checked beforehand.
    if (DetailFocused() && TableDetail()->Active() && !TableDetail()->IsEmpty())
        storage = TableDetail()->FieldByName(QStringLiteral("ID_STORAGE"))->AsLargeInt();
    EditGoodsAttr(group, storage, this);
}

// Copies the selected markup row to other storages. The detail grid must have the focus, so that
// the user has plainly chosen the row to copy.
void TK5RefGoodsGroupsForm::DuplicateParams() {
    if (RefuseWrite(ActionDublicateParams)) return;
    if (!TableDetail()->Active() || TableDetail()->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица детализации пуста"));
        return;
    }
    if (!DetailFocused()) {
        CreateHintW(QStringLiteral("Выделите строку в таблице детализации, которую требуется продублировать"));
        return;
    }
    // The row is read into a plain structure before the dialog opens, so the copy does not depend
    // on where the detail table stands afterwards.
    TGoodsGroupsAttribRow row;
    TClientDataSet* d = TableDetail();
    auto num = [d](const char* f) { return d->FieldByName(QString::fromLatin1(f))->AsFloat(); };
    row.IDStorage = d->FieldByName(QStringLiteral("ID_STORAGE"))->AsLargeInt();
    row.IDGoodsGroups = d->FieldByName(QStringLiteral("ID_GOODS_GROUPS"))->AsLargeInt();
    row.PricePercent = num("PRICE_PERCENT");
    row.PricePercent1 = num("PRICE_PERCENT1");
    row.PricePercentDiscount = num("PRICE_PERCENT_DISCOUNT");
    row.PricePercentDiscount1 = num("PRICE_PERCENT_DISCOUNT1");
    row.MaxPrice = num("MAX_PRICE");
    TGetStorageListForm dlg(this);
    if (dlg.exec() != QDialog::Accepted) return;
    const QList<int64_t> storages = dlg.CheckedIDs();
    bool done = false;
    try {
        RunStoppable(this, QStringLiteral("Идет копирование данных"), [&](const auto& progress) {
            // A negative result means that the copying did not finish; done then stays false and
            // the method ends without the completion message. Zero counts as finished.
            done = DuplicateGoodsGroupsAttrib(MainDB(), row, storages, progress) >= 0;
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    if (!done) return;
    CreateHint(QStringLiteral("Процедура завершена"), QStringLiteral(" "), -1, QString(), mtCustom);
    // The list is refreshed first, then the detail table is opened again to show the new rows.
    ActionRefresh->trigger();
    OpenDetail(QString());
}

// Corrects the goods directory from the groups, after a confirmation because it changes many goods
// at once. An error is shown and ends the method; a stopped run ends it without a report.
void TK5RefGoodsGroupsForm::CheckPercents() {
    if (RefuseWrite(BtnCheckPercents)) return;
    if (GetConfirm(QStringLiteral("Произвести изменения макс % наценки и ставок НДС в справочнике товаров?")) != 1) return;
    TCheckPercentsResult r;
    try {
        RunStoppable(this, QStringLiteral("Идет обработка данных"),
                     [&](const auto& progress) { r = CheckGoodsPercentsFromGroups(MainDB(), progress); });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    if (r.Stopped) return;
    CreateHintI(QStringLiteral("Операция завершена, изменено записей:\rНДС: ") + QString::number(r.NdsChanged) +
                    QStringLiteral("\rМакс.проценты: ") + QString::number(r.MaxPercentChanged),
                QStringLiteral("Сверка ставок НДС и макс.процентов"), 180);
}

// ---- the storages of the copy

TGetStorageListForm::TGetStorageListForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TGetStorageListForm"));
    setWindowTitle(QStringLiteral("Список складов"));
    auto* top = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    QAction* restore = bar->addAction(QStringLiteral("Восстановить"));
    restore->setObjectName(QStringLiteral("ActionRestore"));
    restore->setToolTip(QStringLiteral("Восстановить последний список складов"));
    top->addWidget(bar);
    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("TreeStorages"));
    Tree->setHeaderLabels({QStringLiteral("Склад")});
    top->addWidget(Tree, 1);
    top->addWidget(OkCancel(this, QStringLiteral("OK")));
    Helper = new TTreeViewHelperStorages(Tree);
    try {
        // The tree has to hold its storages before RestoreGrid can apply saved settings to them.
        Helper->GenerateList();
        Helper->RestoreGrid();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    connect(restore, &QAction::triggered, this, [this] {
        // The last checked storages come back on request and not on opening, so a copy cannot go
        // to them by oversight.
        Helper->RestoreCheckedList();
        CreateHintI(QStringLiteral("Предыдущие настройки восстановлены"));
    });
    auto* saver = new TznFormSaver(this);
    Q_UNUSED(saver);
    resize(420, 460);
}

// Copies item by item because qint64 and int64_t are different types on some platforms, and the
// lists would then not convert.
QList<int64_t> TGetStorageListForm::CheckedIDs() const {
    QList<int64_t> l;
    for (qint64 id : Helper->GetCheckedIDsArr()) l << id;
    return l;
}

// Refuses to close with an empty choice, so a caller that sees Accepted has at least one storage.
void TGetStorageListForm::accept() {
    if (Helper->CheckedCount() == 0) {
        CreateHintW(QStringLiteral("Не выбрано ни одного склада"));
        return;
    }
    QDialog::accept();
}

// Accepting, cancelling and closing the window all end here, so the tree's settings are saved in
// each case. An error in saving is dropped, as it must not keep the dialog open.
void TGetStorageListForm::done(int r) {
    try {
        Helper->SaveGrid();
    } catch (const Exception&) {
    }
    QDialog::done(r);
}

// ---- the group picker

TSelectGoodsGroupsForm::TSelectGoodsGroupsForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TSelectGoodsGroupsForm"));
    setWindowTitle(QStringLiteral("Выбор товарных групп:"));
    auto* top = new QVBoxLayout(this);
    LabCaption = new QLabel(this);
    LabCaption->setObjectName(QStringLiteral("LabCaption"));
    LabCaption->setWordWrap(true);
    top->addWidget(LabCaption);
    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("TreeGroups"));
    Tree->setHeaderLabels({QStringLiteral("Группа")});
    top->addWidget(Tree, 1);
    top->addWidget(OkCancel(this, QStringLiteral("OK")));
    Helper = new TTreeViewHelperGoodsGroups(Tree);
    new TznFormSaver(this);
    resize(460, 520);
}

// Lets the user check goods groups. IDs is both input and output: it gives the groups checked at
// the start and receives the new choice. On cancelling, IDs and Condition stay as they were and
// the result is false.
bool SelectGoodsGroups(const QString& GoodsIDField, const QString& CodeField, QString& IDs, QString& Condition,
                       const QString& Caption, QWidget* Parent) {
    TSelectGoodsGroupsForm f(Parent);
    f.LabCaption->setText(Caption);
    f.LabCaption->setVisible(!Caption.isEmpty());
    // The order matters: the tree must have its items before they can be checked, and clearing all
    // marks first leaves exactly the groups from IDs checked.
    f.Helper->GenerateList();
    f.Helper->SetCheckedAll(false);
    f.Helper->SetChecked(IDs);
    f.Tree->expandAll();
    f.Tree->resizeColumnToContents(0);
    if (f.exec() != QDialog::Accepted) return false;
    IDs = f.Helper->GetCheckedIDsAsString();
    f.Helper->GenCheckedSQLFromArrays(GoodsIDField, CodeField, Condition, true, nullptr);
    return true;
}

// ---- the mass change of goods attributes

TEditGoodsAttrForm::TEditGoodsAttrForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TEditGoodsAttrForm"));
    setWindowTitle(QStringLiteral("Массовое изменение атрибутов справочника товаров"));
    auto* top = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl"));
    auto* ps = new QWidget(pages);
    auto* psl = new QVBoxLayout(ps);
    auto* note = new QLabel(QStringLiteral("Если не указывать склады, то параметры будут применены к общим для всех "
                                           "складов данным.\nЕсли указать один, несколько или все склады, то будут "
                                           "изменены данные каждого из отмеченных складов."),
                            ps);
    note->setWordWrap(true);
    psl->addWidget(note);
    TreeStorages = new QTreeWidget(ps);
    TreeStorages->setObjectName(QStringLiteral("TreeStorages"));
    TreeStorages->setHeaderLabels({QStringLiteral("Склад")});
    psl->addWidget(TreeStorages, 1);
    pages->addTab(ps, QStringLiteral("Склады"));
    TreeGroups = new QTreeWidget(pages);
    TreeGroups->setObjectName(QStringLiteral("TreeGroups"));
    TreeGroups->setHeaderLabels({QStringLiteral("Группа")});
    pages->addTab(TreeGroups, QStringLiteral("Товарные группы"));
    top->addWidget(pages, 1);
    auto* f = new QFormLayout;
    EditNDS = NewEdit(this, "EditNDS");
    EditMinQuantity = NewEdit(this, "EditMinQuantity");
    EditMinLot = NewEdit(this, "EditMinLot");
    EditMinLotStart = NewEdit(this, "EditMinLotStart");
    for (QLineEdit* e : {EditNDS, EditMinQuantity, EditMinLot, EditMinLotStart}) SetWholeNumberField(e);
    EditIsRequired = new QComboBox(this);
    EditIsRequired->setObjectName(QStringLiteral("EditIsRequired"));
    // The first entry means that the attribute is not to be changed. EditGoodsAttr takes 1 from
    // the index, so the order of the entries is part of the result.
    EditIsRequired->addItems(
        {QStringLiteral("Не определено"), QStringLiteral("Не является обязательным"), QStringLiteral("Обязательный")});
    // The label is kept in a member so that it can be greyed out together with its field.
    LabNDS = new QLabel(QStringLiteral("ставка НДС"), this);
    f->addRow(LabNDS, EditNDS);
    f->addRow(QStringLiteral("обязательный ассортимент"), EditIsRequired);
    f->addRow(QStringLiteral("минимум"), EditMinQuantity);
    f->addRow(QStringLiteral("минимальная партия"), EditMinLot);
    f->addRow(QStringLiteral("порог минимальной партии"), EditMinLotStart);
    top->addLayout(f);
    top->addWidget(OkCancel(this, QStringLiteral("Внести изменения")));
    Storages = new TTreeViewHelperStorages(TreeStorages);
    Groups = new TTreeViewHelperGoodsGroups(TreeGroups);
    try {
        Storages->GenerateList();
        Groups->GenerateList();
        // Both trees start without marks, so the goods affected are those the user or the caller
        // of the dialog picks.
        Storages->SetCheckedAll(false);
        Groups->SetCheckedAll(false);
        TreeGroups->expandAll();
        TreeGroups->resizeColumnToContents(0);
        TreeStorages->resizeColumnToContents(0);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы"));
    }
    resize(560, 600);
}

// Requires at least one value and one group. Storages are not required, because an empty choice
// there means the data common to all storages.
void TEditGoodsAttrForm::accept() {
    const bool empty = EditNDS->text().trimmed().isEmpty() && EditIsRequired->currentIndex() <= 0 &&
                       EditMinQuantity->text().trimmed().isEmpty() && EditMinLot->text().trimmed().isEmpty() &&
                       EditMinLotStart->text().trimmed().isEmpty();
    if (empty) {
        CreateHintW(QStringLiteral("Вы не указали ни одного параметра, который нужно выставить"));
        return;
    }
    if (Groups->CheckedCount() == 0) {
        CreateHintW(QStringLiteral("Вы не указали ни одной товарной группы"));
        return;
    }
    QDialog::accept();
}

// Runs the whole bulk change: preselection, dialog, gathering, the update and the report. An ID of
// 0 means that nothing is preselected in that tree.
void EditGoodsAttr(int64_t GroupID, int64_t StorageID, QWidget* Parent) {
    TEditGoodsAttrForm f(Parent);
    if (StorageID != 0) f.Storages->SetSingleCheck(nullptr, StorageID);
    if (GroupID != 0) f.Groups->SetSingleCheck(nullptr, GroupID);
    // Counted after the preselection. VAT belongs to the common data of the goods, so with a
    // storage preselected the field is disabled and its value is left out below.
    const bool vat = f.Storages->CheckedCount() == 0;
    f.EditNDS->setEnabled(vat);
    f.LabNDS->setEnabled(vat);
    if (f.exec() != QDialog::Accepted) return;
    TGoodsAttrChange change;
    auto whole = [](QLineEdit* e) {
        const QString t = e->text().trimmed();
        // An empty field or a lone minus sign, which is a number not yet typed to the end, gives
        // NULL for no change; "0" gives 0 and is a real value.
        return t.isEmpty() || t == QLatin1String("-") ? Variant::Null() : Variant(t.toLongLong());
    };
    if (f.EditNDS->isEnabled()) change.Nds = whole(f.EditNDS);
    // The index 0, 1 or 2 becomes -1 for no change, 0 for not required or 1 for required.
    change.IsRequired = f.EditIsRequired->currentIndex() - 1;
    change.MinQuantity = whole(f.EditMinQuantity);
    change.MinLot = whole(f.EditMinLot);
    change.MinLotStart = whole(f.EditMinLotStart);
    QList<int64_t> storages;
    for (qint64 id : f.Storages->GetCheckedIDsArr()) storages << id;
    TIDArray ids;
    QString cond;
    // Fills both the condition and the ID list. They belong together, so the same ids object must
    // be used when the change is applied.
    f.Groups->GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), cond, &ids);
    TGoodsAttrResult r;
    try {
        RunStoppable(Parent, QStringLiteral("Идет изменение данных"), [&](const auto& progress) {
            // The IDs are saved through the transaction handed to the callback, so they go in with
            // the update's own transaction. The callback refers to the local ids, which has to
            // live until the run ends.
            r = ApplyGoodsAttrChange(MainDB(), cond, [&ids](TFbTransaction* t) { ids.Save(t); }, storages, change, progress);
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Не могу завершить транзакцию в (EditGoodsAttr)"));
        return;
    }
    // A stopped run has no complete counts to report.
    if (r.Stopped) return;
    CreateHintI(QStringLiteral("Операция изменения данных завершена. Найдено ") + QString::number(r.Found) +
                QStringLiteral(" позиций, изменено ") + QString::number(r.Changed) + QStringLiteral(" позиций."));
}

// ---- registration

void RegisterGoodsGroupsForms() {
    // Registers a dialog whose parent is the owner's top-level window, so that it is centred on
    // and modal to the whole window. An owner that is no widget gives a null parent. The create
    // function is captured by value, as the registration outlives this call.
    auto dialog = [](const char* name, std::function<QObject*(QWidget*)> create) {
        RegisterProjectForm(QString::fromLatin1(name), [create](QObject* o) -> QObject* {
            QWidget* p = qobject_cast<QWidget*>(o);
            return create(p ? p->window() : nullptr);
        });
    };
    // The lists receive the owner itself, without the change to a window, because it can be a
    // directory element: the goods groups list takes its category from such an owner.
    RegisterProjectForm(QStringLiteral("TK5RefGoodsGroupsForm"), [](QObject* o) -> QObject* { return new TK5RefGoodsGroupsForm(o); });
    RegisterProjectForm(QStringLiteral("TK5DocReasonsRefForm"), [](QObject* o) -> QObject* { return new TK5DocReasonsRefForm(o); });
    dialog("TEditGoodsGroupsForm", [](QWidget* p) -> QObject* { return new TEditGoodsGroupsForm(p); });
    dialog("Tk5EditGoodsGroupsAttribForm", [](QWidget* p) -> QObject* { return new Tk5EditGoodsGroupsAttribForm(p); });
    dialog("TEditDocReasonsForm", [](QWidget* p) -> QObject* { return new TEditDocReasonsForm(p); });
}
