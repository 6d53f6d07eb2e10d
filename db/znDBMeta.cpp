/*
 * Queries Firebird's monitoring and system tables to end or count attachments and to learn the
 * shape of tables and procedures, and builds SQL text from the answers. Rows about columns and
 * parameters pass through Classify, which settles their field type and SQL type text, and the
 * resulting records feed the select lists of FibGetFieldsSQL. Shapes are not cached here, so a
 * repeated lookup queries the server again. The functions that end attachments also close the
 * handles of the passed database when its own connection is among those ended. Context variables
 * are reached through whichever transaction or database the given component leads to.
 */
#include "db/znDBMeta.h"

#include "db/SqlTextUtils.h"
#include "db/znFib.h"

#include <QRegularExpression>

QString ContextSpaceName(TContextSpace ContextSpace) {
    switch (ContextSpace) {
    case csSystem: return QStringLiteral("SYSTEM");
    case csSession: return QStringLiteral("USER_SESSION");
    case csTransaction: return QStringLiteral("USER_TRANSACTION");
    }
    // Reached only by a value outside the enumeration; the result is then a null string.
    return QString();
}

// The field type of a Firebird type name as the metadata reader maps it (QUAD
// counts as a 64-bit integer here); the public FieldTypeByFBTypeName is the
// dataset helpers' one, so that a program linking both has one definition.
static TFieldType fbMetaFieldType(const QString& TypeName) {
    // Trimming and upper-casing first lets the exact comparisons below accept padded or lower-case
    // names.
    const QString t = TypeName.trimmed().toUpper();
    if (t == u"SHORT") return ftSmallint;
    if (t == u"LONG") return ftInteger;
    if (t == u"INT64" || t == u"QUAD") return ftLargeint;
    if (t == u"FLOAT" || t == u"DOUBLE" || t == u"D_FLOAT") return ftFloat;
    if (t == u"DATE") return ftDate;
    if (t == u"TIME") return ftTime;
    if (t == u"TIMESTAMP") return ftTimeStamp;
    if (t == u"TEXT" || t == u"VARYING" || t == u"CSTRING") return ftString;
    if (t == u"BLOB") return ftBlob;
    if (t == u"BOOLEAN") return ftBoolean;
    // A name not listed above, the empty one included, ends here, and Classify then treats the
    // column as text.
    return ftUnknown;
}

namespace {

// The corrections of a type read from the system tables, and its SQL text.
void Classify(const QString& typeName, int scale, int& length, TFieldType& dataType, QString& dataTypeName) {
    // The length is an in-out argument: it is read for the varchar text and overwritten for
    // unknown types, so the caller's record must be filled before the call.
    dataType = fbMetaFieldType(typeName);
    const bool isInt64 = typeName.trimmed().compare(QLatin1String("INT64"), Qt::CaseInsensitive) == 0;
    if (dataType == ftUnknown) {
        dataType = ftString;
        // The length read from the system tables is discarded here, so an unknown type is always
        // described as varchar(1000).
        length = 1000;
    } else if (dataType == ftLargeint && scale != 0) {
        // A 64-bit integer with a scale holds decimals: INT64 with scale -2 stores 12.34 as 1234.
        // It therefore becomes ftFloat and "double precision", while scale 0 stays "bigint".
        dataType = ftFloat;
    } else if (dataType == ftFloat && scale == 0 && isInt64) {
        dataType = ftLargeint;  // only a scaled-integer type; DOUBLE PRECISION stays a float
    }
    switch (dataType) {
    case ftString:
    case ftWideString: dataTypeName = QStringLiteral("varchar(%1)").arg(length); break;
    case ftSmallint: dataTypeName = QStringLiteral("smallint"); break;
    case ftInteger: dataTypeName = QStringLiteral("integer"); break;
    case ftFloat:
    case ftCurrency: dataTypeName = QStringLiteral("double precision"); break;
    case ftBCD:
    case ftLargeint: dataTypeName = QStringLiteral("bigint"); break;
    case ftDate:
    case ftTime:
    case ftDateTime: dataTypeName = QStringLiteral("timestamp"); break;
    case ftBlob:
    case ftMemo: dataTypeName = QStringLiteral("BLOB"); break;
    // Types without a case of their own keep Firebird's name: BOOLEAN gives "BOOLEAN" and
    // TIMESTAMP gives "TIMESTAMP".
    default: dataTypeName = typeName.trimmed(); break;
    }
}

bool IsPlainIdentifier(const QString& s) {
    // One Latin letter followed by up to 62 letters, digits, underscores or dollar signs, so 63
    // characters in all. An empty text does not match. The expression is static so that it is
    // built only once.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(s).hasMatch();
}

// System table columns may be null, for example the character length of a numeric field; such
// values count as 0.
int AsInt(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt(); }

void DropOwnHandles(TFbDatabase* DB) { DB->CloseLostConnection(); }

QString SystemFilter(TFbDatabase* DB) {
    // MON$SYSTEM_FLAG exists in mon$attachments only from ODS 12 (Firebird 3) on, and naming it on
    // an older database would make the statement fail. The returned text starts with " and", so it
    // can only be appended to an existing condition.
    Variant v = FibQueryValueDB(QStringLiteral("select mon$ods_major from mon$database"), {}, DB);
    return AsInt(v) < 12 ? QString() : QStringLiteral(" and MON$SYSTEM_FLAG<>1");
}

}  // namespace

// Deleting a row of mon$attachments makes the server end that connection. On ODS 12 and later the
// filter spares the server's own system attachments.
void FibFreeConnections(TFbDatabase* DB, bool FreeWithcurrentconnection) {
    QString filter = SystemFilter(DB);
    // "1=1" stands in where there is no restriction, because the filter appended below needs a
    // condition before its "and".
    QString cond = FreeWithcurrentconnection ? QStringLiteral("1=1")
                                             : QStringLiteral("mon$attachment_id <> current_connection");
    FibExecSQL(QStringLiteral("delete from mon$attachments where ") + cond + filter, {}, DB);
    // The caller's own attachment was among those deleted, so its handles on the client side no
    // longer lead to a connection and are closed.
    if (FreeWithcurrentconnection) DropOwnHandles(DB);
}

void FibFreeConnectionsByID(TFbDatabase* DB, const std::vector<int64_t>& Arr) {
    // An empty list would produce "in ( )", which is not valid SQL, so it is refused before the
    // server is asked.
    if (Arr.empty()) throw Exception(QStringLiteral("Массив пуст в процедуре FreeConnections!"));
    QStringList ids;
    // The ids are 64-bit integers written out as digits, so they can be joined into the statement
    // text without parameters.
    for (int64_t id : Arr) ids << QString::number(id);
    // Read before the delete, because afterwards this connection may itself be gone and could not
    // be asked.
    const int64_t own = DB->AttachmentID();
    std::unique_ptr<TFbQuery> q(FibCreateQuery(nullptr, DB, false, false));
    q->SetSQL(QStringLiteral("delete from mon$attachments where mon$attachment_id in ( ") + ids.join(u',') +
              QStringLiteral(")"));
    DbHelpers::InTransaction(q->Transaction(), [&] { q->ExecQuery(); });
    // The query is freed before the handles of its database are closed below.
    q.reset();
    if (std::find(Arr.begin(), Arr.end(), own) != Arr.end()) DropOwnHandles(DB);
}

int FibGetOtherConnectionsCount(TFbDatabase* DB) {
    QString filter = SystemFilter(DB);
    return AsInt(FibQueryValueDB(
        QStringLiteral("select count(*) from mon$attachments where mon$attachment_id <> current_connection") + filter,
        {}, DB));
}

void FibCloseLostConnection(TFbDatabase* DB) { DropOwnHandles(DB); }

bool FibIsProcedure(TFbDatabase* DB, const QString& ProcName) {
    // The statement selects a constant, so a null answer cannot come from a stored value; it means
    // that no procedure has this name.
    Variant v = FibQueryValueDBByName(QStringLiteral("select  1\r\nfrom RDB$PROCEDURES a\r\n"
                                                     "where a.rdb$procedure_name = upper(:procedure_name)"),
                                      {QStringLiteral("procedure_name")}, {ProcName}, DB);
    return !v.IsNull();
}

QStringList FibUserIndexNames(TFbDatabase* DB) {
    QStringList names;
    // User indices carry a system flag of 0 or null; coalesce makes both pass the filter.
    for (const Variant& v : FibQueryValuesRowsDB(
             QStringLiteral("select trim(rdb$index_name) from rdb$indices where coalesce(rdb$system_flag, 0) = 0 order by 1"), {},
             DB))
        names << v.ToString();
    return names;
}

void FibSetIndexStatistics(TFbDatabase* DB, const QString& Index, TFbTransaction* Tr) {
    // The name is quoted, so it must have the letter case stored in the database. Quotes inside it
    // are doubled: A"B becomes "A""B".
    const QString sql = QStringLiteral("set statistics index \"") + QString(Index).replace(u'"', QStringLiteral("\"\"")) + u'"';
    if (Tr) {
        // Committing is left to the owner of Tr; the new statistics are not final before that.
        DB->ExecuteImmediate(sql, Tr);
        return;
    }
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    DB->ExecuteImmediate(sql, &tr);
    tr.Commit();
}

ProcParamsARR FibGetProcParameters(TFbDatabase* DB, const QString& ProcName, bool Input) {
    ProcParamsARR r;
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    // Declared after tr and so destroyed before it: the query does not outlive the transaction it
    // points to.
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral(
        "select  a.rdb$parameter_number as ID,\r\n"
        "        a.rdb$parameter_name as name ,\r\n"
        "        c.rdb$type_name as type_name,\r\n"
        "        coalesce(b.rdb$character_length, b.rdb$field_length) as field_length,\r\n"
        "        b.rdb$field_scale as field_scale\r\n"
        "from RDB$PROCEDURE_PARAMETERS a\r\n"
        "left join rdb$fields b on a.rdb$field_source = b.rdb$field_name\r\n"
        "left join rdb$types c on b.rdb$field_type = c.rdb$type and c.rdb$field_name='RDB$FIELD_TYPE'\r\n"
        "where a.rdb$procedure_name = upper(:procedure_name)\r\n"
        "      and a.rdb$parameter_type = :par_type\r\n"
        "order by id"));
    DbHelpers::InTransaction(&tr, [&] {
        q.SetParamByName(QStringLiteral("procedure_name"), ProcName);
        // RDB$PARAMETER_TYPE is 0 for input and 1 for output parameters.
        q.SetParamByName(QStringLiteral("par_type"), Input ? 0 : 1);
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            ProcParamsREC p;
            // Fields are read by position, so the numbers must follow the order of the select list
            // above.
            p.ID = AsInt(q.FieldValue(0));
            p.Name = q.FieldValue(1).ToString().trimmed();
            // The left joins keep a parameter whose type row is missing. Its type name is then
            // empty and Classify makes it varchar(1000).
            p.type_name = q.FieldValue(2).ToString().trimmed();
            // The statement prefers the length in characters and falls back to the length in bytes
            // where the former is null.
            p.Length = AsInt(q.FieldValue(3));
            p.Scale = AsInt(q.FieldValue(4));
            Classify(p.type_name, p.Scale, p.Length, p.DataType, p.DataTypeName);
            r.push_back(p);
        }
        // The cursor is closed inside the work function, while its transaction is still running.
        q.Close();
    });
    return r;
}

TableFieldARR FibGetFields(TFbDatabase* DB, const QString& TableName) {
    TableFieldARR r;
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral(
        "select  a.RDB$FIELD_NAME,a.RDB$RELATION_NAME,a.RDB$FIELD_SOURCE\r\n"
        ",b.RDB$FIELD_LENGTH,b.RDB$CHARACTER_LENGTH,b.RDB$FIELD_PRECISION,b.RDB$FIELD_SCALE,b.RDB$FIELD_TYPE,"
        "b.RDB$DESCRIPTION\r\n"
        ",(select min(c.RDB$TYPE_NAME) from rdb$types c where c.rdb$type =b.rdb$field_type and "
        "c.rdb$field_name='RDB$FIELD_TYPE') as FTYPE\r\n"
        ",iif(b.RDB$COMPUTED_BLR is null, 0, 1) as COMPUTED\r\n"
        "from RDB$RELATION_FIELDS a join  RDB$FIELDS b  on a.rdb$field_source = b.rdb$field_name\r\n"
        "where a.rdb$relation_name = :tablename\r\n"
        "order by a.rdb$field_position"));
    DbHelpers::InTransaction(&tr, [&] {
        // Unquoted names are stored upper-cased; a quoted mixed-case name as it is.
        for (const QString& name : {TableName.trimmed().toUpper(), TableName.trimmed()}) {
            // For "Docs" the first pass asks for DOCS and the second, needed only if that found
            // nothing, for Docs. If both tables exist, the upper-case one wins.
            q.SetParamByName(QStringLiteral("tablename"), name);
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                TableFieldREC f;
                f.FieldName = q.FieldValue(0).ToString().trimmed();
                f.TableName = q.FieldValue(1).ToString().trimmed();
                f.Source = q.FieldValue(2).ToString().trimmed();
                f.FieldLength = AsInt(q.FieldValue(3));
                f.CharacterLength = AsInt(q.FieldValue(4));
                f.Precision = AsInt(q.FieldValue(5));
                f.Scale = AsInt(q.FieldValue(6));
                f.FType = AsInt(q.FieldValue(7));
                f.Description = q.FieldValue(8).ToString();
                f.TypeName = q.FieldValue(9).ToString().trimmed();
                f.Computed = AsInt(q.FieldValue(10)) != 0;
                // CharacterLength is passed rather than FieldLength, because varchar(n) counts
                // characters: in a four-byte character set a varchar(100) has a FieldLength of
                // 400. FieldLength keeps the value in bytes.
                Classify(f.TypeName, f.Scale, f.CharacterLength, f.DataType, f.DataTypeName);
                r.push_back(f);
            }
            // Closes the cursor before the query may run again with the second spelling.
            q.Close();
            // Stops once fields were found, or when both spellings are equal, as with "DOCS", and
            // a second pass would only repeat the first.
            if (!r.empty() || (name == TableName.trimmed().toUpper() && name == TableName.trimmed())) break;
        }
    });
    return r;
}

TableFieldREC FibGetField(TFbDatabase* DB, const QString& TableName, const QString& FieldName) {
    // Reads all fields of the table to pick one; a caller that needs several does better to call
    // FibGetFields once and search its result.
    return FindTableFieldRec(FibGetFields(DB, TableName), FieldName);
}

QString FibGetFieldsSQL(TFbDatabase* DB, const QString& SourceName, const QStringList& IncludeFields,
                        const QStringList& ExcludeFields, const QString& SourceAliasName,
                        const QString& DestinationAliasName, bool Quote) {
    if (SourceName.trimmed().isEmpty())
        throw Exception(QStringLiteral("В функции GetFieldsSQL не указан параметр SourceName"));
    // Without an alias the source name itself serves as one, so it must then pass the identifier
    // check below as well.
    QString srcAlias = SourceAliasName.isEmpty() ? SourceName.trimmed() : SourceAliasName.trimmed();
    QString destAlias = DestinationAliasName.isEmpty() ? srcAlias : DestinationAliasName.trimmed();
    // A destination alias that does not start with a letter, such as "-", turns the " as ..." part
    // off, and the columns keep their own names. An empty argument does not do this: it falls back
    // to the source alias.
    if (!destAlias.isEmpty() && !destAlias[0].isLetter()) destAlias.clear();
    // Names go into the SQL text: they must be plain identifiers.
    if (!IsPlainIdentifier(srcAlias))
        throw Exception(QStringLiteral("Недопустимое имя псевдонима в GetFieldsSQL: ") + srcAlias);
    if (!destAlias.isEmpty() && !IsPlainIdentifier(destAlias))
        throw Exception(QStringLiteral("Недопустимое имя псевдонима в GetFieldsSQL: ") + destAlias);
    QStringList names;
    // A selectable procedure has no rows in RDB$RELATION_FIELDS; the columns it returns are its
    // output parameters.
    if (FibIsProcedure(DB, SourceName)) {
        for (const ProcParamsREC& p : FibGetProcParameters(DB, SourceName, false)) names << p.Name;
    } else {
        for (const TableFieldREC& f : FibGetFields(DB, SourceName)) names << f.FieldName;
    }
    auto contains = [](const QStringList& list, const QString& n) { return list.contains(n, Qt::CaseInsensitive); };
    auto quoted = [](const QString& s) { return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"'; };
    QStringList items;
    for (const QString& f : names) {
        if (!IncludeFields.isEmpty()) {
            if (!contains(IncludeFields, f)) continue;
            if (contains(ExcludeFields, f)) continue;
        }
        // Only unquoted identifiers are upper-cased; quoted ones keep their case.
        QString item = srcAlias.toUpper() + u'.' + (Quote ? quoted(f) : f.toUpper());
        if (!destAlias.isEmpty()) {
            // Field NAME with source alias d and destination alias x gives D.NAME as NAME_X, or
            // with Quote D."NAME" as "NAME_x". The new name is cut to 31 characters, so a field
            // name of 30 characters keeps the underscore but loses the x.
            QString a = (f + u'_' + destAlias).left(31);
            item += QStringLiteral(" as ") + (Quote ? quoted(a) : a.toUpper());
        }
        items << item;
    }
    // A source without known fields gives an empty string, not an exception, so callers have to
    // check before they put it into a select.
    return items.join(u',');
}

namespace {
// Either returns a transaction and leaves db null, or returns null and sets db; every other
// outcome is an exception. The callers rely on this to choose between running in the transaction
// and running on the database.
TFbTransaction* znDBMetaTransactionOf(TDbComponent* Component, const char* proc, TFbDatabase*& db) {
    db = nullptr;
    const QString p = QLatin1String(proc);
    if (!Component) throw Exception(QStringLiteral("Не указан параметр компонента базы данных в процедуре ") + p);
    if (auto* d = dynamic_cast<TFbDatabase*>(Component)) {
        db = d;
        return nullptr;
    }
    if (auto* t = dynamic_cast<TFbTransaction*>(Component)) {
        if (!t->DefaultDatabase())
            throw Exception(QStringLiteral("Не указана база данных в переданном параметре типа TFibTransaction в "
                                           "процедуре ") + p);
        return t;
    }
    if (auto* q = dynamic_cast<TFbQuery*>(Component)) {
        // The query's transaction goes before its database, so that the statement runs where the
        // query itself works.
        if (q->Transaction()) return q->Transaction();
        if (q->Database()) {
            db = q->Database();
            return nullptr;
        }
        throw Exception(QStringLiteral("Не указана база данных или транзакция в переданном параметре типа TFibQuery "
                                       "в процедуре ") + p);
    }
    throw Exception(QStringLiteral("Неизвестный тип компонента базы данных ") + Component->ClassName() +
                    QStringLiteral(" в процедуре ") + p);
}
}  // namespace

Variant FibGetContextVariable(TDbComponent* Component, TContextSpace ContextSpace, const QString& VarName) {
    TFbDatabase* db;
    TFbTransaction* tr = znDBMetaTransactionOf(Component, "GetContextParams", db);
    const QString sql = QStringLiteral("select rdb$get_context(:NameSpace,:VarName) from rdb$database");
    TVariantDynArray values{ContextSpaceName(ContextSpace), VarName};
    // USER_TRANSACTION variables belong to a single transaction, so the component passed decides
    // which value is seen; USER_SESSION ones are shared by the whole connection.
    return tr ? FibQueryValueTr(sql, values, tr) : FibQueryValueDB(sql, values, db);
}

void FibSetContextVariable(TDbComponent* Component, TContextSpace ContextSpace, const QString& VarName,
                           const QString& VarValue) {
    TFbDatabase* db;
    // Firebird keeps the SYSTEM namespace read-only, so csSystem is of use only for reading.
    TFbTransaction* tr = znDBMetaTransactionOf(Component, "SetContextParams", db);
    const QString sql = QStringLiteral("select rdb$set_context(:NameSpace,:VarName,:VarValue) from rdb$database");
    // An empty value clears the variable.
    TVariantDynArray values{ContextSpaceName(ContextSpace), VarName,
                            VarValue.isEmpty() ? Variant::Null() : Variant(VarValue)};
    if (tr)
        FibExecSQLTr(sql, values, tr);
    else
        FibExecSQLDB(sql, values, db);
}

QString FibGetFieldExpression(const QString& SQL, const QString& FieldName) {
    return SqlSelectItemExpression(SQL, FieldName);
}

QString FibExpandFilterFields(const QString& SQL, const QString& Filter) {
    QString result = Filter;
    const QString names = GetBracketedNames(Filter);
    // A filter without brackets is returned as it came, and SQL is not examined at all.
    if (names.isEmpty()) return result;
    for (const QString& n : names.split(u';')) {
        if (n.isEmpty()) continue;
        QString e = FibGetFieldExpression(SQL, n);
        // A name that is not in the select list, or that stands for a subselect, is used as a
        // column name itself.
        if (e.isEmpty()) e = n;
        QString prefix;
        // A dot means the expression is already qualified. With "docs d" as the source, [absent]
        // becomes (d.absent), while an item "d.name nm" turns [nm] into (d.name) without a second
        // prefix.
        if (!e.contains(u'.')) {
            QString src = SqlFirstSourceAlias(SQL);
            if (!src.isEmpty()) prefix = src + u'.';
        }
        // Replaces all occurrences of the name in any letter case. The parentheses keep the
        // expression whole next to the filter's operators. An unclosed "[open" is listed as a name
        // but has no match here, so it stays as written.
        result.replace(u'[' + n + u']', u'(' + prefix + e + u')', Qt::CaseInsensitive);
    }
    return result;
}
