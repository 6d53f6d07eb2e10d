// The desktop-table module of scripts (TcallmethodclassBDE): Paradox and
// dBase tables by alias or folder, the session, table copies, locks,
// restructuring and index checks; the classes TSession, TDBDataSet and
// TTable. SQL over desktop tables is not available: those functions raise
// what the core raises.
#include "scripting/AddToSTD.h"
#include "scripting/DataScriptModules.h"
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/DesktopTables.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include <QFileInfo>
#include "scripting/ScriptingHelpers.h"

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Passed with every AddMethod call below, so the module's functions share one category.
const QString kBDEModuleCategory = QStringLiteral("BDE /Kelmor");

// The TableType property keeps the script's value as a plain int, so the order here has to agree
// with the names given to AddEnum in AddClasses.
enum TTableType { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };

// Scripts' TTable: a client dataset holding the rows of a desktop table
// while it is open; what the script writes reaches the table's files when
// it closes, refreshes or is flushed, in one rewrite.
class TScriptTable : public TClientDataSet, public IScriptTable {
public:
    // Closing may write the rows to the files and can therefore raise. An exception leaving a
    // destructor would end the program, so it stops here; a script that has to see such an error
    // closes the table itself first.
    ~TScriptTable() override
    {
        try {
            CloseTable();
        } catch (...) {
        }
    }
    QString ClassName() const override { return QStringLiteral("TTable"); }
    // Both are read when a table object is created, in OpenTable or in Table() for a closed table.
    // The property setter refuses to change them while the table is open, so they keep naming the
    // files behind m_table.
    QString DatabaseName, TableName;
    int TableType = ttDefault;
    bool Exclusive = false;

    // Opens the core's table object and copies its rows into this dataset, which is what the
    // script then works on. The object stays in the local t until the open and the lock have both
    // succeeded, so a failure at either leaves m_table empty and the table still counts as closed.
    void OpenTable()
    {
        if (Active()) return;
        QString name = TableName.trimmed();
        if (name.isEmpty()) throw EDatabaseError(QStringLiteral("Не указано имя таблицы"));
        // A name without a suffix gets one from the table type: "orders" with ttDBase becomes
        // "orders.DBF", while "orders.db" stays as written. For ttDefault and ttASCII the bare
        // name goes on to CreateDesktopTable.
        if (QFileInfo(name).suffix().isEmpty()) {
            if (TableType == ttDBase || TableType == ttFoxPro) name += QStringLiteral(".DBF");
            else if (TableType == ttParadox) name += QStringLiteral(".DB");
        }
        std::unique_ptr<TClientDataSet> t = CreateDesktopTable(name, DatabaseName);
        if (!t) throw EDatabaseError(QStringLiteral("Не знаю способов открыть таблицу указанного формата: %1").arg(name));
        // The level a script set while the table was closed is applied here, before the open; 0
        // means that none was set.
        if (m_level > 0) ChangeLevel(t.get(), m_level);
        t->Open();
        // 20 is the same timeout that BDELockTable declares as its default for scripts. When the
        // lock is refused, the exception destroys t, so nothing of the attempt remains.
        if (Exclusive && !BDELockTable(t.get(), 20, true)) throw EDatabaseError(QStringLiteral("Таблица %1 занята другой программой").arg(name));
        m_locked = Exclusive;
        m_table = std::move(t);
        // Fields and definitions of an earlier opening are dropped before the load, since
        // TableName may have been changed in between and the new table may have other columns.
        ClearFields();
        FieldDefs.Clear();
        LoadFromDataSet(*m_table);
        // Cleared after the load and not before it, so that a load passing through RowWritten
        // can't leave an untouched table marked as changed and have its files rewritten on close.
        m_dirty = false;
    }
    // Undoes OpenTable in a fixed order: pending row, rewrite, unlock, close. If posting or
    // writing raises, m_table, the lock and the dirty mark are still in place, so the script keeps
    // its rows and can close again.
    void CloseTable()
    {
        // Without a table object there are no files to write; just the dataset itself is closed.
        if (!m_table) {
            Close();
            return;
        }
        // A row still in edit hasn't passed through RowWritten yet, so without this Post the Flush
        // below could find nothing dirty and the row would be lost.
        if (State() == dsEdit || State() == dsInsert) Post();
        Flush();
        // Has to come before m_table is closed and released, because the lock is held on that
        // object.
        if (m_locked) BDEUnlockTable(m_table.get());
        m_locked = false;
        m_table->Close();
        m_table.reset();
        Close();
    }
    // Writes all rows of this dataset over the table in one go, and does nothing when closed or
    // unchanged. The table object is opened again afterwards for whoever gets it from Table(). The
    // mark is cleared last, so a failed write is tried again at the next flush. A row still in
    // edit is not posted here; a caller that needs it posts first, as CloseTable does.
    void Flush()
    {
        if (!m_table || !m_dirty) return;
        SaveClientDataSetToTable(m_table.get(), this);
        m_table->Open();
        m_dirty = false;
    }
    // The table object for the core's routines, with the script's changes written.
    TClientDataSet* Table()
    {
        // The object is kept in m_closed so that the plain pointer returned outlives this call.
        // The next call on a closed table replaces it, so callers use the pointer at once and
        // don't store it.
        if (!m_table) {
            // Closed: an object over the files, not opened.
            m_closed = CreateDesktopTable(TableName, DatabaseName);
            if (!m_closed) throw EDatabaseError(QStringLiteral("Не знаю способов открыть таблицу указанного формата: %1").arg(TableName));
            return m_closed.get();
        }
        // The core's routines work on the files, so the script's rows have to be there before the
        // object is handed out.
        Flush();
        return m_table.get();
    }

    // An open table answers with the level of its own object. When closed, both casts of the null
    // pointer give null and the level the script asked for is returned, 0 when it asked for none.
    int TableLevel() const override
    {
        if (auto* px = dynamic_cast<TParadoxTable*>(m_table.get())) return px->TableLevel;
        if (auto* dbf = dynamic_cast<TDbf*>(m_table.get())) return dbf->TableLevel;
        return m_level;
    }
    // The level is remembered in any case, so a closed table gets it at the next OpenTable. On an
    // open one Table() writes the script's changes first, and the level is then changed on files
    // that already hold them.
    void SetTableLevel(int Level) override
    {
        m_level = Level;
        if (m_table) ChangeLevel(Table(), Level);
    }
    // Reads the rows from the files again. The script's changes are written first, because the
    // load replaces the rows held here.
    void RefreshTable() override
    {
        if (!m_table) return;
        // Taken before the reload, which replaces the rows this number refers to.
        const int rec = RecNo();
        Flush();
        m_table->Close();
        m_table->Open();
        ClearFields();
        FieldDefs.Clear();
        LoadFromDataSet(*m_table);
        // The old position is restored if it still exists: with row 7 current and 5 rows after the
        // reload, the cursor stays where the load left it.
        if (rec > 0 && rec <= RecordCount()) SetRecNo(rec);
    }

protected:
    // The row events only set the mark and leave the writing to Flush, so a script that posts a
    // thousand rows causes one rewrite and not a thousand.
    void RowWritten(uint32_t, bool) override { m_dirty = true; }
    void RowDeleting(uint32_t) override { m_dirty = true; }

private:
    // m_table is set exactly while OpenTable's table object is held, and the methods test it to
    // tell open from closed. m_closed is the last object Table() made for a closed table.
    std::unique_ptr<TClientDataSet> m_table, m_closed;
    // m_locked records the lock taken by OpenTable for Exclusive, and CloseTable releases that
    // one. A lock a script takes through BDELockTable isn't noted here.
    bool m_dirty = false, m_locked = false;
    // The level asked for by the script; 0 stands for none, and OpenTable then leaves the table's
    // level alone.
    int m_level = 0;
};

// The table object a routine works on: a script's TTable gives its table,
// a TDbf or a Paradox table object is taken as it is.
TClientDataSet* TableArg(H& h, int i)
{
    TObject* o = i < h.Count() ? h.ParamObject(i) : nullptr;
    // Tested before TClientDataSet because a TScriptTable is one too: the second cast would match
    // it and give the routine the script's copy of the rows in place of the table over the files.
    if (auto* t = dynamic_cast<TScriptTable*>(o)) return t->Table();
    if (auto* c = dynamic_cast<TClientDataSet*>(o)) return c;
    // Positions count from 0 in the code and from 1 in the message, so a wrong first argument is
    // reported as parameter 1.
    throw EScriptError(QStringLiteral("Параметр %1 должен быть таблицей (TTable)").arg(i + 1));
}
// Unlike TableArg, gives a script's TTable as it is, with the rows held in memory. An empty or
// null value gives nullptr, which BDEFLUSH passes on and TABLECOPYD refuses; a value of another
// kind raises.
TDataSet* DataSetArg(H& h, int i)
{
    TObject* o = i < h.Count() ? h.ParamObject(i) : nullptr;
    if (auto* d = dynamic_cast<TDataSet*>(o)) return d;
    if (i < h.Count() && h.GetVParam(i).IsEmptyOrNull()) return nullptr;
    throw EScriptError(QStringLiteral("Параметр %1 должен быть набором данных (TDataSet)").arg(i + 1));
}
// Doesn't raise: a missing argument, nil or an object of another class all give nullptr, which
// goes to the core as the session.
TDesktopSession* SessionArg(H& h, int i) { return i < h.Count() ? dynamic_cast<TDesktopSession*>(h.ParamObject(i)) : nullptr; }
// The three opt functions treat a null or empty value like a missing argument, so passing Null as
// the timeout of BDELockTable still gives 20.
bool optBool(H& h, int i, bool def = false) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToBool() : def; }
int optInt(H& h, int i, int def = 0) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? int(h.GetVParam(i).ToInt64()) : def; }
QString optStr(H& h, int i) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.ParamStr(i) : QString(); }

// Parameter values of the query functions: an array gives its items; any
// other value none (BDEExecSQL takes a single value as one item).
std::vector<Variant> Values(H& h, int i, bool always)
{
    // Items of an array are copied in order with nulls kept, so their positions still match the
    // query's parameters. A lone value such as 5 gives one item when always is set and none
    // otherwise; a lone null gives none in both cases.
    std::vector<Variant> out;
    if (i >= h.Count()) return out;
    const Variant& v = h.GetVParam(i);
    if (v.IsArray()) {
        for (const Variant& x : v.ArrayData()->items) out.push_back(x);
    } else if (always && !v.IsEmptyOrNull()) out.push_back(v);
    return out;
}

// One handler serves all rows of kBDEModuleFunctions and picks the core routine by name. The names
// compared are in upper case, so a new function needs a row there and an upper-case branch here;
// without the branch the call would quietly give Null.
Variant BDEModuleCall(TObject* inst, CV* cls, const QString& n, H& h)
{
    // These are plain functions. Calls on an object or a class are handled by the lambdas
    // registered in AddClasses.
    if (inst || cls) return Variant::Null();
    // The indexes count the declared parameters from 0. Fallbacks such as 20 and true for
    // BDELOCKTABLE repeat the defaults written in the declarations, so the two places have to be
    // changed together.
    if (n == QLatin1String("BDEDELETETABLE")) BDEDeletetable(h.ParamStr(0), optStr(h, 1), optStr(h, 2));
    else if (n == QLatin1String("BDELOCKTABLE")) return Variant(BDELockTable(TableArg(h, 0), optInt(h, 1, 20), optBool(h, 2, true)));
    else if (n == QLatin1String("BDEUNLOCKTABLE")) BDEUnlockTable(TableArg(h, 0));
    else if (n == QLatin1String("CHECKUNIQUESESSIONNAME")) CheckUniqueSessionName(SessionArg(h, 0), optStr(h, 1));
    else if (n == QLatin1String("SETTABLELANGDRIVER")) SetTableLangDriver(TableArg(h, 0), h.ParamStr(1));
    else if (n == QLatin1String("CHECKDBFCP")) CheckDBFCP(h.ParamStr(0), uint8_t(optInt(h, 1)), optBool(h, 2));
    else if (n == QLatin1String("GETALIASPATH")) return Variant(GetAliasPath(h.ParamStr(0), SessionArg(h, 1)));
    else if (n == QLatin1String("BDEBATCHMOVETOTMP")) return Variant(BDEBatchMoveToTMP(DataSetArg(h, 0), optStr(h, 1), optBool(h, 2)));
    // The wait prompt of BDEBatchMoveToTMPSQL (the fifth argument) is not read.
    else if (n == QLatin1String("BDEBATCHMOVETOTMPSQL")) return Variant(BDEBatchMoveToTMPSQL(h.ParamStr(0), h.ParamStr(1), optStr(h, 2), optStr(h, 3), false));
    else if (n == QLatin1String("BDEEXECSQL")) BDEExecSQL(h.ParamStr(0), Values(h, 1, true), optStr(h, 2), optStr(h, 3));
    else if (n == QLatin1String("BDEQUERYVALUE")) return BDEQueryValue(h.ParamStr(0), Values(h, 1, false), optStr(h, 2), optStr(h, 3));
    else if (n == QLatin1String("BDEQUERYVALUES")) return BDEQueryValues(h.ParamStr(0), Values(h, 1, false), optStr(h, 2), optStr(h, 3));
    else if (n == QLatin1String("BDEQUERYVALUESROWS")) return BDEQueryValuesRows(h.ParamStr(0), Values(h, 1, false), optStr(h, 2), optStr(h, 3));
    else if (n == QLatin1String("BDEQUERYVALUES2D")) return BDEQueryValues2D(h.ParamStr(0), Values(h, 1, false), optStr(h, 2), optStr(h, 3));
    else if (n == QLatin1String("BDEREADQUERY")) {
        // Cast directly and not taken through TableArg, because the result has to land in the very
        // dataset the script passed, not in a table object behind it.
        auto* d = dynamic_cast<TClientDataSet*>(h.ParamObject(0));
        if (!d) throw EScriptError(QStringLiteral("Параметр 1 должен быть набором данных (TClientDataset)"));
        BDEReadQuery(d, h.ParamStr(1), Values(h, 2, false), optStr(h, 3), optStr(h, 4));
    } else if (n == QLatin1String("BDEREFRESH")) BDERefresh();
    else if (n == QLatin1String("BDEFLUSH")) {
        TDataSet* d = DataSetArg(h, 0);
        // For a script's TTable the rows go to the files first and the core then gets the table
        // object over them. A null dataset fails the cast and goes on as nullptr.
        if (auto* t = dynamic_cast<TScriptTable*>(d)) t->Flush(), d = t->Table();
        BDEFlush(d);
    } else if (n == QLatin1String("BDECHECKPRIMARYINDEX")) BDECheckPrimaryIndex(TableArg(h, 0), h.ParamStr(1), ScriptingWaitArg(h, 2));
    else if (n == QLatin1String("BDECHECKPRIMARYINDEX1")) BDECheckPrimaryIndex1(h.ParamStr(0), h.ParamStr(1), h.ParamStr(2), ScriptingWaitArg(h, 3));
    else if (n == QLatin1String("BDECHECKINDEX"))
        BDECheckIndex(TableArg(h, 0), h.ParamStr(1), ScriptingWaitArg(h, 2), optBool(h, 3), optBool(h, 4), optBool(h, 5), optStr(h, 6));
    else if (n == QLatin1String("BDEPACKTABLE") || n == QLatin1String("BDEREINDEXTABLE")) {
        TObject* o = h.ParamObject(0);
        auto* t = dynamic_cast<TScriptTable*>(o);
        if (n == QLatin1String("BDEREINDEXTABLE")) BDEReindexTable(TableArg(h, 0));
        else if (t) {
            // The rows are rewritten from the script's own, then read again.
            t->Flush();
            BDEPackTable(t->Table());
            // Packing worked on the files through the inner object, so the rows held by the script
            // are loaded anew to match them.
            t->RefreshTable();
        } else BDEPackTable(TableArg(h, 0));
    } else if (n == QLatin1String("CHANGELEVEL")) {
        // A script's TTable goes through its own setter so that the level is also remembered: on a
        // closed table the call just records it, and the next open applies it. Any other table
        // object is changed at once.
        if (auto* t = dynamic_cast<TScriptTable*>(h.ParamObject(0))) t->SetTableLevel(optInt(h, 1));
        else ChangeLevel(TableArg(h, 0), optInt(h, 1));
    } else if (n == QLatin1String("CHANGELEVEL1")) ChangeLevel1(h.ParamStr(0), optInt(h, 1), optStr(h, 2), optStr(h, 3));
    else if (n == QLatin1String("TABLECOPYD")) {
        // Index 1, since the result's name comes first. A TTable is passed as it is, so the source
        // is the rows the script sees, flushed or not.
        TDataSet* d = DataSetArg(h, 1);
        if (!d) throw EScriptError(QStringLiteral("Параметр 2 должен быть набором данных (TDataSet)"));
        TableCopyD(h.ParamStr(0), d, optBool(h, 2), optStr(h, 3), optBool(h, 4, true), optBool(h, 5));
    } else if (n == QLatin1String("TABLECOPY")) TableCopy(h.ParamStr(0), h.ParamStr(1), optBool(h, 2), optStr(h, 3), optBool(h, 4, true), optBool(h, 5));
    else if (n == QLatin1String("ROUNDSQLTO")) return Variant(RoundSQLto(h.ParamStr(0), optInt(h, 1), optInt(h, 2, rpDefault)));
    // Reached by the procedures, which have no value to give, and by a name that no branch knows.
    return Variant::Null();
}

// Each row holds the declaration given to the script engine and the description shown with it,
// both read as UTF-8. The order of parameters in a declaration fixes the indexes used in
// BDEModuleCall, so moving one means changing its branch as well.
const char* const kBDEModuleFunctions[][2] = {
    {"procedure BDEDeletetable(ptable: string; pDatabaseName: string = ''; pSessionName :string = '')", "Удалить таблицу"},
    {"function BDELockTable(Table: TTable; TimeOut: Integer = 20; ConfirmExit: Boolean=true): boolean", "Заблокировать BDE-таблицу"},
    {"procedure BDEUnlockTable(Table: TTable)", "Разблокировать BDE-таблицу"},
    {"procedure CheckUniqueSessionName(Session :TSession = nil; pPrivateDir :string = '')",
     "Назначить уникальное имя сессии, если оно не указано, либо стандартно, а также назначить приватный каталог сессии. Если сессия не указана, то используется стандартная сессия. Если приватный каталог не указан, то создается временный каталог."},
    {"procedure SetTableLangDriver(table: TTable; DriverName: string)", "Установить драйвер языка для таблицы BDE (cyrr,db866ru0,DBWINUS0)"},
    {"procedure CheckDBFCP(TableName :string;CP :Byte; ChangeAllways :boolean=false)",
     "проверяет бит langdrivera для  таблиц FoxPro, где он не установлен (38 - [866 DOS Russian], 87 - [1251 Win Russian])"},
    {"function GetAliasPath(const AliasName :string; pSession :TSession = nil ) :string", "Запросить путь для алиаса BDE"},
    {"function BDEBatchMoveToTMP(DATAset: TDBDataSet; p_tableName: string = ''; WaitPrompt: boolean = false): string", "Скинуть датасет в BDE-таблицу"},
    {"function BDEBatchMoveToTMPSQL(pDATABASEName: string; pSQL: string; p_tableName: string = ''; pSessionName: string =  ''; WaitPrompt: boolean = false): string",
     "Скинуть BDE-запрос в BDE-таблицу"},
    {"procedure BDEExecSQL(const SQL :string; ParamValues :array of variant; const DatabaseName :string = ''; const SessionName :string = '')",
     "Функция исполняет SQL-предложение BDE ."},
    {"function BDEQueryValue(const SQL :string; ParamValues :array of variant; const DatabaseName :string = ''; const SessionName :string = '') :Variant",
     "Функция исполняет SQL-запрос BDE, возвращает самую первую запись, самое первое поле."},
    {"function BDEQueryValues(const SQL :string; ParamValues :array of variant; const DatabaseName :string = ''; const SessionName :string = '') :Variant",
     "Функция исполняет SQL-запрос BDE, возвращает значения первой строки в качестве вариантного массива данных."},
    {"function BDEQueryValuesRows(const SQL :string; ParamValues :array of variant; const DatabaseName :string = ''; const SessionName :string = '') :Variant",
     "Функция исполняет SQL-запрос BDE, возвращает значения всех строк первого поля таблицы результата в качестве вариантного массива данных."},
    {"function BDEQueryValues2D(const SQL :string; ParamValues :array of variant; const DatabaseName :string = ''; const SessionName :string = '') :Variant",
     "Функция исполняет SQL-запрос BDE, возвращает вариантный 2D-массив данных."},
    {"procedure BDEReadQuery(Destination :TClientDataset; const SQL :string; ParamValues :array of variant; const DatabaseName :String = ''; const SessionName :string = '')",
     "Функция исполняет SQL-запрос в BDE, сохраняя его в ClientDataset."},
    {"procedure BDERefresh", "Обновить все открытые датасеты BDE"},
    {"procedure BDEFlush(DataSet: TDataSet = nil)", "Сброcить на диск все изменения"},
    {"procedure BDECheckPrimaryIndex(Table: TTable; Fields: string; WF: TMyWait = nil)", "Проверить наличие primary key"},
    {"procedure BDECheckPrimaryIndex1(const TableName, DatabaseName : string; Fields: string; WF: TMyWait = nil)", "Проверить наличие primary key"},
    {"procedure BDECheckIndex(Table: TTable; Fields: string; wf: tmywait = nil; CheckInsensitive: Boolean = False;CheckUnique: Boolean = False; CheckDescending :Boolean = False; FIndexName :string = '')",
     "Проверить наличие индекса"},
    {"procedure BDEPackTable(Table: TTable)", "Упаковка таблицы."},
    {"procedure BDEReindexTable(Table: TTable)", "Переиндексация таблицы."},
    {"procedure ChangeLevel(Table: TTAble; newlevel: integer)", "Сменить Level таблице BDE"},
    {"procedure ChangeLevel1(ptable: string; NewLevel: integer; pDatabaseName: string = ''; pSessionName :string = '')", "Сменить Level таблице BDE"},
    {"procedure TableCopyD(ResultName: string; DataSet: TDataSet; p0asNULL: boolean = False; IDFieldName: string = ''; UseProgress :Boolean = true; BCDAsFloat: Boolean = False)",
     "Сохранить датасет в файле с указанным именем"},
    {"procedure TableCopy(ResultName, Source: string; p0asNULL: boolean = False; IDFieldName: string = ''; UseProgress :Boolean = true; BCDAsFloat: Boolean = False)",
     "Сохранить файл с указанным именем в файле с указанным именем"},
    {"function RoundSQLto(Value: string; n: integer = 0; RoundTo: integer = rpDEFAULT {rpDown,rpNearest,rpUp,rpTruncate,rpDefault}): string",
     "Составить SQL-текст округления числа до n знаков после запятой"},
};

// Turns the script's object into the table behind it. Null and objects of another class both end
// in the nil object error; that call must not return, as t is dereferenced right after it.
TScriptTable& TableOf(TObject* o)
{
    auto* t = dynamic_cast<TScriptTable*>(o);
    if (!t) fs::NilObjectError();
    return *t;
}

// Each name is looked up before it is added, so one registered earlier by another module stays as
// it is, and a class found this way gets none of the members below. The order matters: the
// enumeration and TDBDataSet come before TTable, which uses both, and TSession comes before the
// variable of that type.
void AddClasses(TfsScript* s)
{
    if (!s->HasType(QStringLiteral("TTableType"))) s->AddEnum(QStringLiteral("TTableType"), QStringLiteral("ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII"));
    // rpDefault stands for the whole group: when it is known, none of the five constants is added.
    // Their values come from the core's own, so RoundSQLto gets what it expects.
    if (!s->Find(QStringLiteral("rpDefault")))
        for (auto [name, value] : {std::pair{"rpDown", rpDown}, std::pair{"rpNearest", rpNearest}, std::pair{"rpUp", rpUp}, std::pair{"rpTruncate", rpTruncate}, std::pair{"rpDefault", rpDefault}})
            s->AddConst(QString::fromLatin1(name), QStringLiteral("Integer"), Variant(int(value)));
    if (!s->FindClass(QStringLiteral("TSession"))) {
        CV* c = s->AddClass(QStringLiteral("TSession"), QStringLiteral("TComponent"));
        // Objects are matched to the script class by their C++ type, not by a class name.
        c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TDesktopSession*>(o) != nullptr; });
        // One getter serves the four properties and tells them apart by upper-case name. Active is
        // what remains after the tests, so a new property needs its own test above the last
        // return.
        auto get = [](TObject* i, CV*, const QString& n) -> Variant {
            auto* x = fs::ObjectAs<TDesktopSession>(i);
            if (n == QLatin1String("SESSIONNAME")) return Variant(x->SessionName);
            if (n == QLatin1String("PRIVATEDIR")) return Variant(x->PrivateDir);
            if (n == QLatin1String("NETFILEDIR")) return Variant(x->NetFileDir);
            return Variant(x->Active());
        };
        // Mirrors the getter: the last two branches belong to Active, where true opens the session
        // and false closes it.
        auto set = [](TObject* i, CV*, const QString& n, const Variant& v) {
            auto* x = fs::ObjectAs<TDesktopSession>(i);
            if (n == QLatin1String("SESSIONNAME")) x->SessionName = v.ToString();
            else if (n == QLatin1String("PRIVATEDIR")) x->PrivateDir = v.ToString();
            else if (n == QLatin1String("NETFILEDIR")) x->NetFileDir = v.ToString();
            else if (v.ToBool()) x->Open();
            else x->Close();
        };
        for (const char* p : {"SessionName", "PrivateDir", "NetFileDir"}) c->AddProperty(QString::fromLatin1(p), QStringLiteral("string"), get, set);
        c->AddProperty(QStringLiteral("Active"), QStringLiteral("Boolean"), get, set);
    }
    // Has no members of its own here; it gives TTable its parent and makes the type known to
    // declarations such as that of BDEBatchMoveToTMP.
    if (!s->FindClass(QStringLiteral("TDBDataSet"))) s->AddClass(QStringLiteral("TDBDataSet"), QStringLiteral("TDataSet"));
    if (!s->FindClass(QStringLiteral("TTable"))) {
        CV* c = s->AddClass(QStringLiteral("TTable"), QStringLiteral("TDBDataSet"));
        c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptTable*>(o) != nullptr; });
        // AOwner is there for the scripts' usual way of creating components; the new table doesn't
        // read it.
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"),
                          [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TScriptTable); });
        // TTable gets its own Open and Close so that a script's call loads the rows from the files
        // and writes them back, which opening or closing the dataset alone would not do.
        auto method = [](TObject* i, CV*, const QString& n, H&) -> Variant {
            TScriptTable& t = TableOf(i);
            if (n == QLatin1String("OPEN")) t.OpenTable();
            else t.CloseTable();
            return Variant::Null();
        };
        c->AddMethod(QStringLiteral("procedure Open"), method);
        c->AddMethod(QStringLiteral("procedure Close"), method);
        auto get = [](TObject* i, CV*, const QString& n) -> Variant {
            TScriptTable& t = TableOf(i);
            if (n == QLatin1String("DATABASENAME")) return Variant(t.DatabaseName);
            if (n == QLatin1String("TABLENAME")) return Variant(t.TableName);
            if (n == QLatin1String("TABLETYPE")) return Variant(t.TableType);
            if (n == QLatin1String("EXCLUSIVE")) return Variant(t.Exclusive);
            return Variant(t.Active());
        };
        auto set = [](TObject* i, CV*, const QString& n, const Variant& v) {
            TScriptTable& t = TableOf(i);
            // Active is handled before the check below; otherwise setting it to False on an open
            // table would be refused.
            if (n == QLatin1String("ACTIVE")) return v.ToBool() ? t.OpenTable() : t.CloseTable();
            // The remaining properties take effect at opening. Changed on an open table, they
            // would no longer describe the files and the lock that m_table holds.
            if (t.Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
            if (n == QLatin1String("DATABASENAME")) t.DatabaseName = v.ToString();
            else if (n == QLatin1String("TABLENAME")) t.TableName = v.ToString();
            else if (n == QLatin1String("TABLETYPE")) t.TableType = int(v.ToInt64());
            else t.Exclusive = v.ToBool();
        };
        c->AddProperty(QStringLiteral("DatabaseName"), QStringLiteral("string"), get, set);
        c->AddProperty(QStringLiteral("TableName"), QStringLiteral("string"), get, set);
        c->AddProperty(QStringLiteral("TableType"), QStringLiteral("TTableType"), get, set);
        c->AddProperty(QStringLiteral("Exclusive"), QStringLiteral("Boolean"), get, set);
        c->AddProperty(QStringLiteral("Active"), QStringLiteral("Boolean"), get, set);
        // Has its own accessors because the shared setter refuses changes on an open table, while
        // the sort order may be changed there.
        c->AddProperty(
            QStringLiteral("IndexFieldNames"), QStringLiteral("string"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(TableOf(i).IndexFieldNames()); },
            [](TObject* i, CV*, const QString&, const Variant& v) { TableOf(i).SetIndexFieldNames(v.ToString()); });
    }
    // Added last, since its type TSession has to be known. It holds the object DefaultSession
    // gives, unless the script already has something called Session.
    if (!s->Find(QStringLiteral("Session"))) s->AddVariable(QStringLiteral("Session"), QStringLiteral("TSession"), Variant::FromObject(DefaultSession()));
}

// Does all its work in the constructor, in a fixed order: classes first, because the function
// declarations name TTable and TSession, and the further TTable members last, because
// AddTableMembersToSTD needs the class to be known.
class TcallmethodclassBDE : public TfsRTTIModule {
public:
    explicit TcallmethodclassBDE(TfsScript* s) : TfsRTTIModule(s)
    {
        AddClasses(s);
        for (const auto& f : kBDEModuleFunctions) s->AddMethod(QString::fromUtf8(f[0]), BDEModuleCall, kBDEModuleCategory, QString::fromUtf8(f[1]));
        AddTableMembersToSTD(s);
    }
};

}  // namespace

TfsRTTIModule* CreateBDEScriptModule(TfsScript* script) { return new TcallmethodclassBDE(script); }
