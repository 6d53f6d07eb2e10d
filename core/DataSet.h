#pragma once
// The dataset abstraction every list, import, export and exchange file of the
// program goes through: typed fields, a current record, editing with
// Edit/Insert/Append/Post/Cancel/Delete, filters, events and observers.
//
// The cursor API keeps the names windows and scripts are written against:
//   ds.First(); while (!ds.Eof()) { ds.FieldByName("NAME")->AsString(); ds.Next(); }
//   ds.Append(); ds.FieldByName("ID")->SetAsInteger(1); ds.Post();
// A dataset has no GUI ties: a worker thread may fill it while no view
// observes it; observers are told about changes only while controls are enabled.
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/Variant.h"
#include <QString>
#include "core/DatabaseError.h"
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>


// Field types, in the platform's order (scripts see the ordinals).
enum TFieldType : int {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
    ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo
};
enum TFieldKind : int { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TDataSetState : int { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields };
enum TLocateOption : int { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;
enum TFilterOption : int { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = int;
// deRowsAppended: rows were added after the last one shown, nothing else
// changed (info: the record count before).
enum TDataEvent : int { deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateState,
                        deRowsAppended };

// Storage class of a type: how its values are kept and compared.
enum class TValueClass : uint8_t { None, Int32, Int64, Float, Money, DateTime, Bool, Text, Bytes };
TValueClass ValueClassOf(TFieldType t);
bool IsStringType(TFieldType t);   // short strings (sized)
bool IsMemoType(TFieldType t);     // long texts
bool IsBlobType(TFieldType t);     // memo, binary and graphic blobs
bool IsNumericType(TFieldType t);
bool IsDateTimeType(TFieldType t);
QString FieldTypeName(TFieldType t);  // "ftString"...

class TDataSet;

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    bool Required = false;
};

class TFieldDefs {
public:
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    TFieldDef& AddFieldDef() { m_items.emplace_back(); return m_items.back(); }
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    int IndexOf(const QString& name) const;  // ignoring case, -1 when absent
    TFieldDef* Find(const QString& name);
    TFieldDef& operator[](int i) { return m_items.at(size_t(i)); }
    const TFieldDef& operator[](int i) const { return m_items.at(size_t(i)); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

private:
    std::vector<TFieldDef> m_items;
};

// A field of a dataset: reads and writes the current record.
class TField : public TObject {
public:
    TField(TDataSet* ds, const QString& name, TFieldType type, int size, TFieldKind kind);
    QString ClassName() const override;

    TDataSet* DataSet() const { return m_ds; }
    const QString& FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    void SetSize(int s) { m_size = s; }
    TFieldKind FieldKind() const { return m_kind; }
    int Index() const { return m_index; }  // position among the dataset's fields
    int FieldNo() const { return m_dataIndex + 1; }  // 1-based among data fields, 0 for others
    int DataIndex() const { return m_dataIndex; }    // column of the stored row, -1 for calc/lookup
    bool IsCalculated() const { return m_kind != fkData; }

    // Properties.
    bool ReadOnly = false;
    bool Required = false;
    bool Visible = true;
    bool Currency = false;     // money display of float and BCD fields
    int Precision = 0;
    int Tag = 0;
    int DisplayWidth = 0;
    QString DisplayFormat;     // numbers (FormatFloat) and dates (FormatDateTime)
    QString EditMask;
    QString DisplayLabel;      // empty: the field name is shown
    QString DisplayName() const { return DisplayLabel.isEmpty() ? m_name : DisplayLabel; }
    bool BlobDisplayFull = false;
    bool Dynamic = false;      // made from FieldDefs or a loaded file, not declared by the program  // blob text shown in full rather than "(MEMO)"
    // Lookup definition (kind fkLookup).
    TDataSet* LookupDataSet = nullptr;
    QString KeyFields, LookupKeyFields, LookupResultField;
    // Replaces the text that DisplayText and AsString give. While it runs for
    // a value that FormatValue was given (a grid row other than the current
    // record), Value() and AsString() of this field give that value.
    std::function<void(TField& sender, QString& text, bool displayText)> OnGetText;
    std::function<void(TField& sender)> OnChange;
    // The properties above back to those of a field just made (kept in
    // step with the list above).
    void ResetProperties();

    // Values of the current record.
    Variant Value() const;
    Variant AsVariant() const { return Value(); }
    bool IsNull() const;
    QString AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    ::Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    QString DisplayText() const;  // formatted by DisplayFormat
    QString Text() const;         // the editing text

    void SetValue(const Variant& v);
    void SetAsVariant(const Variant& v) { SetValue(v); }
    void SetAsString(const QString& v);
    void SetAsInteger(int32_t v) { SetValue(Variant(v)); }
    void SetAsLargeInt(int64_t v) { SetValue(Variant(v)); }
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    void SetAsCurrency(::Currency v) { SetValue(Variant(v)); }
    void SetAsDateTime(TDateTime v) { SetValue(Variant::FromDateTime(v)); }
    void SetAsBoolean(bool v) { SetValue(Variant(v)); }
    void SetAsBytes(const QByteArray& v) { SetValue(Variant(v)); }
    void Clear() { SetValue(Variant::Null()); }

    // Text of a value of this field (used by exports and grids).
    QString FormatValue(const Variant& v, bool display) const;

private:
    friend class TDataSet;
    TDataSet* m_ds;
    QString m_name;
    TFieldType m_type;
    const Variant* m_formatting = nullptr;  // the value OnGetText is formatting
    int m_size;
    TFieldKind m_kind;
    int m_dataIndex = -1;
    int m_index = -1;
};

// Told about changes of a dataset (grid models, data links).
class TDataSetObserver {
public:
    virtual ~TDataSetObserver() = default;
    virtual void DataSetEvent(TDataSet* ds, TDataEvent event, int64_t info) = 0;
};

using TDataSetNotifyEvent = std::function<void(TDataSet& ds)>;
using TFilterRecordEvent = std::function<void(TDataSet& ds, bool& accept)>;
using TBookmark = int64_t;  // -1: none

class TDataSet : public TObject {
public:
    TDataSet();
    ~TDataSet() override;
    QString ClassName() const override { return QStringLiteral("TDataSet"); }
    QString Name;

    // ---- structure
    TFieldDefs FieldDefs;
    int FieldCount() const { return int(m_fields.size()); }
    TField* Fields(int i) const { return m_fields.at(size_t(i)).get(); }
    TField* FindField(const QString& name) const;  // ignoring case; nullptr when absent
    TField* FieldByName(const QString& name) const;  // raises "Field 'X' not found"
    // Adds a persistent field (dataset closed). Data fields define the stored row.
    TField* AddField(const QString& name, TFieldType type, int size = 0, TFieldKind kind = fkData);
    void RemoveField(TField* f);
    void ClearFields();  // dataset closed
    void RemoveDynamicFields();  // keeps the fields the program declared
    // Field objects from FieldDefs when the dataset has no persistent data field.
    void CreateFieldsFromDefs();
    // Makes the fields of Defs (dataset closed): the fields the dataset has
    // are kept, their properties set back as on new ones, when they are
    // exactly the fields Defs makes (names, types, sizes, in that order, all
    // made from definitions); otherwise every field is dropped and made
    // anew. FieldDefs becomes Defs.
    void SetFieldsFromDefs(const TFieldDefs& Defs);
    void GetFieldNames(QStringList& list) const;

    // ---- open / close
    void Open();
    void Close();
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool a) { a ? Open() : Close(); }
    TDataSetState State() const { return m_state; }

    // ---- cursor
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;  // rows the filter lets through
    int RecNo() const;        // 1-based; -1 when none
    void SetRecNo(int recNo);
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark b);
    bool BookmarkValid(TBookmark b) const;

    // ---- editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void AppendRecord(const std::vector<Variant>& values);  // data fields in order
    void CheckBrowseMode();  // posts a pending edit
    bool Modified() const { return m_modified; }

    // ---- search
    bool Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options = 0);
    Variant Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields);

    // ---- filter
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString& text);  // compiled once; bad text raises
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool f);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions o);
    TFilterRecordEvent OnFilterRecord;
    void SetOnFilterRecord(TFilterRecordEvent e) { OnFilterRecord = std::move(e); Refilter(); }

    // ---- controls
    void DisableControls();
    void EnableControls();  // the last call tells observers the data (or the fields) changed
    bool ControlsDisabled() const { return m_disableCount > 0; }
    // EnableControls after rows were only appended while the controls were
    // off, Before being the record count they showed: the last call tells
    // them the rows came after those (deRowsAppended) where the rows go last
    // in the view, else that the data changed.
    void EnableControlsAfterAppend(int Before);
    void AddObserver(TDataSetObserver* o);
    void RemoveObserver(TDataSetObserver* o);

    // ---- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;

    // ---- random access for views (no cursor move, no events)
    Variant ValueAt(int recIndex, const TField* f);  // recIndex 0-based in view order
    // Makes field reads refer to view row recIndex (0-based; -1 goes back to
    // the cursor) without moving the cursor or telling anyone, so a grid's
    // colouring handler reads the row being painted. Returns the previous row.
    int SetReadRecord(int recIndex) { int p = m_readPos; m_readPos = recIndex; return p; }
    // The bookmark of view row recIndex (-1 when out of range) and the view
    // row of a bookmark (-1 when gone), without moving the cursor.
    TBookmark BookmarkOfRecord(int recIndex) const {
        return Active() && recIndex >= 0 && recIndex < ViewCount() ? RowBookmark(recIndex) : -1;
    }
    int RecordOfBookmark(TBookmark b) const { return Active() && b >= 0 ? BookmarkPos(b) : -1; }
    int Tag = 0;

    // Value of field f on the current record (or the edit buffer).
    Variant GetFieldValue(const TField* f) const;
    void SetFieldValue(TField* f, const Variant& v);

    // Writes v into data field f of view row recIndex (0-based) in place,
    // without Edit/Post: no Before/After events, no OnChange, no Required
    // check; the value is converted as a field assignment would. The row
    // takes its place in the current index and filter as after a Post, and
    // the cursor stays on its record. Observers are told the data changed
    // (once, at EnableControls, while controls are disabled: disable them
    // around bulk writes into a shown table). Only while browsing: a pending
    // edit would overwrite the value. Returns the row's view position
    // afterwards, -1 when the filter now hides it.
    int SetValueAt(int recIndex, TField* f, const Variant& v);

    // Converts a value to what a field of this type stores (raises EConvertError).
    static Variant CoerceValue(TFieldType type, int size, const Variant& v);

    // ---- storage interface of implementations
protected:
    virtual void InternalOpen() = 0;   // structure ready; rows readable
    virtual void InternalClose() = 0;
    virtual int ViewCount() const = 0;
    virtual Variant ReadValue(int pos, int dataIndex) const = 0;
    // Stores the edit buffer: pos >= 0 replaces that row; pos < 0 adds a row
    // (before view position insertBefore, or at the end when -1). Returns the
    // new view position of the row, or -1 when the filter hides it.
    virtual int WriteRow(int pos, int insertBefore, const std::vector<Variant>& data) = 0;
    virtual void DeleteRow(int pos) = 0;
    // Stores one (converted) value of view row pos; returns as WriteRow. By
    // default the whole row goes through WriteRow.
    virtual int WriteValue(int pos, int dataIndex, const Variant& v);
    virtual TBookmark RowBookmark(int pos) const = 0;
    virtual int BookmarkPos(TBookmark b) const = 0;  // -1 when gone
    virtual void RebuildView() = 0;  // after filter changes
    // Optional fast search; return -2 for "not handled".
    virtual int FindRow(const std::vector<int>& dataIdx, const std::vector<Variant>& keys, TLocateOptions opts) {
        return -2;
    }
    virtual bool CanModify() const { return true; }

    // Filter state for implementations.
    bool FilterActive() const { return m_filtered && (m_filterExpr || OnFilterRecord); }
    bool RowPassesFilter(int pos);  // expression and OnFilterRecord through ReadValue (slow path)
    bool CallFilterRecord(int pos);  // OnFilterRecord alone; true without a handler
    class TFilterExpr* CompiledFilter() const { return m_filterExpr.get(); }
    void Refilter();
    void Notify(TDataEvent e, int64_t info = 0);
    // Whether appended rows go after those the view shows (no order, filter or range).
    virtual bool AppendsGoLast() const { return false; }
    void SetCursorPos(int pos);  // after view changes; clamps
    int CursorPos() const { return m_pos; }
    void ResetCursorAfterRebuild(TBookmark keep);
    void InitDataIndexes();
    int DataFieldCount() const { return m_dataFieldCount; }
    std::vector<TField*> DataFields() const;

    TDataSetState m_state = dsInactive;
    std::vector<Variant> m_keyBuffer;  // values assigned in dsSetKey state, by data column

private:
    void DoScroll(int newPos);
    void CalcCurrent() const;
    void ComputeCalcFields(int pos) const;
    void CheckActive() const;
    void CheckEditing(const TField* f) const;
    bool EqualsKey(const Variant& v, const Variant& key, TLocateOptions opts) const;

    std::vector<std::unique_ptr<TField>> m_fields;
    // The fields by name without case, kept with m_fields (the first of equal names).
    struct TFieldNameHash {
        size_t operator()(const QString& Name) const;
    };
    struct TFieldNameEqual {
        bool operator()(const QString& A, const QString& B) const;
    };
    std::unordered_map<QString, TField*, TFieldNameHash, TFieldNameEqual> m_byName;
    void RebuildFieldNames();
    int m_dataFieldCount = 0;
    int m_pos = -1;
    bool m_eof = true, m_bof = true;
    bool m_modified = false;
    int m_insertBefore = -1;  // pending insert position
    std::vector<Variant> m_buffer;  // edit buffer, one value per field
    mutable std::vector<Variant> m_calc;  // calc/lookup values of m_calcPos
    mutable int m_calcPos = -2;
    mutable bool m_inCalc = false;
    mutable int m_readPos = -1;  // ValueAt override
    QString m_filterText;
    bool m_filtered = false;
    TFilterOptions m_filterOptions = 0;
    std::unique_ptr<class TFilterExpr> m_filterExpr;
    int m_disableCount = 0;
    bool m_pendingChange = false;
    bool m_pendingLayout = false;  // the fields changed while controls were off
    std::vector<TDataSetObserver*> m_observers;
    QString m_locateNames;
    std::vector<TField*> m_locateFields;
    int m_locateFieldCount = -1;
};

// "Field 'X' not found" and the like are EDatabaseError; helpers for callers:
QStringList SplitFieldNames(const QString& names);  // at ";", trimmed, empty items dropped
