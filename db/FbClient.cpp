/*
 * Wraps the Firebird client interfaces in database, transaction, query, event and service objects.
 * A query works through a transaction and the transaction through a database; running a query can
 * open the attachment and start the transaction on demand, encodes the stored parameters into one
 * input buffer and decodes rows from one output buffer. The attachment lists the transactions,
 * queries and event sets that live on it, and closing it ends those first, because their handles
 * depend on it. Failed client calls become EDatabaseError through a small status object. Backup,
 * restore and property changes go over a separate service manager connection.
 */
#include "db/FbClient.h"

#include "core/AnsiCodec.h"
#include "core/DateTime.h"
#include "core/UserErrors.h"
#include "db/SqlParams.h"
#include "db/AttachmentPool.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace Firebird;

// ---------------------------------------------------------------------------
// Errors

void FbRaiseError(const QString& message, int64_t code) {
    // With code 0 the list of codes stays empty, so the error carries no engine code; a nonzero
    // code is both the main code and the single entry of the list. The SQL code is 0 and the
    // SQLSTATE empty either way.
    throw EDatabaseError(message, code, 0, QString(), code ? std::vector<int64_t>{code} : std::vector<int64_t>{});
}

namespace {

IMaster* Master() {
    // A function-local static is initialised once, even when several threads arrive together;
    // later calls reuse the pointer.
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() { return Master()->getUtilInterface(); }

// Collects the formatted text, the gds codes, the SQL code and the SQLSTATE before it throws,
// because unwinding destroys the St that owns the status. The first gds code becomes the main code
// of the exception.
[[noreturn]] void RaiseStatus(IStatus* status) {
    char text[4096];
    text[0] = 0;
    Util()->formatStatus(text, sizeof(text), status);
    const intptr_t* v = status->getErrors();
    std::vector<int64_t> codes;
    // The vector is a run of tag and value pairs closed by isc_arg_end, but isc_arg_cstring takes
    // three cells: tag, length, pointer. Stepping by two there would read the pointer as a tag.
    // For example gds, A, cstring, 5, ptr, gds, B, end yields the codes A and B.
    for (const intptr_t* p = v; p && *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds) {
            codes.push_back(p[1]);
            p += 2;
        } else if (p[0] == isc_arg_cstring) {
            p += 3;
        } else {
            p += 2;
        }
    }
    int sqlCode = isc_sqlcode(v);
    char state[FB_SQLSTATE_SIZE] = {0};
    fb_sqlstate(state, v);
    QString message = QString::fromUtf8(text).trimmed();
    // Bytes that are not valid UTF-8 decode to the replacement character; the same text is then
    // read again in the local 8-bit encoding.
    if (message.contains(QChar::ReplacementCharacter)) message = QString::fromLocal8Bit(text).trimmed();
    EDatabaseError e(message, codes.empty() ? 0 : codes.front(), sqlCode, QString::fromLatin1(state), codes);
    // Whoever shows it, a lost connection reads in Russian, the engine's
    // words under "Подробности:".
    if (e.IsConnectionLost()) {
        e.SetEngineText(message);
        e.SetMessage(LostConnectionMessage(e));
    }
    throw e;
}

// A status object for one or several calls; check() raises its error.
class St {
public:
    St() : m_raw(Master()->getStatus()), m_w(m_raw) {}
    ~St() { m_raw->dispose(); }
    St(const St&) = delete;
    CheckStatusWrapper* operator()() { return &m_w; }
    bool failed() const { return (const_cast<CheckStatusWrapper&>(m_w).getState() & IStatus::STATE_ERRORS) != 0; }
    void check() {
        if (failed()) RaiseStatus(&m_w);
    }
    void clear() { m_w.init(); }

private:
    // Must stay declared above m_w: members are initialised in the order of declaration, and m_w
    // is built over this pointer.
    IStatus* m_raw;
    CheckStatusWrapper m_w;
};

// Ends a handle of the client library: with server calls through End (which
// frees it), released when that fails; without them only released. The
// pointer is cleared.
template <class T, class TEnd>
void EndHandle(T*& Handle, bool ServerCalls, TEnd End) {
    // The handle comes by reference and ends as null, so a second call for the same member does
    // nothing.
    if (!Handle) return;
    if (ServerCalls) {
        St st;
        End(Handle, st());
        if (st.failed()) Handle->release();
    } else {
        Handle->release();
    }
    Handle = nullptr;
}

// Takes Item out of one of the attachment's lists.
template <class T>
void Unregister(std::vector<T*>& List, T* Item) {
    // remove moves the kept items forward and erase cuts off the tail. An item that is not in the
    // list leaves it unchanged, so taking the same object out twice does no harm.
    List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

// Gives UTF-8 whatever the connection's character set is; it serves the connection parameters,
// which are built before the codec of the attachment is chosen.
QByteArray Latin(const QString& s) { return s.toUtf8(); }

constexpr int kDateShift = 15018;  // ISC_DATE of 1899-12-30 is 15018
// ISC_TIME counts ten-thousandths of a second: 24 * 3600 * 10000 = 864000000 a day.
constexpr double kTimeUnitsPerDay = 864000000.0;

// A TDateTime keeps the day in its whole part and the time of day as an unsigned fraction, also
// before the base date, so the fraction is subtracted for negative days. Date 15017 at 06:00
// (216000000 units) gives day -1, fraction 0.25 and the result -1.25. Adding would give -0.75,
// which ToIsc reads as the base date at 18:00.
TDateTime FromIsc(ISC_DATE date, ISC_TIME time) {
    double days = double(date) - kDateShift;
    double frac = double(time) / kTimeUnitsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

void ToIsc(TDateTime dt, ISC_DATE& date, ISC_TIME& time) {
    double days = std::trunc(dt);
    double frac = std::fabs(dt - days);
    int64_t units = std::llround(frac * kTimeUnitsPerDay);
    // Rounding can reach a full day, which is no valid ISC_TIME. For 1.9999999999999 the fraction
    // comes to 863999999.9999 units and rounds to 864000000, so the time becomes 0 and the day 2.
    if (units >= int64_t(kTimeUnitsPerDay)) {
        units -= int64_t(kTimeUnitsPerDay);
        days += dt >= 0 ? 1 : -1;
    }
    date = ISC_DATE(days + kDateShift);
    time = ISC_TIME(units);
}

// Bytes of the widest character by character set id, the divisor in CharLength. A set that is not
// listed counts as single-byte.
int BytesPerChar(int csId) {
    switch (csId) {
    case 3: return 3;  // UNICODE_FSS
    case 4: return 4;  // UTF8
    case 5: case 6: case 8: case 44: case 56: case 57: case 67: case 68: case 69: return 2;  // double-byte sets
    default: return 1;
    }
}

// 10^18 is the largest power of ten that int64_t holds, so an index into this table must stay
// within 0..18.
const int64_t kPow10[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
                            100000000LL, 1000000000LL, 10000000000LL, 100000000000LL,
                            1000000000000LL, 10000000000000LL, 100000000000000LL,
                            1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
                            1000000000000000000LL};

[[noreturn]] void RaiseOverflow() {
    FbRaiseError(QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                "-numeric value is out of range"),
                 FbCodes::ArithmeticError);
}

int64_t MulChecked(int64_t a, int64_t b) {
    int64_t r;
    // Signed overflow is undefined in C++, so the product is tested by the builtin and not
    // afterwards by its value.
    if (__builtin_mul_overflow(a, b, &r)) RaiseOverflow();
    return r;
}

// Parses a plain decimal text ("-12.345", "12,5") exactly into value x 10^scale.
bool ParseDecimal(const QString& text, int scale, int64_t& out) {
    QString s = text.trimmed();
    if (s.isEmpty()) return false;
    bool neg = false;
    int i = 0;
    if (s[0] == u'-' || s[0] == u'+') { neg = s[0] == u'-'; ++i; }
    __int128 intPart = 0;
    __int128 fracPart = 0;
    int fracDigits = 0;
    bool any = false, dot = false;
    bool roundUp = false;
    for (; i < s.size(); ++i) {
        QChar c = s[i];
        if (c.isDigit()) {
            any = true;
            int d = c.digitValue();
            if (!dot) {
                intPart = intPart * 10 + d;
                if (intPart > (__int128(1) << 100)) return false;
            } else if (fracDigits < scale) {
                fracPart = fracPart * 10 + d;
                ++fracDigits;
            } else if (fracDigits == scale) {
                // The first digit beyond the scale decides the rounding; fracDigits then becomes
                // scale + 1, so no branch takes the digits after it. "2.3456" at scale 2 gives the
                // fraction 34, the digit 5 sets roundUp, the 6 is skipped, and the result is 200 +
                // 34 + 1 = 235.
                roundUp = d >= 5;
                ++fracDigits;
            }
        } else if ((c == u'.' || c == u',') && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    // A lone sign or separator, such as "-" or ".", holds no digit and is not a number.
    if (!any) return false;
    int used = std::min(fracDigits, scale);
    // A fraction shorter than the scale is filled up with zeros. "12.5" at scale 3 has the
    // fraction 5, which becomes 500, and 12 * 1000 + 500 = 12500; unfilled it would come out as
    // 12005.
    for (int k = used; k < scale; ++k) fracPart *= 10;
    __int128 v = intPart * kPow10[scale] + fracPart + (roundUp ? 1 : 0);
    // The sign is put on after rounding, so halves go away from zero: "-1.5" at scale 0 becomes 2
    // and then -2.
    if (neg) v = -v;
    if (v > INT64_MAX || v < INT64_MIN) RaiseOverflow();
    out = int64_t(v);
    return true;
}

// The value x 10^(-scale) as a scaled integer (scale <= 0).
int64_t ScaledFromVariant(const Variant& v, int scale) {
    // Firebird gives scales as zero or negative numbers. Scale -2 makes s = 2, and the value 12.5
    // is sent as 1250.
    const int s = -scale;
    switch (v.Type()) {
    case VarType::Boolean: return MulChecked(v.ToBool() ? 1 : 0, kPow10[s]);
    case VarType::Integer:
    case VarType::Int64: return MulChecked(v.ToInt64(), kPow10[s]);
    case VarType::Currency: {
        int64_t c = v.ToCurrency().value;  // x 10^4
        if (s >= 4) return MulChecked(c, kPow10[s - 4]);
        // The target has fewer decimals than Currency, so the value is divided and rounded half
        // away from zero. 1.2350 is held as 12350; for s = 2 the divisor is 100, q = 123, r = 50,
        // and 2 * 50 >= 100 lifts q to 124. The remainder has the sign of c, hence the absolute
        // value.
        int64_t div = kPow10[4 - s];
        int64_t q = c / div, r = c % div;
        if (2 * std::llabs(r) >= div) q += c < 0 ? -1 : 1;
        return q;
    }
    case VarType::String:
    case VarType::AnsiString: {
        int64_t out;
        if (ParseDecimal(v.ToString(), s, out)) return out;
        // Text that is not a plain decimal, such as "1e3", goes on to the conversion through
        // double below.
        break;
    }
    default: break;
    }
    double d = v.ToDouble() * double(kPow10[s]);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. llround has no defined result for a value that does not fit.
    if (!(d < 9.2233720368547758e18 && d > -9.2233720368547758e18)) RaiseOverflow();
    return std::llround(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDbComponent

TDbComponent::TDbComponent(TDbComponent* owner) : m_owner(owner) {
    // From here on the owner deletes this component in its destructor, so an owned component must
    // be created with new. The ones that live on the stack in this code pass a null owner.
    if (owner) owner->m_components.push_back(this);
}

TDbComponent::~TDbComponent() {
    // Children go from the newest to the oldest. The list is read afresh at each step because each
    // child's destructor shortens it; an iterator kept over the delete would be invalid.
    while (!m_components.empty()) {
        TDbComponent* c = m_components.back();
        delete c;  // removes itself from the list
    }
    // A component deleted before its owner must leave the owner's list, or the owner would delete
    // it a second time.
    if (m_owner) {
        auto& list = m_owner->m_components;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

TDbComponent* TDbComponent::FindComponent(const QString& name) const {
    // Without this test an empty name would match the first component that has no name.
    if (name.isEmpty()) return nullptr;
    for (TDbComponent* c : m_components)
        if (c->m_name.compare(name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

int TFbColumnInfo::CharLength() const {
    // The size of a text column is given in bytes: a UTF8 CHAR(10) has Size 40 and gives 10
    // characters. For other types the byte size is returned as it is.
    if (SQLType == SQL_TEXT || SQLType == SQL_VARYING) return Size / BytesPerChar(CharSetId);
    return Size;
}

// ---------------------------------------------------------------------------
// TFbDatabase

struct TFbDatabase::Impl {
    TFbDatabase* owner = nullptr;
    IAttachment* att = nullptr;
    // -1 until AttachmentID has asked the server. Open and CreateDatabase reset it, because an id
    // belongs to one attachment.
    int64_t attId = -1;
    // How text is converted on its way to and from the server. SetCodec chooses it on connecting,
    // and it then holds for the whole attachment.
    enum class Codec { Utf8, Ansi, Latin1 } codec = Codec::Utf8;
    // This list and the two below hold pointers without owning them. An object enters itself when
    // it gets its handle and takes itself out when it gives the handle up, so the lists show what
    // must be ended before a detach.
    std::vector<TFbTransaction*> transactions;  // started on this attachment
    std::vector<TFbQuery*> queries;             // prepared on this attachment
    std::vector<TFbEvents::Impl*> events;
    // Event callbacks of stopped event sets: the engine's event thread may
    // still be delivering to one (an event posted just before the stop), so
    // they live until the attachment is detached, which ends that thread.
    std::vector<IReferenceCounted*> retiredCallbacks;

    void ReleaseRetiredCallbacks() {
        for (IReferenceCounted* c : retiredCallbacks) c->release();
        retiredCallbacks.clear();
    }
    void SetCodec(const QString& cs) {
        // WIN1251 selects the program's ANSI codec and ISO8859_1 falls to Latin-1. An empty name,
        // NONE, OCTETS and ASCII go as UTF-8.
        QString c = cs.trimmed().toUpper();
        if (c.isEmpty() || c == u"UTF8" || c == u"UNICODE_FSS" || c == u"UTF-8")
            codec = Codec::Utf8;
        else if (c == u"NONE" || c == u"OCTETS" || c == u"ASCII")
            codec = Codec::Utf8;
        else if (c.startsWith(u"WIN") || c.startsWith(u"DOS") || c.startsWith(u"KOI8"))
            codec = Codec::Ansi;
        else
            codec = Codec::Latin1;
    }
    void ReleaseChildren(bool serverCalls);
};

TFbDatabase::TFbDatabase(TDbComponent* owner) : TDbComponent(owner), d(std::make_unique<Impl>()) {
    d->owner = this;
}

TFbDatabase::~TFbDatabase() {
    // No exception may leave a destructor. When Close throws, CloseLostConnection drops what is
    // still held, and it does nothing if Close had already cleared the handle.
    try {
        Close();
    } catch (...) {
        CloseLostConnection();
    }
}

void TFbDatabase::AssignConnectionParams(const TFbDatabase& Source) {
    // Only the settings for connecting are copied, not those for creating a database, such as
    // PageSize. An attachment that is already open keeps running with its old ones.
    DatabaseName = Source.DatabaseName;
    UserName = Source.UserName;
    Password = Source.Password;
    RoleName = Source.RoleName;
    CharSet = Source.CharSet;
    SQLDialect = Source.SQLDialect;
    CachePages = Source.CachePages;
}

QByteArray TFbDatabase::EncodeText(const QString& text) const {
    switch (d->codec) {
    case Impl::Codec::Ansi: return StringToAnsi(text);
    case Impl::Codec::Latin1: return text.toLatin1();
    default: return text.toUtf8();
    }
}

QString TFbDatabase::DecodeText(const QByteArray& bytes) const {
    switch (d->codec) {
    case Impl::Codec::Ansi: return AnsiToString(bytes);
    case Impl::Codec::Latin1: return QString::fromLatin1(bytes);
    default: return QString::fromUtf8(bytes);
    }
}

namespace {
// The program's pool at its default size, the data module's two connections
// and a few of their own.
std::atomic<int> g_cacheShares{TAttachmentPool::kDefaultMaxSize + TAttachmentPool::kOwnAttachments};

// A local file is opened by the engine of this process; "host:path" (a
// colon after more than one character) or "host/port:path" by a server.
bool LocalDatabase(const QString& Name) {
    // indexOf gives -1 without a colon and 1 for a drive letter: "C:\db.fdb" is local, while
    // "srv:/db.fdb" gives 3 and belongs to a server.
    const int colon = Name.indexOf(u':');
    return colon <= 1;
}
}  // namespace

bool FbEmbeddedCacheShared() {
    // The lambda reads the client configuration once and the answer is kept for the life of the
    // process. When there is no configuration or no mode in it, the cache counts as shared.
    static const bool shared = [] {
        IConfigManager* config = Master()->getConfigManager();
        IFirebirdConf* conf = config ? config->getFirebirdConf() : nullptr;
        if (!conf) return true;
        const char* mode = conf->asString(conf->getKey("ServerMode"));
        const QByteArray m = QByteArray(mode ? mode : "").trimmed().toLower();
        // Released only after the text has been copied into m, because mode may point into memory
        // of the configuration.
        conf->release();
        return m.isEmpty() || m == "super" || m == "threadeddedicated";
    }();
    return shared;
}

// At least 1, because FbCachePagesAsked divides by it.
void FbSetCacheShares(int N) { g_cacheShares = std::max(1, N); }
int FbCacheShares() { return g_cacheShares; }

// Pages is the budget of the whole program. A cache shared by the attachments gets all of it;
// caches kept per attachment divide it, with 50 as the floor. 10000 pages over 10 shares ask for
// 1000 each, while 400 pages over 10 shares would give 40 and ask for 50. The result 0 means that
// nothing is asked and the default stands.
int FbCachePagesAsked(const QString& DatabaseName, int Pages) {
    if (Pages <= 0) return 0;
    if (LocalDatabase(DatabaseName) && FbEmbeddedCacheShared()) return Pages;
    return std::max(50, Pages / FbCacheShares());
}

int FbPageBuffers(TFbDatabase* DB) {
    // A read-only transaction of its own leaves the caller's transactions alone, and starting it
    // opens the database if need be. The query is declared after the transaction so that it is
    // destroyed first. The other small lookups in this file follow the same pattern.
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select mon$page_buffers from mon$database"));
    q.ExecQuery();
    const int n = q.Eof() ? 0 : int(q.FieldValue(0).ToInt64());
    q.Close();
    tr.Commit();
    return n;
}

namespace {
QByteArray MakeDpb(const TFbDatabase& db, bool create) {
    St st;
    IXpbBuilder* b = Util()->getXpbBuilder(st(), IXpbBuilder::DPB, nullptr, 0);
    st.check();
    if (!db.UserName.isEmpty()) b->insertString(st(), isc_dpb_user_name, Latin(db.UserName).constData());
    if (!db.Password.isEmpty()) b->insertString(st(), isc_dpb_password, Latin(db.Password).constData());
    if (!db.RoleName.isEmpty()) b->insertString(st(), isc_dpb_sql_role_name, Latin(db.RoleName).constData());
    // The character set is named in each request; without one set it is NONE, under which the
    // engine passes text bytes on without converting them.
    b->insertString(st(), isc_dpb_lc_ctype, Latin(db.CharSet.isEmpty() ? QStringLiteral("NONE") : db.CharSet).constData());
    b->insertInt(st(), isc_dpb_sql_dialect, db.SQLDialect);
    if (const int pages = FbCachePagesAsked(db.DatabaseName, db.CachePages); pages > 0 && !create) {
        // The embedded engine takes the size from the attachment's own
        // configuration (a page count in the parameters is for a cache kept
        // per attachment only); a server in Classic mode from the count.
        b->insertString(st(), isc_dpb_config, QByteArray("DefaultDbCachePages=" + QByteArray::number(pages)).constData());
        b->insertInt(st(), isc_dpb_num_buffers, pages);
    }
    if (create) {
        b->insertInt(st(), isc_dpb_page_size, db.PageSize);
        b->insertInt(st(), isc_dpb_force_write, db.ForcedWrites ? 1 : 0);
        if (!db.DefaultCharSet.isEmpty())
            b->insertString(st(), isc_dpb_set_db_charset, Latin(db.DefaultCharSet).constData());
    }
    // The bytes belong to the builder, so they are copied before dispose(). check() comes last
    // because it may throw, and the builder would then never be disposed of.
    QByteArray r(reinterpret_cast<const char*>(b->getBuffer(st())), int(b->getBufferLength(st())));
    bool failed = st.failed();
    b->dispose();
    if (failed) st.check();
    return r;
}
}  // namespace

void TFbDatabase::Open() {
    // Does nothing on an open attachment, so callers can use it to connect on demand.
    if (d->att) return;
    if (DatabaseName.trimmed().isEmpty())
        FbRaiseError(QStringLiteral("Не указано имя базы данных"), 0);
    QByteArray dpb = MakeDpb(*this, false);
    St st;
    IProvider* prov = Master()->getDispatcher();
    IAttachment* att = prov->attachDatabase(st(), DatabaseName.toUtf8().constData(), unsigned(dpb.size()),
                                            reinterpret_cast<const unsigned char*>(dpb.constData()));
    prov->release();
    st.check();
    // The members are written only after check(), so a failed attach leaves the object closed and
    // Open can be tried again.
    d->att = att;
    d->attId = -1;
    // The codec is fixed here; a later change of CharSet takes effect only with the next
    // connection.
    d->SetCodec(CharSet);
}

void TFbDatabase::CreateDatabase() {
    // Unlike Open, this refuses a connected object: the new attachment would overwrite the handle
    // of the old one. After success the object is attached to the new database.
    if (d->att) FbRaiseError(QStringLiteral("База данных уже подключена"), 0);
    QByteArray dpb = MakeDpb(*this, true);
    St st;
    IProvider* prov = Master()->getDispatcher();
    IAttachment* att = prov->createDatabase(st(), DatabaseName.toUtf8().constData(), unsigned(dpb.size()),
                                            reinterpret_cast<const unsigned char*>(dpb.constData()));
    prov->release();
    st.check();
    d->att = att;
    d->attId = -1;
    d->SetCodec(CharSet);
}

bool TFbDatabase::Connected() const { return d->att != nullptr; }

void TFbDatabase::Close() {
    if (!d->att) return;
    // The children need a living attachment for their closing calls, so they go first.
    // Transactions still active are rolled back, so work that was not committed is lost.
    d->ReleaseChildren(true);
    St st;
    d->att->detach(st());
    if (st.failed()) {
        // A lost link cannot be detached: drop the handle all the same.
        IAttachment* att = d->att;
        St copy;
        // Cleared before check() throws: the caller learns of the error, yet the object already
        // reads as closed and a second Close does nothing.
        d->att = nullptr;
        att->release();
        st.check();
    }
    d->att = nullptr;
    d->attId = -1;
    d->ReleaseRetiredCallbacks();
}

void TFbDatabase::DropDatabase() {
    if (!d->att) Open();
    d->ReleaseChildren(true);
    St st;
    d->att->dropDatabase(st());
    // A failed drop throws before the pointer is cleared. The object then stays connected,
    // although its statements and transactions are already gone.
    st.check();
    d->att = nullptr;
    d->attId = -1;
    d->ReleaseRetiredCallbacks();
}

void TFbDatabase::CloseLostConnection() {
    if (!d->att) return;
    // For a link known to be dead: the child handles are released without calls to the server,
    // each of which could fail or wait. The detach is still tried, but its failure is swallowed.
    d->ReleaseChildren(false);
    St st;
    d->att->detach(st());
    if (st.failed()) d->att->release();
    d->att = nullptr;
    d->attId = -1;
}

void TFbDatabase::Ping() {
    // A closed database is an error here and is not opened, since the question is whether the
    // present attachment still lives.
    if (!d->att) FbRaiseError(QStringLiteral("База данных не подключена"), 0);
    St st;
    d->att->ping(st());
    st.check();
}

int64_t TFbDatabase::AttachmentID() {
    // The id is asked for once per attachment and then kept. The first call runs a query in its
    // own transaction and opens a closed database on the way.
    if (d->attId >= 0 && d->att) return d->attId;
    TFbTransaction tr(nullptr, this);
    tr.SetParams(false, false, false);
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    q.SetSQL(QStringLiteral("select current_connection from rdb$database"));
    q.ExecQuery();
    d->attId = q.FieldValue(0).ToInt64();
    q.Close();
    tr.Commit();
    return d->attId;
}

int TFbDatabase::ODSMajor() {
    TFbTransaction tr(nullptr, this);
    tr.SetParams(false, false, false);
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    q.SetSQL(QStringLiteral("select mon$ods_major from mon$database"));
    q.ExecQuery();
    int r = q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt();
    q.Close();
    tr.Commit();
    return r;
}

// The system flag can be null for a user table, hence the coalesce. The names come from a
// fixed-width column and carry trailing blanks, so they are trimmed below.
QStringList TFbDatabase::TableNames(bool withSystem) {
    TFbTransaction tr(nullptr, this);
    tr.SetParams(false, false, false);
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    q.SetSQL(withSystem ? QStringLiteral("select rdb$relation_name from rdb$relations order by 1")
                        : QStringLiteral("select rdb$relation_name from rdb$relations "
                                         "where coalesce(rdb$system_flag, 0) = 0 order by 1"));
    QStringList r;
    for (q.ExecQuery(); !q.Eof(); q.Next()) r << q.FieldValue(0).ToString().trimmed();
    q.Close();
    tr.Commit();
    return r;
}

std::vector<TFbDatabase::TTableReads> TFbDatabase::TableReads() {
    // Monitoring tables keep one snapshot for the whole transaction, so a new transaction for each
    // call is what makes the figures current.
    TFbTransaction tr(nullptr, this);
    tr.SetParams(false, true, false);
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    // The subquery narrows the counters to the current attachment, and the having clause leaves
    // out tables without reads.
    q.SetSQL(QStringLiteral(
        "select trim(t.mon$table_name), sum(r.mon$record_idx_reads), sum(r.mon$record_seq_reads) "
        "from mon$table_stats t join mon$record_stats r on r.mon$stat_id = t.mon$record_stat_id "
        "where t.mon$stat_group = 1 and t.mon$stat_id = (select a.mon$stat_id from mon$attachments a "
        "where a.mon$attachment_id = current_connection) "
        "group by 1 having sum(r.mon$record_idx_reads) + sum(r.mon$record_seq_reads) > 0 order by 1"));
    std::vector<TTableReads> r;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        r.push_back({q.FieldValue(0).ToString(), q.FieldValue(1).ToInt64(), q.FieldValue(2).ToInt64()});
    q.Close();
    tr.Commit();
    return r;
}

std::vector<TFbDatabase::TTableReads> TFbDatabase::TableReadsBetween(const std::vector<TTableReads>& Before,
                                                                     const std::vector<TTableReads>& After) {
    // The counters only accumulate, so the work done between two snapshots is their difference. A
    // table with 5 indexed reads before and 8 after gives 3. One missing from Before counts from
    // zero, and one whose figures did not change is left out. The order is that of After.
    std::vector<TTableReads> r;
    for (const TTableReads& a : After) {
        TTableReads d = a;
        for (const TTableReads& b : Before)
            if (b.Table == a.Table) {
                d.ByIndex -= b.ByIndex;
                d.InOrder -= b.InOrder;
                break;
            }
        if (d.ByIndex || d.InOrder) r.push_back(d);
    }
    return r;
}

TFbDatabase::TPageReads TFbDatabase::PageReads() {
    TFbTransaction tr(nullptr, this);
    tr.SetParams(false, true, false);
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    // Both figures add up since the attachment began; the cost of one query is the difference
    // between a call before it and a call after it.
    q.SetSQL(QStringLiteral(
        "select i.mon$page_fetches, i.mon$page_reads from mon$attachments a "
        "join mon$io_stats i on i.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = current_connection"));
    q.ExecQuery();
    TPageReads r;
    if (!q.Eof()) r = {q.FieldValue(0).ToInt64(), q.FieldValue(1).ToInt64()};
    q.Close();
    tr.Commit();
    return r;
}

// ---------------------------------------------------------------------------
// TFbTransaction

struct TFbTransaction::Impl {
    // Not null exactly while the transaction is active; Active() relies on this.
    ITransaction* tra = nullptr;
    // Kept so that DropHandle takes this transaction off the very list it was entered in.
    TFbDatabase* db = nullptr;  // the attachment it runs on while active
};

namespace {
// Null for a missing transaction as well as for one that is not started. Prepare passes such a
// null on to the client, while ReadBlob refuses it.
ITransaction* TraOf(TFbTransaction* t) { return t && t->impl() ? t->impl()->tra : nullptr; }
}  // namespace

TFbTransaction::TFbTransaction(TDbComponent* owner, TFbDatabase* database)
    : TDbComponent(owner), d(std::make_unique<Impl>()) {
    m_db = database;
    SetParams(true, false, false);
}

TFbTransaction::~TFbTransaction() {
    // Work that was not committed is undone. Errors are swallowed because this is a destructor,
    // and DropHandle then gives up whatever a failed rollback left behind.
    if (d->tra) {
        try {
            Rollback();
        } catch (...) {
        }
    }
    DropHandle();
}

// Replaces the whole list. With snapShot the transaction sees one stable state of the data;
// otherwise each statement reads the newest committed versions, and rec_version lets it read past
// a pending change of another transaction. Without wait a lock conflict is reported at once. The
// list is read in StartTransaction, so a change does not touch a running transaction.
void TFbTransaction::SetParams(bool write, bool snapShot, bool wait) {
    Params.clear();
    Params << (write ? QStringLiteral("write") : QStringLiteral("read"));
    Params << (wait ? QStringLiteral("wait") : QStringLiteral("nowait"));
    if (snapShot)
        Params << QStringLiteral("concurrency");
    else
        Params << QStringLiteral("rec_version") << QStringLiteral("read_committed");
}

bool TFbTransaction::Active() const { return d->tra != nullptr; }

void TFbTransaction::DropHandle() {
    // Can be called in any state and more than once. After a successful commit or rollback the
    // caller has already set tra to null, because the client freed the interface; releasing it
    // here again would free it twice.
    if (d->db) Unregister(d->db->impl()->transactions, this);
    if (d->tra) d->tra->release();
    d->tra = nullptr;
    d->db = nullptr;
}

void TFbTransaction::StartTransaction() {
    if (d->tra) FbRaiseError(QStringLiteral("Транзакция уже запущена"), 0);
    TFbDatabase* db = m_db.get();
    if (!db) FbRaiseError(QStringLiteral("У транзакции не указана база данных"), 0);
    if (!db->Connected()) db->Open();
    QByteArray tpb;
    // The version tag must be the first byte of the parameter block.
    tpb.append(char(isc_tpb_version3));
    for (const QString& word : Params) {
        QString w = word.trimmed().toLower();
        // The constants' full names are accepted too: "isc_tpb_nowait" loses its first 8
        // characters and becomes "nowait".
        if (w.startsWith(u"isc_tpb_")) w = w.mid(8);
        if (w.isEmpty()) continue;
        static const struct { const char* name; char tag; } map[] = {
            {"consistency", isc_tpb_consistency}, {"concurrency", isc_tpb_concurrency},
            {"wait", isc_tpb_wait}, {"nowait", isc_tpb_nowait}, {"read", isc_tpb_read},
            {"write", isc_tpb_write}, {"read_committed", isc_tpb_read_committed},
            {"rec_version", isc_tpb_rec_version}, {"no_rec_version", isc_tpb_no_rec_version},
            {"no_auto_undo", isc_tpb_no_auto_undo}, {"autocommit", isc_tpb_autocommit},
            {"ignore_limbo", isc_tpb_ignore_limbo}, {"restart_requests", isc_tpb_restart_requests},
        };
        bool found = false;
        for (const auto& m : map)
            if (w == QLatin1String(m.name)) {
                tpb.append(m.tag);
                found = true;
                break;
            }
        if (!found && w.startsWith(u"lock_timeout")) {
            bool ok = false;
            // "lock_timeout=10" leaves "=10" after 12 characters and then 10. It is written as the
            // tag, the length 4 and the bytes 10, 0, 0, 0, lowest first. Text that is not a number
            // leaves found false and is refused below.
            int secs = w.mid(12).remove(u'=').trimmed().toInt(&ok);
            if (ok) {
                tpb.append(char(isc_tpb_lock_timeout));
                tpb.append(char(4));
                for (int k = 0; k < 4; ++k) tpb.append(char((secs >> (8 * k)) & 0xff));
                found = true;
            }
        }
        // A misspelt word stops the start, so that no transaction runs with another isolation than
        // the one asked for.
        if (!found) FbRaiseError(QStringLiteral("Неизвестный параметр транзакции: ") + word, 0);
    }
    St st;
    ITransaction* tra = db->impl()->att->startTransaction(st(), unsigned(tpb.size()),
                                                           reinterpret_cast<const unsigned char*>(tpb.constData()));
    st.check();
    // Handle, database and list entry are set together and only after success, so a failed start
    // leaves the object inactive.
    d->tra = tra;
    d->db = db;
    db->impl()->transactions.push_back(this);
}

void TFbTransaction::End(TFbEndMode mode) {
    // Ending a transaction that is not running is an error, except for StayIn, which asks for
    // nothing. Close() tests for this first and so may be called at any time.
    if (!d->tra) {
        if (mode == TFbEndMode::StayIn) return;
        FbRaiseError(QStringLiteral("Транзакция не запущена"), 0);
    }
    // Cursors opened in this transaction end with it.
    if (d->db && (mode == TFbEndMode::Commit || mode == TFbEndMode::Rollback)) {
        // A copy, because Close on a query may unregister it from this list when its cursor cannot
        // be closed. The retaining modes skip this step, as the transaction and its cursors live
        // on.
        std::vector<TFbQuery*> qs = d->db->impl()->queries;
        for (TFbQuery* q : qs)
            if (q->Open() && q->Transaction() == this) {
                try {
                    q->Close();
                } catch (...) {
                }
            }
    }
    St st;
    switch (mode) {
    case TFbEndMode::Commit:
        d->tra->commit(st());
        // A failed commit throws with tra still set, so the transaction stays active and the
        // caller can still roll it back.
        st.check();
        d->tra = nullptr;  // commit released the interface
        DropHandle();
        break;
    case TFbEndMode::Rollback:
        d->tra->rollback(st());
        if (st.failed()) {
            // The transaction cannot live on after a failed rollback (lost
            // link): forget it and report the error.
            DropHandle();
            st.check();
        }
        d->tra = nullptr;
        DropHandle();
        break;
    case TFbEndMode::CommitRetaining:
        // The work so far becomes permanent, but the handle stays valid and the transaction goes
        // on without a new start.
        d->tra->commitRetaining(st());
        st.check();
        break;
    case TFbEndMode::RollbackRetaining:
        d->tra->rollbackRetaining(st());
        st.check();
        break;
    case TFbEndMode::StayIn: break;
    }
}

void TFbTransaction::Commit() { End(TFbEndMode::Commit); }
void TFbTransaction::Rollback() { End(TFbEndMode::Rollback); }
void TFbTransaction::CommitRetaining() { End(TFbEndMode::CommitRetaining); }
void TFbTransaction::RollbackRetaining() { End(TFbEndMode::RollbackRetaining); }
void TFbTransaction::Close() {
    // Ends the transaction the way DefaultAction says; an inactive one is left as it is.
    if (d->tra) End(DefaultAction);
}

void TFbDatabase::ExecuteImmediate(const QString& sql, TFbTransaction* transaction) {
    if (!d->att) Open();
    std::unique_ptr<TFbTransaction> own;
    TFbTransaction* tr = transaction;
    if (!tr) {
        own = std::make_unique<TFbTransaction>(nullptr, this);
        tr = own.get();
    }
    // Only a transaction started here is also ended here. One that was already active stays as it
    // is, after an error too, and the caller decides about it.
    bool started = !tr->Active();
    if (started) tr->StartTransaction();
    QByteArray text = EncodeText(sql);
    St st;
    d->att->execute(st(), TraOf(tr), unsigned(text.size()), text.constData(), unsigned(SQLDialect), nullptr,
                    nullptr, nullptr, nullptr);
    if (st.failed()) {
        if (started) {
            // An error of the rollback is dropped so that st.check() below reports the failure of
            // the statement, which is the cause.
            try {
                tr->Rollback();
            } catch (...) {
            }
        }
        st.check();
    }
    if (started) tr->Commit();
}

// ---------------------------------------------------------------------------
// TFbQuery

struct TFbQuery::Impl {
    TFbQuery* q = nullptr;
    TFbDatabase* db = nullptr;  // the attachment it is prepared on
    IStatement* stmt = nullptr;
    IMessageMetadata* inMeta = nullptr;
    IMessageMetadata* outMeta = nullptr;
    IResultSet* rs = nullptr;
    // A column holds only the id of a blob, and its contents can be read only inside a
    // transaction, so ReadBlob needs the one the row came from.
    TObjRef<TFbTransaction> openTr;  // transaction of the open cursor / last execution
    unsigned type = 0;
    TParsedSql parsed;
    std::vector<TFbColumnInfo> slotInfo;  // one per "?"
    std::vector<unsigned> inOff, inNullOff;
    std::vector<TFbColumnInfo> fields;
    std::vector<unsigned> outOff, outNullOff;
    std::vector<unsigned char> inBuf, outBuf;
    // A parameter used twice has two slots and one value: "a = :x or b = :x" gives the names {x}
    // and the slots {0, 0}, and ExecQuery encodes the value once for each slot.
    std::vector<Variant> values;  // one per distinct parameter
    // Can be true while rs is null: a statement that returns its row without a cursor leaves that
    // row in outBuf, and Next then ends the result.
    bool open = false;
    bool eof = true;
    bool parsedValid = false;

    void EnsureParsed() {
        // Parsing needs no server, so parameters can be set before the query is prepared. A new
        // text starts with all values null.
        if (!parsedValid) {
            parsed = ParseSqlParams(q->SQL());
            values.assign(size_t(parsed.Names.size()), Variant::Null());
            parsedValid = true;
        }
    }
    // The cursor goes before its statement. The parsed text and the parameter values are kept, so
    // Prepare can build the statement again and the next execution runs with the same values.
    // Calling this twice does no harm.
    void ReleaseStatement(bool serverCalls) {
        EndHandle(rs, serverCalls, [](IResultSet* h, CheckStatusWrapper* st) { h->close(st); });
        open = false;
        eof = true;
        if (inMeta) inMeta->release();
        if (outMeta) outMeta->release();
        inMeta = outMeta = nullptr;
        EndHandle(stmt, serverCalls, [](IStatement* h, CheckStatusWrapper* st) { h->free(st); });
        if (db) Unregister(db->impl()->queries, q);
        db = nullptr;
    }
    void ReadMeta(IMessageMetadata* meta, std::vector<TFbColumnInfo>& info, std::vector<unsigned>& off,
                  std::vector<unsigned>& nullOff, std::vector<unsigned char>& buf, bool isInput) {
        // The engine lays a row or a set of parameters out as one message. The offsets say where
        // each value and its null flag lie in it, and the buffer is sized for the whole message,
        // so values are read and written in place. Prepare must have set db before, since the
        // names are decoded through it.
        St st;
        unsigned n = meta->getCount(st());
        info.assign(n, TFbColumnInfo());
        off.assign(n, 0);
        nullOff.assign(n, 0);
        for (unsigned i = 0; i < n; ++i) {
            TFbColumnInfo& c = info[i];
            // Input columns are left without names here; Prepare gives them the names from the
            // parsed text.
            if (!isInput) {
                c.Name = db->DecodeText(QByteArray(meta->getAlias(st(), i)));
                c.FieldName = db->DecodeText(QByteArray(meta->getField(st(), i)));
                c.RelationName = db->DecodeText(QByteArray(meta->getRelation(st(), i)));
            }
            c.SQLType = int(meta->getType(st(), i));
            c.SubType = meta->getSubType(st(), i);
            c.Size = int(meta->getLength(st(), i));
            c.Scale = meta->getScale(st(), i);
            c.CharSetId = int(meta->getCharSet(st(), i));
            c.Nullable = meta->isNullable(st(), i);
            off[i] = meta->getOffset(st(), i);
            nullOff[i] = meta->getNullOffset(st(), i);
        }
        buf.assign(meta->getMessageLength(st()), 0);
        st.check();
    }

    QString DecodeColumnText(const char* p, int len, int csId) const {
        // decoded straight from the row's buffer, with no copy of the bytes first
        return db->DecodeText(QByteArray::fromRawData(p, len));
    }

    Variant ReadBlob(const ISC_QUAD& id, const TFbColumnInfo& c) const {
        ITransaction* tra = TraOf(openTr.get());
        if (!tra) FbRaiseError(QStringLiteral("Блоб нельзя прочитать: транзакция завершена"), 0);
        St st;
        IBlob* blob = db->impl()->att->openBlob(st(), tra, const_cast<ISC_QUAD*>(&id), 0, nullptr);
        st.check();
        QByteArray data;
        char chunk[32768];
        for (;;) {
            unsigned got = 0;
            int r = blob->getSegment(st(), sizeof(chunk), chunk, &got);
            if (st.failed()) {
                blob->release();
                st.check();
            }
            // RESULT_SEGMENT says that the chunk was filled and the segment goes on, so its bytes
            // count as much as those of RESULT_OK. A segment of 40000 bytes comes as 32768 and
            // then 7232. Other results end the blob.
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                data.append(chunk, int(got));
            else
                break;
        }
        blob->close(st());
        if (st.failed()) blob->release();
        if (c.SubType == 1 && c.CharSetId != 1) return Variant(db->DecodeText(data));
        return Variant(data);
    }

    // Converts one column of the row now in outBuf. The index must be in range and a row must be
    // present; FieldValue and RowValues see to that.
    Variant Value(int i) const {
        const TFbColumnInfo& c = fields[size_t(i)];
        const unsigned char* base = outBuf.data();
        // The null flag is tested first, because the data bytes of a null column mean nothing.
        if (*reinterpret_cast<const short*>(base + outNullOff[size_t(i)])) return Variant::Null();
        const unsigned char* p = base + outOff[size_t(i)];
        switch (c.SQLType) {
        case SQL_TEXT: {
            if (c.CharSetId == 1) return Variant(QByteArray(reinterpret_cast<const char*>(p), c.Size));
            QString s = DecodeColumnText(reinterpret_cast<const char*>(p), c.Size, c.CharSetId);
            // A CHAR column comes padded to its full byte size. "abc" in a UTF8 CHAR(5) takes 20
            // bytes, 3 letters and 17 blanks, which decode to 20 characters; the cut leaves the
            // declared 5.
            int chars = c.CharLength();
            if (s.size() > chars) s.truncate(chars);
            return Variant(s);
        }
        case SQL_VARYING: {
            // The text is preceded by its length in two bytes, hence p + 2 below.
            unsigned short len = *reinterpret_cast<const unsigned short*>(p);
            if (c.CharSetId == 1) return Variant(QByteArray(reinterpret_cast<const char*>(p + 2), len));
            return Variant(DecodeColumnText(reinterpret_cast<const char*>(p + 2), len, c.CharSetId));
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = c.SQLType == SQL_SHORT ? *reinterpret_cast<const int16_t*>(p)
                        : c.SQLType == SQL_LONG ? *reinterpret_cast<const int32_t*>(p)
                                                : *reinterpret_cast<const int64_t*>(p);
            if (c.Scale == 0) {
                if (c.SQLType == SQL_INT64) return Variant(int64_t(v));
                return Variant(int(v));
            }
            // Up to four decimals fit Currency, which counts ten-thousandths, without loss. Scale
            // -2 with the raw value 1250 gives 1250 * 10^2 = 125000, that is 12.5. Other scaled
            // numbers go through double, which may not hold each decimal exactly.
            if (c.SQLType == SQL_INT64 && c.Scale >= -4 && c.Scale < 0) {
                Currency cur;
                cur.value = v * kPow10[4 + c.Scale];
                return Variant(cur);
            }
            return Variant(double(v) / std::pow(10.0, -c.Scale));
        }
        case SQL_FLOAT: return Variant(double(*reinterpret_cast<const float*>(p)));
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return Variant(*reinterpret_cast<const double*>(p));
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP* ts = reinterpret_cast<const ISC_TIMESTAMP*>(p);
            return Variant::FromDateTime(FromIsc(ts->timestamp_date, ts->timestamp_time));
        }
        case SQL_TYPE_DATE: return Variant::FromDateTime(FromIsc(*reinterpret_cast<const ISC_DATE*>(p), 0));
        case SQL_TYPE_TIME:
            // A time alone is a fraction of a day with the day part 0; 06:00 gives 0.25.
            return Variant::FromDateTime(double(*reinterpret_cast<const ISC_TIME*>(p)) / kTimeUnitsPerDay);
        case SQL_BOOLEAN: return Variant(*p != 0);
        case SQL_BLOB: {
            const ISC_QUAD* id = reinterpret_cast<const ISC_QUAD*>(p);
            // With FetchBlobs off the caller gets the 8 bytes of the blob id and no further call
            // goes to the server.
            if (!q->FetchBlobs) return Variant(QByteArray(reinterpret_cast<const char*>(id), sizeof(ISC_QUAD)));
            return ReadBlob(*id, c);
        }
        case SQL_NULL: return Variant::Null();
        default: return Variant(QByteArray(reinterpret_cast<const char*>(p), c.Size));
        }
    }

    void WriteBlob(ISC_QUAD* id, const QByteArray& data, ITransaction* tra) {
        St st;
        // The client writes the id of the new blob straight into the parameter's place in inBuf.
        // The transaction must be the one the statement then runs in.
        IBlob* blob = db->impl()->att->createBlob(st(), tra, id, 0, nullptr);
        st.check();
        // Data goes in pieces of at most 32768 bytes: 70000 bytes make two full pieces and one of
        // 4464. Empty data makes a blob with no segments, which is not the same as null.
        for (int pos = 0; pos < data.size(); pos += 32768) {
            int len = std::min(32768, int(data.size()) - pos);
            blob->putSegment(st(), unsigned(len), data.constData() + pos);
            if (st.failed()) {
                blob->cancel(st());
                blob->release();
                St again;
                (void)again;
                FbRaiseError(QStringLiteral("Ошибка записи блоба"), 0);
            }
        }
        blob->close(st());
        if (st.failed()) {
            blob->release();
            st.check();
        }
    }

    QByteArray TextBytes(const Variant& v, int csId) const {
        if (v.Type() == VarType::AnsiString) {
            // For these two character set ids the stored bytes go out unchanged. For others they
            // are read as ANSI and encoded anew for the connection, because the server takes them
            // to be in the connection's character set.
            if (csId == 1 || csId == 0) return v.BytesRef();
            return db->EncodeText(AnsiToString(v.BytesRef()));
        }
        if (v.IsObject()) {
            if (auto* b = dynamic_cast<IBlobData*>(v.ToObject())) return b->BlobBytes();
        }
        QString s = v.ToString();
        if (csId == 1) return s.toUtf8();
        return db->EncodeText(s);
    }

    [[noreturn]] void RaiseTruncation(int slot) const {
        // The slot number is turned back into the parameter's name, so the message names what the
        // caller set.
        FbRaiseError(QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                    "-string right truncation\n-parameter %1")
                         .arg(parsed.Names.value(parsed.Slots[size_t(slot)])),
                     FbCodes::ArithmeticError);
    }

    void Encode(int slot, const Variant& v, ITransaction* tra) {
        // Writes one value into its place in inBuf, by the type the server described and not by
        // the type of the value. ExecQuery calls it for each slot before each execution.
        const TFbColumnInfo& c = slotInfo[size_t(slot)];
        unsigned char* p = inBuf.data() + inOff[size_t(slot)];
        short* nul = reinterpret_cast<short*>(inBuf.data() + inNullOff[size_t(slot)]);
        if (v.IsEmptyOrNull() || c.SQLType == SQL_NULL) {
            *nul = v.IsEmptyOrNull() ? -1 : 0;
            return;
        }
        // Refuses objects that carry no blob data. The SQL_BLOB branch below relies on this, as it
        // uses the result of its dynamic_cast without a test.
        if (v.IsObject() && !dynamic_cast<IBlobData*>(v.ToObject()))
            FbRaiseError(QStringLiteral("Параметр ") + parsed.Names.value(parsed.Slots[size_t(slot)]) +
                             QStringLiteral(" не распознан"),
                         0);
        *nul = 0;
        switch (c.SQLType) {
        case SQL_TEXT: {
            QByteArray b = TextBytes(v, c.CharSetId);
            if (b.size() > c.Size) {
                // Trailing blanks beyond the length are no loss.
                int keep = int(b.size());
                while (keep > c.Size && b[keep - 1] == ' ') --keep;
                // With Size 5, "abc" and four blanks shrink from 7 bytes to 5 and pass; "abcdef"
                // and one blank stop at 6 and raise the error.
                if (keep > c.Size) RaiseTruncation(slot);
                b.truncate(keep);
            }
            std::memcpy(p, b.constData(), size_t(b.size()));
            // A fixed-width column is sent whole. Without the blanks, bytes from an earlier
            // execution would stay behind the text, since inBuf is reused.
            std::memset(p + b.size(), ' ', size_t(c.Size - b.size()));
            break;
        }
        case SQL_VARYING: {
            QByteArray b = TextBytes(v, c.CharSetId);
            if (b.size() > c.Size) {
                int keep = int(b.size());
                while (keep > c.Size && b[keep - 1] == ' ') --keep;
                if (keep > c.Size) RaiseTruncation(slot);
                b.truncate(keep);
            }
            *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(b.size());
            std::memcpy(p + 2, b.constData(), size_t(b.size()));
            break;
        }
        case SQL_SHORT: {
            int64_t x = ScaledFromVariant(v, c.Scale);
            // The range is tested on the scaled number: 400 for a SMALLINT column with two
            // decimals becomes 40000, above 32767, and is refused where the cast would give
            // another number.
            if (x < INT16_MIN || x > INT16_MAX) RaiseOverflow();
            *reinterpret_cast<int16_t*>(p) = int16_t(x);
            break;
        }
        case SQL_LONG: {
            int64_t x = ScaledFromVariant(v, c.Scale);
            if (x < INT32_MIN || x > INT32_MAX) RaiseOverflow();
            *reinterpret_cast<int32_t*>(p) = int32_t(x);
            break;
        }
        case SQL_INT64: *reinterpret_cast<int64_t*>(p) = ScaledFromVariant(v, c.Scale); break;
        case SQL_FLOAT: *reinterpret_cast<float*>(p) = float(v.ToDouble()); break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT: *reinterpret_cast<double*>(p) = v.ToDouble(); break;
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP* ts = reinterpret_cast<ISC_TIMESTAMP*>(p);
            ToIsc(v.ToDateTime(), ts->timestamp_date, ts->timestamp_time);
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_TIME t;
            // The time of day is cut off first, so that rounding in ToIsc cannot carry a late hour
            // into the next day; t is only there to be filled.
            ToIsc(std::trunc(v.ToDateTime()), *reinterpret_cast<ISC_DATE*>(p), t);
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_DATE dd;
            double dt = v.ToDateTime();
            // Only the time of day is sent, so the day is taken off: 2.75 becomes 0.75, that is
            // 648000000 units or 18:00.
            ToIsc(std::fabs(dt - std::trunc(dt)), dd, *reinterpret_cast<ISC_TIME*>(p));
            break;
        }
        case SQL_BOOLEAN: *p = v.ToBool() ? 1 : 0; break;
        case SQL_BLOB: {
            QByteArray b;
            if (v.IsObject())
                b = dynamic_cast<IBlobData*>(v.ToObject())->BlobBytes();
            else if (c.SubType == 1)
                b = TextBytes(v, c.CharSetId);
            else
                b = v.ToBytes();
            WriteBlob(reinterpret_cast<ISC_QUAD*>(p), b, tra);
            break;
        }
        default:
            FbRaiseError(QStringLiteral("Тип параметра %1 не поддерживается").arg(c.SQLType), 0);
        }
    }

    bool Fetch() {
        St st;
        // Each row overwrites outBuf, so the values of the row before must have been taken by now.
        int r = rs->fetchNext(st(), outBuf.data());
        st.check();
        return r == IStatus::RESULT_OK;
    }
};

TFbQuery::TFbQuery(TDbComponent* owner, TFbTransaction* transaction)
    : TDbComponent(owner), d(std::make_unique<Impl>()) {
    d->q = this;
    m_tr = transaction;
}

TFbQuery::~TFbQuery() {
    try {
        // Besides freeing the handles, this takes the query off the attachment's list, where a
        // later Close of the database would otherwise find a destroyed object.
        d->ReleaseStatement(true);
    } catch (...) {
    }
}

void TFbQuery::SetTransaction(TFbTransaction* tr) {
    if (tr == m_tr.get()) return;
    // The cursor belongs to the old transaction and must go. The statement belongs to the
    // attachment and is kept; Prepare replaces it if the new transaction leads to another
    // database.
    Close();
    m_tr = tr;
}

TFbDatabase* TFbQuery::Database() const {
    // A database set on the query itself comes before the one of its transaction.
    if (TFbDatabase* db = m_db.get()) return db;
    if (TFbTransaction* tr = m_tr.get()) return tr->DefaultDatabase();
    return nullptr;
}

void TFbQuery::SetDatabase(TFbDatabase* db) {
    if (db == m_db.get()) return;
    Unprepare();
    m_db = db;
}

void TFbQuery::SetSQL(const QString& sql) {
    // The same text again keeps the prepared statement and the parameter values, which makes
    // repeated executions cheap; only the cursor is closed. A new text drops all three.
    if (sql == m_sql && d->parsedValid) {
        Close();
        return;
    }
    Unprepare();
    m_sql = sql;
    d->parsedValid = false;
}

void TFbQuery::AddSQL(const QString& line) {
    // A text that grows is a new text to SetSQL, so parameters set between two calls are lost. Set
    // them after the last line.
    SetSQL(m_sql.isEmpty() ? line : m_sql + QStringLiteral("\r\n") + line);
}

bool TFbQuery::Prepared() const { return d->stmt != nullptr; }

void TFbQuery::Unprepare() {
    d->ReleaseStatement(true);
}

void TFbQuery::Prepare() {
    TFbDatabase* db = Database();
    // A statement is reused only on the same connected database. Closing the database clears stmt,
    // so a statement from an earlier connection is not taken for a valid one.
    if (d->stmt && d->db == db && db && db->Connected()) return;
    d->ReleaseStatement(true);
    if (!db) FbRaiseError(QStringLiteral("У запроса не указана база данных"), 0);
    if (!db->Connected()) db->Open();
    if (m_sql.trimmed().isEmpty()) FbRaiseError(QStringLiteral("Пустой текст запроса"), 0);
    d->EnsureParsed();
    QByteArray text = db->EncodeText(d->parsed.Sql);
    St st;
    ITransaction* tra = TraOf(m_tr.get());
    IStatement* stmt = db->impl()->att->prepare(st(), tra, unsigned(text.size()), text.constData(),
                                                unsigned(db->SQLDialect), IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    d->stmt = stmt;
    d->db = db;
    // Entered in the list before the metadata are read, so that on an error below ReleaseStatement
    // undoes everything in one go.
    db->impl()->queries.push_back(this);
    try {
        d->type = stmt->getType(st());
        st.check();
        d->inMeta = stmt->getInputMetadata(st());
        st.check();
        d->outMeta = stmt->getOutputMetadata(st());
        st.check();
        d->ReadMeta(d->inMeta, d->slotInfo, d->inOff, d->inNullOff, d->inBuf, true);
        d->ReadMeta(d->outMeta, d->fields, d->outOff, d->outNullOff, d->outBuf, false);
        // Encode looks up slotInfo by the slots found in the parsed text, so a difference in
        // number would make it read past the end.
        if (d->slotInfo.size() != d->parsed.Slots.size())
            FbRaiseError(QStringLiteral("Число параметров запроса не совпадает с описанием сервера"), 0);
        for (size_t i = 0; i < d->slotInfo.size(); ++i)
            d->slotInfo[i].Name = d->parsed.Names.value(d->parsed.Slots[i]);
    } catch (...) {
        d->ReleaseStatement(true);
        throw;
    }
}

TFbStatementType TFbQuery::StatementType() {
    // The type is known only to the server, so asking for it prepares the query and may open the
    // database.
    Prepare();
    return TFbStatementType(d->type);
}

bool TFbQuery::IsSelect() {
    TFbStatementType t = StatementType();
    return t == TFbStatementType::Select || t == TFbStatementType::SelectForUpdate;
}

int TFbQuery::ParamCount() {
    d->EnsureParsed();
    return int(d->parsed.Names.size());
}

QString TFbQuery::ParamName(int index) {
    d->EnsureParsed();
    return d->parsed.Names.value(index);
}

int TFbQuery::ParamIndex(const QString& name) {
    d->EnsureParsed();
    for (int i = 0; i < d->parsed.Names.size(); ++i)
        if (d->parsed.Names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TFbColumnInfo TFbQuery::ParamInfo(int index) {
    Prepare();
    // The server describes slots, not names. For a parameter used in several places the
    // description of the first one is returned, though the others may differ in type or size.
    for (size_t s = 0; s < d->parsed.Slots.size(); ++s)
        if (d->parsed.Slots[s] == index) return d->slotInfo[s];
    FbRaiseError(QStringLiteral("Индекс параметра вне диапазона: %1").arg(index), 0);
}

void TFbQuery::SetParam(int index, const Variant& value) {
    // The value is only stored; it is converted in ExecQuery, so one that does not fit its column
    // raises its error there.
    d->EnsureParsed();
    if (index < 0 || size_t(index) >= d->values.size())
        FbRaiseError(QStringLiteral("Индекс параметра вне диапазона: %1").arg(index), 0);
    d->values[size_t(index)] = value;
}

void TFbQuery::SetParamByName(const QString& name, const Variant& value) {
    int i = ParamIndex(name);
    if (i < 0) FbRaiseError(QStringLiteral("Параметр ") + name + QStringLiteral(" не найден в запросе"), 0);
    SetParam(i, value);
}

Variant TFbQuery::ParamValue(int index) {
    d->EnsureParsed();
    // An index out of range gives an empty value here, whereas SetParam raises an error for it.
    if (index < 0 || size_t(index) >= d->values.size()) return Variant();
    return d->values[size_t(index)];
}

void TFbQuery::ClearParams() {
    d->EnsureParsed();
    std::fill(d->values.begin(), d->values.end(), Variant::Null());
}

void TFbQuery::ExecQuery() {
    TFbTransaction* tr = m_tr.get();
    if (!tr) FbRaiseError(QStringLiteral("У запроса не указана транзакция"), 0);
    // An earlier result ends first, because the statement and outBuf are used again.
    Close();
    if (!tr->Active()) {
        if (StartTransaction || tr->AutoStart)
            tr->StartTransaction();
        else
            FbRaiseError(QStringLiteral("Транзакция не запущена"), 0);
    }
    // Tested after the start, when the transaction's attachment is known. Handles of one
    // attachment cannot be used on another.
    if (tr->impl()->db != Database() && Database()) {
        FbRaiseError(QStringLiteral("Транзакция запущена в другой базе данных"), 0);
    }
    try {
        Prepare();
        ITransaction* tra = TraOf(tr);
        // Blob parameters are already written to the server in this loop, so the transaction must
        // be running by now.
        for (size_t s = 0; s < d->parsed.Slots.size(); ++s)
            d->Encode(int(s), d->values[size_t(d->parsed.Slots[s])], tra);
        St st;
        d->openTr = tr;
        if (d->type == isc_info_sql_stmt_select || d->type == isc_info_sql_stmt_select_for_upd) {
            d->rs = d->stmt->openCursor(st(), tra, d->inMeta, d->inBuf.data(), d->outMeta, 0);
            st.check();
            d->open = true;
            // The first row is fetched at once, so Eof() is right straight after ExecQuery and the
            // loop "ExecQuery; !Eof; Next" needs no special first step.
            d->eof = !d->Fetch();
        } else {
            // A statement that is no select can still return one row, as INSERT with RETURNING
            // does. It arrives in outBuf with the execution itself, without a cursor.
            bool hasOut = !d->fields.empty();
            d->stmt->execute(st(), tra, d->inMeta, d->inBuf.data(), hasOut ? d->outMeta : nullptr,
                             hasOut ? d->outBuf.data() : nullptr);
            st.check();
            d->open = hasOut;
            d->eof = !hasOut;
            // The retaining commit keeps the transaction active for the next statement. A select
            // does not come here and is not committed.
            if (AutoCommit) tr->CommitRetaining();
        }
    } catch (const EDatabaseError& e) {
        // After a lost link the client may report a follow-on error (a
        // cursor it could not close); report the loss itself instead.
        TFbDatabase* db = Database();
        if (!e.IsConnectionLost() && db && db->Connected()) {
            try {
                db->Ping();
            } catch (const EDatabaseError& lost) {
                if (lost.IsConnectionLost()) {
                    // Released without server calls, since each would only fail on the dead link.
                    // If the ping succeeds or fails for another reason, the first error goes on to
                    // the caller unchanged.
                    d->ReleaseStatement(false);
                    throw lost;
                }
            }
        }
        throw;
    }
}

bool TFbQuery::Open() const { return d->open; }
bool TFbQuery::Eof() const { return d->eof; }

void TFbQuery::Next() {
    if (!d->open || d->eof) return;
    // The single row of a statement without a cursor has been read, so the result ends here.
    if (!d->rs) {
        d->eof = true;
        return;
    }
    d->eof = !d->Fetch();
}

void TFbQuery::Close() {
    // Only the cursor is closed; the statement stays prepared for the next ExecQuery. A failure
    // raises no error here, as the comment below explains.
    if (d->rs) {
        St st;
        d->rs->close(st());
        if (st.failed()) {
            // The cursor could not be closed (a lost link): forget the
            // statement too, so that the next execution prepares it anew and
            // reports the real failure.
            d->rs->release();
            d->rs = nullptr;
            d->ReleaseStatement(false);
        }
        d->rs = nullptr;
    }
    d->open = false;
    d->eof = true;
}

int64_t TFbQuery::RowsAffected() {
    if (!d->stmt) return 0;
    const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    unsigned char buf[128];
    St st;
    d->stmt->getInfo(st(), sizeof(items), items, sizeof(buf), buf);
    st.check();
    int64_t total = 0;
    if (buf[0] != isc_info_sql_records) return 0;
    // The reply starts with a tag and a two-byte length, which are skipped. Then come the
    // counters, each as a tag, a two-byte length with the low byte first, and the value. An update
    // of 3 rows gives 3 + 0 + 0; the counter of rows selected is passed over.
    const unsigned char* p = buf + 3;
    const unsigned char* end = buf + sizeof(buf);
    while (p < end && *p != isc_info_end) {
        unsigned char item = *p++;
        int len = p[0] | (p[1] << 8);
        p += 2;
        int64_t val = isc_portable_integer(p, short(len));
        p += len;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            total += val;
    }
    return total;
}

int TFbQuery::FieldCount() {
    if (!d->stmt) Prepare();
    return int(d->fields.size());
}

TFbColumnInfo TFbQuery::FieldInfo(int index) {
    if (!d->stmt) Prepare();
    return d->fields.at(size_t(index));
}

int TFbQuery::FieldIndex(const QString& name) {
    if (!d->stmt) Prepare();
    for (size_t i = 0; i < d->fields.size(); ++i)
        if (d->fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

bool TFbQuery::FieldIsNull(int index) const {
    // With no current row each column counts as null, and FieldValue answers in the same way.
    if (!d->open || d->eof) return true;
    return *reinterpret_cast<const short*>(d->outBuf.data() + d->outNullOff.at(size_t(index))) != 0;
}

Variant TFbQuery::FieldValue(int index) const {
    if (index < 0 || size_t(index) >= d->fields.size())
        FbRaiseError(QStringLiteral("Индекс поля вне диапазона: %1").arg(index), 0);
    if (!d->open || d->eof) return Variant::Null();
    return d->Value(index);
}

Variant TFbQuery::FieldByName(const QString& name) const {
    // The cast is needed because FieldIndex may prepare the query to learn its columns.
    int i = const_cast<TFbQuery*>(this)->FieldIndex(name);
    if (i < 0) FbRaiseError(QStringLiteral("Поле ") + name + QStringLiteral(" не найдено"), 0);
    return FieldValue(i);
}

std::vector<Variant> TFbQuery::RowValues() const {
    std::vector<Variant> r;
    RowValues(r);
    return r;
}

void TFbQuery::RowValues(std::vector<Variant>& Into) const {
    const size_t n = d->fields.size();
    // Values are added behind those already in Into, so a caller can gather many rows in one
    // vector. Without a current row n nulls are added, which keeps the width of the rows equal.
    Into.reserve(Into.size() + n);
    if (!d->open || d->eof) {
        Into.resize(Into.size() + n, Variant::Null());
        return;
    }
    for (size_t i = 0; i < n; ++i) Into.push_back(d->Value(int(i)));
}

// ---------------------------------------------------------------------------
// TFbEvents

namespace {
// Carries event counts from the client library's thread to the thread that calls Dispatch: result
// and arrived are written and read under the mutex. It is counted by references and starts with
// one, held by its creator.
class EventCallback : public IEventCallbackImpl<EventCallback, CheckStatusWrapper> {
public:
    std::atomic<int> refs{1};
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<unsigned char> result;
    bool arrived = false;
    std::function<void()> notify;

    void addRef() override { ++refs; }
    int release() override {
        if (--refs == 0) {
            delete this;
            return 0;
        }
        return 1;
    }
    void eventCallbackFunction(unsigned length, const unsigned char* events) override {
        std::function<void()> n;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A delivery without data leaves the old counts but still sets arrived, so that a
            // waiting thread wakes.
            if (events && length) result.assign(events, events + length);
            arrived = true;
            n = notify;
        }
        cond.notify_all();
        // Called on the library's thread and outside the lock, because a handler that calls
        // Dispatch would take the same mutex again. The copy n stays valid even if Cancel clears
        // notify meanwhile.
        if (n) n();
    }
};
}  // namespace

struct TFbEvents::Impl {
    TFbEvents* owner = nullptr;
    TFbDatabase* db = nullptr;
    EventCallback* cb = nullptr;
    IEvents* events = nullptr;
    std::vector<unsigned char> epb;  // last known counts
    QStringList names;
    bool initialised = false;

    void BuildEpb() {
        // The block holds a version byte and then, for each event, a length byte, the name and a
        // four-byte count. One event "abc" gives 1, 3, a, b, c, 0, 0, 0, 0: nine bytes.
        epb.clear();
        epb.push_back(1);  // EPB_version1
        for (const QString& n : names) {
            QByteArray b = n.toUtf8();
            epb.push_back(static_cast<unsigned char>(b.size()));
            epb.insert(epb.end(), b.begin(), b.end());
            for (int k = 0; k < 4; ++k) epb.push_back(0);
        }
    }
    // A request serves a single delivery, so this must be called again after each one. It locks
    // the callback's mutex itself, so the caller must not hold it.
    void Queue() {
        St st;
        if (events) {
            events->release();
            events = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(cb->mutex);
            // Cleared before the request goes out: the answer may come before queEvents returns,
            // and clearing later would wipe it out.
            cb->arrived = false;
        }
        events = db->impl()->att->queEvents(st(), cb, unsigned(epb.size()), epb.data());
        st.check();
    }
    // The lowest byte comes first: 2, 1, 0, 0 is 2 + 256 = 258.
    static uint32_t CountAt(const std::vector<unsigned char>& buf, size_t pos) {
        return uint32_t(buf[pos]) | (uint32_t(buf[pos + 1]) << 8) | (uint32_t(buf[pos + 2]) << 16) |
               (uint32_t(buf[pos + 3]) << 24);
    }
    void Cancel(bool serverCalls) {
        // The request is cancelled before the callback is retired. Without server calls the handle
        // is only released, as for a lost link.
        EndHandle(events, serverCalls, [](IEvents* h, CheckStatusWrapper* st) { h->cancel(st); });
        if (db) {
            Unregister(db->impl()->events, this);
            // A delivery already under way reaches a callback that calls no one;
            // the next Start makes a new one.
            if (cb) {
                {
                    std::lock_guard<std::mutex> lock(cb->mutex);
                    cb->notify = nullptr;
                }
                db->impl()->retiredCallbacks.push_back(cb);
                cb = nullptr;
            }
        }
        db = nullptr;
    }
};

TFbEvents::TFbEvents(TFbDatabase* database, TDbComponent* owner)
    : TDbComponent(owner), m_db(database), d(std::make_unique<Impl>()) {
    d->owner = this;
}

TFbEvents::~TFbEvents() {
    try {
        Stop();
    } catch (...) {
    }
    if (d->cb) d->cb->release();
}

bool TFbEvents::Active() const { return d->events != nullptr; }

void TFbEvents::Start() {
    if (d->events) return;
    TFbDatabase* db = m_db.get();
    if (!db) FbRaiseError(QStringLiteral("Не указана база данных для событий"), 0);
    if (Events.isEmpty() || Events.size() > 15)
        FbRaiseError(QStringLiteral("Число событий должно быть от 1 до 15"), 0);
    if (!db->Connected()) db->Open();
    if (!d->cb) d->cb = new EventCallback;
    {
        std::lock_guard<std::mutex> lock(d->cb->mutex);
        d->cb->notify = OnNotify;
    }
    d->db = db;
    d->names = Events;
    d->BuildEpb();
    db->impl()->events.push_back(d.get());
    d->initialised = false;
    d->Queue();
    // The first delivery only reports the current counts; wait for it so that
    // every event posted after Start is seen.
    std::unique_lock<std::mutex> lock(d->cb->mutex);
    d->cb->cond.wait_for(lock, std::chrono::seconds(10), [&] { return d->cb->arrived; });
    // The counts just received become the starting point, so events posted before Start are not
    // reported. The sizes must agree because Dispatch reads both blocks by the same positions.
    if (d->cb->arrived && d->cb->result.size() == d->epb.size()) {
        d->epb = d->cb->result;
        // Queue locks the same mutex, and std::mutex cannot be locked twice by one thread, so it
        // is given up first.
        lock.unlock();
        d->Queue();
    }
    d->initialised = true;
}

void TFbEvents::Stop() {
    d->Cancel(true);
}

// Hands out what has arrived, in the caller's thread, and returns the number of different events
// that fired. It does not wait; without a new delivery it returns 0.
int TFbEvents::Dispatch() {
    if (!d->events || !d->cb) return 0;
    std::vector<unsigned char> res;
    {
        std::lock_guard<std::mutex> lock(d->cb->mutex);
        if (!d->cb->arrived) return 0;
        res = d->cb->result;
    }
    int delivered = 0;
    std::vector<std::pair<QString, int>> fired;
    if (res.size() == d->epb.size()) {
        size_t pos = 1;
        for (const QString& n : d->names) {
            size_t len = d->epb[pos];
            pos += 1 + len;
            // The server sends running totals, so the number of new events is the difference: 4
            // before and 7 now report 3. The received block then becomes the base for the next
            // call.
            uint32_t before = Impl::CountAt(d->epb, pos);
            uint32_t after = Impl::CountAt(res, pos);
            if (after > before) fired.emplace_back(n, int(after - before));
            pos += 4;
        }
        d->epb = res;
    }
    // Queued again before the handlers run, so that events posted while they work are caught. The
    // handlers go through fired, a local list that a new delivery cannot change.
    d->Queue();
    for (auto& [name, count] : fired) {
        ++delivered;
        if (OnEvent) OnEvent(name, count);
    }
    return delivered;
}

int TFbEvents::WaitFor(int timeoutMs) {
    if (!d->events || !d->cb) return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(d->cb->mutex);
            d->cb->cond.wait_until(lock, deadline, [&] { return d->cb->arrived; });
        }
        int n = Dispatch();
        // A delivery in which no count has grown gives 0, and the wait goes on with the same
        // deadline. With a timeout of 0 the state is looked at once.
        if (n > 0 || std::chrono::steady_clock::now() >= deadline) return n;
    }
}

// ---------------------------------------------------------------------------
// TFbServices

namespace {
// One connection to the service manager, opened by the constructor and detached by the destructor,
// so it lasts as long as the object in the calling function.
class Service {
public:
    Service(const TFbServices& s) {
        St st;
        IXpbBuilder* b = Util()->getXpbBuilder(st(), IXpbBuilder::SPB_ATTACH, nullptr, 0);
        st.check();
        if (!s.UserName.isEmpty()) b->insertString(st(), isc_spb_user_name, s.UserName.toUtf8().constData());
        if (!s.Password.isEmpty()) b->insertString(st(), isc_spb_password, s.Password.toUtf8().constData());
        if (!s.ProcessName.isEmpty())
            b->insertString(st(), isc_spb_process_name, s.ProcessName.toUtf8().constData());
        // An empty host gives "service_mgr" on this machine, and the host "srv" gives
        // "srv:service_mgr".
        QByteArray name = (s.Host.isEmpty() ? QString() : s.Host + u':').toUtf8() + "service_mgr";
        IProvider* prov = Master()->getDispatcher();
        if (!st.failed())
            m_svc = prov->attachServiceManager(st(), name.constData(), b->getBufferLength(st()), b->getBuffer(st()));
        // Provider and builder are freed before check() can throw, so a refused connection leaves
        // neither behind.
        prov->release();
        b->dispose();
        st.check();
    }
    ~Service() {
        if (m_svc) {
            St st;
            m_svc->detach(st());
            if (st.failed()) m_svc->release();
        }
    }
    void Start(IXpbBuilder* b) {
        St st;
        m_svc->start(st(), b->getBufferLength(st()), b->getBuffer(st()));
        st.check();
    }
    // Reads the output line by line until the service ends: an empty line
    // the server marks as not ready yet (the service still works and has
    // written nothing since) is waited past, not taken for the end.
    void ReadLines(const std::function<void(const QString&)>& onLine) {
        const unsigned char items[] = {isc_info_svc_line};
        std::vector<unsigned char> buf(32768);
        for (;;) {
            St st;
            m_svc->query(st(), 0, nullptr, sizeof(items), items, unsigned(buf.size()), buf.data());
            st.check();
            const TFbServiceLine answer = FbParseServiceLine(buf.data(), buf.size());
            if (!answer.Line.isEmpty() && onLine) onLine(answer.Line);
            if (!answer.More) return;
            // The service has nothing to say yet; the pause keeps the loop from flooding it with
            // queries.
            if (answer.Line.isEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    QString QueryString(unsigned char item) {
        const unsigned char items[] = {item};
        unsigned char buf[1024];
        St st;
        m_svc->query(st(), 0, nullptr, sizeof(items), items, sizeof(buf), buf);
        st.check();
        if (buf[0] != item) return QString();
        // The answer is the tag, a two-byte length with the low byte first, and the text from the
        // fourth byte on.
        int len = buf[1] | (buf[2] << 8);
        return QString::fromUtf8(reinterpret_cast<const char*>(buf + 3), len);
    }

private:
    IService* m_svc = nullptr;
};

IXpbBuilder* StartBuilder(St& st) {
    IXpbBuilder* b = Util()->getXpbBuilder(st(), IXpbBuilder::SPB_START, nullptr, 0);
    st.check();
    return b;
}

// Starts the request built in b (releasing b) and reads its output to the end.
void StartAndRead(Service& svc, St& st, IXpbBuilder* b, const std::function<void(const QString&)>& onLine) {
    // The builder must be disposed of on both ways out. It is no longer needed once the request
    // has started, so it goes before the reading, which lasts as long as the service works.
    try {
        st.check();
        svc.Start(b);
    } catch (...) {
        b->dispose();
        throw;
    }
    b->dispose();
    svc.ReadLines(onLine);
}
}  // namespace

// Splits one answer into its line and the question whether to ask again. Tag, 3, 0, "abc", end
// gives the line "abc" and More. Tag, 0, 0, end is the end of the output. Tag, 0, 0,
// data_not_ready gives an empty line with More, and ReadLines waits.
TFbServiceLine FbParseServiceLine(const unsigned char* Answer, size_t Size) {
    TFbServiceLine r;
    const unsigned char* p = Answer;
    const unsigned char* end = Answer + Size;
    if (end - p < 3 || *p != isc_info_svc_line) return r;  // no line: the service is gone
    const size_t len = size_t(p[1] | (p[2] << 8));
    p += 3;
    // A length that reaches beyond the buffer counts as no line, so nothing is read past its end.
    if (size_t(end - p) < len) return r;
    r.Line = QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(len));
    p += len;
    // After a line there may be more; an empty one ends the output unless the
    // server says it only had nothing ready yet (or its wait ran out).
    r.More = len > 0;
    for (; p < end && *p != isc_info_end; ++p)
        if (*p == isc_info_data_not_ready || *p == isc_info_svc_timeout || *p == isc_info_truncated) r.More = true;
    return r;
}

QString TFbServices::ServerVersion() {
    Service svc(*this);
    return svc.QueryString(isc_info_svc_server_version);
}

void TFbServices::Backup(const QString& databasePath, const QString& backupFile,
                         const std::function<void(const QString&)>& onLine) {
    // The server does the work, so both paths are paths on its machine. The call returns only when
    // the output has ended, and onLine runs in the calling thread.
    Service svc(*this);
    St st;
    IXpbBuilder* b = StartBuilder(st);
    b->insertTag(st(), isc_action_svc_backup);
    b->insertString(st(), isc_spb_dbname, databasePath.toUtf8().constData());
    b->insertString(st(), isc_spb_bkp_file, backupFile.toUtf8().constData());
    b->insertTag(st(), isc_spb_verbose);
    StartAndRead(svc, st, b, onLine);
}

namespace {
// Returns the first column of the first row, or an empty value when there is no row. The
// parameters follow the order in which they first appear in the text.
Variant FirstValue(TFbDatabase* DB, const QString& sql, const std::vector<Variant>& params) {
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    Variant v;
    try {
        for (size_t i = 0; i < params.size(); ++i) q.SetParam(int(i), params[i]);
        q.ExecQuery();
        // Read before Close, after which FieldValue would give null.
        if (!q.Eof()) v = q.FieldValue(0);
        q.Close();
        tr.Commit();
    } catch (...) {
        // The transaction may have failed to start or have ended already, hence the test. The
        // first error goes on to the caller.
        if (tr.Active()) tr.Rollback();
        throw;
    }
    return v;
}
}  // namespace

int64_t FbLastAttachmentID(TFbDatabase* DB) {
    // Taken before a service is started, this number can serve as Since in
    // FbFindServiceAttachment, which looks only at higher ids.
    Variant v = FirstValue(DB, QStringLiteral("select max(mon$attachment_id) from mon$attachments"), {});
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

int64_t FbFindServiceAttachment(TFbDatabase* DB, int64_t Since, const QString& ProcessName) {
    // Gives an id only when exactly one attachment fits; none or several give 0, so that a wrong
    // one is not picked. It must be newer than Since, of the same user, neither our own nor a
    // system one, and have the given process name or none.
    Variant v = FirstValue(
        DB,
        QStringLiteral("select iif(count(*) = 1, max(mon$attachment_id), 0) from mon$attachments "
                       "where mon$attachment_id > ? and mon$attachment_id <> current_connection "
                       "and mon$system_flag = 0 and mon$user = current_user "
                       "and (mon$remote_process = ? or mon$remote_process is null)"),
        {Variant(Since), Variant(ProcessName)});
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

void TFbServices::Restore(const QString& backupFile, const QString& databasePath, bool replace,
                          const std::function<void(const QString&)>& onLine) {
    Service svc(*this);
    St st;
    IXpbBuilder* b = StartBuilder(st);
    b->insertTag(st(), isc_action_svc_restore);
    b->insertString(st(), isc_spb_bkp_file, backupFile.toUtf8().constData());
    b->insertString(st(), isc_spb_dbname, databasePath.toUtf8().constData());
    // With replace an existing database is overwritten; without it the service refuses to restore
    // over one.
    b->insertInt(st(), isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    b->insertTag(st(), isc_spb_verbose);
    StartAndRead(svc, st, b, onLine);
}

namespace {
// Changes a property of the database (a path on the service's machine); add
// puts the property into the request.
void SetProperty(const TFbServices& s, const QString& databasePath, const std::function<void(St&, IXpbBuilder*)>& add) {
    // The steps common to both property changes; add receives the same St, so a failure of its
    // insert is seen by the check in StartAndRead.
    Service svc(s);
    St st;
    IXpbBuilder* b = StartBuilder(st);
    b->insertTag(st(), isc_action_svc_properties);
    b->insertString(st(), isc_spb_dbname, databasePath.toUtf8().constData());
    add(st, b);
    // No handler is given, so lines are dropped, but the reading still waits until the service has
    // finished.
    StartAndRead(svc, st, b, {});
}
}  // namespace

void TFbServices::SetForcedWrites(const QString& databasePath, bool on) {
    SetProperty(*this, databasePath, [on](St& st, IXpbBuilder* b) {
        // The synchronous mode sends page writes through to the disk, while the asynchronous one
        // leaves their time to the operating system.
        const unsigned char mode = on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async;
        b->insertBytes(st(), isc_spb_prp_write_mode, &mode, 1);
    });
}

// The number is stored in the database itself, and FbPageBuffers reads back what is in use.
void TFbServices::SetPageBuffers(const QString& databasePath, int pages) {
    SetProperty(*this, databasePath,
                [pages](St& st, IXpbBuilder* b) { b->insertInt(st(), isc_spb_prp_page_buffers, pages); });
}

void TFbDatabase::Impl::ReleaseChildren(bool serverCalls) {
    // The loops run over copies, because ReleaseStatement, Cancel and DropHandle each take their
    // object out of the list being walked. Queries come before transactions, since a cursor lives
    // inside its transaction.
    std::vector<TFbQuery*> qs = queries;
    for (TFbQuery* q : qs) q->impl()->ReleaseStatement(serverCalls);
    queries.clear();
    for (TFbEvents::Impl* e : std::vector<TFbEvents::Impl*>(events)) e->Cancel(serverCalls);
    events.clear();
    std::vector<TFbTransaction*> ts = transactions;
    for (TFbTransaction* t : ts) {
        // Without server calls the rollback is skipped and DropHandle only releases the handle.
        // After a rollback that failed DropHandle is still needed; after a good one it finds
        // nothing to do.
        if (serverCalls && t->Active()) {
            try {
                t->Rollback();
            } catch (...) {
            }
        }
        t->DropHandle();
    }
    transactions.clear();
}


// Declared in db/AttachmentPool.h: a pooled attachment given back.
int FbRollbackActiveTransactions(TFbDatabase* DB) {
    if (!DB || !DB->impl()) return 0;
    int n = 0;
    // A copy, as each Rollback takes its transaction off the list. An error stops the loop and
    // reaches the caller, with the transactions after it still active. Prepared statements stay,
    // so the next user of the attachment can go on with them.
    std::vector<TFbTransaction*> ts = DB->impl()->transactions;
    for (TFbTransaction* t : ts)
        if (t->Active()) {
            t->Rollback();
            ++n;
        }
    return n;
}
