#pragma once
// The directory element: one class for every directory of the database. An
// element stands for one row of its table (the current code), knows the
// table, the SQL that reads it and the windows that edit and pick its rows,
// and generates the statements that read, insert, update, delete, count,
// locate and merge rows. A directory derives a class and overrides the table
// name, the SQL text and the window class names.
//
// An element is a QObject child of the control it serves: a directory window
// (IznRefControlInterface), a combo edit bound by InitComboEdit, or any other
// object (then only OnSetID fires). Statements run through the data module's
// IDMInterface, values bound by position.
#include "core/RefControl.h"
#include "core/Variant.h"
#include "db/znDBUnify.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>
#include <vector>

struct TVarField {
    QString Name;  // upper-case
    Variant Value;
};

struct TFilterParam {
    QString Name;  // upper-case; empty for the entry of a missing name
    Variant Value;
    bool IsMacro = true;
};

enum TLastOperationKind { lokUnknown, lokInsert, lokUpdate, lokDelete, lokDetailInsert, lokDetailUpdate, lokDetailDelete };

class TznRefElement;
using TRefNotifyEvent = std::function<void(TznRefElement* Sender)>;

// The visual side of elements, installed by the windows library: the
// dialogs, the combo-edit text and the synchronisation of check-list trees.
// Without it the dialogs answer false and combo edits are left alone.
struct TRefElementUi {
    std::function<bool(TznRefElement*)> InsertDialog, UpdateDialog, SelectDialog;
    std::function<bool(TznRefElement*)> InsertDialogDetail, UpdateDialogDetail, SelectDialogDetail;
    std::function<bool(QObject*)> IsComboEdit;
    std::function<void(QObject* ComboEdit)> UpdateComboEditText;
    // Synchronises a check-list tree attached to Control; false when there is none.
    std::function<bool(QObject* Control, TznRefElement* Source)> SynchronizeTree;
    // Runs Work under the hourglass cursor.
    std::function<void(const std::function<void()>& Work)> Busy;
};
void SetRefElementUi(const TRefElementUi& Ui);
const TRefElementUi& RefElementUi();

class TznRefElement : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TznRefElement(QObject* Owner = nullptr);
    ~TznRefElement() override;

    // Creates an element of the class named by Meta (a class with a
    // Q_INVOKABLE constructor taking the owner).
    static TznRefElement* Create(const QMetaObject* Meta, QObject* Owner);
    QString ClassName() const { return QString::fromLatin1(metaObject()->className()); }

    // ---- codes
    QString ID() const { return FID; }
    void setID(const QString& Value) { SetID(Value); }
    int64_t IDInt() const;
    void SetIDInt(int64_t Value);
    QString IDDetail() const { return FIDDetail; }
    int64_t IDIntDetail() const;
    void SetIDIntDetail(int64_t Value);
    virtual void SetID(const QString& Value);
    virtual void SetIDDetail(const QString& Value);

    // ---- what a directory overrides
    // A directory's constructor calls it (so that its own override runs).
    virtual void InitDefaultSelectFilterActions() {}
    virtual QString GetNameExpression();
    virtual QString TableName() const { return QString(); }
    virtual QString TableNameDetail() const { return QString(); }
    virtual QString AliasName();
    virtual QString AliasNameDetail();
    virtual QString SQLText();
    virtual QString SQLTextDetail() { return QString(); }
    // Window classes by their registered names; empty: none.
    virtual QString GetEditFormClass() { return QString(); }
    virtual QString GetEditFormClassDetail() { return QString(); }
    virtual QString GetSelectFormClass() { return QString(); }
    virtual QString GetSelectFormClassDetail() { return QString(); }
    // Values into and out of an edit window. The base hands them to a window
    // that implements IRefEditForm.
    virtual void OnGetValues(QObject* Form, bool IsInserting);
    virtual void OnGetValuesDetail(QObject* Form, bool IsInserting);
    virtual void OnSetValues(QObject* Form, bool IsInserting);
    virtual void OnSetValuesDetail(QObject* Form, bool IsInserting);
    virtual void OnAfterUpdate() {}
    // Runs inside the save, before the row's statement: checks that need to
    // see the data as the save writes it (unique codes) go here.
    virtual void OnBeforeWrite() {}
    // Whether the row's statement, OnBeforeWrite and OnAfterUpdate of a save
    // run in one transaction (all or nothing).
    virtual bool SaveInOneTransaction() const { return false; }
    // A document's element (not a directory's): the save of a stored row, and
    // of a stored detail row, runs in one transaction that locks the row
    // first and refuses when it is gone or was saved elsewhere since its
    // values were read (their SID, datamodule/DocStamp.h).
    virtual bool IsDocument() const { return false; }
    // What names the current row (Detail: the current detail row) in that refusal.
    virtual QString DocumentCaption(bool Detail);
    virtual void OnAfterUpdateDetail() {}
    virtual QString GetMasterIDName() { return QStringLiteral("ID_") + TableName(); }
    virtual QString GetNameValue() { return AsString(QStringLiteral("Name")); }
    virtual QStringList GetOrderFieldArr();
    // The right that writes the directory's rows from its windows: adding,
    // changing, deleting and merging rows and their detail rows, and "Принять"
    // of a row's card (the directory's own editing key, or the key of the
    // directory itself); empty: no right is asked.
    virtual QString EditRightKey() const { return QString(); }
    // The right to look at a row's card without writing it; empty: the card
    // opens only for those who may write.
    virtual QString CardRightKey() const { return QString(); }
    // Whether the user holds EditRightKey (or none is asked); whether the
    // user may open a row's card (to write it, or to look at it).
    bool MayWrite() const;
    bool MayOpenCard() const;
    // The right that deletes the directory's rows where it has one of its
    // own (else the editing right), and whether the user holds it.
    virtual QString DeleteRightKey() const { return EditRightKey(); }
    bool MayDelete() const;
    // What the directory itself says when its card may not be opened, or its
    // rows not written; empty: the program's "Нет прав: …" naming the command.
    virtual QString RefusedCardText() const { return QString(); }
    virtual QString RefusedWriteText() const { return QString(); }

    // ---- values of the current row
    Variant GetValue(const QString& Name) const;
    Variant GetValue(int Index) const;
    void SetValue(const QString& Name, const Variant& Value);
    void SetValue(int Index, const Variant& Value);
    QString GetValueName(int Index) const;
    int GetValueCount() const { return int(FValues.size()); }
    bool ValueExists(const QString& Name) const;
    bool FieldExists(const QString& Name) const { return ValueExists(Name); }
    bool IsNull(const QString& Name) const { return GetValue(Name).IsNull(); }
    void ClearValues() { FValues.clear(); }
    void GetFieldValues();
    QString AsString(const QString& Name) const { return AsStringOf(GetValue(Name)); }
    double AsDouble(const QString& Name) const { return AsDoubleOf(GetValue(Name)); }
    double AsFloat(const QString& Name) const { return AsDouble(Name); }
    int32_t AsInteger(const QString& Name) const;
    int64_t AsInt64(const QString& Name) const;
    int64_t AsLargeInt(const QString& Name) const { return AsInt64(Name); }
    Currency AsCurrency(const QString& Name) const;
    bool AsBool(const QString& Name) const { return AsInteger(Name) != 0; }
    TDateTime AsDateTime(const QString& Name) const;

    // ---- detail values
    Variant GetValueDetail(const QString& Name) const;
    Variant GetValueDetail(int Index) const;
    void SetValueDetail(const QString& Name, const Variant& Value);
    void SetValueDetail(int Index, const Variant& Value);
    QString GetValueNameDetail(int Index) const;
    int GetValueCountDetail() const { return int(FValuesDetail.size()); }
    bool ValueDetailExists(const QString& Name) const;
    bool FieldDetailExists(const QString& Name) const { return ValueDetailExists(Name); }
    bool DetailIsNull(const QString& Name) const { return GetValueDetail(Name).IsNull(); }
    QString DetailAsString(const QString& Name) const { return AsStringOf(GetValueDetail(Name)); }
    double DetailAsDouble(const QString& Name) const { return AsDoubleOf(GetValueDetail(Name)); }
    double DetailAsFloat(const QString& Name) const { return DetailAsDouble(Name); }
    int32_t DetailAsInteger(const QString& Name) const;
    int64_t DetailAsInt64(const QString& Name) const;
    int64_t DetailAsLargeInt(const QString& Name) const { return DetailAsInt64(Name); }
    Currency DetailAsCurrency(const QString& Name) const;
    bool DetailAsBool(const QString& Name) const { return DetailAsInteger(Name) != 0; }
    TDateTime DetailAsDateTime(const QString& Name) const;
    void ClearValuesDetail() { FValuesDetail.clear(); }
    void GetFieldValuesDetail();

    // ---- query parameters and macros (read by the directory window)
    void SetParam(const QString& Name, const Variant& Value) { FParams[Name.toUpper()] = Value; }
    Variant GetParam(const QString& Name) const { return FParams.value(Name.toUpper()); }
    bool ParamExists(const QString& Name) const { return FParams.contains(Name.toUpper()); }
    int ParamCount() const { return int(FParams.size()); }
    QStringList GetParamNames() const { return FParams.keys(); }
    void AddParamValue(const QString& Name, const Variant& Value);
    void AddParamMacroValue(const QString& Name, const QString& Text);
    void SetParamMacro(const QString& Name, const QString& Text) { FParamsMacro[Name.toUpper()] = Text; }
    QString GetParamMacro(const QString& Name) const { return FParamsMacro.value(Name.toUpper()); }
    bool ParamMacroExists(const QString& Name) const { return FParamsMacro.contains(Name.toUpper()); }
    int ParamMacroCount() const { return int(FParamsMacro.size()); }
    QStringList GetParamMacroNames() const { return FParamsMacro.keys(); }

    // ---- filter parameters
    void SetFilterParam(const QString& Name, const Variant& Value, bool IsMacro = false);
    TFilterParam GetFilterParam(const QString& Name) const;
    TFilterParam GetFilterParam(int Index) const;
    QString GetFilterParamName(int Index) const { return GetFilterParam(Index).Name; }
    int GetFilterParamCount() const { return int(FFilterParams.size()); }
    void ClearFilterParams() { FFilterParams.clear(); }
    bool FilterParamExists(const QString& Name) const { return !GetFilterParam(Name).Name.isEmpty(); }
    void SetFilterParamDetail(const QString& Name, const Variant& Value, bool IsMacro = false);
    TFilterParam GetFilterParamDetail(const QString& Name) const;
    TFilterParam GetFilterParamDetail(int Index) const;
    int GetFilterParamCountDetail() const { return int(FFilterParamsDetail.size()); }
    void ClearFilterParamsDetail() { FFilterParamsDetail.clear(); }
    bool FilterParamDetailExists(const QString& Name) const { return !GetFilterParamDetail(Name).Name.isEmpty(); }

    // ---- filter string (line 1: the search text)
    QString FilterString() const { return FFilterString; }
    void SetFilterString(const QString& Value) { FFilterString = Value; }
    QString GetFilterStringNum(int Index) const;
    void SetFilterStringNum(int Index, const QString& Text);

    // ---- default select filter actions (sorted, upper-case)
    void AddDefaultSelectFilterActions(const QString& Text);
    void DelDefaultSelectFilterActions(const QString& Text);
    QStringList GetDefaultSelectFilterActions() const { return FDefaultSelectFilterActions; }

    // ---- order fields ("caption = expression")
    QString GetOrderField(int Index);
    QString GetOrderFieldName(int Index);
    QString GetOrderFieldExpression(int Index);

    // ---- data operations
    void Insert();
    void Update();
    void Delete(const QString& ID = QString());
    void JoinIDs(const QString& ID1New, const QString& ID2);
    void JoinWithID(const QString& ID);
    QString GetJoinProcName();
    bool IsValidID(const QString& ID);
    bool IsValidID() { return IsValidID(FID); }
    int64_t Count();
    // ParamNames: column names separated by ";" (checked against the
    // table's columns); ParamValues: one value or an array of as many.
    bool Locate(const QString& ParamNames, const Variant& ParamValues);
    bool FindKey(const QString& ID);
    int64_t Lumvar_IDInt();
    void InsertDetail();
    void UpdateDetail();
    void DeleteDetail(const QString& ID = QString());
    void DeleteAllDetail();
    bool IsValidIDDetail(const QString& ID);
    bool IsValidIDDetail() { return IsValidIDDetail(FIDDetail); }
    int64_t CountDetail();

    // ---- dialogs (through the windows library)
    bool InsertDialog();
    bool UpdateDialog();
    bool SelectDialog();
    bool InsertDialogDetail();
    bool UpdateDialogDetail();
    bool SelectDialogDetail();

    // ---- notifications
    void DisableControls() { ++FDisableCount; }
    void EnableControls() { if (FDisableCount > 0) --FDisableCount; }
    bool ControlsDisabled() const { return FDisableCount > 0; }
    void DisableSetIDEvents() { ++FDisabledSetIDEvents; }
    void EnableSetIDEvents() { if (FDisabledSetIDEvents > 0) --FDisabledSetIDEvents; }
    void CheckSetID();
    void CheckSetIDDetail();
    TRefNotifyEvent OnSetID, OnSetIDDetail;

    // ---- multi-select list
    int MultiSelectIDCount() const { return int(FMultiSelectIDArr.size()); }
    void SetMultiSelectIDCount(int Value);
    QString GetMultiSelectID(int64_t Index) const;
    void SetMultiSelectID(const QString& Text, int64_t Index);

    // Moves the elements of Controls (and their check-list trees) to this code.
    void SynchronizeTo(const QList<QObject*>& Controls);

    TLastOperationKind LastOperationKind() const { return FLastOperationKind; }
    bool ExtendedSQL() const { return FExtendedSQL; }
    void SetExtendedSQL(bool Value) { FExtendedSQL = Value; }
    QString CaptionDialogForm() const { return FCaptionDialogForm; }
    void SetCaptionDialogForm(const QString& Value) { FCaptionDialogForm = Value; }

    // The data module the statements go through; raises when there is none.
    static IDMInterface* DMI();
    // Trims; empty or a text of zeros gives empty.
    static QString NormalizeID(const QString& Text);
    static int64_t IDToInt(const QString& Text);
    static QString AsStringOf(const Variant& V);
    static double AsDoubleOf(const Variant& V);

protected:
    // Runs Write in one transaction when SaveInOneTransaction or IsDocument
    // says so (DMI() then answers with that transaction's interface), else as it is.
    void WriteRow(const std::function<void()>& Write);
    // In a document's save: locks the stored row ID of Table and refuses when
    // it changed since Values were read.
    void LockStoredRow(const QString& Table, const QString& ID, const std::vector<TVarField>& Values, bool Detail);
    // The update statement of the current values (code Old).
    IDMInterface::TStatement UpdateStatement(const QString& Old);
    // Deletes the row ID (Current when empty) with SQL; Kind names the operation.
    void DeleteRow(const QString& SQL, const QString& ID, const QString& Current, TLastOperationKind Kind);
    IznRefControlInterface* OwnerControl();
    IznRefControlInterfaceDetail* OwnerControlDetail();
    void RefreshComboOwner();
    QString FilterConditions(const std::vector<TFilterParam>& Params, TVariantDynArray& Values) const;
    bool IsValidIDIn(const QString& Table, const std::vector<TFilterParam>& Params, const QString& Placeholder,
                     const QString& ID);

    QString FID;
    std::vector<TVarField> FValues;
    std::vector<TFilterParam> FFilterParams;
    QMap<QString, Variant> FParams;
    QMap<QString, QString> FParamsMacro;
    QString FIDDetail;
    std::vector<TVarField> FValuesDetail;
    std::vector<TFilterParam> FFilterParamsDetail;
    int FDisableCount = 0;
    QStringList FMultiSelectIDArr;
    TLastOperationKind FLastOperationKind = lokUnknown;
    bool FExtendedSQL = false;
    int FDisabledSetIDEvents = 0;
    QStringList FDefaultSelectFilterActions;
    QString FFilterString;
    QString FCaptionDialogForm;
};

// An edit window of a directory: takes the element's values and gives them
// back (the windows library's edit forms implement it).
struct IRefEditForm {
    virtual ~IRefEditForm() = default;
    virtual void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) = 0;
    virtual void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) = 0;
};

// The first element owned by Component; nullptr, or the error
// "GetElement: искомый объект типа tznRefElement не найден".
TznRefElement* GetElement(QObject* Component, bool RaiseIfMissing = false);
