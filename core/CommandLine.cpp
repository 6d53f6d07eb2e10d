/*
 * Turns the process arguments into an ordered list of key and value pairs and answers questions
 * about it. The arguments come from SetAppArguments or else from Qt; CommandLineSwitches splits
 * them, Check stores the result in FList, and the getters look keys up there. UserName and
 * Password can also fall back to a file named by a switch. The start and exit log entries and the
 * access-right callback live here too, and one mutex guards both process-wide values, the argument
 * list and the callback.
 */
#include "core/CommandLine.h"

#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/SecretMask.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include "core/CoreHelpers.h"

namespace {
QMutex g_commandLineLock;
QStringList g_args;
std::function<bool(const QString&)> g_rightCheck;

// Compares the whole key, so a numbered form such as "SC2" is not expanded and comes back as it
// was given.
QString fullKey(const QString& key)
{
    static const struct {
        const char* shortForm;
        const char* full;
    } forms[] = {{"SRV", "SERVER"},   {"S", "SERVER"},   {"U", "USER"},  {"USERNAME", "USER"}, {"PASS", "PASSWORD"},
                 {"P", "PASSWORD"},   {"DB", "DATABASE"}, {"D", "DATABASE"}, {"SC", "SCRIPT"}, {"UF", "USERFILE"}};
    for (const auto& f : forms)
        if (key.compare(QLatin1String(f.shortForm), Qt::CaseInsensitive) == 0)
            return QLatin1String(f.full);
    return key;
}


// The pattern is case-sensitive, so the key has to be upper-cased first. It takes SC with a number
// as well as SCRIPT, because fullKey leaves "SC2" as it is.
bool isScriptKey(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^(SCRIPT|SC)\\d*$"));
    return re.match(key).hasMatch();
}

}  // namespace

void SetAppArguments(const QStringList& Arguments)
{
    QMutexLocker lock(&g_commandLineLock);
    g_args = Arguments;
}

QStringList AppArguments()
{
    {
        QMutexLocker lock(&g_commandLineLock);
        if (!g_args.isEmpty())
            return g_args;
    }
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

TAppParamStr::TAppParamStr() : TAppParamStr(AppArguments()) {}

TAppParamStr::TAppParamStr(const QStringList& Arguments) : FArgs(Arguments)
{
    try {
        Check();
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()),
                    QStringLiteral("Ошибка при парсинге параметров командной строки приложения"), -1);
    }
}

int TAppParamStr::indexOf(const QString& key) const
{
    for (int i = 0; i < FList.size(); ++i)
        if (FList[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Replacing in place keeps the entry's position, and MainScript counts by position. An empty value
// removes the entry, so a key that must exist without a value is stored as one space.
void TAppParamStr::setEntry(const QString& key, const QString& value)
{
    const int i = indexOf(key);
    if (value.isEmpty()) {
        if (i >= 0)
            FList.removeAt(i);
        return;
    }
    if (i >= 0)
        FList[i].second = value;
    else
        FList.append({key, value});
}

QList<TCommandLineSwitch> CommandLineSwitches(const QStringList& Arguments)
{
    QList<TCommandLineSwitch> out;
    int pending = -1;  // the switch still waiting for its value
    for (int i = 1; i < Arguments.size(); ++i) {
        const QString& arg = Arguments[i];
        if (arg.isEmpty())
            continue;
        // This test comes before the one for a waiting switch, so a value that begins with "-" or
        // "/", an absolute path for example, is taken only in the KEY=value form. As a separate
        // argument it starts a new switch.
        if (arg[0] == QLatin1Char('-') || arg[0] == QLatin1Char('/')) {
            const QString text = arg.mid(1);
            // A lone "-" or "/" is skipped and the waiting switch keeps waiting: in "-S - host"
            // the value of S is still "host".
            if (text.isEmpty())
                continue;
            const int eq = text.indexOf(QLatin1Char('='));
            TCommandLineSwitch s;
            s.KeyArg = i;
            if (eq < 0) {
                s.Key = fullKey(text.toUpper());
                pending = int(out.size());
            } else {
                pending = -1;
                // Only the key is upper-cased: a value (a password) keeps its case.
                s.Key = fullKey(text.left(eq).trimmed().toUpper());
                s.Value = text.mid(eq + 1);
                s.ValueArg = i;
                // The offset counts in the whole argument, while eq counts after the leading sign.
                // In "-P=abc" eq is 1 and the value starts at index 3.
                s.ValueOffset = eq + 2;
            }
            out << s;
        } else if (pending >= 0) {
            out[pending].Value = arg;
            out[pending].ValueArg = i;
            pending = -1;
        }
    }
    return out;
}

void TAppParamStr::Check()
{
    for (const TCommandLineSwitch& s : CommandLineSwitches(FArgs)) {
        // The KEY=value form is appended as it stands, even when it is empty or the key is already
        // there; indexOf then finds the earliest entry.
        if (s.ValueArg == s.KeyArg) {
            FList.append({s.Key, s.Value});
            continue;
        }
        // The space makes Find true for a bare switch such as "-AUTO", while Values trims it to an
        // empty text. A following value then replaces the space, and a value that is only a pair
        // of quotes becomes empty and removes the entry.
        setEntry(s.Key, QStringLiteral(" "));
        if (s.ValueArg >= 0)
            setEntry(s.Key, coreDequoted(s.Value));
    }
}

bool TAppParamStr::Find(const QString& ParamName) const
{
    return indexOf(ParamName) >= 0;
}

QString TAppParamStr::Values(const QString& Index) const
{
    const int i = indexOf(Index);
    return i < 0 ? QString() : FList[i].second.trimmed();
}

QString TAppParamStr::GetAllParams() const
{
    QStringList lines;
    for (const auto& e : FList)
        lines << e.first + QLatin1Char('=') + e.second;
    return lines.join(QStringLiteral("\r\n")) + (lines.isEmpty() ? QString() : QStringLiteral("\r\n"));
}

QString TAppParamStr::Server() const { return Values(QStringLiteral("SERVER")); }
QString TAppParamStr::Database() const { return Values(QStringLiteral("DATABASE")); }
QString TAppParamStr::MainScriptLog() const { return Values(QStringLiteral("SCRIPTLOG")); }
QString TAppParamStr::Ini() const { return Values(QStringLiteral("INI")); }
bool TAppParamStr::Auto() const { return Find(QStringLiteral("AUTO")); }
bool TAppParamStr::NoSave() const { return Find(QStringLiteral("NOSAVE")); }
bool TAppParamStr::NoSysTray() const { return Find(QStringLiteral("NOSYSTRAY")); }
bool TAppParamStr::HasExit() const { return Find(QStringLiteral("TERMINATE")) || Find(QStringLiteral("EXIT")); }
QString TAppParamStr::AppPath() const { return AppFolder(); }

QString TAppParamStr::UserName() const
{
    if (Find(QStringLiteral("USER")))
        return Values(QStringLiteral("USER"));
    if (Find(QStringLiteral("USERFILE"))) {
        try {
            return LoadTextFileLine(Values(QStringLiteral("USERFILE")), 1);
        } catch (...) {
        }
    }
    return QString();
}

QString TAppParamStr::Password() const
{
    if (Find(QStringLiteral("PASSWORD")))
        return Values(QStringLiteral("PASSWORD"));
    if (Find(QStringLiteral("USERFILE"))) {
        try {
            return LoadTextFileLine(Values(QStringLiteral("USERFILE")), 2);
        } catch (...) {
        }
    }
    return QString();
}

// Index counts the script switches in list order from 0, whatever number they carry: with SCRIPT5
// and SC2 given in that order, index 1 is SC2. Past the last one the result is empty.
QString TAppParamStr::MainScript(int Index) const
{
    int n = 0;
    for (const auto& e : FList) {
        if (!isScriptKey(e.first.toUpper()))
            continue;
        if (n == Index)
            return e.second.trimmed();
        ++n;
    }
    return QString();
}

QString TAppParamStr::MainScriptByNUMBER(int Num) const
{
    if (Num != 0)
        return Values(QStringLiteral("SCRIPT") + QString::number(Num));
    // For number 0 the plain SCRIPT comes first, and SCRIPT0 is used when that is missing or
    // blank.
    const QString v = Values(QStringLiteral("SCRIPT"));
    return v.isEmpty() ? Values(QStringLiteral("SCRIPT0")) : v;
}

void TAppParamStr::SleepFromCommandLine() const
{
    if (!Find(QStringLiteral("SLEEP")))
        return;
    bool ok = false;
    const int secs = Values(QStringLiteral("SLEEP")).toInt(&ok);
    // The product is taken in 64 bits, because 3000000 seconds already give 3000000000
    // milliseconds, more than an int holds.
    if (ok && secs > 0)
        QThread::msleep(qint64(secs) * 1000);
}

QString MaskedCommandLine(const QStringList& Arguments)
{
    // The recogniser of every log, which reads a switch's value where the
    // parser reads it, in whatever spelling the parser takes the password.
    QStringList shown = MaskSecretArguments(Arguments);
    // Quotes are added after masking: an argument that already began with a quote would no longer
    // look like a switch to the masking step.
    for (QString& arg : shown)
        if (arg.contains(QLatin1Char(' ')) || arg.isEmpty())
            arg = QLatin1Char('"') + arg + QLatin1Char('"');
    return shown.join(QLatin1Char(' '));
}

void WriteStartLog(const QStringList& Arguments)
{
    TLogFile(QStringLiteral("StartExit"), false, int64_t(10000000))
        .AddStr(QStringLiteral("Старт с командной строкой: ") + MaskedCommandLine(Arguments));
}

void WriteStartLog()
{
    WriteStartLog(AppArguments());
}

void WriteExitLog()
{
    TLogFile(QStringLiteral("StartExit"), false, int64_t(10000000)).AddStr(QStringLiteral("Выход"));
}

void SetAccessRightCheck(std::function<bool(const QString& RightKey)> Check)
{
    QMutexLocker lock(&g_commandLineLock);
    g_rightCheck = std::move(Check);
}

bool CheckAccessRight(const QString& RightKey)
{
    // The callback is copied under the lock and called outside it. The mutex is not recursive, so
    // a check that itself asked for AppArguments would otherwise wait for itself.
    std::function<bool(const QString&)> check;
    {
        QMutexLocker lock(&g_commandLineLock);
        check = g_rightCheck;
    }
    return check ? check(RightKey) : false;
}
