/*
 * Builds the Firebird statement of a mark list from the filters that are set. The condition
 * functions turn a filter text or combo index into a line of SQL, giving an empty string when
 * nothing is to be filtered, and TMarksBlockSQL gathers those lines with their inputs until
 * Assemble joins them. Where lines limit the select itself, while row conditions test output
 * variables after the look-ups have run. The lines rely on the aliases im, ir and cards, so the
 * From text must define them.
 */
#include "marking/marks/MarksListQuery.h"

#include "core/DataSet.h"
#include "core/UserErrors.h"
#include "mdlp/MdlpJournals.h"

void TMarksBlockSQL::AddInput(const QString& Name, const QString& Type, const Variant& Value)
{
    // One name serves as the block's input and as the bound parameter: P_ID with type bigint gives
    // "P_ID bigint = :P_ID".
    Inputs << Name + u' ' + Type + QStringLiteral(" = :") + Name;
    Params.emplace_back(Name, Value);
}

QString TMarksBlockSQL::Assemble(const std::vector<TMarksListColumn>& Columns, const QString& From, const QString& Order,
                                 const QString& Lookups) const
{
    QString s = QStringLiteral("execute block") +
                (Inputs.isEmpty() ? QString() : QStringLiteral("(") + Inputs.join(QStringLiteral(",")) + QStringLiteral(")"));
    QStringList outs, selects, into;
    for (const TMarksListColumn& c : Columns) {
        outs << c.Name + u' ' + c.Type;
        // Skipping both lists keeps the select expressions and the into variables paired by
        // position.
        if (c.Expr.isEmpty()) continue;  // filled by the look-ups
        selects << c.Expr;
        into << u':' + c.Name;
    }
    // The "where 1=1" lets each added line start with "and", also when there is none; From must
    // therefore bring no where clause.
    s += QStringLiteral("\r\nreturns(") + outs.join(QStringLiteral(",\r\n  ")) + QStringLiteral(")\r\nas\r\nbegin\r\nfor select ") +
         selects.join(QStringLiteral(",\r\n  ")) + QStringLiteral("\r\n") + From + QStringLiteral(" where 1=1");
    for (const QString& w : Where) s += QStringLiteral("\r\n ") + w;
    s += QStringLiteral("\r\n") + Order + QStringLiteral("\r\ninto ") + into.join(QStringLiteral(", ")) +
         QStringLiteral("\r\ndo begin\r\n") + Lookups;
    // The if guards only the suspend, so a failing row is still looked up but not returned.
    if (!RowConditions.isEmpty())
        s += QStringLiteral("if(") + RowConditions.join(QStringLiteral(" and ")) + QStringLiteral(") then\r\n");
    s += QStringLiteral("suspend;\r\nend\r\nend");
    return s;
}

QString MarkCodeCondition(const QString& Column, const QString& Param, const QString& Text, int ExactLength, QString& Value,
                          bool WrapPattern)
{
    Value.clear();
    if (Text.isEmpty()) return QString();
    // With WrapPattern, "12%3" is bound as "%12%%3%".
    if (Text.contains(u'%') && WrapPattern) {
        Value = u'%' + QString(Text).replace(QStringLiteral("%"), QStringLiteral("%%")) + u'%';
        return QStringLiteral("and ") + Column + QStringLiteral(" like :") + Param;
    }
    if (Text.contains(u'%')) {
        Value = Text;
        return QStringLiteral("and ") + Column + QStringLiteral(" like :") + Param;
    }
    // With ExactLength 27, a text of 27 or more characters is compared with "=", and one of 10
    // becomes "%text%".
    if (Text.size() >= ExactLength) {
        Value = Text;
        return QStringLiteral("and ") + Column + QStringLiteral(" = :") + Param;
    }
    Value = u'%' + Text + u'%';
    return QStringLiteral("and ") + Column + QStringLiteral(" like :") + Param;
}

QString LastResultTextCondition(const QString& Text, QString& Value)
{
    Value.clear();
    if (Text.isEmpty()) return QString();
    if (!Text.contains(u'%')) {
        Value = Text;
        // Firebird's "containing" ignores case, which the upper calls below match for patterns.
        // The caller must add an input named P_IO_LAST_OPER_RESULT_TEXT.
        return QStringLiteral(":IO_LAST_OPER_RESULT_TEXT containing :P_IO_LAST_OPER_RESULT_TEXT");
    }
    Value = Text;
    // "err%5" becomes "%err%5%", and "err%" becomes "%err%".
    if (!Value.startsWith(u'%')) Value.prepend(u'%');
    if (!Value.endsWith(u'%')) Value.append(u'%');
    return QStringLiteral("upper(:IO_LAST_OPER_RESULT_TEXT) like upper(:P_IO_LAST_OPER_RESULT_TEXT)");
}

int64_t ParseNumberFilter(const QString& Text, const QString& Message)
{
    const QString t = Text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    // The conversion also fails on a number beyond 64 bits, which then raises the same error as
    // letters do.
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) throw EInputError(Message);
    return int64_t(v);
}

QString MarksLastDocTypeName(const QString& DocType)
{
    if (DocType.isEmpty()) return QString();
    for (const auto* list : {&MDLPIncomeDocTypes(), &MDLPOutcomeDocTypes()})
        for (const TMdlpVocabRow& r : *list)
            if (r.Code == DocType) return r.Short;
    return QString();
}

QString MarksIOStatusCondition(int Index)
{
    // The position in the array is the combo index, so the order must follow the combo's items.
    // Index 0, a negative one (no selection) and one past the end all give no condition.
    static const char* const statuses[] = {"",
                                           "and (im.io_status = 0 or im.io_status is null)",
                                           "and im.io_status in (1,2)",
                                           "and im.io_status in (3,4)",
                                           "and im.io_status in (5,6)",
                                           "and im.io_status in (7,8)",
                                           "and not im.io_status in (7,8) and im.boxnumber is not null and im.sgtin is null"};
    return Index > 0 && Index < int(std::size(statuses)) ? QString::fromLatin1(statuses[Index]) : QString();
}

QString MarksSentTypeCondition(int Index)
{
    static const char* const sent[] = {"", "and im.sent_type is null", "and im.sent_type = 0", "and im.sent_type = 1"};
    return Index > 0 && Index < int(std::size(sent)) ? QString::fromLatin1(sent[Index]) : QString();
}

QString MarksIsMarkingCondition(int Index)
{
    static const char* const marking[] = {"",
                                          "and im.id is not null",
                                          "and cards.ismarking = 1",
                                          "and im.id is not null and cards.ismarking = 0",
                                          "and im.id is not null and cards.ismarking = 1",
                                          "and im.id is null and cards.ismarking = 1"};
    return Index > 0 && Index < int(std::size(marking)) ? QString::fromLatin1(marking[Index]) : QString();
}

QString MarksGroupsCondition(int Kind)
{
    // The shared head ends inside an open subquery after "and"; each kind adds its last test and
    // closes the brackets.
    static const QString head =
        QStringLiteral("\r\n  select first 1 gg.id\r\n  from goods_groups gg\r\n  join goods_groups_ref ggr on ggr.id_goods_groups = gg.id\r\n  where ggr.id_goods =ir.id_goods    and ");
    if (Kind == 1) return QStringLiteral("and exists(") + head + QStringLiteral("gg.is_mdlp = 1\r\n   )");
    if (Kind == 2) return QStringLiteral("and exists(") + head + QStringLiteral("gg.gismt_group is not null\r\n  )");
    if (Kind == 3) return QStringLiteral("and not (exists(") + head + QStringLiteral("gg.gismt_group is not null\r\n  ))");
    return QString();
}

void MarksNameLastDocument(TDataSet* Row)
{
    TField* type = Row->FindField(QStringLiteral("IO_LAST_DOC_TYPE"));
    // A list without the type column, or a row without a last document, is left as it is.
    if (!type || type->IsNull()) return;
    const QString name = MarksLastDocTypeName(type->AsString());
    if (!name.isEmpty()) Row->FieldByName(QStringLiteral("IO_LAST_DOC_TYPE_NAME"))->SetValue(Variant(name));
}
