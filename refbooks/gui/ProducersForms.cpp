/*
 * Runs the producers directory window with its country and head-enterprise filters, and builds the
 * producer's edit window from a field list. A change in either filter restarts the base form's
 * search timer; when the table is next prepared, PrepareFilterMacros turns the two controls into
 * query macros and parameters. GetFilterString and SetFilterString pack the same controls into
 * four lines of text and back, so their order must match. RegisterProducersForms has to run before
 * either window can be created by its class name.
 */
#include "refbooks/gui/ProducersForms.h"

#include "core/ComponentUtils.h"
#include "core/CommandLine.h"
#include "core/DataSet.h"
#include "core/RussianText.h"
#include "core/TextScan.h"
#include "core/gui/ComponentUtilsGui.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

QString NameToUpper(const QString& Name) { return Name.toUpper(); }
// Only the very first character is raised, so "ООО РОМАШКА" becomes "Ооо ромашка". An empty name
// is returned as it is, because s[0] needs at least one character.
QString NameToLower(const QString& Name) {
    QString s = Name.toLower();
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}
QString NameToCyrillic(const QString& Name) { return TransToRusChars(Name, false); }

TK5RefProducersForm::TK5RefProducersForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("TK5RefProducersForm"));
    setWindowTitle(QStringLiteral("Справочник производителей товаров"));
    SetColumns({{"NAME", "Наименование"},
                {"NAME_ENGLISH", "Наименование англ."},
                {"NAME_COUNTRY", "Страна"},
                {"NAME_PARENT", "Головное предприятие"},
                {"ISPARENT", "Головное"},
                {"INN", "ИНН"},
                {"KPP", "КПП"},
                {"ADDRESS", "Адрес"},
                {"ID", "Код"}});
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("Страна:"), row));
    EditCountry = new TznComboEdit(row);
    EditCountry->setObjectName(QStringLiteral("EditCountry"));
    l->addWidget(EditCountry, 1);
    CheckOnlyParent = new QCheckBox(QStringLiteral("Только головные предприятия"), row);
    CheckOnlyParent->setObjectName(QStringLiteral("CheckOnlyParent"));
    l->addWidget(CheckOnlyParent);
    static_cast<QBoxLayout*>(layout())->insertWidget(2, row);
    // Comes after the filter row is built: PrepareFilterMacros reads EditCountry and
    // CheckOnlyParent without a null check, so both must exist before a query is prepared.
    FormCreate();
    InitComboEdit(EditCountry, &Tk5RefElementCountries::staticMetaObject, QString(),
                  [this](TznRefElement*) { SearchTimerRestart(); });
    // textEdited fires for typing only, so the setText of SetFilterString starts no search from
    // here; a country picked in the control comes through the callback above.
    connect(EditCountry, &QLineEdit::textEdited, this, [this] { SearchTimerRestart(); });
    connect(EditCountry, &QLineEdit::returnPressed, this, [this] {
        // Enter searches at once; a timer left running would open the table a second time.
        SearchTimer->stop();
        Open();
        Grid->setFocus();
    });
    connect(CheckOnlyParent, &QCheckBox::toggled, this, [this] { SearchTimerRestart(); });
    const bool glossary = CheckAccessRight(QStringLiteral("REF:GLOSSARY"));
    BtnGlossary->setEnabled(glossary);
    BtnGlossary->setVisible(glossary);
    connect(BtnGlossary, &QAction::triggered, this, [this] {
        if (QWidget* f = CreateProjectForm(QStringLiteral("TGlossaryForm"))) {
            f->setProperty("GlossaryType", QStringLiteral("gtProducer"));
            f->setProperty("ID", QVariant::fromValue<qlonglong>(Element()->IDInt()));
            f->show();
        }
    });
    // Clearing the codes writes the directory.
    ActionClearExternalCodes->setEnabled(Element()->MayWrite());
    ActionClearExternalCodes->setVisible(Element()->MayWrite());
}

const QMetaObject* TK5RefProducersForm::GetElementClass() { return &Tk5RefElementProducers::staticMetaObject; }

void TK5RefProducersForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* e = Element();
    e->SetParamMacro(QStringLiteral("OnlyIsParent"), CheckOnlyParent->isChecked() ? QStringLiteral("(a.IsParent=1)") : QString());
    const QString typed = EditCountry->text().trimmed();
    TznRefElement* c = GetElement(EditCountry);
    // Both country macros are cleared first, so a search never keeps the condition of the previous
    // one, and at most one of them is filled below.
    e->SetParamMacro(QStringLiteral("country_filter"), QString());
    e->SetParamMacro(QStringLiteral("country1_filter"), QString());
    if (typed.isEmpty()) return;
    // A picked country is matched by its ID, a merely typed text by a part of the name. Typing
    // "герм" with no country picked fills country1_filter and finds producers of each country
    // whose name contains it. The typed text goes in as a parameter, so quotes in it cannot break
    // the SQL.
    if (c && c->IDInt() != 0) {
        e->SetParamMacro(QStringLiteral("country_filter"), QStringLiteral("(a.id_countries = :country_filter_value)"));
        e->SetParam(QStringLiteral("country_filter_value"), Variant(c->IDInt()));
    } else {
        e->SetParamMacro(QStringLiteral("country1_filter"),
                         QStringLiteral("(a.id_countries in (select id from countries where name containing "
                                        ":country1_filter_value))"));
        e->SetParam(QStringLiteral("country1_filter_value"), Variant(typed));
    }
}

QString TK5RefProducersForm::GetFilterString() {
    TznRefElement* c = GetElement(EditCountry);
    // Four lines: search text, "-1" or "0" for the check box, country ID, country text. With
    // "молоко", the box checked and "герм" typed but not picked, the result is "молоко", "-1", an
    // empty line and "герм".
    return QStringList{EditSubText->text(), CheckOnlyParent->isChecked() ? QStringLiteral("-1") : QStringLiteral("0"),
                       c ? c->ID() : QString(), EditCountry->text()}
        .join(QStringLiteral("\r\n"));
}

void TK5RefProducersForm::SetFilterString(const QString& Value) {
    Tk5RefForm::SetFilterString(Value);
    // value() gives an empty string for a line that is absent, so a shorter or empty filter string
    // simply resets the remaining controls.
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    EditSubText->setText(l.value(0));
    const QString b = l.value(1).trimmed().toUpper();
    // Anything outside this list of "false" words checks the box, including the "-1" written by
    // GetFilterString; an absent line unchecks it.
    CheckOnlyParent->setChecked(!(b.isEmpty() || QStringList{"0", "-", "FALSE", "НЕТ", "ЛОЖЬ", "NO", "NONE", "NULL"}.contains(b)));
    TznRefElement* c = GetElement(EditCountry);
    if (c) c->SetID(l.value(2).trimmed());
    // The raw text is restored only when no country ID was set; otherwise it would overwrite the
    // text of the picked country.
    if (!c || c->ID().isEmpty()) EditCountry->setText(l.value(3));
}

void TK5RefProducersForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    // Only the first section of the format has a visible character, so head enterprises show "V"
    // and the others a blank cell.
    if (TField* f = DataSet.FindField(QStringLiteral("ISPARENT"))) f->DisplayFormat = QStringLiteral("V; ; ;");
}

void RegisterProducersForms() {
    auto F = [](const char* c, const char* cap, TRefFieldKind k = rfText) {
        return RefField(QString::fromLatin1(c), QString::fromUtf8(cap), k);
    };
    const QList<TRefFieldDef> fields = {
        F("NAME", "Название:"),
        F("NAME_ENGLISH", "-eng"),
        F("ID_COUNTRIES", "-cтрана", rfRef).Ref(&Tk5RefElementCountries::staticMetaObject),
        F("ID_PARENT", "-головное предпр-е /концерн", rfRef).Ref(&Tk5RefElementParentProducers::staticMetaObject),
        F("ISPARENT", "Это головное предприятие", rfCheck),
        F("INN", "-ИНН", rfDigits),
        F("KPP", "-КПП", rfDigits),
        F("ADDRESS", "-адрес"),
        F("ISDISABLED", "Активен", rfActive),
        F("ID", "Код", rfID).Locked()};
    // The list is captured by value because the factory is called long after this function has
    // returned. The form is built here and not through RegisterRefEditForm since the name buttons
    // must be added to it.
    RegisterProjectForm(QStringLiteral("TEditProducersForm"), [fields](QObject* owner) -> QObject* {
        QWidget* parent = qobject_cast<QWidget*>(owner);
        auto* f = new TRefEditForm(parent ? parent->window() : nullptr, QStringLiteral("TEditProducersForm"),
                                   QStringLiteral("Производитель"), QStringLiteral("PRODUCERS"), fields);
        // The name aids.
        auto* name = qobject_cast<QLineEdit*>(f->Control(QStringLiteral("NAME")));
        auto* row = new QHBoxLayout;
        for (const auto& [caption, fn] : {std::pair<QString, QString (*)(const QString&)>{QStringLiteral("Перевести в верхний регистр"), &NameToUpper},
                                          {QStringLiteral("Перевести в нижний регистр"), &NameToLower},
                                          {QStringLiteral("Перевести в кириллицу"), &NameToCyrillic}}) {
            auto* b = new QPushButton(caption, f);
            // Push buttons in a dialog are auto-default; without this, Enter on a focused name
            // button would press it instead of "Принять".
            b->setAutoDefault(false);
            // The init capture copies the function pointer out of the loop's structured binding,
            // which is gone by the time of the click.
            QObject::connect(b, &QPushButton::clicked, f, [name, fn = fn] {
                if (name) name->setText(fn(name->text()));
            });
            row->addWidget(b);
        }
        // Index 1 is just below the field form, which the constructor of TRefEditForm adds first,
        // and above its buttons.
        static_cast<QBoxLayout*>(f->layout())->insertLayout(1, row);
        return f;
    });
    RegisterProjectForm(QStringLiteral("TK5RefProducersForm"),
                        [](QObject* owner) -> QObject* { return new TK5RefProducersForm(owner); },
                        QStringLiteral("REF:PRODUCERS"));
}
