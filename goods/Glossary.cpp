/*
 * Builds the query texts for the glossaries and their directories, and prepares supplier names for
 * searching. A type number is turned into a table name through one fixed table, and the glossary
 * table, ID column and procedure names are derived from that name. For a search, text is cut into
 * items by SearchPatternItems, parameters are named by SearchParamName, and BuildFindSQL places
 * those names in the query; the same mode has to be used in all three steps. Nothing here runs a
 * query, and values enter the texts as named parameters.
 */
#include "goods/Glossary.h"

namespace {
struct TGlossaryTypeRow {
    const char* table;
    const char* elementClass;
};
// Indexed by TGlossaryTypes, so the order must follow the enum. The two certificate types share
// one directory, which is why CERTIFIERS stands twice.
const TGlossaryTypeRow kTypes[] = {
    {"GOODS", "Tk5RefElementGoods"},       {"PRODUCERS", "Tk5RefElementProducers"},
    {"CERTIFIERS", "Tk5RefElementSertif"}, {"CERTIFIERS", "Tk5RefElementSertif"},
    {"ORGS", "tk5RefElementOrgs"},         {"COUNTRIES", "Tk5RefElementCountries"},
};
// Clamps the index into the table: -1 gives row 0 and 9 gives row 5, so a lookup cannot run past
// either end.
int row(int Type) { return Type < 0 ? 0 : (Type > gtCountry ? gtCountry : Type); }

// The hyphen and "%" are not delimiters, so a hyphenated name counts as one word here, while
// SearchPatternItems splits at both in word mode.
bool isWordDelimiter(QChar c) {
    static const QString d = QStringLiteral(" \t\r\n.,;+=/\\:()*!~`@\"'&$#");
    return d.contains(c);
}

// The glossary's own extra columns: producer and country of goods, country
// of producers, nulls otherwise.
void glossaryExtraColumns(int Type, const QString& Prefix, QString& First, QString& Second) {
    // Typed nulls keep the set of result columns the same for the types without a producer or
    // country.
    First = Second = QStringLiteral("cast(null as varchar(300))");
    if (Type == gtGoods) {
        First = Prefix + QStringLiteral("name_producer");
        Second = Prefix + QStringLiteral("name_country");
    } else if (Type == gtProducer) {
        First = Prefix + QStringLiteral("name_country");
    }
}
}  // namespace

QString GetGlossaryTableName(int Type) { return QString::fromLatin1(kTypes[row(Type)].table); }
QString GetGlossaryName(int Type) { return GetGlossaryTableName(Type) + QStringLiteral("_glossary"); }
QString GetGlossaryIDName(int Type) { return QStringLiteral("id_") + GetGlossaryTableName(Type); }
QString GetGlossaryElementClass(int Type) { return QString::fromLatin1(kTypes[row(Type)].elementClass); }

// Names are tried first, without regard to case or outer blanks, then a number from 0 to 5: "
// GTORG " and "4" both give gtOrg. On false, Type is left as it was.
bool GlossaryTypeFromText(const QString& Text, int& Type) {
    // The position in this list is the type's value, so it must keep the order of the enum.
    static const char* const names[] = {"gtGoods", "gtProducer", "gtCertif", "gtCertifAnalize", "gtOrg", "gtCountry"};
    const QString t = Text.trimmed();
    for (int i = 0; i <= gtCountry; ++i)
        if (t.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            Type = i;
            return true;
        }
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || n < 0 || n > gtCountry) return false;
    Type = n;
    return true;
}

int AnalizeListGlossaryType(int Position) {
    // The list has no entry for gtCertifAnalize, so positions and types part after the third:
    // position 3 is gtOrg (4) and position 4 is gtCountry (5). Other positions fall back to goods.
    static const int map[] = {gtGoods, gtProducer, gtCertif, gtOrg, gtCountry};
    return Position >= 0 && Position < 5 ? map[Position] : gtGoods;
}

bool GlossaryTypeAnalized(int Type) { return Type == gtGoods || Type == gtProducer || Type == gtCountry; }

QString GlossaryRowsSQL(int Type) {
    QString name2, name3;
    glossaryExtraColumns(Type, QStringLiteral("a."), name2, name3);
    const QString id = GetGlossaryIDName(Type);
    // The ID column is selected under the common alias "id" too, so a reader of the rows need not
    // know the type. The arguments go in by a single arg call, which does not search inserted text
    // for further place marks.
    return QStringLiteral("select a.*,%1 as id\n,%2 as name2\n,%3 as name3\nfrom %4 a\nwhere %1 =  :ID\norder by a.Name")
        .arg(id, name2, name3, GetGlossaryName(Type));
}

QString GlossaryDeleteSQL(int Type) {
    // Both conditions are needed: the name alone could also remove the same name recorded for
    // another element.
    return QStringLiteral("delete from %1 where name = :name and %2 = :id").arg(GetGlossaryName(Type), GetGlossaryIDName(Type));
}

// Takes the first word and drops a final vowel, so that a search by beginning also finds other
// endings: "Таблетка 10мг" gives "Таблетк". Text made up of delimiters gives an empty stem.
QString NameSearchStem(const QString& Name) {
    const QString t = Name.trimmed();
    int start = 0;
    while (start < t.size() && isWordDelimiter(t[start])) ++start;
    int end = start;
    while (end < t.size() && !isWordDelimiter(t[end])) ++end;
    QString w = t.mid(start, end - start);
    // Removes one character at either end that is neither letter nor digit, such as the quotes in
    // «Анальгин», which are not delimiters. Emptiness is tested again each time because the
    // previous step may have removed the last character.
    if (!w.isEmpty() && !w.front().isLetterOrNumber()) w.remove(0, 1);
    if (!w.isEmpty() && !w.back().isLetterOrNumber()) w.chop(1);
    static const QString vowels = QStringLiteral("АЕЁИОУЫЭЮЯаеёиоуыэюя");
    // Words of five letters or fewer keep their vowel, since a shorter stem would match too much:
    // "Вода" stays whole. Only Russian vowels are listed.
    if (w.size() > 5 && vowels.contains(w.back())) w.chop(1);
    return w;
}

QString NameWordAt(const QString& Text, int Pos) {
    // Pos may equal the length, meaning the cursor stands after the last character; the loop below
    // reads just the character before it.
    if (Pos < 0 || Pos > Text.size()) return QString();
    // Goes back to the beginning of the word, and NameSearchStem then finds its end. In "Йод 5"
    // both position 1 and position 3, right after the word, give "Йод".
    int start = Pos;
    while (start > 0 && !isWordDelimiter(Text[start - 1])) --start;
    return NameSearchStem(Text.mid(start));
}

// Word mode gives one item per word, the other modes at most one item; a blank pattern gives an
// empty list. "вит-с 500" becomes "вит", "с", "500" in word mode and "вит с 500" in starting mode.
QStringList SearchPatternItems(const QString& Pattern, TFindMode Mode) {
    QString p = Pattern;
    QStringList items;
    if (Mode == fmWords) {
        for (QChar& c : p)
            if (c == QLatin1Char('%') || c == QLatin1Char('-')) c = QLatin1Char(' ');
        items = p.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    } else {
        if (Mode == fmStarting) {
            p.replace(QLatin1Char('%'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
            // the whole pattern is one item; it counts as empty when only blanks remain
            if (!p.trimmed().isEmpty()) items << p.trimmed();
        } else {
            // Inner blanks become wildcards, so the words must appear in this order but may have
            // text between them: "вит с" becomes "вит%с". No wildcard is added at the ends here.
            p = p.trimmed().replace(QLatin1Char(' '), QLatin1Char('%'));
            if (!p.isEmpty()) items << p;
        }
    }
    return items;
}

// The suffixes keep the parameters of different modes apart, and the index those of several words.
// Index 0 adds no digit: goods in word mode give "p_name_goods_wo", then "p_name_goods1_wo".
// Without an owner the result is one fixed name, whatever the index.
QString SearchParamName(int Type, int Index, TFindMode Mode, bool HasOwner) {
    if (!HasOwner) return QStringLiteral("p_name");
    static const char* const bases[] = {"p_name_goods", "p_producer", "p_certif", "p_country", "p_org", "p_country"};
    QString n = QString::fromLatin1(bases[row(Type)]);
    if (Index > 0) n += QString::number(Index);
    n += Mode == fmStarting ? QStringLiteral("_st") : Mode == fmContaining ? QStringLiteral("_cn") : QStringLiteral("_wo");
    return n;
}

// Word mode has its own query for goods alone, which searches through the word index tables; other
// directories use "like" for it. ParamNames must hold one name per word there, while the plain
// query uses just the first.
QString BuildFindSQL(int Type, TFindMode Mode, const QStringList& ParamNames, bool ShowProducer, bool ShowCountry) {
    const QString table = GetGlossaryTableName(Type);
    QString cols, joins;
    if (Type == gtGoods) {
        // The country is that of the producer, reached through p. The joins are left joins, so
        // goods without a producer are still found.
        cols = QStringLiteral(",p.name as name_producer\n,c.name as name_country\n");
        joins = QStringLiteral(" left join PRODUCERS p on a.id_PRODUCERS = p.id\n"
                               " left join COUNTRIES c on p.id_countries = c.id\n");
    } else if (Type == gtProducer) {
        cols = QStringLiteral(",c.name as name_country\n");
        joins = QStringLiteral(" left join COUNTRIES c on a.id_countries = c.id\n");
    }
    QString sql;
    if (Mode != fmWords || Type != gtGoods) {
        sql = QStringLiteral("select a.*\n") + cols + QStringLiteral("from ") + table + QStringLiteral(" a\n") + joins +
              QStringLiteral("where ") +
              (Mode == fmStarting ? QStringLiteral(" a.name_norm  starting") : QStringLiteral(" upper(a.name) like")) +
              QStringLiteral(" :") + ParamNames.value(0) + QLatin1Char('\n');
    } else {
        sql = QStringLiteral("select a.* \n") + cols;
        // Adds a pair of tables per word, b0/c0, b1/c1 and so on, tied to the goods of b0, so an
        // element is found only when it has a match for every word. Each word matches by its
        // beginning, in whatever order the words stand.
        for (int i = 0; i < ParamNames.size(); ++i) {
            const QString n = QString::number(i);
            sql += (i == 0 ? QStringLiteral("from ") : QStringLiteral(" join ")) + QStringLiteral(" goods_words_ref b") + n;
            if (i > 0) sql += QStringLiteral(" on b") + n + QStringLiteral(".id_goods=b0.id_goods");
            sql += QStringLiteral("\njoin goods_words c") + n + QStringLiteral(" on c") + n + QStringLiteral(".id=b") + n +
                   QStringLiteral(".id_goods_words\n");
        }
        // The "1=1" lets the conditions below all begin with "and".
        sql += QStringLiteral("left join goods a on a.id=b0.id_goods\n") + joins + QStringLiteral("where  1=1\n");
        for (int i = 0; i < ParamNames.size(); ++i)
            sql += QStringLiteral("and c") + QString::number(i) + QStringLiteral(".name starting :") + ParamNames[i] +
                   QLatin1Char('\n');
    }
    // The type is tested along with the flag because the aliases p and c exist only where the
    // joins above were added.
    if (Type == gtProducer && ShowCountry)
        sql += QStringLiteral("order by c.name,a.name");
    else if (Type == gtGoods && ShowProducer)
        sql += QStringLiteral("order by p.name,c.name,a.name");
    else
        sql += QStringLiteral(" order by a.name");
    return sql;
}

// Arguments are passed by position, so their order must agree with the procedure's inputs.
// Producers give FIND_ID_PRODUCERS(:NAME,:name_country).
QString FindIDSQL(int Type) {
    QString extra;
    if (Type == gtGoods) extra = QStringLiteral(",:name_producer,:name_country,:barcode,:GTIN");
    else if (Type == gtProducer) extra = QStringLiteral(",:name_country");
    return QStringLiteral("select * from FIND_ID_") + GetGlossaryTableName(Type) + QStringLiteral("(:NAME") + extra +
           QLatin1Char(')');
}

// The ID comes last for all types, after the optional names; for producers the list is :P_NAME,
// :P_NAME_COUNTRY, :P_ID.
QString SaveGlossarySQL(int Type) {
    return QStringLiteral("execute procedure SAVE_GLOSSARY_") + GetGlossaryTableName(Type) + QStringLiteral("(:P_NAME ") +
           (Type == gtGoods ? QStringLiteral(",:P_NAME_PRODUCER") : QString()) +
           (Type == gtGoods || Type == gtProducer ? QStringLiteral(",:P_NAME_COUNTRY") : QString()) +
           QStringLiteral(",:P_ID)");
}

QString GlossaryAnalysisSQL(int Type, int Sort) {
    const QString table = GetGlossaryTableName(Type);
    QString name1 = QStringLiteral("cast(null as varchar(300))"), name2 = name1, joins;
    if (Type == gtGoods) {
        name1 = QStringLiteral("tb1.name");
        name2 = QStringLiteral("tb2.name");
        joins = QStringLiteral(" left join producers tb1 on a.id_producers = tb1.id\n"
                               " left join countries tb2 on tb1.id_countries = tb2.id\n");
    } else if (Type == gtProducer) {
        name1 = QStringLiteral("tb1.name");
        joins = QStringLiteral(" left join countries tb1 on a.id_countries = tb1.id\n");
    }
    // price-list rows keep goods and producers only
    const QString prices = Type == gtGoods || Type == gtProducer
                               ? QStringLiteral("(select count(*) from prices_rows pr where pr.%1 = a.id)").arg(GetGlossaryIDName(Type))
                               : QStringLiteral("cast(0 as integer)");
    // Sorts by column position: 4 is count_prices, 5 is count_glossaries and 1 is the name. Moving
    // a column in the select list below would change the sorting.
    const QString order = Sort == 1 ? QStringLiteral("4 desc") : Sort == 2 ? QStringLiteral("5 desc") : QStringLiteral("1");
    return QStringLiteral("select a.name, %1 as name1, %2 as name2,\n %3 as count_prices,\n"
                          " (select count(*) from %4 g where g.%5 = a.id) as count_glossaries,\n a.id, a.name_norm\n"
                          "from %6 a\n%7order by %8")
        .arg(name1, name2, prices, GetGlossaryName(Type), GetGlossaryIDName(Type), table, joins, order);
}

// Reads a single table, so the extra columns need no prefix.
QString GlossaryAnalysisRowsSQL(int Type) {
    QString name1, name2;
    glossaryExtraColumns(Type, QString(), name1, name2);
    return QStringLiteral("select a.*, %1 as name1, %2 as name2, cast(null as varchar(300)) as name3\n"
                          "from %3_GLOSSARY A\nwhere A.%4 = :ID\norder by A.NAME")
        .arg(name1, name2, GetGlossaryTableName(Type), GetGlossaryIDName(Type));
}

QString GlossaryAnalysisPricesSQL(int Type) {
    // The same two types for which GlossaryAnalysisSQL counts price rows; for the others the count
    // is 0 and there is no query to run.
    if (Type != gtGoods && Type != gtProducer) return QString();
    // The header is required, but the organisation is left-joined, so a price row whose
    // organisation is not found still appears with a null name_orgs.
    return QStringLiteral("select a.* ,b.name as name_orgs\nfrom prices_rows a\n"
                          "join prices_headers h on h.id = a.id_prices_headers\n"
                          "left join ORGS b on b.id = h.id_orgs\nwhere A.%1 = :ID\norder by b.Name")
        .arg(GetGlossaryIDName(Type));
}
