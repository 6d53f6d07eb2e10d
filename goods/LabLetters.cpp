/*
 * Supplies the select texts of the quality letters and the rejected series, and the captions of
 * the issuing bodies. One caption table feeds both the C++ lookup and the SQL case expression, so
 * a caption shown by the program and one read from a query agree.
 */
#include "goods/LabLetters.h"

#include <QRegularExpression>

namespace {
// The position is the stored code less one, so reordering would relabel existing rows. The bound 4
// is repeated in the two functions below and must follow the table's length.
const char* const kOrganTypes[] = {"Департамент КК РФ", "Представительство производителя", "Региональная лаборатория",
                                   "ФС надзора"};

// Makes an SQL text literal; inner quotes are doubled, so a'b becomes 'a''b'.
QString Quoted(const QString& Text)
{
    QString t = Text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}
}  // namespace

QString OrganTypeCaption(int Value)
{
    return Value >= 1 && Value <= 4 ? QString::fromUtf8(kOrganTypes[Value - 1]) : QString();
}

// Column goes into the text as it stands, so it must be a valid SQL expression such as
// a.organ_type.
QString OrganTypeCaseSQL(const QString& Column)
{
    QString s = QStringLiteral("case ") + Column;
    for (int i = 1; i <= 4; ++i) s += QStringLiteral(" when %1 then ").arg(i) + Quoted(OrganTypeCaption(i));
    return s + QStringLiteral(" else null end");
}

tk5RefElementLabLetters::tk5RefElementLabLetters(QObject* Owner) : TznRefElement(Owner) {}

QString tk5RefElementLabLetters::SQLText()
{
    return QStringLiteral("select a.*,(") + OrganTypeCaseSQL(QStringLiteral("a.organ_type")) +
           QStringLiteral(") as organ_type_name") + QStringLiteral(" from ") + TableName() + QStringLiteral(" a ") +
           QStringLiteral(" where 1=1");
}

Tk5RefElementBadSeries::Tk5RefElementBadSeries(QObject* Owner) : TznRefElement(Owner) {}

QString Tk5RefElementBadSeries::SQLText()
{
    return QStringLiteral("select a.*,b.name as letter_name,b.date_doc as letter_date_doc,b.descr as letter_descr,"
                          "b.organ_type as letter_organ_type,(") +
           OrganTypeCaseSQL(QStringLiteral("b.organ_type")) + QStringLiteral(") as letter_organ_type_name") +
           QStringLiteral(",c.name as letter_repeal_name,c.date_doc as letter_repeal_date_doc") + QStringLiteral(",(") +
           OrganTypeCaseSQL(QStringLiteral("c.organ_type")) + QStringLiteral(") as letter_repeal_organ_type_name") +
           QStringLiteral(" from bad_series a join BAD_S_LETTERS b on a.id_BAD_S_LETTERS=b.id") +
           QStringLiteral(" left join BAD_S_LETTERS c on a.id_BAD_S_LETTERS_repeal = c.id ") + QStringLiteral(" where 1=1");
}

// Empty parts are dropped but blanks around an item stay: "a;b,,c" gives a, b, c.
QStringList ParActionItems(const QString& Stored)
{
    return Stored.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts);
}

QString ParActionStored(const QStringList& Items) { return Items.join(QLatin1Char(';')); }
