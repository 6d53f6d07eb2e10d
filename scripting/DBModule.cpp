// The database module of scripts (TcallmethodclassDB): table files read into
// client datasets (the window "Прием файла" or stored variants), the
// field-mapping copy, datasets written to Excel, delimited text or a
// string, read into arrays, other datasets and dBase tables.
#include "scripting/CoreModules.h"
#include "scripting/DataScriptModules.h"
#include "scripting/ProgramObjects.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/ExcelImport.h"
#include "core/StringList.h"
#include "core/TableReader.h"
#include "core/Wait.h"
#include "core/XlsxExport.h"
#include "scripting/ScriptingHelpers.h"

namespace {

using H = TfsMethodHelper;

const QString kDBModuleCategory = QStringLiteral("DB /Kelmor");

// Shared by the READTABLE pair and READTABLEFROMPARAMS, so both report a missing reader with the
// same text.
QString NoReaderText() { return QStringLiteral("Чтение таблиц недоступно: модуль приёма файлов не подключён"); }

// The fallback applies to an argument that is missing, Empty or Null; an explicit False is kept
// even where def is true.
bool B(H& h, int i, bool def = false) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToBool() : def; }
// Follows the same fallback rule as B. The value is read as 64 bits and then narrowed to int, so
// numbers outside the int range do not survive.
int DBModuleI(H& h, int i, int def = 0) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? int(h.GetVParam(i).ToInt64()) : def; }
// Unlike B and DBModuleI, a Null argument does not take the default here but goes through
// ParamStr. An empty string is not Empty either, so a script that passes '' as delimiter gets ''
// and not the tab default.
QString DBModuleS(H& h, int i, const QString& def = QString()) { return i < h.Count() && !h.GetVParam(i).IsEmpty() ? h.ParamStr(i) : def; }

// Gives null both for a missing argument and for an object of another class, so callers cannot
// tell the two apart. Used directly for optional lists; required objects go through Need.
template <class T>
T* Obj(H& h, int i)
{
    return i < h.Count() ? dynamic_cast<T*>(h.ParamObject(i)) : nullptr;
}
// For required objects: a missing one and one of the wrong class raise the same script error. The
// message counts parameters from 1, so index 0 is reported as "Параметр 1".
template <class T>
T& Need(H& h, int i)
{
    T* o = Obj<T>(h, i);
    if (!o) throw EScriptError(QStringLiteral("Параметр %1: не задан объект").arg(i + 1));
    return *o;
}


// The progress of the dataset helpers shown in a script's wait window.
class TWaitProgress : public TDataSetProgress {
public:
    // A null window is accepted: each method tests m_w first, so the dataset helpers can report
    // progress without knowing whether the script passed a window.
    explicit TWaitProgress(TMyWait* w) : m_w(w) {}
    void SetMax(int max) override
    {
        if (m_w) m_w->SetProgressBounds(0, max);
    }
    void SetPosition(int pos) override
    {
        if (!m_w) return;
        m_w->SetProgressBarPosition(pos);
        // The stop check runs on position reports only, not in SetMax or SetText, so how often a
        // helper reports its position decides how soon a stop is noticed.
        m_w->CheckStopAbort();
    }
    void SetText(const QString& text) override
    {
        if (m_w) m_w->SetText(text);
    }

private:
    // QPointer turns null when the window is destroyed, so later progress reports are dropped
    // instead of reaching a dead object.
    QPointer<TMyWait> m_w;
};

// Copies the strings, so the result does not depend on the script's list afterwards. A null list
// gives an empty result; a caller that must tell "no list" from "empty list" has to test the
// pointer itself, as SAVEDATASETTOEXCEL does.
QStringList FieldList(TStrings* list)
{
    QStringList out;
    if (list)
        for (int i = 0; i < list->Count(); ++i) out << list->Strings(i);
    return out;
}

// READTXT and READTXTLIST differ only in argument 1, the file name or the list, so both take their
// options from index 2 on. With three arguments in h, the third being ';', Delimiter is ';',
// FieldNames true, NullFNum 1 and MissRows 0.
TReadTxtOptions TxtOptions(H& h)
{
    TReadTxtOptions o;
    o.Delimiter = DBModuleS(h, 2, QStringLiteral("\t"));
    o.FieldNames = B(h, 3, true);
    o.MissStrings = DBModuleS(h, 4);
    o.Conversion = DBModuleI(h, 5, 1);
    o.NullF = B(h, 6);
    // The fallback is 1 here but 0 in READTABLEFROMPARAMS, as in the two declarations, so the
    // blocks cannot simply be merged.
    o.NullFNum = DBModuleI(h, 7, 1);
    o.NoCSVAlgoritm = B(h, 8);
    o.MissRows = DBModuleI(h, 9);
    o.MissRowsToString = DBModuleS(h, 10);
    o.StopField = DBModuleS(h, 11);
    o.FieldNamesList = DBModuleS(h, 12);
    return o;
}

// The one handler behind every row of kDBModuleFunctions. It selects the branch by name, compared
// in upper case, and reads arguments by zero-based index. A new function needs both a table row
// and a branch here: with the row alone, a call falls through to the end and quietly returns Null.
Variant DBModuleCall(TObject* inst, TfsClassVariable* cls, const QString& n, H& h)
{
    // These are free routines, so a call that comes with an instance or a class is not handled.
    if (inst || cls) return Variant::Null();
    if (n == QLatin1String("READTABLE") || n == QLatin1String("READTABLE1")) {
        TClientDataSet& cds = Need<TClientDataSet>(h, 0);
        // Both the dialog hook and the table reader must be present, and this is tested before the
        // window opens.
        if (!TableScriptHooks().ReadTableDialog || !TableReaderInstalled()) throw Exception(NoReaderText());
        // ReadTable opens the window with no preset: its sixth argument is not read.
        QString variant = n == QLatin1String("READTABLE1") ? DBModuleS(h, 5) : QString();
        const bool ok = TableScriptHooks().ReadTableDialog(&cds, DBModuleS(h, 1), DBModuleS(h, 2), DBModuleS(h, 3), DBModuleS(h, 4), variant);
        // Only ReadTable1 declares this parameter as var. The name is written back on success
        // alone, so after a False result the script's variable still holds what it had.
        if (n == QLatin1String("READTABLE1") && ok) h.SetVParam(5, Variant(variant));
        return Variant(ok);
    }
    if (n == QLatin1String("READTABLEFROMPARAMS")) {
        TClientDataSet& cds = Need<TClientDataSet>(h, 0);
        // No window is involved in this branch, so the reader is enough and the dialog hook is not
        // tested.
        if (!TableReaderInstalled()) throw Exception(NoReaderText());
        // Arguments 1 and 2, the file name and the stored variant, go straight to the reader; 3 to
        // 18 fill the settings in declaration order. Inserting a parameter in the declaration
        // shifts each index after it.
        TReadTableSettings st;
        st.IDFieldName = DBModuleS(h, 3);
        st.DopFieldName = DBModuleS(h, 4);
        st.Driver = DBModuleI(h, 5);
        st.Decode = DBModuleI(h, 6);
        st.DecodeDBF = DBModuleI(h, 7);
        st.NoHeader = B(h, 8);
        st.MissRows = DBModuleI(h, 9);
        st.MissRowsToString = DBModuleS(h, 10);
        st.CheckTab = B(h, 11);
        st.Delimiter = DBModuleS(h, 12);
        st.NoCSVAlgoritm = B(h, 13);
        st.NullF = B(h, 14);
        st.NullFNum = DBModuleI(h, 15);
        st.NoString = DBModuleS(h, 16);
        st.StopField = DBModuleS(h, 17);
        st.UseFormatCells = DBModuleI(h, 18);
        return Variant(ReadTableByVariant(&cds, DBModuleS(h, 1), DBModuleS(h, 2), st));
    }
    if (n == QLatin1String("COPYTAB2TAB")) {
        TDataSet& src = Need<TDataSet>(h, 0);
        // The destination is declared as TComponent and need not be a dataset, so it is taken as a
        // plain object and only tested for null; Need with TDataSet would turn other components
        // away.
        TObject* dest = h.ParamObject(1);
        if (!dest) throw EScriptError(QStringLiteral("Параметр 2: не задан объект"));
        if (!TableScriptHooks().CopyTab2Tab) throw Exception(QStringLiteral("Копирование таблиц недоступно"));
        QString variant = DBModuleS(h, 4);
        const bool ok = TableScriptHooks().CopyTab2Tab(&src, dest, FieldList(Obj<TStrings>(h, 2)), B(h, 3), variant);
        // Written back whatever the result, unlike READTABLE1, so a script sees the hook's value
        // even when the copy returned False.
        h.SetVParam(4, Variant(variant));
        return Variant(ok);
    }
    if (n == QLatin1String("SAVEDATASETTOEXCEL") || n == QLatin1String("SAVEDATASETTOEXCEL1")) {
        TDataSet& ds = Need<TDataSet>(h, 1);
        // Lives on the stack until the branch ends, which covers the export call that receives its
        // address. The window's index differs by function: 3 here, 6 for text files, 5 for
        // strings.
        TWaitProgress wf(ScriptingWaitArg(h, 3));
        // UseOldNativeMethod (the eighth argument) is not read.
        if (n == QLatin1String("SAVEDATASETTOEXCEL")) {
            // The pointer is kept beside the copied list because the export gets a null pointer
            // when no list was given, while a list without entries is passed on as an empty one.
            TStrings* fields = Obj<TStrings>(h, 2);
            const QStringList list = FieldList(fields);
            SaveDataSetToExcel(h.ParamStr(0), &ds, fields ? &list : nullptr, &wf, B(h, 4), B(h, 5), B(h, 6));
        } else
            SaveDatasetToExcel1(h.ParamStr(0), &ds, DBModuleS(h, 2), &wf, B(h, 4), B(h, 5), B(h, 6));
        return Variant::Null();
    }
    if (n == QLatin1String("SAVEDATASETTOTXT") || n == QLatin1String("SAVEDATASETTOTXT1")) {
        TDataSet& ds = Need<TDataSet>(h, 1);
        TWaitProgress wf(ScriptingWaitArg(h, 6));
        // The plain name takes the fields as a TStrings object, which may be null, and the name
        // ending in 1 takes them as a string; the other arguments sit at the same places.
        if (n == QLatin1String("SAVEDATASETTOTXT"))
            SaveDatasetToTxt(h.ParamStr(0), &ds, Obj<TStrings>(h, 2), B(h, 3), DBModuleS(h, 4), B(h, 5), &wf);
        else
            SaveDatasetToTxt1(h.ParamStr(0), &ds, DBModuleS(h, 2), B(h, 3), DBModuleS(h, 4), B(h, 5), &wf);
        return Variant::Null();
    }
    if (n == QLatin1String("SAVEDATASETTOSTRING") || n == QLatin1String("SAVEDATASETTOSTRING1")) {
        TDataSet& ds = Need<TDataSet>(h, 0);
        TWaitProgress wf(ScriptingWaitArg(h, 5));
        // With no file name the dataset is argument 0, so each index is one lower than in the text
        // file branch. The p0AsNull fallback is true here and false there, following the
        // declarations.
        if (n == QLatin1String("SAVEDATASETTOSTRING"))
            return Variant(SaveDatasetToString(&ds, Obj<TStrings>(h, 1), B(h, 2, true), DBModuleS(h, 3), B(h, 4), &wf));
        return Variant(SaveDatasetToString1(&ds, DBModuleS(h, 1), B(h, 2, true), DBModuleS(h, 3), B(h, 4), &wf));
    }
    if (n == QLatin1String("READDATASETTOARRAY")) return ReadDataSetToArray(&Need<TDataSet>(h, 0), B(h, 1, true), DBModuleS(h, 2));
    // The destination comes first and must be a client dataset, while the source may be any
    // TDataSet.
    if (n == QLatin1String("READDATASET")) {
        // UseGetRecords is read and has no effect: every row is copied.
        CopyDataSetToCDS(&Need<TClientDataSet>(h, 0), &Need<TDataSet>(h, 1));
        return Variant::Null();
    }
    if (n == QLatin1String("TABLEAPPEND")) {
        // Destination first, then source. C++ leaves the evaluation order of arguments open, so
        // when both objects are missing the error may name either parameter.
        TableAppend(&Need<TDataSet>(h, 0), &Need<TDataSet>(h, 1), B(h, 2), DBModuleS(h, 3), B(h, 4), DBModuleS(h, 5));
        return Variant::Null();
    }
    if (n == QLatin1String("READTXT")) return Variant(ReadTXT(&Need<TDataSet>(h, 0), h.ParamStr(1), TxtOptions(h)));
    // The source lines are required here, hence Need rather than Obj: a missing list raises an
    // error instead of being read as an empty table.
    if (n == QLatin1String("READTXTLIST")) return Variant(ReadTXTList(&Need<TDataSet>(h, 0), FieldList(&Need<TStrings>(h, 1)), TxtOptions(h)));
    // The wait window is handed over directly, not wrapped in TWaitProgress as in the export
    // branches. The cell format arrives as an integer and is cast to the enumeration; a missing
    // one becomes 0.
    if (n == QLatin1String("READXLS"))
        return Variant(ReadXLS(&Need<TDataSet>(h, 0), h.ParamStr(1), B(h, 2), B(h, 3, true), DBModuleI(h, 4), B(h, 5), DBModuleS(h, 6), DBModuleS(h, 7), B(h, 8, true),
                               ScriptingWaitArg(h, 9), B(h, 10), TXLSFormatCells(DBModuleI(h, 11)), DBModuleS(h, 12), DBModuleS(h, 13)));
    if (n == QLatin1String("READDATASETTODBF")) {
        // Needs a TDbf object as destination; another kind of dataset raises the error for
        // parameter 1.
        ReadDataSetToDBF(&Need<TDbf>(h, 0), &Need<TDataSet>(h, 1), B(h, 2));
        return Variant::Null();
    }
    if (n == QLatin1String("DELETEDBF")) return Variant(DeleteDBF(&Need<TDbf>(h, 0)));
    return Variant::Null();
}

// Each row is a declaration and its description. The parameter order is a contract with the
// indexes in DBModuleCall: WF is the seventh parameter of SaveDatasetToTxt and is read there at
// index 6. Defaults written here also have fallbacks in the handler, so change both together.
const char* const kDBModuleFunctions[][2] = {
    {"function ReadTable(pCDS :TClientDataset; const pFileName: string = ''; const pIDFieldName: string = ''; const pDopFieldName :string = '';const SessionVarName :string=''; const StoredVariantName :string = ''): boolean",
     "Читать таблицу из другого датасета"},
    {"function ReadTable1(pCDS :TClientDataset; const pFileName: string; const pIDFieldName: string; const pDopFieldName :string;const SessionVarName :string; var StoredVariantName :string): boolean",
     "Читать таблицу из другого датасета (с указанием предустановки)"},
    {"function ReadTableFromParams(pCDS :TclientDataset; pFilename :string; StoredVariantName :string; pIDFieldName :string = ''; pDopFieldName :string = ''; pDriver :integer = 0; pDecode :integer = 0; pDecodeDBF : integer = 0; pNoHeader :boolean = false; pMissRows :integer = 0; pMissRowsToString :string = ''; pCheckTab :boolean = false; pDelimiter :string = '';  pNoCSVAlgoritm :boolean = false; pNullF :boolean = false; pNullFNum :integer = 0; pNoString :string = ''; pStopField :string = ''; UseFormatCells :TXLSFormatCells = xfcDefault) :boolean",
     "Читать таблицу из другого датасета без диалога с указанием предустановки, либо параметров. Если предустановка указана, то параметры инициализируются из нее"},
    {"function CopyTab2Tab(pSource: TDataSet; pDestination: TComponent;Mappings :TStrings; ClearBefore :Boolean;  var StoredVariant :string): boolean",
     "Copy table with mapping dialog "},
    {"procedure SaveDatasetToExcel(FileName: string; Dataset: TDataSet; Fields :TStrings = nil; WF: TMyWait = nil; ShowResult :boolean = false; p0asNULL :boolean = False; UseOle :Boolean = false; UseOldNativeMethod :boolean = false)",
     "Сохранить датасет в excel-файле с указанным именем"},
    {"procedure SaveDatasetToExcel1(FileName: string; Dataset: TDataSet; Fields :string; WF: TMyWait = nil; ShowResult :boolean = false; p0asNULL :boolean = False; UseOle :Boolean = false; UseOldNativeMethod :boolean = false)",
     "Сохранить датасет в excel-файле с указанным именем"},
    {"procedure SaveDatasetToTxt(FileName: string; Dataset: TDataSet; Fields :TStrings = nil; p0AsNull: Boolean = false; Delimiter :string=''; ShowDialog :Boolean = False; WF :TMyWait = nil)",
     "Функция сохраняет любой TDataset в текстовый файл."},
    {"procedure SaveDatasetToTxt1(FileName: string; Dataset: TDataSet; Fields :string; p0AsNull: Boolean = false; Delimiter :string=''; ShowDialog :Boolean = False; WF :TMyWait = nil)",
     "Функция сохраняет любой TDataset в текстовый файл."},
    {"function SaveDatasetToString(Dataset: TDataSet; Fields :TStrings = nil; p0AsNull: Boolean = true; Delimiter :string=''; ShowDialog :Boolean = False; WF :TMyWait = nil) :string",
     "Функция сохраняет любой TDataset в строку (строки разделены разделителями, поля-  табуляцией)."},
    {"function SaveDatasetToString1(Dataset: TDataSet; Fields :string; p0AsNull: Boolean = true; Delimiter :string=''; ShowDialog :Boolean = False; WF :TMyWait = nil) :string",
     "Функция сохраняет любой TDataset в строку (строки разделены разделителями, поля-  табуляцией)."},
    {"function ReadDataSetToArray(SourceDataset :TDataSet;ColumnsFirst :Boolean=true;  const Fields :string = '') :Variant",
     "Функция считывает любой TDataset в вариантный массив данных."},
    {"procedure ReadDataSet(DestinationCDS :TClientDataSet; SourceDataSet :TDataSet; UseGetRecords :boolean = false)",
     "Пересоздать клиентский датасет по полям другого датасета и скопировать в него все строки"},
    {"procedure TableAppend(ResultTable: Tdataset; Source: TDataSet; p0asNULL: boolean = False; Fields: string=''; UseProgress :Boolean =false; KeyFields: string='')",
     "Функция сохраняет любой TDataset в другой, используя добавление."},
    {"function ReadTXT(const Destination :TDataset;\r\nconst SourceFileName: string;\r\nconst Delimiter: string = #09; const FieldNames: boolean = True;\r\nconst MissStrings: string = '';\r\nconst Conversion: ConversionTypes = ctNone;\r\nconst NullF: Boolean = false;\r\nconst NullFNum: Integer = 1;\r\nconst NoCSVAlgoritm: boolean = false;\r\nconst MissRows: integer = 0;\r\nconst MissRowsToString :string = '';\r\nconst StopField :string = '';\r\nconst FieldNames: string = ''): boolean",
     "Читаем таблицу из текста"},
    {"function ReadTXTList(const Destination :TDataset;\r\nconst SourceData: TStrings;\r\nconst Delimiter: string = #09;\r\nconst FieldNames: boolean = True;\r\nconst MissStrings: string = '';\r\nconst Conversion: ConversionTypes = ctNone;\r\nconst NullF: Boolean = false;\r\nconst NullFNum: Integer = 1;\r\nconst NoCSVAlgoritm: boolean = false;\r\nconst MissRows: integer = 0;\r\nconst MissRowsToString :string = '';\r\nconst StopField :string = '';\r\nconst FieldNames: string = ''): boolean",
     "Читаем таблицу из списка строк"},
    {"function ReadXLS(const Destination :TDataset;\r\nconst SourceFileName: string;\r\nUseOLE :Boolean = false;\r\nUseFirstRowAsFieldNames :Boolean = true;\r\nMissRows :integer = 0;\r\nUseOLDMethodForOLE :boolean = false;\r\nconst MissRowsToString :string = '';\r\nconst StopField :string = '';\r\nShowWait :boolean = true;\r\nWaitForm :TmyWait = nil;\r\nCanStop :boolean = false;\r\nUseFormatCells :TXLSFormatCells = xfcDefault;\r\nSheetName :string = '';\r\nconst FieldNames: string = ''): boolean",
     "Читаем таблицу из Excel"},
    {"procedure ReadDataSetToDBF(DestinationDBF :TDBF; SourceDataSet :TDataSet; ClearFields :boolean = true)", "Читаем таблицу из DataSEt в DBF"},
    {"function DeleteDBF(DBF :TDBF) :boolean", "Удалить DBF"},
};

class TcallmethodclassDB : public TfsRTTIModule {
public:
    // All the work happens during construction and nothing is stored in the object, so it may be
    // destroyed once the declarations are on the script.
    explicit TcallmethodclassDB(TfsScript* s) : TfsRTTIModule(s)
    {
        // Both enumerations come before the functions because the declarations of
        // ReadTableFromParams, ReadXLS, ReadTXT and ReadTXTList name them, also in default values.
        // The test avoids adding the type twice when the script already has it.
        if (!s->HasType(QStringLiteral("TXLSFormatCells"))) s->AddEnum(QStringLiteral("TXLSFormatCells"), QStringLiteral("xfcDefault,xfcNoFormat,xfcFormat"));
        RegisterConversionTypes(s);
        // Every row gets the same handler, so the routine name passed to DBModuleCall is what
        // tells the functions apart.
        for (const auto& f : kDBModuleFunctions) s->AddMethod(QString::fromUtf8(f[0]), DBModuleCall, kDBModuleCategory, QString::fromUtf8(f[1]));
    }
};

}  // namespace

// The caller takes ownership of the returned module; AddCoreScriptModules, for one, deletes it at
// once.
TfsRTTIModule* CreateDBScriptModule(TfsScript* script) { return new TcallmethodclassDB(script); }
