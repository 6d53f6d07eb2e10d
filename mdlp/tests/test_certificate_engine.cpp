// The certificate engine: CMS signatures with RSA and GOST keys made here,
// checked by the openssl command; the stores; the validity refusal; the
// external tool through a fake csptest.
#include "mdlp/tests/cert_fixture.h"

#include "core/DataFolder.h"
#include "mdlp/CertificateEngine.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test a user store and a machine store of its own in a temporary folder. The folders
// do not exist yet; certfx::Make creates them when it writes a certificate.
class CertificateEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so a machine without the
        // engine gives one clear message.
        ASSERT_TRUE(GostEngineAvailable()) << "libengine-gost-openssl";
        // The extra level matters: certfx::Make writes the separate "-cert.pem" file to the parent
        // of the store, so it must not land where the engine and the listing look.
        user = dir.filePath("user/MY");
        machine = dir.filePath("machine/MY");
        SetUserCertificateStore(user);
        SetMachineCertificateStore(machine);
    }
    void TearDown() override
    {
        // The store setting outlives the fixture, while its folder is deleted with dir.
        SetUserCertificateStore(QString());
        SetMachineCertificateStore(QString());
    }
    // Returns the message of the Exception that f throws. The fixed text for "nothing thrown"
    // makes a missing refusal fail the comparison and show up in the test output.
    QString Message(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(no exception)");
    }
    QTemporaryDir dir;
    QString user, machine;
};

// Signs the same text with each pairing of key type and key file format, then lets openssl verify
// it and print the structure, from which the digest and the embedded certificates are read.
TEST_F(CertificateEngineTest, SignsAttachedWithTheDigestOfTheKey)
{
    struct Case {
        bool gost;
        bool pkcs12;
        const char* digest;  // what openssl prints for the digest algorithm
    };
    for (const Case c : {Case{false, false, "(2.16.840.1.101.3.4.2.1)"}, Case{true, false, "(1.2.643.7.1.1.2.2)"}, Case{true, true, "(1.2.643.7.1.1.2.2)"},
                         Case{false, true, "(2.16.840.1.101.3.4.2.1)"}}) {
        SCOPED_TRACE(std::string(c.digest) + (c.pkcs12 ? " p12" : " pem"));
        const auto cert = certfx::Make(user, c.pkcs12 ? "p12" : (c.gost ? "gost" : "rsa"), c.gost, -1, 30, c.pkcs12);
        // The fixture makes thumbprints in upper case, so the lower-case one shows that the search
        // ignores case.
        TCertificateEngine engine(cert.ThumbPrint.toLower(), 0);
        // Characters outside ASCII make the later comparison with toUtf8() fail if the engine
        // signs another encoding of the text.
        const QString text = QStringLiteral("Код авторизации 7f1e\u00a0€");
        const QString sig = engine.EncryptData(text);
        EXPECT_FALSE(sig.contains('\n'));
        QByteArray content, printed;
        ASSERT_TRUE(certfx::Verify(sig, cert.CertPem, &content, &printed));
        EXPECT_EQ(content, text.toUtf8());
        EXPECT_TRUE(printed.contains(c.digest)) << printed.constData();
        // No signed attributes; the signer's certificate is the only one.
        EXPECT_TRUE(printed.contains("signedAttrs:\n          <ABSENT>") || printed.contains("signedAttrs: <ABSENT>"))
            << printed.constData();
        EXPECT_EQ(printed.count("cert_info:"), 1);
        // The next case starts with an empty store. The certificate file lies beside the store, so
        // it is removed separately.
        QFile::remove(cert.CertPem);
        QDir(user).removeRecursively();
    }
}

// Signs a stream with several engine numbers, then checks the detached form, an explicit digest
// and the export, all with one RSA certificate.
TEST_F(CertificateEngineTest, StreamsLinesDetachedAndOtherEngines)
{
    const auto cert = certfx::Make(user, "rsa", false);
    QByteArray bytes(300, 'x');
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    buf.seek(120);  // the whole stream is signed whatever its position
    // Engine 7 behaves as 0; 1 and 2 sign the same way.
    for (int e : {0, 1, 2, 7}) {
        TCertificateEngine engine(cert.ThumbPrint, e);
        // With DeleteEol off the Base64 is broken into CRLF lines. They are taken out again before
        // the signature is verified.
        engine.DeleteEol = false;
        const QString sig = engine.EncryptData(&buf);
        EXPECT_TRUE(sig.contains("\r\n"));
        QByteArray content;
        ASSERT_TRUE(certfx::Verify(QString(sig).remove("\r\n"), cert.CertPem, &content));
        EXPECT_EQ(content, bytes);
    }
    TCertificateEngine det(cert.ThumbPrint, 0);
    det.Detached = true;
    // The argument is decoded first: "YWJj" is passed in, and the signature must verify against
    // the three bytes "abc".
    const QString sig = det.EncryptDataBase64(QString::fromLatin1(QByteArray("abc").toBase64()));
    QByteArray detached("abc"), content;
    EXPECT_TRUE(certfx::Verify(sig, cert.CertPem, &content, nullptr, &detached));
    // The explicit digest identifier is honoured.
    TCertificateEngine sha1(cert.ThumbPrint, 0);
    sha1.OID = "1.3.14.3.2.26";
    QByteArray printed;
    EXPECT_TRUE(certfx::Verify(sha1.EncryptData(QByteArray("x")), cert.CertPem, &content, &printed));
    EXPECT_TRUE(printed.contains("sha1"));
    // The certificate export.
    TCertificateEngine exp(cert.ThumbPrint, 0);
    const QByteArray der = QByteArray::fromBase64(exp.GetCertificate().toLatin1());
    QByteArray pem;
    QFile f(cert.CertPem);
    f.open(QIODevice::ReadOnly);
    // PEM breaks its Base64 into lines of 64 characters. The first 60 fit on one line, so they can
    // be found without handling line ends.
    EXPECT_TRUE(f.readAll().contains(der.toBase64().left(60)));
}

// Checks which store is searched and what each engine says when it refuses, then the listing and
// the import of a key file.
TEST_F(CertificateEngineTest, StoresValidityAndRefusals)
{
    const auto local = certfx::Make(machine, "machine", true);
    // The first certificate ended a day ago and the second starts in two days, so both ends of the
    // validity period are covered.
    const auto expired = certfx::Make(user, "expired", false, -60, -1);
    const auto future = certfx::Make(user, "future", false, 2, 30);
    // Machine store only with CanUseLocalMachineStore.
    TCertificateEngine e0(local.ThumbPrint, 0);
    EXPECT_EQ(Message([&] { e0.EncryptData(QByteArray("x")); }),
              "Не найден искомый сертификат (EncryptDataApi): -2146885628:Объект или свойство не найдено.");
    TCertificateEngine e1(local.ThumbPrint, 1);
    EXPECT_EQ(Message([&] { e1.EncryptData(QByteArray("x")); }),
              "Не найден сертификат с отпечатком " + local.ThumbPrint + " (EncryptDataCapicom)");
    TCertificateEngine e2(local.ThumbPrint, 2);
    EXPECT_EQ(Message([&] { e2.GetCertificate(); }),
              "Не найден сертификат с отпечатком " + local.ThumbPrint + " (EncryptDataCapicomOLE)");
    // The same engine object now finds the certificate, so the flag takes effect on the next call
    // and the earlier failure is not remembered.
    e0.CanUseLocalMachineStore = true;
    QByteArray content;
    EXPECT_TRUE(certfx::Verify(e0.EncryptData(QByteArray("x")), local.CertPem, &content));
    // Outside the validity no engine signs.
    for (const auto* c : {&expired, &future})
        for (int e : {0, 1, 2}) {
            TCertificateEngine eng(c->ThumbPrint, e);
            const QString m = Message([&] { eng.EncryptData(QByteArray("x")); });
            // Only the beginning is compared, because the dates that follow depend on when the
            // test runs.
            EXPECT_TRUE(m.startsWith("Сертификат с отпечатком " + c->ThumbPrint + " недействителен: срок действия с "))
                << m.toStdString();
        }
    // A thumbprint that is not 40 hexadecimal digits.
    TCertificateEngine bad("12AB", 0);
    EXPECT_TRUE(Message([&] { bad.EncryptData(QByteArray("x")); }).startsWith("Неверный отпечаток сертификата"));
    // The length is right, 39 letters and a quote, but the last character is not hexadecimal.
    // Engine 3 hands the thumbprint to an external command, so the form is checked first.
    TCertificateEngine bad3(QString(39, 'A') + "\"", 3);
    EXPECT_TRUE(Message([&] { bad3.EncryptData(QByteArray("x")); }).startsWith("Неверный отпечаток сертификата"));
    // Listing and importing: the imported file is the owner's only.
    EXPECT_EQ(ListCertificateStore(user).size(), 2);
    const QString thumb = ImportCertificateFile(QDir(machine).filePath("machine.pem"), dir.filePath("imported"));
    EXPECT_EQ(thumb, local.ThumbPrint);
    const QFileInfo fi(dir.filePath("imported/" + thumb + ".pem"));
    EXPECT_EQ(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup), 0);
    const auto listed = ListCertificateStore(dir.filePath("imported"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].HasKey);
    EXPECT_TRUE(listed[0].Gost);
}

// Lets openssl encrypt for the test certificate and checks that the engine restores the exact
// bytes into a device, then how each engine refuses an empty input.
TEST_F(CertificateEngineTest, DecryptsEnvelopedDataExactly)
{
    const auto cert = certfx::Make(user, "rsa", false);
    QTemporaryDir d;
    // The explicit length keeps the two zero bytes; without it the array would end after the 5
    // letters.
    const QByteArray clear("clear\0\0", 7);  // trailing zero bytes stay
    QFile in(d.filePath("clear.bin"));
    in.open(QIODevice::WriteOnly);
    in.write(clear);
    in.close();
    QByteArray out;
    ASSERT_EQ(certfx::Run("openssl", {"cms", "-encrypt", "-binary", "-aes256", "-in", d.filePath("clear.bin"), "-outform",
                                      "DER", "-out", d.filePath("env.der"), cert.CertPem},
                          &out),
              0)
        << out.constData();
    QFile env(d.filePath("env.der"));
    env.open(QIODevice::ReadOnly);
    const QString b64 = QString::fromLatin1(env.readAll().toBase64());
    TCertificateEngine e(cert.ThumbPrint, 0);
    // The 12 old bytes are longer than the 7 decrypted ones. If the buffer were only overwritten,
    // "tents" would remain at the end.
    QByteArray target("old contents");
    QBuffer buf(&target);
    buf.open(QIODevice::ReadWrite);
    e.DecryptData(b64, &buf);
    EXPECT_EQ(target, clear);
    // The device is left at its start, ready to be read by the caller.
    EXPECT_EQ(buf.pos(), 0);
    EXPECT_EQ(Message([&] { e.DecryptData(QString()); }), "Не удалось декодировать Base64");
    TCertificateEngine e1(cert.ThumbPrint, 1);
    EXPECT_EQ(Message([&] { e1.DecryptData(QString()); }), "Параметр VAlueBase64 пуст (DecryptDataCapicom)");
    TCertificateEngine e3(cert.ThumbPrint, 3);
    EXPECT_EQ(Message([&] { e3.DecryptData(QString()); }), "Параметр ValueBase64 пуст (DecryptDataCSPTest)");
    EXPECT_EQ(Message([&] { e3.GetCertificate(); }), "В разработке! Обратитесь в техподдержку!");
}

// A fake csptest: writes its arguments to args.txt, then by the mode in
// mode.txt signs (Base64 of the input broken into lines), fails with exit
// code 5, or writes nothing.
const char* kFakeCspTest = R"SH(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/args.txt"
mode=$(cat "$here/mode.txt")
while [ $# -gt 0 ]; do
  case "$1" in -in) in="$2"; shift;; -out) out="$2"; shift;; esac
  shift
done
case "$mode" in
  ok) base64 -w 10 "$in" | sed 's/$/\r/' > "$out";;
  fail) exit 5;;
  empty) : > "$out";;
  none) ;;
esac
exit 0
)SH";

// Runs engine 3 against the script above and checks the command line it builds, its clean-up and
// its message for each way the tool can fail.
TEST_F(CertificateEngineTest, ExternalToolContract)
{
    QTemporaryDir tool;
    QFile s(tool.filePath("csptest"));
    s.open(QIODevice::WriteOnly);
    s.write(kFakeCspTest);
    // The script must be closed before it runs, since Linux refuses to execute a file that is open
    // for writing.
    s.close();
    s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The local QFile is closed when the lambda returns, so the mode is on disk before the next
    // run reads it.
    const auto mode = [&](const char* m) {
        QFile f(tool.filePath("mode.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(m);
    };
    const QString thumb(40, 'A');
    TCertificateEngine e(thumb, 3);
    e.ExePath = tool.path();  // no trailing delimiter: one is added
    mode("ok");
    // The script returns lines of 10 characters ending in CRLF, and the expected value has none,
    // so the engine joins them.
    EXPECT_EQ(e.EncryptData(QStringLiteral("данные")), QString::fromLatin1(QStringLiteral("данные").toUtf8().toBase64()));
    QFile a(tool.filePath("args.txt"));
    a.open(QIODevice::ReadOnly);
    const QStringList args = QString::fromUtf8(a.readAll()).split('\n', Qt::SkipEmptyParts);
    // The script writes one argument per line. The input path is at index 3 and the result path at
    // 5, each after its option.
    ASSERT_EQ(args.size(), 10);
    EXPECT_EQ(args[0], "-sfsign");
    EXPECT_EQ(args[1], "-sign");
    EXPECT_TRUE(args[3].endsWith("/sign_file"));
    EXPECT_TRUE(args[3].contains("SIGNCSPTEST"));
    EXPECT_TRUE(args[5].endsWith("/sign_result"));
    EXPECT_EQ(args[7], thumb);
    EXPECT_EQ(args.mid(8), (QStringList{"-base64", "-add"}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(args[3]).path()));  // the work folder is gone
    // A failing run, a missing or empty result, a missing tool.
    mode("fail");
    EXPECT_EQ(Message([&] { e.EncryptData(QByteArray("x")); }),
              "Функция подписания (EncryptDataCSPTest) завершилась ошибкой: 5");
    mode("none");
    // The tool exits with 0 here, so success is judged by the result file as well as by the exit
    // code.
    EXPECT_TRUE(Message([&] { e.EncryptData(QByteArray("x")); }).contains("не создала файл результата"));
    mode("empty");
    EXPECT_TRUE(Message([&] { e.EncryptData(QByteArray("x")); }).contains("пустой файл результата"));
    mode("ok");
    const QString enc = QString::fromLatin1(QByteArray("secret\0").toBase64());
    // Decoding gives the Base64 text itself, not "secret", so the tool receives the encrypted
    // value undecoded.
    EXPECT_EQ(QByteArray::fromBase64(e.DecryptBytes(enc)), enc.toLatin1());  // the fake gives back Base64 of its input
    // Reopened to read the arguments of the latest run from the beginning.
    a.close();
    a.open(QIODevice::ReadOnly);
    EXPECT_TRUE(a.readAll().startsWith("-sfsign\n-verify\n-in\n"));
    TCertificateEngine missing(thumb, 3);
    missing.ExePath = tool.filePath("nowhere");
    // A tool that cannot be found is reported in the same form as a failing one, with code 2.
    EXPECT_EQ(Message([&] { missing.EncryptData(QByteArray("x")); }),
              "Функция подписания (EncryptDataCSPTest) завершилась ошибкой: 2");
    TCertificateEngine def(thumb, 3);
    EXPECT_EQ(def.ExePath, QString());
}

}  // namespace
