// Loading a trade point's packet into the demo shop: the batch attributes
// from a dBase table written by python3-dbf, the marks from a Paradox table
// of our writer, zipped by Python's zipfile; counts, changes, a reload that
// changes nothing, and the refusals (a missing file, the central STID, a
// point not on the older program, an entry leaving the folder).
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/LogFile.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "exchange/BdePacketLoad.h"
#include "core/tests/ArchiveBombs.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
QString Python() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}
void RunPython(const QString& Code, const QStringList& Args) {
    TTestProcess p;
    p.start(Python(), QStringList{QStringLiteral("-c"), Code} + Args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
}  // namespace

class BdePacketLoadTest : public DbTest {
public:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoTradePoint(DB());
    }

protected:
    static Variant One(const QString& sql) { return FibQueryValueDB(sql, {}, DB()); }
    int64_t Cnt() { return One(QStringLiteral("select cnt_storages from db_vars")).ToInt64(); }

    // cardattr.dbf: id_extern, NN, kart, sklad, BARCODE, srok (yyyymmdd or "").
    void WriteCardAttr(const QString& Folder, const QString& RowsJson) {
        RunPython(QStringLiteral(
                      "import dbf,json,sys,datetime\n"
                      "t=dbf.Table(sys.argv[1],'ID_EXTERN N(18,0); NN C(30); KART N(18,0); SKLAD N(18,0); BARCODE C(100); SROK D',"
                      "codepage='cp1251')\n"
                      "t.open(dbf.READ_WRITE)\n"
                      "for r in json.loads(sys.argv[2]):\n"
                      "  d=datetime.date(int(r[5][:4]),int(r[5][4:6]),int(r[5][6:])) if r[5] else None\n"
                      "  t.append((r[0],r[1],r[2],r[3],r[4],d))\n"
                      "t.close()\n"),
                  {QDir(Folder).filePath(QStringLiteral("cardattr.dbf")), RowsJson});
    }
    struct MarkRow {
        int Id;
        int64_t IdExtern;
        TDateTime Date;
        int Nomer;
        int64_t Sklad;
        QString Sgtin, Barcode, Box;
    };
    void WriteMarks(const QString& Folder, const std::vector<MarkRow>& Rows) {
        TParadoxTable t;
        t.FilePath = Folder;
        t.TableName = QStringLiteral("marks.db");
        t.FieldDefs.Add(QStringLiteral("ID"), ftInteger);
        t.FieldDefs.Add(QStringLiteral("ID_PR_TOVAR"), ftInteger);
        t.FieldDefs.Add(QStringLiteral("ID_EXTERN"), ftInteger);
        t.FieldDefs.Add(QStringLiteral("DATA"), ftDate);
        t.FieldDefs.Add(QStringLiteral("NOMER"), ftInteger);
        t.FieldDefs.Add(QStringLiteral("SKLAD"), ftInteger);
        t.FieldDefs.Add(QStringLiteral("SGTIN"), ftString, 50);
        t.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
        t.FieldDefs.Add(QStringLiteral("BOXNUMBER"), ftString, 100);
        t.FieldDefs.Add(QStringLiteral("SENT_TYPE"), ftSmallint);
        t.CreateTable();
        // Written in reverse: the loader orders them by ID_PR_TOVAR, ID.
        for (auto it = Rows.rbegin(); it != Rows.rend(); ++it) {
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(it->Id);
            t.FieldByName(QStringLiteral("ID_PR_TOVAR"))->SetAsInteger(1);
            t.FieldByName(QStringLiteral("ID_EXTERN"))->SetAsInteger(int(it->IdExtern));
            t.FieldByName(QStringLiteral("DATA"))->SetAsDateTime(it->Date);
            t.FieldByName(QStringLiteral("NOMER"))->SetAsInteger(it->Nomer);
            t.FieldByName(QStringLiteral("SKLAD"))->SetAsInteger(int(it->Sklad));
            if (!it->Sgtin.isEmpty()) t.FieldByName(QStringLiteral("SGTIN"))->SetAsString(it->Sgtin);
            if (!it->Barcode.isEmpty()) t.FieldByName(QStringLiteral("BARCODE"))->SetAsString(it->Barcode);
            if (!it->Box.isEmpty()) t.FieldByName(QStringLiteral("BOXNUMBER"))->SetAsString(it->Box);
            t.FieldByName(QStringLiteral("SENT_TYPE"))->SetAsInteger(2);
            t.Post();
        }
        t.Close();
    }
    // Zips every file of Folder (plus Extra entries name=text) with Python's zipfile.
    QString Zip(const QString& Folder, const QStringList& Extra = {}) {
        const QString zip = m_dir.filePath(QStringLiteral("packet%1.zip").arg(++m_zips));
        RunPython(QStringLiteral("import zipfile,os,sys\n"
                                 "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                 "for f in os.listdir(sys.argv[2]): z.write(os.path.join(sys.argv[2],f),f)\n"
                                 "for e in sys.argv[3:]:\n"
                                 "  n,t=e.split('=',1); z.writestr(n,t)\n"
                                 "z.close()\n"),
                  QStringList{zip, Folder} + Extra);
        return zip;
    }
    void Setup(TBDEPacketLoader& l, TFbDatabase* db) {
        l.DB = db;
        l.TempFolder = m_tmp.path();
    }
    bool TempEmpty() const { return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(); }

    QTemporaryDir m_dir, m_tmp;
    int m_zips = 0;
};

TEST(BdePacketLoadIds, MapPacketIdComposesAndRefusesOverflow) {
    EXPECT_EQ(MapPacketId(12, 1000, 3), 12003);
    EXPECT_EQ(MapPacketId(0, 1000, 3), 0);
    EXPECT_EQ(MapPacketId(-5, 1000, 3), -4997);
    EXPECT_THROW(MapPacketId(INT64_MAX / 100, 1000, 3), ExceptionLoadBDEPacket);
    EXPECT_THROW(MapPacketId(INT64_MAX / 1000, 1000, 1000), ExceptionLoadBDEPacket);
}

TEST(BdePacketLoadTables, DbfIsTakenOverDbAndOtherEndingsRefused) {
    QTemporaryDir d;
    for (const char* f : {"cardattr.db", "CARDATTR.DBF", "marks.db", "other.txt"}) {
        QFile file(d.filePath(QString::fromLatin1(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(FindPacketTable(d.path(), QStringLiteral("cardattr")), d.filePath(QStringLiteral("CARDATTR.DBF")));
    EXPECT_EQ(FindPacketTable(d.path(), QStringLiteral("marks")), d.filePath(QStringLiteral("marks.db")));
    EXPECT_EQ(FindPacketTable(d.path(), QStringLiteral("other")), QString());
    TClientDataSet t;
    try {
        LoadPacketTable(t, d.filePath(QStringLiteral("other.txt")));
        FAIL();
    } catch (const ExceptionLoadBDEPacket& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не опознан тип таблицы в пакете BDE: ") + d.filePath(QStringLiteral("other.txt")));
    }
}

TEST_F(BdePacketLoadTest, BatchAttributesAndMarksLoadedAndAReloadChangesNothing) {
    const int64_t cnt = Cnt();
    // An incoming row with a batch, and one with marks.
    const QString rowSql = QStringLiteral(
        "select first 1 r.id, g.code, r.id_cards, i.id_storage from in_invoices_rows r join goods g on g.id = r.id_goods "
        "join in_invoices i on i.id = r.id_in_invoices where r.id_cards is not null order by r.id");
    std::unique_ptr<TFbDatabase> c = NewConnection();
    const auto row = FibQueryValuesDB(rowSql, {}, c.get());
    ASSERT_EQ(row.size(), 4u);
    const int64_t rid = row[0].ToInt64(), card = row[2].ToInt64(), store = row[3].ToInt64();
    const QString code = row[1].ToString();
    ASSERT_EQ(card % cnt, store % cnt) << "ids composed with the same stid";

    const QDir packet(m_dir.filePath(QStringLiteral("p1")));
    QDir().mkpath(packet.path());
    const QString attrs = QStringLiteral(R"([[%1,"%2",%3,%4,"4600000000017","20301231"],[0,"x",1,1,"",""],[%1,"NO-SUCH",%3,%4,"1",""]])")
                              .arg(rid)
                              .arg(code)
                              .arg(card / cnt)
                              .arg(store / cnt);
    WriteCardAttr(packet.path(), attrs);

    const auto mrow = FibQueryValuesDB(
        QStringLiteral("select first 1 ir.id, i.date_doc, i.number_doc, i.id_storage, im.sgtin from in_invoices i join in_invoices_rows ir "
                       "on ir.id_in_invoices = i.id join in_invoices_marks im on im.id_in_invoices_rows = ir.id "
                       "where im.sgtin is not null order by ir.id"),
        {}, c.get());
    ASSERT_EQ(mrow.size(), 5u);
    const int64_t mr = mrow[0].ToInt64();
    const TDateTime md = mrow[1].ToDateTime();
    const int mn = mrow[2].ToInt();
    const int64_t ms = mrow[3].ToInt64() / cnt;
    const int64_t unmarked = One(QStringLiteral("select first 1 r.id from in_invoices_rows r where not exists (select 1 from "
                                                "in_invoices_marks m where m.id_in_invoices_rows = r.id) order by r.id")).ToInt64();
    WriteMarks(packet.path(), {
                                  {1, 0, md, mn, ms, QStringLiteral("A"), {}, {}},                   // no incoming row
                                  {2, mr, md, mn, ms, mrow[4].ToString(), {}, {}},                    // known by SGTIN
                                  {3, mr, md, mn, ms, QStringLiteral("NEWSGTIN01"), {}, {}},          // new
                                  {4, mr, md, mn, ms, QStringLiteral("NEWSGTIN01"), {}, {}},          // the same again
                                  {5, mr, md, mn, ms, {}, {}, QStringLiteral("046000000000000001")},  // new box
                                  {6, mr, md + 1, mn, ms, QStringLiteral("B"), {}, {}},               // other date
                                  {7, mr, md, mn + 1, ms, QStringLiteral("B"), {}, {}},               // other number
                                  {8, mr, md, mn, ms + 1, QStringLiteral("B"), {}, {}},               // other storage
                                  {9, unmarked, md, mn, ms, QStringLiteral("B"), {}, {}},             // no marks stored
                              });
    const QString zip = Zip(packet.path());
    const int64_t marksBefore = One(QStringLiteral("select count(*) from in_invoices_marks")).ToInt64();

    TBDEPacketLoader l;
    Setup(l, c.get());
    l.Run(1, zip);
    EXPECT_EQ(l.CardAttr.Rows, 3);
    EXPECT_EQ(l.CardAttr.Found, 2);
    EXPECT_EQ(l.CardAttr.Changed, 1);
    EXPECT_EQ(l.CardAttr.Skipped, 1);
    EXPECT_EQ(One(QStringLiteral("select barcode || '|' || shelf_life || '|' || coalesce(individual_order, -1) "
                                 "from cards where id = %1").arg(card)).ToString(),
              QStringLiteral("4600000000017|2030-12-31|-1"));
    EXPECT_EQ(l.Marks.Rows, 9);
    EXPECT_EQ(l.Marks.Found, 2);
    EXPECT_EQ(l.Marks.Changed, 2);
    EXPECT_EQ(l.Marks.Skipped, 5);
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_invoices_marks")).ToInt64(), marksBefore + 2);
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = %1 and sgtin = 'NEWSGTIN01' "
                                 "and sent_type = 2 and stid = 1").arg(mr)).ToInt64(), 1);
    EXPECT_TRUE(TempEmpty());
    const QString log = TLogFile(QStringLiteral("LoadBDEPacket")).Filename();
    QFile lf(log);
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    const QString text = AnsiToString(lf.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Штрихкоды и сроки годности: обработано: 3 позиций , найдено: 2,заменено: 1, пропущено: 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Марки: обработано: 9 позиций , найдено: 2, добавлено: 2, пропущено/ошибки: 5")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка: ID_EXTERN = 0 в строке с marks.ID = 1 в файле ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка: даты накладных не совпадают для ID_EXTERN = %1 в строке с marks.ID = 6").arg(mr)));
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка: номера накладных не совпадают для ID_EXTERN = %1 в строке с marks.ID = 7").arg(mr)));
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка: склады не совпадают для ID_EXTERN = %1 в строке с marks.ID = 8").arg(mr)));
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка: в базе не найдено записей с ID_EXTERN = %1 в строке с marks.ID = 9").arg(unmarked)));

    // The same packet again: found, nothing changed or added.
    TBDEPacketLoader again;
    Setup(again, c.get());
    again.Run(1, zip);
    EXPECT_EQ(again.CardAttr.Changed, 0);
    EXPECT_EQ(again.CardAttr.Found, 2);
    EXPECT_EQ(again.Marks.Changed, 0);
    EXPECT_EQ(again.Marks.Found, 4);
    EXPECT_EQ(One(QStringLiteral("select count(*) from in_invoices_marks")).ToInt64(), marksBefore + 2);
}

TEST_F(BdePacketLoadTest, RefusalsLeaveNothingBehind) {
    std::unique_ptr<TFbDatabase> c = NewConnection();
    const QDir packet(m_dir.filePath(QStringLiteral("p2")));
    QDir().mkpath(packet.path());
    WriteCardAttr(packet.path(), QStringLiteral("[]"));
    const QString zip = Zip(packet.path());
    const int64_t main = One(QStringLiteral("select stid_main from db_vars")).ToInt64();
    Exec(QStringLiteral("update or insert into stid (id, is_old, name) values (7, 0, 'Новая точка') matching (id)"));
    struct Case {
        int Stid;
        QString File;
        QString Message;
    } cases[] = {
        {1, m_dir.filePath(QStringLiteral("none.zip")), QStringLiteral("Не найден файл пакета")},
        {int(main), zip, QStringLiteral("Вместо STID торговой точки указан STID центральной базы")},
        {7, zip, QStringLiteral("Данная торговая точка: 7 не может обслуживаться BDE-пакетами")},
        {99, zip, QStringLiteral("Данная торговая точка: 99 не может обслуживаться BDE-пакетами")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Message.toStdString());
        TBDEPacketLoader l;
    Setup(l, c.get());
        try {
            l.Run(k.Stid, k.File);
            ADD_FAILURE();
        } catch (const ExceptionLoadBDEPacket& e) {
            EXPECT_EQ(e.Message(), k.Message);
        }
        EXPECT_TRUE(TempEmpty());
    }
    // An entry that would leave the extraction folder refuses the packet.
    const QString bad = Zip(packet.path(), {QStringLiteral("../x.db=evil")});
    TBDEPacketLoader l;
    Setup(l, c.get());
    EXPECT_THROW(l.Run(1, bad), Exception);
    EXPECT_TRUE(TempEmpty());
    EXPECT_FALSE(QFile::exists(QDir(m_tmp.path()).filePath(QStringLiteral("../x.db"))));
    QFile lf(TLogFile(QStringLiteral("LoadBDEPacket")).Filename());
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(AnsiToString(lf.readAll()).contains(QStringLiteral(", пакет: ") + bad));
}

TEST_F(BdePacketLoadTest, AStopRequestEndsTheLoadWithNothingWritten) {
    std::unique_ptr<TFbDatabase> c = NewConnection();
    const QDir packet(m_dir.filePath(QStringLiteral("p3")));
    QDir().mkpath(packet.path());
    const int64_t cnt = Cnt();
    const auto row = FibQueryValuesDB(QStringLiteral("select first 1 r.id, g.code, r.id_cards, i.id_storage from in_invoices_rows r "
                                                     "join goods g on g.id = r.id_goods join in_invoices i on i.id = r.id_in_invoices "
                                                     "where r.id_cards is not null order by r.id desc"),
                                      {}, c.get());
    ASSERT_EQ(row.size(), 4u);
    WriteCardAttr(packet.path(), QStringLiteral(R"([[%1,"%2",%3,%4,"STOPPED","20301231"]])")
                                     .arg(row[0].ToInt64())
                                     .arg(row[1].ToString())
                                     .arg(row[2].ToInt64() / cnt)
                                     .arg(row[3].ToInt64() / cnt));
    const QString zip = Zip(packet.path());
    TBDEPacketLoader l;
    Setup(l, c.get());
    TMyWait wait(QStringLiteral("Файл: packet"), nullptr, nullptr, true);
    l.Wait = wait.Handle();
    l.Wait->SetStopped(true);
    EXPECT_THROW(l.Run(1, zip), EAbort);
    EXPECT_TRUE(l.CommittedStages.isEmpty());
    EXPECT_EQ(One(QStringLiteral("select count(*) from cards where barcode = 'STOPPED'")).ToInt64(), 0);
    EXPECT_TRUE(TempEmpty());
    QFile lf(TLogFile(QStringLiteral("LoadBDEPacket")).Filename());
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(AnsiToString(lf.readAll()).contains(QStringLiteral("Остановлено пользователем. Пакет: ") + zip));
}

TEST_F(BdePacketLoadTest, AFailingStageNamesTheStagesAlreadyCommitted) {
    std::unique_ptr<TFbDatabase> c = NewConnection();
    const QDir packet(m_dir.filePath(QStringLiteral("p4")));
    QDir().mkpath(packet.path());
    WriteCardAttr(packet.path(), QStringLiteral("[]"));
    // A marks table without the invoice number.
    RunPython(QStringLiteral("import dbf,sys\n"
                             "t=dbf.Table(sys.argv[1],'ID N(10,0); ID_EXTERN N(18,0); DATA D; SKLAD N(18,0)')\n"
                             "t.open(dbf.READ_WRITE); t.close()\n"),
              {packet.filePath(QStringLiteral("marks.dbf"))});
    const QString zip = Zip(packet.path());
    TBDEPacketLoader l;
    Setup(l, c.get());
    try {
        l.Run(1, zip);
        ADD_FAILURE();
    } catch (const ExceptionLoadBDEPacket& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Нет поля NOMER"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("(сохранены этапы: Атрибуты карточек в приходных накладных)")))
            << e.Message().toStdString();
    }
    EXPECT_TRUE(TempEmpty());
}

// The archive bombs offered as packets (a zip of 2 GB of zeros, an .xlsx
// whose sheet is 2 GB of blanks, a 7z of zeros): refused before any stage
// with the packet named, nothing left in the working folder, memory bounded.
TEST_F(BdePacketLoadTest, ArchiveBombsAreRefusedWithBoundedMemory) {
    std::unique_ptr<TFbDatabase> c = NewConnection();
    bombs::Set b;
    ASSERT_TRUE(bombs::MakeSet(m_dir.path(), b));
    const std::pair<QString, QString> cases[] = {
        {b.Zip, bombs::ZipRefusal(b.Zip)},
        {b.Xlsx, bombs::XlsxRefusal(b.Xlsx)},
        {b.SevenZip, QStringLiteral("Неизвестный тип архива")},
    };
    for (const auto& [file, expected] : cases) {
        bombs::ExpectRefused("packet loader", file, [&] {
            TBDEPacketLoader l;
            Setup(l, c.get());
            l.Run(1, file);
        }, expected);
        EXPECT_TRUE(TempEmpty());
    }
}
