#include "core/CommandLine.h"

#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

namespace {
QMutex g_lock;
QStringList g_args;
std::function<bool(const QString&)> g_rightCheck;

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

QString dequoted(const QString& s)
{
    if (s.size() >= 2 && (s.front() == QLatin1Char('"') || s.front() == QLatin1Char('\'')) && s.back() == s.front())
        return s.mid(1, s.size() - 2);
    return s;
}

bool isScriptKey(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^(SCRIPT|SC)\\d*$"));
    return re.match(key).hasMatch();
}

bool isPasswordKey(const QString& key)
{
    return fullKey(key) == QLatin1String("PASSWORD");
}
}  // namespace

void SetAppArguments(const QStringList& Arguments)
{
    QMutexLocker lock(&g_lock);
    g_args = Arguments;
}

QStringList AppArguments()
{
    {
        QMutexLocker lock(&g_lock);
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

void TAppParamStr::Check()
{
    QString pending;
    for (int i = 1; i < FArgs.size(); ++i) {
        const QString& arg = FArgs[i];
        if (arg.isEmpty())
            continue;
        if (arg[0] == QLatin1Char('-') || arg[0] == QLatin1Char('/')) {
            const QString text = arg.mid(1);
            if (text.isEmpty())
                continue;
            const int eq = text.indexOf(QLatin1Char('='));
            if (eq < 0) {
                pending = fullKey(text.toUpper());
                setEntry(pending, QStringLiteral(" "));
            } else {
                pending.clear();
                // Only the key is upper-cased: a value (a password) keeps its case.
                FList.append({fullKey(text.left(eq).trimmed().toUpper()), text.mid(eq + 1)});
            }
        } else if (!pending.isEmpty()) {
            setEntry(pending, dequoted(arg));
            pending.clear();
        }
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
    const QString v = Values(QStringLiteral("SCRIPT"));
    return v.isEmpty() ? Values(QStringLiteral("SCRIPT0")) : v;
}

void TAppParamStr::SleepFromCommandLine() const
{
    if (!Find(QStringLiteral("SLEEP")))
        return;
    bool ok = false;
    const int secs = Values(QStringLiteral("SLEEP")).toInt(&ok);
    if (ok && secs > 0)
        QThread::msleep(qint64(secs) * 1000);
}

QString MaskedCommandLine(const QStringList& Arguments)
{
    QStringList out;
    bool maskNext = false;
    for (const QString& arg : Arguments) {
        QString shown = arg;
        if (maskNext && !arg.isEmpty() && arg[0] != QLatin1Char('-') && arg[0] != QLatin1Char('/')) {
            shown = QStringLiteral("***");
            maskNext = false;
        } else if (!arg.isEmpty() && (arg[0] == QLatin1Char('-') || arg[0] == QLatin1Char('/'))) {
            const QString text = arg.mid(1);
            const int eq = text.indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? text : text.left(eq).trimmed();
            maskNext = eq < 0 && isPasswordKey(key);
            if (eq >= 0 && isPasswordKey(key))
                shown = arg.left(eq + 2) + QStringLiteral("***");
        } else if (!arg.isEmpty()) {
            maskNext = false;
        }
        if (shown.contains(QLatin1Char(' ')) || shown.isEmpty())
            shown = QLatin1Char('"') + shown + QLatin1Char('"');
        out << shown;
    }
    return out.join(QLatin1Char(' '));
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
    QMutexLocker lock(&g_lock);
    g_rightCheck = std::move(Check);
}

bool CheckAccessRight(const QString& RightKey)
{
    std::function<bool(const QString&)> check;
    {
        QMutexLocker lock(&g_lock);
        check = g_rightCheck;
    }
    return check ? check(RightKey) : false;
}
