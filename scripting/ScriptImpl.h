#pragma once
// Inside of the script engine: types, the compiled tree, the per-script state.
#include "scripting/Script.h"
#include "scripting/ScriptRun.h"
#include <QHash>
#include <QSet>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <typeinfo>
#include <vector>

namespace fs {

enum class TK : uint8_t { Variant, Integer, Int64, Double, Currency, Boolean, String, Char, DateTime, Object, Array, DynArray, Set, Enum };

struct TypeInfo {
    TK kind = TK::Variant;
    QString name;  // declared name (the class name for objects)
    int dims = 0;
    int lo[2] = {0, 0}, hi[2] = {0, 0};
    std::shared_ptr<TypeInfo> elem;
    QStringList enumNames;
    // Integer types narrower than their kind (Byte, Word, ShortInt, SmallInt;
    // Cardinal is an Int64 kind of 32 unsigned bits): values wrap to the width.
    uint8_t bits = 0;
    bool isUnsigned = false;
    bool bytes = false;  // AnsiString, RawByteString: a byte string in the ANSI code page
};
using TypeP = std::shared_ptr<TypeInfo>;

TypeP StdType(const QString& upperName);  // nullptr when not a standard name
TypeP VariantType();
Variant DefaultValue(const TypeInfo* t);
Variant Coerce(const TypeInfo* t, const Variant& v);
// The range of an ordinal type (High and Low); false for other types.
bool OrdinalRange(const TypeInfo* t, int64_t& lo, int64_t& hi);
// An integer wrapped to the width of a narrow integer type.
int64_t WrapToWidth(const TypeInfo* t, int64_t v);
// Whether a value already has the declared kind (no conversion needed).
__attribute__((always_inline)) inline bool KindMatches(const TypeInfo* t, const Variant& v)
{
    switch (t->kind) {
    case TK::Variant: return true;
    case TK::Integer: return v.Type() == VarType::Integer && t->bits == 0;
    case TK::Int64: return v.Type() == VarType::Int64 && t->bits == 0;
    case TK::Double: return v.Type() == VarType::Double;
    case TK::Boolean: return v.Type() == VarType::Boolean;
    case TK::String: return t->bytes ? v.Type() == VarType::AnsiString : v.Type() == VarType::String;
    case TK::Currency: return v.Type() == VarType::Currency;
    case TK::Object: return v.Type() == VarType::Object;
    default: return false;
    }
}

struct Pos {
    int row = 0, col = 0;
};

struct ParamDecl {
    QString name;
    TypeP type;
    bool isVar = false, isConst = false, isOut = false, hasDefault = false;
    Variant def;
    QString defIdent;  // default given as a name (an enumeration member)
};

struct Decl {
    enum Kind { Procedure, Function, Constructor } kind = Procedure;
    QString name, upper;
    std::vector<ParamDecl> params;
    TypeP result;
    int minArgs = 0;
    bool loose = false;  // the text could not be read: any arguments, as variants
};
using DeclP = std::shared_ptr<const Decl>;
// Parses a declaration text ("function F(a: Integer = 1): string"); cached
// for the whole process.
DeclP ParseDeclCached(const QString& text);

using BuiltinFn = Variant (*)(TfsMethodHelper&);

struct NativeFn {
    DeclP decl;
    BuiltinFn fnptr = nullptr;
    TfsCallMethod handler;
    QString syntax, category, description;
};

struct TfsScriptState;
struct Ctx;
struct FuncDef;

// A number or Boolean on the fast paths of the engine (no Variant built).
struct Num {
    enum Kind : uint8_t { I32, I64, Dbl, Bool } k;
    int64_t i;
    double d;
    struct NoInit {};
    Num() : k(I32), i(0), d(0) {}
    // Left unset for the hot paths: whoever fills it sets k and the field k names.
    explicit Num(NoInit) {}
    Variant toVariant() const
    {
        switch (k) {
        case I32: return Variant(int32_t(i));
        case I64: return Variant(i);
        case Dbl: return Variant(d);
        default: return Variant(i != 0);
        }
    }
    __attribute__((always_inline)) static bool from(const Variant& v, Num& n)
    {
        switch (v.Type()) {
        case VarType::Integer: n.k = I32; n.i = v.RawInt(); return true;
        case VarType::Int64: n.k = I64; n.i = v.RawInt64(); return true;
        case VarType::Double: n.k = Dbl; n.d = v.RawDouble(); return true;
        case VarType::Boolean: n.k = Bool; n.i = v.RawBool() ? 1 : 0; return true;
        default: return false;
        }
    }
};

// Room for a Variant that is built only when needed.
struct VarSlot {
    alignas(Variant) unsigned char buf[sizeof(Variant)];
    bool live = false;
    VarSlot() = default;
    VarSlot(const VarSlot&) = delete;
    VarSlot& operator=(const VarSlot&) = delete;
    ~VarSlot()
    {
        if (live) ptr()->~Variant();
    }
    Variant* ptr() { return reinterpret_cast<Variant*>(buf); }
    Variant& get()
    {
        if (!live) {
            new (buf) Variant();
            live = true;
        }
        return *ptr();
    }
    void set(Variant&& v)
    {
        if (live) *ptr() = std::move(v);
        else {
            new (buf) Variant(std::move(v));
            live = true;
        }
    }
    void set(const Variant& v)
    {
        if (live) *ptr() = v;
        else {
            new (buf) Variant(v);
            live = true;
        }
    }
};

struct Node {
    Pos pos;
    virtual ~Node() = default;
    virtual Variant eval(Ctx& c) = 0;
    // Evaluates once: a number in n (true), or any value in v (false).
    virtual bool num(Ctx& c, Num& n, VarSlot& v)
    {
        v.set(eval(c));
        return Num::from(*v.ptr(), n);
    }
    virtual Variant* ref(Ctx&) { return nullptr; }
    virtual void assign(Ctx& c, const Variant& v);
    // Assigns a value the caller gives up (a plain variable takes it over).
    virtual void assignValue(Ctx& c, Variant&& v) { assign(c, v); }
    virtual bool lvalue() const { return false; }
    virtual bool isConst() const { return false; }
};
using NodeP = std::unique_ptr<Node>;

enum class Flow : uint8_t { Normal, Break, Continue, Exit };

struct Stmt {
    Pos pos;
    int unit = 0;
    virtual ~Stmt() = default;
    virtual Flow exec(Ctx& c) = 0;
};
using StmtP = std::unique_ptr<Stmt>;

struct FuncDef {
    QString name;
    std::vector<ParamDecl> params;
    TypeP result;
    int frameSize = 0;
    int resultSlot = -1;
    std::vector<std::pair<int, TypeP>> localInits;
    std::vector<Variant> localDefaults;  // start values of the scalar locals, made on the first call
    std::vector<std::pair<int, Variant>> localValues;  // initialised local variables
    StmtP body;
    bool defined = false;
    int minArgs = 0;
    Pos pos;
    int unit = 0;
    // The routine's own parameters, result and locals by upper-case name
    // (slot and type): what an expression evaluated in its frame sees.
    QHash<QString, std::pair<int, TypeP>> frameNames;
};

struct Sym {
    enum K : uint8_t { Var, Const, Func, Native, Class, Type } k = Var;
    Variant* var = nullptr;
    TypeP type;
    Variant cval;
    FuncDef* fn = nullptr;
    NativeFn* nf = nullptr;
    TfsClassVariable* cls = nullptr;
    bool scriptDeclared = false;
    // A constant name that two types share (clNone a colour and a compression
    // level): its value for each upper-case type name; cval is the default.
    std::shared_ptr<const QHash<QString, Variant>> alts;
};

// A key of the symbol table (an upper-case name), hashed here over its
// UTF-16 units (FNV-1a): the names are short, and Qt's string hash costs
// far more than they need on some processors (its vector code).
// Latin small letters are folded in the hash and the comparison: the keys
// are upper case, so a Latin name is found in any case without upper-casing
// it first (others are looked up upper-cased, see UpperName).
struct SymName {
    QString s;
    SymName(const QString& x) : s(x) {}
    SymName(QString&& x) : s(std::move(x)) {}
    static char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
    bool operator==(const SymName& o) const
    {
        const qsizetype n = s.size();
        if (n != o.s.size()) return false;
        const QChar* a = s.constData();
        const QChar* b = o.s.constData();
        for (qsizetype i = 0; i < n; ++i)
            if (a[i] != b[i] && fold(a[i].unicode()) != fold(b[i].unicode())) return false;
        return true;
    }
};
inline size_t qHash(const SymName& k, size_t seed = 0) noexcept
{
    size_t h = size_t(14695981039346656037ULL) ^ seed;
    const QChar* p = k.s.constData();
    for (qsizetype i = 0, n = k.s.size(); i < n; ++i) {
        h ^= SymName::fold(p[i].unicode());
        h *= size_t(1099511628211ULL);
    }
    return h;
}

struct Ctx {
    TfsScriptImpl* s;
    Variant* locals;
    FuncDef* fn;
};

// Raised to end a script that was told to stop; script handlers never see it.
struct ScriptTerminated {};

}  // namespace fs

struct TfsClassVariable::Member {
    enum Kind { Method, Constructor, Property, IndexProperty, Event } kind = Method;
    QString name, upper;
    fs::DeclP decl;
    TfsCallMethod handler;
    TfsGetValue getter;
    TfsSetValue setter;
    TfsEventSetter event;
    QString typeName;
    int indexCount = 0;
    bool readOnly = false;
    QString syntax;
    QString getName, setName;  // NAME.GET and NAME.SET of an indexed property
};

struct TfsScriptImpl {
    TfsScript* self = nullptr;
    QHash<fs::SymName, fs::Sym> syms;
    std::deque<Variant> globals;
    std::vector<std::unique_ptr<fs::FuncDef>> funcs;
    std::deque<fs::NativeFn> natives;
    std::vector<std::unique_ptr<TfsClassVariable>> classes;
    QHash<QString, TfsClassVariable*> classMap;
    std::vector<fs::StmtP> mains;     // unit main blocks, then the program's
    QStringList unitNames;            // index 0 is the main text ('')
    QHash<QString, std::shared_ptr<fs::Node>> evalCache;
    std::vector<std::unique_ptr<TfsRTTIModule>> modules;
    // The registry of modules the script took at its start (shared by the
    // scripts of the process and never written after it was built): its
    // functions and the classes this script has not made its own.
    std::shared_ptr<const TfsScript> registry;
    const std::deque<fs::NativeFn>* sharedNatives = nullptr;
    QSet<const TfsClassVariable*> sharedClasses;
    // Every class of the script (shared and own) in the order registered.
    std::vector<TfsClassVariable*> classOrder;
    // A shared class as this script's own copy, for a change to it (the
    // class itself when it is already the script's).
    TfsClassVariable* ownClass(TfsClassVariable* c);
    TfsScript* prevRunning = nullptr;
    std::vector<TObject*> owned;
    QHash<QString, TfsClassVariable*> instClassCache;
    QStringList codeLines;
    QHash<int, QSet<int>> execRows;  // unit index -> rows holding a statement
    // Registered variables and constants as they were named (name, type).
    QList<QPair<QString, QString>> registeredVars;
    fs::Ctx* hookCtx = nullptr;  // the frame of the statement the hook was called for
    QList<QPair<QString, TObject*>> items;
    std::atomic<bool> terminated{false};
    bool stoppedLastRun = false;  // the last run ended by Terminate or the stop of all scripts
    // The checks of a run: every kCheckEvery statements or loop turns (and
    // in each step of Sleep) the process-wide stop and the program's watch.
    static constexpr int kCheckEvery = 4096;
    int checkCountdown = 0;
    std::chrono::steady_clock::time_point runStart, lastWatch;
    std::unique_ptr<TfsRunWatch> watch;
    bool watchAsked = false;
    bool running = false;
    bool compiled = false;
    int depth = 0;
    fs::Pos curPos;
    int curUnit = 0;
    QString lastExceptionMsg, lastExceptionClass;
    // Upper-case names of the set types registered by AddEnumSet: a set
    // passed where one is expected arrives as a bit mask.
    QSet<QString> maskSets;
    Variant maskIfSet(const QString& typeName, const Variant& v) const;

    // Class lookup: script classes first, then the engine's own.
    TfsClassVariable* findClass(const QString& upper) const;
    TfsClassVariable* parentOf(const TfsClassVariable* c) const;
    TfsClassVariable* classOf(TObject* obj);
    const TfsClassVariable::Member* findMember(TfsClassVariable* cls, const QString& upper) const;
    // findMember, then the dynamic resolvers of the class chain for this instance.
    const TfsClassVariable::Member* findMember(TObject* inst, TfsClassVariable* cls, const QString& upper) const;
    bool inherits(TfsClassVariable* cls, const QString& upperAncestor) const;
    void registerScriptSym(const QString& upper, const fs::Sym& s);
    // takeArgs: the values of plain parameters may be moved out of args (a
    // call from the script, whose argument buffer is dropped afterwards).
    Variant callScript(fs::FuncDef* f, Variant* args, int n, bool takeArgs = false);
    Variant callNative(const fs::NativeFn* nf, Variant* args, int n);
    Variant callMember(TObject* inst, TfsClassVariable* cls, const TfsClassVariable::Member* m, Variant* args, int n);
    fs::FuncDef* findScriptFunc(const QString& name) const;
    bool hooked = false;  // a per-line hook is set (taken when a run starts)
    void step(fs::Ctx& c, fs::Stmt* st)
    {
        curPos = st->pos;
        curUnit = st->unit;
        checkRun();
        if (hooked) hookLine(c, st);
    }
    // At every statement and loop turn: a stop asked of this script, and now
    // and then the checks of the run.
    void checkRun()
    {
        if (terminated.load(std::memory_order_relaxed)) throw fs::ScriptTerminated();
        if (--checkCountdown < 0) checkNow();
    }
    void checkNow();
    // The start and the end of an outermost run (Execute, CallFunction, Evaluate).
    void beginRun();
    void endRun();
    void hookLine(fs::Ctx& c, fs::Stmt* st);
    [[noreturn]] void runError(const QString& msg);
};

namespace fs {
// The engine's own vocabulary, shared by all scripts (built once).
const QHash<QString, NativeFn*>& Builtins();
const QHash<QString, TfsClassVariable*>& BuiltinClasses();
void InitBuiltinClasses(QHash<QString, TfsClassVariable*>& map, std::vector<std::unique_ptr<TfsClassVariable>>& store);
// TPersistent, the lists, streams and ini files (StdStreams.cpp).
void InitStreamClasses(QHash<QString, TfsClassVariable*>& map, std::vector<std::unique_ptr<TfsClassVariable>>& store);
// Fills the builtin function table (StdLib.cpp).
void InitBuiltins(QHash<QString, NativeFn*>& map, std::deque<NativeFn>& store);
// Compiles the script (Engine.cpp); throws CompileError.
struct CompileError {
    QString msg;
    Pos pos;
    QString unit;
};
void CompileScript(TfsScriptImpl* s, const QString& text);
// fn: the routine whose parameters and locals the expression may name.
std::shared_ptr<Node> CompileExpression(TfsScriptImpl* s, const QString& text, FuncDef* fn = nullptr);
// Delphi-style Format and FormatFloat (Format.cpp).
QString DelphiFormat(const QString& fmt, const Variant& args);
QString DelphiFormatFloat(const QString& fmt, double value);
QString StrFloat(double v, int width, int prec);  // Write(x:w:p)
QString WriteFloat(double v);                     // Write(x) of a real
void DecimalDigits(double v, int prec, QString& intPart, QString& fracPart, int sig = 15);
// FloatToStrF: ffGeneral 0, ffExponent 1, ffFixed 2, ffNumber 3, ffCurrency 4.
QString FloatToStrF(double v, int format, int precision, int digits);
// "Object reference is nil or freed": an object handle that reads nil.
[[noreturn]] void NilObjectError();
// The object as the class a handler expects, or the nil error.
// The dynamic type last cast to T and where its T part lies is kept per
// thread: a handler called for objects of one class casts once.
template <class T> T* ObjectAs(TObject* o)
{
    struct Last {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
    };
    thread_local Last last;
    if (!o) NilObjectError();
    const std::type_info* type = &typeid(*o);
    if (type == last.type) return reinterpret_cast<T*>(reinterpret_cast<char*>(o) + last.offset);
    T* p = dynamic_cast<T*>(o);
    if (!p) NilObjectError();
    last.type = type;
    last.offset = reinterpret_cast<char*>(p) - reinterpret_cast<char*>(o);
    return p;
}
// Sets as bit masks (bit n = the member of ordinal n) and back.
int64_t SetToMask(const Variant& set);
Variant MaskToSet(int64_t mask);
// A name to look up in the symbol table (syms): a trimmed Latin name as it
// is (the table folds Latin letters), any other trimmed and upper-cased.
QString UpperName(const QString& name);
// Text of an exception caught from a handler.
void ExceptionInfo(std::exception_ptr e, QString& cls, QString& msg);
}  // namespace fs
