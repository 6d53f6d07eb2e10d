// The script object: registration, compile, run, calls by name, variables.
#include "scripting/ScriptImpl.h"
#include "core/ChildProcess.h"
#include "core/LogFile.h"
#include "core/RussianText.h"
#include <QMutex>
#include <algorithm>

using namespace fs;

namespace {
constexpr int kMaxDepth = 500;  // script calls deep; keeps well inside an 8 MB thread stack

// The factory identifies a module when it is added; the name serves listings and the report of a
// failed registration.
struct ModuleEntry {
    QString name;
    TfsModuleFactory factory;
};
QMutex g_modulesMutex;
// Access needs g_modulesMutex, and callers copy what they need out of the vector before they let
// the lock go.
std::vector<ModuleEntry>& scriptModules()
{
    static std::vector<ModuleEntry> m;
    return m;
}
// Counts the changes of the module list: a registry is built for one count.
std::atomic<uint64_t> g_modulesVersion{1};

// The registry of modules: a script of its own on which every listed module
// registered once. Built under the lock for the list's current version and
// never written afterwards; a script keeps the registry it took alive.
QMutex g_registryMutex;
// Guarded by g_registryMutex together with the version below. Replacing it leaves the old registry
// alive for the scripts that still hold it.
std::shared_ptr<const TfsScript> g_registry;
uint64_t g_registryVersion = 0;

// The innermost script running on this thread. beginRun saves the previous one and endRun puts it
// back, so nested runs of different scripts unwind in order.
thread_local TfsScript* t_running = nullptr;
}  // namespace

// Makes the next AddRTTI on an empty script build a new registry. Scripts that already took the
// old one keep it.
void fsRTTIModulesChanged() { ++g_modulesVersion; }
TfsScript* fsRunningScript() { return t_running; }

namespace {
// A wait for a child program on a thread that runs a script is the
// script's: its stop ends the wait (and the program), its watch shows the
// wait window and lets the events through. A run with a per-line hook (the
// script editor's) has no watch: the waiter lets the events through, so
// that the editor's stop can be pressed.
bool pollRunningScript()
{
    // False means the waiter must let events through itself, which holds when no script runs here
    // and when the run is hooked. checkNow may throw ScriptTerminated, and that exception is what
    // breaks the wait.
    TfsScript* s = t_running;
    if (!s) return false;
    s->Impl()->checkNow();
    return !s->Impl()->hooked;
}
// The variable exists for its initializer: the comma expression installs the poll function during
// static initialization and then yields true.
[[maybe_unused]] const bool g_childWaitPoll = (SetChildWaitPoll(&pollRunningScript), true);

// The objects of a stopped run's script that run programs end them.
void tellStopped(std::vector<TObject*>& owned)
{
    // Iterates over a copy because a listener may adopt or release objects, and either would
    // change the script's own list under the loop.
    const std::vector<TObject*> objects = owned;
    for (TObject* o : objects)
        if (auto* l = dynamic_cast<IfsStopListener*>(o)) l->ScriptRunStopped();
}
}  // namespace

// Adding the same factory twice is ignored and leaves the version alone, so the registry is not
// rebuilt for nothing. The same name with another factory counts as a new module.
void fsRTTIModulesAdd(const QString& className, TfsModuleFactory factory)
{
    QMutexLocker lock(&g_modulesMutex);
    for (auto& m : scriptModules())
        if (m.factory == factory) return;
    scriptModules().push_back({className, factory});
    ++g_modulesVersion;
}

QStringList fsRTTIModuleNames()
{
    QMutexLocker lock(&g_modulesMutex);
    QStringList out;
    for (auto& m : scriptModules()) out << m.name;
    return out;
}

// Returns copies, so a caller can run the factories without holding the lock.
std::vector<std::pair<QString, TfsModuleFactory>> fsRTTIModules()
{
    QMutexLocker lock(&g_modulesMutex);
    std::vector<std::pair<QString, TfsModuleFactory>> out;
    for (auto& m : scriptModules()) out.emplace_back(m.name, m.factory);
    return out;
}

// ------------------------------------------------------------ method helper

const Variant& TfsMethodHelper::GetVParam(int index) const
{
    // Static, because the function returns a reference: an index out of range needs an object that
    // outlives the call. Handlers may thus read arguments that were not passed and get an empty
    // value.
    static const Variant empty;
    if (index < 0 || index >= m_count) return empty;
    return m_args[index];
}

// Writes into the caller's argument array, which is how a native handler returns var and out
// values. An index outside the passed arguments is ignored.
void TfsMethodHelper::SetVParam(int index, const Variant& value)
{
    if (index >= 0 && index < m_count) m_args[index] = value;
}

TObject* TfsMethodHelper::ParamObject(int index) const
{
    return GetVParam(index).ToObject();  // nil for nil, a freed object or another kind
}

// ---------------------------------------------------------- class variable

struct TfsClassVariable::Members {
    // Lookup goes through map, where a later member replaces an earlier one of the same name.
    // Listings go through order, which keeps both.
    QHash<QString, std::shared_ptr<Member>> map;
    std::vector<std::shared_ptr<Member>> order;
};

TfsClassVariable::TfsClassVariable(const QString& name, const QString& parentName)
    : m_name(name), m_parentName(parentName), m_members(std::make_unique<Members>())
{
}

TfsClassVariable::~TfsClassVariable() = default;

std::unique_ptr<TfsClassVariable> TfsClassVariable::Clone() const
{
    // The containers are copied but the Member objects are shared. Adding to the clone leaves the
    // original alone, while changing an existing Member would show in both.
    auto c = std::make_unique<TfsClassVariable>(m_name, m_parentName);
    *c->m_members = *m_members;
    c->m_default = m_default;
    c->m_matcher = m_matcher;
    c->m_resolver = m_resolver;
    return c;
}

// The key is the upper-case name. A replaced member stays referenced by order, so raw pointers to
// it, such as the default property, remain valid.
static std::shared_ptr<TfsClassVariable::Member> addMember(TfsClassVariable::Members& ms, const QString& name)
{
    auto m = std::make_shared<TfsClassVariable::Member>();
    m->name = name;
    m->upper = name.toUpper();
    ms.map.insert(m->upper, m);
    ms.order.push_back(m);
    return m;
}

void TfsClassVariable::AddConstructor(const QString& syntax, TfsCallMethod handler)
{
    DeclP d = ParseDeclCached(syntax);
    auto m = addMember(*m_members, d->name);
    m->kind = Member::Constructor;
    m->decl = d;
    m->handler = std::move(handler);
    m->syntax = syntax;
}

void TfsClassVariable::AddMethod(const QString& syntax, TfsCallMethod handler)
{
    DeclP d = ParseDeclCached(syntax);
    auto m = addMember(*m_members, d->name);
    // The declaration decides the kind, so a constructor registered through AddMethod is still
    // treated as one.
    m->kind = d->kind == Decl::Constructor ? Member::Constructor : Member::Method;
    m->decl = d;
    m->handler = std::move(handler);
    m->syntax = syntax;
}

void TfsClassVariable::AddProperty(const QString& name, const QString& typeName, TfsGetValue getter, TfsSetValue setter)
{
    auto m = addMember(*m_members, name);
    m->kind = Member::Property;
    m->typeName = typeName;
    m->getter = std::move(getter);
    m->setter = std::move(setter);
    // Reads the stored setter, since the parameter has already been moved from. No setter means a
    // read-only property.
    m->readOnly = !m->setter;
    m->syntax = QStringLiteral("property %1: %2").arg(name, typeName);
}

void TfsClassVariable::AddIndexProperty(const QString& name, const QString& indexTypes, const QString& typeName, TfsCallMethod handler, bool readOnly)
{
    auto m = addMember(*m_members, name);
    m->kind = Member::IndexProperty;
    m->typeName = typeName;
    m->handler = std::move(handler);
    m->readOnly = readOnly;
    // Counts the comma-separated index types: "Integer, Integer" gives 2.
    m->indexCount = int(indexTypes.split(u',', Qt::SkipEmptyParts).size());
    m->syntax = QStringLiteral("property %1[%2]: %3").arg(name, indexTypes, typeName);
    // One handler serves reading and writing and tells them apart by these names; a property Cells
    // is called as CELLS.GET or CELLS.SET.
    m->getName = m->upper + QStringLiteral(".GET");
    m->setName = m->upper + QStringLiteral(".SET");
}

void TfsClassVariable::AddDefaultProperty(const QString& name, const QString& indexTypes, const QString& typeName, TfsCallMethod handler, bool readOnly)
{
    AddIndexProperty(name, indexTypes, typeName, std::move(handler), readOnly);
    // A plain pointer into the member just added. The member list owns it, and Clone copies the
    // pointer along with that list.
    m_default = m_members->map.value(name.toUpper()).get();
}

void TfsClassVariable::AddEvent(const QString& name, TfsEventSetter setter)
{
    auto m = addMember(*m_members, name);
    m->kind = Member::Event;
    m->event = std::move(setter);
    m->syntax = QStringLiteral("property %1: event").arg(name);
}

void TfsClassVariable::SetInstanceMatcher(std::function<bool(TObject*)> matcher) { m_matcher = std::move(matcher); }

// Folds the case itself, unlike FindOwn below, which takes the key as given and so needs it in
// upper case.
bool TfsClassVariable::HasOwnMember(const QString& upperName) const { return m_members->map.contains(upperName.toUpper()); }

const TfsClassVariable::Member* TfsClassVariable::FindOwn(const QString& upperName) const
{
    auto it = m_members->map.constFind(upperName);
    return it == m_members->map.cend() ? nullptr : it->get();
}

void TfsClassVariable::ForEachMember(const std::function<void(const Member&)>& visit) const
{
    for (auto& m : m_members->order) visit(*m);
}

QStringList TfsClassVariable::MemberSyntaxes() const
{
    QStringList out;
    for (auto& m : m_members->order) out << m->syntax;
    return out;
}

// ------------------------------------------------------------ impl helpers

TfsClassVariable* TfsScriptImpl::findClass(const QString& upper) const
{
    // The script's classes hide engine classes of the same name; parentOf and findMember reach the
    // hidden one separately.
    if (auto* c = classMap.value(upper)) return c;
    return BuiltinClasses().value(upper);
}

TfsClassVariable* TfsScriptImpl::parentOf(const TfsClassVariable* c) const
{
    if (c->ParentName().isEmpty()) return nullptr;
    const QString up = c->ParentName().toUpper();
    // Such a layer names itself as its parent, and a plain lookup would find the layer again and
    // loop. The engine class is taken directly; if it is the one asked about, the chain ends.
    if (up == c->Name().toUpper()) {
        // A script layer over an engine class of the same name.
        auto* b = BuiltinClasses().value(up);
        return b != c ? b : nullptr;
    }
    return findClass(up);
}

// The answer is cached by class name, so a matcher must give the same answer for all objects that
// report the same ClassName. The cache is emptied whenever a class is added or replaced.
TfsClassVariable* TfsScriptImpl::classOf(TObject* obj)
{
    const QString name = obj->ClassName();
    auto it = instClassCache.constFind(name);
    if (it != instClassCache.cend()) return *it;
    TfsClassVariable* c = findClass(name.toUpper());
    if (!c) {
        // A subclass that is not registered: the most recently registered matching class.
        for (auto r = classOrder.rbegin(); r != classOrder.rend() && !c; ++r)
            if ((*r)->Matcher() && (*r)->Matcher()(obj)) c = *r;
        // The engine's classes come in no useful order, so a match replaces the present one only
        // if it descends from it. Whether a base or its subclass is met first, the subclass
        // remains.
        if (!c)
            for (auto* b : BuiltinClasses())
                if (b->Matcher() && b->Matcher()(obj) && (!c || inherits(b, c->Name().toUpper()))) c = b;
        if (!c) c = findClass(QStringLiteral("TOBJECT"));
    }
    instClassCache.insert(name, c);
    return c;
}

// Goes from the class towards its ancestors, and the nearest member wins. The bound of 64 steps
// ends the walk if parent names form a circle.
const TfsClassVariable::Member* TfsScriptImpl::findMember(TfsClassVariable* cls, const QString& upper) const
{
    int guard = 0;
    for (TfsClassVariable* c = cls; c && guard < 64; c = parentOf(c), ++guard) {
        if (auto* m = c->FindOwn(upper)) return m;
        // The engine class of the same name is asked at the same level, before the walk moves on
        // to the parent.
        if (auto* b = BuiltinClasses().value(c->Name().toUpper()); b && b != c)
            if (auto* m = b->FindOwn(upper)) return m;
    }
    return nullptr;
}

const TfsClassVariable::Member* TfsScriptImpl::findMember(TObject* inst, TfsClassVariable* cls, const QString& upper) const
{
    // Registered members of the whole chain come before any run-time lookup, so a resolver cannot
    // hide an inherited member.
    if (auto* m = findMember(cls, upper)) return m;
    int guard = 0;
    for (TfsClassVariable* c = cls; c && guard < 64; c = parentOf(c), ++guard) {
        TfsClassVariable* holder = c;
        // A layer without a resolver borrows the one of the engine class beneath it. The member is
        // then added to that class, which is why it is passed and searched as holder.
        if (!c->DynamicResolver())
            if (auto* b = BuiltinClasses().value(c->Name().toUpper()); b && b->DynamicResolver()) holder = b;
        if (holder->DynamicResolver() && holder->DynamicResolver()(inst, holder, upper)) return holder->FindOwn(upper);
    }
    return nullptr;
}

// A class counts as its own ancestor: the first name compared is that of the class itself. The
// ancestor's name must be in upper case.
bool TfsScriptImpl::inherits(TfsClassVariable* cls, const QString& upperAncestor) const
{
    int guard = 0;
    for (TfsClassVariable* c = cls; c && guard < 64; c = parentOf(c), ++guard)
        if (c->Name().toUpper() == upperAncestor) return true;
    return false;
}

void TfsScriptImpl::registerScriptSym(const QString& upper, const Sym& s) { syms.insert(upper, s); }

// Finds only routines written in the script; native functions and other symbols of that name give
// nullptr.
FuncDef* TfsScriptImpl::findScriptFunc(const QString& name) const
{
    auto it = syms.constFind(UpperName(name));
    if (it != syms.cend() && it->k == Sym::Func) return it->fn;
    return nullptr;
}

void TfsScriptImpl::runError(const QString& msg) { throw EScriptError(msg); }

namespace {
std::atomic<bool> g_stopAll{false};
// A signal handler may touch atomics only if they take no lock, since the interrupted thread could
// be holding it.
static_assert(std::atomic<bool>::is_always_lock_free, "the stop of all scripts is set from a signal handler");
// Set once at start-up, before any script runs.
TfsRunWatchFactory& runWatchFactory()
{
    static TfsRunWatchFactory f;
    return f;
}
constexpr auto kWatchPeriod = std::chrono::milliseconds(50);
}  // namespace

void fsSetRunWatchFactory(TfsRunWatchFactory Factory) { runWatchFactory() = std::move(Factory); }
// The flag stays set until it is cleared, so runs started meanwhile end as well. Relaxed order is
// enough because the flag publishes no other data.
void fsStopAllScripts() { g_stopAll.store(true, std::memory_order_relaxed); }
void fsClearStopAllScripts() { g_stopAll.store(false, std::memory_order_relaxed); }
bool fsStopAllScriptsRequested() { return g_stopAll.load(std::memory_order_relaxed); }

// Has two rates: the stop flags are read at each call, while the watch is asked at most once per
// 50 ms. The countdown is reset first, so the early returns also put off the next check.
void TfsScriptImpl::checkNow()
{
    checkCountdown = kCheckEvery;
    if (g_stopAll.load(std::memory_order_relaxed) || terminated.load(std::memory_order_relaxed)) throw ScriptTerminated();
    if (!running) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastWatch < kWatchPeriod) return;
    lastWatch = now;
    // The factory is asked once per run, and not before the first 50 ms have passed, so a short
    // run gets no watch at all.
    if (!watchAsked) {
        watchAsked = true;
        // A run with a per-line hook (the script editor's) is watched by the hook's host.
        if (runWatchFactory() && !hooked) watch = runWatchFactory()(self);
    }
    if (watch) watch->Check(self, std::chrono::duration_cast<std::chrono::milliseconds>(now - runStart).count());
    // Read again because Check may let events through, and one of them may have called Terminate.
    if (terminated.load(std::memory_order_relaxed)) throw ScriptTerminated();
}

// Pairs with endRun on every path. A Terminate called before this point is forgotten, whereas the
// stop of all scripts is left standing.
void TfsScriptImpl::beginRun()
{
    prevRunning = t_running;
    t_running = self;
    running = true;
    terminated = false;
    stoppedLastRun = false;
    runStart = lastWatch = std::chrono::steady_clock::now();
    watchAsked = false;
    checkCountdown = 0;  // the first statement checks: a run started after the stop of all ends at once
}

// Leaves stoppedLastRun as it is, so that fsLastRunStopped can still be asked after the run.
void TfsScriptImpl::endRun()
{
    t_running = prevRunning;
    prevRunning = nullptr;
    running = false;
    terminated = false;
    watch.reset();
    watchAsked = false;
}

void TfsScriptImpl::hookLine(Ctx& c, Stmt* st)
{
    // The hook may evaluate an expression that calls a script routine and comes back here, so the
    // outer context is saved and not simply cleared.
    Ctx* const saved = hookCtx;
    hookCtx = &c;
    // A destructor does the restoring, so a hook that throws leaves no pointer to a dead frame
    // behind.
    struct Restore {
        TfsScriptImpl* s;
        Ctx* ctx;
        ~Restore() { s->hookCtx = ctx; }
    } restore{this, saved};
    // The position goes out as "row:col", for example "12:3".
    self->OnRunLine(self, unitNames.value(st->unit), QStringLiteral("%1:%2").arg(st->pos.row).arg(st->pos.col));
    if (terminated.load(std::memory_order_relaxed)) throw ScriptTerminated();
}

namespace {
// Counts nested calls and remembers the caller's position. The destructor lowers the count but
// does not restore the position: when an exception unwinds, curPos keeps pointing at the failing
// statement, and the error report reads it there.
struct DepthGuard {
    TfsScriptImpl* s;
    Pos pos;
    int unit;
    __attribute__((always_inline)) explicit DepthGuard(TfsScriptImpl* x) : s(x), pos(x->curPos), unit(x->curUnit)
    {
        if (++s->depth > kMaxDepth) {
            // A constructor that throws has no destructor call, so the count is taken back by
            // hand.
            --s->depth;
            throw EScriptError(QStringLiteral("Переполнение стека"));
        }
    }
    ~DepthGuard() { --s->depth; }
    // Called on a normal return only; see above for why a failure must leave the position alone.
    void restore()
    {
        s->curPos = pos;
        s->curUnit = unit;
    }
};
}  // namespace

// The frame is a handful of slots: made one by one, not with a block fill
// (whose start-up costs more than the few slots).
__attribute__((optimize("no-tree-loop-distribute-patterns"))) Variant TfsScriptImpl::callScript(FuncDef* f, Variant* args, int n, bool takeArgs)
{
    // The steps are: build the frame, place the arguments, set the locals, run the body, copy var
    // and out values back. The depth is checked before any of it.
    DepthGuard g(this);
    // The frame: only the slots the routine uses are constructed.
    alignas(Variant) unsigned char small[12 * sizeof(Variant)];
    std::vector<Variant> big;
    Variant* frame;
    // Up to 12 slots lie in raw stack memory and spare an allocation; a larger frame uses the
    // vector.
    const bool onStack = f->frameSize <= 12;
    if (onStack) {
        frame = reinterpret_cast<Variant*>(small);
        // The stack memory is raw bytes, so each slot must be constructed before it is assigned
        // to.
        for (int i = 0; i < f->frameSize; ++i) new (frame + i) Variant();
    } else {
        big.resize(size_t(f->frameSize));
        frame = big.data();
    }
    // Destroys the stack slots by hand, also when the body throws. The vector destroys its own, so
    // the guard then does nothing.
    struct FrameGuard {
        Variant* f;
        int n;
        bool on;
        ~FrameGuard()
        {
            if (on)
                for (int i = 0; i < n; ++i) f[i].~Variant();
        }
    } frameGuard{frame, f->frameSize, onStack};
    const int np = int(f->params.size());
    int lows[16];  // the low bounds of open arrays passed with one other than 0 (bit i of 'shifted')
    uint32_t shifted = 0;
    for (int i = 0; i < np; ++i) {
        const ParamDecl& pd = f->params[i];
        const VarArray* passed = i < n && pd.type->kind == TK::DynArray ? args[i].ArrayPtr() : nullptr;
        if (passed && passed->dims == 1 && passed->low[0] != 0) {
            // An open array parameter counts from 0 whatever the bounds of the array passed.
            if (i < 16) {
                lows[i] = args[i].LowBound();
                shifted |= 1u << i;
            }
            // An array 1..5 arrives as 0..4, while lows keeps the 1 for the way back. The items
            // are copied into the new array.
            Variant a = Variant::CreateArray(0, args[i].HighBound() - args[i].LowBound());
            a.ArrayData()->items = args[i].ArrayData()->items;
            frame[i] = a;
        } else if (i < n) {
            // An out parameter starts from its type's default; the caller's old value is not
            // passed in.
            if (pd.isOut) frame[i] = DefaultValue(pd.type.get());
            else if (KindMatches(pd.type.get(), args[i]) || pd.type->kind == TK::DynArray) {  // an open array is taken as it comes
                // With takeArgs the caller gives its values up and they are moved. A var argument
                // is still copied, because the caller's slot must keep its value if the body
                // throws before the write-back.
                if (takeArgs && !pd.isVar) frame[i] = std::move(args[i]);
                else frame[i] = args[i];
            }
            else frame[i] = Coerce(pd.type.get(), args[i]);
            if (pd.type->kind == TK::DynArray && !pd.isVar && !pd.isOut && !pd.isConst && frame[i].IsArray()) {
                // A value open array is the callee's own copy.
                Variant a = Variant::CreateArray(0, frame[i].HighBound() - frame[i].LowBound());
                // Without the copy, assignments to elements inside the routine would reach the
                // caller's array. Var and const parameters skip this step.
                a.ArrayData()->items = frame[i].ArrayData()->items;
                frame[i] = a;
            }
        }
        else if (pd.hasDefault) frame[i] = pd.def;
        else throw EScriptError(QStringLiteral("Недостаточно фактических параметров для '%1'").arg(f->name));
    }
    // The defaults are worked out on the first call and reused; differing sizes show that this has
    // not been done yet.
    if (f->localDefaults.size() != f->localInits.size()) {
        f->localDefaults.clear();
        for (auto& [slot, t] : f->localInits) f->localDefaults.push_back(DefaultValue(t.get()));
    }
    for (size_t k = 0; k < f->localInits.size(); ++k) {
        // Array and set values share their storage when copied, so a cached default would carry
        // one call's changes into the next.
        const auto& [slot, t] = f->localInits[k];
        // Arrays are made anew for every call; scalars are copied.
        if (t->kind == TK::Array || t->kind == TK::DynArray || t->kind == TK::Set) frame[slot] = DefaultValue(t.get());
        else frame[slot] = f->localDefaults[k];
    }
    // Comes after the defaults because these values replace them.
    for (auto& [slot, v] : f->localValues) frame[slot] = v;
    Ctx c{this, frame, f};
    f->body->exec(c);
    // Reached only when the body finishes, so a routine that throws changes none of the caller's
    // var arguments here. Defaulted parameters have no argument to write to and are left out by
    // the test against n.
    for (int i = 0; i < np && i < n; ++i) {
        if (!(f->params[i].isVar || f->params[i].isOut)) continue;
        if (i < 16 && (shifted >> i & 1u) && frame[i].IsArray()) {
            // Puts the caller's bounds back: with a low bound of 1 and a frame array 0..4 the
            // result is 1..5.
            Variant a = Variant::CreateArray(lows[i], lows[i] + frame[i].HighBound() - frame[i].LowBound());
            a.ArrayData()->items = frame[i].ArrayData()->items;
            args[i] = a;
        } else {
            args[i] = frame[i];
        }
    }
    g.restore();
    // The frame dies right after, so the result is moved out. A negative slot marks a routine
    // without a result.
    return f->resultSlot >= 0 ? std::move(frame[f->resultSlot]) : Variant();
}

// A plain function pointer is called directly when there is one; otherwise the stored handler gets
// the upper-case name, so that one handler can serve many names.
static Variant callHandler(TfsScriptImpl* s, const TfsCallMethod& h, const BuiltinFn fp, TObject* inst, TfsClassVariable* cls, const QString& upper, Variant* args, int n)
{
    TfsMethodHelper helper(s->self, args, n);
    if (fp) return fp(helper);
    return h(inst, cls, upper, helper);
}

Variant TfsScriptImpl::callNative(const NativeFn* nf, Variant* args, int n)
{
    // Arguments of typed parameters are converted as the declaration says.
    const auto& ps = nf->decl->params;
    for (int i = 0; i < n && i < int(ps.size()); ++i) {
        const TypeInfo* t = ps[i].type.get();
        // Conversion is skipped for Variant and open array parameters, for empty or null values
        // and for var and out parameters, whose argument must stay the caller's own. A Double
        // parameter given an integer, for one, is coerced when the kinds do not match.
        if (t->kind != TK::Variant && t->kind != TK::DynArray && !args[i].IsEmptyOrNull() && !ps[i].isVar && !ps[i].isOut && !KindMatches(t, args[i]))
            args[i] = Coerce(t, args[i]);
        else if (!maskSets.isEmpty() && args[i].IsArray()) args[i] = maskIfSet(t->name, args[i]);
    }
    DepthGuard g(this);
    return callHandler(this, nf->handler, nf->fnptr, nullptr, nullptr, nf->decl->upper, args, n);
}

Variant TfsScriptImpl::callMember(TObject* inst, TfsClassVariable* cls, const TfsClassVariable::Member* m, Variant* args, int n)
{
    // Index properties carry no parsed declaration, so their arguments pass through unconverted.
    // Methods and constructors follow the same rules as callNative.
    if (m->decl) {
        const auto& ps = m->decl->params;
        for (int i = 0; i < n && i < int(ps.size()); ++i) {
            const TypeInfo* t = ps[i].type.get();
            if (t->kind != TK::Variant && t->kind != TK::DynArray && !args[i].IsEmptyOrNull() && !ps[i].isVar && !ps[i].isOut && !KindMatches(t, args[i]))
                args[i] = Coerce(t, args[i]);
            else if (!maskSets.isEmpty() && args[i].IsArray()) args[i] = maskIfSet(t->name, args[i]);
        }
    }
    DepthGuard g(this);
    TfsMethodHelper helper(self, args, n);
    return m->handler(inst, cls, m->upper, helper);
}

namespace fs {
void NilObjectError() { throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден")); }

// The result fits lookups in the symbol table only. A plain Latin name such as "Total" comes back
// with its case unchanged, so maps keyed by true upper case, like the class maps, need toUpper
// instead.
QString UpperName(const QString& name)
{
    // A trimmed Latin name is a key as it is: the symbol table folds Latin
    // letters itself (SymName). Others are trimmed and upper-cased.
    const QChar* p = name.constData();
    const qsizetype n = name.size();
    // Both ends must lie above the space character; an empty name is not plain and takes the
    // slower path.
    bool plain = n > 0 && p[0].unicode() > u' ' && p[n - 1].unicode() > u' ';
    for (qsizetype i = 0; plain && i < n; ++i)
        if (p[i].unicode() >= 128) plain = false;
    if (plain) return name;
    return name.trimmed().toUpper();
}

// Turns a caught exception of any type into a class name and a text, so callers can treat all
// failures alike in one handler.
void ExceptionInfo(std::exception_ptr e, QString& cls, QString& msg)
{
    try {
        std::rethrow_exception(e);
    } catch (const Exception& x) {
        cls = x.ClassName();
        msg = x.Message();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one to keep its own class name.
        cls = QStringLiteral("EOutOfMemory");
        msg = QStringLiteral("Out of memory");
    } catch (const std::exception& x) {
        cls = QStringLiteral("Exception");
        msg = QString::fromUtf8(x.what());
    } catch (...) {
        cls = QStringLiteral("Exception");
        msg = QStringLiteral("Неизвестная ошибка");
    }
}
}  // namespace fs

// ------------------------------------------------------------ error texts

namespace {
// The engine's run-time messages (and those of the program's classes that
// scripts reach: lists, variants, datasets, streams) and their Russian.
const TRussianWordsRow kRunWords[] = {
    {R"(Division by zero)", "Деление на ноль"},
    {R"(Floating point division by zero)", "Деление на ноль"},
    {R"(Invalid floating point operation)", "Недопустимая операция с дробным числом"},
    {R"(Range check error)", "Выход за границы допустимого диапазона"},
    {R"(Out of memory)", "Недостаточно памяти"},
    {R"(List index out of bounds \((.*)\))", "Индекс списка вне границ (%1)"},
    {R"(List count out of bounds \((.*)\))", "Неверное число элементов списка (%1)"},
    {R"(Argument out of range)", "Аргумент вне допустимого диапазона"},
    {R"(Variant is not an array)", "Значение не является массивом"},
    {R"(Variant is empty)", "Значение не задано"},
    {R"(Invalid variant operation)", "Недопустимая операция над значением"},
    {R"(Variant or safe array index out of bounds)", "Индекс массива вне границ"},
    {R"(Invalid variant array bounds)", "Неверные границы массива"},
    {R"(Invalid argument)", "Неверный аргумент"},
    {R"(Could not convert variant of type \((.*)\) into type \((.*)\))", "Значение типа %1 не преобразуется в тип %2"},
    {R"(Could not convert variant)", "Значение не преобразуется в нужный тип"},
    {R"('(.*)' is not a valid integer value)", "«%1» не является целым числом"},
    {R"('(.*)' is not a valid floating point value)", "«%1» не является числом"},
    {R"('(.*)' is not a valid date and time)", "«%1» не является датой и временем"},
    {R"('(.*)' is not a valid date)", "«%1» не является датой"},
    {R"('(.*)' is not a valid time)", "«%1» не является временем"},
    {R"('(.*)' is not a valid boolean value)", "«%1» не является логическим значением"},
    {R"(Format '(.*)' invalid or incompatible with argument)", "Формат «%1» неверен или не подходит к значению"},
    {R"(Invalid argument to date encode)", "Неверная дата"},
    {R"(Invalid argument to time encode)", "Неверное время"},
    {R"(Too many parameters)", "Слишком много параметров"},
    {R"(Call of '(.*)' failed)", "Вызов «%1» не удался"},
    {R"(Property '(.*)' cannot be written)", "Свойство «%1» нельзя изменить"},
    {R"(Cannot perform this operation on a closed dataset)", "Действие невозможно: набор данных закрыт"},
    {R"(Cannot perform this operation on an open dataset)", "Действие невозможно: набор данных открыт"},
    {R"(Cannot perform this operation on an empty dataset)", "Действие невозможно: набор данных пуст"},
    {R"(Cannot modify a read-only dataset)", "Набор данных только для чтения"},
    {R"((.*?)Field '(.*)' not found)", "%1Поле «%2» не найдено"},
    {R"(Field '(.*)' must have a value)", "Поле «%1» должно быть заполнено"},
    {R"(Field '(.*)' cannot be modified)", "Поле «%1» нельзя изменить"},
    {R"(Field '(.*)' cannot be used in an index)", "Поле «%1» не может входить в индекс"},
    {R"(Index '(.*)' not found)", "Индекс «%1» не найден"},
    {R"(No index currently active)", "Нет текущего индекса"},
    {R"(Record not found)", "Запись не найдена"},
    {R"(Field definitions are missing)", "Не описаны поля"},
    {R"(Duplicate field name '(.*)')", "Поле «%1» описано дважды"},
    {R"((.*?)Missing data provider or data packet)", "%1Нет источника или пакета данных"},
    {R"(Stream read error)", "Ошибка чтения потока"},
    {R"(Stream write error: (.*))", "Ошибка записи в поток: %1"},
    {R"(Stream size change error: (.*))", "Ошибка изменения размера потока: %1"},
    {R"(Invalid stream handle)", "Неверный поток"},
    {R"re(Cannot open file "(.*)"\. (.*))re", "Не удалось открыть файл «%1»: %2"},
    {R"re(Cannot create file "(.*)"\. (.*))re", "Не удалось создать файл «%1»: %2"},
    {R"(Invalid declaration: (.*))", "Неверное объявление: %1"},
    {R"(Script is already running)", "Скрипт уже выполняется"},
};
}  // namespace

// A message without a known translation comes back unchanged, and the flag tells the caller which
// case it was.
QString fsRunErrorText(const QString& message, bool* translated)
{
    // Built on the first error and kept, so the table is not prepared anew for each message.
    static const TRussianWords words(kRunWords, true);
    const QString ru = words.Say(message);
    if (translated) *translated = !ru.isEmpty();
    return ru.isEmpty() ? message : ru;
}

// Lists only what is known: an empty name or a row of 0 or less is left out. Script A at row 5
// without a unit gives "скрипт «A», строка 5".
QString fsErrorPlace(const QString& script, const QString& unit, int row)
{
    QStringList parts;
    if (!script.isEmpty()) parts << QStringLiteral("скрипт «%1»").arg(script);
    if (!unit.isEmpty()) parts << QStringLiteral("модуль «%1»").arg(unit);
    if (row > 0) parts << QStringLiteral("строка %1").arg(row);
    return parts.join(QStringLiteral(", "));
}

QString fsRunErrorAt(const QString& message, int row, const QString& unit, bool* said, const QString& script)
{
    bool translated = false;
    const QString ru = fsRunErrorText(message, &translated);
    // An unknown message of an unnamed script is handed back as it came, with no place added and
    // nothing logged. Either a translation or a script name is enough for the full treatment.
    const bool placed = translated || !script.isEmpty();
    if (said) *said = placed;
    if (!placed) return message;
    const QString where = fsErrorPlace(script, unit, row);
    // Failure to write the log is swallowed, because it would otherwise replace the script error
    // being reported.
    try {
        QString line = QStringLiteral("Ошибка скрипта");
        if (!script.isEmpty()) line += QStringLiteral(" «%1»").arg(script);
        const QString inside = fsErrorPlace(QString(), unit, row);
        if (!inside.isEmpty()) line += QStringLiteral(" (") + inside + u')';
        TLogFile(QStringLiteral("errors"), int64_t(10000000)).AddStr(line + QStringLiteral(": ") + ru);
    } catch (...) {
    }
    // The place follows in brackets, as in "Деление на ноль (скрипт «A», строка 5)".
    return where.isEmpty() ? ru : ru + QStringLiteral(" (") + where + u')';
}

// ------------------------------------------------------------------ script

TfsScript::TfsScript(TfsScript* parent) : m_parent(parent), m_impl(std::make_unique<TfsScriptImpl>())
{
    m_impl->self = this;
    // Entry 0 is the empty name, so an error in unit 0 is reported without a unit.
    m_impl->unitNames << QString();
}

TfsScript::~TfsScript()
{
    // The modules go first, while the objects the script owns are still alive.
    m_impl->modules.clear();
    // Objects the script created and did not free.
    std::vector<TObject*> owned;
    // The list is emptied before the deletions: a destructor that calls ReleaseObject or
    // DisownObject then finds nothing and cannot disturb the loop.
    owned.swap(m_impl->owned);
    // Newest first, so an object goes before the older ones it may have been built upon.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
}

// Adopting an object twice keeps one entry, so it is deleted once. A null object is ignored.
void TfsScript::AdoptObject(TObject* object)
{
    if (object && std::find(m_impl->owned.begin(), m_impl->owned.end(), object) == m_impl->owned.end()) m_impl->owned.push_back(object);
}

// Deletes an object only if this script owns it; for others it returns false and leaves them
// alone.
bool TfsScript::ReleaseObject(TObject* object)
{
    auto& o = m_impl->owned;
    auto it = std::find(o.begin(), o.end(), object);
    if (it == o.end()) return false;
    // Removed from the list before the deletion, so a destructor that comes back here does not
    // find the object again.
    o.erase(it);
    delete object;
    return true;
}

// Ends the ownership without deleting: the caller must now see to the object's life.
bool TfsScript::DisownObject(TObject* object)
{
    auto& o = m_impl->owned;
    auto it = std::find(o.begin(), o.end(), object);
    if (it == o.end()) return false;
    o.erase(it);
    return true;
}

static void addModules(TfsScript* script, std::vector<std::unique_ptr<TfsRTTIModule>>& into)
{
    std::vector<ModuleEntry> list;
    {
        QMutexLocker lock(&g_modulesMutex);
        // The factories run on a copy after the lock is released, so a module that touches the
        // module list does not block on it.
        list = scriptModules();
    }
    for (auto& m : list) {
        // A module that fails to register does not take the others with it.
        try {
            into.emplace_back(m.factory(script));
        } catch (...) {
            QString cls, msg;
            ExceptionInfo(std::current_exception(), cls, msg);
            // Shared by all scripts of the process, so a failing module is reported once and not
            // for each script created.
            static QSet<QString> reported;
            static QMutex reportedMutex;
            QMutexLocker lock(&reportedMutex);
            if (!reported.contains(m.name)) {
                reported.insert(m.name);
                qWarning("Script module %s failed to register: %s", qPrintable(m.name), qPrintable(msg));
            }
        }
    }
}

// The registry for the current module list, built on the first need.
static std::shared_ptr<const TfsScript> sharedRegistry()
{
    // Held while the registry is built, so threads that ask at the same time wait for one build
    // and share it.
    QMutexLocker lock(&g_registryMutex);
    // Read before the modules register. If the list changes during the build, the stored number is
    // already out of date and the next call builds again.
    const uint64_t version = g_modulesVersion.load();
    if (g_registry && g_registryVersion == version) return g_registry;
    auto reg = std::make_shared<TfsScript>();
    TfsScriptImpl& r = *reg->Impl();
    addModules(reg.get(), r.modules);
    // Marks the classes as belonging to the registry. AddRTTI copies the set, and ownClass then
    // knows what to clone before a change.
    for (TfsClassVariable* c : r.classOrder) r.sharedClasses.insert(c);
    g_registry = reg;
    g_registryVersion = version;
    return g_registry;
}

// Copy on write for classes: the first request to change a shared class clones it for this script
// and redirects every table that points to it. A null or already owned class is returned as it is.
TfsClassVariable* TfsScriptImpl::ownClass(TfsClassVariable* c)
{
    if (!c || !sharedClasses.contains(c)) return c;
    sharedClasses.remove(c);
    classes.push_back(c->Clone());
    TfsClassVariable* own = classes.back().get();
    const QString up = c->Name().toUpper();
    if (classMap.value(up) == c) classMap.insert(up, own);
    // Compiled lookups reach the class through its symbol, so that has to name the clone too, or
    // added members would stay unseen.
    auto it = syms.find(up);
    if (it != syms.end() && it->k == Sym::Class && it->cls == c) it->cls = own;
    std::replace(classOrder.begin(), classOrder.end(), c, own);
    // The cache may still hold the shared class and would hand it out for existing instances.
    instClassCache.clear();
    return own;
}

void TfsScript::AddRTTI()
{
    TfsScriptImpl& s = *m_impl;
    // Only an untouched script can take the tables over whole, since the assignments below would
    // overwrite registrations it already has.
    if (!s.syms.isEmpty() || !s.classes.empty() || !s.natives.empty() || s.registry || !s.items.isEmpty()) {
        // Already holds registrations of its own: the modules register on it.
        addModules(this, s.modules);
        return;
    }
    std::shared_ptr<const TfsScript> reg = sharedRegistry();
    const TfsScriptImpl& r = *reg->Impl();
    // The copied symbols point to natives and classes that the registry owns; this reference keeps
    // them alive as long as the script.
    s.registry = reg;
    s.sharedNatives = &r.natives;
    s.syms = r.syms;
    s.classMap = r.classMap;
    s.classOrder = r.classOrder;
    s.sharedClasses = r.sharedClasses;
    s.registeredVars = r.registeredVars;
    s.maskSets = r.maskSets;
    s.items = r.items;
    // Registered variables hold values of this script's own.
    for (auto it = s.syms.begin(); it != s.syms.end(); ++it)
        if (it->k == Sym::Var && it->var) {
            // The copied symbols still point at the registry's variables, so each gets a place in
            // this script. Symbols keep addresses into globals, which must therefore not move its
            // elements when it grows.
            s.globals.push_back(*it->var);
            it->var = &s.globals.back();
        }
    // A class whose members are found at run time adds them as it finds
    // them: each script has its own.
    for (TfsClassVariable* c : r.classOrder)
        if (c->DynamicResolver()) s.ownClass(c);
}

bool TfsScript::IsRunning() const { return m_impl->running; }
bool fsLastRunStopped(const TfsScript* Script) { return Script && Script->Impl()->stoppedLastRun; }
bool TfsScript::IsCompiled() const { return m_impl->compiled; }
// Only raises a flag; the run ends at its next check, and until then IsRunning stays true.
void TfsScript::Terminate() { m_impl->terminated = true; }

bool TfsScript::Compile()
{
    ErrorMsg.clear();
    ErrorPos.clear();
    ErrorUnit.clear();
    m_errorAtRun = false;
    TfsScriptImpl& s = *m_impl;
    // Forget what an earlier compile declared; keep what was registered.
    for (auto it = s.syms.begin(); it != s.syms.end();) {
        // A variable the script declared is kept with its value and merely loses the mark; other
        // declared symbols go. They are erased before the routine list below is cleared, so no
        // symbol is left pointing to a removed routine.
        if (it->scriptDeclared && it->k != Sym::Var) it = s.syms.erase(it);
        else if (it->scriptDeclared) {
            it->scriptDeclared = false;
            ++it;
        } else ++it;
    }
    s.funcs.clear();
    s.mains.clear();
    // Cached expressions were compiled against the old symbols and could reach what has just been
    // removed.
    s.evalCache.clear();
    s.execRows.clear();
    s.unitNames = QStringList{QString()};
    s.compiled = false;
    const QString syntax = SyntaxType.trimmed();
    // An empty language name is accepted and means PascalScript; the comparison ignores case.
    if (!syntax.isEmpty() && syntax.compare(QLatin1String("PascalScript"), Qt::CaseInsensitive) != 0) {
        ErrorMsg = QStringLiteral("Язык скриптов %1 не поддерживается").arg(syntax);
        ErrorPos = QStringLiteral("1:1");
        return false;
    }
    // A named script's compile error goes to the error log with the script's name.
    const auto logged = [this] {
        // Returns false on all paths, so the handlers below can log and fail in one statement.
        const QString title = ScriptTitle();
        if (title.isEmpty()) return false;
        try {
            QString where = QStringLiteral("«%1»").arg(title);
            if (!ErrorUnit.isEmpty()) where += QStringLiteral(", модуль «%1»").arg(ErrorUnit);
            TLogFile(QStringLiteral("errors"), int64_t(10000000))
                .AddStr(QStringLiteral("Ошибка компиляции скрипта %1 (%2): %3").arg(where, ErrorPos, ErrorMsg));
        } catch (...) {
        }
        return false;
    };
    try {
        CompileScript(&s, Lines.join(u'\n'));
    } catch (const CompileError& e) {
        ErrorMsg = e.msg;
        ErrorPos = QStringLiteral("%1:%2").arg(e.pos.row).arg(e.pos.col);
        ErrorUnit = e.unit;
        // Drops what was compiled before the error, so no half-built routines stay behind.
        s.funcs.clear();
        s.mains.clear();
        return logged();
    } catch (const Exception& e) {
        // An error without a source position is placed at 1:1.
        ErrorMsg = e.Message();
        ErrorPos = QStringLiteral("1:1");
        return logged();
    }
    s.compiled = true;
    return true;
}

void TfsScript::Execute()
{
    TfsScriptImpl& s = *m_impl;
    ErrorMsg.clear();
    ErrorPos.clear();
    ErrorUnit.clear();
    m_errorAtRun = false;
    // A nested start is refused through ErrorMsg and throws nothing. It returns before beginRun,
    // so the state of the outer run stays as it is.
    if (s.running) {
        ErrorMsg = QStringLiteral("Script is already running");
        return;
    }
    s.beginRun();
    // Fixed once at the start: setting or clearing OnRunLine during a run does not change how that
    // run is watched.
    s.hooked = bool(OnRunLine);
    s.depth = 0;
    try {
        // Main bodies have no routine and no frame, hence the two null pointers; Evaluate tells
        // the main level from a routine by them.
        Ctx c{&s, nullptr, nullptr};
        for (auto& m : s.mains) {
            s.step(c, m.get());
            m->exec(c);
        }
    } catch (const ScriptTerminated&) {
        // A stop is not an error: ErrorMsg stays empty and Run returns true, so fsLastRunStopped
        // is the way to tell it from a normal end.
        s.stoppedLastRun = true;
        tellStopped(s.owned);
    } catch (const EAbort&) {
    } catch (...) {
        QString cls, msg;
        ExceptionInfo(std::current_exception(), cls, msg);
        // Also keeps quiet about an exception that bears this class name but did not match the
        // typed handler above.
        if (cls != QLatin1String("EAbort")) {
            // Still the failing statement, because unwinding does not restore the position.
            ErrorPos = QStringLiteral("%1:%2").arg(s.curPos.row).arg(s.curPos.col);
            ErrorUnit = s.unitNames.value(s.curUnit);
            m_errorAtRun = true;
            // The engine's own words become Russian with the line, and every
            // error of a named script names the script and the line.
            ErrorMsg = fsRunErrorAt(msg, s.curPos.row, ErrorUnit, nullptr, ScriptTitle());
        }
    }
    // Every exception is caught above, so the run is closed on all paths without a guard object.
    s.endRun();
}

// True means no error message: a stopped or aborted script counts as success here.
bool TfsScript::Run()
{
    if (!Compile()) return false;
    Execute();
    return ErrorMsg.isEmpty();
}

// Never lets an exception out: on failure the result is the message text, and m_evalFailed is what
// tells it from a real string value.
Variant TfsScript::Evaluate(const QString& expression)
{
    m_evalFailed = false;
    TfsScriptImpl& s = *m_impl;
    try {
        // Paused inside a routine: its frame, with its own compiled copy of
        // the expression (the slots of its locals).
        Ctx* frame = s.hookCtx && s.hookCtx->fn && s.hookCtx->locals ? s.hookCtx : nullptr;
        if (frame) {
            // Not cached, because the slots belong to the paused routine: the same text in another
            // routine may mean other locals.
            std::shared_ptr<Node> n = CompileExpression(&s, expression, frame->fn);
            return n->eval(*frame);
        }
        std::shared_ptr<Node> n;
        auto it = s.evalCache.constFind(expression);
        if (it != s.evalCache.cend()) n = *it;
        else {
            n = CompileExpression(&s, expression);
            s.evalCache.insert(expression, n);
        }
        // During a run the expression joins that run; otherwise it opens one of its own, so that
        // stops and the watch work for it too.
        const bool wasRunning = s.running;
        if (!wasRunning) s.beginRun();
        struct Reset {
            TfsScriptImpl& s;
            bool was;
            ~Reset()
            {
                if (!was) s.endRun();
            }
        } reset{s, wasRunning};
        Ctx c{&s, nullptr, nullptr};
        return n->eval(c);
    } catch (const CompileError& e) {
        m_evalFailed = true;
        return Variant(e.msg);
    } catch (const ScriptTerminated&) {
        s.stoppedLastRun = true;
        tellStopped(s.owned);
        m_evalFailed = true;
        return Variant(QStringLiteral("Script terminated"));
    } catch (...) {
        QString cls, msg;
        ExceptionInfo(std::current_exception(), cls, msg);
        // Reset has already ended a run opened here, so fsRunningScript now names the caller, if a
        // script made the call.
        m_evalFailed = true;
        // Asked by another script: the engine's words, as scripts read them.
        if (fsRunningScript() && fsRunningScript() != this) return Variant(msg);
        return Variant(fsRunErrorAt(msg, s.curPos.row, s.unitNames.value(s.curUnit), nullptr, ScriptTitle()));
    }
}

Variant TfsScript::CallFunction(const QString& name, std::vector<Variant>& args)
{
    TfsScriptImpl& s = *m_impl;
    const QString up = name.trimmed().toUpper();
    auto it = s.syms.constFind(up);
    // True for a call made from inside this script's run, such as an event it handles. The call
    // then shares the run and must not end it.
    const bool wasRunning = s.running;
    if (!wasRunning) s.beginRun();
    // Stands outside the try, unlike in Evaluate, so prevRunning is still set when the handlers
    // below consult it.
    struct Reset {
        TfsScriptImpl& s;
        bool was;
        ~Reset()
        {
            if (!was) s.endRun();
        }
    } reset{s, wasRunning};
    try {
        if (it != s.syms.cend() && it->k == Sym::Func) {
            FuncDef* f = it->fn;
            // Checked before filling up, since parameters without a default have nothing to be
            // filled with.
            if (int(args.size()) < f->minArgs) throw EScriptError(QStringLiteral("Недостаточно фактических параметров для '%1'").arg(f->name));
            if (args.size() < f->params.size()) {
                const size_t had = args.size();
                // Enlarges the caller's vector: a routine of three parameters called with one
                // argument gets entries 1 and 2 from its defaults.
                args.resize(f->params.size());
                for (size_t i = had; i < args.size(); ++i) args[i] = f->params[i].def;
            }
            // Var and out results are written into args, where the caller can read them after the
            // call.
            return s.callScript(f, args.data(), int(args.size()));
        }
        const NativeFn* nf = nullptr;
        // The script's own and registered functions come before the engine's built-in ones of the
        // same name.
        if (it != s.syms.cend() && it->k == Sym::Native) nf = it->nf;
        else nf = Builtins().value(up);
        if (!nf) throw EScriptError(QStringLiteral("Неизвестная функция '%1'").arg(name));
        const auto& ps = nf->decl->params;
        if (args.size() < ps.size()) {
            const size_t had = args.size();
            args.resize(ps.size());
            for (size_t i = had; i < args.size(); ++i) args[i] = ps[i].def;
        }
        return s.callNative(nf, args.data(), int(args.size()));
    } catch (const ScriptTerminated&) {
        s.stoppedLastRun = true;
        tellStopped(s.owned);
        // The program sees a stop as EAbort, the exception that Execute also treats as a silent
        // end.
        throw EAbort(QStringLiteral("Script terminated"));
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        // An error that leaves the script for the program: the engine's own
        // words in Russian with the line, any error of a named script with
        // the script and the line (the class stays, for the callers that tell
        // errors apart by it). A call made while the script runs (an event it
        // handles), or made by another script, hands the error back to a
        // script, which reads the engine's words as it always has.
        if (wasRunning || s.prevRunning) throw;
        bool said = false;
        const QString ru = fsRunErrorAt(e.Message(), s.curPos.row, s.unitNames.value(s.curUnit), &said, ScriptTitle());
        // Nothing was translated or added, so the original exception goes on untouched.
        if (!said) throw;
        // Clone and Raise keep the dynamic class; throwing the caught reference by value would cut
        // it down to Exception.
        std::unique_ptr<Exception> copy(e.Clone());
        copy->SetMessage(ru);
        copy->Raise();
        throw;  // not reached: Raise throws
    }
}

// An array is spread into separate arguments, an empty value means no arguments, and any other
// value is the single argument. Changed var arguments are lost with the local vector.
Variant TfsScript::CallFunction(const QString& name, const Variant& params)
{
    std::vector<Variant> args;
    if (params.IsArray()) args = params.ArrayData()->items;
    else if (!params.IsEmpty()) args.push_back(params);
    return CallFunction(name, args);
}

// Takes its arguments as above and also writes var and out results back into params.
Variant TfsScript::CallFunction1(const QString& name, Variant& params)
{
    std::vector<Variant> args;
    if (params.IsArray()) args = params.ArrayData()->items;
    else if (!params.IsEmpty()) args.push_back(params);
    Variant r = CallFunction(name, args);
    if (params.IsArray()) {
        // Arrays copy on write: an array shared with other variants (or a
        // constant of the script) is copied before the values are written.
        std::shared_ptr<VarArray> arr = params.ArrayData();
        // Two references are expected, one in params and one in arr. A third means that someone
        // else sees the same array.
        if (arr.use_count() > 2) {
            // The copy keeps the number of dimensions and the bounds, so the caller's indexes
            // still fit.
            Variant own = arr->dims == 2 ? Variant::CreateArray2D(arr->low[0], arr->high[0], arr->low[1], arr->high[1])
                                         : Variant::CreateArray(arr->low[0], arr->high[0]);
            own.ArrayData()->items = arr->items;
            params = own;
            arr = params.ArrayData();
        }
        auto& items = arr->items;
        // Bounded by both sizes, since args may have grown by defaults that have no place in the
        // caller's array.
        for (size_t i = 0; i < items.size() && i < args.size(); ++i) items[i] = args[i];
    } else if (!params.IsEmpty() && !args.empty()) {
        params = args[0];
    }
    return r;
}

// The widest of the three name tests: it also covers registered and built-in functions, types and
// classes.
bool TfsScript::Find(const QString& name) const
{
    const QString up = name.trimmed().toUpper();
    return m_impl->syms.contains(up) || Builtins().contains(up) || m_impl->findClass(up);
}

// Looks in this script's symbols only and accepts routines, variables and constants, not native
// functions, types or classes.
bool TfsScript::FindLocal(const QString& name) const
{
    auto it = m_impl->syms.constFind(UpperName(name));
    return it != m_impl->syms.cend() && (it->k == Sym::Func || it->k == Sym::Var || it->k == Sym::Const);
}

bool TfsScript::HasVariable(const QString& name) const
{
    auto it = m_impl->syms.constFind(UpperName(name));
    return it != m_impl->syms.cend() && (it->k == Sym::Var || it->k == Sym::Const);
}

// Unknown names and symbols of other kinds read as Null, so HasVariable is needed to tell them
// from a variable that holds Null.
Variant TfsScript::GetVariable(const QString& name) const
{
    auto it = m_impl->syms.constFind(UpperName(name));
    if (it == m_impl->syms.cend()) return Variant::Null();
    if (it->k == Sym::Var) return *it->var;
    if (it->k == Sym::Const) return it->cval;
    return Variant::Null();
}

// An existing variable takes the value converted to its declared type, and a failed conversion
// reaches the caller. Any other name becomes a new Variant variable.
void TfsScript::SetVariable(const QString& name, const Variant& value)
{
    auto it = m_impl->syms.find(UpperName(name));
    if (it != m_impl->syms.end() && it->k == Sym::Var) {
        *it->var = it->type ? Coerce(it->type.get(), value) : value;
        return;
    }
    AddVariable(name, QStringLiteral("Variant"), value);
}

// Tries standard types, then the script's own types, then classes. An unknown name does not fail
// but counts as Variant, which takes any value.
static TypeP typeFromName(TfsScriptImpl* s, const QString& typeName)
{
    const QString up = typeName.trimmed().toUpper();
    if (TypeP t = StdType(up)) return t;
    auto it = s->syms.constFind(up);
    if (it != s->syms.cend() && it->k == Sym::Type) return it->type;
    if (s->findClass(up)) {
        auto t = std::make_shared<TypeInfo>();
        t->kind = TK::Object;
        t->name = typeName.trimmed();
        return t;
    }
    return VariantType();
}

void TfsScript::AddVariable(const QString& name, const QString& typeName, const Variant& value)
{
    const QString up = name.trimmed().toUpper();
    TypeP t = typeFromName(m_impl.get(), typeName);
    Variant v = value;
    try {
        v = Coerce(t.get(), value);
    } catch (const Exception&) {
        t = VariantType();  // a value that does not fit the named type is kept as it is
    }
    auto it = m_impl->syms.find(up);
    // A known variable only gets the new value; its place in memory and its declared type stay, so
    // code already compiled against it sees the change.
    if (it != m_impl->syms.end() && it->k == Sym::Var) {
        *it->var = v;
        return;
    }
    // Stored before its address is taken for the symbol; the symbol does not own the value.
    m_impl->globals.push_back(v);
    Sym s;
    s.k = Sym::Var;
    s.var = &m_impl->globals.back();
    s.type = t;
    m_impl->syms.insert(up, s);
    m_impl->registeredVars.append({name.trimmed(), typeName.trimmed()});
}

// Unlike AddVariable, a value that does not fit the named type raises an error. A symbol of the
// same name is replaced.
void TfsScript::AddConst(const QString& name, const QString& typeName, const Variant& value)
{
    Sym s;
    s.k = Sym::Const;
    s.type = typeFromName(m_impl.get(), typeName);
    s.cval = Coerce(s.type.get(), value);
    // Tested before the insert below, so that defining a constant again does not list it twice.
    if (!m_impl->syms.contains(name.trimmed().toUpper())) m_impl->registeredVars.append({name.trimmed(), typeName.trimmed()});
    m_impl->syms.insert(name.trimmed().toUpper(), s);
}

void TfsScript::AddObject(const QString& name, TObject* object) { AddVariable(name, QStringLiteral("TObject"), Variant::FromObject(object)); }

void TfsScript::AddEnum(const QString& typeName, const QString& names)
{
    const QString tup = typeName.trimmed().toUpper();
    // Registering a type name again is ignored, along with its list of members.
    if (m_impl->syms.contains(tup)) return;
    auto t = std::make_shared<TypeInfo>();
    t->kind = TK::Enum;
    t->name = typeName.trimmed();
    int k = 0;
    for (const QString& raw : names.split(u',', Qt::SkipEmptyParts)) {
        const QString n = raw.trimmed();
        if (n.isEmpty()) continue;
        t->enumNames << n;
        Sym s;
        s.k = Sym::Const;
        s.type = t;
        // Counts before any clash is looked at, so "a, b, c" gives 0, 1, 2 even when b is already
        // taken by something else.
        s.cval = Variant(k++);
        const QString up = n.toUpper();
        auto it = m_impl->syms.find(up);
        NativeFn* builtin = Builtins().value(up);
        // A built-in function without parameters reads like a constant in a script, so it counts
        // as an earlier meaning of the name.
        if (it == m_impl->syms.end() && !(builtin && builtin->fnptr && builtin->decl->params.empty())) {
            m_impl->syms.insert(up, s);
            continue;
        }
        // A name another type has already: the first meaning stays the
        // default, the expected type picks where one is known.
        auto alts = std::make_shared<QHash<QString, Variant>>();
        if (it != m_impl->syms.end()) {
            // A variable, function or other symbol keeps its name untouched; the member is then
            // reachable only through the type's list of names.
            if (it->k != Sym::Const) continue;
            if (it->alts) *alts = *it->alts;
            if (it->type && !it->type->name.isEmpty()) alts->insert(it->type->name.toUpper(), it->cval);
        } else {
            TfsMethodHelper none(this, nullptr, 0);
            Sym b;
            b.k = Sym::Const;
            b.type = VariantType();
            // The function is called once here and its result is kept as a constant, so later
            // reads do not call it again.
            b.cval = builtin->fnptr(none);
            const QString resultType = builtin->decl->result ? builtin->decl->result->name.toUpper() : QString();
            if (!resultType.isEmpty()) alts->insert(resultType, b.cval);
            it = m_impl->syms.insert(up, b);
        }
        alts->insert(t->name.toUpper(), s.cval);
        it->alts = alts;
    }
    // The last ordinal; a list without names leaves -1.
    t->hi[0] = k - 1;
    Sym ts;
    ts.k = Sym::Type;
    ts.type = t;
    m_impl->syms.insert(tup, ts);
}

void TfsScript::AddEnumSet(const QString& typeName, const QString& names)
{
    // The members become constants of an element type; the set type itself
    // is a set, and a set given to the program where this type is declared
    // travels as a bit mask (bit n = member n).
    const QString tup = typeName.trimmed().toUpper();
    if (m_impl->syms.contains(tup)) return;
    // The type name plus "Element" holds the members, which keeps the set's own name free for the
    // symbol inserted below.
    AddEnum(typeName.trimmed() + QStringLiteral("Element"), names);
    auto t = std::make_shared<TypeInfo>();
    t->kind = TK::Set;
    t->name = typeName.trimmed();
    t->enumNames = names.split(u',', Qt::SkipEmptyParts);
    for (QString& n : t->enumNames) n = n.trimmed();
    Sym ts;
    ts.k = Sym::Type;
    ts.type = t;
    m_impl->syms.insert(tup, ts);
    m_impl->maskSets.insert(tup);
}

// Anything but an array of a registered mask set type is passed through unchanged. With bit n for
// member n, a set of members 0 and 2 becomes 1 + 4 = 5.
Variant TfsScriptImpl::maskIfSet(const QString& typeName, const Variant& v) const
{
    if (!v.IsArray() || typeName.isEmpty() || !maskSets.contains(typeName.toUpper())) return v;
    // Narrows by way of unsigned types, so member 31 lands in the sign bit and higher bits are
    // dropped.
    return Variant(int32_t(uint32_t(uint64_t(SetToMask(v)))));
}

bool TfsScript::HasType(const QString& typeName) const
{
    const QString up = typeName.trimmed().toUpper();
    auto it = m_impl->syms.constFind(up);
    return (it != m_impl->syms.cend() && it->k == Sym::Type) || m_impl->findClass(up) || StdType(up);
}

// A class that exists is returned for extension, cloned first if it is shared; parentName is then
// ignored.
TfsClassVariable* TfsScript::AddClass(const QString& className, const QString& parentName)
{
    const QString up = className.trimmed().toUpper();
    if (auto* c = m_impl->classMap.value(up)) return m_impl->ownClass(c);
    QString parent = parentName.trimmed();
    // Extending an engine class: a layer of the same name over it.
    if (BuiltinClasses().contains(up)) parent = className.trimmed();
    m_impl->classes.push_back(std::make_unique<TfsClassVariable>(className.trimmed(), parent));
    TfsClassVariable* c = m_impl->classes.back().get();
    m_impl->classMap.insert(up, c);
    m_impl->classOrder.push_back(c);
    // Objects resolved earlier by a matcher may now belong to the new class, so the cached answers
    // are dropped.
    m_impl->instClassCache.clear();
    Sym s;
    s.k = Sym::Class;
    s.cls = c;
    m_impl->syms.insert(up, s);
    return c;
}

// An engine class is returned as it is, without a clone; AddClass is what puts a layer of this
// script over one.
TfsClassVariable* TfsScript::FindClass(const QString& className) const
{
    // The caller may add members: a shared class becomes the script's own.
    return m_impl->ownClass(m_impl->findClass(className.trimmed().toUpper()));
}

void TfsScript::AddMethod(const QString& syntax, TfsCallMethod handler, const QString& category, const QString& description)
{
    DeclP d = ParseDeclCached(syntax);
    if (m_impl->syms.contains(d->upper)) return;  // the first registration of a name wins
    m_impl->natives.push_back(NativeFn{d, nullptr, std::move(handler), syntax, category, description});
    Sym s;
    s.k = Sym::Native;
    // The symbol keeps this address, so natives must not move its elements when more are added.
    s.nf = &m_impl->natives.back();
    m_impl->syms.insert(d->upper, s);
}

// Registers as AddMethod does, but with a plain function pointer, which callHandler calls without
// going through a handler object.
void TfsScript::AddFunction(const QString& syntax, Variant (*fn)(TfsMethodHelper&), const QString& category, const QString& description)
{
    DeclP d = ParseDeclCached(syntax);
    if (m_impl->syms.contains(d->upper)) return;  // the first registration of a name wins
    m_impl->natives.push_back(NativeFn{d, fn, {}, syntax, category, description});
    Sym s;
    s.k = Sym::Native;
    s.nf = &m_impl->natives.back();
    m_impl->syms.insert(d->upper, s);
}

QList<TfsFunctionInfo> TfsScript::Functions() const
{
    QList<TfsFunctionInfo> out;
    // The registry's functions come first, then those registered on this script alone.
    if (m_impl->sharedNatives)
        for (const NativeFn& f : *m_impl->sharedNatives) out.append({f.decl->name, f.syntax, f.category, f.description});
    for (const NativeFn& f : m_impl->natives) out.append({f.decl->name, f.syntax, f.category, f.description});
    return out;
}

void TfsScript::AddCodeLine(const QString& unitName, const QString& pos) { m_impl->codeLines << unitName + u':' + pos; }
QStringList TfsScript::CodeLines() const { return m_impl->codeLines; }

QList<int> TfsScript::ExecutableLines(const QString& unitName) const
{
    const int unit = m_impl->unitNames.indexOf(unitName);
    if (unit < 0) return {};
    // The rows come out of an unordered container, hence the sort. A unit that was not compiled
    // gives an empty list.
    QList<int> rows = m_impl->execRows.value(unit).values();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The context is set only while the line hook runs. Outside it, or paused in a main body, the name
// is empty.
QString TfsScript::PausedRoutine() const
{
    const Ctx* c = m_impl->hookCtx;
    return c && c->fn ? c->fn->name : QString();
}

QString fsMemberKindText(TfsVocabulary::Member::TKind kind)
{
    switch (kind) {
    case TfsVocabulary::Member::Function: return QStringLiteral("function");
    case TfsVocabulary::Member::Procedure: return QStringLiteral("procedure");
    case TfsVocabulary::Member::IndexProperty: return QStringLiteral("index property");
    case TfsVocabulary::Member::Property: return QStringLiteral("property");
    case TfsVocabulary::Member::Event: return QStringLiteral("event");
    }
    return QString();
}

// The result points into the list and is valid only while Classes stays unchanged.
const TfsVocabulary::Class* TfsVocabulary::FindClass(const QString& name) const
{
    for (const Class& c : Classes)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

const TfsVocabulary::Var* TfsVocabulary::FindVariable(const QString& name) const
{
    for (const Var& v : Variables)
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

TfsVocabulary TfsScript::Vocabulary() const
{
    const TfsScriptImpl& s = *m_impl;
    TfsVocabulary v;
    // A built-in function hidden by a symbol of this script is left out, so its name is not
    // offered with the wrong syntax.
    for (const NativeFn* f : Builtins())
        if (!s.syms.contains(f->decl->upper) || s.syms.value(f->decl->upper).nf == f) v.Functions.append({f->decl->name, f->syntax, f->category, f->description});
    v.Functions += Functions();
    // Classes: the engine's own, each under a script layer of the same name
    // when a module extends it, then the registered ones.
    auto addClass = [&](const TfsClassVariable* c, const QString& parent) {
        TfsVocabulary::Class* existing = nullptr;
        for (auto& k : v.Classes)
            if (k.Name.compare(c->Name(), Qt::CaseInsensitive) == 0) existing = &k;
        TfsVocabulary::Class d{c->Name(), parent, {}};
        c->ForEachMember([&](const TfsClassVariable::Member& m) {
            TfsVocabulary::Member vm;
            vm.Name = m.name;
            vm.Syntax = m.syntax;
            switch (m.kind) {
            case TfsClassVariable::Member::Method:
            case TfsClassVariable::Member::Constructor:
                vm.Kind = m.decl && m.decl->kind == fs::Decl::Procedure ? TfsVocabulary::Member::Procedure : TfsVocabulary::Member::Function;
                break;
            case TfsClassVariable::Member::Property: vm.Kind = TfsVocabulary::Member::Property; break;
            case TfsClassVariable::Member::IndexProperty: vm.Kind = TfsVocabulary::Member::IndexProperty; break;
            case TfsClassVariable::Member::Event: vm.Kind = TfsVocabulary::Member::Event; break;
            }
            d.Members.append(vm);
        });
        if (existing) {
            existing->Members += d.Members;
            // A parent already known is kept; only an empty one, or one equal to the class's own
            // name, gives way.
            if (existing->Parent.isEmpty() || existing->Parent.compare(existing->Name, Qt::CaseInsensitive) == 0) existing->Parent = parent;
        } else v.Classes.append(d);
    };
    // Must come before the script's classes, so that their layers find an entry to merge into.
    for (const TfsClassVariable* c : BuiltinClasses()) addClass(c, c->ParentName());
    for (const TfsClassVariable* c : s.classOrder) {
        // A layer over an engine class names itself as its parent: keep the engine's.
        const bool layer = c->ParentName().compare(c->Name(), Qt::CaseInsensitive) == 0;
        addClass(c, layer ? QString() : c->ParentName());
    }
    for (auto it = s.syms.cbegin(); it != s.syms.cend(); ++it) {
        if (it->k != Sym::Type || !it->type) continue;
        if (it->type->kind != TK::Enum && it->type->kind != TK::Set) continue;
        v.Types.append({it->type->name, it->type->enumNames});
    }
    // A name can be registered more than once; the first entry wins and case is ignored.
    QSet<QString> seen;
    for (const auto& p : s.registeredVars) {
        const QString up = p.first.toUpper();
        if (seen.contains(up)) continue;
        seen.insert(up);
        v.Variables.append({p.first, p.second});
    }
    return v;
}

// The object is listed and also becomes a variable of the script. The list does not own it.
void TfsScript::Add(const QString& name, TObject* item)
{
    m_impl->items.append({name, item});
    AddObject(name, item);
}

// Goes backwards so that removing an entry does not shift those still to be looked at. The
// variable made by Add is left in place.
void TfsScript::Remove(TObject* item)
{
    for (int i = m_impl->items.size() - 1; i >= 0; --i)
        if (m_impl->items[i].second == item) m_impl->items.removeAt(i);
}

void TfsScript::RemoveItems(TObject* owner) { Remove(owner); }

// Empties the source and the item list only; symbols, classes and what was compiled stay until the
// next Compile or the end of the script.
void TfsScript::Clear()
{
    m_impl->items.clear();
    Lines.clear();
}

void TfsScript::ClearItems(TObject* owner) { RemoveItems(owner); }
int TfsScript::Count() const { return int(m_impl->items.size()); }

// The class name is optional and joined with a dot, so class TFoo and name Bar end the message
// with "TFoo.Bar".
void RaiseMethodNotFound(const QString& moduleClass, const QString& className, const QString& name)
{
    throw Exception(QStringLiteral("В модуле ") + moduleClass + QStringLiteral(" не найдено: ") + QStringLiteral("процедура или функция") + u' ' +
                    (className.isEmpty() ? QString() : className + u'.') + name);
}

void RaisePropertyNotFound(const QString& moduleClass, const QString& className, const QString& name)
{
    // The first letter of "cвойство" is the Latin c, as the messages have always had it.
    throw Exception(QStringLiteral("В модуле ") + moduleClass + QStringLiteral(" не найдено: ") + QStringLiteral("cвойство") + u' ' +
                    (className.isEmpty() ? QString() : className + u'.') + name);
}
