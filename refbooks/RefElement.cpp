/*
 * Implements the base of a reference-book element: one current row of a table, and one of its
 * detail table, held as name and value lists. Setting an ID is the central step; it normalizes the
 * text, reads the row through the data module and then tells the owning control and the event
 * handlers, unless controls are disabled. Writes go the other way: the lists are turned into
 * parameterized statements limited to real table columns, run inside a shared save transaction
 * where one is needed, and followed by setting the ID again so that the stored row is read back.
 * Dialogs and combo texts are reached through callbacks registered once for the whole program.
 */
#include "refbooks/RefElement.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/Exceptions.h"
#include "datamodule/DocStamp.h"
#include "db/SqlTextUtils.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <cmath>
#include <memory>

namespace {
// Shared by all elements. Its callbacks are empty until SetRefElementUi is called, so each one is
// tested before it is used.
TRefElementUi g_ui;

// Names are compared without regard to case, and the first match wins; -1 means the name is not in
// the list.
int IndexOfName(const std::vector<TVarField>& List, const QString& Name) {
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].Name.compare(Name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// A missing name gives an empty value, not an error, so callers that must tell the two apart use
// ValueExists.
Variant ValueOf(const std::vector<TVarField>& List, const QString& Name) {
    int i = IndexOfName(List, Name);
    return i < 0 ? Variant() : List[size_t(i)].Value;
}

// An existing entry keeps its place, so indexes held by callers stay good; a new one goes to the
// end with its name in upper case.
void SetValueIn(std::vector<TVarField>& List, const QString& Name, const Variant& Value) {
    int i = IndexOfName(List, Name);
    if (i < 0) List.push_back({Name.toUpper(), Value});
    else List[size_t(i)].Value = Value;
}

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundInt64(double d) { return int64_t(std::nearbyint(d)); }

// The range is tested after rounding: 2147483647.4 still fits, while 2147483647.5 rounds up to
// 2147483648 and throws.
int32_t ToInt32(double d) {
    const double r = std::nearbyint(d);
    if (r < double(INT32_MIN) || r > double(INT32_MAX)) throw Exception(QStringLiteral("Range check error"));
    return int32_t(r);
}

// The amount is held as a whole number of ten-thousandths, so 1.5 becomes 15000.
Currency ToCurrency(double d) {
    Currency c;
    c.value = RoundInt64(d * 10000.0);
    return c;
}

TDateTime ToDateTimeOf(const Variant& V) { return V.IsEmptyOrNull() ? TDateTime(0) : V.ToDateTime(); }

// The statement value of an element value: Booleans as 1 or 0.
Variant StatementValue(const Variant& V) {
    if (V.Type() == VarType::Boolean) return Variant(V.RawBool() ? 1 : 0);
    return V;
}

// Quoted names are case-sensitive in Firebird, so callers pass the column in upper case. An inner
// quote is doubled: A"B becomes "A""B".
QString Quoted(const QString& Column) { return u'"' + QString(Column).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The writable columns of a table, upper-cased.
QStringList WritableColumns(const TableFieldARR& Fields) {
    // Computed columns are left out because the database refuses to assign them.
    QStringList r;
    for (const TableFieldREC& f : Fields)
        if (!f.Computed) r << f.FieldName.toUpper();
    return r;
}

// Takes ownership of the dataset and frees it on every way out. Only the first row is used, and
// fields are added to the list without clearing it, so the caller clears it first. No row leaves
// the list as it was.
void ReadRowInto(TClientDataSet* ds, std::vector<TVarField>& Values) {
    std::unique_ptr<TClientDataSet> guard(ds);
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    ds->First();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields(i);
        Variant v = f->Value();
        // Memo and blob fields are taken as text, so the list holds their content and not a
        // field-specific form of it.
        if ((f->DataType() == ftMemo || f->DataType() == ftWideMemo || f->DataType() == ftBlob) && !v.IsNull())
            v = Variant(f->AsString());
        Values.push_back({f->FieldName().toUpper(), v});
    }
}

// Builds the statement and its parameters in one pass, so placeholder n and parameter n belong
// together. The generated id comes back through the returning clause, as the result of ExecSQL.
void InsertInto(const QString& Table, const std::vector<TVarField>& Values, QString& SQL, TVariantDynArray& Params,
                bool ReturningUpper) {
    const QStringList cols = WritableColumns(TznRefElement::DMI()->GetFields(Table));
    QStringList names, holders;
    for (const TVarField& v : Values) {
        // The list may hold more than the table does, such as joined columns of SQLText; those are
        // dropped here.
        if (!cols.contains(v.Name.toUpper())) continue;
        names << Quoted(v.Name.toUpper());
        holders << u':' + v.Name;
        Params.push_back(StatementValue(v.Value));
    }
    SQL = QStringLiteral("insert into ") + Table + QStringLiteral(" (") + names.join(u',') +
          QStringLiteral(") values (") + holders.join(u',') + (ReturningUpper ? QStringLiteral(") returning ID")
                                                                              : QStringLiteral(") returning id"));
}
}  // namespace

void SetRefElementUi(const TRefElementUi& Ui) { g_ui = Ui; }
const TRefElementUi& RefElementUi() { return g_ui; }

TznRefElement::TznRefElement(QObject* Owner) : QObject(Owner) {}
TznRefElement::~TznRefElement() = default;

// Works only for classes whose constructor with a QObject* owner is marked invokable; otherwise
// newInstance gives null and so does this. An object of another kind is deleted, not leaked.
TznRefElement* TznRefElement::Create(const QMetaObject* Meta, QObject* Owner) {
    if (!Meta) return nullptr;
    QObject* o = Meta->newInstance(Q_ARG(QObject*, Owner));
    auto* el = qobject_cast<TznRefElement*>(o);
    if (!el) delete o;
    return el;
}

namespace {
// The interface of the save's transaction while one runs (main thread only).
IDMInterface* g_saveTransaction = nullptr;
}  // namespace

// Runs the write inside one transaction when the class asks for it or is a document. A write
// started while another is running joins it instead of opening its own, so a hook may save further
// elements in the same transaction.
void TznRefElement::WriteRow(const std::function<void()>& Write) {
    if ((!SaveInOneTransaction() && !IsDocument()) || g_saveTransaction) {
        Write();
        return;
    }
    DMI()->InTransaction([&](IDMInterface* Tr) {
        // From here on DMI() answers with this interface, so everything Write does through it
        // lands in the transaction, reads included.
        g_saveTransaction = Tr;
        try {
            Write();
        } catch (...) {
            // Cleared on an error too, otherwise later calls of DMI() would use a transaction that
            // has ended.
            g_saveTransaction = nullptr;
            throw;
        }
        g_saveTransaction = nullptr;
    });
}

// Gives text such as "docs (ID = 15)" for messages about the row.
QString TznRefElement::DocumentCaption(bool Detail) {
    return (Detail ? TableNameDetail() : TableName()).toLower() + QStringLiteral(" (ID = ") + (Detail ? FIDDetail : FID) + u')';
}

// Hands LockDocForSave the SID this element holds, with a missing or empty one passed as 0. It has
// to be called inside WriteRow, before the update, so that the lock and the write share one
// transaction.
void TznRefElement::LockStoredRow(const QString& Table, const QString& ID, const std::vector<TVarField>& Values, bool Detail) {
    if (!IsDocument()) return;
    const int i = IndexOfName(Values, QStringLiteral("SID"));
    const Variant opened = i < 0 ? Variant::Null() : Values[size_t(i)].Value;
    LockDocForSave(
        [](const QString& SQL, const Variant& Key) {
            // Reads through DMI(), hence inside the running save. An empty vector tells the caller
            // that no row was found.
            std::unique_ptr<TClientDataSet> ds(DMI()->ReadQuery(SQL, {Key}));
            std::vector<Variant> row;
            if (ds && ds->Active() && !ds->IsEmpty()) {
                ds->First();
                for (int c = 0; c < ds->FieldCount(); ++c) row.push_back(ds->Fields(c)->Value());
            }
            return row;
        },
        Table, IDToInt(ID), opened.IsEmptyOrNull() ? 0 : opened.ToInt64(), DocumentCaption(Detail));
}

IDMInterface* TznRefElement::DMI() {
    // The running save comes first; outside of one the common data module is used, and its absence
    // is an error, so callers need no null test.
    if (g_saveTransaction) return g_saveTransaction;
    IDMInterface* dm = GetDMInterface();
    if (!dm) throw Exception(QStringLiteral("Не найден модуль данных"));
    return dm;
}

// Trims the text and turns an ID of zeros only into an empty one, the form used for "no row":
// "000" gives "", " 12 " gives "12". Leading zeros of other numbers stay, so "007" and "7" remain
// different texts.
QString TznRefElement::NormalizeID(const QString& Text) {
    QString t = Text.trimmed();
    bool zeros = !t.isEmpty();
    for (QChar c : t) zeros = zeros && c == u'0';
    return zeros ? QString() : t;
}

// Text that is not entirely a number, or is too large for 64 bits, gives 0: "12a" is 0, not 12.
int64_t TznRefElement::IDToInt(const QString& Text) {
    bool ok = false;
    const int64_t v = Text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QString TznRefElement::AsStringOf(const Variant& V) { return V.IsEmptyOrNull() ? QString() : V.ToString(); }

// Text is not parsed: a value that is not numeric, a date or a Boolean gives 0. The integer and
// currency getters are built on this and inherit it.
double TznRefElement::AsDoubleOf(const Variant& V) {
    if (V.IsEmptyOrNull()) return 0;
    if (V.IsNumeric() || V.Type() == VarType::DateTime || V.Type() == VarType::Boolean) return V.ToDouble();
    return 0;
}

int64_t TznRefElement::IDInt() const { return IDToInt(FID); }
void TznRefElement::SetIDInt(int64_t Value) { SetID(QString::number(Value)); }
int64_t TznRefElement::IDIntDetail() const { return IDToInt(FIDDetail); }
void TznRefElement::SetIDIntDetail(int64_t Value) { SetIDDetail(QString::number(Value)); }

// The parent counts as the owner only if it is a reference control set up for this very class.
// With another parent the callers fall back to refreshing a combo editor.
IznRefControlInterface* TznRefElement::OwnerControl() {
    auto* c = dynamic_cast<IznRefControlInterface*>(parent());
    return c && c->GetElementClassName() == ClassName() ? c : nullptr;
}

IznRefControlInterfaceDetail* TznRefElement::OwnerControlDetail() {
    auto* c = dynamic_cast<IznRefControlInterfaceDetail*>(parent());
    return c && c->GetElementClassName() == ClassName() ? c : nullptr;
}

void TznRefElement::RefreshComboOwner() {
    if (parent() && g_ui.IsComboEdit && g_ui.IsComboEdit(parent()) && g_ui.UpdateComboEditText)
        g_ui.UpdateComboEditText(parent());
}

// The values are read before anyone is notified, so handlers already see the new row. Setting the
// same ID again still reads the row anew, which the write methods use to pick up what the database
// stored. An ID without a row is kept, with an empty value list.
void TznRefElement::SetID(const QString& Value) {
    FID = NormalizeID(Value);
    ClearValues();
    GetFieldValues();
    // The detail values belonged to the previous master row. FIDDetail itself is left as it is.
    ClearValuesDetail();
    // While controls are disabled the row is still loaded, but neither the control nor OnSetID
    // hears of it.
    if (FDisableCount > 0) return;
    if (IznRefControlInterface* c = OwnerControl()) {
        c->FindRec(FID);
        c->CheckSetIDEvent();
    } else {
        RefreshComboOwner();
    }
    CheckSetID();
}

// Needs the master ID to be set first, since the detail row is not read without it.
void TznRefElement::SetIDDetail(const QString& Value) {
    FIDDetail = NormalizeID(Value);
    GetFieldValuesDetail();
    if (FDisableCount == 0) {
        if (IznRefControlInterfaceDetail* c = OwnerControlDetail()) {
            // Here the event comes before the move to the record, the reverse of SetID.
            c->CheckSetIDEventDetail();
            c->FindRecDetail(FIDDetail);
        } else {
            RefreshComboOwner();
        }
        CheckSetIDDetail();
    }
}

// FDisabledSetIDEvents silences only this event; FDisableCount silences the controls as well.
void TznRefElement::CheckSetID() {
    if (OnSetID && FDisabledSetIDEvents <= 0) OnSetID(this);
}

void TznRefElement::CheckSetIDDetail() {
    if (OnSetIDDetail && FDisabledSetIDEvents <= 0) OnSetIDDetail(this);
}

QString TznRefElement::GetNameExpression() {
    const QString a = AliasName();
    return a.isEmpty() ? QStringLiteral("NAME") : a + QStringLiteral(".NAME");
}

QString TznRefElement::AliasName() {
    // Conditions added to SQLText must use the alias the text gives the table. Without a text, or
    // when no alias is found, the table name serves instead.
    const QString sql = SQLText();
    if (sql.isEmpty()) return TableName();
    const QString a = SqlTableAlias(sql, TableName());
    return a.isEmpty() ? TableName() : a;
}

QString TznRefElement::AliasNameDetail() {
    const QString sql = SQLTextDetail();
    if (sql.isEmpty()) return TableNameDetail();
    const QString a = SqlTableAlias(sql, TableNameDetail());
    return a.isEmpty() ? TableNameDetail() : a;
}

QString TznRefElement::SQLText() { return QStringLiteral("select * from ") + TableName(); }

void TznRefElement::OnGetValues(QObject* Form, bool IsInserting) {
    // Forms that do not implement IRefEditForm are passed over silently. The last argument tells
    // the form whether the master row or the detail row is meant.
    if (auto* f = dynamic_cast<IRefEditForm*>(Form)) f->GetValues(this, IsInserting, false);
}
void TznRefElement::OnGetValuesDetail(QObject* Form, bool IsInserting) {
    if (auto* f = dynamic_cast<IRefEditForm*>(Form)) f->GetValues(this, IsInserting, true);
}
void TznRefElement::OnSetValues(QObject* Form, bool IsInserting) {
    if (auto* f = dynamic_cast<IRefEditForm*>(Form)) f->SetValues(this, IsInserting, false);
}
void TznRefElement::OnSetValuesDetail(QObject* Form, bool IsInserting) {
    if (auto* f = dynamic_cast<IRefEditForm*>(Form)) f->SetValues(this, IsInserting, true);
}

QStringList TznRefElement::GetOrderFieldArr() {
    // Entries have the form "caption = expression", which GetOrderFieldName and
    // GetOrderFieldExpression take apart.
    return {QStringLiteral("Наименование = upper(") + GetNameExpression() + u')',
            QStringLiteral("ID = ") + AliasName() + QStringLiteral(".ID")};
}

// ---- values

Variant TznRefElement::GetValue(const QString& Name) const { return ValueOf(FValues, Name); }
// Reading outside the list gives an empty value, while the setter by index throws: a write cannot
// create an entry without a name.
Variant TznRefElement::GetValue(int Index) const {
    return Index >= 0 && Index < int(FValues.size()) ? FValues[size_t(Index)].Value : Variant();
}
void TznRefElement::SetValue(const QString& Name, const Variant& Value) { SetValueIn(FValues, Name, Value); }
void TznRefElement::SetValue(int Index, const Variant& Value) {
    if (Index < 0 || Index >= int(FValues.size())) throw Exception(QStringLiteral("Неправильно указан индекс поля"));
    FValues[size_t(Index)].Value = Value;
}
QString TznRefElement::GetValueName(int Index) const {
    return Index >= 0 && Index < int(FValues.size()) ? FValues[size_t(Index)].Name : QString();
}
bool TznRefElement::ValueExists(const QString& Name) const { return IndexOfName(FValues, Name) >= 0; }
// Throws for values outside 32 bits; a missing name gives 0.
int32_t TznRefElement::AsInteger(const QString& Name) const { return ToInt32(AsDouble(Name)); }
int64_t TznRefElement::AsInt64(const QString& Name) const { return RoundInt64(AsDouble(Name)); }
Currency TznRefElement::AsCurrency(const QString& Name) const { return ToCurrency(AsDouble(Name)); }
TDateTime TznRefElement::AsDateTime(const QString& Name) const { return ToDateTimeOf(GetValue(Name)); }

Variant TznRefElement::GetValueDetail(const QString& Name) const { return ValueOf(FValuesDetail, Name); }
Variant TznRefElement::GetValueDetail(int Index) const {
    return Index >= 0 && Index < int(FValuesDetail.size()) ? FValuesDetail[size_t(Index)].Value : Variant();
}
void TznRefElement::SetValueDetail(const QString& Name, const Variant& Value) { SetValueIn(FValuesDetail, Name, Value); }
void TznRefElement::SetValueDetail(int Index, const Variant& Value) {
    if (Index < 0 || Index >= int(FValuesDetail.size()))
        throw Exception(QStringLiteral("Неправильно указан индекс поля"));
    FValuesDetail[size_t(Index)].Value = Value;
}
QString TznRefElement::GetValueNameDetail(int Index) const {
    return Index >= 0 && Index < int(FValuesDetail.size()) ? FValuesDetail[size_t(Index)].Name : QString();
}
bool TznRefElement::ValueDetailExists(const QString& Name) const { return IndexOfName(FValuesDetail, Name) >= 0; }
int32_t TznRefElement::DetailAsInteger(const QString& Name) const { return ToInt32(DetailAsDouble(Name)); }
int64_t TznRefElement::DetailAsInt64(const QString& Name) const { return RoundInt64(DetailAsDouble(Name)); }
Currency TznRefElement::DetailAsCurrency(const QString& Name) const { return ToCurrency(DetailAsDouble(Name)); }
TDateTime TznRefElement::DetailAsDateTime(const QString& Name) const { return ToDateTimeOf(GetValueDetail(Name)); }

void TznRefElement::GetFieldValues() {
    // Done before the early return, so an empty ID leaves no values of the old row behind.
    ClearValues();
    if (FID.isEmpty()) return;
    QString sql = SQLText();
    // The row is read with the element's own select, so joined and calculated columns are filled
    // in as well.
    if (!sql.isEmpty()) {
        QString alias = SqlTableAlias(sql, TableName());
        if (alias.isEmpty()) alias = TableName();
        const QString old = SqlMainWhereClause(sql);
        // The old condition is put in brackets so that an "or" inside it cannot escape the ID
        // test: "a=1 or b=2" becomes "(a=1 or b=2) and G.ID = :p_id" for alias G. A row outside
        // the old condition is therefore not found.
        sql = ReplaceSqlMainWhereClause(sql, (old.isEmpty() ? QString() : u'(' + old + QStringLiteral(") and ")) +
                                                 u' ' + alias + QStringLiteral(".ID = :p_id"));
    } else {
        sql = QStringLiteral("select * from ") + TableName() + QStringLiteral(" where id = :p_ID");
    }
    ReadRowInto(DMI()->ReadQuery(sql, {Variant(IDToInt(FID))}), FValues);
}

void TznRefElement::GetFieldValuesDetail() {
    ClearValuesDetail();
    // Both IDs are needed. The detail row comes from its table alone, not from SQLTextDetail, so
    // joined columns are not among its values.
    if (FID.isEmpty() || FIDDetail.isEmpty()) return;
    ReadRowInto(DMI()->ReadQuery(QStringLiteral("select * from ") + TableNameDetail() +
                                     QStringLiteral(" where id = :p_ID"),
                                 {Variant(FIDDetail)}),
                FValuesDetail);
}

// ---- parameters

void TznRefElement::AddParamValue(const QString& Name, const Variant& Value) {
    const Variant old = GetParam(Name);
    // A parameter that is not set yet takes the value as it is; otherwise the two are joined with
    // the plus of Variant.
    SetParam(Name, old.IsEmpty() ? Value : old + Value);
}

void TznRefElement::AddParamMacroValue(const QString& Name, const QString& Text) {
    // The old value is taken as text, with null as an empty string, so pieces of a condition can
    // be added one by one.
    SetParam(Name, Variant(AsStringOf(GetParam(Name)) + Text));
}

namespace {
int IndexOfFilter(const std::vector<TFilterParam>& L, const QString& Name) {
    for (size_t i = 0; i < L.size(); ++i)
        if (L[i].Name.compare(Name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}
// Replaces the value and the macro flag together. An existing entry keeps its place, and that
// place decides its position in the generated condition.
void SetFilterIn(std::vector<TFilterParam>& L, const QString& Name, const Variant& Value, bool IsMacro) {
    int i = IndexOfFilter(L, Name);
    if (i < 0) L.push_back({Name.toUpper(), Value, IsMacro});
    else L[size_t(i)] = {Name.toUpper(), Value, IsMacro};
}
}  // namespace

void TznRefElement::SetFilterParam(const QString& Name, const Variant& Value, bool IsMacro) {
    SetFilterIn(FFilterParams, Name, Value, IsMacro);
}
TFilterParam TznRefElement::GetFilterParam(const QString& Name) const {
    int i = IndexOfFilter(FFilterParams, Name);
    // A missing filter gives a default entry, not an error.
    return i < 0 ? TFilterParam{} : FFilterParams[size_t(i)];
}
TFilterParam TznRefElement::GetFilterParam(int Index) const {
    return Index >= 0 && Index < int(FFilterParams.size()) ? FFilterParams[size_t(Index)] : TFilterParam{};
}
void TznRefElement::SetFilterParamDetail(const QString& Name, const Variant& Value, bool IsMacro) {
    SetFilterIn(FFilterParamsDetail, Name, Value, IsMacro);
}
TFilterParam TznRefElement::GetFilterParamDetail(const QString& Name) const {
    int i = IndexOfFilter(FFilterParamsDetail, Name);
    return i < 0 ? TFilterParam{} : FFilterParamsDetail[size_t(i)];
}
TFilterParam TznRefElement::GetFilterParamDetail(int Index) const {
    return Index >= 0 && Index < int(FFilterParamsDetail.size()) ? FFilterParamsDetail[size_t(Index)]
                                                                   : TFilterParam{};
}

// Lines are numbered from 1; a number outside the text gives an empty string.
QString TznRefElement::GetFilterStringNum(int Index) const {
    if (Index <= 0) return QString();
    const QStringList lines = FFilterString.split(QStringLiteral("\r\n"));
    if (FFilterString.isEmpty() || Index > lines.size()) return QString();
    return lines[Index - 1];
}

void TznRefElement::SetFilterStringNum(int Index, const QString& Text) {
    if (Index <= 0) return;
    QStringList lines = FFilterString.isEmpty() ? QStringList() : FFilterString.split(QStringLiteral("\r\n"));
    while (lines.size() < Index) lines << QString();
    lines[Index - 1] = Text;
    FFilterString = lines.join(QStringLiteral("\r\n"));
}

namespace {
// Accepts commas and semicolons alike and drops blank parts: "aEdit; aDel,," gives AEDIT and ADEL.
QStringList SplitActions(const QString& Text) {
    QStringList r;
    for (QString s : Text.toUpper().split(QRegularExpression(QStringLiteral("[,;]")))) {
        s = s.trimmed();
        if (!s.isEmpty()) r << s;
    }
    return r;
}
}  // namespace

void TznRefElement::AddDefaultSelectFilterActions(const QString& Text) {
    for (const QString& s : SplitActions(Text))
        if (!FDefaultSelectFilterActions.contains(s, Qt::CaseInsensitive)) FDefaultSelectFilterActions << s;
    FDefaultSelectFilterActions.sort(Qt::CaseInsensitive);
}

void TznRefElement::DelDefaultSelectFilterActions(const QString& Text) {
    // removeAll compares exactly; it finds the entries because both adding and removing pass
    // through SplitActions, which makes them upper case.
    for (const QString& s : SplitActions(Text)) FDefaultSelectFilterActions.removeAll(s);
}

QString TznRefElement::GetOrderField(int Index) {
    const QStringList a = GetOrderFieldArr();
    return Index >= 0 && Index < a.size() ? a[Index] : QString();
}
QString TznRefElement::GetOrderFieldName(int Index) {
    const QString f = GetOrderField(Index);
    const int p = f.indexOf(u'=');
    // An entry without "=" is its own name and has no expression.
    return (p < 0 ? f : f.left(p)).trimmed();
}
QString TznRefElement::GetOrderFieldExpression(int Index) {
    const QString f = GetOrderField(Index);
    const int p = f.indexOf(u'=');
    if (p < 0) return QString();
    // The expression ends at a second "=", if there is one: "A = B = C" gives the name "A" and the
    // expression "B". An expression that itself contains "=" would be cut there.
    const int e = f.indexOf(u'=', p + 1);
    return (e < 0 ? f.mid(p + 1) : f.mid(p + 1, e - p - 1)).trimmed();
}

// ---- rights

bool TznRefElement::MayWrite() const {
    // An empty key means that the class asks for no right, so writing is allowed.
    const QString key = EditRightKey();
    return key.isEmpty() || CheckAccessRight(key);
}

bool TznRefElement::MayDelete() const {
    const QString key = DeleteRightKey();
    return key.isEmpty() || CheckAccessRight(key);
}

bool TznRefElement::MayOpenCard() const {
    const QString key = CardRightKey();
    // Whoever may write may also open the card. Unlike in MayWrite, an empty card key grants
    // nothing by itself.
    return MayWrite() || (!key.isEmpty() && CheckAccessRight(key));
}

// ---- data operations

void TznRefElement::Insert() {
    // The name is required only if the element carries a Name value at all; tables without one
    // pass.
    if (ValueExists(QStringLiteral("Name")) && AsString(QStringLiteral("Name")).isEmpty())
        throw Exception(QStringLiteral("Не введено наименование"));
    // Stays unknown until the write has succeeded, so a failed insert is not taken for a completed
    // one.
    FLastOperationKind = lokUnknown;
    WriteRow([&] {
        // Comes before the statement is built, so values the hook sets are written too.
        OnBeforeWrite();
        QString sql;
        TVariantDynArray params;
        InsertInto(TableName(), FValues, sql, params, false);
        Variant res;
        DMI()->ExecSQL(sql, params, res);
        const Variant id = GetValue(QStringLiteral("ID"));
        // An ID given by the caller or by the hook is kept; only a missing one takes the returned
        // id. This precedes OnAfterUpdate so that the hook can use the ID.
        if (id.IsNull() || AsStringOf(id).isEmpty()) SetValue(QStringLiteral("ID"), Variant(res.ToInt64()));
        OnAfterUpdate();
    });
    FLastOperationKind = lokInsert;
    // Reads the row back after the write, which brings in defaults and anything triggers have
    // filled.
    SetID(AsString(QStringLiteral("ID")));
    if (FDisableCount == 0) {
        if (IznRefControlInterface* c = OwnerControl()) {
            c->RefreshRecord(FID);
            // Repeated on purpose: the search inside SetID ran before the control was told to
            // refresh the new record.
            c->FindRec(FID);
        } else {
            RefreshComboOwner();
        }
    }
}

// Builds the update from the current values, with the row to change given by Old, or by the ID
// value if Old is empty. The ID column is among the assignments when it is in the list.
IDMInterface::TStatement TznRefElement::UpdateStatement(const QString& Old) {
    const QStringList cols = WritableColumns(DMI()->GetFields(TableName()));
    QStringList sets;
    IDMInterface::TStatement st;
    for (const TVarField& v : FValues) {
        if (!cols.contains(v.Name.toUpper())) continue;
        sets << Quoted(v.Name.toUpper()) + QStringLiteral("=:") + v.Name;
        st.Values.push_back(StatementValue(v.Value));
    }
    st.SQL = QStringLiteral("update ") + TableName() + QStringLiteral(" set ") + sets.join(u',') +
             QStringLiteral(" where id = :__PARAM_OLD_ID");
    // Added last because its placeholder stands at the end of the text.
    st.Values.push_back(Variant(IDToInt(Old.isEmpty() ? AsString(QStringLiteral("ID")) : Old)));
    return st;
}

// Chooses among three cases by comparing the ID being edited with the ID value: a changed ID
// merges two rows, no current ID with an unknown new one inserts, and anything else is a plain
// update.
void TznRefElement::Update() {
    const QString old = FID;
    if (ValueExists(QStringLiteral("Name")) && AsString(QStringLiteral("Name")).isEmpty())
        throw Exception(QStringLiteral("Не введено наименование"));
    FLastOperationKind = lokUnknown;
    const QString newID = NormalizeID(AsString(QStringLiteral("ID")));
    std::vector<IDMInterface::TStatement> batch;
    if (!old.isEmpty() && newID != old && !newID.isEmpty()) {
        // The code was changed: the old code is merged into the new one and
        // the row of the new code takes the values, in one transaction.
        if (!IsValidID(newID) || !IsValidID(old))
            throw Exception(QStringLiteral("Не найден один из объединяемых кодов"));
        // Looked up before any write, so a table without a merge procedure fails with nothing
        // changed.
        const QString proc = GetJoinProcName();
        if (proc.isEmpty())
            throw Exception(QStringLiteral("Функция объединения кодов не реализована для данного типа справочников"));
        // With current ID 15 and ID value 20, the procedure gets 15 as ID2 and 20 as ID1new, and
        // the update that follows addresses row 20.
        batch.push_back({QStringLiteral("execute procedure ") + proc + QStringLiteral(" :ID2, :ID1new"),
                         {Variant(old), Variant(newID)}});
        WriteRow([&] {
            OnBeforeWrite();
            // Added after the hook has run, so its changes are included, and after the merge, so
            // the edited values are the last ones written.
            batch.push_back(UpdateStatement(newID));
            DMI()->ExecSQLBatch(batch);
            OnAfterUpdate();
        });
        FID = newID;
    } else if (old.isEmpty() && !IsValidID(newID)) {
        // Insert sets the operation kind and notifies the controls itself, hence the return right
        // after it.
        Insert();
        return;
    } else {
        WriteRow([&] {
            // Goes before the hook, so the comparison uses the SID as it was held and not one the
            // hook may have set. Without a current ID there is no opened row to compare.
            if (!old.isEmpty()) LockStoredRow(TableName(), old, FValues, false);
            OnBeforeWrite();
            Variant res;
            // With no current ID the new one is known to exist here, since the branch above took
            // the other case.
            const IDMInterface::TStatement st = UpdateStatement(old.isEmpty() ? newID : old);
            DMI()->ExecSQL(st.SQL, st.Values, res);
            OnAfterUpdate();
        });
    }
    FLastOperationKind = lokUpdate;
    SetID(AsString(QStringLiteral("ID")));
    if (FDisableCount == 0) {
        if (IznRefControlInterface* c = OwnerControl()) c->RefreshRecord(FID);
        else RefreshComboOwner();
    }
}

// Shared by master and detail deletion. A given ID wins over the current one, and with both blank
// nothing runs and the kind stays unknown. The element's own ID and values are not cleared.
void TznRefElement::DeleteRow(const QString& SQL, const QString& ID, const QString& Current,
                              TLastOperationKind Kind) {
    FLastOperationKind = lokUnknown;
    const QString id = (ID.isEmpty() ? Current : ID).trimmed();
    if (id.isEmpty()) return;
    // Captures local variables by reference, so Busy has to run it before returning.
    auto work = [&] {
        Variant res;
        DMI()->ExecSQL(SQL, {Variant(id)}, res);
    };
    if (g_ui.Busy) g_ui.Busy(work);
    else work();
    FLastOperationKind = Kind;
}

void TznRefElement::Delete(const QString& ID) {
    DeleteRow(QStringLiteral("delete from ") + TableName() + QStringLiteral(" where id = :P_ID"), ID, FID, lokDelete);
}

QString TznRefElement::GetJoinProcName() {
    // The name is cut to 31 characters, the identifier limit of older Firebird versions. GOODS
    // gives CHANGE_ID_GOODS.
    const QString name = (QStringLiteral("CHANGE_ID_") + TableName()).toUpper().left(31);
    const Variant n = DMI()->QueryValue(
        QStringLiteral("select count(*) from RDB$PROCEDURES where upper(RDB$PROCEDURE_NAME)=:PROC_NAME"),
        {Variant(name)});
    // An empty result tells the callers that this table has no merge procedure.
    return n.IsEmptyOrNull() || n.ToInt64() == 0 ? QString() : name;
}

// Merges ID2 into ID1New. Both must pass IsValidID, which applies the filter parameters too, so a
// row hidden by the filter counts as missing.
void TznRefElement::JoinIDs(const QString& ID1New, const QString& ID2) {
    if (!IsValidID(ID1New) || !IsValidID(ID2)) throw Exception(QStringLiteral("Не найден один из объединяемых кодов"));
    const QString proc = GetJoinProcName();
    if (proc.isEmpty())
        throw Exception(QStringLiteral("Функция объединения кодов не реализована для данного типа справочников"));
    Variant res;
    DMI()->ExecSQL(QStringLiteral("execute procedure ") + proc + QStringLiteral(" :ID2, :ID1new"),
                   {Variant(ID2.trimmed()), Variant(ID1New.trimmed())}, res);
}

void TznRefElement::JoinWithID(const QString& ID) {
    // The current row is the one merged away, so the element moves on to the surviving ID.
    JoinIDs(ID, FID);
    SetID(ID);
}

// Gives text that begins with a space and "and", so the caller must already have a where clause. A
// plain filter STATE adds " and STATE = :STATE" and one value; a macro puts its own text in and
// adds no value.
QString TznRefElement::FilterConditions(const std::vector<TFilterParam>& Params, TVariantDynArray& Values) const {
    QString sql;
    for (const TFilterParam& p : Params) {
        if (p.IsMacro) {
            const QString text = AsStringOf(p.Value);
            // Macro text may or may not bring its own "and"; one is added only when it does not.
            sql += text.trimmed().startsWith(QLatin1String("and"), Qt::CaseInsensitive) ? QStringLiteral(" ")
                                                                                          : QStringLiteral(" and ");
            sql += QStringLiteral("/*") + p.Name + QStringLiteral("*/") + text + QStringLiteral("/**/");
        } else {
            sql += QStringLiteral(" and ") + p.Name + QStringLiteral(" = :") + p.Name;
            Values.push_back(p.Value);
        }
    }
    return sql;
}

bool TznRefElement::IsValidIDIn(const QString& Table, const std::vector<TFilterParam>& Params,
                                const QString& Placeholder, const QString& ID) {
    // The ID is first in the list because its placeholder precedes those of the filter. Text that
    // is not a number is looked up as 0.
    TVariantDynArray values{Variant(IDToInt(ID))};
    const QString sql = QStringLiteral("select count(*) from ") + Table + QStringLiteral(" where ID = ") + Placeholder +
                        FilterConditions(Params, values);
    return DMI()->QueryValue(sql, values).ToInt64() > 0;
}

bool TznRefElement::IsValidID(const QString& ID) {
    // A blank ID is answered without asking the database.
    if (ID.trimmed().isEmpty()) return false;
    try {
        return IsValidIDIn(TableName(), FFilterParams, QStringLiteral(":P_ID"), ID);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Ошибка в IsValidID: ") + e.Message());
    }
}

int64_t TznRefElement::Count() {
    TVariantDynArray values;
    QString sql = QStringLiteral("select count(*) from ") + TableName();
    // "where true" gives the leading "and" of the conditions something to follow.
    if (!FFilterParams.empty()) sql += QStringLiteral(" where true ") + FilterConditions(FFilterParams, values);
    return DMI()->QueryValue(sql, values).ToInt64();
}

// Looks for a row by one or more columns, named with semicolons between them, and makes it the
// current one. Two names such as "CODE;KIND" need an array of two values in the same order; a
// single name takes a plain value.
bool TznRefElement::Locate(const QString& ParamNames, const Variant& ParamValues) {
    const QStringList names = ParamNames.isEmpty() ? QStringList() : ParamNames.split(u';');
    if (names.isEmpty()) throw Exception(QStringLiteral("Недостаточно параметров"));
    TVariantDynArray values;
    if (ParamValues.IsArray()) {
        // The bounds are taken from the array itself, so it need not start at 0.
        if (ParamValues.HighBound() - ParamValues.LowBound() + 1 != names.size())
            throw Exception(QStringLiteral("Несовпадение наборов параметров"));
        for (int i = ParamValues.LowBound(); i <= ParamValues.HighBound(); ++i) values.push_back(ParamValues.At(i));
    } else {
        if (names.size() != 1) throw Exception(QStringLiteral("Несовпадение наборов параметров"));
        values.push_back(ParamValues);
    }
    // The names come from the caller: only columns of the table go into the text.
    const TableFieldARR fields = DMI()->GetFields(TableName());
    // Takes one row even if several match, with no order given, so the columns should identify a
    // row when it matters which one is chosen.
    QString sql = QStringLiteral("select first 1 id from ") + TableName() + QStringLiteral(" where 1=1");
    for (const QString& n : names) {
        if (!TableFieldExists(fields, n.trimmed()))
            throw Exception(QStringLiteral("Поле %1 не найдено в таблице %2").arg(n, TableName()));
        sql += QStringLiteral(" and ") + Quoted(n.trimmed().toUpper()) + QStringLiteral(" = :") + n.trimmed();
    }
    const Variant id = DMI()->QueryValue(sql, values);
    if (id.IsEmptyOrNull() || id.ToInt64() == 0) {
        // A failed search clears the current row and so notifies the controls, as a successful one
        // does.
        SetID(QString());
        return false;
    }
    SetID(QString::number(id.ToInt64()));
    return true;
}

// The ID becomes current whether or not it exists; the result tells if a row passes the filter.
bool TznRefElement::FindKey(const QString& ID) {
    SetID(ID);
    return IsValidID(FID);
}

// Table and column names are derived from the table: for GOODS it reads id_GOODS_lumvar from
// GOODS_codes. No current ID, no row and a null all give 0.
int64_t TznRefElement::Lumvar_IDInt() {
    if (IDInt() == 0) return 0;
    const QString t = TableName();
    const Variant v = DMI()->QueryValue(QStringLiteral("select c.id_") + t + QStringLiteral("_lumvar from ") + t +
                                            QStringLiteral(" a, ") + t +
                                            QStringLiteral("_codes c  where a.id = c.id and a.id = :p_ID"),
                                        {Variant(IDInt())});
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

void TznRefElement::InsertDetail() {
    FLastOperationKind = lokUnknown;
    QString sql;
    TVariantDynArray params;
    InsertInto(TableNameDetail(), FValuesDetail, sql, params, true);
    Variant res;
    DMI()->ExecSQL(sql, params, res);
    // The returned id replaces any ID value in the list before the hook runs, so
    // OnAfterUpdateDetail sees the stored one.
    SetValueDetail(QStringLiteral("ID"), Variant(res.ToInt64()));
    OnAfterUpdateDetail();
    FLastOperationKind = lokDetailInsert;
    // Controls are held back while the new row is read, so that the owner is told once, by
    // OpenDetail below.
    DisableControls();
    try {
        SetIDDetail(QString::number(res.ToInt64()));
    } catch (...) {
        // The pair must stay balanced on an error too, or the controls would remain disabled.
        EnableControls();
        throw;
    }
    EnableControls();
    if (FDisableCount == 0) {
        if (IznRefControlInterfaceDetail* c = OwnerControlDetail()) c->OpenDetail(QString::number(res.ToInt64()));
        else RefreshComboOwner();
    }
}

void TznRefElement::UpdateDetail() {
    FLastOperationKind = lokUnknown;
    const QString old = FIDDetail;
    if (old.isEmpty()) throw Exception(QStringLiteral("Данная процедура предполагает изменение существующего кода"));
    // An ID value may be absent, but if present it must equal the current one; details have no
    // merge as Update has.
    if (ValueDetailExists(QStringLiteral("ID")) && NormalizeID(DetailAsString(QStringLiteral("ID"))) != old)
        throw Exception(QStringLiteral("Данная процедура НЕ предполагает изменение существующего кода"));
    const QStringList cols = WritableColumns(DMI()->GetFields(TableNameDetail()));
    QStringList sets;
    TVariantDynArray values;
    for (const TVarField& v : FValuesDetail) {
        if (!cols.contains(v.Name.toUpper())) continue;
        sets << Quoted(v.Name.toUpper()) + QStringLiteral(" =:") + v.Name;
        values.push_back(StatementValue(v.Value));
    }
    // Last in the list, as its placeholder is last in the text.
    values.push_back(Variant(old));
    WriteRow([&] {
        // Inside the same transaction as the update, so the row cannot change between the check
        // and the write.
        LockStoredRow(TableNameDetail(), old, FValuesDetail, true);
        Variant res;
        DMI()->ExecSQL(QStringLiteral("update ") + TableNameDetail() + QStringLiteral(" set ") + sets.join(u',') +
                           QStringLiteral(" where id = :__PARAM_OLD_ID"),
                       values, res);
        OnAfterUpdateDetail();
    });
    FLastOperationKind = lokDetailUpdate;
    // Without an ID in the values the row is read again under its old one.
    SetIDDetail(DetailAsString(QStringLiteral("ID")).isEmpty() ? old : DetailAsString(QStringLiteral("ID")));
    if (FDisableCount == 0) {
        if (IznRefControlInterfaceDetail* c = OwnerControlDetail()) c->OpenDetail(QString());
        else RefreshComboOwner();
    }
}

void TznRefElement::DeleteDetail(const QString& ID) {
    DeleteRow(QStringLiteral("delete from ") + TableNameDetail() + QStringLiteral(" where ID = :p_ID "), ID, FIDDetail,
              lokDetailDelete);
}

void TznRefElement::DeleteAllDetail() {
    // An empty ID is an error here, unlike in DeleteDetail, which then does nothing; the master
    // row must also exist under the current filter.
    if (FID.isEmpty()) throw Exception(QStringLiteral("Не указан ID для удаления"));
    if (!IsValidID()) throw Exception(QStringLiteral("Указанный ID = ") + FID + QStringLiteral(" не существует"));
    FLastOperationKind = lokUnknown;
    Variant res;
    DMI()->ExecSQL(QStringLiteral("delete from ") + TableNameDetail() + QStringLiteral(" where ") + GetMasterIDName() +
                       QStringLiteral(" = :P_ID"),
                   {Variant(FID)}, res);
}

bool TznRefElement::IsValidIDDetail(const QString& ID) {
    // Uses the detail filter only and does not test that the row belongs to the current master.
    return IsValidIDIn(TableNameDetail(), FFilterParamsDetail, QStringLiteral(":p_ID"), ID);
}

int64_t TznRefElement::CountDetail() {
    TVariantDynArray values;
    // the detail rows of the current row (all of them without one)
    QString sql = QStringLiteral("select count(*) from ") + TableNameDetail() + QStringLiteral(" where true ");
    if (!FID.isEmpty()) {
        sql += QStringLiteral(" and ") + GetMasterIDName() + QStringLiteral(" = :P_ID ");
        // Added before the filter values, because its placeholder comes first in the text.
        values.push_back(Variant(FID));
    }
    if (!FFilterParamsDetail.empty()) sql += FilterConditions(FFilterParamsDetail, values);
    return DMI()->QueryValue(sql, values).ToInt64();
}

// ---- dialogs

bool TznRefElement::InsertDialog() { return g_ui.InsertDialog && g_ui.InsertDialog(this); }
bool TznRefElement::UpdateDialog() {
    if (FID.isEmpty()) throw Exception(QStringLiteral("Не указан ID"));
    // Without a registered dialog the result is false, the same as for a dialog that answers
    // false.
    return g_ui.UpdateDialog && g_ui.UpdateDialog(this);
}
bool TznRefElement::SelectDialog() { return g_ui.SelectDialog && g_ui.SelectDialog(this); }
bool TznRefElement::InsertDialogDetail() { return g_ui.InsertDialogDetail && g_ui.InsertDialogDetail(this); }
bool TznRefElement::UpdateDialogDetail() {
    if (FID.isEmpty()) throw Exception(QStringLiteral("Не указан ID"));
    return g_ui.UpdateDialogDetail && g_ui.UpdateDialogDetail(this);
}
bool TznRefElement::SelectDialogDetail() { return g_ui.SelectDialogDetail && g_ui.SelectDialogDetail(this); }

// ---- multi-select

void TznRefElement::SetMultiSelectIDCount(int Value) {
    while (FMultiSelectIDArr.size() > Value) FMultiSelectIDArr.removeLast();
    while (FMultiSelectIDArr.size() < Value) FMultiSelectIDArr << QString();
}

QString TznRefElement::GetMultiSelectID(int64_t Index) const {
    return Index >= 0 && Index < FMultiSelectIDArr.size() ? FMultiSelectIDArr[int(Index)] : QString();
}

// Grows the list as needed: index 3 on an empty list gives four entries, the first three blank.
// Negative indexes are ignored.
void TznRefElement::SetMultiSelectID(const QString& Text, int64_t Index) {
    if (Index < 0) return;
    if (Index >= FMultiSelectIDArr.size()) SetMultiSelectIDCount(int(Index) + 1);
    FMultiSelectIDArr[int(Index)] = Text;
}

void TznRefElement::SynchronizeTo(const QList<QObject*>& Controls) {
    for (QObject* c : Controls) {
        if (!c) continue;
        TznRefElement* el = GetElement(c, false);
        if (!el) {
            // A control without an element of its own is handed to the tree callback, if one is
            // registered.
            if (g_ui.SynchronizeTree) g_ui.SynchronizeTree(c, this);
            continue;
        }
        // Elements already on this ID are skipped. Besides saving a read, this ends the round trip
        // when two elements synchronize each other from their OnSetID handlers.
        if (el != this && el->ID() != FID) el->SetID(FID);
    }
}

TznRefElement* GetElement(QObject* Component, bool RaiseIfMissing) {
    // Searches direct children only and takes the first element found. A null component is treated
    // like one without an element: an error if RaiseIfMissing is set, otherwise null.
    if (Component)
        for (QObject* c : Component->children())
            if (auto* el = qobject_cast<TznRefElement*>(c)) return el;
    if (RaiseIfMissing) throw Exception(QStringLiteral("GetElement: искомый объект типа tznRefElement не найден"));
    return nullptr;
}
