// The HTTP and FTP script module against the test servers on 127.0.0.1.
#include "ScriptTestUtil.h"
#include "core/tests/http_servers.h"
#include "scripting/MyFastScript.h"
#include "scripting/SynapseModule.h"
#include <QBuffer>

using namespace testsrv;

namespace {

// A stream object as scripts hold them.
class TestStream : public TObject, public IScriptStream {
public:
    QString ClassName() const override { return QStringLiteral("TMemoryStream"); }
    QIODevice* Device() override { return &buffer; }
    QBuffer buffer;
    // QBuffer refuses reads and writes until it is opened, so the stream must be open before a
    // script hands it to a download.
    TestStream() { buffer.open(QIODevice::ReadWrite); }
};

// Puts failures into the returned text, so one string comparison covers both output and errors. A
// compile error gives "COMPILE " plus the message with nothing run; a run-time error gives the
// output so far, then "RUN " plus the message.
QString RunScript(TMyFastScript& s, const QString& text)
{
    QString out;
    // The handler refers to the local out and stays assigned after the return, so the script must
    // not write again unless OnWrite is set anew.
    s.OnWrite = [&](const QString& t) { out += t; };
    s.Lines = text.split(u'\n');
    if (!s.Compile()) return QStringLiteral("COMPILE ") + s.GetErrorString();
    s.Execute();
    if (!s.ErrorMsg.isEmpty()) return out + QStringLiteral("RUN ") + s.ErrorMsg;
    return out;
}

TEST(SynapseModule, TransfersAndClientsFromScripts)
{
    static const bool reg = [] {
        RegisterSynapseModule();
        return true;
    }();
    (void)reg;
    ChildServer http;
    ASSERT_TRUE(http.Start(kHttpScript, {}));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http.port);

    TMyFastScript s;
    TestStream stream;
    // Has to come before RunScript, since the script uses Data without declaring it.
    s.AddObject("Data", &stream);
    const QString text = QStringLiteral(
        "var l: TStringList; h: TznHTTPSend;\n"
        "begin\n"
        "  l := TStringList.Create;\n"
        "  WriteLn(SynHttpGetText('%1/cp1251', l), ' ', l.Count);\n"
        "  WriteLn(SynHttpGetText('%1/missing', l));\n"
        "  WriteLn(SynHttpGetBinary('%1/bin', Data));\n"
        "  h := TznHTTPSend.Create;\n"
        "  h.ShowWaitForm := False;\n"
        "  WriteLn(h.HTTPMethod('GET', '%1/missing'), ' ', h.ResultCode, ' ', h.HeaderValue('content-length'), ' ', h.MethodResult);\n"
        "  h.FailOnHttpError := True;\n"
        "  WriteLn(h.HTTPMethod('GET', '%1/missing'));\n"
        "  h.Free;\n"
        "  l.Free;\n"
        "end.").arg(base);
    // The 404 page makes SynHttpGetText return FALSE, while HTTPMethod returns TRUE with
    // ResultCode 404 until FailOnHttpError is set; the same request then gives FALSE.
    EXPECT_EQ(RunScript(s, text), QStringLiteral("TRUE 2\nFALSE\nTRUE\nTRUE 404 8 TRUE\nFALSE\n"));
    // Shows that the download reached the device behind Data.
    EXPECT_TRUE(stream.buffer.data().startsWith("MZ"));

    // Without this flag the checks in the loop would pass unnoticed when no function has that
    // name.
    bool listed = false;
    for (const TfsFunctionInfo& f : s.Functions())
        if (f.Name == QLatin1String("SynFtpFileSize")) {
            listed = true;
            EXPECT_EQ(f.Category, QStringLiteral("Synapse(Kelmor)"));
            EXPECT_EQ(f.Description, QStringLiteral("Get file size from FTP"));
        }
    EXPECT_TRUE(listed);

    // Members the client classes do not have raise the engine's error.
    TMyFastScript bad;
    const QString r = RunScript(bad, "var f: TFTPSend; begin f := TFTPSend.Create; f.TelnetAbort; end.");
    EXPECT_TRUE(r.startsWith("COMPILE") || r.contains("RUN")) << r.toStdString();
}

TEST(SynapseModule, FtpFromScripts)
{
    QTemporaryDir root;
    QFile f(root.filePath("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    // Closing flushes the five bytes to disk before the server is asked for the size.
    f.close();
    ChildServer ftp;
    ASSERT_TRUE(ftp.Start(kFtpScript, {root.path()}));
    RegisterSynapseModule();
    TMyFastScript s;
    const QString text = QStringLiteral(
        "var l: TStringList; i: Integer;\n"
        "begin\n"
        "  WriteLn(SynFtpFileSize('127.0.0.1', '%1', 'a.txt', 'user', 'secret'));\n"
        "  l := TStringList.Create;\n"
        "  WriteLn(SynFtpGetFileList('127.0.0.1', '%1', 'user', 'secret', '', l), ' ', l.Count, ' ', l[0],"
        " ' ', TFTPListRec(l.Objects[0]).FileSize);\n"
        "  l.Free;\n"
        "end.").arg(ftp.port);
    // The first 5 is the length of "12345"; the last comes from the record attached to the list
    // entry.
    EXPECT_EQ(RunScript(s, text), QStringLiteral("5\nTRUE 1 a.txt 5\n"));
}

}  // namespace
