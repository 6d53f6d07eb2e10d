/*
 * Moves records between datasets, in-memory tables, dBase files, delimited text and variant
 * arrays, and adds small helpers for field lookup and type choice. Table copies mostly follow one
 * path: settle the open state, switch the controls off through a scope object, walk from First to
 * Eof, and write rows with Append or Edit followed by Post. Text export to a file and to a string
 * shares WriteDelimited, and text import runs through ReadTXTList, which reads the lines once to
 * size the fields and again to fill them. The progress factory and the warning handler are static
 * objects shared by the whole process, and both are tested before use because they start out
 * empty.
 */
#include "core/DataSetUtils.h"
#include "core/AnsiCodec.h"
#include "core/Dbf.h"
#include "core/Encoding.h"
#include "core/FileUtils.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/TextScan.h"
#include "core/XlsxExport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace {

// Returns a reference to a function-local static, so the setter assigns to the very object that
// MakeWait reads. It is built on first use and therefore does not depend on the order in which
// static objects start.
std::function<std::unique_ptr<TDataSetProgress>(const QString&)>& WaitFactory() {
    static std::function<std::unique_ptr<TDataSetProgress>(const QString&)> f;
    return f;
}
std::function<void(const QString&)>& WarningHandler() {
    static std::function<void(const QString&)> f;
    return f;
}
std::unique_ptr<TDataSetProgress> MakeWait(const QString& caption) {
    // The result is null when no factory is installed, so callers test the pointer before each
    // progress step.
    return WaitFactory() ? WaitFactory()(caption) : nullptr;
}

// Disables the controls of a dataset for a scope.
class ControlsOff {
public:
    // A null dataset turns the whole object into a no-op. Copying is deleted because a second
    // destructor would enable the controls once too often.
    explicit ControlsOff(TDataSet* ds) : m_ds(ds) { if (m_ds) m_ds->DisableControls(); }
    ~ControlsOff() { if (m_ds) m_ds->EnableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    TDataSet* m_ds;
};

// Opens a dataset for a scope and closes it again when it was closed.
class KeepOpenState {
public:
    // The open state is recorded before Open is called, so the destructor closes only what this
    // object opened.
    explicit KeepOpenState(TDataSet* ds) : m_ds(ds), m_was(ds->Active()) { if (!m_was) m_ds->Open(); }
    ~KeepOpenState() {
        if (!m_was) {
            // An exception leaving a destructor would end the program, so a failure to close is
            // swallowed here.
            try {
                m_ds->Close();
            } catch (...) {
            }
        }
    }

private:
    TDataSet* m_ds;
    bool m_was;
};

// Both separators may be mixed, pieces are trimmed and empty ones dropped: "A; ,B" gives A and B.
QStringList DataSetUtilsSplitList(const QString& s) {
    QStringList out;
    for (const QString& p : s.split(QRegularExpression(QStringLiteral("[;,]")))) {
        QString t = p.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

template <class T>
T Nth(const std::vector<T>& v, size_t i, T def) {
    // The last element stands for all positions after it, so a caller may pass one type for many
    // fields. With two elements, index 5 yields the second; an empty list yields def.
    if (v.empty()) return def;
    return i < v.size() ? v[i] : v.back();
}

// Field part and caption of a column item "Field=Caption".
void SplitColumn(const QString& item, QString& field, QString& caption) {
    // The last "=" divides the item, so "A=B=C" gives field "A=B" and caption "C". An item such as
    // "=Note" leaves the field empty, which WriteDelimited treats as a blank column.
    int eq = int(item.lastIndexOf(QLatin1Char('=')));
    if (eq < 0) {
        field = caption = item.trimmed();
        return;
    }
    field = item.left(eq).trimmed();
    caption = item.mid(eq + 1).trimmed();
    if (caption.isEmpty()) caption = field;
}

// The export writes one line per record, so line breaks and tabs inside a value have to give way
// to blanks.
QString CleanText(const QString& s) { return ReplaceChars(s, QStringLiteral("\r\n\t"), QLatin1Char(' ')); }

// Inner quotes are doubled, and the value is wrapped only when it holds a quote or the delimiter:
// a"b becomes "a""b", while plain text passes unchanged.
QString QuoteValue(const QString& s, const QString& delimiter) {
    QString v = s;
    v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (s.contains(QLatin1Char('"')) || (!delimiter.isEmpty() && s.contains(delimiter)))
        v = QLatin1Char('"') + v + QLatin1Char('"');
    return v;
}

}  // namespace

void SetDataSetWaitFactory(std::function<std::unique_ptr<TDataSetProgress>(const QString&)> f) { WaitFactory() = std::move(f); }
void SetDataSetWarningHandler(std::function<void(const QString&)> f) { WarningHandler() = std::move(f); }

// ================================================================ client-dataset helpers

void ForEachRecord(TDataSet* DS, const std::function<void()>& Visit) {
    const TBookmark here = DS->GetBookmark();
    DS->DisableControls();
    // Runs on the normal and on the failing path. The bookmark is checked because Visit may have
    // removed the record it points to.
    auto restore = [&] {
        if (DS->BookmarkValid(here)) DS->GotoBookmark(here);
        DS->EnableControls();
    };
    try {
        // Visit sees each record as the current one. Next continues from wherever Visit leaves the
        // cursor, so a callback that moves it changes which records are visited.
        for (DS->First(); !DS->Eof(); DS->Next()) Visit();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Post followed by Edit stores the pending values and puts the dataset back into edit mode; an
// insert thus comes back as an edit. When nothing is being edited, the Edit and Cancel pair stores
// nothing.
void RefreshEditRecord(TDataSet* CDS) {
    if (!CDS || !CDS->Active()) return;
    if (CDS->State() == dsEdit || CDS->State() == dsInsert) {
        CDS->Post();
        CDS->Edit();
    } else {
        CDS->Edit();
        CDS->Cancel();
    }
}

void CopyDataSetToCDS(TClientDataSet* Dest, TDataSet* Source, const QStringList& FieldNames,
                      const std::vector<TFieldType>& FieldTypes, const std::vector<TFieldKind>& FieldKinds,
                      const std::vector<int>& FieldSizes, bool CountedRowsOnly, bool ClearFieldDefs) {
    // One type is enough for any number of names, since Nth repeats the last element, but an empty
    // list would leave the added fields as ftUnknown.
    if (!FieldNames.isEmpty() && FieldTypes.empty())
        throw EDatabaseError(QStringLiteral("В списке типов полей должен быть хотя бы один элемент"));
    ControlsOff off(Dest);
    if (Dest->Active()) Dest->EmptyDataSet();
    Dest->Close();
    if (ClearFieldDefs) {
        Dest->FieldDefs.Clear();
        Dest->RemoveDynamicFields();
    }
    // An index or filter kept from the previous structure could name fields that the new one
    // lacks, so both go before fields are added.
    Dest->SetIndexFieldNames(QString());
    Dest->SetFiltered(false);
    if (!FieldNames.isEmpty()) {
        if (!Source->Active()) Source->Open();
        // The source's own fields come first and the named ones are added to them. AddDataSetField
        // returns a field that already exists, so a name the source also has keeps the source's
        // type and size.
        CopyFieldStructure(Dest, Source, 0, 0);
        for (int k = 0; k < FieldNames.size(); ++k)
            AddDataSetField(Dest, FieldNames[k], Nth(FieldTypes, size_t(k), ftUnknown),
                            Nth(FieldKinds, size_t(k), fkData), Nth(FieldSizes, size_t(k), 0));
    }
    // The choice depends on fkData being listed in FieldKinds. With an empty list the rows go over
    // in one call of LoadFromDataSet.
    bool rowByRow = std::find(FieldKinds.begin(), FieldKinds.end(), fkData) != FieldKinds.end();
    if (rowByRow) {
        Dest->CreateDataSet();
        // Copied rows are the starting content of the table, not edits, so logging is switched off
        // before the first Append.
        Dest->LogChanges = false;
        if (!Source->Active()) Source->Open();
        ControlsOff srcOff(Source);
        Source->First();
        while (!Source->Eof()) {
            Dest->Append();
            for (int i = 0; i < Source->FieldCount(); ++i) {
                TField* sf = Source->Fields(i);
                // A null source value is skipped, which leaves the field as Append set it up.
                if (sf->IsNull()) continue;
                TField* df = Dest->FindField(sf->FieldName());
                // Source fields without a counterpart are passed over, as are read-only and
                // non-data destination fields, so the two structures may differ.
                if (!df || df->ReadOnly || df->FieldKind() != fkData) continue;
                if (IsDateTimeType(sf->DataType())) df->SetAsDateTime(sf->AsDateTime());
                else df->SetValue(sf->Value());
            }
            Dest->Post();
            Source->Next();
        }
    } else {
        ControlsOff srcOff(Source);
        if (Source->Active()) {
            // Going to the end first lets a source that fetches on demand bring in its rows before
            // the copy starts. Only a source that was already open gets this step.
            if (CountedRowsOnly) Source->Last();
            Source->First();
        } else {
            Source->Open();
        }
        Dest->LoadFromDataSet(*Source);
    }
    Dest->First();
    Dest->LogChanges = false;
}

int CopyTableToCDS(TClientDataSet* Dest, TDataSet* Source, bool ShowWait, bool KeepStructure) {
    // Declared before the ControlsOff objects and so destroyed after them: a source opened here is
    // closed again once its controls are back on.
    KeepOpenState open(Source);
    std::unique_ptr<TDataSetProgress> wait;
    if (ShowWait) {
        wait = MakeWait(QStringLiteral("Идет копирование файлов"));
        if (wait) wait->SetMax(Source->RecordCount());
    }
    ControlsOff off1(Dest), off2(Source);
    if (!KeepStructure) {
        Dest->Close();
        Dest->RemoveDynamicFields();
        Dest->FieldDefs.Clear();
        for (int i = 0; i < Source->FieldCount(); ++i) {
            TField* f = Source->Fields(i);
            // Only stored fields get a definition, and in source order. The pairing by position
            // further down depends on that order.
            if (f->FieldKind() != fkData) continue;
            Dest->FieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required);
        }
        Dest->CreateDataSet();
        Dest->LogChanges = false;
    } else if (!Dest->Active()) {
        // With KeepStructure the rows are appended to whatever Dest already holds, so it has to be
        // open beforehand.
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
    int result = 0;
    std::vector<TField*> destData;
    for (int i = 0; i < Dest->FieldCount(); ++i)
        if (Dest->Fields(i)->FieldKind() == fkData) destData.push_back(Dest->Fields(i));
    Source->First();
    while (!Source->Eof()) {
        if (wait) wait->SetPosition(Source->RecNo());
        Dest->Append();
        try {
            int pos = 0;
            for (int i = 0; i < Source->FieldCount(); ++i) {
                TField* sf = Source->Fields(i);
                if (sf->FieldKind() != fkData) continue;
                // A table built above repeats the source's data fields in the same order, so
                // position is enough and saves a lookup per cell. A kept structure may be ordered
                // differently and is matched by name.
                TField* df = KeepStructure ? Dest->FindField(sf->FieldName())
                                           : (pos < int(destData.size()) ? destData[size_t(pos)] : nullptr);
                // The position moves on for every source data field, even one whose value is not
                // stored, or all later fields would shift by one.
                ++pos;
                if (df && df->FieldKind() == fkData && !df->ReadOnly) df->SetValue(sf->Value());
            }
            Dest->Post();
        } catch (...) {
            // A failed assignment or Post leaves the new record pending, so it is dropped before
            // the exception goes on. The rows posted earlier remain.
            if (Dest->State() == dsInsert) Dest->Cancel();
            throw;
        }
        Source->Next();
        result = Source->RecNo() + (Source->Eof() ? 1 : 0);
    }
    Dest->First();
    return Source->RecordCount() == 0 ? 0 : result;
}

int GetCDSRecordCount(TClientDataSet* CDS) {
    // A null or closed dataset counts as empty rather than as an error.
    if (!CDS || !CDS->Active()) return 0;
    TClientDataSet clone;
    // Counting on a clone leaves the cursor and settings of CDS itself untouched.
    clone.CloneCursor(CDS, true);
    return clone.RecordCount();
}

QString CDSToBase64(TDataSet* Source) {
    TClientDataSet tmp;
    // Copying into a temporary in-memory table lets any kind of dataset be encoded. A closed
    // Source is opened by the copy and is not closed here.
    CopyDataSetToCDS(&tmp, Source);
    return QString::fromLatin1(tmp.Data().toBase64());
}

void CDSFromBase64(const QString& Text, TClientDataSet* CDS) {
    QByteArray in = Text.toLatin1();
    // Base64 text is often wrapped into lines, and the strict decoding below would reject the line
    // breaks.
    in.replace("\r", "").replace("\n", "");
    auto decoded = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
    // Text that is not blank but decodes to nothing is also an error. Blank text passes and hands
    // SetData an empty packet.
    if (!decoded || ((*decoded).isEmpty() && !Text.trimmed().isEmpty()))
        throw EDatabaseError(QStringLiteral("Неверный текст Base64 пакета данных"));
    CDS->SetData(*decoded);
}

// ================================================================ utilities

int GetTableFileType(const QString& FileName) {
    // Only the part after the last dot counts, in any letter case, so "data.old.dbf" gives 1. A
    // missing or unlisted extension gives 7. CheckDBFCP relies on 1 meaning dBase.
    QString ext = QFileInfo(FileName).suffix().toUpper();
    if (ext == QLatin1String("DB")) return 0;
    if (ext == QLatin1String("DBF")) return 1;
    if (ext == QLatin1String("TXT")) return 2;
    if (ext == QLatin1String("XLS") || ext == QLatin1String("XLSX")) return 3;
    if (ext == QLatin1String("CSV")) return 4;
    if (ext == QLatin1String("XML")) return 5;
    if (ext == QLatin1String("CDS")) return 6;
    return 7;
}

QString MakeValidFieldName(const QString& Name) {
    QString r = Name;
    // Letters and digits of any script are kept, along with blanks and underscores: "Price,$"
    // becomes "Price__". Trimming affects only the ends, and a blank name comes back empty.
    for (QChar& c : r)
        if (!c.isLetterOrNumber() && c != QLatin1Char(' ') && c != QLatin1Char('_')) c = QLatin1Char('_');
    return r.trimmed();
}

TFieldType FieldTypeByFBTypeName(const QString& TypeName) {
    // The name is matched trimmed and in upper case, so " varying " gives ftString. An unlisted
    // name gives ftUnknown, which the caller has to handle.
    QString t = TypeName.trimmed().toUpper();
    if (t == QLatin1String("SHORT")) return ftSmallint;
    if (t == QLatin1String("LONG")) return ftInteger;
    if (t == QLatin1String("FLOAT") || t == QLatin1String("DOUBLE")) return ftFloat;
    if (t == QLatin1String("DATE")) return ftDate;
    if (t == QLatin1String("TIME")) return ftTime;
    if (t == QLatin1String("TIMESTAMP")) return ftTimeStamp;
    if (t == QLatin1String("TEXT") || t == QLatin1String("VARYING") || t == QLatin1String("CSTRING")) return ftString;
    if (t == QLatin1String("INT64")) return ftLargeint;
    if (t == QLatin1String("BLOB")) return ftBlob;
    return ftUnknown;
}

bool IsZeroValue(const TField* Field) {
    // Null is not zero here, so callers that want to leave out both test IsNull separately.
    if (!Field || Field->IsNull()) return false;
    TFieldType t = Field->DataType();
    if (t == ftBoolean) return !Field->AsBoolean();
    if (IsNumericType(t)) return Field->AsFloat() == 0;
    if (IsDateTimeType(t)) return Field->AsDateTime() == 0;
    // Empty text counts as zero, just like false, 0 and a zero date. Types outside these groups,
    // such as blobs, are never zero.
    if (IsStringType(t)) return Field->AsString().isEmpty();
    return false;
}

bool IsShutDownError(const std::exception* E, bool OnlyByUser) {
    if (!E) return false;
    QString msg;
    // The program's own exceptions carry a QString message, while the text of others is read as
    // UTF-8.
    if (auto* e = dynamic_cast<const Exception*>(E)) msg = e->Message();
    else msg = QString::fromUtf8(E->what());
    if (!msg.contains(QLatin1String("CONNECTION SHUTDOWN"), Qt::CaseInsensitive)) return false;
    // With OnlyByUser both phrases must occur in the message; otherwise the shutdown phrase alone
    // is enough.
    return !OnlyByUser || msg.contains(QLatin1String("KILLED BY DATABASE ADMINISTRATOR"), Qt::CaseInsensitive);
}

TField* AddDataSetField(TDataSet* DataSet, const QString& FieldName, TFieldType FieldType, TFieldKind FieldKind, int Size) {
    // An existing field is returned as it is, whatever its type, size or kind, and the dataset
    // then stays open.
    if (TField* f = DataSet->FindField(FieldName)) return f;
    // Adding a field needs a closed dataset. It is not opened again here, so the caller does that
    // after the last field.
    if (DataSet->Active()) DataSet->Close();
    return DataSet->AddField(FieldName, FieldType, Size, FieldKind);
}

bool CopyFieldStructure(TDataSet* Destination, TDataSet* Source, int Tag, int Flags) {
    bool destWas = Destination->Active();
    // The destination is closed and stays closed on return, while a source opened for the occasion
    // is closed again.
    Destination->Close();
    KeepOpenState open(Source);
    for (int i = 0; i < Source->FieldCount(); ++i) {
        TField* sf = Source->Fields(i);
        if (TField* df = Destination->FindField(sf->FieldName())) {
            // A field that is already there keeps its type and tag and takes over only the size.
            if (df->Size() != sf->Size()) df->SetSize(sf->Size());
            continue;
        }
        TFieldType st = sf->DataType(), nt = st;
        int size = sf->Size();
        // Each bit of Flags allows one type change, and the first match wins, so 4 (time to text)
        // goes before 8 (time to date-time). ReadDataSetToDBF passes 1 + 2 + 8 + 16 + 32 = 59:
        // without bit 4, its times become ftDateTime and its ftCurrency fields ftFloat.
        if ((Flags & 1) && st == ftAutoInc) nt = ftLargeint;
        else if ((Flags & 4) && st == ftTime) { nt = ftString; size = 10; }
        else if ((Flags & 8) && st == ftTime) nt = ftDateTime;
        else if ((Flags & 2) && (st == ftBCD || st == ftFMTBcd || st == ftCurrency)) { nt = ftFloat; size = 0; }
        else if ((Flags & 16) && (st == ftWideString || st == ftFixedWideChar)) nt = ftString;
        else if ((Flags & 32) && st == ftWideMemo) nt = ftMemo;
        // A type without a value class cannot be held as an ordinary value, so its field is
        // created as a blob.
        if (ValueClassOf(nt) == TValueClass::None) nt = ftBlob;
        TField* f = Destination->AddField(sf->FieldName(), nt, size, sf->FieldKind() == fkData ? fkData : sf->FieldKind());
        f->Tag = Tag;
        // Precision and the currency mark are carried over only when the field stays ftBCD; with
        // bit 2 set it has already turned into ftFloat.
        if (nt == ftBCD && st == ftBCD) {
            f->Currency = sf->Currency;
            f->Precision = sf->Precision;
        }
    }
    (void)destWas;  // a closed in-memory table gets its rows again from the caller
    return true;
}

namespace {
// Names lists alternatives, and the first one that exists wins, in the order of the list and not
// of the dataset: for "SUM;TOTAL" the field TOTAL is used only if there is no SUM. A null or
// closed dataset gives null.
TField* FirstField(TDataSet* ds, const QString& names) {
    if (!ds || !ds->Active()) return nullptr;
    for (const QString& n : names.split(QLatin1Char(';')))
        if (TField* f = ds->FindField(n.trimmed())) return f;
    return nullptr;
}
}  // namespace

// This and the four functions below return zero or an empty string when no listed field is found
// or the dataset is closed. A caller cannot tell that from a stored zero.
double FieldAsFloatByName(TDataSet* DataSet, const QString& Names) {
    TField* f = FirstField(DataSet, Names);
    return f ? f->AsFloat() : 0;
}
QString FieldAsStringByName(TDataSet* DataSet, const QString& Names) {
    TField* f = FirstField(DataSet, Names);
    return f ? f->AsString() : QString();
}
TDateTime FieldAsDateTimeByName(TDataSet* DataSet, const QString& Names) {
    TField* f = FirstField(DataSet, Names);
    return f ? f->AsDateTime() : 0;
}
int FieldAsIntegerByName(TDataSet* DataSet, const QString& Names) {
    TField* f = FirstField(DataSet, Names);
    return f ? f->AsInteger() : 0;
}
int64_t FieldAsLargeIntByName(TDataSet* DataSet, const QString& Names) {
    TField* f = FirstField(DataSet, Names);
    return f ? f->AsLargeInt() : 0;
}

// A match leaves the cursor on the found record, while a failed search leaves it at the end; the
// former position is not restored. Both sides are compared in upper case, and an empty Text
// matches the first record.
bool LocateContaining(TDataSet* DataSet, const QString& FieldName, const QString& Text) {
    TField* f = DataSet->FindField(FieldName);
    if (!f) throw EDatabaseError(QStringLiteral("Не найдено поле %1 в таблице (функция LocateContaining)").arg(FieldName));
    ControlsOff off(DataSet);
    QString t = Text.toUpper();
    DataSet->First();
    while (!DataSet->Eof()) {
        if (f->AsString().toUpper().contains(t)) return true;
        DataSet->Next();
    }
    return false;
}

void SetFieldsDisplayFormat(TDataSet* DataSet, const QString& DisplayFormat, const QString& FieldNames, bool UseMasks,
                            bool CaseSensitive) {
    QString list = FieldNames;
    // Both separators are accepted by turning commas into semicolons before the split.
    list.replace(QLatin1Char(','), QLatin1Char(';'));
    QStringList items;
    for (const QString& s : list.split(QLatin1Char(';'))) items << s.trimmed();
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
        TField* f = DataSet->Fields(i);
        // Fields other than numbers and dates are left out even when their name is listed.
        if (!IsNumericType(f->DataType()) && !IsDateTimeType(f->DataType())) continue;
        bool hit = false;
        for (const QString& it : items) {
            if (it.isEmpty()) continue;
            // With UseMasks an item is a pattern with "*" as its wildcard; otherwise it has to
            // equal the whole field name.
            if (UseMasks) hit = StrInTemplate(it, f->FieldName(), CaseSensitive, QLatin1Char('*'));
            else hit = f->FieldName().compare(it, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
            if (hit) break;
        }
        if (hit) f->DisplayFormat = DisplayFormat;
    }
}

std::vector<int64_t> GetFieldValuesInt64(TDataSet* DataSet, const QString& FieldName) {
    std::vector<int64_t> out;
    // This test comes before the field lookup, so a wrong name on a closed or empty dataset gives
    // an empty list, not an exception.
    if (!DataSet->Active() || DataSet->IsEmpty()) return out;
    TField* f = DataSet->FindField(FieldName);
    if (!f) throw EDatabaseError(QStringLiteral("Не найдено поле %1 в данной таблице").arg(FieldName));
    ControlsOff off(DataSet);
    out.reserve(size_t(DataSet->RecordCount()));
    // The values come in the dataset's current order, and the cursor is left at the end.
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) out.push_back(f->AsLargeInt());
    return out;
}

QStringList GetFieldValuesStr(TDataSet* DataSet, const QString& FieldName) {
    QStringList out;
    // As in GetFieldValuesInt64, a closed or empty dataset returns before the name is checked.
    if (!DataSet->Active() || DataSet->IsEmpty()) return out;
    TField* f = DataSet->FindField(FieldName);
    if (!f) throw EDatabaseError(QStringLiteral("Не найдено поле %1 в данной таблице").arg(FieldName));
    ControlsOff off(DataSet);
    out.reserve(DataSet->RecordCount());
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) out << f->AsString();
    return out;
}

Variant ReadDataSetToArray(TDataSet* SourceDataset, bool ColumnsFirst, const QString& Fields) {
    if (!SourceDataset->Active()) SourceDataset->Open();
    // Walking to the end and back lets a source that fetches on demand load its rows before
    // RecordCount sizes the array.
    SourceDataset->Last();
    SourceDataset->First();
    std::vector<TField*> cols;
    // Only ";" separates names here, unlike in DataSetUtilsSplitList, so a comma stays part of a
    // name. An empty list selects every field.
    QStringList names = Fields.split(QRegularExpression(QStringLiteral("[;]")), Qt::SkipEmptyParts);
    if (names.isEmpty())
        for (int i = 0; i < SourceDataset->FieldCount(); ++i) cols.push_back(SourceDataset->Fields(i));
    else
        for (const QString& n : names) cols.push_back(SourceDataset->FieldByName(n.trimmed()));
    int rows = SourceDataset->RecordCount();
    // No rows would make the upper bound -1, so an empty dataset is reported as Null instead of an
    // array.
    if (rows == 0) return Variant::Null();
    int nc = int(cols.size());
    // Bounds are inclusive: 3 fields and 10 rows give 0..2 by 0..9 with ColumnsFirst and 0..9 by
    // 0..2 without.
    Variant arr = ColumnsFirst ? Variant::CreateArray2D(0, nc - 1, 0, rows - 1) : Variant::CreateArray2D(0, rows - 1, 0, nc - 1);
    ControlsOff off(SourceDataset);
    int r = 0;
    // The check against rows keeps the writes inside the array should the walk meet more records
    // than were counted.
    for (SourceDataset->First(); !SourceDataset->Eof() && r < rows; SourceDataset->Next(), ++r)
        for (int c = 0; c < nc; ++c) {
            Variant v = cols[size_t(c)]->Value();
            if (ColumnsFirst) arr.At(c, r) = v;
            else arr.At(r, c) = v;
        }
    return arr;
}

// ================================================================ record copies

void CopyFields(TDataSet* Source, TDataSet* Destination, bool OnlyChanged) {
    if (!Source) throw EDatabaseError(QStringLiteral("SourceDataSet не определен в CopyFields"));
    if (!Destination) throw EDatabaseError(QStringLiteral("DestinationDataSet не определен в CopyFields"));
    if (!Source->Active()) throw EDatabaseError(QStringLiteral("SourceDataSet не активен в CopyFields"));
    if (!Destination->Active()) throw EDatabaseError(QStringLiteral("DestinationDataSet не активен в CopyFields"));
    // Remembers whether the caller had already begun an edit. If so, the record is left unposted
    // at the end and the caller decides about Post or Cancel.
    bool wasEditing = Destination->State() == dsEdit || Destination->State() == dsInsert;
    for (int i = 0; i < Source->FieldCount(); ++i) {
        TField* sf = Source->Fields(i);
        TField* df = Destination->FindField(sf->FieldName());
        if (!df) continue;
        Variant v = sf->Value();
        // Identical also covers two nulls. The next test compares by value and only when neither
        // side is empty, so a change from null to 0 is still copied.
        if (OnlyChanged && df->Value().Identical(v)) continue;
        if (OnlyChanged && !df->IsNull() && !v.IsEmptyOrNull() && df->Value().SameValue(v)) continue;
        // Edit waits for the first field that is really written, so a record without differences
        // is neither edited nor posted.
        if (Destination->State() != dsEdit && Destination->State() != dsInsert) Destination->Edit();
        df->SetValue(v);
    }
    if (!wasEditing && (Destination->State() == dsEdit || Destination->State() == dsInsert)) Destination->Post();
}

void CopyFieldsToArray(TDataSet* Source, std::vector<Variant>& Values) {
    if (!Source) throw EDatabaseError(QStringLiteral("SourceDataSet не определен в CopyFields"));
    if (!Source->Active()) throw EDatabaseError(QStringLiteral("SourceDataSet не открыт в CopyFields"));
    if (Source->IsEmpty()) throw EDatabaseError(QStringLiteral("SourceDataSet пуст в CopyFields"));
    // One value is stored per source field, in field order, because CopyFieldsFromArray matches by
    // position and knows no names.
    Values.clear();
    for (int i = 0; i < Source->FieldCount(); ++i) {
        TField* f = Source->Fields(i);
        // Binary blobs are kept as raw bytes, since their content is not text. Memos take the
        // ordinary path.
        if (IsBlobType(f->DataType()) && !IsMemoType(f->DataType()))
            Values.push_back(f->IsNull() ? Variant::Null() : Variant(f->AsBytes()));
        else
            Values.push_back(f->Value());
    }
}

void CopyFieldsFromArray(const std::vector<Variant>& Values, TDataSet* Destination, bool OnlyChanged) {
    if (!Destination) throw EDatabaseError(QStringLiteral("DestinationDataSet не определен в CopyFields"));
    if (!Destination->Active()) throw EDatabaseError(QStringLiteral("DestinationDataSet не активен в CopyFields"));
    bool wasEditing = Destination->State() == dsEdit || Destination->State() == dsInsert;
    // The shorter side sets the limit: with 5 values and 8 fields, the last 3 fields keep their
    // content.
    int n = std::min(int(Values.size()), Destination->FieldCount());
    for (int i = 0; i < n; ++i) {
        TField* df = Destination->Fields(i);
        // A skipped field still uses up its position, so the values after it stay in line with
        // their fields.
        if (df->ReadOnly || df->FieldKind() != fkData) continue;
        const Variant& v = Values[size_t(i)];
        // The same two tests as in CopyFields: identical values are skipped, and so are equal ones
        // when neither side is empty.
        if (OnlyChanged && (df->Value().Identical(v) || (!df->IsNull() && !v.IsEmptyOrNull() && df->Value().SameValue(v))))
            continue;
        if (Destination->State() != dsEdit && Destination->State() != dsInsert) Destination->Edit();
        df->SetValue(v);
    }
    if (!wasEditing && (Destination->State() == dsEdit || Destination->State() == dsInsert)) Destination->Post();
}

namespace {
// The class of the destination field picks the branch and the class of the source picks the
// conversion. Pairs not named here are left to SetValue. TableAppend filters out null sources
// before it calls this.
void AssignConverted(TField* df, TField* sf) {
    TValueClass dc = ValueClassOf(df->DataType());
    TValueClass sc = ValueClassOf(sf->DataType());
    bool srcText = sc == TValueClass::Text;
    bool srcNum = sc == TValueClass::Int32 || sc == TValueClass::Int64 || sc == TValueClass::Float || sc == TValueClass::Money;
    if (dc == TValueClass::Text) {
        df->SetAsString(sf->AsString());
    } else if (dc == TValueClass::Bool) {
        if (sc == TValueClass::Bool) df->SetAsBoolean(sf->AsBoolean());
        else if (srcText) df->SetAsBoolean(StrToBoolProtected(sf->AsString()));
        else df->SetValue(sf->Value());
    } else if (dc == TValueClass::DateTime) {
        if (sc == TValueClass::DateTime) df->SetAsDateTime(sf->AsDateTime());
        else if (srcText) df->SetAsDateTime(StrToDateTimeProtected(sf->AsString(), 0));
        else df->SetValue(sf->Value());
    } else if (dc == TValueClass::Int32) {
        // With the default rounding mode halves go to the even neighbour, so 2.5 is stored as 2
        // and 3.5 as 4.
        if (srcNum) df->SetAsInteger(int(std::nearbyint(sf->AsFloat())));
        else if (srcText) {
            bool ok = false;
            // The text has to be a whole number that fits an int; anything else, such as "12.5" or
            // an empty string, is stored as 0.
            int v = sf->AsString().trimmed().toInt(&ok);
            df->SetAsInteger(ok ? v : 0);
        } else df->SetValue(sf->Value());
    } else if (dc == TValueClass::Int64) {
        // Integers go over directly because a double holds whole numbers exactly only up to 2^53,
        // and larger keys would change on the way.
        if (sc == TValueClass::Int32 || sc == TValueClass::Int64) df->SetAsLargeInt(sf->AsLargeInt());
        else if (srcNum) df->SetAsLargeInt(int64_t(std::nearbyint(sf->AsFloat())));
        else if (srcText) df->SetAsLargeInt(int64_t(std::nearbyint(StrToFloatProtected(sf->AsString(), 0))));
        else df->SetValue(sf->Value());
    } else if (dc == TValueClass::Float) {
        if (srcNum) df->SetAsFloat(sf->AsFloat());
        else if (srcText) df->SetAsFloat(StrToFloatProtected(sf->AsString(), 0));
        else df->SetValue(sf->Value());
    } else {
        df->SetValue(sf->Value());
    }
}
}  // namespace

void TableAppend(TDataSet* ResultTable, TDataSet* Source, bool p0asNULL, const QString& Fields, bool UseProgress,
                 const QString& KeyFields) {
    try {
        // Objects are destroyed in reverse order, so tables opened here are closed before their
        // controls are switched on again.
        ControlsOff off1(ResultTable), off2(Source);
        KeepOpenState o1(ResultTable), o2(Source);
        std::unique_ptr<TDataSetProgress> wait;
        if (UseProgress) {
            wait = MakeWait(QStringLiteral("Идет сохранение таблицы..."));
            if (wait) wait->SetMax(100);
        }
        // Pairs of source and destination fields.
        std::vector<std::pair<TField*, TField*>> pairs;
        // Without a list, fields pair up by equal names. With one, "CODE=ID" copies source field
        // CODE into ID, and a bare name stands for both sides. A pair with an unknown field is
        // dropped without an error.
        QStringList items = DataSetUtilsSplitList(Fields);
        if (items.isEmpty()) {
            for (int i = 0; i < Source->FieldCount(); ++i)
                if (TField* df = ResultTable->FindField(Source->Fields(i)->FieldName())) pairs.push_back({Source->Fields(i), df});
        } else {
            for (const QString& it : items) {
                int eq = int(it.indexOf(QLatin1Char('=')));
                QString sn = eq < 0 ? it : it.left(eq).trimmed(), dn = eq < 0 ? it : it.mid(eq + 1).trimmed();
                TField* sf = Source->FindField(sn);
                TField* df = ResultTable->FindField(dn);
                if (sf && df) pairs.push_back({sf, df});
            }
        }
        // Key names are used unchanged on both tables, so each must exist in the source and in the
        // result; the renaming in Fields does not apply to them.
        QStringList keys = DataSetUtilsSplitList(KeyFields);
        auto* cds = dynamic_cast<TClientDataSet*>(ResultTable);
        int total = Source->RecordCount();
        for (Source->First(); !Source->Eof(); Source->Next()) {
            if (wait && total > 0) wait->SetPosition(Source->RecNo() * 100 / total);
            bool found = false;
            if (!keys.isEmpty()) {
                // An in-memory table with an index is searched by that index, which spares a scan
                // for every source row. Other tables go through Locate.
                if (cds && cds->IndexFieldCount() > 0) {
                    cds->SetKey();
                    for (const QString& k : keys) cds->FieldByName(k)->SetValue(Source->FieldByName(k)->Value());
                    found = cds->GotoKey();
                } else {
                    std::vector<Variant> kv;
                    for (const QString& k : keys) kv.push_back(Source->FieldByName(k)->Value());
                    // Locate gets a plain value for one key and an array for several.
                    found = ResultTable->Locate(keys.join(QLatin1Char(';')), kv.size() == 1 ? kv[0] : Variant::ArrayOf(kv));
                }
            }
            // A match updates the record that the search made current. Without keys nothing is
            // ever found, so each row is appended.
            if (found) ResultTable->Edit();
            else ResultTable->Append();
            for (auto& [sf, df] : pairs) {
                // The skipped value is not written at all, so in an updated record the old content
                // stays rather than being cleared.
                if (sf->IsNull() || (p0asNULL && IsZeroValue(sf))) continue;
                AssignConverted(df, sf);
            }
            ResultTable->Post();
        }
    } catch (Exception& e) {
        // The message is extended on the caught object itself, and the bare throw passes that same
        // object on with its type intact.
        e.SetMessage(QStringLiteral("Не могу сохранить данные\rСообщение: ") + e.Message());
        throw;
    }
}

void TableAppendFields(TDataSet* Dest, TDataSet* Source, bool p0asNULL, const QString& Mapping) {
    QString items = Mapping;
    // Lets the mapping be written one pair per line: "A=B\r\nC" becomes "A=B;C". The two-character
    // break is replaced first so that no carriage return is left over.
    items.replace(QLatin1String("\r\n"), QLatin1String(";")).replace(QLatin1Char('\n'), QLatin1Char(';'));
    TableAppend(Dest, Source, p0asNULL, items);
}

// ================================================================ text export

namespace {

// Builds the title and one line per record and hands them to writeLine without a line end, which
// the callback adds. The file and string exports differ only in that callback.
void WriteDelimited(TDataSet* DataSet, TStrings* Fields, bool p0AsNull, QString Delimiter, bool ShowDialog,
                    TDataSetProgress* WF, const std::function<void(const QString&)>& writeLine) {
    if (Delimiter.isEmpty()) Delimiter = QStringLiteral("\t");
    std::unique_ptr<TDataSetProgress> own;
    TDataSetProgress* wait = nullptr;
    if (ShowDialog) {
        // A progress object from the caller is used but not owned. One made here belongs to own
        // and disappears with the function.
        if (WF) wait = WF;
        else {
            own = MakeWait(QStringLiteral("Идет копирование"));
            wait = own.get();
        }
    }
    KeepOpenState open(DataSet);
    ControlsOff off(DataSet);
    struct Col { QString field, caption; TField* f; };
    std::vector<Col> cols;
    if (Fields) {
        for (int i = 0; i < Fields->Count(); ++i) {
            Col c;
            SplitColumn(Fields->Strings(i), c.field, c.caption);
            // Three kinds of column result. A known field prints its value, an unknown name prints
            // the name itself as a constant in every row, and an empty name prints a blank cell.
            // "RUB=Currency" without a field RUB thus gives the title Currency and RUB below it.
            c.f = c.field.isEmpty() ? nullptr : DataSet->FindField(c.field);
            cols.push_back(c);
        }
    } else {
        for (int i = 0; i < DataSet->FieldCount(); ++i) {
            TField* f = DataSet->Fields(i);
            cols.push_back({f->FieldName(), f->FieldName(), f});
        }
    }
    QString title;
    for (const Col& c : cols) AddString(title, QuoteValue(CleanText(c.caption), Delimiter), Delimiter);
    // Excel takes a text file that begins with "ID" for a SYLK file and complains on opening it,
    // so the first letter of the title is lowered.
    if (title.startsWith(QLatin1String("ID"))) title[0] = QLatin1Char('i');
    writeLine(title);
    if (wait) wait->SetPosition(0);
    int count = DataSet->RecordCount();
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
        if (wait && count > 0) wait->SetPosition(DataSet->RecNo() * 100 / count);
        QString line;
        // A flag is needed because a line that is still empty may already have cells: null, null
        // and 5 with ";" must give ";;5".
        bool first = true;
        for (const Col& c : cols) {
            if (!first) line += Delimiter;
            first = false;
            if (c.field.isEmpty()) continue;
            if (!c.f) {
                line += QuoteValue(CleanText(c.field), Delimiter);
                continue;
            }
            if (c.f->IsNull() || (p0AsNull && IsZeroValue(c.f))) continue;
            // Empty text is written as a pair of quotes and null as nothing, which keeps the two
            // apart. With p0AsNull empty text has already been left out above.
            if (ValueClassOf(c.f->DataType()) == TValueClass::Text && c.f->AsString().isEmpty()) {
                line += QStringLiteral("\"\"");
                continue;
            }
            line += QuoteValue(CleanText(c.f->AsString()), Delimiter);
        }
        writeLine(line);
    }
}

}  // namespace

void SaveDatasetToTxt(const QString& FileName, TDataSet* Dataset, TStrings* Fields, bool p0AsNull,
                      const QString& Delimiter, bool ShowDialog, TDataSetProgress* WF) {
    QString delim = Delimiter;
    // Without a delimiter the extension decides: ";" for CSV in any letter case, a tab for the
    // rest.
    if (delim.isEmpty())
        delim = QFileInfo(FileName).suffix().compare(QLatin1String("CSV"), Qt::CaseInsensitive) == 0 ? QStringLiteral(";")
                                                                                                       : QStringLiteral("\t");
    // QSaveFile writes to a temporary file and replaces the target only in commit, so an export
    // that throws halfway leaves an existing file as it was.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Не могу создать файл %1: %2").arg(FileName, f.errorString()));
    WriteDelimited(Dataset, Fields, p0AsNull, delim, ShowDialog, WF, [&](const QString& line) {
        QByteArray b = StringToAnsi(line + QStringLiteral("\r\n"));
        // A short write, for instance on a full disk, raises an exception that ends the walk
        // through the dataset.
        if (f.write(b) != b.size()) throw EInOutError(QStringLiteral("Ошибка записи файла %1").arg(FileName));
    });
    if (!f.commit()) throw EInOutError(QStringLiteral("Ошибка записи файла %1: %2").arg(FileName, f.errorString()));
}

void SaveDatasetToTxt1(const QString& FileName, TDataSet* Dataset, const QString& Fields, bool p0AsNull,
                       const QString& Delimiter, bool ShowDialog, TDataSetProgress* WF) {
    TStringList list;
    for (const QString& s : DataSetUtilsSplitList(Fields)) list.Add(s);
    // Blank Fields passes null, which WriteDelimited takes as all fields in dataset order. The
    // list lives on the stack, which is enough because it is used only during the call.
    SaveDatasetToTxt(FileName, Dataset, Fields.trimmed().isEmpty() ? nullptr : &list, p0AsNull, Delimiter, ShowDialog, WF);
}

QString SaveDatasetToString(TDataSet* Dataset, TStrings* Fields, bool p0AsNull, const QString& Delimiter, bool ShowDialog,
                            TDataSetProgress* WF) {
    QString out;
    // The text stays a QString without the ANSI conversion of the file export. There is no file
    // name to judge by, so an empty Delimiter ends up as a tab.
    WriteDelimited(Dataset, Fields, p0AsNull, Delimiter, ShowDialog, WF,
                   [&](const QString& line) { out += line + QStringLiteral("\r\n"); });
    return out;
}

QString SaveDatasetToString1(TDataSet* Dataset, const QString& Fields, bool p0AsNull, const QString& Delimiter,
                             bool ShowDialog, TDataSetProgress* WF) {
    TStringList list;
    for (const QString& s : DataSetUtilsSplitList(Fields)) list.Add(s);
    return SaveDatasetToString(Dataset, Fields.trimmed().isEmpty() ? nullptr : &list, p0AsNull, Delimiter, ShowDialog, WF);
}

void SaveDatasetToExcel1(const QString& FileName, TDataSet* Dataset, const QString& Fields, TDataSetProgress* WF,
                         bool ShowResult, bool p0asNULL, bool UseOle, bool UseOldNativeMethod) {
    QStringList cols = DataSetUtilsSplitList(Fields);
    // An empty list is passed as null, so the callee can tell that no columns were chosen.
    SaveDataSetToExcel(FileName, Dataset, cols.isEmpty() ? nullptr : &cols, WF, ShowResult, p0asNULL, UseOle,
                       UseOldNativeMethod);
}

// ================================================================ text import

namespace {

// present is false when a line was too short to reach the column, which is different from a cell
// that is there but empty.
struct Cell { QString value; bool present; };

std::vector<Cell> SplitCells(const QString& line, QChar delim, bool noCsv) {
    std::vector<Cell> cells;
    QString rest = line;
    QString delims(delim);
    while (!rest.isEmpty()) {
        PositionRecord rec;
        GetNextDelimited(rest, delims, noCsv, rec);
        cells.push_back({rec.Text, true});
        // Position counts from 1, so this is the index of the delimiter after the cell. For "AB;C"
        // the first cell has position 1 and length 2, cut is 2 and "C" remains. The length must be
        // that of the raw text, so quotes are removed later by the callers.
        int cut = rec.Position - 1 + int(rec.Text.size());
        if (cut >= rest.size()) break;
        rest = rest.mid(cut + 1);
        // A delimiter at the end of the line opens one more, empty cell: "A;" gives two cells. An
        // empty line gives none.
        if (rest.isEmpty()) cells.push_back({QString(), true});
    }
    return cells;
}

// Only the end is trimmed, because leading tabs stand for empty cells. With a tab delimiter, "A"
// followed by two tabs shrinks to "A", and the later columns then count as not present.
QString RightTrim(const QString& s) {
    int n = int(s.size());
    while (n > 0 && s[n - 1].isSpace()) --n;
    return s.left(n);
}

}  // namespace

bool ReadTXTList(TDataSet* Destination, const QStringList& SourceData, const TReadTxtOptions& o) {
    QString dl = o.Delimiter;
    // "#" with a number names a character by its code, so "#9" is a tab. Otherwise the first
    // character is taken, and a lone "#" is the delimiter itself.
    if (dl.size() > 1 && dl.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        int code = dl.mid(1).toInt(&ok);
        if (ok) dl = QString(QChar(code));
    }
    QChar delim = dl.isEmpty() ? QLatin1Char('\t') : dl[0];
    auto* dbf = dynamic_cast<TDbf*>(Destination);
    auto* cds = dynamic_cast<TClientDataSet*>(Destination);
    if (!cds)
        throw EDatabaseError(QStringLiteral("Данный класс %1 не может быть использован в процедуре импорта\rОбратитесь в техподдержку")
                                 .arg(Destination->ClassName()));
    // Text that reaches this length goes into a memo field. A dBase character field holds at most
    // 254 characters.
    const int limit = dbf ? 254 : 8000;
    ControlsOff off(Destination);
    // The old structure and rows are given up before the text is examined, so they are gone even
    // when the import finds nothing and returns false.
    Destination->Close();
    Destination->RemoveDynamicFields();
    Destination->FieldDefs.Clear();

    QStringList lines;
    lines.reserve(SourceData.size());
    // Conversion and trimming happen once, before anything is measured, so the sizing pass and the
    // filling pass see the same text.
    for (const QString& l : SourceData) lines << RightTrim(ConversionString(l, ConversionTypes(o.Conversion)));
    auto skipped = [&](const QString& l) { return !o.MissStrings.isEmpty() && l.contains(o.MissStrings); };

    int k = std::max(0, o.MissRows);
    if (!o.MissRowsToString.isEmpty()) {
        // Looks for a line with a cell equal to the given text, ignoring case, and moves the start
        // there so that it can serve as the title. If none is found, the start given by MissRows
        // stays.
        for (int i = k; i < lines.size(); ++i) {
            bool hit = false;
            for (const Cell& c : SplitCells(lines[i], delim, o.NoCSVAlgoritm))
                if (c.value.compare(o.MissRowsToString, Qt::CaseInsensitive) == 0) { hit = true; break; }
            if (hit) { k = i; break; }
        }
    }
    int titleIdx = -1;
    for (int i = k; i < lines.size(); ++i)
        if (!skipped(lines[i])) { titleIdx = i; break; }
    // No usable line, or an empty one in the title's place, ends the import with a warning and not
    // an exception.
    if (titleIdx < 0 || lines[titleIdx].isEmpty()) {
        if (WarningHandler()) WarningHandler()(QStringLiteral("Таблица пуста"));
        return false;
    }
    QStringList wanted = DataSetUtilsSplitList(o.FieldNamesList);
    std::vector<Cell> titles = SplitCells(lines[titleIdx], delim, o.NoCSVAlgoritm);
    std::vector<int> importCols;  // title positions imported, in field order
    struct Def { QString name; int size; bool memo; };
    std::vector<Def> defs;
    for (int c = 0; c < int(titles.size()); ++c) {
        QString t = titles[size_t(c)].value.trimmed();
        if (!wanted.isEmpty()) {
            bool hit = false;
            // A wanted name may be given with or without the quotes it has in the file.
            for (const QString& w : wanted) hit |= DequoteCSVField(t).compare(w, Qt::CaseInsensitive) == 0 || t.compare(w, Qt::CaseInsensitive) == 0;
            if (!hit) continue;
        }
        // A title is cut to 31 characters. Columns without one, or all of them when FieldNames is
        // off, start from "001" and take the next free name.
        QString name = o.FieldNames ? DequoteCSVField(titles[size_t(c)].value).left(31) : QString();
        if (name.isEmpty()) name = QStringLiteral("001");
        auto exists = [&](const QString& n) {
            for (auto& d : defs) if (d.name.compare(n, Qt::CaseInsensitive) == 0) return true;
            return false;
        };
        int guard = 0;
        while (exists(name) && guard++ < 100000) name = NextStr(name, 1, 100, 3);
        name = MakeValidFieldName(name);
        // importCols, defs, run and lens share one index, the number of the imported field, and so
        // do the destination's fields. Pushing to one list without the other would break this.
        importCols.push_back(c);
        defs.push_back({name, 1, false});
    }
    // Sizes. Continuation lines lengthen the record they continue, so their
    // joined text counts too (otherwise it would be cut to the first line's size).
    std::vector<int> run(importCols.size(), 0);
    bool sizedRecord = false;
    // Starts at the title line, so the titles themselves count towards the field sizes as well.
    for (int i = titleIdx; i < lines.size(); ++i) {
        if (lines[i].isEmpty() || skipped(lines[i])) continue;
        std::vector<Cell> cells = SplitCells(lines[i], delim, o.NoCSVAlgoritm);
        // -1 marks a column the line does not reach, as against 0 for an empty cell; only the
        // latter can mark a continuation.
        std::vector<int> lens(importCols.size(), -1);
        for (size_t f = 0; f < importCols.size(); ++f)
            if (size_t(importCols[f]) < cells.size()) lens[f] = int(DequoteCSVField(cells[size_t(importCols[f])].value).size());
        // This has to match the test in the filling pass below, or joined text would not fit the
        // size reserved for it. NullFNum is an index into the imported columns, and 0 switches the
        // joining off.
        bool cont = i > titleIdx && o.NullF && o.NullFNum > 0 && size_t(o.NullFNum) < lens.size() &&
                    lens[size_t(o.NullFNum)] == 0 && sizedRecord;
        for (size_t f = 0; f < importCols.size(); ++f) {
            // The extra 1 is the blank that joins the parts: 10 characters continued by 5 give 10
            // + 1 + 5 = 16, and the field is created with size 17.
            if (cont) run[f] += 1 + std::max(0, lens[f]);
            else run[f] = std::max(0, lens[f]);
            if (lens[f] < 0 && !cont) continue;
            if (run[f] >= limit) defs[f].memo = true;
            else defs[f].size = std::max(defs[f].size, run[f] + 1);
        }
        // A title line is no record, so a line right after it cannot be a continuation. With
        // FieldNames off the first line is data and counts.
        if (i > titleIdx || !o.FieldNames) sizedRecord = true;
    }
    for (auto& d : defs) Destination->FieldDefs.Add(d.name, d.memo ? ftMemo : ftString, d.memo ? 10 : d.size);
    if (dbf) {
        // A relative name without FilePath does not say where the table belongs, so it is replaced
        // by a generated unique one, as is an empty name.
        if (dbf->TableName.isEmpty() || (!QDir::isAbsolutePath(dbf->TableName) && dbf->FilePath.isEmpty())) {
            dbf->FilePath.clear();
            dbf->TableName = GetUniqueFileName1(QString(), QStringLiteral("DEDORAZ"), QStringLiteral("DBF"), ntGUID);
        }
        dbf->TableLevel = 7;
        dbf->CreateTable();
    } else {
        cds->CreateDataSet();
        cds->LogChanges = false;
    }
    TField* stop = o.StopField.isEmpty() ? nullptr : Destination->FindField(o.StopField);
    // The field's index is also its place in values, provided it lies within the imported columns;
    // -1 switches the check off.
    int stopPos = stop && stop->Index() < int(importCols.size()) ? stop->Index() : -1;
    bool hasRecord = false;
    // Without titles in the file, the line that served for counting the columns is itself the
    // first record.
    int start = o.FieldNames ? titleIdx + 1 : titleIdx;
    for (int i = start; i < lines.size(); ++i) {
        if (lines[i].isEmpty() || skipped(lines[i])) continue;
        std::vector<Cell> cells = SplitCells(lines[i], delim, o.NoCSVAlgoritm);
        std::vector<Cell> values;
        for (int c : importCols)
            values.push_back(size_t(c) < cells.size() ? Cell{DequoteCSVField(cells[size_t(c)].value), true} : Cell{QString(), false});
        // The first row whose stop field is missing or empty ends the whole import; later rows are
        // not looked at.
        if (stopPos >= 0 && (!values[size_t(stopPos)].present || values[size_t(stopPos)].value.isEmpty())) break;
        if (o.NullF && o.NullFNum > 0 && size_t(o.NullFNum) < values.size() && values[size_t(o.NullFNum)].present &&
            values[size_t(o.NullFNum)].value.isEmpty() && hasRecord) {
            // The last appended record is still current, so Edit reopens exactly the one being
            // continued.
            Destination->Edit();
            for (size_t f = 0; f < values.size() && int(f) < Destination->FieldCount(); ++f) {
                TField* fld = Destination->Fields(int(f));
                QString old = fld->AsString();
                try {
                    // An empty or missing cell still adds the blank, which is why the sizing pass
                    // counts 1 for it too.
                    fld->SetAsString(old + QLatin1Char(' ') + values[f].value);
                } catch (const Exception&) {
                    // If the longer text is refused, the field gets its former text back and the
                    // import goes on.
                    fld->SetAsString(old);
                }
            }
            Destination->Post();
            continue;
        }
        Destination->Append();
        // A cell the line did not reach is not assigned, whereas an empty one is set to an empty
        // string.
        for (size_t f = 0; f < values.size() && int(f) < Destination->FieldCount(); ++f)
            if (values[f].present) Destination->Fields(int(f))->SetAsString(values[f].value);
        Destination->Post();
        hasRecord = true;
    }
    return Destination->Active();
}

bool ReadTXT(TDataSet* Destination, const QString& SourceFileName, const TReadTxtOptions& Options) {
    QString name = SourceFileName.trimmed();
    // Strips the quotes that surround a pasted path. The length test keeps a single quote from
    // counting as both ends.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) name = name.mid(1, name.size() - 2);
    if (!QFileInfo::exists(name)) throw EFileNotFound(QStringLiteral("Файл не найден"));
    TStringList list;
    list.LoadFromFile(name);
    return ReadTXTList(Destination, list.ToStringList(), Options);
}

// ================================================================ dBase helpers

void ReadDataSetToDBF(TDbf* DestinationDBF, TDataSet* SourceDataSet, bool ClearFields, const QStringList& FieldNames,
                      const std::vector<TFieldType>& FieldTypes, const std::vector<TFieldKind>& FieldKinds,
                      const std::vector<int>& FieldSizes) {
    if (!FieldNames.isEmpty() && FieldTypes.empty())
        throw EDatabaseError(QStringLiteral("В списке типов полей должен быть хотя бы один элемент"));
    DestinationDBF->Close();
    // Without a name the table gets a generated unique one, which the caller can read back from
    // TableName.
    if (DestinationDBF->TableName.isEmpty()) {
        DestinationDBF->FilePath.clear();
        DestinationDBF->TableName = GetUniqueFileName1(QString(), QStringLiteral("DEDORAZ"), QStringLiteral("DBF"), ntGUID);
    }
    DestinationDBF->TableLevel = 7;
    if (ClearFields) {
        DestinationDBF->FieldDefs.Clear();
        DestinationDBF->ClearFields();
    }
    DestinationDBF->SetIndexFieldNames(QString());
    DestinationDBF->SetFiltered(false);
    if (!SourceDataSet->Active()) SourceDataSet->Open();
    // These bits ask for every type change except time to text, so times arrive as date-times.
    CopyFieldStructure(DestinationDBF, SourceDataSet, 0, 1 + 2 + 8 + 16 + 32);
    for (int k = 0; k < FieldNames.size(); ++k)
        AddDataSetField(DestinationDBF, FieldNames[k], Nth(FieldTypes, size_t(k), ftUnknown),
                        Nth(FieldKinds, size_t(k), fkData), Nth(FieldSizes, size_t(k), 0));
    DestinationDBF->CreateTable();
    ControlsOff off(DestinationDBF);
    for (SourceDataSet->First(); !SourceDataSet->Eof(); SourceDataSet->Next()) {
        DestinationDBF->Append();
        for (int i = 0; i < SourceDataSet->FieldCount(); ++i) {
            TField* sf = SourceDataSet->Fields(i);
            TField* df = nullptr;
            // Fields were mostly created in source order, so the one at the same position is tried
            // first, and the search by name runs only when the names differ.
            if (i < DestinationDBF->FieldCount() &&
                DestinationDBF->Fields(i)->FieldName().compare(sf->FieldName(), Qt::CaseInsensitive) == 0)
                df = DestinationDBF->Fields(i);
            else
                df = DestinationDBF->FindField(sf->FieldName());
            if (df && df->FieldKind() == fkData) df->SetValue(sf->Value());
        }
        DestinationDBF->Post();
    }
    DestinationDBF->First();
}

void CheckDBFCP(const QString& TableName, uint8_t CP, bool ChangeAllways) {
    QString name = UnquoteString(TableName.trimmed());
    if (!QFileInfo::exists(name)) throw EFileNotFound(QStringLiteral("Не найден файл ") + name);
    if (GetTableFileType(name) != 1) throw EDatabaseError(QStringLiteral("Неподходящий источник данных"));
    QFile f(name);
    if (!f.open(QIODevice::ReadWrite)) throw EInOutError(QStringLiteral("Не могу открыть файл %1: %2").arg(name, f.errorString()));
    // The code page mark of a dBase file is the header byte at offset 29, so 30 bytes are enough.
    // A shorter file cannot be a table.
    QByteArray head = f.read(30);
    if (head.size() < 30) throw EDatabaseError(QStringLiteral("Неподходящий источник данных"));
    // A file that starts with another version byte is left unchanged, and the caller gets no
    // error.
    if (uchar(head[0]) != 3) return;
    // A mark that is already set is kept unless ChangeAllways is given. Only this one byte is
    // rewritten, so the records themselves are not converted.
    if (uchar(head[29]) == 0 || ChangeAllways) {
        char b = char(CP);
        if (!f.seek(29) || f.write(&b, 1) != 1) throw EInOutError(QStringLiteral("Ошибка записи файла %1").arg(name));
    }
}

bool DeleteDBF(TDbf* DBF) {
    try {
        ControlsOff off(DBF);
        // The table must let go of its files first, since Windows refuses to delete a file that is
        // held open.
        DBF->Close();
        bool result = false;
        if (!DBF->TableName.isEmpty()) {
            QFileInfo fi(DBF->FileName());
            // The mask takes every file with the same base name, whatever its extension: for
            // data.dbf that covers memo and index files, but also a data.txt beside them.
            result = DeleteFilesByMask(IncludeTrailingPathDelimiter(fi.absolutePath()) + fi.completeBaseName() + QStringLiteral(".*"));
        }
        DBF->FieldDefs.Clear();
        DBF->ClearFields();
        DBF->IndexDefs.clear();
        return result;
    } catch (...) {
        // Any failure, including one while closing, is reported only as false.
        return false;
    }
}

bool DeleteDbfTable(TDbf* DBF) { return DeleteDBF(DBF); }

bool DeleteTableFiles(const QString& FileName) {
    // A blank name would give a mask without a base name, so it is refused before the mask is
    // built.
    if (FileName.trimmed().isEmpty()) return false;
    QFileInfo fi(FileName);
    return DeleteFilesByMask(IncludeTrailingPathDelimiter(fi.absolutePath()) + fi.completeBaseName() + QStringLiteral(".*"));
}

QString GetDbfFileName(TDbf* DBF) { return DBF->FileName(); }

QString RecNoText(const TDataSet& DS)
{
    // A closed dataset gives "0 / 0", and a negative record number is shown as 0. On record 3 of
    // 10 the text is "3 / 10".
    const int count = DS.Active() ? DS.RecordCount() : 0;
    const int no = count > 0 ? std::max(DS.RecNo(), 0) : 0;
    return QStringLiteral("%1 / %2").arg(no).arg(count);
}
