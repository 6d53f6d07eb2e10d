#pragma once
// Shared pieces of the printing tests: a GUI application for fonts, a data
// set of batches and a report over it, and the poppler, qpdf and zbar tools.
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/SettingsHooks.h"
#include "core/DateTime.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QThread>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <gtest/gtest.h>

namespace printtest {

// The application object of a test program (QGuiApplication, or
// QApplication where windows and printers are used), offscreen unless a
// platform is set.
template <class App = QGuiApplication>
void EnsureTestApp()
{
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "reports_print_tests";
    static char* argv[] = {name, nullptr};
    new App(argc, argv);
}

// Fonts need a GUI application.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureTestApp(); }
};

// ORV_KEEP_PRINT_FILES keeps a test's files to look at.
inline void KeepFilesIfAsked(QTemporaryDir& Dir)
{
    if (!qEnvironmentVariableIsSet("ORV_KEEP_PRINT_FILES")) return;
    Dir.setAutoRemove(false);
    std::printf("files in %s\n", qPrintable(Dir.path()));
}

// Batches: NAME, GRP (a group every GroupSize rows), GNAME, PRICE, DT.
struct Batches {
    TClientDataSet ds;
    Batches(int Rows, int GroupSize, const QString& NamePrefix = QString())
    {
        ds.Name = QStringLiteral("Batches");
        ds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 200);
        ds.FieldDefs.Add(QStringLiteral("GRP"), ftInteger);
        ds.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        ds.FieldDefs.Add(QStringLiteral("DT"), ftDate);
        ds.FieldDefs.Add(QStringLiteral("CODE"), ftString, 20);
        ds.CreateDataSet();
        for (int i = 0; i < Rows; ++i) {
            ds.Append();
            ds.FieldByName(QStringLiteral("NAME"))->SetAsString(NamePrefix + QStringLiteral("Товар %1").arg(i + 1));
            ds.FieldByName(QStringLiteral("GRP"))->SetAsInteger(i / GroupSize + 1);
            ds.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(Price(i));
            ds.FieldByName(QStringLiteral("DT"))->SetAsDateTime(EncodeDate(2026, 12, 13));
            ds.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("46%1").arg(10000000 + i * 7919, 10, 10, QChar(u'0')));
            ds.Post();
        }
        ds.First();
    }
    static double Price(int I) { return 10 + I * 2.5; }
    TQRRunData Run()
    {
        TQRRunData r;
        r.Master = &ds;
        r.DataSets = {&ds};
        r.Title = QStringLiteral("Отчёт о партиях");
        return r;
    }
};

inline TQRElement* AddTo(TQRForm& Form, TQRElement* Parent, const char* Class, int Left, int Top, int Width,
                         int Height = 17)
{
    auto e = CreateQRElementOfClass(QString::fromLatin1(Class));
    e->Left = Left;
    e->Top = Top;
    e->Width = Width;
    e->Height = Height;
    e->Name = QString::fromLatin1(Class).mid(1) + QString::number(Form.ComponentCount() + 1);
    return Form.Add(std::move(e), Parent);
}

inline TQRElement* Band(TQRForm& Form, int Type, int Top, int Height, const char* Class = "TQRBand")
{
    TQRElement* b = AddTo(Form, Form.Report(), Class, 0, Top, 718, Height);
    b->BandType = Type;
    return b;
}

// A report of batches: title, page header, group by GRP with a footer
// summing prices, detail (name, masked price and date, record number, a
// disabled label), page footer with the page number, summary.
struct BatchReport {
    TQRForm form;
    TQRElement *group, *footer, *detail, *name, *price;
    BatchReport()
    {
        TQRElement* title = Band(form, rbTitle, 10, 40);
        TQRElement* l = AddTo(form, title, "TQRLabel", 0, 5, 400, 24);
        l->Caption = QStringLiteral("Партии товара");
        l->Font.SetSize(14);
        l->Font.Bold = true;
        TQRElement* ph = Band(form, rbPageHeader, 60, 22);
        AddTo(form, ph, "TQRLabel", 0, 2, 200)->Caption = QStringLiteral("Наименование");
        AddTo(form, ph, "TQRLabel", 210, 2, 80)->Caption = QStringLiteral("Цена");
        ph->Frame.DrawBottom = true;
        group = Band(form, rbGroupHeader, 90, 22, "TQRGroup");
        group->Expression = QStringLiteral("GRP");
        AddTo(form, group, "TQRExpr", 0, 2, 300)->Expression = QStringLiteral("'Группа ' + STR(GRP)");
        detail = Band(form, rbDetail, 120, 20);
        name = AddTo(form, detail, "TQRDBText", 0, 1, 200);
        name->Field = QStringLiteral("NAME");
        price = AddTo(form, detail, "TQRDBText", 210, 1, 80);
        price->Field = QStringLiteral("PRICE");
        price->Mask = QStringLiteral("0.00");
        price->Alignment = 1;
        price->Frame.DrawLeft = price->Frame.DrawRight = true;
        TQRElement* dt = AddTo(form, detail, "TQRDBText", 300, 1, 90);
        dt->Field = QStringLiteral("DT");
        dt->Mask = QStringLiteral("dd.mm.yyyy");
        TQRElement* no = AddTo(form, detail, "TQRSysData", 400, 1, 60);
        no->Data = 6;
        no->Text = QStringLiteral("№");
        TQRElement* hidden = AddTo(form, detail, "TQRLabel", 470, 1, 60);
        hidden->Caption = QStringLiteral("Скрыто");
        hidden->Enabled = false;
        detail->Frame.DrawBottom = true;
        footer = Band(form, rbGroupFooter, 150, 22);
        group->FooterBand = footer;
        AddTo(form, footer, "TQRExpr", 0, 2, 200)->Expression = QStringLiteral("'Итого по группе ' + STR(GRP) + ':'");
        TQRElement* sum = AddTo(form, footer, "TQRExpr", 210, 2, 80);
        sum->Expression = QStringLiteral("SUM(PRICE)");
        sum->Mask = QStringLiteral("0.00");
        sum->ResetAfterPrint = true;
        TQRElement* pf = Band(form, rbPageFooter, 180, 22);
        TQRElement* pn = AddTo(form, pf, "TQRSysData", 600, 2, 100);
        pn->Data = 3;
        pn->Text = QStringLiteral("Стр. ");
        TQRElement* sm = Band(form, rbSummary, 210, 30);
        TQRElement* cnt = AddTo(form, sm, "TQRSysData", 0, 5, 300);
        cnt->Data = 5;
        cnt->Text = QStringLiteral("Всего строк: ");
    }
};

// A test's own program and shared folders: local print settings, layouts
// and "reports.ini" go there, not to the program's; put back at the end.
class TPrintTestFolders {
public:
    explicit TPrintTestFolders(const QString& Shared = QStringLiteral("/"))
    {
        m_appFile = AppFileName();
        SetAppFileName(m_dir.path() + QStringLiteral("/app/print_tests"));
        ApplySharedDir(m_dir.path() + Shared);
        QDir().mkpath(GetAppDataFolder());
    }
    ~TPrintTestFolders()
    {
        ApplySharedDir(QString());
        SetAppFileName(m_appFile);
    }
    bool Valid() const { return m_dir.isValid(); }
    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_appFile;
};

// Writes a file of the test, making its folder.
inline void WriteTestFile(const QString& Name, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Name).absolutePath());
    QFile f(Name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

// Runs a tool; its standard output, or an empty text when it is missing or fails.
inline QString Tool(const QString& Program, const QStringList& Args, int* ExitCode = nullptr)
{
    TTestProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(120000)) return QString();
    if (ExitCode) *ExitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool HaveTool(const QString& Program) { return !QStandardPaths::findExecutable(Program).isEmpty(); }

// A report chooser that always asks for the export (the manager's
// ExportFileName names the PDF).
class TExportChooser : public TRepoChooser {
public:
    using TRepoChooser::TRepoChooser;
    int ShowModal() override { return 203; }
};

// The export on the catalogue's variant "Основной", the one the demo keeps.
class TDemoVariantExportChooser : public TRepoChooser {
public:
    using TRepoChooser::TRepoChooser;
    int ShowModal() override
    {
        for (int i = 0; i < NodeCount(); ++i)
            if (Node(i).Text == QLatin1String("Основной") && Node(i).InCatalogue) SetSelected(i);
        return 203;
    }
};

// The codes zbarimg reads on the pages of a PDF rasterised by pdftoppm (zbar
// reports a code once per page however often it stands there).
inline QSet<QString> PdfDecodedCodes(const QString& Pdf)
{
    QTemporaryDir dir;
    Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), Pdf, dir.filePath(QStringLiteral("p"))});
    QSet<QString> found;
    for (const QString& page : QDir(dir.path()).entryList({QStringLiteral("*.png")}))
        for (const QString& line : Tool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), dir.filePath(page)}).split(u'\n', Qt::SkipEmptyParts))
            found << line.section(u':', 1);
    return found;
}

// The EAN-13 texts printed under barcodes ("4 601234 500012") as pdftotext
// reads them, each with the number of times it stands in the PDF.
inline std::map<QString, int> PdfEanTexts(const QString& Pdf)
{
    const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Pdf, QStringLiteral("-")});
    static const QRegularExpression ean(QStringLiteral("(?<!\\d)(\\d)\\s+(\\d{6})\\s+(\\d{6})(?!\\d)"));
    std::map<QString, int> found;
    for (auto it = ean.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ++found[m.captured(1) + m.captured(2) + m.captured(3)];
    }
    return found;
}

// A CUPS-PDF queue of a test's own; the CUPS scheduler is started (and
// stopped again) when none runs. Ready() is false where CUPS or CUPS-PDF is
// missing. CUPS-PDF writes to ~/PDF, naming the file by the job's title.
// CUPS-PDF takes PostScript; the queue has CUPS turn the program's PDF into
// PostScript through Cairo (pdftops-renderer pdftocairo), which keeps the
// letters' glyph names, so the words stay readable in the PDF it writes
// (Cairo still turns some digits into Type 3 glyphs that pdftotext cannot
// name). The default renderer (Ghostscript) turns every font into Type 3
// glyphs without a Unicode map.
class TCupsPdfQueue {
public:
    explicit TCupsPdfQueue(const QString& Prefix)
    {
        // One test at a time owns the scheduler it may start.
        m_lock.setStaleLockTime(0);
        if (!m_lock.tryLock(180000)) return;
        if (!HaveTool(QStringLiteral("lpadmin")) || !QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf"))) return;
        if (!Running()) {
            m_cupsd.start(QStringLiteral("cupsd"), {QStringLiteral("-f")});
            if (!m_cupsd.waitForStarted(kTestEventWaitMs)) return;
            WaitUntilNoEvents([&] { return Running(); });
        }
        const QString name = Prefix + QString::number(QCoreApplication::applicationPid());
        int rc = -1;
        Tool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                         QStringLiteral("-P"), QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
                                         QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")},
             &rc);
        if (rc == 0) m_name = name;
    }
    ~TCupsPdfQueue()
    {
        if (!m_name.isEmpty()) Tool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            m_cupsd.waitForFinished(kTestEventWaitMs);
        }
        m_cupsd.EndGroup();  // its filters and back-ends too
    }
    bool Ready() const { return !m_name.isEmpty(); }
    const QString& Name() const { return m_name; }
    // The complete PDF of a job title, or an empty text after the wait for events.
    static QString WaitForPdf(const QString& Title)
    {
        const QDir out(QDir::homePath() + QStringLiteral("/PDF"));
        for (const QDeadlineTimer until(kTestEventWaitMs); !until.hasExpired();) {
            for (const QString& f : out.entryList({QStringLiteral("*") + Title + QStringLiteral("*.pdf")}, QDir::Files))
                if (Tool(QStringLiteral("pdfinfo"), {out.filePath(f)}).contains(QStringLiteral("Pages:"))) return out.filePath(f);
            QThread::msleep(100);
        }
        return QString();
    }

private:
    static bool Running() { return Tool(QStringLiteral("lpstat"), {QStringLiteral("-r")}).contains(QStringLiteral("is running")); }
    QLockFile m_lock{QDir::tempPath() + QStringLiteral("/orv_cups_pdf_test.lock")};
    TTestProcess m_cupsd;
    QString m_name;
};

}  // namespace printtest
