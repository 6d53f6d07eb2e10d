// Data-format benchmark: a script reads and writes a 10 MB JSON document
// (100,000 objects) through the TJSON classes and a 10 MB XML file through
// TJclSimpleXML, beside CPython's json and xml.etree.ElementTree on the same
// texts in the same run (each side best of three, timing only the reading and
// writing). Goal: ratio ≤ 2.0.
#include "scripting/CoreModules.h"
#include "scripting/FormatsModules.h"
#include "scripting/Script.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// Returns the shortest of three Execute times in seconds, or -1 as soon as one pass fails to
// compile or run. Each pass builds a new script object, so nothing carries over between passes.
// Data and FileName are both declared on each call, which lets one helper serve both scripts; the
// caller passes an empty string for the one its script does not use.
double RunScript(const QString& text, const QString& data, const QString& file, QString& printed)
{
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        TfsScript s;
        AddCoreScriptModules(&s);
        // The temporary unique_ptr deletes the module object at the end of this statement, so
        // whatever the script needs from it must already be registered in s by then.
        std::unique_ptr<TfsRTTIModule>(CreateJsonScriptModule(&s));
        std::unique_ptr<TfsRTTIModule>(CreateXmlScriptModule(&s));
        s.AddVariable(QStringLiteral("Data"), QStringLiteral("string"), data);
        s.AddVariable(QStringLiteral("FileName"), QStringLiteral("string"), file);
        // Cleared on each pass, so the caller gets the output of the last run and not three copies
        // joined together.
        printed.clear();
        s.OnWrite = [&](const QString& t) { printed += t; };
        s.Lines = text.split(u'\n');
        if (!s.Compile()) {
            std::fprintf(stderr, "compile: %s %s\n", qPrintable(s.ErrorMsg), qPrintable(s.ErrorPos));
            return -1;
        }
        // Started after Compile, so registering the modules and compiling stay out of the figure;
        // the script's own Length, WriteLn and Free calls are in it.
        QElapsedTimer t;
        t.start();
        s.Execute();
        best = std::min(best, t.nsecsElapsed() / 1e9);
        if (!s.ErrorMsg.isEmpty()) {
            std::fprintf(stderr, "run: %s\n", qPrintable(s.ErrorMsg));
            return -1;
        }
    }
    return best;
}

// Returns the number the Python code prints, which it measures itself, so the interpreter's
// start-up is not counted. With -c, the file path reaches the code as sys.argv[1].
double RunPython(const QString& python, const QString& code, const QString& file)
{
    QProcess p;
    p.start(python, {QStringLiteral("-c"), code, file});
    // The limit is in milliseconds, ten minutes. A process that fails to start also makes
    // waitForFinished return false and gives -1.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString jsonFile = dir.filePath(QStringLiteral("doc.json")), xmlFile = dir.filePath(QStringLiteral("doc.xml"));
    QByteArray json = "{\"items\":[", xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<items>";
    for (int i = 0; i < 100000; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i) json += ',';
        // The number is padded to nine digits after 0460, so i = 42 gives the 13-character gtin
        // 0460000000042 and the price 42.25. The escaped quotes and Cyrillic letters make both
        // sides handle escapes and multi-byte UTF-8.
        json += "{\"id\":" + n + ",\"gtin\":\"0460" + n.rightJustified(9, '0') + "\",\"name\":\"Товар \\\"" + n +
                "\\\" в упаковке\",\"price\":" + n + ".25,\"ok\":true,\"tags\":[\"a\",null]}";
        xml += "<row id=\"" + n + "\" gtin=\"0460" + n.rightJustified(9, '0') + "\"><name>Товар &quot;" + n +
               "&quot; в упаковке</name><price>" + n + ".25</price><ok>1</ok><unit>шт</unit></row>";
    }
    json += "]}";
    xml += "</items>\n";
    for (auto [name, bytes] : {std::pair{jsonFile, json}, std::pair{xmlFile, xml}}) {
        // f is closed at the end of each pass, which flushes its buffer before any reader opens
        // the file.
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 1;
    }
    std::printf("JSON %.1f MB, XML %.1f MB\n", json.size() / 1e6, xml.size() / 1e6);

    QString printed;
    // The text is handed over in memory, so reading the file is not timed; the Python code
    // likewise reads its text before starting its clock.
    const double js = RunScript(QStringLiteral("var v: Variant; t: string;\nbegin\n v := ParseJSONValue(Data);\n t := v.ToString;\n"
                                               " WriteLn(v.GetByName('items').JSONValue.Size, ' ', Length(t));\n v.Free;\nend."),
                                QString::fromUtf8(json), QString(), printed);
    std::printf("script JSON parse+write: %.3f s  (%s)\n", js, qPrintable(printed.trimmed()));
    // Here loading from disk is part of the timed work, as ET.parse is on the Python side.
    const double xs = RunScript(QStringLiteral("var x: Variant; t: string;\nbegin\n x := TJclSimpleXML.Create;\n x.LoadFromFile(FileName);\n"
                                               " t := x.SaveToString;\n WriteLn(x.Root.Items.Count, ' ', Length(t));\n x.Free;\nend."),
                                QString(), xmlFile, printed);
    std::printf("script XML read+write:   %.3f s  (%s)\n", xs, qPrintable(printed.trimmed()));

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return 0;
    // ensure_ascii=False and the tight separators make json.dumps write compact text with the
    // Cyrillic letters unescaped.
    const double pj = RunPython(python, QStringLiteral("import json,sys,time\n"
                                                       "text=open(sys.argv[1],encoding='utf-8').read();best=9e9\n"
                                                       "for k in range(3):\n"
                                                       "  t=time.perf_counter();v=json.loads(text);s=json.dumps(v,ensure_ascii=False,separators=(',',':'));"
                                                       "best=min(best,time.perf_counter()-t)\n"
                                                       "print(best)"),
                                jsonFile);
    const double px = RunPython(python, QStringLiteral("import xml.etree.ElementTree as ET,sys,time\nbest=9e9\n"
                                                       "for k in range(3):\n"
                                                       "  t=time.perf_counter();r=ET.parse(sys.argv[1]).getroot();s=ET.tostring(r,encoding='unicode');"
                                                       "best=min(best,time.perf_counter()-t)\n"
                                                       "print(best)"),
                                xmlFile);
    // A ratio of 0.00 means there is no usable Python time; otherwise 0.9 s against 0.5 s prints
    // 1.80.
    std::printf("python json loads+dumps: %.3f s   ratio %.2f (goal <= 2.0)\n", pj, pj > 0 ? js / pj : 0.0);
    std::printf("python ElementTree parse+tostring: %.3f s   ratio %.2f (goal <= 2.0)\n", px, px > 0 ? xs / px : 0.0);
    return 0;
}
