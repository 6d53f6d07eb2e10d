#pragma once
// The answers of a run of the incoming marks window's actions in tests: every
// question confirmed, the dialogs answered with fixed values, the log kept.
#include "marking/marks/InMarksActions.h"
#include "mdlp/MdlpClient.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

struct TInMarksTestUI : IInMarksRunUI {
    QStringList Asked, Lines;
    bool Confirm(const QString& Text) override
    {
        Asked << Text;
        return true;
    }
    bool AskOperDT(TDateTime& Value) override
    {
        Value = 46000.5;
        return true;
    }
    bool AskRefusalReason(QString& Value) override
    {
        Value = QStringLiteral("Пересорт & брак");
        return true;
    }
    bool AskWithdrawalReason(QString& Value) override
    {
        Value = QStringLiteral("1");
        return true;
    }
    bool Ask702(int& ReceiveType, TDateTime&, bool) override
    {
        ReceiveType = 1;
        return true;
    }
    void Log(const QString& Text, bool, bool) override { Lines << Text; }
    void DocumentSent() override {}
    void BeginWait(const QString&, int) override {}
    void StepWait() override {}
    void EndWait() override {}
};

// The operator's schemas in the shared folder beside the checkout (or a
// level above it, for a work tree); "" when absent.
inline QString InMarksXsdFolder(const QString& Source)
{
    QDir d(Source);
    for (int up = 0; up < 3 && d.cdUp(); ++up)
        if (QDir(d.filePath(QStringLiteral("shared/testdata/mdlp-xsd-1.35"))).exists()) return d.filePath(QStringLiteral("shared/testdata/mdlp-xsd-1.35"));
    return QString();
}

// The document the MDLP stub at Base holds under the id of the log's last
// "Документ создан: " line; "" when the log has none.
inline QString InMarksServedDoc(const QString& Base, const QStringList& Lines)
{
    QString id;
    for (const QString& l : Lines)
        if (l.startsWith(QStringLiteral("Документ создан: "))) id = l.mid(17).section(u'\r', 0, 0);
    if (id.isEmpty()) return QString();
    auto t = CreateHttpMdlpTransport();
    TMdlpHttpRequest r;
    r.Method = QStringLiteral("GET");
    r.Url = Base + QStringLiteral("/files/doc-") + id;
    r.TimeoutMs = kTestEventWaitMs;
    return QString::fromUtf8(t->Send(r, {}).Body);
}

// xmllint's complaints about the document against the schemas; "" when valid.
inline QString InMarksLint(const QString& Doc, const QString& XsdFolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(Doc.toUtf8());
    f.close();
    TTestProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), XsdFolder + QStringLiteral("/documents.xsd"), file});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}
