/*
 * Runs dial-up operations over one replaceable backend, which by default reports no connections
 * and no entries and fails every dial. The backend and the remembered entry name share one lock,
 * and the public functions take it before touching either. RASConnect dials and leaves the entry
 * name in that shared state, and RASDisconnect later turns the name back into a handle and hangs
 * it up.
 */
#include "core/DialUp.h"
#include "core/AnsiCodec.h"
#include "core/StringList.h"
#include <QRecursiveMutex>
#include <QThread>

namespace {

// A system without the remote access service.
class TNoRasBackend : public IRasBackend {
public:
    bool EnumConnections(QList<QPair<QString, int>>&) override { return false; }
    bool EnumEntries(QStringList&) override { return false; }
    bool HangUpRequest(int) override { return false; }
    // Status 0 never matches the code HangUp waits for, so with this backend a nonzero handle uses
    // up all ten polls and yields false.
    int ConnectStatus(int) override { return 0; }
    bool DialDialog(const QByteArray&, qintptr) override { return false; }
};

const int kMaxEntries = 50;
const int kErrorInvalidHandle = 6;

struct TRasState {
    // Must be recursive: RASConnect holds it while calling RASCONNECTED and ShellRasDial, which
    // lock it again on the same thread.
    QRecursiveMutex lock;
    std::unique_ptr<IRasBackend> backend = std::make_unique<TNoRasBackend>();
    QByteArray remembered;  // the entry RASConnect dialled last
};

TRasState& state()
{
    static TRasState s;
    return s;
}

QStringList phonebookEntries()
{
    // Callers hold the lock. A failed request gives an empty list, and blank names are skipped
    // without counting towards the limit.
    QStringList all, out;
    if (!state().backend->EnumEntries(all)) return out;
    for (const QString& e : all) {
        if (out.size() >= kMaxEntries) break;
        if (!e.isEmpty()) out << e;
    }
    return out;
}

}  // namespace

void SetRasBackend(std::unique_ptr<IRasBackend> Backend)
{
    QMutexLocker guard(&state().lock);
    // A null argument becomes the default backend, so the pointer is never null and the operations
    // dereference it unchecked.
    state().backend = Backend ? std::move(Backend) : std::make_unique<TNoRasBackend>();
    state().remembered.clear();
}

int RasGetConnection(const QString& ConStr)
{
    QMutexLocker guard(&state().lock);
    QList<QPair<QString, int>> c;
    if (!state().backend->EnumConnections(c)) return 0;
    for (const auto& p : c)
        if (p.first == ConStr) return p.second;
    return 0;
}

bool RASCONNECTED()
{
    QMutexLocker guard(&state().lock);
    QList<QPair<QString, int>> c;
    return state().backend->EnumConnections(c) && !c.isEmpty();
}

void RASRefreshPhonebook(TStrings* Phonebook)
{
    if (!Phonebook) throw Exception(QStringLiteral("Phonebook не назначен"));
    QMutexLocker guard(&state().lock);
    Phonebook->BeginUpdate();
    Phonebook->Clear();
    Phonebook->AddStrings(phonebookEntries());
    Phonebook->EndUpdate();
}

bool HangUp(int Connection)
{
    if (Connection == 0) return false;
    QMutexLocker guard(&state().lock);
    IRasBackend& b = *state().backend;
    // A successful request ends the call at once. Only a refused one leads to polling, ten times
    // with 10 ms pauses, in case the connection disappears anyway; the lock stays held for that
    // time, about 100 ms.
    if (b.HangUpRequest(Connection)) return true;
    for (int i = 0; i < 10; ++i) {
        if (b.ConnectStatus(Connection) == kErrorInvalidHandle) return true;
        QThread::msleep(10);
    }
    return false;
}

bool ShellRasDial(const QByteArray& EntryName, qintptr Owner)
{
    QMutexLocker guard(&state().lock);
    return state().backend->DialDialog(EntryName, Owner);
}

void RASConnect(const QByteArray& EntryName, qintptr Owner)
{
    // Held from the check to the end of the dial, so another thread cannot start a second dial in
    // between.
    QMutexLocker guard(&state().lock);
    if (RASCONNECTED()) return;
    state().remembered.clear();
    const QStringList entries = phonebookEntries();
    if (entries.isEmpty())
        throw Exception(QStringLiteral("Не настроено ни одно из соединений, которыми можно воспользоваться. Нужно настроить вход в интернет"));
    for (const QString& e : entries)
        if (e.compare(AnsiToString(EntryName), Qt::CaseInsensitive) == 0) state().remembered = EntryName;
    // On failure the name is cleared before the throw, so RASDisconnect will not look for a
    // connection that was never made.
    if (!ShellRasDial(state().remembered, Owner)) {
        state().remembered.clear();
        throw EConnect(QStringLiteral("Не могу дозвониться."));
    }
}

void RASDisconnect()
{
    QMutexLocker guard(&state().lock);
    if (state().remembered.isEmpty()) return;
    const int c = RasGetConnection(AnsiToString(state().remembered));
    // The name is forgotten only after a successful hang-up, so a failed one can be tried again.
    if (c && HangUp(c)) state().remembered.clear();
}

QByteArray RASRememberedEntry()
{
    QMutexLocker guard(&state().lock);
    return state().remembered;
}
