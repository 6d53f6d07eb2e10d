/*
 * Finds script text and the units it names, decodes it, and turns a script's failures into
 * messages. LoadFromFile picks the language, fills Lines and FileName, and puts the script's
 * folder and the search folders into IncludePath. The unit callback set in the constructor later
 * walks that IncludePath, so units beside a script are found only after its load. The search path
 * is process-wide and kept under a mutex, while IncludePath belongs to one script object.
 */
#include "scripting/MyFastScript.h"
#include "scripting/ScriptImpl.h"
#include "core/AnsiCodec.h"
#include "core/FileUtils.h"
#include "core/StrUtils.h"
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>
#include <QtGlobal>

namespace {
// Not owned: nothing here deletes it, so whoever sets it keeps it alive until it is replaced. Null
// makes loading and unit look-up skip the catalogue.
IScriptFileSource* g_dbFiles = nullptr;
QMutex g_pathMutex;
QString g_searchPath;
TScriptErrorHint g_hint;

const QString kScriptsPrefix = QStringLiteral("scripts\\");

bool startsWithScripts(const QString& name) { return name.startsWith(kScriptsPrefix, Qt::CaseInsensitive) || name.startsWith(QLatin1String("scripts/"), Qt::CaseInsensitive); }

// Follows the delimiter style the folder already has: "C:\app" gains a backslash, "/opt/app" and
// plain "scripts" gain a slash. An empty folder stays empty, since a lone slash would point at the
// root.
QString withDelimiter(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder;
    return folder + (folder.contains(u'\\') && !folder.contains(u'/') ? u'\\' : u'/');
}

// Catalogue names are built with backslashes, so a plain "lib" becomes "lib\" here, where
// withDelimiter would give "lib/".
QString catalogueFolder(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'\\') || folder.endsWith(u'/')) return folder;
    return folder + u'\\';
}

QString toDisk(const QString& path)
{
    QString p = path;
#ifndef Q_OS_WIN
    // Outside Windows a backslash is an ordinary file name character, so "sub\a.pas" would not be
    // found in the folder sub.
    p.replace(u'\\', u'/');
#endif
    return p;
}

bool diskFileExists(const QString& path)
{
    if (path.isEmpty()) return false;
    return QFileInfo(toDisk(path)).isFile();
}

QStringList readLines(const QString& path)
{
    QFile f(toDisk(path));
    if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Не удалось открыть файл %1").arg(path));
    QString text = DecodeScriptText(f.readAll());
    // Only CR LF pairs are folded. A final line break gives an empty last element, so joining the
    // lines with a line feed restores the text.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.split(u'\n');
}

// Keeps the trailing delimiter: "sub\a.pas" gives "sub\", and a bare "a.pas" gives an empty
// string.
QString folderPart(const QString& name)
{
    const int i = int(std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/')));
    return i < 0 ? QString() : name.left(i + 1);
}

QStringList searchEntries()
{
    QStringList out;
    // Works on a copy of the list, so the mutex is not held while callers look at the disk.
    for (const QString& e : ScriptSearchPath().split(u';', Qt::SkipEmptyParts))
        if (!e.trimmed().isEmpty()) out << e.trimmed();
    return out;
}
}  // namespace

QString DecodeScriptText(const QByteArray& bytes, TScriptTextEncoding* found)
{
    TScriptTextEncoding e = TScriptTextEncoding::Utf8;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        e = TScriptTextEncoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        // Stateless makes a sequence cut off at the end of the bytes count as an error, so such a
        // text falls through to the ANSI branch. Plain ASCII passes as Utf8.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            e = TScriptTextEncoding::Ansi;
            text = AnsiToString(bytes);  // older scripts are in the ANSI code page
        }
    }
    if (found) *found = e;
    return text;
}

QByteArray EncodeScriptText(const QString& text, TScriptTextEncoding encoding)
{
    switch (encoding) {
    case TScriptTextEncoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TScriptTextEncoding::Utf8: return text.toUtf8();
    case TScriptTextEncoding::Ansi: {
        // A character the code page lacks would be lost: such a text goes out
        // as UTF-8 with its mark, which the runner reads as well.
        QByteArray ansi = StringToAnsi(text);
        if (AnsiToString(ansi) == text) return ansi;
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    }
    return text.toUtf8();
}

void SetScriptFileSource(IScriptFileSource* files) { g_dbFiles = files; }
IScriptFileSource* GetScriptFileSource() { return g_dbFiles; }

bool IsSafeScriptName(const QString& Name)
{
    QString n = Name.trimmed();
    if (n.size() >= 2 && n.startsWith(u'\'') && n.endsWith(u'\'')) n = n.mid(1, n.size() - 2);
    // Both slashes are tested by hand because what isAbsolute accepts depends on the platform.
    if (n.isEmpty() || QFileInfo(n).isAbsolute() || n.startsWith(u'/') || n.startsWith(u'\\')) return false;
    if (n.size() >= 2 && n[1] == u':') return false;  // a drive letter
    // Compares whole path parts: "sub\..\x.pas" is refused, while "a..b.pas" passes.
    for (const QString& part : QString(n).replace(u'\\', u'/').split(u'/'))
        if (part.trimmed() == QLatin1String("..")) return false;
    return true;
}

QString ScriptSearchPath()
{
    QMutexLocker lock(&g_pathMutex);
    return g_searchPath;
}

void SetScriptSearchPath(const QString& value)
{
    QMutexLocker lock(&g_pathMutex);
    g_searchPath = value;
}

// Replaces the whole list, so it has to run before AddSharedScriptsFolder or the shared entry is
// lost. "C:\app" gives "C:\app\scripts\".
void InitScriptSearchPath(const QString& appFolder) { SetScriptSearchPath(withDelimiter(withDelimiter(appFolder) + QStringLiteral("scripts"))); }

void AddSharedScriptsFolder(const QString& sharedFolder)
{
    const QString entry = withDelimiter(withDelimiter(sharedFolder) + QStringLiteral("scripts"));
    // Held over both the check and the append, so two callers cannot add the same entry. The list
    // is read directly because ScriptSearchPath would lock this non-recursive mutex again and
    // hang.
    QMutexLocker lock(&g_pathMutex);
    if (g_searchPath.split(u';').contains(entry, Qt::CaseInsensitive)) return;
    g_searchPath += u';' + entry;
}

void SetScriptErrorHintHandler(TScriptErrorHint handler) { g_hint = std::move(handler); }

void ShowScriptErrorHint(const QString& message, const QString& header)
{
    if (g_hint) g_hint(message, header);
    else qWarning("%s: %s", qPrintable(header), qPrintable(message));
}

TMyFastScript::TMyFastScript(TObject* owner) : Owner(owner)
{
    OnGetUnit = [this](TfsScript*, const QString& unitName, QString& text) {
        // A missing unit leaves as an exception from ResolveScriptUnit, so the callback never
        // returns false.
        text = ResolveScriptUnit(unitName);
        return true;
    };
    AddRTTI();
}

TMyFastScript::~TMyFastScript() = default;

QString TMyFastScript::SyntaxByExtension(const QString& fileName)
{
    const QString name = UnquoteString(fileName);
    const int dot = int(name.lastIndexOf(u'.'));
    const int sep = int(std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/')));
    QString ext;
    // A dot inside a folder name is no extension: in "v1.2\run" the separator comes after the dot,
    // so ext stays empty and the script counts as Pascal. An unknown extension gives an empty
    // result.
    if (dot >= 0 && dot > sep) ext = name.mid(dot);
    QString up;
    for (QChar c : ext) up += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
    if (up == QLatin1String(".JS")) return QStringLiteral("JScript");
    if (up == QLatin1String(".VB") || up == QLatin1String(".VBS") || up == QLatin1String(".BAS")) return QStringLiteral("BasicScript");
    if (up == QLatin1String(".C") || up == QLatin1String(".CPP")) return QStringLiteral("C++Script");
    if (up == QLatin1String(".PAS") || ext.isEmpty()) return QStringLiteral("PascalScript");
    return QString();
}

void TMyFastScript::LoadFromFile(const QString& value)
{
    // Cleared first, so after a failed load FileName is empty while ScriptName already holds the
    // new name and Lines still holds the earlier text.
    FileName.clear();
    ScriptName = value;
    QString name = UnquoteString(value);
    bool loaded = false;
    if (!name.isEmpty()) {
        SyntaxType = SyntaxByExtension(name);
        IScriptFileSource* db = GetScriptFileSource();
        if (!IsAbsolutePath(name) && db) {
            // "a.pas" is looked up as "scripts\a.pas"; a name that has the prefix already does not
            // get it twice.
            const QString cat = startsWithScripts(name) ? name : kScriptsPrefix + name;
            if (db->DBFileExists(cat)) {
                Lines = db->DBFileToStrings(cat);
                FileName = cat;
                loaded = true;
            }
        }
        if (!loaded && !IsAbsolutePath(name)) {
            // The first folder holding the file wins, so the order of the search path matters.
            for (const QString& entry : searchEntries()) {
                const QString folder = withDelimiter(entry);
                if (diskFileExists(folder + name)) {
                    Lines = readLines(folder + name);
                    name = folder + name;
                    FileName = name;
                    loaded = true;
                    break;
                }
            }
        }
    }
    if (!loaded) {
        // Absolute names skip both look-ups above and arrive here, so with AllowPlainPath off they
        // are refused too. A relative name is tried against the current directory.
        if (name.isEmpty() || !AllowPlainPath || !diskFileExists(name)) throw Exception(QStringLiteral("Скрипт ") + value + QStringLiteral(" не найден."));
        Lines = readLines(name);
        FileName = name;
    }
    const QString folder = folderPart(FileName);
    // Goes to the front so that the script's own folder is searched before the shared ones.
    // IncludePath is not emptied between loads, so folders of earlier scripts remain in it.
    if (!folder.isEmpty() && !IncludePath.contains(folder)) IncludePath.prepend(folder);
    for (const QString& e : searchEntries())
        if (!IncludePath.contains(e)) IncludePath.append(e);
}

// Tries the disk before the catalogue, the reverse of LoadFromFile. The name is used as given,
// with no extension added.
QString TMyFastScript::ResolveScriptUnit(const QString& unitName) const
{
    const QString name = unitName;
    const QString folder = folderPart(name);
    if (!folder.isEmpty() && IsAbsolutePath(folder) && diskFileExists(name)) return readLines(name).join(u'\n');
    for (const QString& entry : IncludePath) {
        // Relative entries are catalogue folders here, so the current directory plays no part in
        // finding a unit.
        if (!IsAbsolutePath(entry)) continue;
        const QString path = withDelimiter(entry) + name;
        if (diskFileExists(path)) return readLines(path).join(u'\n');
    }
    IScriptFileSource* db = GetScriptFileSource();
    if (!IsAbsolutePath(name) && db) {
        for (const QString& entry : IncludePath) {
            if (IsAbsolutePath(entry)) continue;
            QString prefix = catalogueFolder(entry);
            // An entry "lib" is searched as "scripts\lib\", while "scripts\" left by a catalogue
            // script stays as it is.
            if (!startsWithScripts(prefix)) prefix = kScriptsPrefix + prefix;
            if (db->DBFileExists(prefix + name)) return db->DBFileToStrings(prefix + name).join(u'\n');
        }
        // Last resort is the catalogue's top folder. It also serves a unit written with the
        // prefix, which the loop would have doubled.
        const QString cat = startsWithScripts(name) ? name : kScriptsPrefix + name;
        if (db->DBFileExists(cat)) return db->DBFileToStrings(cat).join(u'\n');
    }
    throw Exception(QStringLiteral("Модуль ") + name + QStringLiteral(" не найден скриптом!"));
}

void TMyFastScript::SetVariable(const QString& name, const QString& typeName, const Variant& value)
{
    // One look-up for a variable the script has already (the till sets the same ones for every receipt).
    auto& syms = Impl()->syms;
    auto it = syms.find(fs::UpperName(name));
    // An existing variable keeps its own type: the value is coerced to it and typeName is ignored.
    // One without a type takes the value as it comes.
    if (it != syms.end() && it->k == fs::Sym::Var) {
        *it->var = it->type ? fs::Coerce(it->type.get(), value) : value;
        return;
    }
    // A constant of that name becomes a variant variable, as TfsScript::SetVariable does.
    AddVariable(name, it != syms.end() && it->k == fs::Sym::Const ? QStringLiteral("Variant") : typeName, value);
}

Variant TMyFastScript::Evaluate(const QString& expression)
{
    const Variant r = TfsScript::Evaluate(expression);
    // The base call signals failure through this flag and leaves the message in the result, so the
    // flag must be tested before the result is used.
    if (EvaluateFailed()) throw Exception(QStringLiteral("Ошибка выполнения функции: ") + r.ToString());
    return r;
}

QString TMyFastScript::ScriptTitle() const { return UnquoteString(FileName.trimmed()); }

QString TMyFastScript::GetErrorString() const
{
    if (ErrorMsg.isEmpty() && ErrorPos.isEmpty()) return QString();
    // A run-time error of a named script says where it stopped in its message.
    if (ErrorAtRun() && !ScriptTitle().isEmpty()) return QStringLiteral("Ошибка : ") + ErrorMsg;
    // Message M at 3:5 in the main text of "scripts\a.pas" reads "Ошибка : M в модуле
    // «scripts\a.pas» (3:5)". With no unit and no file name the module part is dropped.
    const QString module = ErrorUnit.isEmpty() ? ScriptTitle() : ErrorUnit;
    return QStringLiteral("Ошибка : ") + ErrorMsg + (module.isEmpty() ? QString() : QStringLiteral(" в модуле «") + module + u'»') +
           QStringLiteral(" (") + ErrorPos + u')';
}

void TMyFastScript::HintErrorStr() const { ShowScriptErrorHint(GetErrorString(), QStringLiteral(" ")); }

void TMyFastScript::ShowErrorStr() const { ShowScriptErrorHint(GetErrorString(), QStringLiteral("Ошибка в TMyFastScript")); }

// Throws even when no error is recorded, then with an empty message, so call it only after a
// failure.
void TMyFastScript::RaiseErrorStr() const { throw MyScriptCompilerException(GetErrorString()); }
