// The EGAIS documents window against the stub transport module, offscreen:
// the list with kinds and sums, a document's XML, saving the list as zip and
// loading it back, deleting a document, the search in the XML view.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Zip.h"
#include "core/gui/XmlTextView.h"
#include "core/tests/http_servers.h"
#include "marking/EgaisTransport.h"
#include "marking/gui/ShowEGAISDocsForm.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes the QApplication the widgets need, once per process; later calls find qApp set and do
// nothing. It is not deleted and lasts until the process ends.
void EnsureApp()
{
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // The platform is read when the application is created, so it is set before that. A value
    // already in the environment wins, which lets the tests run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp)
        new QApplication(argc, argv);
}

// Each test has its own settings file, its own copy of the documents and its own stub process, so
// a document deleted in one test is there again in the next.
class EgaisDocsFormTest : public ::testing::Test {
protected:
    // The order matters: settings and hint handler first, then the documents, then the stub that
    // serves them, and last its address, whose port is known only after Start.
    void SetUp() override
    {
        EnsureApp();
        local = std::make_unique<TAppIniFile>(dir.filePath(QStringLiteral("orvcash.ini")));
        SetAppIniFile(local.get());
        // Each message is kept as its type number, a colon and the text, for example "4:Таблица
        // пуста, документов нет", so one comparison checks both.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType T) -> QObject* {
            alerts << QString::number(int(T)) + u':' + Msg;
            return nullptr;
        });
        const QString src = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/");
        // The tests delete documents, so the stub works on a copy. The target directory exists, so
        // cp puts the tree under it as "out".
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), src + QStringLiteral("data/egais/out"),
                                                          module.dir.path()}),
                  0);
        QFile script(src + QStringLiteral("egais_stub.py"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        ASSERT_TRUE(module.Start(QString::fromUtf8(script.readAll()), {module.dir.path()}));
        url = QStringLiteral("http://127.0.0.1:%1").arg(module.port);
        local->SetEgaisUrl(url);
    }
    // The handler captures this and the settings pointer belongs to local, so both are withdrawn
    // before the fixture's members are destroyed.
    void TearDown() override
    {
        SetHintHandler({});
        SetAppIniFile(nullptr);
    }
    // The record of the address, or false.
    static bool Locate(TClientDataSet* L, const QString& Tail)
    {
        for (L->First(); !L->Eof(); L->Next())
            if (L->FieldByName(QStringLiteral("URL"))->AsString().endsWith(Tail))
                return true;
        return false;
    }
    // Holds the settings and the archives the tests write; the stub's files are in module.dir, a
    // separate directory.
    QTemporaryDir dir;
    testsrv::ChildServer module;
    // The program gets only a raw pointer to it, so it has to stay alive until TearDown.
    std::unique_ptr<TAppIniFile> local;
    QString url;
    QStringList alerts;
};

TEST_F(EgaisDocsFormTest, ListSaveLoadAndDelete)
{
    TShowEGAISDocsForm f;
    f.show();
    f.BtnOpenClick();
    TClientDataSet* l = f.List();
    // Eight documents and the "ver" element.
    ASSERT_EQ(l->RecordCount(), 9);
    // The "ver" element comes after the documents and has its text in the URL field, as it has no
    // address.
    l->Last();
    EXPECT_EQ(l->FieldByName(QStringLiteral("URL"))->AsString(), QStringLiteral("Тэг: ver = 2"));
    ASSERT_TRUE(Locate(l, QStringLiteral("/WayBill_v4/1")));
    // The kind is shorter than the folder in the address: WayBill_v4 gives "WayBill", and below
    // FORM2REGINFO gives "RegInfo" and ReplyRestsShop_v2 gives "RestsShop".
    EXPECT_EQ(l->FieldByName(QStringLiteral("TYPE_DOC"))->AsString(), QStringLiteral("WayBill"));
    EXPECT_EQ(l->FieldByName(QStringLiteral("ID_EXTERN"))->AsString(), QStringLiteral("WB-1"));
    EXPECT_EQ(l->FieldByName(QStringLiteral("DATE_DOC"))->AsString(), QStringLiteral("2026-12-01"));
    EXPECT_EQ(l->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString(), QStringLiteral("101"));
    EXPECT_EQ(l->FieldByName(QStringLiteral("RecCount"))->AsInteger(), 2);
    // Compared as the raw integer, so the check is exact and does not depend on how a sum is
    // formatted.
    EXPECT_EQ(l->FieldByName(QStringLiteral("Summary"))->AsCurrency().Raw(), 400200);
    // The current document is shown in the XML view.
    EXPECT_TRUE(f.Memo->text().contains(QStringLiteral("Водка \"Тестовая\"")));
    ASSERT_TRUE(Locate(l, QStringLiteral("/FORM2REGINFO/3")));
    EXPECT_EQ(l->FieldByName(QStringLiteral("TYPE_DOC"))->AsString(), QStringLiteral("RegInfo"));
    // The same identifier as the waybill above: the registration record is tied to it by this
    // value.
    EXPECT_EQ(l->FieldByName(QStringLiteral("ID_EXTERN"))->AsString(), QStringLiteral("WB-1"));
    EXPECT_EQ(l->FieldByName(QStringLiteral("RecCount"))->AsInteger(), 2);
    ASSERT_TRUE(Locate(l, QStringLiteral("/ReplyRestsShop_v2/7")));
    EXPECT_EQ(l->FieldByName(QStringLiteral("TYPE_DOC"))->AsString(), QStringLiteral("RestsShop"));
    EXPECT_EQ(l->FieldByName(QStringLiteral("RecCount"))->AsInteger(), 1);

    // The zip: the list as shown, the module's list and every document as served.
    const QString zipName = dir.filePath(QStringLiteral("list.zip"));
    // Has to happen before the deletion below, because the script compares the archive with the
    // files the stub still has.
    f.SaveZip(zipName);
    EXPECT_TRUE(alerts.contains(QStringLiteral("4:Сохранено в файле: ") + zipName)) << alerts.join(u'\n').toStdString();
    TTestProcess py;
    // The script expects out/WayBill_v4/1.xml under the entry "WayBill_v4_1.xml", byte for byte. A
    // failed assert prints no "ok" and leaves its reason on the error output, which the check
    // shows.
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import zipfile,sys,os\n"
                             "z=zipfile.ZipFile(sys.argv[1]); n=set(z.namelist())\n"
                             "assert 'list.cds' in n and 'url.xml' in n, n\n"
                             "for k in os.listdir(sys.argv[2]):\n"
                             "  for f in os.listdir(os.path.join(sys.argv[2],k)):\n"
                             "    if f.endswith('.xml'):\n"
                             "      assert z.read(k+'_'+f)==open(os.path.join(sys.argv[2],k,f),'rb').read(), k+f\n"
                             "print('ok', len(n))\n"),
              zipName, module.dir.filePath(QStringLiteral("out"))});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    // Eight documents, "list.cds" and "url.xml" make ten entries, so the count also rules out
    // extra ones.
    EXPECT_EQ(QString::fromLatin1(py.readAllStandardOutput()).trimmed(), QStringLiteral("ok 10"))
        << py.readAllStandardError().toStdString();

    // Deleting a document: gone from the module and from the list.
    ASSERT_TRUE(Locate(l, QStringLiteral("/Ticket/5")));
    // Removes the current record, hence the Locate before it. The missing file shows that the
    // request reached the module, and nine records become eight.
    ASSERT_TRUE(f.DeleteCurrent(true));
    EXPECT_TRUE(alerts.contains(QStringLiteral("4:Документ ") + url + QStringLiteral("/opt/out/Ticket/5 удален")));
    EXPECT_FALSE(QFile::exists(module.dir.filePath(QStringLiteral("out/Ticket/5.xml"))));
    EXPECT_EQ(l->RecordCount(), 8);
    // The "ver" record has no document behind it.
    l->Last();
    // The call returns false and reports an error.
    EXPECT_FALSE(f.DeleteCurrent(true));
    EXPECT_EQ(alerts.last(), QStringLiteral("1:Не могу удалить документ из транспортного модуля. Попробуйте повторить операцию"));

    // The saved list comes back as it was when saved.
    f.LoadFile(zipName);
    EXPECT_EQ(l->RecordCount(), 9);
    ASSERT_TRUE(Locate(l, QStringLiteral("/WayBill_v4/1")));
    EXPECT_EQ(l->FieldByName(QStringLiteral("Summary"))->AsCurrency().Raw(), 400200);
    // The documents' contents return with the list, too: the size is held against the original in
    // the source tree.
    EXPECT_EQ(l->FieldByName(QStringLiteral("DATA"))->AsBytes().size(),
              QFile(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/data/egais/out/WayBill_v4/1.xml")).size());
    // A zip without "list.cds" is refused and the list stays.
    QByteArray bad;
    // A proper archive with the wrong entry, so it is the missing "list.cds" that is refused and
    // not a damaged zip.
    ZipAddStream(QString(), &bad, QByteArray("x"), QStringLiteral("other.txt"));
    QFile b(dir.filePath(QStringLiteral("bad.zip")));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(bad);
    b.close();
    f.LoadFile(b.fileName());
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("1:"))) << alerts.last().toStdString();
    EXPECT_EQ(l->RecordCount(), 9);
}

TEST_F(EgaisDocsFormTest, EmptyListsAndOneDocument)
{
    TShowEGAISDocsForm f;
    // While list.xml exists, its text is the list the stub serves, so each step below writes the
    // answer it needs.
    QFile list(module.dir.filePath(QStringLiteral("list.xml")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("<A><ver>2</ver></A>");
    // Closing puts the text on disk before the stub is asked. Each later open for writing discards
    // the previous text.
    list.close();
    f.BtnOpenClick();
    // Alone, "ver" is not shown as a record, unlike in the full list, where it made the ninth.
    EXPECT_EQ(f.List()->RecordCount(), 0);
    EXPECT_EQ(alerts.last(), QStringLiteral("4:Таблица пуста, документов нет"));
    // One document without "ver" is shown.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The stub puts its own address in place of {base}; the test cannot write it into a constant,
    // as the port varies.
    list.write("<A><url>{base}/opt/out/Ticket/5</url></A>");
    list.close();
    // Drops the message of the empty list, so that the check below sees only what this opening
    // raised.
    alerts.clear();
    f.BtnOpenClick();
    EXPECT_EQ(f.List()->RecordCount(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(f.List()->FieldByName(QStringLiteral("TYPE_DOC"))->AsString(), QStringLiteral("Ticket"));
    EXPECT_EQ(f.List()->FieldByName(QStringLiteral("ID_EXTERN"))->AsString(), QStringLiteral("ANS-1"));
    // A list that breaks off shows nothing of it and says why, naming the
    // module's list; the zip is not written either.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The first address is complete and only the second breaks off, yet not even the first is
    // shown, and the record from the previous step is gone as well.
    list.write("<A><url>{base}/opt/out/Ticket/5</url><url>{base}/opt/out/Tick");
    list.close();
    f.BtnOpenClick();
    EXPECT_EQ(f.List()->RecordCount(), 0);
    const QString broken = QStringLiteral("1:Ошибка разбора XML (список документов транспортного модуля ЕГАИС, строка 1, позиция ");
    EXPECT_TRUE(alerts.last().startsWith(broken)) << alerts.last().toStdString();
    const QString zipName = dir.filePath(QStringLiteral("list.zip"));
    // The archive includes the module's list, so the same parse error stops the save, and no
    // half-made file may be left behind.
    f.SaveZip(zipName);
    EXPECT_TRUE(alerts.last().startsWith(broken)) << alerts.last().toStdString();
    EXPECT_FALSE(QFile::exists(zipName));
    QFile::remove(list.fileName());
    // An unreachable module: the transport's reason after the message.
    QFile mode(module.dir.filePath(QStringLiteral("mode")));
    // The word in this file changes how the stub treats the requests that follow.
    ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
    mode.write("silence");
    mode.close();
    f.BtnOpenClick();
    // The message names the address from the settings and then the transport's own reason, of
    // which only the beginning is compared.
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("1:Данные не получены, проверьте функциональность транспортного модуля по "
                                                        "адресу: ") + url + QStringLiteral(". Причина: Ошибка запроса ")))
        << alerts.last().toStdString();
}

TEST_F(EgaisDocsFormTest, SearchInTheXmlView)
{
    TXmlTextView v;
    // Two lines that differ only in case, with an apostrophe in the text to see how a message
    // quotes it.
    v.SetXmlText(QStringLiteral("<A>\n<B>O'Brien</B>\n<B>o'brien</B>\n</A>"));
    // Takes the place of the dialog: it fills in the options, and true stands for the user's
    // consent to search.
    v.AskSearch = [](TXmlSearchOptions& O) {
        O.Text = QStringLiteral("O'Brien");
        O.CaseSensitive = true;
        return true;
    };
    v.SearchDialog();
    EXPECT_EQ(v.selectedText(), QStringLiteral("O'Brien"));
    alerts.clear();
    // The next search finds no second one written that way.
    v.SearchNext();
    // The apostrophe is doubled inside the quoted text. The whole list is compared, so this is the
    // only message since the clear.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("0:Текст 'O''Brien' не найден.")});
    v.Search.CaseSensitive = false;
    // Starts from the top instead of the caret, so the earlier match does not stand in the way.
    v.SearchFromCaret = false;
    EXPECT_TRUE(v.DoSearch());
    // Searching and selecting must not make the view editable.
    EXPECT_TRUE(v.isReadOnly());
}

}  // namespace

