/*
 * Answers questions about document reasons from two sources: columns of doc_reasons, and lists of
 * codes kept in the settings or in an organisation's values. The lists pass through SplitCodeList
 * before codes are compared or turned into IDs.
 */
#include "datamodule/DocReasons.h"

#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "settings/MyDBIniFile.h"

#include <QRegularExpression>

// Accepts both separators and drops blank parts: "10; 12,,A1" gives 10, 12 and A1.
QStringList SplitCodeList(const QString& List)
{
    QStringList out;
    static const QRegularExpression sep(QStringLiteral("[;,]"));
    for (const QString& s : List.split(sep)) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

int TDocReasons::GetDocReasonType(int64_t ID)
{
    return int(LkInt64(LkValue(m_db, m_tr, QStringLiteral("select invoice_type from doc_reasons where id = :id"),
                               {{QStringLiteral("id"), ID}})));
}

bool TDocReasons::IsReturnOrTransfer(int64_t ID)
{
    const int t = GetDocReasonType(ID);
    return t == 1 || t == 2;
}

bool TDocReasons::DocReasonIsDisabled(const QString& Code)
{
    const QString c = Code.trimmed();
    if (c.isEmpty() || !m_ini)
        return false;
    // Compares whole codes, so 1 does not match a listed 10; searching the raw text would.
    return SplitCodeList(m_ini->DisabledPROsnov()).contains(c, Qt::CaseInsensitive);
}

// One code may belong to several reasons, and each of their IDs is taken. The result follows the
// order of the codes, then the IDs, and repeated IDs are left out.
QList<int64_t> TDocReasons::DocReasonIDsFromCodes(const QStringList& Codes)
{
    QList<int64_t> ids;
    for (const QString& c : Codes)
        for (const auto& r : LkRows(m_db, m_tr, QStringLiteral("select id from doc_reasons where code = :code order by id"),
                                    {{QStringLiteral("code"), c}}))
            if (!ids.contains(LkInt64(r.Values[0])))
                ids << LkInt64(r.Values[0]);
    return ids;
}

QString TDocReasons::GetDocReasonDisabledIDS()
{
    if (!m_ini)
        return QString();
    QStringList parts;
    for (int64_t id : DocReasonIDsFromCodes(SplitCodeList(m_ini->DisabledPROsnov())))
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

bool TDocReasons::FinanceIsDisabledForDocReason(const QString& Code, int64_t FinOrgID)
{
    if (FinOrgID == 0 || Code.trimmed().isEmpty())
        return false;
    // Uses the same connection and transaction, so both lookups work within one transaction when
    // one was given.
    TOrgLookups orgs(m_db, m_ini, m_tr);
    const QString list = orgs.GetOrgAdvVal(FinOrgID, QStringLiteral("FilterFinanceOsn"), QString()).ToString();
    return SplitCodeList(list).contains(Code.trimmed(), Qt::CaseInsensitive);
}

// Only the existence of a row counts: disabled or expired discounts make this true as well.
bool TDocReasons::FixedDiscountsDocReasonActive(int64_t ID)
{
    return !LkValue(m_db, m_tr, QStringLiteral("select first 1 id from goods_discounts where id_doc_reasons_out=:id"),
                    {{QStringLiteral("id"), ID}})
                .IsNull();
}

// A column name cannot be bound as a query parameter, so it is inserted into the text; pass
// constants only, never input.
bool TDocReasons::flag(int64_t ID, const char* Column)
{
    // Column is one of the fixed names below.
    return LkInt64(LkValue(m_db, m_tr,
                           QStringLiteral("select %1 from doc_reasons where id = :id").arg(QLatin1String(Column)),
                           {{QStringLiteral("id"), ID}})) != 0;
}

bool TDocReasons::MDLPDocReasonOutIsDisabled(int64_t ID) { return flag(ID, "mdlp_out_disabled"); }
bool TDocReasons::MDLPDocREasonOutMixIsDisabled(int64_t ID) { return flag(ID, "mdlp_out_mix_disabled"); }

// Unlike flag, this may meet several rows with one code, and the row with the lowest ID decides. A
// blank code gives false without a query.
bool TDocReasons::flagByCode(const QString& Code, const char* Column)
{
    const QString code = Code.trimmed();
    if (code.isEmpty())
        return false;
    // Column is one of the fixed names below.
    return LkInt64(LkValue(m_db, m_tr,
                           QStringLiteral("select first 1 %1 from doc_reasons where code = :code order by id")
                               .arg(QLatin1String(Column)),
                           {{QStringLiteral("code"), code}})) != 0;
}

bool TDocReasons::MDLPDocReasonOutIsDisabledByCode(const QString& Code) { return flagByCode(Code, "mdlp_out_disabled"); }
bool TDocReasons::MDLPDocREasonOutMixIsDisabledByCode(const QString& Code) { return flagByCode(Code, "mdlp_out_mix_disabled"); }
