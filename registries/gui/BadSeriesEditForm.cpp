/*
 * Builds the dialog that edits one rejected series and carries its values between the edits and a
 * directory element. The constructor lays out the edits and binds five of them to directories
 * through InitComboEdit; the elements it returns hold the chosen IDs. GetValues fills the edits
 * from the element, and SetValues checks them and writes them back. Goods, producer and country
 * exist either as a chosen ID or as typed text, and both methods prefer the ID. The action list
 * lives in the settings and is reloaded or stored separately from the series itself.
 */
#include "registries/gui/BadSeriesEditForm.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/gui/EditListForm.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "db/SqlTextUtils.h"
#include "goods/LabLetters.h"
#include "goods/RefElementGoods.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "settings/MyDBIniFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Null and 0 both mean that there is no date, so they give an empty text instead of a date counted
// from zero.
QString BadSeriesEditFormDateText(const Variant& V)
{
    if (V.IsEmptyOrNull() || V.ToDouble() == 0) return QString();
    return DateTimeToQDate(V.ToDouble()).toString(QStringLiteral("dd.MM.yyyy"));
}
// An empty edit is stored as NULL, so that a column nobody filled in does not hold an empty
// string.
Variant TextOrNull(const QString& T) { return T.isEmpty() ? Variant::Null() : Variant(T); }
}  // namespace

TEditBadSeriesForm::TEditBadSeriesForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditBadSeriesForm"));
    setWindowTitle(QStringLiteral("Забракованная серия - редактирование"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    auto line = [this](const char* Name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(Name));
        return e;
    };
    auto combo = [this](const char* Name) {
        auto* e = new TznComboEdit(this);
        e->setObjectName(QLatin1String(Name));
        return e;
    };
    auto label = [this](const char* Name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(Name));
        l->setFrameShape(QFrame::StyledPanel);
        l->setMinimumWidth(90);
        return l;
    };
    EditCode = line("EditCode");
    EditNameTovar = combo("EditNameTovar");
    EditForm = line("EditForm");
    EditNameProducer = combo("EditNameProducer");
    EditCountry = combo("EditCountry");
    EditNamePacker = line("EditNamePacker");
    EditNamePost = line("EditNamePost");
    EditSeria = line("EditSeria");
    EditLetter = combo("EditLetter");
    EditLetterRepeal = combo("EditLetterRepeal");
    // Letters can't be typed, only chosen. SetValues depends on this: it stores a letter's ID and
    // has no text column to fall back on.
    for (TznComboEdit* e : {EditLetter, EditLetterRepeal}) e->setReadOnly(true);
    LabDateLetter = label("LabDateLetter");
    LabDateLetterRepeal = label("LabDateLetterRepeal");
    EditParam = line("EditParam");
    LabInputDate = label("LabInputDate");
    EditParAction = new QComboBox(this);
    EditParAction->setObjectName(QStringLiteral("EditParAction"));
    // Editable, so an action outside the shared list can be typed for one series without adding it
    // to the list.
    EditParAction->setEditable(true);
    BtnEditParAction = new QPushButton(QStringLiteral("..."), this);
    BtnEditParAction->setObjectName(QStringLiteral("BtnEditParAction"));
    BtnEditParAction->setFixedWidth(28);
    connect(BtnEditParAction, &QPushButton::clicked, this, &TEditBadSeriesForm::BtnEditParActionClick);

    form->addRow(QStringLiteral("Код (внешний)"), EditCode);
    form->addRow(QStringLiteral("Наименование"), EditNameTovar);
    form->addRow(QStringLiteral("Форма выпуска"), EditForm);
    form->addRow(QStringLiteral("Производитель"), EditNameProducer);
    form->addRow(QStringLiteral("Страна"), EditCountry);
    form->addRow(QStringLiteral("Упаковщик"), EditNamePacker);
    form->addRow(QStringLiteral("Поставщик"), EditNamePost);
    form->addRow(QStringLiteral("Серия"), EditSeria);
    auto letterRow = [&](const QString& Caption, TznComboEdit* E, QLabel* L) {
        auto* h = new QHBoxLayout;
        h->addWidget(E, 1);
        h->addWidget(new QLabel(QStringLiteral("Дата забраковки"), this));
        h->addWidget(L);
        form->addRow(Caption, h);
    };
    letterRow(QStringLiteral("Письмо"), EditLetter, LabDateLetter);
    letterRow(QStringLiteral("Отменено"), EditLetterRepeal, LabDateLetterRepeal);
    form->addRow(QStringLiteral("Причина забраковки"), EditParam);
    form->addRow(QStringLiteral("Дата ввода в базу"), LabInputDate);
    auto* action = new QHBoxLayout;
    action->addWidget(EditParAction, 1);
    action->addWidget(BtnEditParAction);
    form->addRow(QStringLiteral("Действие"), action);

    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // Accepting only closes the dialog with its result. The checks for goods and series are in
    // SetValues, which reports a failure by throwing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    setMinimumWidth(560);

    // Binding the directories and reading the settings can throw. The error is shown as a message
    // here, so it does not leave the constructor.
    try {
        // Makes a handler bound to one label, so both letters share the code. A cleared letter
        // empties its date, otherwise the date of the previous letter would stay on screen.
        auto letterDate = [](QLabel* L) {
            return [L](TznRefElement* E) { L->setText(E->ID().isEmpty() ? QString() : BadSeriesEditFormDateText(E->GetValue(QStringLiteral("date_doc")))); };
        };
        FLetter = InitComboEdit(EditLetter, &tk5RefElementLabLetters::staticMetaObject, QString(), letterDate(LabDateLetter));
        FLetterRepeal = InitComboEdit(EditLetterRepeal, &tk5RefElementLabLetters::staticMetaObject, QString(),
                                      letterDate(LabDateLetterRepeal));
        FGoods = InitComboEdit(EditNameTovar, &Tk5RefElementGoods::staticMetaObject);
        FCountry = InitComboEdit(EditCountry, &Tk5RefElementCountries::staticMetaObject);
        // a producer chosen from the directory brings its country
        FProducer = InitComboEdit(EditNameProducer, &Tk5RefElementProducers::staticMetaObject, QString(),
                                  [this](TznRefElement* E) {
                                      // A cleared producer leaves the country as it is. With a
                                      // producer whose id_countries is 3, the country becomes 3,
                                      // replacing what was chosen before. FCountry is read when
                                      // the handler runs, not when it is made.
                                      if (E->IDInt() != 0 && FCountry)
                                          FCountry->SetIDInt(int64_t(E->AsDouble(QStringLiteral("id_countries"))));
                                  });
        LoadParActionList();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
}

void TEditBadSeriesForm::LoadParActionList()
{
    // clear() and the refill change the text of the combo box, as the first item added to an empty
    // one becomes current. The text is therefore kept and put back, even when it is not in the
    // list. Without settings the list is left empty.
    const QString text = EditParAction->currentText();
    EditParAction->clear();
    if (TDM* dm = DM(); dm && dm->Ini()) EditParAction->addItems(ParActionItems(dm->Ini()->ParAction()));
    EditParAction->setCurrentText(text);
}

void TEditBadSeriesForm::SaveParActionList()
{
    // Takes the items of the drop-down, not the text in the edit, so an action typed for one
    // series does not get into the shared list.
    QStringList items;
    for (int i = 0; i < EditParAction->count(); ++i) items << EditParAction->itemText(i);
    if (TDM* dm = DM(); dm && dm->Ini()) dm->Ini()->SetParAction(ParActionStored(items));
}

void TEditBadSeriesForm::BtnEditParActionClick()
{
    QStringList items;
    for (int i = 0; i < EditParAction->count(); ++i) items << EditParAction->itemText(i);
    // Cancelling leaves both the drop-down and the stored list untouched.
    if (!TEditListForm::Execute(this, items)) return;
    const QString text = EditParAction->currentText();
    EditParAction->clear();
    EditParAction->addItems(items);
    EditParAction->setCurrentText(text);
    try {
        // The drop-down already holds the new items at this point. If storing fails, the user sees
        // the message and can still pick from them in this dialog.
        SaveParActionList();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
}

void TEditBadSeriesForm::GetValues(TznRefElement* El, bool, bool Detail)
{
    // Detail chooses which set of the element's values is read. SetValues makes the same choice,
    // so a value returns to where it came from.
    auto value = [El, Detail](const char* Name) {
        const QString n = QLatin1String(Name);
        return Detail ? El->GetValueDetail(n) : El->GetValue(n);
    };
    auto text = [&](const char* Name) { return TznRefElement::AsStringOf(value(Name)); };
    // A null reference reads as 0, which the lines below take as "not chosen". The ID passes
    // through a double, which is exact for whole numbers up to 2^53.
    auto code = [&](const char* Name) {
        const Variant v = value(Name);
        return v.IsEmptyOrNull() ? int64_t(0) : int64_t(v.ToDouble());
    };
    // the text edits take their columns' lengths
    TableFieldARR cols;
    // The lengths are a convenience: if the table's description can't be read, the edits keep
    // their default limits and the dialog still fills.
    try {
        if (IDMInterface* dm = GetDMInterface()) cols = dm->GetFields(QStringLiteral("bad_series"));
    } catch (const Exception&) {
    }
    const std::pair<QLineEdit*, const char*> lengths[] = {
        {EditCode, "CODE"}, {EditNameTovar, "NAME"}, {EditForm, "FORM"}, {EditNameProducer, "NAME_PRODUCERS"},
        {EditCountry, "NAME_COUNTRIES"}, {EditNamePacker, "NAME_PACKER"}, {EditNamePost, "NAME_POST"},
        {EditSeria, "SERIA"}, {EditParam, "PARAM"}};
    for (const auto& [edit, column] : lengths) {
        const TableFieldREC f = FindTableFieldRec(cols, QLatin1String(column));
        // Set before the texts are filled in, because a line edit cuts its text to the limit. A
        // length of 0 is taken as unknown and sets no limit.
        if (f.CharacterLength > 0) edit->setMaxLength(f.CharacterLength);
    }
    if (TableFieldExists(cols, QStringLiteral("PAR_ACTION")))
        if (const int len = FindTableFieldRec(cols, QStringLiteral("PAR_ACTION")).CharacterLength; len > 0)
            EditParAction->lineEdit()->setMaxLength(len);
    EditCode->setText(text("code"));
    // A chosen ID lets the directory element fill the edit; the stored name is used only when
    // there is no ID.
    if (code("id_goods") != 0) FGoods->SetIDInt(code("id_goods"));
    else EditNameTovar->setText(text("name"));
    EditForm->setText(text("form"));
    // The producer comes before the country. If setting it runs the handler that brings its
    // country, the row's own country, set further down, still has the last word.
    if (code("id_producers") != 0) FProducer->SetIDInt(code("id_producers"));
    else EditNameProducer->setText(text("name_producers"));
    EditNamePacker->setText(text("name_packer"));
    EditNamePost->setText(text("name_post"));
    if (code("id_countries") != 0) FCountry->SetIDInt(code("id_countries"));
    else EditCountry->setText(text("name_countries"));
    EditParAction->setCurrentText(text("par_action"));
    // Unlike the goods, a letter has no typed name to show, so its ID is passed on even when it is
    // 0.
    FLetter->SetIDInt(code("id_BAD_S_LETTERS"));
    FLetterRepeal->SetIDInt(code("id_BAD_S_LETTERS_repeal"));
    EditSeria->setText(text("seria"));
    if (!value("dateinput").IsEmptyOrNull()) LabInputDate->setText(BadSeriesEditFormDateText(value("dateinput")));
    EditParam->setText(text("param"));
}

void TEditBadSeriesForm::SetValues(TznRefElement* El, bool, bool Detail)
{
    // Both checks come before the first write, so a refused save leaves the element's values as
    // they were.
    if (EditNameTovar->text().isEmpty()) throw Exception(QStringLiteral("Не указан товар"));
    if (EditSeria->text().trimmed().isEmpty()) throw Exception(QStringLiteral("Не указана серия"));
    auto put = [El, Detail](const char* Name, const Variant& V) {
        const QString n = QLatin1String(Name);
        if (Detail) El->SetValueDetail(n, V);
        else El->SetValue(n, V);
    };
    put("code", TextOrNull(EditCode->text()));
    // For chosen goods the name is stored beside the ID, but the typed form is cleared, as it
    // describes only goods typed by hand. For typed goods the ID is cleared, so an earlier choice
    // does not outlive the new text.
    if (!FGoods->ID().isEmpty()) {
        put("id_goods", Variant(FGoods->IDInt()));
        put("name", Variant(EditNameTovar->text()));
        put("form", Variant::Null());
    } else {
        put("id_goods", Variant::Null());
        put("name", Variant(EditNameTovar->text()));
        put("form", TextOrNull(EditForm->text()));
    }
    // Keeps at most one of the two columns filled. Producer 17 gives id_producers = 17 and
    // name_producers = NULL; a typed name gives a NULL ID and that name; an empty edit gives NULL
    // in both.
    auto refOrText = [&](TznRefElement* Ref, TznComboEdit* Edit, const char* IdColumn, const char* NameColumn) {
        if (!Ref->ID().isEmpty()) {
            put(IdColumn, Variant(Ref->IDInt()));
            put(NameColumn, Variant::Null());
        } else {
            put(IdColumn, Variant::Null());
            put(NameColumn, TextOrNull(Edit->text()));
        }
    };
    refOrText(FProducer, EditNameProducer, "id_producers", "name_producers");
    refOrText(FCountry, EditCountry, "id_countries", "name_countries");
    put("name_packer", TextOrNull(EditNamePacker->text()));
    put("name_post", TextOrNull(EditNamePost->text()));
    put("par_action", TextOrNull(EditParAction->currentText()));
    put("id_BAD_S_LETTERS", FLetter->ID().isEmpty() ? Variant::Null() : Variant(FLetter->IDInt()));
    put("id_BAD_S_LETTERS_repeal", FLetterRepeal->ID().isEmpty() ? Variant::Null() : Variant(FLetterRepeal->IDInt()));
    put("seria", Variant(EditSeria->text()));
    put("param", TextOrNull(EditParam->text()));
}

// The string is the key that the form is registered under, so renaming the class alone does not
// change it.
void RegisterBadSeriesEditForm() { RegisterEditFormClass<TEditBadSeriesForm>(QStringLiteral("TEditBadSeriesForm")); }
