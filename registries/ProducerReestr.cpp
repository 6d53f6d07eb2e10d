/*
 * Serves the list and the editor of registered prices: it supplies the SELECT and its sort
 * choices, turns the filter panel into SQL conditions, checks a row on saving and registers the
 * access rights. Sort expressions and filter conditions name the table by the alias a that SQLText
 * gives it, so they must change together. ParseRegistryCompanies and SplitRegistryDecision stand
 * apart: they touch neither the element nor the database and only cut cell text into parts.
 */
#include "registries/ProducerReestr.h"

#include "core/Exceptions.h"
#include "settings/Rights.h"

#include <QStringList>

Tk5RefElementProducerReestr::Tk5RefElementProducerReestr(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}

QString Tk5RefElementProducerReestr::SQLText() {
    // max_reg_date is taken over the barcode alone, whereas the LastPricesOnly condition below
    // also compares place_cap, so the two can name different dates for one row.
    return QStringLiteral(" select a.* ,(select max(reg_date) from registry_prices where barcode = a.barcode) as "
                          "max_reg_date from ") +
           TableName() + QStringLiteral(" a");
}

QStringList Tk5RefElementProducerReestr::GetOrderFieldArr() {
    // Each entry is a caption, " = " and the sort expression. Names are sorted through upper() so
    // that letter case doesn't split the order.
    return {QStringLiteral("Наименование = upper(a.name)"), QStringLiteral("Штрихкод = a.barcode"),
            QStringLiteral("МНН = upper(a.mnn)"), QStringLiteral("Дата регистрации = a.reg_date"),
            QStringLiteral("ID = a.ID")};
}

void Tk5RefElementProducerReestr::OnSetValues(QObject* Form, bool IsInserting) {
    // Tested before the base call, so nothing is taken over for a row that has no ID. Name and
    // price can only be tested after it, once the editor's values are in.
    if (NormalizeID(ID()).isEmpty())
        throw Exception(QStringLiteral("Сохранить не получится, поскольку нет ссылки на строку реестра"));
    TznRefElement::OnSetValues(Form, IsInserting);
    if (AsString(QStringLiteral("NAME")).trimmed().isEmpty()) throw Exception(QStringLiteral("Не указан товар"));
    if (AsDouble(QStringLiteral("PRICE")) == 0) throw Exception(QStringLiteral("Цена нулевая"));
}

void RegisterProducerReestrRights() {
    // The captions are narrow literals with Cyrillic text, so they have to pass through fromUtf8.
    auto reg = [](const QString& Key, const char* Caption, const char* Hint, int Order) {
        TAccessRightInfo i;
        i.Key = Key;
        i.Caption = QString::fromUtf8(Caption);
        i.Hint = QString::fromUtf8(Hint);
        i.Order = Order;
        RegisterAccessRight(i);
    };
    reg(kRightProducerReestr, "Реестр цен производителей", "Работа с реестром цен производителей", -1);
    reg(kRightProducerReestrImport, "Импорт реестра цен", "Доступ к функциям импорта реестра цен", 0);
    reg(kRightProducerReestrRegister, "Регистрации товаров и производителей в реестрах цен",
        "Доступ к функциям регистрации в реестре цен", 0);
    reg(QStringLiteral("REF:PRODUCERREESTR:Глоссарии"), "Глоссарии в реестре цен", "Доступ к глоссариям в реестре цен",
        0);
    reg(kRightProducerReestrEdit, "Редактирование реестров цен", "Доступ к функциям редактирования реестров цен", 0);
}

void SetProducerReestrFilterMacros(TznRefElement* E, const TProducerReestrFilter& F) {
    struct Pair {
        // A reference into the caller's filter, so the pairs must not outlive this call.
        const QString& Text;
        bool Like;
        const char *Exact, *LikeName, *ExactSQL, *LikeSQL;
    };
    // The parameter names inside the SQL must equal the macro name plus "_value", because the loop
    // below builds them that way.
    const Pair pairs[] = {
        {F.Barcode, F.BarcodeLike, "barcode_filter", "barcode1_filter", "(a.barcode = :barcode_filter_value)",
         "(a.barcode like :barcode1_filter_value)"},
        {F.Mnn, F.MnnLike, "mnn_filter", "mnn1_filter", "(upper(a.mnn) = :mnn_filter_value)",
         "(upper(a.mnn) like :mnn1_filter_value)"},
        {F.RegNumber, F.RegNumberLike, "reg_number_filter", "reg_number1_filter",
         "(upper(a.reg_number) = :reg_number_filter_value)", "(upper(a.reg_number) like :reg_number1_filter_value)"},
        {F.Producer, F.ProducerLike, "producer_filter", "producer1_filter",
         "(upper(a.name_producer) = :producer_filter_value)", "(upper(a.name_producer) like :producer1_filter_value)"},
    };
    for (const Pair& p : pairs) {
        const QString exact = QString::fromLatin1(p.Exact), like = QString::fromLatin1(p.LikeName);
        // Both macros are emptied before either is set. Otherwise a switch from exact to partial
        // search would leave the old condition in force beside the new one.
        E->SetParamMacro(exact, QString());
        E->SetParamMacro(like, QString());
        const QString text = p.Text.trimmed();
        if (text.isEmpty()) continue;
        if (p.Like) {
            E->SetParamMacro(like, QString::fromLatin1(p.LikeSQL));
            // The text is upper-cased to match upper() in the conditions: " abc " becomes "%ABC%"
            // here and "ABC" in the exact branch.
            E->SetParam(like + QStringLiteral("_value"), Variant((u'%' + text.toUpper() + u'%').trimmed()));
        } else {
            E->SetParamMacro(exact, QString::fromLatin1(p.ExactSQL));
            E->SetParam(exact + QStringLiteral("_value"), Variant(text.toUpper()));
        }
    }
    E->SetParamMacro(QStringLiteral("last_barcodes_filter"),
                     F.LastPricesOnly ? QStringLiteral("(a.reg_date = (select max(reg_date) from registry_prices where "
                                                       "barcode = a.barcode and place_cap = a.place_cap))")
                                      : QString());
}

namespace {
// Drops every character that is not a letter from the end, then from the start.
QString LettersAtEnds(QString S) {
    while (!S.isEmpty() && !S.back().isLetter()) S.chop(1);
    while (!S.isEmpty() && !S.front().isLetter()) S.remove(0, 1);
    return S;
}
}  // namespace

// Companies are separated by ";". A part that begins with role marks goes to the fields of those
// roles; a part without them goes by its position: owner, producer, packer, issuing control. When
// several parts claim the same field, the last one wins.
TRegistryCompanies ParseRegistryCompanies(const QString& Text) {
    static const QStringList kRoles = {QStringLiteral("ВЛ."),      QStringLiteral("ПР."),
                                       QStringLiteral("УП."),      QStringLiteral("ПЕРВ.УП."),
                                       QStringLiteral("ВТОР.УП."), QStringLiteral("ВЫП.К.")};
    TRegistryCompanies r;
    const QStringList parts = Text.split(u';');
    for (int i = 0; i < parts.size(); ++i) {
        QString rest = parts[i].trimmed();
        QString country;
        // The country is what follows the last dash or comma. "ВЛ.,ПР.-Завод, Россия" is cut into
        // "Россия" and "ВЛ.,ПР.-Завод"; the first dash then parts the roles ВЛ. and ПР. from the
        // company "Завод".
        const int sep = std::max(rest.lastIndexOf(u'-'), rest.lastIndexOf(u','));
        if (sep >= 0) {
            country = LettersAtEnds(rest.mid(sep + 1).trimmed());
            rest = rest.left(sep);
        }
        QStringList roles;
        QString company = rest.trimmed();
        const int dash = rest.indexOf(u'-');
        if (dash >= 0) {
            QStringList items;
            for (const QString& it : rest.left(dash).trimmed().split(u',')) items << it.trimmed().toUpper();
            bool any = false;
            // One known mark is enough to take the text before the dash as roles. With none the
            // dash belongs to the name, so "Ново-Завод" stays whole.
            for (const QString& role : kRoles) any = any || items.contains(role);
            if (any) {
                roles = items;
                company = rest.mid(dash + 1).trimmed();
            }
        }
        // Position counts only for a part without roles. A part marked just "ВТОР.УП." therefore
        // fills no field, whatever its place.
        const bool none = roles.isEmpty();
        if (roles.contains(QStringLiteral("ВЛ.")) || (none && i == 0)) {
            r.Owner = company;
            r.OwnerCountry = country;
        }
        if (roles.contains(QStringLiteral("ПР.")) || (none && i == 1)) {
            r.Producer = company;
            r.ProducerCountry = country;
        }
        if (roles.contains(QStringLiteral("УП.")) || roles.contains(QStringLiteral("ПЕРВ.УП.")) || (none && i == 2)) {
            r.Packer = company;
            r.PackerCountry = country;
        }
        if (roles.contains(QStringLiteral("ВЫП.К.")) || (none && i == 3)) {
            r.IssuingControl = company;
            r.IssuingControlCountry = country;
        }
    }
    // Covers a text with a single company and also one ending in ";", whose empty second part has
    // set an empty producer.
    if (r.Producer.isEmpty()) {
        r.Producer = r.Owner;
        r.ProducerCountry = r.OwnerCountry;
    }
    return r;
}

void SplitRegistryDecision(const QString& Cell, QString& DateText, QString& OrderNumber) {
    const QString t = Cell.trimmed();
    // The date is taken as the first 10 characters, the length of "dd.mm.yyyy", and isn't checked
    // here. "01.02.2020 (12/3)" gives "01.02.2020" and "12/3".
    DateText = t.left(10).trimmed();
    QString rest = t.mid(10).trimmed();
    // The brackets are removed independently of each other, so a number with only one of them is
    // still read.
    if (rest.startsWith(u'(')) rest.remove(0, 1);
    if (rest.endsWith(u')')) rest.chop(1);
    OrderNumber = rest.trimmed();
    if (OrderNumber.isEmpty()) OrderNumber = QStringLiteral("?-");
}
