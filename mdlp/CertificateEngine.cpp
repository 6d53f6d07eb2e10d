// The certificate engine over OpenSSL 3 CMS and CryptoPro's csptest.
// The GOST algorithms come from OpenSSL's GOST engine; engines are the
// interface that package offers for keys in PEM and PKCS#12 files, so this
// unit uses the engine calls that OpenSSL 3 marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "mdlp/CertificateEngine.h"
#include "mdlp/Signer.h"

#include "core/ChildProcess.h"
#include "core/DataFolder.h"
#include "core/Encoding.h"
#include "core/FileUtils.h"
#include "settings/AppIniFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace {
// Guards the two folder overrides below. An empty string in either means no override, and the
// getters then give the default folder.
QMutex g_storeMutex;
QString g_userStore, g_machineStore;

// CRYPT_E_NOT_FOUND, the code the system store gives for a missing certificate.
const char* const kNotFoundCode = "-2146885628";
const char* const kNotFoundText = "Объект или свойство не найдено.";

// These deleters let the smart pointers below release OpenSSL objects on each way out, which
// matters because the signing and decrypting code throws from many places.
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct PKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
struct CmsFree { void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

// The last OpenSSL error as "CODE:TEXT" parts.
QString sslCode() { return QString::number(ERR_peek_last_error()); }
// Empties the OpenSSL error queue as it reads it, so sslCode() has to be called first. In the
// opposite order the code would come out as 0.
QString sslText()
{
    const unsigned long e = ERR_peek_last_error();
    char buf[256] = {0};
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return e ? QString::fromUtf8(buf) : QStringLiteral("нет сведений");
}

// The flag below is written only inside the call_once body, so a reader that has gone through
// loadGost() first sees the final value without a lock of its own.
std::once_flag g_gostOnce;
bool g_gostLoaded = false;

void loadGost()
{
    // Runs once per process. An absent engine is not an error here: g_gostLoaded stays false, the
    // queue is cleared, and signOpenSsl() complains only when a GOST key really needs it.
    std::call_once(g_gostOnce, [] {
        ENGINE_load_builtin_engines();
        ENGINE* e = ENGINE_by_id("gost");
        if (!e) {
            ERR_clear_error();
            return;
        }
        if (ENGINE_init(e)) {
            // ENGINE_set_default takes references of its own, so ENGINE_finish and ENGINE_free
            // below give back just the functional and structural references obtained here. The
            // engine stays in use afterwards.
            g_gostLoaded = ENGINE_set_default(e, ENGINE_METHOD_ALL) == 1;
            ENGINE_finish(e);
        }
        ENGINE_free(e);
        ERR_clear_error();
    });
}

QByteArray bioBytes(BIO* b)
{
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(b, &mem);
    // The memory still belongs to the BIO. QByteArray makes a deep copy, so the result outlives
    // the BIO.
    return mem ? QByteArray(mem->data, int(mem->length)) : QByteArray();
}

// SHA-1 over the DER form of the certificate, as 40 upper-case hex digits. Comparisons with it are
// case-sensitive, so callers put the wanted thumbprint in upper case first. A failed digest gives
// an empty string.
QString thumbOf(X509* c)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!X509_digest(c, EVP_sha1(), md, &n)) return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(n)).toHex().toUpper());
}

QDateTime asn1Time(const ASN1_TIME* t)
{
    struct tm tmv {};
    if (!t || !ASN1_TIME_to_tm(t, &tmv)) return QDateTime();
    // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January
    // 2024. The value is UTC, and a null or unparsable time gives an invalid QDateTime.
    return QDateTime(QDate(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday),
                     QTime(tmv.tm_hour, tmv.tm_min, tmv.tm_sec), QTimeZone::utc());
}

QString nameText(const X509_NAME* n)
{
    BioPtr b(BIO_new(BIO_s_mem()));
    // Dropping ASN1_STRFLGS_ESC_MSB keeps Cyrillic letters as UTF-8 bytes. With that flag they
    // would come out as backslash escapes.
    X509_NAME_print_ex(b.get(), n, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    return QString::fromUtf8(bioBytes(b.get()));
}

// Everything one store file holds: its certificates and its key.
struct TFileContents {
    std::vector<X509Ptr> Certs;
    PKeyPtr Key;
};

// Goes by the contents, not by the file name: a PEM marker anywhere selects PEM, otherwise PKCS#12
// is tried and then a single DER certificate. A file that can't be opened or understood gives an
// empty result, not an exception, so a stray file does not stop a store scan.
TFileContents readStoreFile(const QString& FileName)
{
    TFileContents out;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray data = f.readAll();
    loadGost();
    if (data.contains("-----BEGIN")) {
        BioPtr b(BIO_new_mem_buf(data.constData(), int(data.size())));
        while (X509* c = PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr)) out.Certs.emplace_back(c);
        // The certificate loop has read the first BIO to its end, so the key search needs a fresh
        // one over the same bytes. This also lets the key stand before or after the certificates.
        BioPtr k(BIO_new_mem_buf(data.constData(), int(data.size())));
        // With no callback, OpenSSL takes the last argument as the passphrase. Passing null there
        // would make it prompt on the terminal.
        out.Key.reset(PEM_read_bio_PrivateKey(k.get(), nullptr, nullptr, const_cast<char*>("")));
    } else {
        BioPtr b(BIO_new_mem_buf(data.constData(), int(data.size())));
        PKCS12* p12 = d2i_PKCS12_bio(b.get(), nullptr);
        if (p12) {
            EVP_PKEY* key = nullptr;
            X509* cert = nullptr;
            STACK_OF(X509)* ca = nullptr;
            if (PKCS12_parse(p12, "", &key, &cert, &ca) || PKCS12_parse(p12, nullptr, &key, &cert, &ca)) {
                // The certificate that belongs to the key goes in ahead of the additional ones.
                // ImportCertificateFile() relies on this, since it names the stored file after the
                // first certificate.
                if (cert) out.Certs.emplace_back(cert);
                out.Key.reset(key);
                for (int i = 0; ca && i < sk_X509_num(ca); ++i) out.Certs.emplace_back(sk_X509_value(ca, i));
                // Frees the stack alone. Its certificates now belong to out.Certs, and
                // sk_X509_pop_free here would release them twice.
                sk_X509_free(ca);
            }
            PKCS12_free(p12);
        } else {
            BioPtr d(BIO_new_mem_buf(data.constData(), int(data.size())));
            if (X509* c = d2i_X509_bio(d.get(), nullptr)) out.Certs.emplace_back(c);
        }
    }
    // The PEM loop ends by failing to find another certificate, which leaves an error in the queue
    // even after a good read. Left there, it could turn up in the message of a later, unrelated
    // failure.
    ERR_clear_error();
    return out;
}

// The certificate of a thumbprint with its key (when the file has the key
// that belongs to it).
struct TFound {
    X509Ptr Cert;
    PKeyPtr Key;
    QString FileName;
};

// Thumb must be in upper case. Files are read in name order and the first match ends the search,
// so the earlier name wins when a certificate is stored twice.
bool findIn(const QString& Folder, const QString& Thumb, TFound& Out)
{
    const QDir dir(Folder);
    if (!dir.exists()) return false;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : files) {
        TFileContents fc = readStoreFile(fi.filePath());
        for (X509Ptr& c : fc.Certs) {
            if (thumbOf(c.get()) != Thumb) continue;
            Out.FileName = fi.filePath();
            // The key is handed over only when it matches this certificate, since a file may hold
            // several. Out.Key may therefore stay null on success: signing and decrypting refuse
            // that, while GetCertificate() does not need the key.
            if (fc.Key && X509_check_private_key(c.get(), fc.Key.get()) == 1) Out.Key = std::move(fc.Key);
            ERR_clear_error();
            Out.Cert = std::move(c);
            return true;
        }
    }
    return false;
}

// The names go into error texts, and signOpenSsl() and decryptOpenSsl() also compare them with the
// Api names to choose the wording. Engine 3 does not get here, as callers deal with it earlier.
QString engineName(int Engine, bool Decrypt)
{
    switch (Engine) {
    case 1: return Decrypt ? QStringLiteral("DecryptDataCapicom") : QStringLiteral("EncryptDataCapicom");
    case 2: return Decrypt ? QStringLiteral("DecryptDataCapicomOLE") : QStringLiteral("EncryptDataCapicomOLE");
    default: return Decrypt ? QStringLiteral("DecryptDataApi") : QStringLiteral("EncryptDataApi");
    }
}

QString dtText(const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }

// Raises unless the certificate is valid now.
void checkValidity(X509* c, const QString& Thumb)
{
    // Both times are lent by the certificate, so they are not freed here and are good only while
    // it lives.
    const ASN1_TIME* nb = X509_get0_notBefore(c);
    const ASN1_TIME* na = X509_get0_notAfter(c);
    if (X509_cmp_current_time(nb) > 0 || X509_cmp_current_time(na) < 0)
        throw Exception(QStringLiteral("Сертификат с отпечатком ") + Thumb + QStringLiteral(" недействителен: срок действия с ") +
                        dtText(asn1Time(nb)) + QStringLiteral(" по ") + dtText(asn1Time(na)));
}

// An explicit OID wins over the key type. Otherwise GOST keys get the matching GOST digest and
// other keys SHA-256. A lookup by name gives null when the digest is not registered, and
// signOpenSsl() checks for that.
const EVP_MD* digestFor(EVP_PKEY* Key, const QString& OID)
{
    loadGost();
    if (!OID.isEmpty()) {
        // The last argument 1 accepts only the dotted numeric form, so a digest name in OID is
        // reported as an unknown algorithm.
        ASN1_OBJECT* obj = OBJ_txt2obj(OID.toLatin1().constData(), 1);
        const EVP_MD* md = obj ? EVP_get_digestbyobj(obj) : nullptr;
        ASN1_OBJECT_free(obj);
        if (!md) throw Exception(QStringLiteral("Неизвестный алгоритм хэширования: ") + OID);
        return md;
    }
    switch (EVP_PKEY_get_base_id(Key)) {
    case NID_id_GostR3410_2012_256: return EVP_get_digestbyname("md_gost12_256");
    case NID_id_GostR3410_2012_512: return EVP_get_digestbyname("md_gost12_512");
    case NID_id_GostR3410_2001: return EVP_get_digestbyname("md_gost94");
    default: return EVP_sha256();
    }
}

// The same three key types have cases of their own in digestFor(), so a new GOST type has to be
// added in both places.
bool isGostKey(EVP_PKEY* Key)
{
    const int id = EVP_PKEY_get_base_id(Key);
    return id == NID_id_GostR3410_2012_256 || id == NID_id_GostR3410_2012_512 || id == NID_id_GostR3410_2001;
}

QString base64Lines(const QByteArray& Der, bool OneLine)
{
    const QByteArray b64 = Der.toBase64();
    if (OneLine) return QString::fromLatin1(b64);
    QByteArray out;
    // Breaks the text every 76 characters, with CRLF between lines and none at the end. For
    // example, 100 bytes become 136 Base64 characters, written as lines of 76 and 60.
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i) out += "\r\n";
        out += b64.mid(i, 76);
    }
    return QString::fromLatin1(out);
}

QString certificateEngineTextOf(const QByteArray& Bytes)
{
    // QBuffer works on a non-const array, hence the copy.
    QByteArray copy = Bytes;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    return StreamToString(&b);
}
}  // namespace

QString UserCertificateStore()
{
    QMutexLocker lock(&g_storeMutex);
    // The result ends with a slash either way, because the setter adds one to an override.
    return g_userStore.isEmpty() ? GetAppDataFolder() + QStringLiteral("certificates/MY/") : g_userStore;
}

QString MachineCertificateStore()
{
    QMutexLocker lock(&g_storeMutex);
    return g_machineStore.isEmpty() ? QStringLiteral("/var/lib/orvcash/certificates/MY/") : g_machineStore;
}

void SetUserCertificateStore(const QString& Folder)
{
    QMutexLocker lock(&g_storeMutex);
    // An empty Folder removes the override and brings the default back, so it must not be given a
    // trailing delimiter: that would make it a non-empty path.
    g_userStore = Folder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(Folder);
}

void SetMachineCertificateStore(const QString& Folder)
{
    QMutexLocker lock(&g_storeMutex);
    g_machineStore = Folder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(Folder);
}

bool GostEngineAvailable()
{
    // Loading has to come first, or the flag would still be false in a process that has not used
    // OpenSSL through this unit.
    loadGost();
    return g_gostLoaded;
}

// Gives one entry per certificate, so a file with a chain yields several entries with the same
// FileName. A folder that does not exist gives an empty list.
QList<TStoredCertificate> ListCertificateStore(const QString& Folder)
{
    QList<TStoredCertificate> out;
    const QDir dir(Folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : files) {
        TFileContents fc = readStoreFile(fi.filePath());
        for (const X509Ptr& c : fc.Certs) {
            TStoredCertificate s;
            s.ThumbPrint = thumbOf(c.get());
            s.Subject = nameText(X509_get_subject_name(c.get()));
            s.Issuer = nameText(X509_get_issuer_name(c.get()));
            s.FileName = fi.filePath();
            s.NotBefore = asn1Time(X509_get0_notBefore(c.get()));
            s.NotAfter = asn1Time(X509_get0_notAfter(c.get()));
            // Checked for each certificate, so in a file with a chain and one key only the
            // certificates that match the key are marked.
            s.HasKey = fc.Key && X509_check_private_key(c.get(), fc.Key.get()) == 1;
            EVP_PKEY* pub = X509_get0_pubkey(c.get());
            s.Gost = pub && isGostKey(pub);
            ERR_clear_error();
            out << s;
        }
    }
    return out;
}

// Copies the bytes unchanged under the thumbprint of the first certificate and returns that
// thumbprint. Importing the same file again replaces the earlier copy.
QString ImportCertificateFile(const QString& FileName, const QString& Folder)
{
    TFileContents fc = readStoreFile(FileName);
    if (fc.Certs.empty())
        throw Exception(QStringLiteral("В файле нет сертификата: ") + FileName);
    const QString thumb = thumbOf(fc.Certs.front().get());
    QDir().mkpath(Folder);
    QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile in(FileName);
    if (!in.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Не могу прочитать файл: ") + FileName);
    const QByteArray data = in.readAll();
    // The suffix is just a label, since readStoreFile() looks at the contents. A bare DER
    // certificate also goes under .p12.
    const QString suffix = data.contains("-----BEGIN") ? QStringLiteral(".pem") : QStringLiteral(".p12");
    QFile out(IncludeTrailingPathDelimiter(Folder) + thumb + suffix);
    // Created readable by the owner only before the key goes in.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Exception(QStringLiteral("Не могу записать файл: ") + out.fileName());
    // The permissions given to open() apply only to a newly created file. One that was already
    // there keeps its old mode, so it is set again before the data is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(data);
    return thumb;
}

// ---------------------------------------------------------------- the engine

TCertificateEngine::TCertificateEngine(const QString& ThumbPrint_, int Engine_) : ThumbPrint(ThumbPrint_), Engine(Engine_)
{
    // -1 asks for the engine from the settings. With no settings object, or when reading it
    // throws, engine 0 is used, so construction does not fail over a bad setting.
    if (Engine == -1) {
        Engine = 0;
        if (TAppIniFile* ini = AppIniFile()) {
            try {
                Engine = ini->SignDataEngine();
            } catch (...) {
                Engine = 0;
            }
        }
    }
}

// Numbers outside 0 to 3 fall back to 0, so a 7 from the settings works as engine 0.
int TCertificateEngine::EffectiveEngine() const { return Engine >= 0 && Engine <= 3 ? Engine : 0; }

// Called before any store search or csptest run. Both letter cases pass, and the OpenSSL paths
// convert to upper case themselves.
void TCertificateEngine::checkThumbPrint() const
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    if (!re.match(ThumbPrint).hasMatch())
        throw Exception(QStringLiteral("Неверный отпечаток сертификата \"") + ThumbPrint +
                        QStringLiteral("\": нужны 40 шестнадцатеричных цифр"));
}

QString TCertificateEngine::finish(const QByteArray& Der) const { return base64Lines(Der, DeleteEol); }

QString TCertificateEngine::EncryptData(QIODevice* pStream)
{
    QByteArray bytes;
    if (pStream) {
        // The stream is read from its start wherever it stands, and the caller's position is put
        // back afterwards. A null stream is treated as empty data.
        const qint64 pos = pStream->pos();
        pStream->seek(0);
        bytes = pStream->readAll();
        pStream->seek(pos);
    }
    return EncryptData(bytes);
}

QString TCertificateEngine::EncryptData(const QString& Value)
{
    // The signature covers the bytes in this Encoding, so the same text under another Encoding can
    // give a signature over different data.
    QStringEncoder enc(Encoding);
    return EncryptData(QByteArray(enc.encode(Value)));
}

QString TCertificateEngine::EncryptDataBase64(const QString& ValueBase64)
{
    QStringEncoder enc(Encoding);
    return EncryptData(QByteArray::fromBase64(QByteArray(enc.encode(ValueBase64))));
}

// The other overloads end here. Despite the name, the result is a signature: a CMS signed message
// in Base64.
QString TCertificateEngine::EncryptData(const QByteArray& Bytes)
{
    checkThumbPrint();
    const int engine = EffectiveEngine();
    if (engine == 3) {
        // csptest is run with -base64 and so returns text already. It is not encoded again, and
        // only its line breaks are removed when DeleteEol is set.
        QString text = certificateEngineTextOf(signCspTest(Bytes));
        if (DeleteEol) text.remove(QStringLiteral("\r\n")).remove(QLatin1Char('\n'));
        return text;
    }
    return finish(signOpenSsl(Bytes, engineName(engine, false)));
}

QByteArray TCertificateEngine::signOpenSsl(const QByteArray& Data, const QString& Name)
{
    loadGost();
    const QString thumb = ThumbPrint.toUpper();
    TFound found;
    // The user store is searched first. The machine store is tried only when the first search
    // fails and CanUseLocalMachineStore allows it.
    if (!findIn(UserCertificateStore(), thumb, found) &&
        !(CanUseLocalMachineStore && findIn(MachineCertificateStore(), thumb, found))) {
        if (Name == QLatin1String("EncryptDataApi"))
            throw Exception(QStringLiteral("Не найден искомый сертификат (EncryptDataApi): ") + kNotFoundCode + ":" +
                            kNotFoundText);
        throw Exception(QStringLiteral("Не найден сертификат с отпечатком ") + ThumbPrint + " (" + Name + ")");
    }
    checkValidity(found.Cert.get(), ThumbPrint);
    if (!found.Key)
        throw Exception(QStringLiteral("Функция подписания окончилась неудачей (") + Name +
                        QStringLiteral("): у сертификата нет закрытого ключа (возможно, импортирован без ключа)"));
    if (isGostKey(found.Key.get()) && !g_gostLoaded)
        throw Exception(QStringLiteral("Для подписи ключом ГОСТ нужен модуль ГОСТ для OpenSSL (пакет libengine-gost-openssl)"));
    const auto fail = [&Name]() -> Exception {
        // Taken into a variable first because sslText() clears the queue, and the order of
        // evaluation inside one expression could not be relied on.
        const QString code = sslCode();
        return Exception(QStringLiteral("Функция подписания окончилась неудачей (") + Name + "): " + code + ":" + sslText());
    };
    const EVP_MD* md = digestFor(found.Key.get(), OID);
    if (!md) throw fail();
    // CMS_PARTIAL leaves the message open so that a signer with a chosen digest can be added;
    // CMS_final then hashes the data and signs. CMS_BINARY stops line-ending conversion, which
    // would change the signed bytes. CMS_NOATTR leaves out signed attributes, so there is no
    // signing time and the signature is made directly over the content. CMS_DETACHED keeps the
    // data out of the message.
    const unsigned flags = CMS_BINARY | CMS_NOATTR | CMS_PARTIAL | (Detached ? CMS_DETACHED : 0u);
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms) throw fail();
    if (!CMS_add1_signer(cms.get(), found.Cert.get(), found.Key.get(), md, flags)) throw fail();
    BioPtr in(BIO_new_mem_buf(Data.constData(), int(Data.size())));
    if (!CMS_final(cms.get(), in.get(), nullptr, flags)) throw fail();
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!i2d_CMS_bio(out.get(), cms.get())) throw fail();
    return bioBytes(out.get());
}

QString TCertificateEngine::cspTestProgram() const
{
    const QString dir = ExePath.isEmpty() ? QStringLiteral("/opt/cprocsp/bin/amd64/") : ExePath;
    return IncludeTrailingPathDelimiter(dir) + QStringLiteral("csptest");
}

namespace {
// Runs csptest and gives its exit code (the system's error number when it
// could not start). The work folder goes afterwards, whatever happened. A
// script that signs through it stops it with its own stop.
int runCspTest(const QString& Program, const QStringList& Args)
{
    TChildProcess p;
    // Both output streams are joined, and the output is not examined: success is judged by the
    // exit code and the result file.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    if (!p.waitForStarted(30000)) return QFileInfo::exists(Program) ? 13 : 2;  // EACCES, ENOENT
    p.WaitForEnd();
    // A crashed process must not pass for success, so an exit code of 0 after an abnormal end
    // becomes 1.
    if (p.exitStatus() != QProcess::NormalExit) return p.exitCode() ? p.exitCode() : 1;
    return p.exitCode();
}

// Owns a unique temporary folder and removes it with its contents in the destructor, so the plain
// data written there also goes when an exception is thrown. Callers append file names directly, so
// Path has to end with a delimiter.
struct TWorkDir {
    QString Path;
    explicit TWorkDir(const QString& Prefix) : Path(CreateUniqueDir(GetTempFolder(), Prefix, ntGUID)) {}
    ~TWorkDir() { RemoveDirTree(Path); }
};

QByteArray readResult(const QString& FileName, const QString& What)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(What + QStringLiteral(" не создала файл результата: ") + FileName);
    const QByteArray out = f.readAll();
    // An empty file counts as a failure even when csptest returned 0.
    if (out.isEmpty()) throw Exception(What + QStringLiteral(" вернула пустой файл результата: ") + FileName);
    return out;
}
}  // namespace

QByteArray TCertificateEngine::signCspTest(const QByteArray& Data)
{
    TWorkDir work(QStringLiteral("SIGNCSPTEST"));
    const QString in = work.Path + QStringLiteral("sign_file");
    const QString out = work.Path + QStringLiteral("sign_result");
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly)) throw Exception(QStringLiteral("Не могу записать файл: ") + in);
    f.write(Data);
    // Closing flushes the buffered data. Without it, csptest could read an incomplete file.
    f.close();
    QStringList args{QStringLiteral("-sfsign"), QStringLiteral("-sign"), QStringLiteral("-in"), in, QStringLiteral("-out"),
                     out, QStringLiteral("-my"), ThumbPrint};
    if (Detached) args << QStringLiteral("-detached");
    args << QStringLiteral("-base64") << QStringLiteral("-add");
    const int rc = runCspTest(cspTestProgram(), args);
    if (rc != 0)
        throw Exception(QStringLiteral("Функция подписания (EncryptDataCSPTest) завершилась ошибкой: ") + QString::number(rc));
    return readResult(out, QStringLiteral("Функция подписания (EncryptDataCSPTest)"));
}

// Runs the csptest signature check on the message and takes the file it writes as the clear data.
// The Base64 text is saved as it came, since -base64 leaves the decoding to csptest.
QByteArray TCertificateEngine::decryptCspTest(const QString& ValueBase64)
{
    if (ValueBase64.isEmpty()) throw Exception(QStringLiteral("Параметр ValueBase64 пуст (DecryptDataCSPTest)"));
    TWorkDir work(QStringLiteral("DECRYPTCSPTEST"));
    const QString in = work.Path + QStringLiteral("encrypted_data.base64");
    const QString out = work.Path + QStringLiteral("decrypted_result");
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly)) throw Exception(QStringLiteral("Не могу записать файл: ") + in);
    QStringEncoder enc(Encoding);
    f.write(QByteArray(enc.encode(ValueBase64)));
    f.close();
    const QStringList args{QStringLiteral("-sfsign"), QStringLiteral("-verify"), QStringLiteral("-in"), in,
                           QStringLiteral("-out"), out, QStringLiteral("-my"), ThumbPrint, QStringLiteral("-base64")};
    const int rc = runCspTest(cspTestProgram(), args);
    if (rc != 0)
        throw Exception(QStringLiteral("Функция расшифровки (DecryptDataCSPTest) завершилась ошибкой: ") + QString::number(rc));
    return readResult(out, QStringLiteral("Функция расшифровки (DecryptDataCSPTest)"));
}

// Opens a CMS message enveloped for this certificate, unlike the signed kind that signOpenSsl()
// produces. An expired certificate is refused here as well, before the message is parsed.
QByteArray TCertificateEngine::decryptOpenSsl(const QByteArray& Der, const QString& Name)
{
    loadGost();
    const QString thumb = ThumbPrint.toUpper();
    const QString suffix = Name == QLatin1String("DecryptDataApi") ? QString() : " (" + Name + ")";
    TFound found;
    if (!findIn(UserCertificateStore(), thumb, found) &&
        !(CanUseLocalMachineStore && findIn(MachineCertificateStore(), thumb, found)))
        throw Exception(QStringLiteral("Не найден сертификат с отпечатком ") + ThumbPrint + suffix);
    checkValidity(found.Cert.get(), ThumbPrint);
    if (!found.Key) throw Exception(QStringLiteral("У сертификата нет закрытого ключа (возможно, импортирован без ключа)"));
    BioPtr in(BIO_new_mem_buf(Der.constData(), int(Der.size())));
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms) {
        const QString code = sslCode();
        throw Exception(QStringLiteral("Ошибка при расшифровке: ") + code + " - " + sslText());
    }
    BioPtr out(BIO_new(BIO_s_mem()));
    // The certificate lets OpenSSL pick out the recipient entry that belongs to this key. The null
    // argument means that the encrypted content is inside the message itself.
    if (!CMS_decrypt(cms.get(), found.Key.get(), found.Cert.get(), nullptr, out.get(), CMS_BINARY)) {
        const QString code = sslCode();
        throw Exception(QStringLiteral("Ошибка при расшифровке: ") + code + " - " + sslText());
    }
    const QByteArray clear = bioBytes(out.get());
    if (clear.isEmpty()) throw Exception(QStringLiteral("Расшифрованные данные пусты"));
    return clear;
}

QByteArray TCertificateEngine::DecryptBytes(const QString& ValueBase64)
{
    checkThumbPrint();
    const int engine = EffectiveEngine();
    if (engine == 3) return decryptCspTest(ValueBase64);
    // Engines 1 and 2 report an empty parameter under their own names. For engine 0 it falls
    // through to the Base64 check below, which raises because nothing was decoded.
    if (engine != 0 && ValueBase64.isEmpty())
        throw Exception(engine == 1 ? QStringLiteral("Параметр VAlueBase64 пуст (DecryptDataCapicom)")
                                    : QStringLiteral("Параметр ValueBase64 пуст (DecryptDataCapicomOLE)"));
    QStringEncoder enc(Encoding);
    const QByteArray der = QByteArray::fromBase64(QByteArray(enc.encode(ValueBase64)));
    if (der.isEmpty()) throw Exception(QStringLiteral("Не удалось декодировать Base64"));
    return decryptOpenSsl(der, engineName(engine, true));
}

void TCertificateEngine::DecryptData(const QString& ValueBase64, QIODevice* StreamOut)
{
    // Decryption runs before the null check, so a caller without a stream still gets an exception
    // when the data can't be decrypted.
    const QByteArray clear = DecryptBytes(ValueBase64);
    if (!StreamOut) return;
    // Engine 3 writes at the current position and leaves the stream after the data. The other
    // engines replace the contents and rewind to the start.
    if (EffectiveEngine() == 3) {
        StreamOut->write(clear);
        return;
    }
    // Old contents are dropped first, or a shorter result would leave a tail: 4 new bytes over 10
    // old ones would keep 6 of the old. Devices of other types are overwritten from the start
    // without being shortened.
    if (auto* buf = qobject_cast<QBuffer*>(StreamOut)) {
        buf->buffer().clear();
        buf->seek(0);
    } else if (auto* file = qobject_cast<QFile*>(StreamOut)) {
        file->resize(0);
    }
    StreamOut->seek(0);
    StreamOut->write(clear);
    StreamOut->seek(0);
}

QString TCertificateEngine::DecryptData(const QString& ValueBase64) { return certificateEngineTextOf(DecryptBytes(ValueBase64)); }

// Returns the certificate itself as Base64. Neither its validity period nor the presence of a key
// is checked, so an expired certificate can still be fetched.
QString TCertificateEngine::GetCertificate()
{
    checkThumbPrint();
    const int engine = EffectiveEngine();
    if (engine == 3) throw Exception(QStringLiteral("В разработке! Обратитесь в техподдержку!"));
    loadGost();
    const QString thumb = ThumbPrint.toUpper();
    TFound found;
    if (!findIn(UserCertificateStore(), thumb, found) &&
        !(CanUseLocalMachineStore && findIn(MachineCertificateStore(), thumb, found))) {
        if (engine == 0)
            throw Exception(QStringLiteral("Не найден искомый сертификат: ") + kNotFoundCode + ":" + kNotFoundText);
        throw Exception(QStringLiteral("Не найден сертификат с отпечатком ") + ThumbPrint + " (" + engineName(engine, false) + ")");
    }
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself. The bytes are copied before
    // OPENSSL_free, and a negative length on failure becomes an empty array.
    const int n = i2d_X509(found.Cert.get(), &der);
    const QByteArray bytes(reinterpret_cast<const char*>(der), n > 0 ? n : 0);
    OPENSSL_free(der);
    return finish(bytes);
}

QString TCertificateSigner::SignBase64(const QString& ThumbPrint, const QByteArray& Data)
{
    // -1 makes the engine come from the settings, so this call follows the user's choice.
    TCertificateEngine engine(ThumbPrint, -1);
    return engine.EncryptData(Data);
}
