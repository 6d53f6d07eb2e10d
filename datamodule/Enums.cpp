/*
 * Reads and extends named value lists that are stored as one delimited text per row. GetEnum
 * fetches the text and derives its delimiter, SplitEnumValues turns both into items, and the other
 * readers build on that pair. AddEnum uses the same path to look for a duplicate before it writes.
 */
#include "datamodule/Enums.h"

#include "db/znFib.h"

QString EnumDelimiterOf(const QString& Value) {
    // A comma wins over semicolons: "a;b,c" splits into "a;b" and "c".
    return Value.contains(u',') ? QStringLiteral(",") : QStringLiteral(";");
}

QStringList SplitEnumValues(const QString& Value, const QString& Delimiter) {
    // Lists typed in the editor one value a line are read too.
    QString text = Value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList r;
    for (const QString& line : text.split(u'\n')) {
        // An empty Delimiter is resolved from the whole text, not from the line, so all lines
        // split the same way.
        for (const QString& s : line.split(Delimiter.isEmpty() ? EnumDelimiterOf(Value) : Delimiter)) {
            const QString t = s.trimmed();
            if (!t.isEmpty()) r << t;
        }
    }
    return r;
}

TEnumParams TEnums::GetEnum(const QString& Name) {
    TEnumParams r;
    const Variant id = FibQueryValueDBByName(QStringLiteral("select first 1 id from enums where upper(name)=:name"),
                                             {QStringLiteral("name")}, {Name.trimmed().toUpper()}, m_db);
    if (id.IsEmptyOrNull()) {
        r.Delimiter = QStringLiteral(";");
        return r;
    }
    r.ID = id.ToInt64();
    const Variant v = FibQueryValueDBByName(QStringLiteral("select fvalues from enums where id=:id"),
                                            {QStringLiteral("id")}, {id}, m_db);
    r.Value = v.IsEmptyOrNull() ? QString() : v.ToString();
    r.Delimiter = EnumDelimiterOf(r.Value);
    return r;
}

QStringList TEnums::GetEnumArr(const QString& Name) {
    const TEnumParams p = GetEnum(Name);
    return SplitEnumValues(p.Value, p.Delimiter);
}

void TEnums::GetEnumList(const QString& Name, QStringList& List) { List = GetEnumArr(Name); }

void TEnums::AddEnum(const QString& Name, const QString& Value) {
    const QString v = Value.trimmed();
    const TEnumParams p = GetEnum(Name);
    // ID 0 means GetEnum found no row, so the trimmed value becomes the whole text of a new one.
    if (p.ID == 0) {
        FibExecSQLDBByName(QStringLiteral("insert into enums(name,fvalues) values (:name,:fvalues)"),
                           {QStringLiteral("name"), QStringLiteral("fvalues")}, {Name.trimmed(), v}, m_db);
        return;
    }
    const QStringList items = SplitEnumValues(p.Value, p.Delimiter);
    for (const QString& s : items)
        if (s.toUpper() == v.toUpper()) return;
    QString text = p.Value.trimmed();
    // The delimiter is added only where missing: "0;10" and "0;10;" both become "0;10;20" when 20
    // is added.
    if (!text.isEmpty() && !text.endsWith(p.Delimiter)) text += p.Delimiter;
    text += v;
    FibExecSQLDBByName(QStringLiteral("update enums set fvalues = :fvalues where id = :id"),
                       {QStringLiteral("fvalues"), QStringLiteral("id")}, {text, Variant(p.ID)}, m_db);
}

QList<int> TEnums::GetEnumNDSArr() {
    QList<int> r;
    for (const QString& s : GetEnumArr(QStringLiteral("nds"))) {
        bool ok = false;
        // An item such as "10%" fails the conversion and is left out rather than read as 0.
        const int n = s.toInt(&ok);
        if (ok) r << n;
    }
    return r;
}
