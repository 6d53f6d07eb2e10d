/*
 * Answers questions about one incoming invoice row with small selects run through LkValue and
 * LkRows, and changes the row's block through LkExec. The methods use the transaction given to the
 * constructor; when it is null, each helper call runs in a transaction of its own. The device
 * group search first collects the goods' code, groups, VAT and marking into one facts structure,
 * then tests it against the selector texts of the local settings in order. Without local settings,
 * the two methods that depend on them answer false and -1.
 */
#include "datamodule/IncomingRows.h"

#include "core/Exceptions.h"
#include "datamodule/DocReasons.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"

#include <QRegularExpression>

// The forms are tried in a fixed order: code prefix, marking, VAT, mask, group ID. A failed prefix
// test falls through to the others, while a text recognised as a marking, VAT or mask selector
// gives the final answer there.
bool DeviceGroupSelectorMatches(const QString& Selector, const TDeviceGoodsFacts& Facts)
{
    const QString s = Selector.trimmed();
    if (s.isEmpty())
        return false;
    const QString up = s.toUpper();
    // Because the prefix test comes first, selector "12" picks code "1234" even when the goods do
    // not belong to group 12.
    if (!Facts.Code.isEmpty() && Facts.Code.startsWith(s, Qt::CaseInsensitive))
        return true;
    if (up == QLatin1String(":MARK") || up == QLatin1String(":MARKS"))
        return Facts.Marked;
    // The pattern runs on the upper-cased text, so ":nds20" works as well. ":N20", ":NDS 20" and
    // "NDS:20" all capture 20.
    static const QRegularExpression vatForm(QStringLiteral("^(?::NDS|:N|NDS:)\\s*(-?\\d+)$"));
    const auto m = vatForm.match(up);
    if (m.hasMatch()) {
        const int rate = m.captured(1).toInt();
        // A negative rate fits the pattern but picks nothing, whatever VAT the goods have.
        return rate >= 0 && rate == Facts.Vat;
    }
    if (s.contains(QLatin1Char('%')) || s.contains(QLatin1Char('*'))) {
        // Both wildcards become "%", the pieces between them are escaped and then joined with
        // ".*". For example "12*5.0" turns into "^12.*5\.0$"; the anchors make the mask cover the
        // whole code, and the escaping keeps a dot from standing for any character.
        QStringList parts;
        for (const QString& piece : QString(s).replace(QLatin1Char('*'), QLatin1Char('%')).split(QLatin1Char('%')))
            parts << QRegularExpression::escape(piece);
        const QString re = parts.join(QStringLiteral(".*"));
        return QRegularExpression(QStringLiteral("^") + re + QStringLiteral("$"), QRegularExpression::CaseInsensitiveOption)
            .match(Facts.Code)
            .hasMatch();
    }
    bool ok = false;
    const qlonglong id = s.toLongLong(&ok);
    // Text that is not a whole number fails here, and 0 is not accepted as a group ID.
    return ok && id != 0 && Facts.GroupIDs.contains(id);
}

int TIncomingRows::HasMarks(int64_t RowID)
{
    return int(LkInt64(LkValue(m_db, m_tr, QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = :id"),
                               {{QStringLiteral("id"), RowID}})));
}

bool TIncomingRows::IsMarking(int64_t RowID)
{
    // The inner join gives no record for a row without a batch; LkValue then returns Null, which
    // LkInt64 reads as 0, so the answer is false.
    return LkInt64(LkValue(m_db, m_tr,
                           QStringLiteral("select c.ismarking from in_invoices_rows r join cards c on c.id = r.id_cards "
                                          "where r.id = :id"),
                           {{QStringLiteral("id"), RowID}})) != 0;
}

bool TIncomingRows::IsNotNullFieldCard(int64_t RowID)
{
    const QString field = m_local ? m_local->OtdelNotNullFieldName().trimmed() : QString();
    if (field.isEmpty())
        return false;
    // The name is checked against the metadata before it is used, quoted.
    const QString col = QLatin1Char('"') + field.toUpper() + QLatin1Char('"');
    // The row's own column takes precedence: when IN_INVOICES_ROWS has it, the batch is not
    // consulted even if the row's value is null. An unknown RowID gives false, since LkValue
    // returns Null for it.
    if (LkTableHasColumn(m_db, m_tr, QStringLiteral("IN_INVOICES_ROWS"), field))
        return !LkValue(m_db, m_tr, QStringLiteral("select r.%1 from in_invoices_rows r where r.id = :id").arg(col),
                        {{QStringLiteral("id"), RowID}})
                    .IsEmptyOrNull();
    if (LkTableHasColumn(m_db, m_tr, QStringLiteral("CARDS"), field))
        return !LkValue(m_db, m_tr,
                        QStringLiteral("select c.%1 from in_invoices_rows r join cards c on c.id = r.id_cards where r.id = :id")
                            .arg(col),
                        {{QStringLiteral("id"), RowID}})
                    .IsEmptyOrNull();
    return false;
}

int TIncomingRows::FindGOODSInDeviceGroups(const QString& VatText, bool Marked, int64_t RowID)
{
    if (!m_local)
        return -1;
    TDeviceGoodsFacts facts;
    // Text that is not a whole number, an empty one included, becomes VAT 0, which a ":N0"
    // selector picks.
    facts.Vat = VatText.trimmed().toInt();
    facts.Marked = Marked;
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select g.id, g.code from in_invoices_rows r join goods g on g.id = r.id_goods "
                                            "where r.id = :id"),
                             {{QStringLiteral("id"), RowID}}, 1);
    // When the goods are not found, the search still goes on with an empty code and no groups, so
    // selectors by VAT or marking can match.
    if (!rows.empty()) {
        facts.Code = LkStr(rows[0][QStringLiteral("CODE")]).trimmed();
        for (const auto& g : LkRows(m_db, m_tr, QStringLiteral("select id_goods_groups from goods_groups_ref where id_goods = :g"),
                                    {{QStringLiteral("g"), LkInt64(rows[0][QStringLiteral("ID")])}}))
            facts.GroupIDs << LkInt64(g.Values[0]);
    }
    const int count = m_local->CashDeviceGroupCount();
    // The first match wins, so the order of the groups in the settings decides when several of
    // them would pick the same goods.
    for (int i = 0; i < count; ++i)
        for (const QString& sel : SplitCodeList(m_local->CashCheckDeviceGroup(i)))
            if (DeviceGroupSelectorMatches(sel, facts))
                return i;
    return -1;
}

bool TIncomingRows::BlockIsEnabled(int64_t RowID)
{
    return LkInt64(LkValue(m_db, m_tr, QStringLiteral("select isenabled from in_invoices_rows_block where id = :id"),
                           {{QStringLiteral("id"), RowID}})) == 1;
}

void TIncomingRows::ChangeInInvoicesRowsBlock(int64_t RowID, int NewStatus, TFbTransaction* TR)
{
    // The existence checks and the write all use this one transaction, so a row added earlier in
    // the caller's transaction is found.
    TFbTransaction* tr = TR ? TR : m_tr;
    if (LkValue(m_db, tr, QStringLiteral("select id from in_invoices_rows where id = :id"), {{QStringLiteral("id"), RowID}})
            .IsNull())
        throw Exception(QStringLiteral("Не найден ID в составах приходных документов"));
    const Variant cur = LkValue(m_db, tr, QStringLiteral("select isenabled from in_invoices_rows_block where id = :id"),
                                {{QStringLiteral("id"), RowID}});
    // A separate select for the ID is needed because isenabled itself may be null: a Null in cur
    // does not tell an absent block record from one with no value.
    const bool hasRow = !LkValue(m_db, tr, QStringLiteral("select id from in_invoices_rows_block where id = :id"),
                                 {{QStringLiteral("id"), RowID}})
                             .IsNull();
    if (!hasRow) {
        // An absent block counts as off, so switching it (-1) inserts 1; 0 and 1 are inserted as
        // given.
        LkExec(m_db, tr, QStringLiteral("insert into in_invoices_rows_block(id,isenabled) values (:id,:isenabled)"),
               {{QStringLiteral("id"), RowID}, {QStringLiteral("isenabled"), NewStatus < 0 ? -NewStatus : NewStatus}});
        return;
    }
    // Switching turns 1 into 0 and 0 into 1; a null isenabled reads as 0 and becomes 1.
    const int value = NewStatus == -1 ? 1 - int(LkInt64(cur)) : NewStatus;
    LkExec(m_db, tr, QStringLiteral("update in_invoices_rows_block set isenabled = :isenabled where id = :id"),
           {{QStringLiteral("id"), RowID}, {QStringLiteral("isenabled"), value}});
}
