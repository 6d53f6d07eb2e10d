/*
 * Builds the windows of the small directories and registers them, with their edit cards and two
 * access rights, under string names. Each window sets its title and columns and then calls
 * FormCreate of the base class; what differs is added around that call. The bank window adds two
 * number filters, which reach the statement as macros and parameters of the element each time the
 * filter is prepared. The currency window adds a detail grid of rates and sends the edit commands
 * to whichever grid has the focus. RegisterRefbooksForms stores only factories and card
 * descriptions, so no directory window is built until its name is asked for.
 */
#include "refbooks/gui/RefbooksForms.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/GoodsGroupsForms.h"
#include "refbooks/gui/OrgsForms.h"
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/NotifiesForm.h"
#include "refbooks/gui/OrgCodesForms.h"
#include "refbooks/gui/ProducersForms.h"
#include "refbooks/gui/UsersRefForms.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolBar>

namespace {
using Cols = QList<QPair<QString, QString>>;

// The action that clears external codes only where "<table>_CODES" exists.
void ShowClearCodes(Tk5RefForm* F) {
    // Stays false when reading the fields throws, so a directory whose codes table cannot be read
    // just goes without the action and the window still opens.
    bool exists = false;
    try {
        exists = !TznRefElement::DMI()->GetFields(F->Element()->TableName() + QStringLiteral("_CODES")).empty();
    } catch (const Exception&) {
    }
    // Clearing the codes writes the directory.
    F->ActionClearExternalCodes->setEnabled(exists && F->Element()->MayWrite());
    // Hidden as well as disabled: both the codes table and the right to write are needed for the
    // action to appear at all.
    F->ActionClearExternalCodes->setVisible(exists && F->Element()->MayWrite());
}
}  // namespace

// Defines the override that ties a window to its element class. The meta object is passed instead
// of an instance, so the window class needs no element of its own. A new window needs a line here
// besides its declaration, or the program will not link.
#define ORV_ELEMENT_OF(Form, Element) \
    const QMetaObject* Form::GetElementClass() { return &Element::staticMetaObject; }

ORV_ELEMENT_OF(tk5RefCountriesForm, Tk5RefElementCountries)
ORV_ELEMENT_OF(tk5RefCitiesForm, Tk5RefElementCities)
ORV_ELEMENT_OF(tK5RefBanksForm, Tk5RefElementBanks)
ORV_ELEMENT_OF(tK5RefOrgGroupsForm, tk5RefElementOrgGroups)
ORV_ELEMENT_OF(tk5RefCuratorsForm, tk5RefElementCurators)
ORV_ELEMENT_OF(tK5RefSertifForm, Tk5RefElementSertif)
ORV_ELEMENT_OF(TK5RefGoodsGroupsCatForm, Tk5RefElementGoodsGroupCat)
ORV_ELEMENT_OF(TK5RefValutesForm, Tk5RefElementValutes)
ORV_ELEMENT_OF(TEnumsForm, Tk5RefElementEnums)
#undef ORV_ELEMENT_OF

tk5RefCountriesForm::tk5RefCountriesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник стран"));
    SetColumns({{"NAME", "Наименование"},
                {"NAME_ENGLISH", "Наименование Англ."},
                {"ID", "Код"},
                {"CODE", "Код страны"},
                {"CODE_ISO_NUM", "Код ISO|Числовой"},
                {"CODE_ISO_ALPHA2", "Код ISO|Двузначный"},
                {"CODE_ISO_ALPHA3", "Код ISO|Трехзначный"}});
    // Called here and not from the base constructor, because virtual calls reach this class's
    // overrides only once its own constructor body runs. The columns are set beforehand in every
    // constructor of this source.
    FormCreate();
}

tk5RefCitiesForm::tk5RefCitiesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник городов"));
    SetColumns({{"NAME", "Наименование"}, {"NAME_COUNTRY", "Страна"}, {"NAMEENG_COUNTRY", "Наименование англ."}, {"ID", "Код"}});
    FormCreate();
    for (QAction* a : {ActionAdd, ActionUpdate, ActionDelete}) {
        a->setVisible(true);
        a->setEnabled(true);
    }
    // Only this constructor switches the merge action on; it does so after FormCreate, so nothing
    // done there can undo it.
    ActionJoin->setVisible(true);
}

tK5RefOrgGroupsForm::tK5RefOrgGroupsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник групп организаций"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "Код"}});
    FormCreate();
}

tk5RefCuratorsForm::tk5RefCuratorsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Кураторы"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "ID"}});
    FormCreate();
}

tK5RefSertifForm::tK5RefSertifForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник органов сертификации"));
    SetColumns({{"NAME", "Наименование"},
                {"NAME_ENGLISH", "Наименование англ."},
                {"CERTIFICATE_TEMPLATES", "Шаблон для органов сертификации"},
                {"ANALIZE_TEMPLATES", "Шаблон для поиска органов, выдающих анализы"},
                {"ID", "Код"}});
    FormCreate();
    // Must follow FormCreate: it asks the element for its table name and write permission, and it
    // sets the final state of the action.
    ShowClearCodes(this);
}

TK5RefGoodsGroupsCatForm::TK5RefGoodsGroupsCatForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник категорий групп товаров"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "Код"}});
    FormCreate();
}

TEnumsForm::TEnumsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Множества"));
    SetColumns({{"NAME", "Множество"}, {"NAME_FTYPE", "Тип данных"}, {"FVALUES", "Значения"}, {"ID", "Код"}});
    FormCreate();
}

// ---- banks

tK5RefBanksForm::tK5RefBanksForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник банков"));
    SetColumns({{"NAME", "Наименование"},
                {"BIK", "БИК"},
                {"CORR_ACCOUNT", "Корр.счет"},
                {"NAME_CITY", "Город"},
                {"NAME_COUNTRY", "Страна"},
                {"INN", "ИНН"},
                {"ID", "Код"}});
    // The filter row becomes the second item of the window's layout. The cast below is unchecked,
    // so the base window has to keep a box layout with at least one item in it.
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    // The pattern also accepts an empty string, so the user can erase the number and drop the
    // filter. The validator belongs to its edit and is deleted with it.
    auto digits = [row] {
        auto* e = new QLineEdit(row);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        return e;
    };
    EditBIK = digits();
    EditCorr = digits();
    CheckBIKLike = new QCheckBox(QStringLiteral("Похожее"), row);
    CheckCorrLike = new QCheckBox(QStringLiteral("Похожее"), row);
    for (QCheckBox* c : {CheckBIKLike, CheckCorrLike})
        c->setToolTip(QStringLiteral("Выкл: точное совпадение, Вкл: поиск похожих"));
    l->addWidget(new QLabel(QStringLiteral("-БИК"), row));
    l->addWidget(EditBIK);
    l->addWidget(CheckBIKLike);
    l->addWidget(new QLabel(QStringLiteral("-Корр.счет"), row));
    l->addWidget(EditCorr);
    l->addWidget(CheckCorrLike);
    static_cast<QBoxLayout*>(layout())->insertWidget(1, row);
    // The saved marks are restored before the signals are connected below, so restoring them does
    // not start the search timer. Without a settings file both marks stay off, which means exact
    // comparison.
    if (TAppIniFile* ini = AppIniFile()) {
        CheckBIKLike->setChecked(ini->ReadBool(QStringLiteral("tK5RefBanksForm"), QStringLiteral("CheckBIKLike"), false));
        CheckCorrLike->setChecked(ini->ReadBool(QStringLiteral("tK5RefBanksForm"), QStringLiteral("CheckCorrLike"), false));
    }
    // Typing only restarts the timer, so a search waits for a pause in the input. Enter searches
    // at once and stops the timer first, otherwise the same search would run a second time when it
    // fires.
    for (QLineEdit* e : {EditBIK, EditCorr}) {
        connect(e, &QLineEdit::textChanged, this, [this] { SearchTimerRestart(); });
        connect(e, &QLineEdit::returnPressed, this, [this] {
            SearchTimer->stop();
            Open();
            Grid->setFocus();
        });
    }
    // Changing the kind of comparison changes the result for the same text, so it also leads to a
    // new search.
    for (QCheckBox* c : {CheckBIKLike, CheckCorrLike}) connect(c, &QCheckBox::toggled, this, [this] { SearchTimerRestart(); });
    // Comes last because the filter overrides of this class read the two edits and the two marks
    // without checking the pointers; they must exist before the base class can call them.
    FormCreate();
}

// Saves the two marks under the same section and keys the constructor reads. The typed numbers are
// not saved. The base handler runs afterwards and still decides what happens to the event.
void tK5RefBanksForm::closeEvent(QCloseEvent* e) {
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteBool(QStringLiteral("tK5RefBanksForm"), QStringLiteral("CheckBIKLike"), CheckBIKLike->isChecked());
        ini->WriteBool(QStringLiteral("tK5RefBanksForm"), QStringLiteral("CheckCorrLike"), CheckCorrLike->isChecked());
    }
    Tk5RefForm::closeEvent(e);
}

// Adds the account and BIK conditions to those of the base class. Each number has two macros, one
// for equality and one for similarity, and at most one of them holds text after a call.
void tK5RefBanksForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* el = Element();
    // Writes both macros in every branch, since the element keeps them between searches and a
    // condition left from the previous one would still narrow the result. The typed text goes in
    // only as a parameter value; just the column and macro names, constants given below, are
    // joined into the SQL.
    auto one = [el](const QString& text, bool like, const QString& exact, const QString& similar, const QString& column) {
        const QString t = text.trimmed();
        // Blank input, spaces included, empties both macros, so this number does not limit the
        // result.
        if (t.isEmpty()) {
            el->SetParamMacro(exact, QString());
            el->SetParamMacro(similar, QString());
        } else if (!like) {
            el->SetParamMacro(similar, QString());
            // For BIK 0445 without the mark, bik_filter becomes "(a.bik = :bik_filter_value)" and
            // the parameter bik_filter_value gets 0445, so only a full match is found.
            el->SetParamMacro(exact, QStringLiteral("(a.") + column + QStringLiteral(" = :") + exact + QStringLiteral("_value)"));
            el->SetParam(exact + QStringLiteral("_value"), Variant(t));
        } else {
            el->SetParamMacro(exact, QString());
            el->SetParamMacro(similar,
                              QStringLiteral("(a.") + column + QStringLiteral(" like :") + similar + QStringLiteral("_value)"));
            // For the same 0445 with the mark on, bik1_filter becomes "(a.bik like
            // :bik1_filter_value)" and the value is %0445%, which finds the digits anywhere in the
            // number.
            el->SetParam(similar + QStringLiteral("_value"), Variant(u'%' + t + u'%'));
        }
    };
    one(EditCorr->text(), CheckCorrLike->isChecked(), QStringLiteral("Corr_filter"), QStringLiteral("Corr1_filter"),
        QStringLiteral("Corr_account"));
    one(EditBIK->text(), CheckBIKLike->isChecked(), QStringLiteral("bik_filter"), QStringLiteral("bik1_filter"),
        QStringLiteral("bik"));
}

// Packs the filter into one string with a fixed order of lines: the base text, BIK, account.
// SetFilterString relies on this order and on the base text having no line break of its own. For
// "abc" and BIK 0445 with no account the result is "abc", "0445" and an empty third line. The two
// marks are not part of it.
QString tK5RefBanksForm::GetFilterString() {
    return Tk5RefForm::GetFilterString() + QStringLiteral("\r\n") + EditBIK->text() + QStringLiteral("\r\n") +
           EditCorr->text();
}

// Reverses GetFilterString. Missing lines read as empty strings, so a value of one line sets the
// base text and clears both numbers. A number that really changes also restarts the search timer
// through textChanged.
void tK5RefBanksForm::SetFilterString(const QString& Value) {
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    Tk5RefForm::SetFilterString(l.value(0));
    EditBIK->setText(l.value(1));
    EditCorr->setText(l.value(2));
}

// ---- currencies

TK5RefValutesForm::TK5RefValutesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Справочник валют"));
    SetColumns({{"NAME", "Наименование"}, {"SMALLNAME", "Сокращение"}, {"COMMENT", "Комментарии"}, {"ID", "Код"}});
    FormCreate();
    // Has to come before the next lines, which use the detail grid and its table.
    CreateDetailGrid();
    GridDetail->Columns().Clear();
    // Assigning AfterOpen replaces whatever handler was there, so the base step is called
    // explicitly first. The field settings are then applied on every opening. Only the rate and
    // its date stay visible; names are compared in upper case, so the case the database returns
    // does not matter.
    TableDetail()->AfterOpen = [this](TDataSet& d) {
        TableDetailAfterOpen(d);
        for (int i = 0; i < d.FieldCount(); ++i) {
            TField* f = d.Fields(i);
            const QString n = f->FieldName().toUpper();
            f->Visible = n == QLatin1String("RATE") || n == QLatin1String("FIRSTDATE");
            if (n == QLatin1String("RATE")) {
                f->DisplayLabel = QStringLiteral("Курс к национальной валюте");
                f->DisplayFormat = QStringLiteral("0.00000");
            }
            if (n == QLatin1String("FIRSTDATE")) f->DisplayLabel = QStringLiteral("Дата регистрации");
        }
    };
}

// The toolbar and keys have one set of commands for two grids. With the focus in the rates grid
// they act on a rate, otherwise on the currency itself; the same choice is made for adding,
// changing and deleting.
void TK5RefValutesForm::DoAdd() { DetailFocused() ? DoAddDetail() : Tk5RefForm::DoAdd(); }
void TK5RefValutesForm::DoUpdate() { DetailFocused() ? DoUpdateDetail() : Tk5RefForm::DoUpdate(); }
void TK5RefValutesForm::DoDelete() { DetailFocused() ? DoDeleteDetail() : Tk5RefForm::DoDelete(); }

// ---- registration

void RegisterRefbooksForms() {
    InstallRefElementUi();
    // Pairs a window name with the function that creates it. The name is a lookup key, so renaming
    // a class here means changing the string wherever the window is requested by name. The owner
    // given at creation is passed on to the window.
    auto form = [](const char* name, std::function<QObject*(QObject*)> create) {
        RegisterProjectForm(QString::fromLatin1(name), std::move(create));
    };
    form("tk5RefCountriesForm", [](QObject* o) -> QObject* { return new tk5RefCountriesForm(o); });
    form("tk5RefCitiesForm", [](QObject* o) -> QObject* { return new tk5RefCitiesForm(o); });
    form("tK5RefBanksForm", [](QObject* o) -> QObject* { return new tK5RefBanksForm(o); });
    form("tK5RefOrgGroupsForm", [](QObject* o) -> QObject* { return new tK5RefOrgGroupsForm(o); });
    form("tk5RefCuratorsForm", [](QObject* o) -> QObject* { return new tk5RefCuratorsForm(o); });
    form("tK5RefSertifForm", [](QObject* o) -> QObject* { return new tK5RefSertifForm(o); });
    form("TK5RefGoodsGroupsCatForm", [](QObject* o) -> QObject* { return new TK5RefGoodsGroupsCatForm(o); });
    form("TK5RefValutesForm", [](QObject* o) -> QObject* { return new TK5RefValutesForm(o); });
    form("TEnumsForm", [](QObject* o) -> QObject* { return new TEnumsForm(o); });
    // The larger directories register their own windows and cards; a new source of this kind has
    // to be added to this list to become reachable by name.
    RegisterOrgsForms();
    RegisterGoodsGroupsForms();
    RegisterUsersRefForms();
    RegisterOrgCodesForms();
    RegisterNotifiesForm();
    RegisterProducersForms();

    const QString active = QStringLiteral("ISDISABLED");
    // Captions are Cyrillic literals, so they are read as UTF-8; the Latin-1 conversion used above
    // for class names would spoil them.
    auto F = [](const char* col, const char* cap, TRefFieldKind kind = rfText) {
        return RefField(QString::fromUtf8(col), QString::fromUtf8(cap), kind);
    };
    // One definition of the activity mark, reused by the cards of countries, banks, curators and
    // certification bodies so that they treat the column alike. The caption is empty here.
    const TRefFieldDef isActive = RefField(active, QString(), rfActive);
    RegisterRefEditForm(QStringLiteral("TEditCountriesForm"), QStringLiteral("Страна"), QStringLiteral("COUNTRIES"),
                        {F("NAME", "Название:"), F("NAME_ENGLISH", "- english"), F("CODE", "- код страны"),
                         F("CODE_ISO_NUM", "- код ISO числовой"), F("CODE_ISO_ALPHA2", "- код ISO двузначный"),
                         F("CODE_ISO_ALPHA3", "- код ISO трехзначный"), isActive, F("ID", "Код", rfID).Locked()});
    // The country is picked from its own directory: the reference field names the element class to
    // choose from, and the card works with the key column ID_COUNTRIES rather than the country's
    // name.
    RegisterRefEditForm(QStringLiteral("TEditCitiesForm"), QStringLiteral("Город"), QStringLiteral("CITIES"),
                        {F("NAME", "название"), F("ID_COUNTRIES", "-страна", rfRef).Ref(&Tk5RefElementCountries::staticMetaObject),
                         F("NAME_ENGLISH", "-eng"), F("ID", "Код", rfID).Locked()});
    RegisterRefEditForm(QStringLiteral("TEditBanksForm"), QStringLiteral("Банк"), QStringLiteral("BANKS"),
                        {F("NAME", "Название:"), F("BIK", "-БИК", rfDigits), F("INN", "-ИНН", rfDigits),
                         F("CORR_ACCOUNT", "-корр.счет", rfDigits),
                         F("ID_CITIES", "-город", rfRef).Ref(&Tk5RefElementCities::staticMetaObject), isActive,
                         F("ID", "Код", rfID)});
    RegisterRefEditForm(QStringLiteral("TEditOrgGroupsForm"), QStringLiteral("Группа контрагентов"),
                        QStringLiteral("ORGS_GROUPS"), {F("NAME", "Название:"), F("ID", "Код", rfID)});
    // Curators are kept in the ORGS table together with other organisations. The constant field
    // gives IS_CURATOR the value 1 without the user seeing a choice, which marks the saved row as
    // a curator; without it a new entry would not be told apart from the rest.
    RegisterRefEditForm(QStringLiteral("TEditCuratorsForm"), QStringLiteral("Куратор"), QStringLiteral("ORGS"),
                        {F("NAME", "ФИО:"), isActive,
                         F("DATE_DISABLED", "Дата", rfDate).WithHint(QStringLiteral("Дата активации/дезактивации")),
                         F("IS_CURATOR", "", rfConst).Const(Variant(1)), F("ID", "Код", rfID)});
    // Both template fields of the card below take masks of the same form, so they share this hint.
    const QString masks = QStringLiteral("маска вхождения - '*', разделители - ',' или ';'");
    RegisterRefEditForm(QStringLiteral("TEditSertifForm"), QStringLiteral("Орган сертификации"),
                        QStringLiteral("CERTIFIERS"),
                        {F("NAME", "Название:"), F("CERTIFICATE_TEMPLATES", "-шаблон для сертификата").WithHint(masks),
                         F("ANALIZE_TEMPLATES", "-шаблон для анализа").WithHint(masks), F("NAME_ENGLISH", "-english"),
                         isActive, F("ID", "Код", rfID).Locked()});
    RegisterRefEditForm(QStringLiteral("TEditGoodsGroupsCatForm"), QStringLiteral("Категория групп товаров"),
                        QStringLiteral("GOODS_GROUPS_CAT"), {F("NAME", "Название:"), F("ID", "Код", rfID)});
    RegisterRefEditForm(QStringLiteral("TEditValuteForm"), QStringLiteral("Валюта"), QStringLiteral("VALUTA"),
                        {F("NAME", "Название:"), F("SMALLNAME", "укороч.\nнаим"), F("COMMENT", "коммен-\nтарии", rfMemo),
                         F("ID", "Код", rfID)});
    // The card edits the same two columns, RATE and FIRSTDATE, that the currency window leaves
    // visible in its detail grid. Unlike the other cards here it shows no ID.
    RegisterRefEditForm(QStringLiteral("TEditValuteRateForm"), QStringLiteral("Курс валюты"),
                        QStringLiteral("VALUTA_RATE"),
                        {F("RATE", "Курс к национальной валюте:", rfFloat), F("FIRSTDATE", "Дата регистрации:", rfDate)},
                        true);
    RegisterRefEditForm(QStringLiteral("TEditGoodsMissForm"), QStringLiteral("Исключение"), QStringLiteral("GOODS_MISS"),
                        {F("NAME", "Название:"), F("ID", "Код", rfID).Locked()});
    RegisterRefEditForm(QStringLiteral("TEditEnumsForm"), QStringLiteral("Множество"), QStringLiteral("ENUMS"),
                        {F("NAME", "Множество:"), F("FVALUES", "Значения:", rfMemo),
                         F("FTYPE", "тип данных", rfItems)
                             .WithItems({QStringLiteral("Строковый"), QStringLiteral("Булев"), QStringLiteral("Число"),
                                         QStringLiteral("Дата"), QStringLiteral("Целое число")}),
                         F("ID", "Код", rfID).Locked()});

    // A key that is already registered is skipped, so running the registration again, or after
    // another module has added the same right, does not add it twice. The first entry covers the
    // curators directory, the second its editing.
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QStringLiteral("REF:CURATORS"), QStringLiteral("Кураторы"),
                           QStringLiteral("Справочник по кураторам"), true, true, 0},
          TAccessRightInfo{QStringLiteral("REF:CURATORS:EDIT"), QStringLiteral("Редактировать"),
                           QStringLiteral("Редактировать справочник по кураторам"), true, true, 0}})
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
}
