#pragma once
// TMyFastScript: the one script object of the program. Finds a script (the
// database file catalogue first, then the script folders, then the disk),
// picks its language by extension, passes typed variables in and gives the
// program's error texts.
#include "scripting/Script.h"

// The database file catalogue as the runner uses it; the data module offers
// it at start-up (none in tests unless a test sets one).
class IScriptFileSource {
public:
    virtual ~IScriptFileSource() = default;
    virtual bool DBFileExists(const QString& name) = 0;
    virtual QStringList DBFileToStrings(const QString& name) = 0;
};
void SetScriptFileSource(IScriptFileSource* files);
IScriptFileSource* GetScriptFileSource();

// A script file's text as the runner reads it: a UTF-8 byte-order mark, or
// else valid UTF-8, or else the ANSI code page (older scripts). Found tells
// which, so that an editor writes the file back the same way (an ANSI text
// holding a character the code page lacks is written as UTF-8 with its mark).
enum class TScriptTextEncoding { Utf8Bom, Utf8, Ansi };
QString DecodeScriptText(const QByteArray& bytes, TScriptTextEncoding* found = nullptr);
QByteArray EncodeScriptText(const QString& text, TScriptTextEncoding encoding);

// Folders separated by ";" where scripts are looked for (process-wide).
QString ScriptSearchPath();
void SetScriptSearchPath(const QString& value);
// Start-up value: the program's folder plus "scripts" and a delimiter.
void InitScriptSearchPath(const QString& appFolder);
// Appends the shared folder's scripts folder unless the list holds it.
void AddSharedScriptsFolder(const QString& sharedFolder);

// Whether a script name taken from data (a setting, a column anyone allowed
// to edit it can change) may be loaded: a name inside the scripts folders or
// the catalogue's "scripts\\" (no absolute path, no drive, no ".."), an
// enclosing pair of single quotes ignored.
bool IsSafeScriptName(const QString& Name);

// Shows an error alert (message, header); the shell installs the desktop
// alert, the default writes to the log output.
using TScriptErrorHint = std::function<void(const QString& message, const QString& header)>;
void SetScriptErrorHintHandler(TScriptErrorHint handler);
void ShowScriptErrorHint(const QString& message, const QString& header);

class MyScriptCompilerException : public Exception {
public:
    explicit MyScriptCompilerException(QString message) : Exception(std::move(message)) {}
    QString ClassName() const override { return QStringLiteral("MyScriptCompilerException"); }
    Exception* Clone() const override { return new MyScriptCompilerException(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
};

class TMyFastScript : public TfsScript {
public:
    explicit TMyFastScript(TObject* owner = nullptr);
    ~TMyFastScript() override;
    QString ClassName() const override { return QStringLiteral("TMyFastScript"); }

    QString FileName;       // where the loaded text came from
    QString ScriptName;     // the name as the caller passed it
    QString ScriptVarName;  // free text for the script
    TObject* Owner = nullptr;
    // False: a name found neither in the catalogue nor in the scripts folders
    // is not tried as a path of its own (names that come from data).
    bool AllowPlainPath = true;

    void LoadFromFile(const QString& value);
    // Sets an existing variable or adds one of the named type.
    void SetVariable(const QString& name, const QString& typeName, const Variant& value);
    using TfsScript::SetVariable;
    // Raises "Ошибка выполнения функции: " + the message on a failure.
    Variant Evaluate(const QString& expression) override;
    // The main text's name in errors: the file the script was loaded from.
    QString ScriptTitle() const override;
    // "Ошибка : " + the message + " в модуле «" + the unit, or the script's
    // file for the main text + "» (" + row:column + ")"; a run-time error of
    // a named script carries its place in the message. Empty without an error.
    QString GetErrorString() const;
    void HintErrorStr() const;
    void ShowErrorStr() const;
    [[noreturn]] void RaiseErrorStr() const;
    static QString SyntaxByExtension(const QString& fileName);
    // Text of a unit named in a uses clause; raises when there is none.
    QString ResolveScriptUnit(const QString& unitName) const;
};

// Registers the runner's own script module (class TMyFastScript, SelfScript,
// ScriptFilename) in the module list.
void RegisterFastScriptModule();
