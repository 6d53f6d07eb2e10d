/*
 * Fills an in-memory dataset from a Firebird select and writes edited rows back through separate
 * statements. Opening and ReadRows share fetch, which prepares the select, settles the fields,
 * then either stores the rows or hands them to a callback. Posting and deleting go through
 * ValidateRow and RowDeleting to RunWrite, which matches statement parameters to fields by name.
 * Both fetch and RunWrite take their transaction from Tr: one they started is rolled back on
 * failure, but committed on success only when it is the dataset's own.
 */
#include "db/FbQueryDataSet.h"

namespace {
enum {
    kText = 452, kVarying = 448, kShort = 500, kLong = 496, kFloat = 482, kDouble = 480, kDFloat = 530,
    kTimestamp = 510, kBlob = 520, kTime = 560, kDate = 570, kInt64 = 580, kBoolean = 32764,
    kTimestampTz = 32754, kTimeTz = 32756
};
}

TFbQueryDataSet::TFbQueryDataSet(TFbDatabase* database, TFbTransaction* transaction)
    : Database(database), Transaction(transaction) {}

// An exception leaving a destructor would end the program, so an error from Close is swallowed.
TFbQueryDataSet::~TFbQueryDataSet() {
    try {
        Close();
    } catch (...) {
    }
}

// A parameter that was never set gives Null, so fetch binds it as NULL instead of failing.
Variant TFbQueryDataSet::Param(const QString& name) const {
    auto it = m_params.find(name.toUpper());
    return it == m_params.end() ? Variant::Null() : it->second;
}

// The size is set only for text, in characters and at least 1. Scales down to -4 fit ftBCD:
// NUMERIC(9,2) has scale -2 and becomes ftBCD, while scale -6 becomes ftFloat and may lose
// exactness.
TFieldType TFbQueryDataSet::FieldTypeOf(const TFbColumnInfo& c, int& size) {
    size = 0;
    switch (c.SQLType & ~1) {
    case kText: case kVarying:
        size = std::max(1, c.CharLength());
        return c.CharSetId == 1 ? ftBytes : ftString;
    case kShort: return c.Scale < 0 ? (c.Scale >= -4 ? ftBCD : ftFloat) : ftSmallint;
    case kLong: return c.Scale < 0 ? (c.Scale >= -4 ? ftBCD : ftFloat) : ftInteger;
    case kInt64: return c.Scale < 0 ? (c.Scale >= -4 ? ftBCD : ftFloat) : ftLargeint;
    case kFloat: case kDouble: case kDFloat: return ftFloat;
    case kTimestamp: case kTimestampTz: return ftDateTime;
    case kDate: return ftDate;
    case kTime: case kTimeTz: return ftTime;
    case kBlob: return c.SubType == 1 ? ftMemo : ftBlob;
    case kBoolean: return ftBoolean;
    default: return ftFloat;  // INT128 and decimal floats
    }
}

// The caller's transaction wins; otherwise one is created on first use and kept for later reads
// and writes.
TFbTransaction* TFbQueryDataSet::Tr() {
    if (Transaction) return Transaction;
    if (!Database) throw EDatabaseError(QStringLiteral("%1: не задана база данных").arg(Name.isEmpty() ? ClassName() : Name));
    if (!m_ownTr) m_ownTr = std::make_unique<TFbTransaction>(nullptr, Database);
    return m_ownTr.get();
}

void TFbQueryDataSet::InternalOpen() {
    fetch(nullptr);
    TClientDataSet::InternalOpen();
}

void TFbQueryDataSet::ReadRows(const std::function<bool(std::vector<Variant>& Row)>& Row) {
    if (Active()) Close();
    fetch(&Row);
}

void TFbQueryDataSet::fetch(const std::function<bool(std::vector<Variant>& Row)>* Sink) {
    if (SQL.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("%1: пустой текст запроса").arg(Name.isEmpty() ? ClassName() : Name));
    TFbTransaction* tr = Tr();
    bool started = !tr->Active();
    if (started) tr->StartTransaction();
    try {
        TFbQuery q(nullptr, tr);
        if (Database) q.SetDatabase(Database);
        q.SetSQL(SQL);
        q.Prepare();
        for (int i = 0; i < q.ParamCount(); ++i) q.SetParam(i, Param(q.ParamName(i)));
        // Fields: declared ones are kept; the rest come from the result.
        for (int i = FieldCount() - 1; i >= 0; --i)
            if (Fields(i)->Dynamic && Fields(i)->FieldKind() == fkData) RemoveField(Fields(i));
        // With the dynamic fields of an earlier run gone, a remaining data field was declared by
        // the program. Then only declared fields are filled, matched by name, and a missing column
        // raises.
        bool declared = !DataFields().empty();
        int n = q.FieldCount();
        std::vector<int> columnOf;  // data column -> result column
        if (!declared) {
            for (int i = 0; i < n; ++i) {
                TFbColumnInfo c = q.FieldInfo(i);
                int size;
                TFieldType t = FieldTypeOf(c, size);
                QString name = c.Name.isEmpty() ? QStringLiteral("F_%1").arg(i + 1) : c.Name;
                QString unique = name;
                // Repeated names get a number: three columns called ID become ID, ID_1 and ID_2.
                for (int k = 1; FindField(unique); ++k) unique = QStringLiteral("%1_%2").arg(name).arg(k);
                TField* f = AddField(unique, t, size);
                f->Dynamic = true;
                f->Required = !c.Nullable;
                if (t == ftBCD) f->SetSize(-c.Scale);  // decimals, as BCD fields keep them
                columnOf.push_back(i);
            }
        } else {
            for (TField* f : DataFields()) {
                int idx = q.FieldIndex(f->FieldName());
                if (idx < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
                columnOf.push_back(idx);
            }
        }
        if (!Sink) {
            InitDataIndexes();
            NewStore();
        }
        std::vector<TField*> data = DataFields();
        std::vector<Variant> row(data.size());
        // While this is set ValidateRow returns at once, so rows being loaded are not sent back
        // through InsertSQL.
        m_loading = !Sink;
        q.ExecQuery();
        while (!q.Eof()) {
            // the reader may have taken the last row's values
            if (row.size() != data.size()) row.resize(data.size());
            for (size_t c = 0; c < data.size(); ++c) {
                Variant v = q.FieldValue(columnOf[c]);
                row[c] = v.IsEmptyOrNull() ? Variant::Null() : CoerceValue(data[c]->DataType(), data[c]->Size(), v);
            }
            // A callback returning false ends the loop early, but the query is still closed and an
            // own transaction still committed below.
            if (!Sink) AppendRaw(row);
            else if (!(*Sink)(row)) break;
            q.Next();
        }
        q.Close();
        m_loading = false;
        // A caller's transaction stays open even when it was started here, so ending it is up to
        // the caller.
        if (started && !Transaction) tr->Commit();
    } catch (...) {
        m_loading = false;
        if (started && tr->Active()) tr->Rollback();
        throw;
    }
}

void TFbQueryDataSet::InternalClose() { TClientDataSet::InternalClose(); }

// The position is restored by record number, not by key, so after rows were added or removed it
// may be a different record.
void TFbQueryDataSet::Refresh() {
    int rec = RecNo();
    Close();
    Open();
    if (rec > 0) SetRecNo(rec);
}

void TFbQueryDataSet::RunWrite(const QString& sql, const std::vector<Variant>& values, const std::vector<Variant>* old) {
    TFbTransaction* tr = Tr();
    bool started = !tr->Active();
    if (started) tr->StartTransaction();
    try {
        TFbQuery q(nullptr, tr);
        if (Database) q.SetDatabase(Database);
        q.SetSQL(sql);
        q.Prepare();
        std::vector<TField*> data = DataFields();
        for (int i = 0; i < q.ParamCount(); ++i) {
            QString p = q.ParamName(i);
            // The prefix is cut off to find the field: :OLD_PRICE takes PRICE from the old row and
            // :PRICE takes it from the new one. Without an old row, as on insert, both read the
            // new values.
            bool isOld = p.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive);
            QString fname = isOld ? p.mid(4) : p;
            TField* f = FindField(fname);
            if (!f || f->FieldKind() != fkData)
                throw EDatabaseError(QStringLiteral("Параметр %1 не соответствует полю набора данных").arg(p));
            const std::vector<Variant>& src = isOld && old ? *old : values;
            q.SetParam(i, src[size_t(f->DataIndex())]);
        }
        q.ExecQuery();
        q.Close();
        if (started && !Transaction) tr->Commit();
    } catch (...) {
        if (started && tr->Active()) tr->Rollback();
        throw;
    }
}

// A negative writing position means a new row, which runs InsertSQL; otherwise the stored row
// still holds the values before the edit and supplies the :OLD_ parameters of UpdateSQL. An empty
// statement skips the database write.
void TFbQueryDataSet::ValidateRow(const std::vector<Variant>& data) {
    if (m_loading) return;
    int pos = WritingPos();
    if (pos < 0) {
        if (!InsertSQL.trimmed().isEmpty()) RunWrite(InsertSQL, data, nullptr);
        return;
    }
    if (UpdateSQL.trimmed().isEmpty()) return;
    std::vector<Variant> old;
    for (int c = 0; c < int(data.size()); ++c) old.push_back(ReadValue(pos, c));
    RunWrite(UpdateSQL, data, &old);
}

void TFbQueryDataSet::RowDeleting(uint32_t rowId) {
    if (DeleteSQL.trimmed().isEmpty()) return;
    std::vector<Variant> old;
    for (size_t c = 0; c < DataFields().size(); ++c) old.push_back(ReadRowValue(rowId, int(c)));
    // The stored row serves as both new and old values, so DeleteSQL may use :FIELD or :OLD_FIELD.
    RunWrite(DeleteSQL, old, &old);
}
