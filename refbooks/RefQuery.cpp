/*
 * Turns an element's SQL, its parameters and the user's filter and search choices into the
 * statements that a directory list runs. State travels through the element: the search step and
 * PrepareRefQuery store macros and parameters in it, and PrepareRefQuery then writes the macros
 * into the text. Each macro sits in a block opened by a comment with its name and closed by an
 * empty comment, so a later call can find the block and replace its content instead of adding a
 * second condition. PrepareSearchMacro therefore has to run before PrepareRefQuery for a new
 * search to take effect.
 */
#include "refbooks/RefQuery.h"

#include "db/ColumnCheck.h"
#include "db/SqlTextUtils.h"
#include "db/znDBMeta.h"
#include "refbooks/RefElement.h"
#include <algorithm>

const std::vector<TFilterAction>& RefFilterActions() {
    // The table is built once and stays constant, so pointers into it remain valid. Its order also
    // fixes the order of the conditions in RefFilterMacro. In FilterIsParentOrg, nullif lets
    // through an organisation with no parent or with itself as parent: parent 5 for ID 5 gives
    // null and passes, parent 7 gives 7 and fails.
    static const std::vector<TFilterAction> a = {
        {"FilterIsBAD", "Отфильтровать не прошедшие ОТК", "[ISBAD]=1"},
        {"FilterIsBAD_COMMENT", "Отфильтровать отмененные ОТК",
         "[ISBAD]=0 and [ISBAD_COMMENT] is not null and substring([ISBAD_COMMENT] from 1 for 200)>''"},
        {"FilterIsMISSED", "Отфильтровать пропущенные", "[ISMISSED]=1"},
        {"FilterIsNOCODE", "Отфильтровать несогласованные", "[lumvar_id] is null"},
        {"FilterIsCHANGED", "Отфильтровать измененные наименования", "[ISCHANGED]=1"},
        {"FilterIsCHANGED_GROUP", "Отфильтровать измененные коды групп", "[ISCHANGED_GROUP]=1"},
        {"FilterIsCHANGED_FORMPOS", "Отфильтровать измененные позиции формы", "[ISCHANGED_FORMPOS]=1"},
        {"FilterIsDISABLED", "Отфильтровать отключенные", "[ISDISABLED]=1"},
        {"FilterIsDISABLEDNOT", "Отфильтровать активные", "[ISDISABLED]=0"},
        {"FilterDISABLED", "Отфильтровать отключенные", "[DISABLED]=1"},
        {"FilterDISABLEDNOT", "Отфильтровать активные", "[DISABLED]=0"},
        {"FilterIsENABLED", "Отфильтровать активные", "[ISENABLED]=1"},
        {"FilterIsENABLEDNOT", "Отфильтровать отключенные", "[ISENABLED]=0"},
        {"FilterENABLED", "Отфильтровать активные", "[ENABLED]=1"},
        {"FilterENABLEDNOT", "Отфильтровать отключенные", "[ENABLED]=0"},
        {"FilterIsStorage", "Внутренние предприятия (склад,маг,Аптека)", "[IS_STORAGE]=1"},
        {"FilterIsParentOrg", "Наши головные предприятия",
         "[IS_STORAGE]=1 and nullif([ID_PARENT_ORG],[ID]) is null  and [id] in (select distinct id_parent_org from "
         "orgs where id_parent_org is not null)"},
        {"FilterIsDivision", "Зал/Отдел", "[IS_DIVISION]=1"},
        {"FilterIsPerformer", "Исполнители", "[IS_PERFORMER]=1"},
        {"FilterIsCurator", "Кураторы", "[IS_CURATOR]=1"},
        {"FilterIsInOrgs", "Поставщики", "[IS_IN_ORGS]=1"},
        {"FilterIsInOrgsOrStorage", "Поставщики,Склады", "([IS_STORAGE]=1 or [IS_IN_ORGS]=1)"},
        {"FilterIsOrgs", "Поставщики, покупатели", "([IS_OUT_ORGS]=1 or [IS_IN_ORGS]=1)"},
        {"FilterIsOutOrgs", "Покупатели", "[IS_OUT_ORGS]=1"},
        {"FilterIsConsign", "Грузополучатели /-отправители", "[IS_CONSIGN]=1"},
        {"FilterIsOutOrgsOrStorage", "Покупатели,Склады", "([IS_STORAGE]=1 or [IS_OUT_ORGS]=1)"},
        {"FilterIsCashClient", "Клиенты розничной дисконтной программы", "[IS_CASH_CLIENT]=1"},
        {"FilterIsAgent", "Менеджеры/Торговые агенты", "[IS_AGENT]=1"},
        {"FilterIsSourceFinance", "Источники финансирования", "[IS_SOURCE_FINANCE]=1"},
        {"FilterIsInDocReason", "Приходные документы", "[IS_IN]=1"},
        {"FilterIsOutDocReason", "Расходные документы", "[IS_OUT]=1"},
        {"FilterIsPayDocReason", "Формы оплаты", "[IS_PAY]=1"},
        {"FilterIsCashReason", "Чеки ТЗ", "[IS_CASH_REASON]=1"},
        {"FilterIsLiveNeed", "Жизненно важные", "[ISLIVENEED]=1"},
        {"FilterIsLiveNeedNot", "Не жизненно важные", "[ISLIVENEED]=0"},
        {"FilterIsRecepted", "Рецептурные", "[ISRECEPTED]=1"},
        {"FilterIsReceptedNot", "Не рецептурные", "[ISRECEPTED]=0"},
        {"FilterIsNarcotic", "Наркотические", "[ISNARCOTIC]=1"},
        {"FilterIsNarcoticNot", "Не наркотические", "[ISNARCOTIC]=0"},
        {"FilterIsFloatBarcode", "Весовые", "[ISFLOATBARCODE]=1"},
        {"FilterIsFloatBarcodeNot", "Не весовые", "[ISFLOATBARCODE]=0"},
        {"FilterIsPersonal", "Персональные", "[IS_PERSONAL]=1"},
        {"FilterIsPersonalNot", "Общие", "[IS_PERSONAL]=0"},
        {"FilterIsTransfer", "Перебросы", "[INVOICE_TYPE]=1"},
        {"FilterIsReturn", "Возвраты", "[INVOICE_TYPE]=2"},
    };
    return a;
}

// The result points into the static table: the caller must not delete it, and must expect null for
// an unknown name. Names from older settings need NormalizeFilterActionName first;
// FilterIsSupplier, for one, is not in the table.
const TFilterAction* FindRefFilterAction(const QString& Name) {
    for (const TFilterAction& a : RefFilterActions())
        if (a.Name.compare(Name, Qt::CaseInsensitive) == 0) return &a;
    return nullptr;
}

QString NormalizeFilterActionName(const QString& Name) {
    // The results are spelt differently from the table of actions (FilterIsDisabled against
    // FilterIsDISABLED), so whoever compares them has to ignore case.
    static const std::pair<const char*, const char*> map[] = {
        {"FilterIsSupplier", "FilterIsInOrgs"},       {"FilterDisabled", "FilterIsDisabled"},
        {"FilterDisabledNot", "FilterIsDisabledNot"}, {"FilterEnabled", "FilterIsEnabled"},
        {"FilterEnabledNot", "FilterIsEnabledNot"},
    };
    for (const auto& [from, to] : map)
        if (Name.compare(QLatin1String(from), Qt::CaseInsensitive) == 0) return QString::fromLatin1(to);
    return Name;
}

QString RefFilterMacro(const QString& SQL, const QStringList& CheckedNames) {
    QStringList parts;
    // The loop runs over the table and not over the checked names, so a repeated name adds nothing
    // and an unknown one is dropped silently. Checking FilterIsReturn and FilterIsBAD gives
    // "([ISBAD]=1) and ([INVOICE_TYPE]=2)" before the fields are expanded.
    for (const TFilterAction& a : RefFilterActions())
        if (CheckedNames.contains(a.Name, Qt::CaseInsensitive)) parts << u'(' + a.Condition + u')';
    const QString joined = parts.join(QStringLiteral(" and "));
    return joined.isEmpty() ? QString() : FibExpandFilterFields(SQL, joined);
}

QString SearchPattern(const QString& SearchText) {
    QString s = SearchText.toUpper();
    // Blanks are replaced before trimming, so a leading blank becomes the opening "%" and the
    // checks below do not add another. "asp 500" becomes "%ASP%500%", which finds both parts in
    // that order with anything between them. A "%" typed by the user stays a wildcard.
    s.replace(u' ', u'%');
    s = s.trimmed();
    if (s.isEmpty()) return s;
    if (!s.startsWith(u'%')) s.prepend(u'%');
    if (!s.endsWith(u'%')) s.append(u'%');
    return s;
}

void CheckSearchText(TFbDatabase* DB, TznRefElement* Element, const QString& SearchField, const QString& SearchText) {
    if (!DB || !Element || SearchField.isEmpty()) return;
    const QString pattern = SearchPattern(SearchText);
    if (pattern.isEmpty()) return;
    // Without a dot lastIndexOf gives -1, so mid starts at 0 and takes the whole name; "a.NAME"
    // gives "NAME".
    const QString column = SearchField.mid(SearchField.lastIndexOf(u'.') + 1).trimmed();
    const QString upper = column.toUpper();
    const QString caption = upper == u"NAME"      ? QStringLiteral("Наименование")
                            : upper == u"BARCODE" ? QStringLiteral("Штрихкод")
                            : upper == u"CODE"    ? QStringLiteral("Код")
                                                  : column;
    // The pattern is the text with "%" at both ends.
    const int added = int(pattern.size() - SearchText.trimmed().size());
    // The column must hold the text plus the added wildcards, and their number is measured because
    // it varies: "asp" adds 2, "%asp%" adds 0, and "asp" after two blanks adds 3, as both blanks
    // turn into "%".
    CheckColumnText(DB, Element->TableName(), column, SearchText.trimmed(), caption, std::max(added, 0));
}

void PrepareSearchMacro(TznRefElement* Element, const QString& SearchField, const QString& SearchText) {
    // With no field to search in, a macro set by an earlier search stays as it was.
    if (SearchField.isEmpty()) return;
    const QString p = SearchPattern(SearchText);
    if (p.isEmpty()) {
        // An empty macro lifts the search: PrepareRefQuery writes "true" into the block left by
        // the previous search.
        Element->SetParamMacro(QStringLiteral("sub_text"), QString());
        return;
    }
    // SearchField goes into the statement as SQL, so it has to be a valid column expression.
    // upper() on the column matches the upper-casing done in SearchPattern; without it, lower-case
    // names would not be found.
    Element->SetParamMacro(QStringLiteral("sub_text"),
                           QStringLiteral(" upper(") + SearchField + QStringLiteral(") ") + QStringLiteral(" like ") +
                               QStringLiteral(" :sub_text"));
    // The text only ever reaches the statement as a parameter value.
    Element->SetParam(QStringLiteral("sub_text"), Variant(p));
}

QString PrepareRefQuery(const QString& SQL, TznRefElement* Element, TznRefElement* Caller,
                        const QString& OrderExpression) {
    QString sql = SQL;
    const Variant cur = Element->GetParam(QStringLiteral("P_ID_CURRENT"));
    // Null, empty and 0 all mean the full list; another value restricts the statement to the row
    // with that ID.
    const bool oneRow = !cur.IsEmptyOrNull() && cur.ToInt64() != 0;
    if (oneRow) {
        QString alias = SqlTableAlias(sql, Element->TableName());
        if (alias.isEmpty()) alias = Element->TableName();
        Element->SetParamMacro(QStringLiteral("P_ID_CURRENT"), alias + QStringLiteral(".ID = :P_ID_CURRENT"));
    } else {
        // The macro is emptied rather than left alone, so that a block remaining from a one-row
        // read turns into "true" and the full list comes back.
        Element->SetParamMacro(QStringLiteral("P_ID_CURRENT"), QString());
    }
    // The caller's filters are written into Element itself, not just into this statement. The
    // second test keeps an element that is its own caller from copying its filters onto
    // themselves.
    if (Caller && Caller != Element) {
        for (int i = 0; i < Caller->GetFilterParamCount(); ++i) {
            const TFilterParam p = Caller->GetFilterParam(i);
            Element->SetFilterParam(p.Name, p.Value, p.IsMacro);
        }
        for (int i = 0; i < Caller->GetFilterParamCountDetail(); ++i) {
            const TFilterParam p = Caller->GetFilterParamDetail(i);
            Element->SetFilterParamDetail(p.Name, p.Value, p.IsMacro);
        }
    }
    auto toMacros = [&](const TFilterParam& p) {
        if (p.IsMacro) Element->SetParamMacro(p.Name, TznRefElement::AsStringOf(p.Value));
        else Element->SetParam(p.Name, p.Value);
    };
    // This has to come before the macro loop, which sees a filter only once it has become a macro
    // of Element. Filters that are not macros become parameter values and leave the text
    // unchanged.
    for (int i = 0; i < Element->GetFilterParamCount(); ++i) toMacros(Element->GetFilterParam(i));
    for (int i = 0; i < Element->GetFilterParamCountDetail(); ++i) toMacros(Element->GetFilterParamDetail(i));

    for (const QString& name : Element->GetParamMacroNames()) {
        const QString value = Element->GetParamMacro(name);
        if (SQLCommentBlockExists(sql, name)) {
            // The block may stand between other conditions, so an empty macro must leave a valid
            // expression there; "true" keeps the surrounding "and" correct.
            const QString text = value.trimmed().isEmpty() ? QStringLiteral("true") : value;
            if (GetSQLCommentBlock(sql, name) != text) sql = ReplaceSQLCommentBlock(sql, name, text);
        } else if (!oneRow && !value.trimmed().isEmpty()) {
            const QString old = SqlMainWhereClause(sql);
            QString cond = old.isEmpty() ? QString() : u'(' + old + u')';
            if (!old.isEmpty() && !value.trimmed().startsWith(QLatin1String("and"), Qt::CaseInsensitive))
                cond += QStringLiteral(" and ");
            cond += QStringLiteral("/*") + name + QStringLiteral("*/") + value + QStringLiteral("/**/");
            sql = ReplaceSqlMainWhereClause(sql, cond);
        }
    }
    if (oneRow && !SQLCommentBlockExists(sql, QStringLiteral("P_ID_CURRENT"))) {
        // The row must still pass the list's own condition and filters: a
        // row that no longer does leaves the list.
        const QString old = SqlMainWhereClause(sql);
        sql = ReplaceSqlMainWhereClause(sql, (old.isEmpty() ? QString() : u'(' + old + QStringLiteral(") and ")) +
                                                 QStringLiteral("/*P_ID_CURRENT*/") +
                                                 Element->GetParamMacro(QStringLiteral("P_ID_CURRENT")) +
                                                 QStringLiteral("/**/"));
    } else if (!OrderExpression.isEmpty()) {
        // Reached for the full list, and also for a one-row read whose block was already in the
        // text. An empty OrderExpression keeps the order that the SQL has.
        sql = ReplaceSqlOrderByClause(sql, OrderExpression);
    }
    return sql;
}

QString RefDetailSQL(TznRefElement* Element, const QString& CurrentSQLDetail) {
    // The first text found wins: the current one, then the element's own, then the default over
    // the detail table. An empty result means that the directory has no detail.
    if (!CurrentSQLDetail.isEmpty()) return CurrentSQLDetail;
    const QString own = Element->SQLTextDetail();
    if (!own.isEmpty()) return own;
    if (Element->TableNameDetail().isEmpty()) return QString();
    return QStringLiteral("select * from ") + Element->TableNameDetail() + QStringLiteral(" a ") +
           QStringLiteral(" where a.id_") + Element->TableName() + QStringLiteral(" = :ID_MASTER");
}

bool RefIDPassesFilterActions(TznRefElement* Element, int64_t ID, const QStringList& Actions) {
    if (!Element || ID == 0) return false;
    const QString sql = Element->SQLText();
    // Unknown action names vanish in RefFilterMacro, so with only such names the test comes down
    // to whether the list's own condition lets the row through.
    const QString cond = RefFilterMacro(sql, Actions);
    const QString old = SqlMainWhereClause(sql);
    QString where = Element->AliasName() + QStringLiteral(".ID = :p_id");
    if (!cond.isEmpty()) where += QStringLiteral(" and ") + cond;
    if (!old.isEmpty()) where = u'(' + old + QStringLiteral(") and ") + where;
    const QString count = QStringLiteral("select count(*) from (") + ReplaceSqlMainWhereClause(sql, where) +
                          QStringLiteral(") q");
    // ID is the only value handed over, for :p_id, so the element's SQLText should bring no
    // parameters of its own.
    return TznRefElement::DMI()->QueryValue(count, {Variant(ID)}).ToInt64() > 0;
}
