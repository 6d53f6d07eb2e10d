/*
 * Carries out FTP operations on one TFTPSend client and gives results and errors the form that the
 * chosen engine has. SetEngine creates the client, the operations reach it through Ftp(), and a
 * failed request usually ends in Fail, which raises. Folder queries rest on Items, which turns a
 * listing into names, folder flags and sizes: GetFileList, GetDirList and DirSize filter it, and
 * DirExists and ForceDir search the result of GetDirList. Host, port and login live in the client
 * itself, so they have to be set after the engine is chosen and before Connect.
 */
#include "exchange/FtpClient.h"

#include "core/HttpClient.h"
#include "core/StringList.h"
#include "core/TextScan.h"

#include <cstring>

namespace {

// One backslash anywhere decides for the backslash, even in a path that also holds "/"; an empty
// path gets "/".
QChar RemoteSeparator(const QString& Path)
{
    return Path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
}

bool MatchesTemplate(const QString& Template, const QString& Name)
{
    return Template.isEmpty() || StrInTemplate(Template, Name, false, QLatin1Char('*'));
}

// DirSize leaves names with this ending out of its total.
bool FtpClientIsTempName(const QString& Name) { return Name.endsWith(QLatin1String(".ZNFTPTMP"), Qt::CaseInsensitive); }

}  // namespace

QString IncludeRemoteSeparator(const QString& Path)
{
    const QString p = Path.trimmed();
    if (p.isEmpty()) return p;
    // Taken from the trimmed path: " in\new " becomes "in\new\", while "/pub/" stays as it is.
    const QChar sep = RemoteSeparator(p);
    return p.endsWith(sep) ? p : p + sep;
}

TznFTPClient::TznFTPClient(TFTPEngine Engine) { SetEngine(Engine); }

// Defined here because the header only declares TFTPSend, and unique_ptr needs the complete type
// to delete it.
TznFTPClient::~TznFTPClient() = default;

void TznFTPClient::SetEngine(TFTPEngine Value)
{
    // The old client goes before the new one is made, and its connection settings go with it;
    // callers have to set host, port and login again.
    m_ftp.reset();
    m_engine = Value;
    m_ftp = std::make_unique<TFTPSend>();
    // An empty port means "not set": Connect then fills in 21.
    m_ftp->TargetPort.clear();
    m_ftp->UserName.clear();
    m_ftp->Password.clear();
    m_ftp->BinaryMode = true;
    m_ftp->Timeout = 60000;
    m_ftp->DirectFile = true;
    // The callback is looked up at each report, so it can be set after the engine and stays in
    // force when the engine changes.
    m_ftp->OnProgress = [this](qint64 Bytes) {
        if (OnTransferProgress) OnTransferProgress(Bytes);
    };
}

TFTPSend& TznFTPClient::Ftp() const
{
    // SetEngine stores its value unchecked; a number outside 0 to 2 is caught here, at the first
    // use.
    if (!m_ftp || m_engine < ftpEnIndy || m_engine > ftpEnICS)
        throw ExceptionZnFtpThread(QStringLiteral("Неизвестный тип FTP-клиента, либо FTP-клиент не создан"));
    return *m_ftp;
}

// An empty Text asks for the client's own words: LastError, or ResultString when that is empty
// too. The two cases differ in type: a handler for ExceptionZnFtpThread does not catch the plain
// Exception, while one for Exception catches both.
void TznFTPClient::Fail(const QString& Text) const
{
    // Synapse and ICS name the request; Indy passes the client's own error
    // (the server's answer) through.
    if (!Text.isEmpty()) throw ExceptionZnFtpThread(Text);
    throw Exception(m_ftp->LastError.isEmpty() ? m_ftp->ResultString : m_ftp->LastError);
}

bool TznFTPClient::Connect()
{
    // A refused login is returned as false; SetConnected is the way that raises. The default port
    // is written into the client, so GetCurrPort shows it afterwards.
    TFTPSend& f = Ftp();
    if (f.TargetPort.trimmed().isEmpty()) f.TargetPort = QStringLiteral("21");
    return f.Login();
}

bool TznFTPClient::Connected() const { return Ftp().LoggedIn(); }

void TznFTPClient::SetConnected(bool Value)
{
    TFTPSend& f = Ftp();
    if (f.LoggedIn() == Value) return;
    if (Value) {
        // Connect stands first in the condition so that it runs for each engine. Synapse judges by
        // its result, the others by LoggedIn on the next line.
        if (!Connect() && m_engine == ftpEnSynapse) Fail(QStringLiteral("Не могу сделать запрос Login"));
        if (!f.LoggedIn() && m_engine != ftpEnSynapse) Fail(QString());
    } else if (!f.Logout() && m_engine == ftpEnSynapse) {
        // Logout has been tried for whichever engine is set; only Synapse reports its failure.
        Fail(QStringLiteral("Не могу сделать запрос Logout"));
    }
}

int64_t TznFTPClient::Size(const QString& FileName)
{
    // With ICS a missing file and an empty one both give 0; the other engines pass the negative
    // size on.
    const int64_t size = Ftp().SizeBySIZE(FileName);
    if (size < 0 && m_engine == ftpEnICS) return 0;
    return size;
}

TDateTime TznFTPClient::FileDate(const QString& FileName, bool AsGMT)
{
    TDateTime t = 0;
    // ICS drops AsGMT. The 0 that Indy and ICS return on failure is what DirExists and ForceDir
    // read as "no such folder" when listings are off.
    if (!Ftp().ModifyTime(FileName, m_engine == ftpEnICS ? false : AsGMT, t)) {
        if (m_engine == ftpEnSynapse) Fail(QStringLiteral("Не могу сделать запрос MDTM"));
        return 0;
    }
    return t;
}

int64_t TznFTPClient::SizeAndDate(const QString& FileName, TDateTime& Date, bool& DateKnown)
{
    // The outcome of the request is not checked here: the caller judges by the returned size and
    // by DateKnown.
    qint64 size = -1;
    Ftp().SizeAndModifyTime(FileName, false, size, Date, DateKnown);
    return size < 0 && m_engine == ftpEnICS ? 0 : size;
}

void TznFTPClient::Delete(const QString& FileName)
{
    // The requests that change the server share this form: success returns at once, otherwise
    // Synapse and ICS give a fixed text and Indy an empty one, which makes Fail use the client's
    // error.
    if (Ftp().DeleteFile(FileName)) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос DeleteFile")
         : m_engine == ftpEnICS   ? QStringLiteral("Не могу удалить файл (Dele)")
                                  : QString());
}

void TznFTPClient::MakeDir(const QString& DirName)
{
    if (Ftp().CreateDir(DirName)) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос CreateDir")
         : m_engine == ftpEnICS   ? QStringLiteral("Не могу создать каталог на сервере (MkD)")
                                  : QString());
}

void TznFTPClient::RemoveDir(const QString& DirName)
{
    if (Ftp().DeleteDir(DirName)) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос DeleteDir")
         : m_engine == ftpEnICS   ? QStringLiteral("Не могу удалить каталог на сервере (Rmd)")
                                  : QString());
}

void TznFTPClient::Rename(const QString& SourceFile, const QString& DestFile)
{
    if (Ftp().RenameFile(SourceFile, DestFile)) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос RenameFile")
         : m_engine == ftpEnICS   ? QStringLiteral("Не могу переименовать файл на сервере (Ren)")
                                  : QString());
}

void TznFTPClient::ChangeDir(const QString& DirName)
{
    if (Ftp().ChangeWorkingDir(DirName)) return;
    // ICS has no text of its own for the folder changes, so like Indy it raises the client's
    // error.
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос ChangeWorkingDir") : QString());
}

void TznFTPClient::ChangeDirUp()
{
    if (Ftp().ChangeToParentDir()) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос ChangeToParentDir") : QString());
}

void TznFTPClient::Noop()
{
    TFTPSend& f = Ftp();
    // With ICS this raises before anything is sent, connected or not.
    if (m_engine == ftpEnICS)
        throw Exception(QStringLiteral("Не могу вызвать NOOP для TFTPClient. Обратитесь в техподдержку."));
    if (f.NoOp()) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос NoOP") : QString());
}

void TznFTPClient::Abort() { Ftp().Abort(); }

bool TznFTPClient::FTPCanResume()
{
    TFTPSend& f = Ftp();
    return m_engine == ftpEnICS ? true : f.CanResume();
}

void TznFTPClient::List(TStrings* Dest, const QString& Dir, bool Details, const QString& Template)
{
    TFTPSend& f = Ftp();
    // ICS always takes the name listing.
    const bool names = m_engine == ftpEnICS || !Details;
    if (!f.List(Dir, names))
        Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос LIST")
             : m_engine == ftpEnICS   ? QStringLiteral("Не могу выполнить команду Ls (List)")
                                      : QString());
    // Cleared only after the listing succeeded, so a failure leaves the old lines in Dest.
    Dest->Clear();
    for (const auto& rec : f.FtpList) {
        // The template is matched against the text that is returned: with details it has to fit
        // the whole listing line, not just the name.
        const QString line = names ? rec->Filename : rec->OriginalLine;
        if (Template.isEmpty() || StrInTemplate(Template, line, false, QLatin1Char('*')))
            Dest->Add(line);
    }
}

std::vector<TznFTPClient::Item> TznFTPClient::Items(const QString& Dir)
{
    std::vector<Item> out;
    TFTPSend& f = Ftp();
    if (m_engine == ftpEnICS) {
        if (!f.List(Dir, true)) Fail(QStringLiteral("Не могу выполнить команду Ls (List)"));
        // The names are copied out first, so that no SIZE request runs while FtpList is being
        // walked.
        QStringList names;
        for (const auto& rec : f.FtpList) {
            const QString n = LastPathPart(rec->Filename);
            if (n != QLatin1String(".") && n != QLatin1String("..")) names << n;
        }
        const QString base = IncludeRemoteSeparator(Dir);
        for (const QString& n : names) {
            // One request per name, so the time grows with the folder. A negative answer marks the
            // name as a folder, and so does a file whose size the server will not tell.
            const int64_t size = f.SizeBySIZE(base + n);
            out.push_back({n, size < 0, size < 0 ? -1 : size});
        }
        return out;
    }
    if (!f.List(Dir, false))
        Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос LIST") : QString());
    for (const auto& rec : f.FtpList) out.push_back({rec->Filename, rec->Directory, rec->FileSize});
    return out;
}

// Some servers answer NLST with paths.
QString TznFTPClient::LastPathPart(const QString& Name)
{
    // "pub/in/a.txt" is cut at 6 and gives "a.txt"; "pub/" ends with its separator and stays
    // whole, as does a name without one.
    const int cut = std::max(Name.lastIndexOf(QLatin1Char('/')), Name.lastIndexOf(QLatin1Char('\\')));
    return cut >= 0 && cut < Name.size() - 1 ? Name.mid(cut + 1) : Name;
}

QStringList TznFTPClient::FilesAmong(const QString& Dir, const QStringList& Names)
{
    // The quick way scans the raw name listing for the wanted names and probes each hit with SIZE.
    // Wherever that cannot decide, full() answers from GetFileList instead.
    QStringList wanted;
    bool hidden = false;
    for (const QString& n : Names) {
        wanted << n.toUpper();
        hidden = hidden || n.startsWith(QLatin1Char('.'));
    }
    QStringList out;
    // Clears out before filling it, because the probe loop may have added names already when it
    // turns to this fallback.
    auto full = [&] {
        QStringList files;
        GetFileList(files, Dir);
        out.clear();
        for (const QString& n : files)
            if (wanted.contains(n.toUpper()) && !out.contains(n.toUpper())) out << n.toUpper();
        return out;
    };
    // Name listings may leave out hidden files.
    TFTPSend& f = Ftp();
    QByteArray text;
    if (hidden || !f.NameListText(Dir, text)) return full();
    // The listing grows with the folder and is read for every file sent: the
    // lines are looked at in place, and a line in plain ASCII is compared
    // byte by byte (its upper case keeps its length) without making a
    // string of it.
    std::vector<QByteArray> asciiWanted;
    // Keeps the order of wanted, so one index serves both lists. A name with other characters gets
    // an empty entry, which the byte comparison skips.
    for (const QString& w : wanted) {
        bool ascii = true;
        for (QChar c : w) ascii = ascii && c.unicode() < 0x80;
        asciiWanted.push_back(ascii ? w.toLatin1() : QByteArray());
    }
    QStringList found;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        // Example: in "in/Price.txt\r\n" e stops before "\r" and b after "/", so len is 9 and the
        // line matches PRICE.TXT.
        const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        // A last line without a line break ends with the text; p then moves past end and the loop
        // stops.
        if (!eol) eol = end;
        const char* e = eol;
        if (e > p && e[-1] == '\r') --e;
        // Some servers answer NLST with paths.
        const char* b = e;
        while (b > p && b[-1] != '/' && b[-1] != '\\') --b;
        if (b == e) b = p;  // a trailing separator: the line as it is
        bool ascii = true;
        for (const char* c = b; c < e && ascii; ++c) ascii = static_cast<unsigned char>(*c) < 0x80;
        const qsizetype len = qsizetype(e - b);
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            bool match;
            if (ascii) {
                const QByteArray& w = asciiWanted[size_t(i)];
                // The lengths must be equal because qstrnicmp looks at len characters only:
                // without the test a line "A.TX" would match A.TXT.
                match = !w.isEmpty() && w.size() == len && qstrnicmp(w.constData(), b, size_t(len)) == 0;
            } else {
                match = QString::fromUtf8(b, len).toUpper() == wanted[i];
            }
            if (match) {
                // Kept in the server's spelling, since the SIZE request below may go to a server
                // that tells upper from lower case.
                found << QString::fromUtf8(b, len);
                break;
            }
        }
        p = eol + 1;
    }
    const QString base = IncludeRemoteSeparator(Dir);
    for (const QString& n : found) {
        // Names that differ only in case are probed and returned once.
        if (out.contains(n.toUpper())) continue;
        // A folder has no size; so has a file on a server without SIZE: the
        // detailed listing decides.
        if (f.SizeBySIZE(base + n) < 0) return full();
        out << n.toUpper();
    }
    return out;
}

void TznFTPClient::GetFileList(QStringList& Dest, const QString& Dir, const QString& Template)
{
    // Cleared before the request, so Dest is empty when the listing raises, unlike in List.
    Dest.clear();
    for (const Item& i : Items(Dir))
        if (!i.dir && MatchesTemplate(Template, i.name)) Dest << i.name;
}

void TznFTPClient::GetDirList(QStringList& Dest, const QString& Dir)
{
    Dest.clear();
    for (const Item& i : Items(Dir))
        if (i.dir) Dest << i.name;
}

bool TznFTPClient::DirExists(const QString& DirName)
{
    QString name = DirName.trimmed();
    // The empty path and the root count as existing without a request.
    if (name.isEmpty() || name == QLatin1String("/") || name == QLatin1String("\\")) return true;
    if (!CanUseList) return FileDate(name) != 0;
    const QChar sep = RemoteSeparator(name);
    if (name.endsWith(sep)) name.chop(1);
    // "/pub/in/" loses its last separator, is cut at 4 and looks for "in" in "/pub". "/pub" is cut
    // at 0 and looks in "/"; "pub" has no cut and looks in the listing of the empty path.
    const int cut = name.lastIndexOf(sep);
    const QString parent = cut < 0 ? QString() : name.left(cut);
    const QString last = name.mid(cut + 1);
    QStringList dirs;
    // The root's own parent is the root.
    GetDirList(dirs, parent.isEmpty() && cut == 0 ? QString(sep) : parent);
    // Case is ignored here, while ForceDir compares exactly: "PUB" exists for this method when the
    // server lists "pub", but ForceDir would ask to create it.
    return dirs.contains(last, Qt::CaseInsensitive);
}

void TznFTPClient::ForceDir(const QString& DirName)
{
    if (!CanUseList) {
        if (FileDate(DirName) == 0) MakeDir(DirName);
        return;
    }
    const QChar sep = RemoteSeparator(DirName);
    QString rest = DirName;
    if (rest.endsWith(sep)) rest.chop(1);
    const bool leading = rest.startsWith(sep);
    if (leading) rest.remove(0, 1);
    if (rest.isEmpty()) return;
    // The prefix is the folder listed at each step. For "/a/b" that is "/", then "/a"; if "b" is
    // not there, the whole "/a/b" is requested.
    QString prefix = leading ? QString(sep) : QString();
    const QStringList parts = rest.split(sep);
    for (int i = 0; i < parts.size(); ++i) {
        QStringList dirs;
        GetDirList(dirs, prefix);
        if (!dirs.contains(parts[i])) {
            // One request for the whole path: the server makes it or refuses.
            MakeDir(DirName);
            return;
        }
        // The first part takes no separator, because a leading one is already in the prefix.
        prefix += (i > 0 ? QString(sep) : QString()) + parts[i];
    }
}

int64_t TznFTPClient::DirSize(const QString& DirName, const QString& Template, bool Recurse)
{
    // Ends with a separator, so that file and folder names can be appended directly.
    const QString dir = IncludeRemoteSeparator(DirName);
    int64_t total = 0;
    QStringList subs;
    for (const Item& i : Items(dir)) {
        if (i.dir) {
            // Subfolders wait until this listing is done. The template does not apply to them: it
            // filters files, at each level.
            subs << i.name;
            continue;
        }
        if (!MatchesTemplate(Template, i.name) || FtpClientIsTempName(i.name)) continue;
        int64_t size = i.size;
        // Only Indy asks again for a size the listing lacks; ICS has already asked in Items, and
        // for Synapse such a file adds 0.
        if (size < 0 && m_engine == ftpEnIndy) size = Size(dir + i.name);
        total += std::max<int64_t>(0, size);
    }
    if (Recurse)
        for (const QString& s : subs) total += DirSize(dir + s, Template, true);
    return total;
}

void TznFTPClient::Download(const QString& Remote, const QString& Local, bool Resume)
{
    TFTPSend& f = Ftp();
    f.DirectFile = true;
    // The local name travels as state of the client, not as an argument, so it has to be set
    // before each transfer; Upload does the same.
    f.DirectFileName = Local;
    // For ICS the wish to resume is dropped without an error and the transfer starts from the
    // beginning.
    const bool resume = Resume && m_engine != ftpEnICS;
    if (f.RetrieveFile(Remote, resume)) return;
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос RetrieveFile")
         : m_engine == ftpEnICS   ? QStringLiteral("Не могу получить файл: ") + Remote
                                  : QString());
}

void TznFTPClient::Upload(const QString& Local, const QString& Remote, bool Resume)
{
    TFTPSend& f = Ftp();
    f.DirectFile = true;
    f.DirectFileName = Local;
    const bool resume = Resume && m_engine != ftpEnICS;
    if (f.StoreFile(Remote, resume)) return;
    // Only the file name goes into the ICS text; without a separator slash is -1 and Mid takes the
    // whole of Remote.
    const int slash = std::max(Remote.lastIndexOf(QLatin1Char('/')), Remote.lastIndexOf(QLatin1Char('\\')));
    Fail(m_engine == ftpEnSynapse ? QStringLiteral("Не могу сделать запрос StoreFile")
         : m_engine == ftpEnICS   ? QStringLiteral("Не могу отправить файл: ") + Remote.mid(slash + 1)
                                  : QString());
}

QString TznFTPClient::GetCurrHost() const { return Ftp().TargetHost; }
QString TznFTPClient::GetCurrPort() const
{
    const QString p = Ftp().TargetPort;
    // The Indy client holds the port as a number.
    return m_engine == ftpEnIndy ? QString::number(p.trimmed().toInt()) : p;
}
QString TznFTPClient::GetCurrUsername() const { return Ftp().UserName; }
QString TznFTPClient::GetCurrPassword() const { return Ftp().Password; }
bool TznFTPClient::GetCurrPassive() const { return Ftp().PassiveMode; }
bool TznFTPClient::GetCurrUseTLS() const { return Ftp().UseTLS; }
void TznFTPClient::SetCurrHost(const QString& Value) { Ftp().TargetHost = Value; }
void TznFTPClient::SetCurrPort(const QString& Value)
{
    // Indy's port is normalised on writing too: " 21 " is stored as "21", and text that is no
    // number as "0".
    Ftp().TargetPort = m_engine == ftpEnIndy ? QString::number(Value.trimmed().toInt()) : Value;
}
void TznFTPClient::SetCurrUsername(const QString& Value) { Ftp().UserName = Value; }
void TznFTPClient::SetCurrPassword(const QString& Value) { Ftp().Password = Value; }
void TznFTPClient::SetCurrPassive(bool Value) { Ftp().PassiveMode = Value; }
void TznFTPClient::SetCurrUseTLS(bool Value) { Ftp().UseTLS = Value; }
