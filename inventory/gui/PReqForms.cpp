/*
 * Gives supplier requests their list window and the two dialogs that edit a header and a row. The
 * list reads headers on a background thread into FHeaders; finish then sorts and shows them, and
 * moving to another header reloads its rows into FRows. The edit, delete, status and send actions
 * point the shared FElement at the current record and let it do the work. A successful header
 * change ends in a new read through Open, with FPendingLocate naming the record to return to where
 * there is one. FThread is set while a read runs, and Open does nothing until finish clears it.
 */
#include "inventory/gui/PReqForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/StrUtils.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "db/DBThread.h"
#include "goods/RefElementGoods.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/PReqElement.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/CodeBoxes.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "core/Parsers.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Used both to show dates and to parse them, so text written by DateText can be read back by
// DateValue. The hint text in DateEdit is separate and has to be changed along with it.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Empty, null and 0 all count as no date and give an empty string. A time of day in the value is
// dropped, because only the date part is formatted.
QString DateText(const Variant& V)
{
    if (V.IsEmptyOrNull()) return QString();
    const double d = V.ToDouble();
    return d == 0 ? QString() : DateTimeToQDate(d).toString(kDateFormat);
}

// A typed date, Null when none.
Variant DateValue(const QLineEdit* E)
{
    // Text that is not a real date, such as 31.02.2024, fails to parse and becomes Null, just like
    // an empty box.
    const QDate d = QDate::fromString(E->text().trimmed(), kDateFormat);
    return d.isValid() ? Variant::FromDateTime(QDateToDateTime(d)) : Variant::Null();
}

// Trimming only decides whether the text is empty. Three spaces become Null, while " abc " is
// stored with its spaces.
Variant TextOrNull(const QString& Text) { return Text.trimmed().isEmpty() ? Variant::Null() : Variant(Text); }

// The box has a format hint but no validator or mask, so any text can be typed; it is judged only
// when DateValue reads it.
QLineEdit* DateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    return e;
}

// The callers take 0 as nothing chosen. A box with no element behind it gives 0 as well, so they
// need no null check of their own.
int64_t ComboID(TznComboEdit* E)
{
    TznRefElement* el = GetElement(E);
    return el ? TznRefElement::IDToInt(el->ID()) : 0;
}

// An empty or null value clears the choice by setting an empty ID. A box without an element is
// left untouched.
void SetComboID(TznComboEdit* E, const Variant& V)
{
    if (TznRefElement* el = GetElement(E)) el->SetID(V.IsEmptyOrNull() ? QString() : TznRefElement::AsStringOf(V));
}

// A value as an SQL string literal, as the report engines take ready-quoted texts.
QString Quoted(const QString& Text) { return QuotedStr(Text); }
}  // namespace

// ---- the header editor

TEditPReqForm::TEditPReqForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditPReqForm"));
    setWindowTitle(QStringLiteral("Заявка"));
    auto* form = new QFormLayout;
    edit_NUMBER_DOC = new QLineEdit(this);
    edit_NUMBER_DOC->setObjectName(QStringLiteral("edit_NUMBER_DOC"));
    edit_NUMBER_DOC->setMaxLength(100);
    edit_NUMBER_DOC->setToolTip(QStringLiteral("Номер заявки"));
    edit_DATE_DOC = DateEdit(this, "edit_DATE_DOC");
    edit_DATE_DOC->setToolTip(QStringLiteral("Дата заявки"));
    // A new request starts with today's date; GetValues replaces it when the element brings a date
    // field of its own.
    edit_DATE_DOC->setText(QDate::currentDate().toString(kDateFormat));
    edit_ID_ORGS = new TznComboEdit(this);
    edit_ID_ORGS->setObjectName(QStringLiteral("edit_ID_ORGS"));
    edit_ID_ORGS->setToolTip(QStringLiteral("Поставщик, который получит заявку"));
    // The callback ignores the element it is handed, since SupplierChosen looks it up from the box
    // again. The storage box below gets no callback, as its choice needs no warning.
    InitComboEdit(edit_ID_ORGS, &tk5RefElementOrgs::staticMetaObject, QString(), [this](TznRefElement*) { SupplierChosen(); });
    Edit_ID_STORAGE = new TznComboEdit(this);
    Edit_ID_STORAGE->setObjectName(QStringLiteral("Edit_ID_STORAGE"));
    Edit_ID_STORAGE->setToolTip(QStringLiteral("Склад (или филиал), для которого оформлена заявка"));
    InitComboEdit(Edit_ID_STORAGE, &tk5RefElementOrgs::staticMetaObject);
    edit_INFO = new QPlainTextEdit(this);
    edit_INFO->setObjectName(QStringLiteral("edit_INFO"));
    check_CAN_USE = new QCheckBox(QStringLiteral("Заявка готова к отправке"), this);
    check_CAN_USE->setObjectName(QStringLiteral("check_CAN_USE"));
    check_CAN_USE->setToolTip(QStringLiteral("Заявка не будет отослана поставщику до тех пор, пока Вы не укажите это"));
    edit_ID = new QLineEdit(this);
    edit_ID->setObjectName(QStringLiteral("edit_ID"));
    edit_ID->setReadOnly(true);
    edit_ID->setToolTip(QStringLiteral("Идентификатор в базе"));
    form->addRow(QStringLiteral("Номер"), edit_NUMBER_DOC);
    form->addRow(QStringLiteral("Дата"), edit_DATE_DOC);
    form->addRow(QStringLiteral("Поставщик"), edit_ID_ORGS);
    form->addRow(QStringLiteral("Склад"), Edit_ID_STORAGE);
    form->addRow(QStringLiteral("Комментарий"), edit_INFO);
    form->addRow(QString(), check_CAN_USE);
    form->addRow(QStringLiteral("ID"), edit_ID);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this));
    // The caption follows both boxes while the user types. GetValues still calls UpdateCaption
    // itself, because setText sends no textChanged when the text stays the same.
    connect(edit_NUMBER_DOC, &QLineEdit::textChanged, this, &TEditPReqForm::UpdateCaption);
    connect(edit_DATE_DOC, &QLineEdit::textChanged, this, &TEditPReqForm::UpdateCaption);
    resize(520, 380);
}

void TEditPReqForm::UpdateCaption()
{
    // Both arguments go into one arg call, so they are put in together. With two chained calls, a
    // document number containing "%2" would itself be replaced by the date.
    setWindowTitle(QStringLiteral("Заявка %1 от %2").arg(edit_NUMBER_DOC->text(), edit_DATE_DOC->text()));
}

// Warns about a supplier whose ISDISABLED flag is set, but leaves the choice in place, and
// SetValues accepts it. An empty ID, as after clearing the box, gives no warning.
void TEditPReqForm::SupplierChosen()
{
    TznRefElement* el = GetElement(edit_ID_ORGS);
    if (!el || el->ID().isEmpty()) return;
    if (el->AsBool(QStringLiteral("ISDISABLED")))
        CreateHintW(QStringLiteral("Внимание! Вы выбрали поставщика, который в данный момент отключен в системе Orvex.\r\n"
                                   " Он может не получить вашу заявку..."));
}

void TEditPReqForm::GetValues(TznRefElement* El, bool, bool)
{
    edit_NUMBER_DOC->setText(El->AsString(QStringLiteral("NUMBER_DOC")));
    const QString date = DateText(El->GetValue(QStringLiteral("DATE_DOC")));
    // Today's date from the constructor survives only when the element has no DATE_DOC value at
    // all. A field that exists but is null empties the box instead.
    if (!date.isEmpty() || El->ValueExists(QStringLiteral("DATE_DOC"))) edit_DATE_DOC->setText(date);
    edit_INFO->setPlainText(El->AsString(QStringLiteral("INFO")));
    SetComboID(edit_ID_ORGS, El->GetValue(QStringLiteral("ID_ORGS")));
    SetComboID(Edit_ID_STORAGE, El->GetValue(QStringLiteral("ID_STORAGE")));
    check_CAN_USE->setChecked(El->AsBool(QStringLiteral("CAN_USE")));
    edit_ID->setText(El->ID());
    UpdateCaption();
}

// The counterpart of GetValues. The supplier is checked before the first SetValue, so a refused
// dialog leaves the element's values as they were.
void TEditPReqForm::SetValues(TznRefElement* El, bool, bool)
{
    const int64_t org = ComboID(edit_ID_ORGS);
    if (org == 0) throw Exception(QStringLiteral("Необходимо указать поставщика"));
    const int64_t storage = ComboID(Edit_ID_STORAGE);
    El->SetValue(QStringLiteral("NUMBER_DOC"), TextOrNull(edit_NUMBER_DOC->text()));
    El->SetValue(QStringLiteral("DATE_DOC"), DateValue(edit_DATE_DOC));
    El->SetValue(QStringLiteral("INFO"), TextOrNull(edit_INFO->toPlainText()));
    El->SetValue(QStringLiteral("ID_ORGS"), Variant(org));
    // The storage is optional. ComboID's 0 only means that nothing was chosen, so it is written as
    // Null and not as an ID.
    El->SetValue(QStringLiteral("ID_STORAGE"), storage ? Variant(storage) : Variant::Null());
    // Written as 1 or 0, the form that the readiness filter in HeadersSQL and the grid colouring
    // compare with.
    El->SetValue(QStringLiteral("CAN_USE"), Variant(check_CAN_USE->isChecked() ? 1 : 0));
}

// ---- the row editor

TEditPReqDetailForm::TEditPReqDetailForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditPReqDetailForm"));
    setWindowTitle(QStringLiteral("Редактор строки заявки"));
    auto* form = new QFormLayout;
    auto line = [this](const char* Name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(Name));
        return e;
    };
    EditGoods = new TznComboEdit(this);
    EditGoods->setObjectName(QStringLiteral("EditGoods"));
    InitComboEdit(EditGoods, &Tk5RefElementGoods::staticMetaObject);
    EditProducer = new TznComboEdit(this);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    // Choosing a producer also fills in the country through ProducerChosen. GetValues has to hold
    // this back while it loads a row.
    InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject, QString(), [this](TznRefElement*) { ProducerChosen(); });
    EditCountry = line("EditCountry");
    EditPrice = line("EditPrice");
    EditQuantity = line("EditQuantity");
    EditComment = line("EditComment");
    EditShelfLife = DateEdit(this, "EditShelfLife");
    auto* lGoods = new QLabel(QStringLiteral("Товар"), this);
    auto* lProducer = new QLabel(QStringLiteral("Производитель"), this);
    auto* lCountry = new QLabel(QStringLiteral("Страна"), this);
    auto* lShelf = new QLabel(QStringLiteral("Срок годности не менее"), this);
    form->addRow(lGoods, EditGoods);
    form->addRow(lProducer, EditProducer);
    form->addRow(lCountry, EditCountry);
    form->addRow(QStringLiteral("Цена (в т.ч. НДС)"), EditPrice);
    form->addRow(QStringLiteral("Количество"), EditQuantity);
    form->addRow(QStringLiteral("Комментарий"), EditComment);
    form->addRow(lShelf, EditShelfLife);
    // The boxes and labels that SetID_PRICES_ROWS switches on and off together. Price, quantity
    // and comment are left out and so stay editable for every row. The list is built here because
    // all these widgets must exist first.
    FFixed = {EditGoods, lGoods, EditProducer, lProducer, EditCountry, lCountry, EditShelfLife, lShelf};
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this));
    setFocusProxy(EditGoods);
    EditGoods->setFocus();
    resize(520, 300);
}

// A nonzero value ties the row to a price-list row and greys out the FFixed widgets; 0 frees them
// again. The value is kept because SetValues uses it to decide whether goods, producer and country
// may be written.
void TEditPReqDetailForm::SetID_PRICES_ROWS(int64_t Value)
{
    FIDPricesRows = Value;
    for (QWidget* w : FFixed) w->setEnabled(Value == 0);
}

// Replaces the country text with the country of the chosen producer, read from the database. An ID
// of 0, as when the box is cleared, leaves the present text alone.
void TEditPReqDetailForm::ProducerChosen()
{
    const int64_t id = ComboID(EditProducer);
    if (id == 0) return;
    EditCountry->setText(TznRefElement::AsStringOf(TznRefElement::DMI()->QueryValue(
        QStringLiteral("select c.name from producers p join countries c on c.id = p.id_countries where p.id = :id"), {Variant(id)})));
}

void TEditPReqDetailForm::GetValues(TznRefElement* El, bool, bool)
{
    // Comes first so that the locked state and FIDPricesRows belong to the row being loaded.
    SetID_PRICES_ROWS(El->DetailAsInt64(QStringLiteral("ID_PRICES_ROWS")));
    SetComboID(EditGoods, El->GetValueDetail(QStringLiteral("ID_GOODS")));
    // A row can carry a goods name without a goods ID. The plain text is then shown, and SetValues
    // writes it back as NAME.
    if (ComboID(EditGoods) == 0) EditGoods->setText(El->DetailAsString(QStringLiteral("NAME")));
    {
        // The producer's country is not laid over the row's own text here.
        QSignalBlocker block(EditProducer);
        if (TznRefElement* p = GetElement(EditProducer)) {
            // The blocker above holds back only the box's own Qt signals. The element's ID events
            // are switched off separately, and on again before the block ends, so that later
            // choices by the user still fill in the country.
            p->DisableSetIDEvents();
            SetComboID(EditProducer, El->GetValueDetail(QStringLiteral("ID_PRODUCERS")));
            p->EnableSetIDEvents();
        }
    }
    // Also covers a box without an element, for which ComboID gives 0: the producer's name is then
    // shown as plain text.
    if (ComboID(EditProducer) == 0) EditProducer->setText(El->DetailAsString(QStringLiteral("NAME_PRODUCER")));
    // Set after the producer, so the country stored in the row is what the user sees, whatever the
    // producer box did before.
    EditCountry->setText(El->DetailAsString(QStringLiteral("NAME_COUNTRY")));
    const Variant price = El->GetValueDetail(QStringLiteral("PRICE"));
    // A null price leaves the box empty and does not show as 0.00, so an unset price can be told
    // from a zero one.
    EditPrice->setText(price.IsEmptyOrNull() ? QString() : FormatFloat(QStringLiteral("0.00"), price.ToDouble()));
    const Variant q = El->GetValueDetail(QStringLiteral("QUANTITY"));
    EditQuantity->setText(q.IsEmptyOrNull() ? QString() : QString::number(El->DetailAsInteger(QStringLiteral("QUANTITY"))));
    EditComment->setText(El->DetailAsString(QStringLiteral("COMMENTS")));
    EditShelfLife->setText(DateText(El->GetValueDetail(QStringLiteral("SHELF_LIFE"))));
}

// Quantity and price are both parsed before anything is written, so bad input throws while the
// element still holds its old values.
void TEditPReqDetailForm::SetValues(TznRefElement* El, bool, bool)
{
    bool ok = true;
    const QString qText = EditQuantity->text().trimmed();
    // An empty box counts as 0. Only whole numbers pass: "12" is taken, while "2.5" or "abc" sets
    // ok to false and raises the error below.
    const int quantity = qText.isEmpty() ? 0 : qText.toInt(&ok);
    if (!ok) throw Exception(QStringLiteral("Неверное количество: ") + qText);
    // A comma is accepted as the decimal sign: "12,50" becomes "12.50" and parses as 12.5. The
    // error message quotes the box's own text, as the user typed it.
    const QString pText = EditPrice->text().trimmed().replace(u',', u'.');
    const double price = pText.isEmpty() ? 0 : pText.toDouble(&ok);
    if (!ok) throw Exception(QStringLiteral("Неверная цена: ") + EditPrice->text());
    El->SetValueDetail(QStringLiteral("QUANTITY"), Variant(quantity));
    El->SetValueDetail(QStringLiteral("COMMENTS"), TextOrNull(EditComment->text()));
    El->SetValueDetail(QStringLiteral("PRICE"), Variant(Variant(price).ToCurrency()));
    El->SetValueDetail(QStringLiteral("SHELF_LIFE"), DateValue(EditShelfLife));
    if (FIDPricesRows != 0) return;  // a price-list row keeps its goods
    const int64_t goods = ComboID(EditGoods), producer = ComboID(EditProducer);
    El->SetValueDetail(QStringLiteral("ID_GOODS"), goods ? Variant(goods) : Variant::Null());
    El->SetValueDetail(QStringLiteral("ID_PRODUCERS"), producer ? Variant(producer) : Variant::Null());
    // The names are stored beside the IDs, so goods or a producer typed by hand without a choice
    // are kept as text with a Null ID. GetValues shows that text again when the ID is 0.
    El->SetValueDetail(QStringLiteral("NAME"), TextOrNull(EditGoods->text()));
    El->SetValueDetail(QStringLiteral("NAME_PRODUCER"), TextOrNull(EditProducer->text()));
    El->SetValueDetail(QStringLiteral("NAME_COUNTRY"), TextOrNull(EditCountry->text()));
}

// ---- the list window

Tk5RefPReqsForm::Tk5RefPReqsForm(QWidget* Parent) : QMainWindow(Parent)
{
    // An accepted close destroys the window, and the destructor then saves the settings. While a
    // read is running, closeEvent refuses the close and so prevents this.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Tk5RefPReqsForm"));
    setWindowTitle(QStringLiteral("Заявки поставщикам"));
    resize(1100, 640);
    // One element serves all the edit, delete, status and send actions, so each of them must point
    // it at the grid's current record before using it.
    FElement = new tk5RefElementPReq(this);
    // Questions and messages go through replaceable function members. Confirm returns a number,
    // and its callers go on only when it is 1.
    Confirm = [](const QString& Text) { return GetConfirm(Text); };
    WarningBox = [](const QString& Text) { znMessageWarning(Text); };
    ErrorBox = [](const QString& Text) { znMessageError(Text); };

    ToolBar1 = addToolBar(QStringLiteral("Команды"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // Builds an action owned by the window. An empty hint falls back to the caption, and a null
    // slot leaves the action unconnected, as for ActionReOrder, which gets a lambda of its own
    // instead.
    auto act = [this](const char* Name, const QString& Caption, const QString& Hint, void (Tk5RefPReqsForm::*Slot)()) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(Hint.isEmpty() ? Caption : Hint);
        if (Slot) connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    ActionOpen = act("ActionOpen", QStringLiteral("Открыть/обновить"), QString(), &Tk5RefPReqsForm::Open);
    ActionAddPreq = act("ActionAddPreq", QStringLiteral("Добавить документ"), QStringLiteral("Создать новую заявку"), &Tk5RefPReqsForm::AddPreq);
    ActionEditPreq = act("ActionEditPreq", QStringLiteral("Редактировать"), QStringLiteral("Редактировать заявку"), &Tk5RefPReqsForm::EditPreq);
    ActionDeletePReq = act("ActionDeletePReq", QStringLiteral("Удалить"), QStringLiteral("Удалить всю заявку"), &Tk5RefPReqsForm::DeletePReq);
    ActionStatusUse = act("ActionStatusUse", QStringLiteral("Изменить статус готовности"), QString(), &Tk5RefPReqsForm::StatusUse);
    ActionExportPreq = act("ActionExportPreq", QStringLiteral("Отправить заявку / выделенные заявки"), QString(), &Tk5RefPReqsForm::ExportPreq);
    ActionReOrder = act("ActionReOrder", QStringLiteral("Перенабрать заявку по строкам актуального прайс-листа"), QString(), nullptr);
    connect(ActionReOrder, &QAction::triggered, this, [this] { WarningBox(QStringLiteral("В разработке. Обратитесь в техподдержку.")); });
    ActionAddPreqDetail = act("ActionAddPreqDetail", QStringLiteral("Добавить строку в заявку"), QString(), &Tk5RefPReqsForm::AddPreqDetail);
    ActionEditPReqDetail = act("ActionEditPReqDetail", QStringLiteral("Редактировать строку"), QStringLiteral("Редактировать строку заявки"),
                               &Tk5RefPReqsForm::EditPReqDetail);
    ActionDeletePReqDetail = act("ActionDeletePReqDetail", QStringLiteral("Удалить строку"), QStringLiteral("Удалить строку заявки"),
                                 &Tk5RefPReqsForm::DeletePReqDetail);
    ActionPrint = act("ActionPrint", QStringLiteral("Печать списка"), QString(), &Tk5RefPReqsForm::PrintList);
    ActionPrintOnePreq = act("ActionPrintOnePreq", QStringLiteral("Печать одной заявки"), QString(), &Tk5RefPReqsForm::PrintOne);
    ActionStorno = act("ActionStorno", QStringLiteral("Оформить/отменть сторно"), QString(), nullptr);
    ActionStorno->setEnabled(false);
    ActionStorno->setVisible(false);
    ActionStatusUse->setShortcut(Qt::Key_F3);
    for (QAction* a : {ActionOpen, ActionAddPreq, ActionEditPreq, ActionDeletePReq, ActionStatusUse, ActionExportPreq, ActionReOrder})
        ToolBar1->addAction(a);
    ToolBar1->addSeparator();
    for (QAction* a : {ActionAddPreqDetail, ActionEditPReqDetail, ActionDeletePReqDetail}) ToolBar1->addAction(a);
    ToolBar1->addSeparator();
    auto* printMenu = new QMenu(this);
    printMenu->addAction(ActionPrint);
    printMenu->addAction(ActionPrintOnePreq);
    auto* printButton = new QToolButton(this);
    printButton->setObjectName(QStringLiteral("BtnPrint"));
    printButton->setText(QStringLiteral("Печать"));
    printButton->setMenu(printMenu);
    printButton->setPopupMode(QToolButton::MenuButtonPopup);
    // A click on the button itself prints the list; the arrow beside it opens the menu, which also
    // offers the single request.
    connect(printButton, &QToolButton::clicked, ActionPrint, &QAction::trigger);
    ToolBar1->addWidget(printButton);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    setCentralWidget(Pages);

    // The settings tab: filters (at the next opening) and sorts (at once).
    auto* settings = new QWidget;
    auto* sf = new QFormLayout(settings);
    auto combo = [settings](const char* Name, const QStringList& Items) {
        auto* c = new QComboBox(settings);
        c->setObjectName(QString::fromLatin1(Name));
        c->addItems(Items);
        return c;
    };
    // The order of the entries matters here and in the other lists: HeadersSQL and the sort
    // methods test the index, and WriteSettings stores it. A new entry put in the middle would
    // change the meaning of saved settings.
    EditFilterCan_use = combo("EditFilterCan_use", {QStringLiteral("Все заявки"), QStringLiteral("Находящиеся в редактировании"),
                                                    QStringLiteral("Готовые заявки")});
    EditFilterSent = combo("EditFilterSent", {QStringLiteral("Все заявки"), QStringLiteral("Не отправленные"), QStringLiteral("Отправленные")});
    EditOrg = new TznComboEdit(settings);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject);
    EditDateFrom = DateEdit(settings, "EditDateFrom");
    EditDateTo = DateEdit(settings, "EditDateTo");
    auto* dates = new QHBoxLayout;
    dates->addWidget(EditDateFrom);
    dates->addWidget(new QLabel(QStringLiteral("—"), settings));
    dates->addWidget(EditDateTo);
    EditSortHeaders = combo("EditSortHeaders", {QStringLiteral("Организация"), QStringLiteral("Даты"), QStringLiteral("Суммы")});
    EditSort = combo("EditSort", {QStringLiteral("Без сортировки"), QStringLiteral("Товар,Производитель,Цена")});
    EditStorno = combo("EditStorno", {QStringLiteral("Все заявки"), QStringLiteral("Только активные"), QStringLiteral("Отсторнированные")});
    // Hidden and never put into the form layout. Its index is still handed to the reports by
    // ListPrintVariables, as varFilterStorno.
    EditStorno->setVisible(false);
    EditStorno->setEnabled(false);
    sf->addRow(QStringLiteral("-готовность"), EditFilterCan_use);
    sf->addRow(QStringLiteral("-отправка"), EditFilterSent);
    sf->addRow(QStringLiteral("-организация"), EditOrg);
    sf->addRow(QStringLiteral("-период дат"), dates);
    sf->addRow(QStringLiteral("-сортировка"), EditSortHeaders);
    sf->addRow(QStringLiteral("-сортировка состава"), EditSort);
    // ReadSettings, called later in this constructor, can fire these two connections. SortHeaders
    // and SortRows then return at once, because no data is open yet.
    connect(EditSortHeaders, &QComboBox::currentIndexChanged, this, [this] { SortHeaders(); });
    connect(EditSort, &QComboBox::currentIndexChanged, this, [this] { SortRows(); });

    // The data tab: headers above, rows below, the counts and the total.
    auto* data = new QWidget;
    auto* dv = new QVBoxLayout(data);
    Splitter1 = new QSplitter(Qt::Vertical, data);
    Splitter1->setObjectName(QStringLiteral("splitter1"));
    // Both grids are made without a parent; the splitter becomes their owner when they are added
    // to it.
    GridPReqs = new TznDBGrid;
    GridPReqs->setObjectName(QStringLiteral("GridPReqs"));
    GridPReqs->SetReadOnly(true);
    GridDetail1 = new TznDBGrid;
    GridDetail1->setObjectName(QStringLiteral("GridDetail1"));
    GridDetail1->SetReadOnly(true);
    Splitter1->addWidget(GridPReqs);
    Splitter1->addWidget(GridDetail1);
    dv->addWidget(Splitter1, 1);
    auto* bottom = new QHBoxLayout;
    LabCount = new QLabel(data);
    LabCount->setObjectName(QStringLiteral("LabCount"));
    LabCountDetail = new QLabel(data);
    LabCountDetail->setObjectName(QStringLiteral("LabCountDetail"));
    LabSum = new QLabel(QStringLiteral("0"), data);
    LabSum->setObjectName(QStringLiteral("LabSum"));
    bottom->addWidget(LabCount);
    bottom->addWidget(LabCountDetail);
    bottom->addStretch(1);
    bottom->addWidget(new QLabel(QStringLiteral("Итого:"), data));
    bottom->addWidget(LabSum);
    dv->addLayout(bottom);
    Pages->addTab(settings, QStringLiteral("Настройки"));
    Pages->addTab(data, QStringLiteral("Данные"));

    // The keys of the two grids: Ins, F2, Del act on headers or on rows.
    auto keys = [this](TznDBGrid* Grid, QAction* Add, QAction* Edit, QAction* Del) {
        for (auto [k, a] : {std::pair{Qt::Key_Insert, Add}, std::pair{Qt::Key_F2, Edit}, std::pair{Qt::Key_Delete, Del}}) {
            auto* sc = new QAction(Grid);
            sc->setShortcut(k);
            // The shortcut works only while its own grid has the focus. That lets Del remove a
            // whole request in the upper grid and a single row in the lower one without the two
            // clashing.
            sc->setShortcutContext(Qt::WidgetShortcut);
            connect(sc, &QAction::triggered, a, &QAction::trigger);
            Grid->addAction(sc);
        }
    };
    keys(GridPReqs, ActionAddPreq, ActionEditPreq, ActionDeletePReq);
    keys(GridDetail1, ActionAddPreqDetail, ActionEditPReqDetail, ActionDeletePReqDetail);
    GridPReqs->OnDblClick = [this](TznDBGrid*) { ActionEditPreq->trigger(); };
    GridDetail1->OnDblClick = [this](TznDBGrid*) { ActionEditPReqDetail->trigger(); };

    // Requests still being edited in their own colours, each only when it is a real colour.
    GridPReqs->OnGetCellParams = [](TznDBGrid*, TField* F, TCellFont& Font, TColor& Background, bool) {
        if (!F || !F->DataSet()) return;
        TField* can = F->DataSet()->FindField(QStringLiteral("CAN_USE"));
        // A request marked ready, or a list without the CAN_USE field, keeps the grid's normal
        // look.
        if (!can || can->AsInteger() == 1) return;
        TAppIniFile* ini = AppIniFile();
        if (!ini) return;
        const TColor font = ini->ColorPreqEdited(), bg = ini->ColorBKPreqEdited();
        // Font and background are checked separately, so one can be set without the other. Zero is
        // treated like clNone and leaves the grid's own colour.
        if (font != clNone && font != 0) Font.Color = font;
        if (bg != clNone && bg != 0) Background = bg;
    };

    // Has to follow the creation of the boxes and the splitter that it fills. The start date is
    // not among the saved settings, so every new window begins with yesterday and no end date.
    ReadSettings();
    EditDateFrom->setText(QDate::currentDate().addDays(-1).toString(kDateFormat));
    Pages->setCurrentIndex(0);
    // With no data open yet, this leaves Open as the only list action enabled.
    CheckButtons();
}

Tk5RefPReqsForm::~Tk5RefPReqsForm()
{
    // The running thread fills FHeaders, which dies with this window, so the destructor waits for
    // it to end. OnTerminate is cleared first so that finish is not called on a window being torn
    // down.
    if (FThread) {
        FThread->Terminate();
        FThread->OnTerminate = nullptr;
        FThread->wait();
    }
    // The boxes are child widgets and still exist here; they are deleted only after this
    // destructor's body, by the base class.
    WriteSettings();
    // The datasets are freed before the child grids are, so the grids must let go of them here.
    // The scroll handler holds this window and is dropped for the same reason.
    GridPReqs->SetDataSet(nullptr);
    GridDetail1->SetDataSet(nullptr);
    if (FHeaders) FHeaders->AfterScroll = nullptr;
}

void Tk5RefPReqsForm::closeEvent(QCloseEvent* e)
{
    if (FThread) {
        FThread->Terminate();  // asked to stop; the window closes once it has
        // Refusing the event keeps WA_DeleteOnClose from acting while the thread is still writing
        // into FHeaders.
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void Tk5RefPReqsForm::ReadSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = objectName();
    // Saved indexes are forced into the list's range. With two entries, a stored 7 becomes 1 and a
    // stored -1 becomes 0.
    EditSort->setCurrentIndex(qBound(0, ini->ReadInteger(s, QStringLiteral("Sort"), 0), EditSort->count() - 1));
    EditSortHeaders->setCurrentIndex(qBound(0, ini->ReadInteger(s, QStringLiteral("SortHeaders"), 0), EditSortHeaders->count() - 1));
    EditFilterCan_use->setCurrentIndex(qBound(0, ini->ReadInteger(s, QStringLiteral("filtercan_use"), 0), EditFilterCan_use->count() - 1));
    EditFilterSent->setCurrentIndex(qBound(0, ini->ReadInteger(s, QStringLiteral("filtersent"), 0), EditFilterSent->count() - 1));
    const int h = qMax(40, ini->ReadInteger(s, QStringLiteral("splitter1"), FDefaultSplitter));
    // The upper grid gets at least 40 and the lower one the rest of 600, but at least 100: 200
    // gives 200 and 400, while 550 gives 550 and 100. The splitter scales these numbers to its
    // real height.
    Splitter1->setSizes({h, qMax(100, 600 - h)});
}

void Tk5RefPReqsForm::WriteSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = objectName();
    ini->WriteInteger(s, QStringLiteral("Sort"), EditSort->currentIndex());
    ini->WriteInteger(s, QStringLiteral("SortHeaders"), EditSortHeaders->currentIndex());
    ini->WriteInteger(s, QStringLiteral("filtercan_use"), EditFilterCan_use->currentIndex());
    ini->WriteInteger(s, QStringLiteral("filtersent"), EditFilterSent->currentIndex());
    const QList<int> sizes = Splitter1->sizes();
    // A height of 0, as from a collapsed upper grid, is not stored, so the last useful height
    // stays in the settings.
    if (!sizes.isEmpty() && sizes[0] > 0) ini->WriteInteger(s, QStringLiteral("splitter1"), sizes[0]);
}

// ---- the element-owner interfaces

QString Tk5RefPReqsForm::GetID() { return FElement->ID(); }
void Tk5RefPReqsForm::SetID(const QString& Value) { FElement->SetID(Value); }
int64_t Tk5RefPReqsForm::GetIDInt() { return FElement->IDInt(); }
void Tk5RefPReqsForm::SetIDInt(int64_t Value) { FElement->SetIDInt(Value); }
QString Tk5RefPReqsForm::GetIDDetail() { return FElement->IDDetail(); }
void Tk5RefPReqsForm::SetIDDetail(const QString& Value) { FElement->SetIDDetail(Value); }
int64_t Tk5RefPReqsForm::GetIDIntDetail() { return FElement->IDIntDetail(); }
void Tk5RefPReqsForm::SetIDIntDetail(int64_t Value) { FElement->SetIDIntDetail(Value); }
QString Tk5RefPReqsForm::GetElementClassName() { return FElement->ClassName(); }
// Only the current header counts as selected. Index 0 gives its ID and any other index an empty
// string, whatever is marked in the grid.
QString Tk5RefPReqsForm::GetMultiSelectID(int64_t Index)
{
    return Index == 0 ? TznRefElement::AsStringOf(HeaderValue("ID")) : QString();
}

// Moves the list to the request with this ID. A blank ID or a closed list gives false with no
// search. IDs travel as text but are compared as numbers.
bool Tk5RefPReqsForm::FindRec(const QString& ID)
{
    if (!FHeaders || !FHeaders->Active() || ID.trimmed().isEmpty()) return false;
    return FHeaders->Locate(QStringLiteral("ID"), Variant(TznRefElement::IDToInt(ID)));
}

bool Tk5RefPReqsForm::FindRecDetail(const QString& ID)
{
    if (!FRows || !FRows->Active() || ID.trimmed().isEmpty()) return false;
    return FRows->Locate(QStringLiteral("ID"), Variant(TznRefElement::IDToInt(ID)));
}

// Reloads the rows of the current header and moves to the given row. ReopenRows leaves the cursor
// on the first row, so an empty ID simply stays there.
void Tk5RefPReqsForm::OpenDetail(const QString& ID)
{
    TWaitCursor wait;
    ReopenRows();
    if (!ID.isEmpty()) FindRecDetail(ID);
    CheckButtons();
}

// A closed or empty list and an unknown field all give Null, so callers need to test only the
// value and not the state of FHeaders.
Variant Tk5RefPReqsForm::HeaderValue(const char* Field) const
{
    if (!FHeaders || !FHeaders->Active() || FHeaders->IsEmpty()) return Variant::Null();
    TField* f = FHeaders->FindField(QString::fromLatin1(Field));
    return f ? f->Value() : Variant::Null();
}

// ---- opening

QString Tk5RefPReqsForm::HeadersSQL(QList<QPair<QString, Variant>>* Params) const
{
    // Fixed choices are added as SQL text, while the values picked or typed by the user go in as
    // named parameters. Index 0 of a filter and an empty or unreadable date add no condition.
    // Params may be null when only the text is wanted.
    QStringList where;
    const int can = EditFilterCan_use->currentIndex(), sent = EditFilterSent->currentIndex();
    if (can == 1) where << QStringLiteral("z.can_use <> 1 /*Заявки, находящиеся в редактировании*/");
    if (can == 2) where << QStringLiteral("z.can_use = 1 /*Оформленные заявки*/");
    if (sent == 1) where << QStringLiteral("z.date_Sent is null /*Не отправленные заявки*/");
    if (sent == 2) where << QStringLiteral("z.date_sent is not null /*Отправленные заявки*/");
    const int64_t org = ComboID(EditOrg);
    if (org) {
        where << QStringLiteral("z.id_orgs = :org");
        if (Params) Params->append({QStringLiteral("org"), Variant(org)});
    }
    const Variant from = DateValue(EditDateFrom), to = DateValue(EditDateTo);
    if (!from.IsNull()) {
        where << QStringLiteral("z.date_doc >= :p_date_from");
        if (Params) Params->append({QStringLiteral("p_date_from"), from});
    }
    if (!to.IsNull()) {
        where << QStringLiteral("z.date_doc <=:p_date_to");
        if (Params) Params->append({QStringLiteral("p_date_to"), to});
    }
    QString sql = FElement->SQLText();
    // Ready requests of one supplier give "where z.can_use = 1" and "z.id_orgs = :org" joined by
    // "and". The element's SQL must end in white space and have no where or order clause of its
    // own, since this is put straight behind it.
    if (!where.isEmpty()) sql += QStringLiteral("where ") + where.join(QStringLiteral("\n and "));
    return sql;
}

void Tk5RefPReqsForm::Open()
{
    if (FThread) return;
    // Read before the old list is thrown away below, so that finish can return to the same
    // request.
    const QString keep = TznRefElement::AsStringOf(HeaderValue("ID"));
    QList<QPair<QString, Variant>> params;
    const QString sql = HeadersSQL(&params);
    // Both grids are detached before their datasets are freed. The rows go too, because they
    // belong to a header that is about to disappear.
    GridPReqs->SetDataSet(nullptr);
    GridDetail1->SetDataSet(nullptr);
    if (FHeaders) FHeaders->AfterScroll = nullptr;
    FRows.reset();
    FHeaders = std::make_unique<TClientDataSet>();
    LabSum->setText(QStringLiteral("0"));
    std::vector<std::pair<QString, Variant>> p;
    for (const auto& kv : params) p.emplace_back(kv.first, kv.second);
    // Shared by the two callbacks, because both outlive this method. The thread adds to it while
    // reading, and finish reads it only after the thread is done.
    auto sum = std::make_shared<double>(0);
    try {
        TDBThread* th = NewListQueryThread(sql, p, FHeaders.get(), QStringLiteral("Идет просмотр"), this,
                                           [this, keep, sum](TDBThread* t) { finish(t, keep, sum); }, objectName());
        // The total of the listed requests, added up on the thread.
        th->OnPostRecord = [sum](TDBThread*, TDataSet* D) {
            // A null sum is skipped, and a list without this field simply keeps a total of 0.
            if (TField* f = D->FindField(QStringLiteral("PREQ_SUM")))
                if (!f->IsNull()) *sum += f->AsFloat();
        };
        Pages->setEnabled(false);
        // Everything on the tool bar is disabled for the length of the read; CheckButtons brings
        // back what applies, from finish or from the handler below.
        for (QAction* a : ToolBar1->actions()) a->setEnabled(false);
        // Set before the start, so that finish, which clears it, cannot be overtaken by this
        // assignment.
        FThread = th;
        th->Start();
    } catch (const Exception& e) {
        // If the thread could not be created or started, finish won't come, so the window is made
        // usable again here.
        FThread = nullptr;
        Pages->setEnabled(true);
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по картотеке"));
        CheckButtons();
    }
}

void Tk5RefPReqsForm::finish(TDBThread* Th, const QString& KeepID, std::shared_ptr<double> Sum)
{
    FThread = nullptr;
    // Clears the wish on every way out, including a failed read, so an old ID cannot steer a later
    // opening.
    const auto clearPending = qScopeGuard([this] { FPendingLocate.clear(); });
    Pages->setEnabled(true);
    try {
        // A stop by the user counts as failure too, but may carry no message, and then nothing is
        // reported. In each case the partly read list is dropped.
        const bool failed = Th->FatalException() || !Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping();
        if (failed) {
            if (!Th->ExceptionMessage().isEmpty())
                CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при генерации запроса по картотеке"));
            FHeaders.reset();
        } else if (FHeaders && FHeaders->Active()) {
            SetDisplay();
            // Always in Russian notation with two decimals, whatever the system locale: 1234.5
            // ends in ",50".
            LabSum->setText(QLocale(QLocale::Russian).toString(*Sum, 'f', 2));
            // Done before the grid is attached and before AfterScroll is set, so the cursor moves
            // made by sorting do not query rows.
            SortHeaders();
            GridPReqs->SetDataSet(FHeaders.get());
            // The default set has 12 columns. A grid holding 2 to 12 keeps its layout; with one or
            // none, or more than 12, it is rebuilt. Adding a default column means raising this
            // limit.
            if (GridPReqs->Columns().Count() <= 1 || GridPReqs->Columns().Count() > 12) {
                GridPReqs->Columns().Clear();
                for (auto [f, t] : {std::pair{"DATE_DOC", "Дата"}, {"NUMBER_DOC", "Номер"}, {"NAME_ORG", "Организация"},
                                    {"CODE_PRICES_HEADERS", "Прайс-лист"}, {"NAME_STORAGE", "Склад"}, {"PREQ_SUM", "Сумма"},
                                    {"PREQ_SUM_PR", "Сумма по ценам прайса"}, {"ROWS_COUNT", "Число строк"},
                                    {"CAN_USE_TEXT", "Статус заявки"}, {"REGDT", "Создано/отредактировано"}, {"INFO", "Комментарий"},
                                    {"DATE_SENT", "Отправлено"}})
                    GridPReqs->Columns().Add(QString::fromLatin1(f))->Title.Caption = QString::fromUtf8(t);
            }
            FHeaders->AfterScroll = [this](TDataSet&) { HeaderScrolled(); };
            FHeaders->First();
            // An ID left by an action wins over the request shown before the read. If the filters
            // hide that request, FindRec finds nothing.
            const QString want = FPendingLocate.isEmpty() ? KeepID : FPendingLocate;
            if (!want.isEmpty()) FindRec(want);
            // Called directly so that the rows and counts are filled even when the search did not
            // move the cursor.
            HeaderScrolled();
            Pages->setCurrentIndex(1);
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по заявкам"));
    }
    CheckButtons();
}

// Called after each load of headers or rows, since the formats sit on the fields of the new
// dataset. Whichever dataset is null and whichever field is missing is passed over.
void Tk5RefPReqsForm::SetDisplay()
{
    auto money = [](TClientDataSet* D, std::initializer_list<const char*> Names) {
        // Shows at least two and at most four decimals, with thousands grouped, so 0.5 shows two
        // decimals and 0.1234 keeps all four.
        for (const char* n : Names)
            if (TField* f = D->FindField(QString::fromLatin1(n))) f->DisplayFormat = QStringLiteral(",0.00##");
    };
    if (FHeaders) {
        money(FHeaders.get(), {"PREQ_SUM", "PREQ_SUM_PR"});  // the comment is shown whole as it is
    }
    if (FRows) {
        money(FRows.get(), {"ROW_SUM", "ROW_SUM_PR", "PRICE", "PRICE_PR"});
        if (TField* f = FRows->FindField(QStringLiteral("QUANTITY"))) f->DisplayFormat = QStringLiteral("0");
        // Only the displayed text changes: nonzero reads as current and zero as archive, while the
        // field keeps its number.
        if (TField* f = FRows->FindField(QStringLiteral("ACTUAL")))
            f->OnGetText = [](TField& F, QString& Text, bool) { Text = F.AsInteger() != 0 ? QStringLiteral("Текущий") : QStringLiteral("Архив"); };
    }
}

void Tk5RefPReqsForm::SortHeaders()
{
    if (!FHeaders || !FHeaders->Active()) return;
    // The current request is remembered and found again at the end, so a new order does not move
    // the user to another record.
    const Variant id = HeaderValue("ID");
    switch (EditSortHeaders->currentIndex()) {
    // The list ends in ID so that requests with the same organization, date and number keep a
    // fixed order.
    case 0: FHeaders->SetIndexFieldNames(QStringLiteral("NAME_ORG;DATE_DOC;NUMBER_DOC;ID")); break;
    case 1: FHeaders->SetIndexFieldNames(QStringLiteral("DATE_DOC;NUMBER_DOC;ID")); break;
    default:
        // The index is dropped before it is added, because this branch can run again on the same
        // dataset and would otherwise meet its own name.
        FHeaders->DeleteIndex(QStringLiteral("BySum"));
        FHeaders->AddIndex(QStringLiteral("BySum"), QStringLiteral("PREQ_SUM"), 0, QStringLiteral("PREQ_SUM"));
        FHeaders->SetIndexName(QStringLiteral("BySum"));
        break;
    }
    if (!id.IsNull()) FHeaders->Locate(QStringLiteral("ID"), id);
}

void Tk5RefPReqsForm::SortRows()
{
    if (!FRows || !FRows->Active()) return;
    const Variant id = FRows->IsEmpty() ? Variant::Null() : FRows->FieldByName(QStringLiteral("ID"))->Value();
    // The entry for no sorting still orders by ID, which gives the rows a steady order.
    FRows->SetIndexFieldNames(EditSort->currentIndex() == 1 ? QStringLiteral("NAME1;NAME_PRODUCER1;PRICE") : QStringLiteral("ID"));
    if (!id.IsNull()) FRows->Locate(QStringLiteral("ID"), id);
}

void Tk5RefPReqsForm::ReopenRows()
{
    // The grid lets go before the old rows are freed. FRows stays null when the list has no
    // current header, and the row count is then cleared.
    GridDetail1->SetDataSet(nullptr);
    FRows.reset();
    const Variant id = HeaderValue("ID");
    if (id.IsNull()) {
        LabCountDetail->clear();
        return;
    }
    // FRows takes ownership of the dataset that the query returns. The header's ID is the query's
    // single parameter.
    FRows.reset(TznRefElement::DMI()->ReadQuery(FElement->SQLTextDetail(), {id}));
    SetDisplay();
    SortRows();
    GridDetail1->SetDataSet(FRows.get());
    // The same rule as for the headers, with 13 default columns here: 2 to 13 are kept, and any
    // other number is rebuilt.
    if (GridDetail1->Columns().Count() > 13 || GridDetail1->Columns().Count() <= 1) {
        GridDetail1->Columns().Clear();
        for (auto [f, t] : {std::pair{"NAME1", "Наименование"}, {"NAME_PRODUCER1", "Производитель"}, {"NAME_COUNTRY1", "Страна"},
                            {"PRICE", "Цена (в т.ч. НДС)"}, {"PRICE_PR", "Цена по прайс-листу"}, {"NDS", "НДС %"},
                            {"QUANTITY", "Количество"}, {"ROW_SUM", "Сумма"}, {"ROW_SUM_PR", "Сумма по прайсу"},
                            {"ACTUAL", "Прайс актуален"}, {"NAME_GOODS_PR", "Наименование товара по прайсу"},
                            {"NAME_PRODUCERS_PR", "Производитель по прайсу"}, {"NAME_COUNTRIES_PR", "Страна по прайсу"}})
            GridDetail1->Columns().Add(QString::fromLatin1(f))->Title.Caption = QString::fromUtf8(t);
    }
    FRows->First();
    LabCountDetail->setText(QStringLiteral("Строк: ") + QString::number(FRows->RecordCount()));
}

// Runs when the header cursor moves and once from finish. Every call queries the rows again, so
// code that moves this cursor many times should first clear AfterScroll.
void Tk5RefPReqsForm::HeaderScrolled()
{
    ReopenRows();
    if (FHeaders && FHeaders->Active())
        LabCount->setText(QStringLiteral("Заявок: ") + QString::number(FHeaders->RecordCount()));
    CheckButtons();
}

void Tk5RefPReqsForm::CheckButtons()
{
    // The three states build on each other: row needs header, and header needs open. While a read
    // is running all three are false, and so is the enabled state of Open.
    const bool open = !FThread && FHeaders && FHeaders->Active();
    const bool header = open && !FHeaders->IsEmpty();
    const bool row = header && FRows && FRows->Active() && !FRows->IsEmpty();
    ActionOpen->setEnabled(!FThread);
    for (QAction* a : {ActionEditPreq, ActionDeletePReq, ActionStatusUse, ActionExportPreq}) a->setEnabled(header);
    for (QAction* a : {ActionAddPreq, ActionPrint, ActionPrintOnePreq, ActionAddPreqDetail}) a->setEnabled(open);
    ActionAddPreqDetail->setEnabled(header);
    ActionEditPReqDetail->setEnabled(row);
    ActionDeletePReqDetail->setEnabled(row);
    // Offered only for a request still being edited, that is, with CAN_USE equal to 0.
    ActionReOrder->setEnabled(header && HeaderValue("CAN_USE").ToInt() == 0);
    ActionStorno->setEnabled(false);
}

// ---- actions

void Tk5RefPReqsForm::AddPreq()
{
    // The values and ID of the last request are cleared first, as the shared element may still
    // hold them and they would appear in the dialog for the new one.
    FElement->ClearValues();
    FElement->DisableControls();
    FElement->SetID(QString());
    FElement->EnableControls();
    if (FElement->InsertDialog()) {
        FPendingLocate = FElement->ID();  // located once the list is read again
        Open();
    }
}

void Tk5RefPReqsForm::EditPreq()
{
    // Taken from the list as it stands and reused after the dialog, when Open has to return to
    // this request.
    const QString id = TznRefElement::AsStringOf(HeaderValue("ID"));
    if (id.isEmpty()) return;
    FElement->DisableControls();
    FElement->SetID(id);
    FElement->EnableControls();
    if (FElement->UpdateDialog()) {
        FPendingLocate = id;
        Open();
    }
}

void Tk5RefPReqsForm::DeletePReq()
{
    const QString id = TznRefElement::AsStringOf(HeaderValue("ID"));
    if (id.isEmpty()) {
        WarningBox(QStringLiteral("Не вижу заявок"));
        return;
    }
    if (Confirm(QStringLiteral("Удалить заявку")) != 1) return;
    {
        // The inner block ends the wait window before Open starts a read with its own progress.
        TMyWait wait(QStringLiteral("Идет удаление заявки"), this);
        try {
            FElement->DisableControls();
            FElement->SetID(id);
            FElement->EnableControls();
            if (FElement->IsValidID()) {
                // Rows go before their header, so none is left pointing at a request that no
                // longer exists. Nothing is deleted if the element finds the ID invalid.
                FElement->DeleteAllDetail();
                FElement->Delete();
            }
        } catch (const Exception& e) {
            FElement->EnableControls();
            ErrorBox(QStringLiteral("Ошибка при удалении заявки\r\n") + e.Message());
        }
    }
    // Runs after a failure too, so the list shows what the database really holds. FPendingLocate
    // is not set here, since the request is expected to be gone.
    Open();
}

void Tk5RefPReqsForm::StatusUse()
{
    const QString id = TznRefElement::AsStringOf(HeaderValue("ID"));
    if (id.isEmpty()) return;
    try {
        FElement->DisableControls();
        FElement->SetID(id);
        // Flips the flag from the element's value, not from the grid's copy.
        FElement->SetValue(QStringLiteral("CAN_USE"), Variant(FElement->AsBool(QStringLiteral("CAN_USE")) ? 0 : 1));
        FElement->Update();
        FElement->EnableControls();
    } catch (const Exception& e) {
        FElement->EnableControls();
        ErrorBox(e.Message());
        // Nothing is read again after a failure, so the list and its cursor stay as they are.
        return;
    }
    FPendingLocate = id;
    Open();
}

void Tk5RefPReqsForm::ExportPreq()
{
    const QString id = TznRefElement::AsStringOf(HeaderValue("ID"));
    if (id.isEmpty()) return;
    try {
        FElement->DisableControls();
        FElement->SetID(id);
        FElement->EnableControls();
        // Declared inside the try, so the wait cursor is gone before any of the messages below
        // appear.
        TWaitCursor wait;
        FElement->ExportOnePreq();
    } catch (const EPReqAdvScriptFailed& e) {
        // Must stand before the general handler. Unlike other errors, this one gives a warning and
        // still reads the list again.
        FElement->EnableControls();
        CreateHintW(e.Message());
        FPendingLocate = id;
        Open();
        return;
    } catch (const Exception& e) {
        FElement->EnableControls();
        CreateHintE(e.Message());
        return;
    }
    FPendingLocate = id;
    Open();
    // Open only starts the read, so this message can appear while the list is still loading.
    CreateHintI(QStringLiteral("Заявка отправлена"));
}

void Tk5RefPReqsForm::AddPreqDetail()
{
    const QString id = TznRefElement::AsStringOf(HeaderValue("ID"));
    if (id.isEmpty()) return;
    FElement->DisableControls();
    // The header is set before the row values are cleared, so the new row is entered under the
    // request shown in the list.
    FElement->SetID(id);
    FElement->EnableControls();
    FElement->ClearValuesDetail();
    if (FElement->InsertDialogDetail()) {
        // The element reopened the rows and located the new one (OpenDetail).
        CheckButtons();
    }
}

void Tk5RefPReqsForm::EditPReqDetail()
{
    const QString id = TznRefElement::AsStringOf(HeaderValue("ID"));
    if (id.isEmpty() || !FRows || !FRows->Active() || FRows->IsEmpty()) return;
    // Read while FRows is certain to hold a record; the rows may be reloaded by the time the
    // dialog has closed.
    const QString row = FRows->FieldByName(QStringLiteral("ID"))->AsString();
    FElement->DisableControls();
    FElement->SetID(id);
    FElement->SetIDDetail(row);
    FElement->EnableControls();
    // Ends quietly when the element finds no valid row for this ID.
    if (!FElement->IsValidIDDetail()) return;
    if (FElement->UpdateDialogDetail()) {
        FindRecDetail(row);
        CheckButtons();
    }
}

void Tk5RefPReqsForm::DeletePReqDetail()
{
    if (Confirm(QStringLiteral("Удалить строку заявки?")) != 1) return;
    if (!FRows || !FRows->Active() || FRows->IsEmpty() || HeaderValue("ID").IsNull()) return;
    const QString row = FRows->FieldByName(QStringLiteral("ID"))->AsString();
    FElement->DisableControls();
    FElement->SetID(TznRefElement::AsStringOf(HeaderValue("ID")));
    FElement->SetIDDetail(row);
    FElement->EnableControls();
    if (FElement->IsValidIDDetail()) {
        FElement->DeleteDetail();
        // The deleted row cannot be returned to, so the empty ID leaves the cursor on the first
        // remaining row.
        OpenDetail(QString());
    }
}

QStringList Tk5RefPReqsForm::ListPrintVariables() const
{
    TznRefElement* org = GetElement(EditOrg);
    auto date = [](const QLineEdit* E) {
        const Variant v = DateValue(E);
        return v.IsNull() ? QString() : DateTimeToQDate(v.ToDouble()).toString(kDateFormat);
    };
    // Each line has the form name='value', for example VarFilterCanUse='2' for ready requests. The
    // boxes are read when printing. Both dates pass through DateValue, so unreadable text is
    // handed over as an empty literal.
    return {QStringLiteral("VarSort=") + Quoted(EditSort->currentText()),
            QStringLiteral("VarSortHeaders=") + Quoted(EditSortHeaders->currentText()),
            QStringLiteral("VarFilterCanUse=") + Quoted(QString::number(EditFilterCan_use->currentIndex())),
            QStringLiteral("VarFilterSent=") + Quoted(QString::number(EditFilterSent->currentIndex())),
            QStringLiteral("varFilterStorno=") + Quoted(QString::number(EditStorno->currentIndex())),
            QStringLiteral("VarFilterOrg=") + Quoted(org ? org->ID() : QString()),
            QStringLiteral("VARFilterORGName=") + Quoted(EditOrg->text()),
            QStringLiteral("VarFilterDateFrom=") + Quoted(date(EditDateFrom)),
            QStringLiteral("varFilterDateTo=") + Quoted(date(EditDateTo))};
}

QStringList Tk5RefPReqsForm::OnePrintVariables() const
{
    QStringList out;
    if (!FHeaders || !FHeaders->Active() || FHeaders->IsEmpty()) return out;
    for (int i = 0; i < FHeaders->FieldCount(); ++i) {
        TField* f = FHeaders->Fields(i);
        // Each field of the current header becomes one variable: NUMBER_DOC with the text 15 gives
        // VarNUMBER_DOC='15'. A new field in the header query thus reaches the reports without a
        // change here.
        out << QStringLiteral("Var") + f->FieldName() + u'=' + Quoted(f->AsString());
    }
    return out;
}

void Tk5RefPReqsForm::Print(const QString& Group, TClientDataSet* Data, TClientDataSet* Sub, QStringList (Tk5RefPReqsForm::*Variables)() const)
{
    // Covers a list that was never opened as well as one dropped after a failed read.
    if (!Data || !Data->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = Group;
    m.DataSet = Data;
    m.SubDataSet = Sub;
    // The variables are gathered when the report manager asks for them. The manager is local, so
    // this callback and the datasets are needed only until Execute returns.
    m.OnNeedData = [this, Variables](TRepoManager* M) {
        for (const QString& line : (this->*Variables)()) M->VarList().Add(line);
    };
    // An optional hook that may still change the manager, after the datasets and group are set and
    // before anything runs.
    if (BeforePrint) BeforePrint(m);
    m.Execute(0);
}

// The list report takes the headers as its main data and the rows of the current header as the
// second set.
void Tk5RefPReqsForm::PrintList() { Print(QStringLiteral("Заявки"), FHeaders.get(), FRows.get(), &Tk5RefPReqsForm::ListPrintVariables); }
// Here the rows are the main data, and the header travels only as variables, so there is no second
// set.
void Tk5RefPReqsForm::PrintOne() { Print(QStringLiteral("Заявка"), FRows.get(), nullptr, &Tk5RefPReqsForm::OnePrintVariables); }

void RegisterPReqForms()
{
    RegisterPReqRights();
    RegisterEditFormClass<TEditPReqForm>(QStringLiteral("TEditPReqForm"));
    RegisterEditFormClass<TEditPReqDetailForm>(QStringLiteral("TEditPReqDetailForm"));
    // The factory receives a plain object as owner. If that is not a widget, the cast gives null
    // and the window is created without a parent.
    RegisterProjectForm(
        QStringLiteral("Tk5RefPReqsForm"),
        [](QObject* owner) -> QObject* { return new Tk5RefPReqsForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REPORTS:PREQLIST"));
    RegisterPReqScriptModule();
}
