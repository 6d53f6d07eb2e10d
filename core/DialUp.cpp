#include "core/DialUp.h"
#include "core/AnsiCodec.h"
#include "core/StringList.h"
#include <QMutex>

namespace {

QMutex& lock()
{
    static QMutex m;
    return m;
}

// The entry RASConnect dialled last.
QByteArray& remembered()
{
    static QByteArray e;
    return e;
}

// The phonebook's entries: none without the remote access library.
QStringList phonebookEntries() { return {}; }

}  // namespace

int RasGetConnection(const QString&)
{
    QMutexLocker guard(&lock());
    return 0;
}

bool RASCONNECTED()
{
    QMutexLocker guard(&lock());
    return false;
}

void RASRefreshPhonebook(TStrings* Phonebook)
{
    if (!Phonebook) throw Exception(QStringLiteral("Phonebook не назначен"));
    QMutexLocker guard(&lock());
    Phonebook->BeginUpdate();
    Phonebook->Clear();
    Phonebook->AddStrings(phonebookEntries().mid(0, 50));
    Phonebook->EndUpdate();
}

bool HangUp(int Connection)
{
    if (Connection == 0) return false;
    QMutexLocker guard(&lock());
    return false;
}

bool ShellRasDial(const QByteArray&, qintptr)
{
    QMutexLocker guard(&lock());
    return false;
}

void RASConnect(const QByteArray& EntryName, qintptr Owner)
{
    if (RASCONNECTED()) return;
    QStringList entries;
    {
        QMutexLocker guard(&lock());
        remembered().clear();
        entries = phonebookEntries();
    }
    if (entries.isEmpty())
        throw Exception(QStringLiteral("Не настроено ни одно из соединений, которыми можно воспользоваться. Нужно настроить вход в интернет"));
    QByteArray entry;
    for (const QString& e : entries)
        if (e.compare(AnsiToString(EntryName), Qt::CaseInsensitive) == 0) entry = EntryName;
    {
        QMutexLocker guard(&lock());
        remembered() = entry;
    }
    if (!ShellRasDial(entry, Owner)) {
        QMutexLocker guard(&lock());
        remembered().clear();
        throw EConnect(QStringLiteral("Не могу дозвониться."));
    }
}

void RASDisconnect()
{
    QByteArray entry;
    {
        QMutexLocker guard(&lock());
        entry = remembered();
    }
    if (entry.isEmpty()) return;
    const int c = RasGetConnection(AnsiToString(entry));
    if (c && HangUp(c)) {
        QMutexLocker guard(&lock());
        remembered().clear();
    }
}
