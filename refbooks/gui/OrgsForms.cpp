/*
 * Provides the organisations directory: the card of one organisation, the editor of its bank
 * accounts, and the list with the accounts in a detail grid below. Both editors are described by
 * field definitions, and their GetValues and SetValues carry data between the element and the
 * controls, with extra checks around the base versions. The list writes its filter edits into the
 * element as macros and parameters, and sends Add, Update and Delete to whichever grid has the
 * focus. Access rights are checked both when commands are enabled and again when a card is loaded,
 * saved or a row deleted. RegisterOrgsForms makes the windows and rights known by name.
 */
#include "refbooks/gui/OrgsForms.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "db/DbVars.h"
#include "db/znDBUnify.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/FlagFields.h"
#include "refbooks/gui/OrgsTools.h"
#include "core/gui/MenuUtils.h"
#include "datamodule/DataModule.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"
#include "settings/Rights.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace {
// Builds a field definition placed on a named page of the card. The literals hold Cyrillic text,
// so they are read as UTF-8.
TRefFieldDef OrgsFormsF(const char* Col, const char* Cap, TRefFieldKind Kind, const char* Page) {
    return RefField(QString::fromUtf8(Col), QString::fromUtf8(Cap), Kind).OnPage(QString::fromUtf8(Page));
}

// Describes the whole card: column, caption, kind of control and page. The first two fields are
// given no page. The column names are also the keys by which the card's methods find their
// controls through Line(), Ref() and Control(), so a renamed column has to be changed there too.
// Item lists depend on their order: in MAIN_NDS_TYPE position 1 is with VAT and 2 without, the
// same numbers that TableAfterOpen turns into text.
QList<TRefFieldDef> OrgFields() {
    const char* p1 = "Основные";
    const char* p2 = "Дополнительные";
    const char* p3 = "Контакты";
    const char* p4 = "МДЛП";
    const char* p5 = "Документы";
    const char* p6 = "ЕГАИС";
    const char* p7 = "Прочее";
    const QStringList empty3 = {QString(), QStringLiteral("С НДС"), QStringLiteral("Без НДС")};
    return {
        RefField(QStringLiteral("ISDISABLED"), QString(), rfActive),
        RefField(QStringLiteral("DATE_DISABLED"), QStringLiteral("Дата"), rfDate)
            .WithHint(QStringLiteral("Дата активации/дезактивации")),
        OrgsFormsF("NAME", "Наименование:", rfText, p1),
        OrgsFormsF("ID", "ID", rfID, p1),
        OrgsFormsF("INN", "ИНН", rfDigits, p1),
        OrgsFormsF("KPP", "КПП", rfDigits, p1),
        OrgsFormsF("CODE", "Код", rfText, p1),
        OrgsFormsF("CODE1", "Альт. код", rfText, p1),
        OrgsFormsF("ID_PARENT_ORG", "Головное предприятие", rfRef, p1).Ref(&tk5RefElementOrgs::staticMetaObject),
        OrgsFormsF("ID_ORGS_GROUPS", "Группа", rfRef, p1).Ref(&tk5RefElementOrgGroups::staticMetaObject),
        OrgsFormsF("ID_ORGS_GROUPS1", "Альт. группа", rfRef, p1).Ref(&tk5RefElementOrgGroups::staticMetaObject),
        OrgsFormsF("IS_STORAGE", "Внутреннее предприятие (Склад/АП/Магазин/Торговая точка)", rfCheck, p1),
        OrgsFormsF("IS_SOURCE_FINANCE", "Источник финансирования", rfCheck, p1),
        OrgsFormsF("IS_AGENT", "Менеджер/Торговый агент", rfCheck, p1),
        OrgsFormsF("IS_IN_ORGS", "Поставщик", rfCheck, p1),
        OrgsFormsF("IS_OUT_ORGS", "Покупатель", rfCheck, p1),
        OrgsFormsF("IS_CASH_CLIENT", "Клиент дисконтной системы", rfCheck, p1),
        OrgsFormsF("IS_DIVISION", "Зал/Отдел", rfCheck, p1),
        OrgsFormsF("IS_PERFORMER", "Исполнитель", rfCheck, p1),
        OrgsFormsF("IS_CONSIGN", "Грузополучатель/-отправитель", rfCheck, p1),
        OrgsFormsF("SMALLNAME", "Наименование укороченное", rfText, p2),
        OrgsFormsF("NAME_ENGLISH", "Наименование англ.", rfText, p2),
        OrgsFormsF("OKONH", "ОКОНХ", rfDigits, p2),
        OrgsFormsF("OKPO", "ОКПО", rfDigits, p2),
        OrgsFormsF("OGRN", "ОГРН", rfDigits, p2),
        OrgsFormsF("ID_CURATOR", "Куратор", rfRef, p2).Ref(&tk5RefElementCurators::staticMetaObject),
        OrgsFormsF("IS_CURATOR", "Куратор", rfCheck, p2),
        OrgsFormsF("ID_COUNTRIES", "Страна", rfRef, p2).Ref(&Tk5RefElementCountries::staticMetaObject),
        OrgsFormsF("ID_CITIES", "Город", rfRef, p2).Ref(&Tk5RefElementCities::staticMetaObject),
        OrgsFormsF("ADDRESS", "Адрес юридический", rfText, p2),
        OrgsFormsF("ADDRESS_REAL", "Адрес фактический", rfText, p2),
        OrgsFormsF("FIAS_ADDRESS", "Адрес ФИАС", rfText, p2),
        OrgsFormsF("COMMENTS", "Комментарий", rfMemo, p2),
        OrgsFormsF("NAME_CONTACT", "Контактное лицо", rfText, p3),
        OrgsFormsF("NAME_DIRECTOR", "Руководитель", rfText, p3),
        OrgsFormsF("POST_DIRECTOR", "Должность руководителя", rfText, p3),
        OrgsFormsF("NAME_BUHGALTER", "Бухгалтер", rfText, p3),
        OrgsFormsF("EMAIL", "e-mail", rfText, p3),
        OrgsFormsF("TELEPHONE", "Телефон", rfText, p3),
        OrgsFormsF("FAX", "Факс", rfText, p3),
        OrgsFormsF("MDLP_SENT_TYPE", "Тип акцепта в МДЛП", rfItemsNull, p4)
            .WithItems({QString(), QStringLiteral("Прямой"), QStringLiteral("Обратный")}),
        OrgsFormsF("MDLP_AUTO_ANSWER_TO_415", "Автоматически отвечать на запросы прямого акцепта", rfCheck, p4),
        OrgsFormsF("MDLP_416_SSCC_ADV", "Расширенные поля SSCC в запросах обратного акцепта", rfCheck, p4),
        OrgsFormsF("MDLP_NOTREGISTERED", "- Не зарегистрирован в МДЛП (разрешена 441 схема)", rfCheck, p4),
        OrgsFormsF("MDLP_SYS_ID", "SYS_ID МДЛП", rfText, p4),
        OrgsFormsF("MDLP_STORAGE_ID", "Storage_ID МДЛП", rfDigits, p4),
        OrgsFormsF("IS_AUTO_LOAD_MARKS", "Автоматический сбор маркировок из вторичных накладных", rfCheck, p5),
        OrgsFormsF("IS_NOTSHIPPING_IN_DOCS", "Новые приходные накладные не отгружены", rfCheck, p5),
        OrgsFormsF("PAY_PERIOD_W", "Срок оплаты (зима), дней", rfDigits, p5),
        OrgsFormsF("PAY_PERIOD_S", "Срок оплаты (лето), дней", rfDigits, p5),
        OrgsFormsF("MAIN_NDS_TYPE", "Тип НДС организации", rfItems, p5).WithItems(empty3),
        OrgsFormsF("FIRST_NACEN_TYPE", "Вариант расчета налогов в наценке", rfItemsNull, p5)
            .WithItems({QStringLiteral("По-умолчанию"), QStringLiteral("0) ЦП( или ЦР) без НДС, ЦЗ и ЦРоз  с НДС"),
                        QStringLiteral("1) Все цены изначально без НДС, ЦРозн итоговая + НДС прод."),
                        QStringLiteral("2) Все цены изначально с НДС закуп в т.ч. "),
                        QStringLiteral("3) Наценка от цены без НДС, базовая цена - с НДС")}),
        OrgsFormsF("FIRST_PERC_FORMULA_GNVLS", "Формула наценки ЖНВЛС", rfItemsNull, p5)
            .WithItems({QStringLiteral("По-умолчанию"), QStringLiteral("0) ЦЗ +  ЦП * %нац"),
                        QStringLiteral("1) ЦЗ +  мин(ЦП,ЦР) * %нац"), QStringLiteral("2) ЦП * (1 +  %нац)"),
                        QStringLiteral("3) мин(ЦП,ЦР) * ( 1 + %нац)"), QStringLiteral("4) мин(ЦП, ЦЗ)+min(ЦП,ЦР)*%нац"),
                        QStringLiteral("5) ЦЗ +  мин(ЦП,ЦР,ЦЗ) * %нац")}),
        OrgsFormsF("EGAIS_CLIENTREGID", "REGID", rfText, p6),
        OrgsFormsF("EGAIS_TYPE", "Тип", rfText, p6),
        OrgsFormsF("EGAIS_FULLNAME", "Полное наименование", rfText, p6),
        OrgsFormsF("EGAIS_SHORTNAME", "Краткое наименование", rfText, p6),
        OrgsFormsF("EGAIS_ADDRESS_COUNTRY", "Код страны", rfText, p6),
        OrgsFormsF("EGAIS_ADDRESS_REGIONCODE", "Код региона", rfText, p6),
        OrgsFormsF("EGAIS_ADDRESS_DESCRIPTION", "Адрес", rfText, p6),
        OrgsFormsF("DISCOUNT_MANUAL", "Дисконтники: % устанавливается вручную", rfCheck, p7),
        OrgsFormsF("EDO_NAME", "Система ЭДО", rfText, p7),
        OrgsFormsF("EDO_ID", "ID в системе ЭДО", rfText, p7),
    };
}

// Finds a card's control by column name; the result is null when that control is not a line edit.
// Inside these two helpers the parameter OrgsFormsF hides the function of the same name.
QLineEdit* Line(TRefEditForm* OrgsFormsF, const char* Col) { return qobject_cast<QLineEdit*>(OrgsFormsF->Control(QString::fromLatin1(Col))); }
// Gives the directory element behind a reference field, through which its ID and its OnSetID
// handler are reached. Both editors use it.
TznRefElement* Ref(TRefEditForm* OrgsFormsF, const char* Col) { return GetElement(OrgsFormsF->Control(QString::fromLatin1(Col))); }
}  // namespace

// ---- the card

TEditOrgsForm::TEditOrgsForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditOrgsForm"), QStringLiteral("Контрагент"), QStringLiteral("ORGS"),
                   OrgFields()) {
    // Caps these edits at 100 characters but keeps a tighter limit if one is already set: 255
    // becomes 100, while 36 stays 36.
    for (const char* c : {"SMALLNAME", "FIAS_ADDRESS", "NAME_DIRECTOR", "POST_DIRECTOR", "NAME_BUHGALTER", "EDO_NAME",
                          "EDO_ID", "MDLP_SYS_ID", "MDLP_STORAGE_ID"})
        if (QLineEdit* e = Line(this, c); e && (e->maxLength() > 100 || e->maxLength() <= 0)) e->setMaxLength(100);
    // 32767 is QLineEdit's own default maximum, so a shorter limit set earlier is lifted for these
    // fields.
    for (const char* c : {"EGAIS_CLIENTREGID", "EGAIS_TYPE", "EGAIS_FULLNAME", "EGAIS_SHORTNAME", "EGAIS_ADDRESS_COUNTRY",
                          "EGAIS_ADDRESS_REGIONCODE", "EGAIS_ADDRESS_DESCRIPTION"})
        if (QLineEdit* e = Line(this, c)) e->setMaxLength(32767);
    // The caption of the buyer box can be replaced by a database variable; an empty value leaves
    // the built-in caption. A failed read is shown as a hint and the card is still built.
    try {
        if (IDMFibInterface* fib = GetDMFibInterface()) {
            const QString buyer = GET_DB_VARS(fib->GetFibDB(), QStringLiteral("ORGS_IS_OUT_ORGS_NAME")).ToString();
            if (!buyer.isEmpty())
                qobject_cast<QCheckBox*>(Control(QStringLiteral("IS_OUT_ORGS")))->setText(buyer);
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // Country and city are kept in agreement from both sides, which needs both elements; without
    // either one no handler is attached.
    TznRefElement* country = Ref(this, "ID_COUNTRIES");
    TznRefElement* city = Ref(this, "ID_CITIES");
    if (country && city) {
        // A new country drops a city that belongs to another one. Clearing the city fires its own
        // handler, which returns at once on an empty ID, so the country just chosen stays.
        // Clearing the country leaves the city alone.
        country->OnSetID = [country, city](TznRefElement*) {
            if (!city->ID().isEmpty() && !country->ID().isEmpty() &&
                TznRefElement::NormalizeID(city->AsString(QStringLiteral("ID_COUNTRIES"))) != country->ID())
                city->SetID(QString());
        };
        // A chosen city brings its country with it. IDs are compared in normalized form, so a mere
        // difference in spelling does not count as a change.
        city->OnSetID = [country, city](TznRefElement*) {
            if (city->ID().isEmpty()) return;
            const QString c = TznRefElement::NormalizeID(city->AsString(QStringLiteral("ID_COUNTRIES")));
            if (c != country->ID()) {
                // Events are off around this write so that the country's handler does not run in
                // answer to the city's.
                country->DisableSetIDEvents();
                country->SetID(c);
                country->EnableSetIDEvents();
            }
        };
    }
    resize(640, 520);
}

// Loads the card from the element. The stored values are put in order before the base version
// fills the controls, and what the base does not settle, such as blank payment terms and rights,
// is set after it.
void TEditOrgsForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    // Either right is enough to look at the card. The exception comes before any control is
    // filled.
    if (!CheckAccessRight(QStringLiteral("REF:ORGS:CARD")) && !CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")))
        throw Exception(QStringLiteral("Нет доступа к карточкам контрагента данной группе пользователей"));
    // The acceptance type may be null, 0 or 1. A value such as 2, or text that does not convert to
    // a number, is reported and replaced by null in the element, before the base version passes it
    // to the combo box.
    const Variant sent = El->GetValue(QStringLiteral("MDLP_SENT_TYPE"));
    if (!sent.IsEmptyOrNull()) {
        bool ok = false;
        try {
            const int v = sent.ToInt();
            ok = v >= 0 && v <= 1;
        } catch (const Exception&) {
        }
        if (!ok) {
            CreateHintE(QStringLiteral("Недопустимое значение: ") + TznRefElement::AsStringOf(sent),
                        QStringLiteral("Ошибка установки поля \"Тип акцепта в МДЛП\""));
            El->SetValue(QStringLiteral("MDLP_SENT_TYPE"), Variant::Null());
        }
    }
    TRefEditForm::GetValues(El, IsInserting, Detail);
    // A stored value that matches no entry leaves the combo without a selection (index -1); it is
    // moved to the empty first entry.
    if (auto* nds = qobject_cast<QComboBox*>(Control(QStringLiteral("MAIN_NDS_TYPE"))); nds && nds->currentIndex() < 0)
        nds->setCurrentIndex(0);
    // Zero, null and unreadable terms are shown as a blank edit; 30 is shown as "30". SetValues
    // does the reverse and stores a blank as null.
    for (const char* c : {"PAY_PERIOD_W", "PAY_PERIOD_S"}) {
        const Variant v = El->GetValue(QString::fromLatin1(c));
        int days = 0;
        try {
            days = v.IsEmptyOrNull() ? 0 : v.ToInt();
        } catch (const Exception&) {
        }
        Line(this, c)->setText(days == 0 ? QString() : QString::number(days));
    }
    // With the card right alone the card opens for viewing, and OK stays disabled. The telephone
    // has a right of its own, apart from the general editing right.
    OkButton()->setEnabled(CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")));
    Line(this, "TELEPHONE")->setEnabled(CheckAccessRight(QStringLiteral("REF:ORGS:EDIT:TELEPHONE")));
}

// Saves the card into the element. The right is asked for again here, so the check does not depend
// on the state of the OK button.
void TEditOrgsForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    // Checked first, so that a refused value changes nothing.
    if (!CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")))
        throw Exception(QStringLiteral("Нет доступа к редактированию элементов справочника контрагентов"));
    // Both identifiers are converted before the base version writes anything, so an exception from
    // either conversion leaves the element as it was.
    const Variant sysID = OrgsMdlpSysID(Line(this, "MDLP_SYS_ID")->text());
    const Variant storageID = OrgsMdlpStorageID(Line(this, "MDLP_STORAGE_ID")->text());
    TRefEditForm::SetValues(El, IsInserting, Detail);
    // Written after the base version, which handles these two fields as well; in the other order
    // its values would replace the converted ones.
    El->SetValue(QStringLiteral("MDLP_SYS_ID"), sysID);
    El->SetValue(QStringLiteral("MDLP_STORAGE_ID"), storageID);
    for (const char* c : {"PAY_PERIOD_W", "PAY_PERIOD_S"}) {
        // toInt() gives 0 for blank or non-numeric text, and 0 is stored as null: "14" is saved as
        // 14, while "" and "0" both become null.
        const int days = Line(this, c)->text().trimmed().toInt();
        El->SetValue(QString::fromLatin1(c), days == 0 ? Variant::Null() : Variant(days));
    }
    // The edits are filled again from the element, so the card shows the values as held there, not
    // as typed. The ID is refreshed for the same reason.
    for (const char* c : {"MDLP_SYS_ID", "MDLP_STORAGE_ID"})
        if (QLineEdit* e = Line(this, c)) e->setText(TznRefElement::AsStringOf(El->GetValue(QString::fromLatin1(c))));
    Line(this, "ID")->setText(El->AsString(QStringLiteral("ID")));
}

// The two entries contradict each other, so the user is asked before closing. An answer other than
// 1 returns to the card with nothing saved; with the box clear or the identifier blank there is no
// question.
void TEditOrgsForm::accept() {
    auto* notReg = qobject_cast<QCheckBox*>(Control(QStringLiteral("MDLP_NOTREGISTERED")));
    if (notReg && notReg->isChecked() && !Line(this, "MDLP_STORAGE_ID")->text().trimmed().isEmpty() &&
        GetConfirm(QStringLiteral("Указано, что организация не зарегистрирована в МДЛП,\r\n"
                                  "и одновременно указан адрес Storage_ID МДЛП\r\n\r\nВы уверены?")) != 1)
        return;
    TRefEditForm::accept();
}

// ---- the account editor

TEditOrg_ACCForm::TEditOrg_ACCForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditOrg_ACCForm"), QStringLiteral("Редактор счетов организации"),
                   QStringLiteral("ORGS_ACCOUNTS"),
                   {RefField(QStringLiteral("ACCOUNT"), QStringLiteral("Счет:"), rfDigits),
                    RefField(QStringLiteral("ID_BANKS"), QStringLiteral("Банк:"), rfRef)
                        .Ref(&Tk5RefElementBanks::staticMetaObject),
                    RefField(QStringLiteral("CORR_ACCOUNT"), QStringLiteral("Корр.счет:"), rfText).Locked().ShownOnly(),
                    RefField(QStringLiteral("BIK"), QStringLiteral("БИК:"), rfText).Locked().ShownOnly(),
                    RefField(QStringLiteral("COMMENTS"), QStringLiteral("Комментарии:"), rfMemo)}) {
    Saver = new TznFormSaver(this);
    Saver->RestorePosOnly = true;
    // Correspondent account and BIK belong to the bank and are shown for reference. They follow
    // the chosen bank through this handler and are not typed in.
    if (TznRefElement* bank = Ref(this, "ID_BANKS")) {
        bank->OnSetID = [this](TznRefElement* b) {
            // Cleared before reading, so that if the read fails the fields are blank and do not
            // show the details of the previous bank.
            Line(this, "CORR_ACCOUNT")->clear();
            Line(this, "BIK")->clear();
            try {
                Line(this, "CORR_ACCOUNT")->setText(b->AsString(QStringLiteral("corr_account")));
                Line(this, "BIK")->setText(b->AsString(QStringLiteral("BIK")));
            } catch (const Exception& e) {
                CreateHintE(e.Message());
            }
        };
    }
}

void TEditOrg_ACCForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(El, IsInserting, Detail);
    // Written again after the base version, as the text of the edit. A string keeps leading zeros
    // and all digits, whereas a 20-digit account would not fit in a 64-bit integer, whose maximum
    // has 19 digits.
    El->SetValueDetail(QStringLiteral("ACCOUNT"), Variant(Line(this, "ACCOUNT")->text()));
}

// An account cannot be saved without a bank; both an empty reference and an ID of 0 count as none.
void TEditOrg_ACCForm::accept() {
    TznRefElement* bank = Ref(this, "ID_BANKS");
    if (!bank || TznRefElement::IDToInt(bank->ID()) == 0) {
        CreateHintW(QStringLiteral("Необходимо указать банк"));
        return;
    }
    TRefEditForm::accept();
}

// ---- the list

const QMetaObject* tK5RefOrgsForm::GetElementClass() { return &tk5RefElementOrgs::staticMetaObject; }

// Builds the list in a fixed order: columns and filter edits, then FormCreate, then the detail
// grid, and after that the handlers, rights and menus that use what those steps have made.
tK5RefOrgsForm::tK5RefOrgsForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("tK5RefOrgsForm"));
    setWindowTitle(QStringLiteral("Организации"));
    resize(1180, 600);  // room for the tool bar's menus
    SetColumns({{"NAME", "Наименование"},
                {"SMALLNAME", "Наименование укороченное"},
                {"NAME_ORG_TYPE", "Тип контрагента"},
                {"NAME_ORGS_GROUPS", "Группа"},
                {"NAME_ORGS_GROUPS1", "Альт. группа"},
                {"TELEPHONE", "Телефон"},
                {"FAX", "Факс"},
                {"NAME_CONTACT", "Контактное лицо"},
                {"EMAIL", "e-mail"},
                {"NAME_COUNTRY", "Страна"},
                {"NAME_CITY", "В городе"},
                {"COMMENTS", "Комментарий"},
                {"ID", "Код"},
                {"ISMERGE_PRODUCERS", "Список. производителей объединен с товарами"},
                {"NAME_ORG_PARENT", "Головное предприятие"},
                {"ADDRESS", "Адрес"},
                {"ADDRESS_REAL", "Адрес фактический"},
                {"DATE_DISABLED", "Отключен (дата)"},
                {"PAY_PERIOD_S", "Период оплаты в днях|Лето"},
                {"PAY_PERIOD_W", "Период оплаты в днях|Зима"},
                {"NAME_ENGLISH", "Наименование англ."},
                {"NAME_MANAGER", "Менеджер /торговый агент"},
                {"OKONH", "ОКОНХ"},
                {"OGRN", "ОГРН /ОГРНИП"},
                {"OKPO", "ОКПО"},
                {"INN", "ИНН"},
                {"KPP", "КПП"},
                {"CODE", "Симв.код"},
                {"CODE1", "Симв.код альт."},
                {"IS_STORAGE", "ТИП|Склад (внутр.предприятие)"},
                {"IS_IN_ORGS", "ТИП|Поставщик"},
                {"IS_OUT_ORGS", "ТИП|Покупатель"},
                {"IS_AGENT", "ТИП|Менеджер /торг.агент"},
                {"IS_SOURCE_FINANCE", "ТИП|Источник финансирования"},
                {"IS_CASH_CLIENT", "ТИП|Клиент розницы"},
                {"IS_DIVISION", "ТИП|Отдел"},
                {"IS_CONSIGN", "ТИП|Грузополучатель /-отправитель"},
                {"POST_DIRECTOR", "Директор|Должность"},
                {"NAME_DIRECTOR", "Директор|ФИО"},
                {"IS_NOTSHIPPING_IN_DOCS", "Новые прих. накл. не отгружены"},
                {"MAIN_NDS_TYPE", "Тип НДС в организации"},
                {"MDLP_SENT_TYPE_NAME", "МДЛП|тип акцепта"},
                {"MDLP_AUTO_ANSWER_TO_415", "МДЛП|Автоответ на прямой акцепт"},
                {"MDLP_416_SSCC_ADV", "МДЛП|416 - расширенный SSCC"},
                {"MDLP_NOTREGISTERED", "МДЛП|Не зарегистрирован"},
                {"MDLP_SYS_ID", "МДЛП|системный ID"},
                {"MDLP_STORAGE_ID", "МДЛП|ID места деятельности"},
                {"FIRST_NACEN_TYPE", "Вариант расчета налогов в наценке от цены произв."},
                {"FIRST_PERC_FORMULA_GNVLS", "Вариант расчета наценки от произв. для ЖНВЛС"},
                {"EGAIS_CLIENTREGID", "ЕГАИС|REGID"},
                {"EGAIS_TYPE", "ЕГАИС|Тип"},
                {"EGAIS_FULLNAME", "ЕГАИС|Полное наименование"},
                {"EGAIS_SHORTNAME", "ЕГАИС|Короткое наименование"},
                {"EGAIS_ADDRESS_COUNTRY", "ЕГАИС|Код страны"},
                {"EGAIS_ADDRESS_REGIONCODE", "ЕГАИС|Код региона"},
                {"EGAIS_ADDRESS_DESCRIPTION", "ЕГАИС|Адрес"},
                {"DISCOUNT_MANUAL", "Дисконтники - % вручную"},
                {"EDO_NAME", "Система ЭДО"},
                {"FIAS_ADDRESS", "Адрес ФИАС"},
                {"NAME_BUHGALTER", "Бухгалтер"},
                {"IS_AUTO_LOAD_MARKS", "Автосбор марок в приходы из вторичных накладных"}});
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    // PrepareFilterMacros and GetFilterString read these three edits without a null check, so they
    // are made before FormCreate.
    EditParentOrg = new TznComboEdit(row);
    EditParentOrg->setObjectName(QStringLiteral("EditParentOrg"));
    EditOrgGroups = new TznComboEdit(row);
    EditOrgGroups->setObjectName(QStringLiteral("EditOrgGroups"));
    EditINN = new QLineEdit(row);
    EditINN->setObjectName(QStringLiteral("EditINN"));
    l->addWidget(new QLabel(QStringLiteral("Головное предприятие:"), row));
    l->addWidget(EditParentOrg, 2);
    l->addWidget(new QLabel(QStringLiteral("Группа:"), row));
    l->addWidget(EditOrgGroups, 2);
    l->addWidget(new QLabel(QStringLiteral("ИНН:"), row));
    l->addWidget(EditINN, 1);
    // Index 1 puts the filter row second in the form's layout, below its first item. The cast
    // relies on the base form using a QBoxLayout.
    static_cast<QBoxLayout*>(layout())->insertWidget(1, row);
    FormCreate();
    // GridDetail and TableDetail() are used from here on, so this call has to come before the
    // lines below. The columns are cleared because the fields of the opened table decide what is
    // shown.
    CreateDetailGrid();
    GridDetail->setObjectName(QStringLiteral("Grid_ACC"));
    GridDetail->Columns().Clear();
    // Runs after each opening of the accounts table. The shared handling comes first, then all
    // fields are hidden and the four listed ones shown again with their captions. ID is hidden but
    // remains in the data set, where the bold marking and SetDefaultAccount read it.
    TableDetail()->AfterOpen = [this](TDataSet& d) {
        TableDetailAfterOpen(d);
        static const QList<QPair<QString, QString>> cols = {{QStringLiteral("ACCOUNT"), QStringLiteral("Счет")},
                                                            {QStringLiteral("NAME_BANK"), QStringLiteral("Банк")},
                                                            {QStringLiteral("CORR_ACCOUNT"), QStringLiteral("Корр. счет")},
                                                            {QStringLiteral("NAME_BANK_CITY"), QStringLiteral("В городе")}};
        for (int i = 0; i < d.FieldCount(); ++i) {
            TField* f = d.Fields(i);
            f->Visible = false;
            for (const auto& c : cols)
                if (f->FieldName().compare(c.first, Qt::CaseInsensitive) == 0) {
                    f->Visible = true;
                    f->DisplayLabel = c.second;
                }
        }
    };
    // Draws the default account in bold by comparing its ID with ID_ACCOUNT_DEFAULT of the current
    // organisation. If that field is 7, the account with ID 7 is bold; if it is null, none is.
    // Highlighted cells keep their usual font.
    GridDetail->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor&, bool highlight) {
        if (highlight || !Table()->Active() || Table()->IsEmpty()) return;
        TField* def = Table()->FindField(QStringLiteral("ID_ACCOUNT_DEFAULT"));
        TField* id = f->DataSet()->FindField(QStringLiteral("ID"));
        if (def && id && !def->IsNull() && def->AsLargeInt() == id->AsLargeInt()) font.Font.setBold(true);
    };
    ActionSetDefaultACC = new QAction(QStringLiteral("Сделать счет используемым по-умолчанию"), this);
    ActionSetDefaultACC->setObjectName(QStringLiteral("ActionSetDefaultACC"));
    connect(ActionSetDefaultACC, &QAction::triggered, this, [this] { SetDefaultAccount(); });
    GridDetail->setContextMenuPolicy(Qt::ActionsContextMenu);
    // These are the same actions the main list uses; DoAdd, DoUpdate and DoDelete tell the grids
    // apart by focus.
    GridDetail->addActions({ActionAdd, ActionUpdate, ActionSetDefaultACC, ActionDelete});
    ToolBar1->addAction(ActionSetDefaultACC);
    SetWritingCommands({ActionSetDefaultACC});

    // The filter edits restart the search timer and do not search directly, so quick typing does
    // not start a query for every character.
    InitComboEdit(EditParentOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsParentOrg"),
                  [this](TznRefElement*) { SearchTimerRestart(); });
    InitComboEdit(EditOrgGroups, &tk5RefElementOrgGroups::staticMetaObject, QString(),
                  [this](TznRefElement*) { SearchTimerRestart(); });
    connect(EditINN, &QLineEdit::textChanged, this, [this] { SearchTimerRestart(); });

    const bool card = CheckAccessRight(QStringLiteral("REF:ORGS:CARD"));
    const bool edit = CheckAccessRight(QStringLiteral("REF:ORGS:EDIT"));
    // Rights only narrow what the base form allows. Update is also open to those with the card
    // right, because it is the way to view a card, and the card itself then keeps OK disabled.
    ActionUpdate->setEnabled(ActionUpdate->isEnabled() && (card || edit));
    ActionAdd->setEnabled(ActionAdd->isEnabled() && edit);
    ActionDelete->setEnabled(ActionDelete->isEnabled() && CheckAccessRight(QStringLiteral("REF:ORGS:DELETE")));
    ActionClearExternalCodes->setVisible(edit);
    ActionClearExternalCodes->setEnabled(edit);

    GridDetail->CreateSaver()->ThVariant = QStringLiteral("org_account");
    // Adds a tool button with an empty menu to the tool bar and hands the menu back through the
    // reference. By default a click on the button and a click on its arrow are separate, which the
    // questionnaire button uses; the automation button switches to opening the menu at once.
    auto dropDown = [this](const QString& Name, const QString& Caption, QMenu*& Menu) {
        auto* b = new QToolButton(this);
        b->setObjectName(Name);
        b->setText(Caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Menu = new QMenu(b);
        b->setMenu(Menu);
        b->setPopupMode(QToolButton::MenuButtonPopup);
        ToolBar1->addWidget(b);
        return b;
    };
    // These menus are additions to the list. If one fails to build, the error is shown, the ones
    // after it are skipped and the form still opens.
    try {
        // Automation settings of the organisation.
        BtnAutomation = dropDown(QStringLiteral("BtnAutomation"), QStringLiteral("Автомат."), PMAutomation);
        BtnAutomation->setToolTip(QStringLiteral("Настройка параметров автоматизации  для данного контрагента"));
        BtnAutomation->setPopupMode(QToolButton::InstantPopup);
        const bool admin = FBUserProgram().IsAdmin();
        for (const TOrgAutomationItem& item : OrgAutomationItems()) {
            QAction* a = PMAutomation->addAction(item.Caption);
            AutomationItems << a;
            // An item is shown if it has its own dialog or if its form class is registered by the
            // time this list is built, so registration has to come first. Users who are not
            // administrators see the items disabled.
            a->setVisible(item.OwnDialog || FindProjectFormClass(item.FormClass));
            a->setEnabled(admin);
            connect(a, &QAction::triggered, this, [this, item] {
                // Read at the moment of the click, so the dialog gets the row that is current
                // then. 0 means there is no row to work on.
                const int64_t org = CurrentOrgID();
                if (org == 0) {
                    CreateHintW(QStringLiteral("Таблица не активна или пуста"));
                    return;
                }
                // Caught here because an exception must not leave a slot and pass through Qt's
                // event loop.
                try {
                    if (item.OwnDialog) {
                        // A true result from the dialog re-reads just this organisation's row.
                        if (item.OwnDialog(org, this)) RefreshRecord(QString::number(org));
                    } else if (const TProjectFormClass* c = FindProjectFormClass(item.FormClass)) {
                        // The pointer destroys the window at the end of this block, although it
                        // also has a Qt owner; without it, each click would leave one more window
                        // alive until the list closes.
                        std::unique_ptr<QObject> o(c->Create(this));
                        // The organisation is passed as a dynamic property, so this code needs no
                        // header of the dialog. It is set before exec(), as exec() returns only
                        // when the dialog is closed.
                        o->setProperty("OrgID", QVariant::fromValue<qlonglong>(org));
                        if (auto* d = qobject_cast<QDialog*>(o.get())) d->exec();
                    }
                } catch (const Exception& e) {
                    CreateHintE(e.Message(), QStringLiteral(" "));
                }
            });
        }
        // Scripts that run on the current organisation.
        BtnScripts = dropDown(QStringLiteral("BtnScripts"), QStringLiteral("Скрипты"), PMScripts);
        // The menu is given a function and not a number, so a script gets the organisation current
        // when it asks.
        InitOrgScriptsMenu(this, BtnScripts, PMScripts, QStringLiteral("tK5RefOrgsForm"),
                           [this] { return CurrentOrgID(); });
        // The questionnaire.
        QMenu* anketa = nullptr;
        // Clicking the button itself runs the questionnaire, and the menu entry opens it for
        // editing; the last argument tells the two apart.
        BtnAnketa = dropDown(QStringLiteral("BtnAnketa"), QStringLiteral("Анкета"), anketa);
        ActionAnketaEdit = anketa->addAction(QStringLiteral("Редактировать"));
        connect(BtnAnketa, &QToolButton::clicked, this, [this] { RunOrgQuestionnaire(this, CurrentOrgID(), false); });
        connect(ActionAnketaEdit, &QAction::triggered, this,
                [this] { RunOrgQuestionnaire(this, CurrentOrgID(), true); });
        // The glossary of organisation names (the goods library's window).
        const bool glossary = FindProjectFormClass(QStringLiteral("TGlossaryForm")) &&
                              CheckAccessRight(QStringLiteral("REF:GLOSSARY"));
        BtnGlossary->setToolTip(QStringLiteral("Открыть глоссарий"));
        BtnGlossary->setVisible(glossary);
        BtnGlossary->setEnabled(glossary);
        connect(BtnGlossary, &QAction::triggered, this, [this] { OpenOrgGlossary(CurrentOrgID()); });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral(" "));
    }
}

// The menu is a child of the form's widgets, and Qt deletes children after this body has run, so
// it still exists while its state is saved.
tK5RefOrgsForm::~tK5RefOrgsForm() { SaveOrgScriptsMenu(PMScripts, QStringLiteral("tK5RefOrgsForm")); }

// Gives 0 when the table is missing, closed or empty. Callers that act on an organisation rely on
// 0 meaning "no row".
int64_t tK5RefOrgsForm::CurrentOrgID() const {
    if (!Table() || !Table()->Active() || Table()->IsEmpty()) return 0;
    return Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

void tK5RefOrgsForm::RunScriptItem(QAction* Item) { RunOrgScriptItem(Item, CurrentOrgID()); }

void tK5RefOrgsForm::OpenDetail(const QString& ID) {
    Tk5RefForm::OpenDetail(ID);
    // The account grid has no columns until its table is first opened, so a saved layout has
    // nothing to apply to before then. The flag makes this happen once; repeating it for every
    // organisation would undo column changes made since.
    if (!FAccountLayoutRestored && GridDetail && GridDetail->Columns().Count() > 0) {
        FAccountLayoutRestored = true;
        GridDetail->Loaded();
    }
}

// Turns the filter edits into conditions of the query. Conditions that are not in use are set to
// an empty string, or those of the previous search would remain.
void tK5RefOrgsForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* el = Element();
    // There are three cases. An organisation with ID 12 chosen gives an exact comparison with 12;
    // text without a chosen ID gives a search by part of the name through a subquery; a blank edit
    // removes the condition. The ID is tested first, because a chosen item also leaves its name in
    // the edit.
    auto combo = [el](TznComboEdit* edit, const QString& macro, const QString& byID, const QString& idParam,
                      const QString& byName, const QString& nameParam) {
        TznRefElement* r = GetElement(edit);
        const QString id = r ? r->ID() : QString();
        if (TznRefElement::IDToInt(id) != 0) {
            el->SetParamMacro(macro, byID);
            el->SetParam(idParam, Variant(TznRefElement::IDToInt(id)));
        } else if (!edit->text().trimmed().isEmpty()) {
            el->SetParamMacro(macro, byName);
            el->SetParam(nameParam, Variant(edit->text()));
        } else {
            el->SetParamMacro(macro, QString());
        }
    };
    combo(EditParentOrg, QStringLiteral("parent_org_filter"), QStringLiteral("(a.id_parent_org = :id_parent_org)"),
          QStringLiteral("id_parent_org"),
          QStringLiteral(" exists(select id from orgs where id =a.id_parent_org and name containing :nm_parent)"),
          QStringLiteral("nm_parent"));
    combo(EditOrgGroups, QStringLiteral("org_groups_filter"), QStringLiteral("(a.id_orgs_groups = :id_orgs_groups)"),
          QStringLiteral("id_orgs_groups"),
          QStringLiteral(" exists(select id from orgs_groups where id = a.id_orgs_groups and name containing "
                         ":nm_org_group)"),
          QStringLiteral("nm_org_group"));
    // Searches by part of the number, so "7701" finds every INN in which these digits occur
    // together.
    const QString inn = EditINN->text().trimmed();
    if (inn.isEmpty()) {
        el->SetParamMacro(QStringLiteral("inn_filter"), QString());
    } else {
        el->SetParamMacro(QStringLiteral("inn_filter"), QStringLiteral("a.inn containing :inn_f"));
        el->SetParam(QStringLiteral("INN_F"), Variant(inn));
    }
}

// Packs the filter into lines in a fixed order: base filter, parent ID, group ID, parent text,
// group text, INN. SetFilterString reads them by position, so both methods must change together,
// and no part may contain a line break of its own.
QString tK5RefOrgsForm::GetFilterString() {
    TznRefElement* p = GetElement(EditParentOrg);
    TznRefElement* g = GetElement(EditOrgGroups);
    return QStringList{Tk5RefForm::GetFilterString(), p ? p->ID() : QString(), g ? g->ID() : QString(),
                       EditParentOrg->text(), EditOrgGroups->text(), EditINN->text().trimmed()}
        .join(QStringLiteral("\r\n"));
}

void tK5RefOrgsForm::SetFilterString(const QString& Value) {
    // value() gives an empty string past the end of the list, so a shorter string is accepted and
    // the missing parts are blank.
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    Tk5RefForm::SetFilterString(l.value(0));
    auto combo = [](TznComboEdit* edit, const QString& id, const QString& text) {
        TznRefElement* r = GetElement(edit);
        if (r && TznRefElement::IDToInt(id) != 0) r->SetID(id);
        else edit->setText(text);
    };
    combo(EditParentOrg, l.value(1), l.value(3));
    combo(EditOrgGroups, l.value(2), l.value(4));
    EditINN->setText(l.value(5));
}

void tK5RefOrgsForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    if (TField* f = DataSet.FindField(QStringLiteral("MDLP_CLIENT_SECRET"))) f->Visible = false;
    ShowBoolDomainFieldsAsV(DataSet, QStringLiteral("ORGS"));
    // Shows the stored number as words: 1 is with VAT, 2 without, and other values give an empty
    // cell. Only the display changes, the field keeps its number.
    if (TField* f = DataSet.FindField(QStringLiteral("MAIN_NDS_TYPE")))
        f->OnGetText = [](TField& Field, QString& Text, bool) {
            const Variant v = Field.Value();
            const double n = TznRefElement::AsDoubleOf(v);
            Text = n == 1 ? QStringLiteral("С НДС") : n == 2 ? QStringLiteral("Без НДС") : QString();
        };
}

// The same command serves both grids: with the focus in the accounts grid it adds an account,
// otherwise an organisation. DoUpdate follows the same rule.
void tK5RefOrgsForm::DoAdd() { DetailFocused() ? DoAddDetail() : Tk5RefForm::DoAdd(); }

void tK5RefOrgsForm::DoUpdate() { DetailFocused() ? DoUpdateDetail() : Tk5RefForm::DoUpdate(); }

void tK5RefOrgsForm::DoDelete() {
    // Checked before looking at the focus, so deleting an account needs the same right as deleting
    // an organisation.
    if (!CheckAccessRight(QStringLiteral("REF:ORGS:DELETE"))) {
        ShowNoRight(windowTitle() + QStringLiteral(" → ") + ActionDelete->text());
        return;
    }
    if (DetailFocused()) {
        DoDeleteDetail();
        // The organisation's row carries ID_ACCOUNT_DEFAULT, so the main list is queued for
        // reading again after an account is deleted.
        SearchTimerRestart();
    } else {
        Tk5RefForm::DoDelete();
    }
}

void tK5RefOrgsForm::SetDefaultAccount() {
    if (RefuseWrite(ActionSetDefaultACC)) return;
    // Both tables need a current row: the organisation to change and the account to make its
    // default.
    if (!Table()->Active() || Table()->IsEmpty() || !TableDetail()->Active() || TableDetail()->IsEmpty()) return;
    // This cast holds because GetElementClass() names tk5RefElementOrgs as the class of the list's
    // element.
    auto* el = static_cast<tk5RefElementOrgs*>(Element());
    try {
        el->DisableControls();
        // SetDefault_ACC() takes no arguments, so the element must first be placed on both the
        // organisation and the account.
        el->SetID(Table()->FieldByName(QStringLiteral("ID"))->AsString());
        el->SetIDDetail(TableDetail()->FieldByName(QStringLiteral("ID"))->AsString());
        el->EnableControls();
        el->SetDefault_ACC();
    } catch (const Exception& e) {
        el->EnableControls();
        CreateHintE(e.Message());
    }
}

// An entry names either a registered form class or a function that runs its own dialog, and the
// constructor picks the way to open it by which one is filled. The list is built on the first call
// and shared afterwards, so the returned reference stays valid.
const QList<TOrgAutomationItem>& OrgAutomationItems() {
    static const QList<TOrgAutomationItem> items = {
        {QStringLiteral("Настройка параметров импорта накладных от данного поставщика"),
         QStringLiteral("TEditParamsImportInvoicesForm"), {}},
        {QStringLiteral("Параметры экспорта накладных данному контрагенту"), QStringLiteral("TEditParamsExportInvoicesForm"), {}},
        {QStringLiteral("Параметры экспорта заявки данному поставщику"), QString(), EditExportOutPreqOrgParams},
        {QStringLiteral("Настройка параметров экспорта отказов по заявкам данному покупателю"),
         QStringLiteral("TEditParamsExportRefusalForm"), {}},
        {QStringLiteral("Ограничения отгрузки для данного источника финансирования"), QString(), EditFilterFinanceOsn},
        {QStringLiteral("Ограничения отгрузки данному контрагенту"), QString(), EditFilterShippingToOrg},
        {QStringLiteral("Параметры взаимодействия с поставщиком по интернет-заказам"), QStringLiteral("TEditParamsEPreqForm"), {}},
        // The print packs need the report manager's tables; its library registers the dialog.
        {QStringLiteral("Параметры пакетной печати для данного контрагента"), QStringLiteral("TGetPrintVarNamesForOrgForm"), {}},
    };
    return items;
}

// Has to run before the windows are opened by name. It also installs the handler for selecting an
// organisation by kind.
void RegisterOrgsForms() {
    SetSelectOrgHandler(SelectOrgByKind);
    RegisterProjectForm(QStringLiteral("tK5RefOrgsForm"), [](QObject* o) -> QObject* { return new tK5RefOrgsForm(o); });
    RegisterEditFormClass<TEditOrgsForm>(QStringLiteral("TEditOrgsForm"));
    RegisterEditFormClass<TEditOrg_ACCForm>(QStringLiteral("TEditOrg_ACCForm"));
    // Adds a right unless its key is already taken, so an earlier registration is kept. The keys
    // must match, letter for letter, those passed to CheckAccessRight in the card and the list.
    auto right = [](const char* key, const char* cap, const char* hint) {
        const TAccessRightInfo r{QString::fromUtf8(key), QString::fromUtf8(cap), QString::fromUtf8(hint), true, true, 0};
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
    };
    right("REF:ORGS", "Справочник организаций", "Доступ к справочнику организаций");
    right("REF:ORGS:CARD", "Карточка", "Доступ к просмотру карточки контрагента");
    right("REF:ORGS:EDIT", "Редактирование", "Доступ к редактированию элементов справочника контрагентов");
    right("REF:ORGS:EDIT:TELEPHONE", "Редактирование номеров телефонов",
          "Доступ к редактированию элементов справочника контрагентов - телефоны");
    right("REF:ORGS:DELETE", "Удаление", "Доступ к удалению организации");
}
