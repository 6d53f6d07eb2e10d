#include "marking/marks/MarksListQuery.h"

#include "core/UserErrors.h"
#include "mdlp/MdlpJournals.h"

void TMarksBlockSQL::AddInput(const QString& Name, const QString& Type, const Variant& Value)
{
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
        if (c.Expr.isEmpty()) continue;  // filled by the look-ups
        selects << c.Expr;
        into << u':' + c.Name;
    }
    s += QStringLiteral("\r\nreturns(") + outs.join(QStringLiteral(",\r\n  ")) + QStringLiteral(")\r\nas\r\nbegin\r\nfor select ") +
         selects.join(QStringLiteral(",\r\n  ")) + QStringLiteral("\r\n") + From + QStringLiteral(" where 1=1");
    for (const QString& w : Where) s += QStringLiteral("\r\n ") + w;
    s += QStringLiteral("\r\n") + Order + QStringLiteral("\r\ninto ") + into.join(QStringLiteral(", ")) +
         QStringLiteral("\r\ndo begin\r\n") + Lookups;
    if (!RowConditions.isEmpty())
        s += QStringLiteral("if(") + RowConditions.join(QStringLiteral(" and ")) + QStringLiteral(") then\r\n");
    s += QStringLiteral("suspend;\r\nend\r\nend");
    return s;
}

QString MarkCodeCondition(const QString& Column, const QString& Param, const QString& Text, int ExactLength, QString& Value)
{
    Value.clear();
    if (Text.isEmpty()) return QString();
    if (Text.contains(u'%')) {
        Value = Text;
        return QStringLiteral("and ") + Column + QStringLiteral(" like :") + Param;
    }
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
        return QStringLiteral(":IO_LAST_OPER_RESULT_TEXT containing :P_IO_LAST_OPER_RESULT_TEXT");
    }
    Value = Text;
    if (!Value.startsWith(u'%')) Value.prepend(u'%');
    if (!Value.endsWith(u'%')) Value.append(u'%');
    return QStringLiteral("upper(:IO_LAST_OPER_RESULT_TEXT) like upper(:P_IO_LAST_OPER_RESULT_TEXT)");
}

int64_t ParseNumberFilter(const QString& Text, const QString& Message)
{
    const QString t = Text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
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
