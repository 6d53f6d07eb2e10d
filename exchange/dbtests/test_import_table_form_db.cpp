// The table import window on a scratch table: a CSV written by Python's csv
// module read through the common reader, the fields mapped by name, copied
// with auto-commit and read back from another attachment; a copy left open
// with the clearing of the target undone by "Откат"; the refusals of a
// mapping without targets, an unlisted table and a row the insert refuses;
// closing with the copy open asks first.
#include "core/ClientDataSet.h"
#include "core/TableReader.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ReadTableDialog.h"
#include "exchange/gui/ImportTableForm.h"
#include "gridviews/TableReader.h"
#include "refbooks/gui/tests/RefWindowTest.h"
#include "core/tests/TestEvents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <iostream>

namespace {
QString g_csv;

// The reader window's stand-in: reads g_csv as comma-separated text.
bool ReadCsv(TClientDataSet* CDS, const QString&, const QString&, const QString&, const QString&, QString& Variant) {
    TReadTableSettings s;
    s.Driver = 5;
    s.Delimiter = QStringLiteral(",");
    Variant = g_csv;
    return ReadTableByVariant(CDS, g_csv, QString(), s);
}

// Answers the next message box and keeps its text.
QString* CatchMessage() {
    auto* text = new QString;
    OnNextModal([text](QWidget* w) {
        if (auto* m = qobject_cast<TMessageForm*>(w)) *text = m->Labmess->text();
        static_cast<QDialog*>(w)->accept();
    });
    return text;
}
}  // namespace

class ImportTableFormTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        Exec(QStringLiteral("create table IMP_SCRATCH (ID integer, NAME varchar(40), PRICE numeric(15,2), NOTE varchar(20))"));
        InstallTableReader();
        SetReadTableDialog(&ReadCsv);
        RegisterImportTableForm();
    }
    static void TearDownTestSuite() {
        SetReadTableDialog({});
        RefWindowTestBase::TearDownTestSuite();
    }

protected:
    void SetUp() override {
        RefWindowTestBase::SetUp();
        Exec(QStringLiteral("delete from IMP_SCRATCH"));
    }
    // Writes the rows with Python's csv writer (the first row the titles).
    QString WriteCsv(const QString& rows) {
        const QString path = m_dir.filePath(QStringLiteral("src.csv"));
        TTestProcess p;
        p.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import csv,sys,json\nw=csv.writer(open(sys.argv[1],'w',newline='',encoding='cp1251'))\n"
                                "w.writerows(json.loads(sys.argv[2]))"),
                 path, rows});
        EXPECT_TRUE(p.waitForFinished(kTestEventWaitMs));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return path;
    }
    TImportTableForm* Open() {
        // What the main window's command does.
        QObject* o = FindProjectFormClass(QStringLiteral("TImportTableForm"))->Create(nullptr);
        auto* f = qobject_cast<TImportTableForm*>(o);
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->show();
        return f;
    }
    // Reads the CSV and maps it onto IMP_SCRATCH by name.
    void ReadAndMap(TImportTableForm* f, const QString& rows) {
        g_csv = WriteCsv(rows);
        f->BtnRead->click();
        ASSERT_NE(f->taFrom(), nullptr);
        f->EditTableName->setCurrentText(QStringLiteral("IMP_SCRATCH"));
        EXPECT_EQ(f->TargetFields(), (QStringList{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("PRICE"),
                                                  QStringLiteral("NOTE")}));
        f->BtnCopyFields->click();
    }
    static QString Rows() {
        QStringList l;
        std::unique_ptr<TFbDatabase> c = NewConnection();
        TFbTransaction tr(nullptr, c.get());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select ID, NAME, cast(PRICE as varchar(20)) from IMP_SCRATCH order by ID"));
        for (q.ExecQuery(); !q.Eof(); q.Next())
            l << q.FieldValue(0).ToString() + u'|' + q.FieldValue(1).ToString() + u'|' + q.FieldValue(2).ToString();
        tr.Commit();
        return l.join(u';');
    }
};

TEST_F(ImportTableFormTest, CsvCopiedWithAutoCommitThenAnOpenCopyWithClearingUndoneByRollback) {
    const QString rows = QStringLiteral(R"([["id","name","price"],["1","Аспирин","12.50"],["2","Бинт, стерильный","7"],["3","Вата","0.99"]])");
    std::unique_ptr<TImportTableForm> f(Open());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Импорт данных из внешних источников"));
    EXPECT_FALSE(f->BtnCommitALL->isEnabled());
    EXPECT_FALSE(f->BtnRollback->isEnabled());
    ReadAndMap(f.get(), rows);
    ASSERT_EQ(f->taFrom()->RecordCount(), 3);
    std::map<QString, QString> map;
    TClientDataSet* m = f->taFields();
    for (m->First(); !m->Eof(); m->Next())
        map[m->FieldByName(QStringLiteral("FromName"))->AsString()] = m->FieldByName(QStringLiteral("ToName"))->AsString();
    EXPECT_EQ(map, (std::map<QString, QString>{{QStringLiteral("id"), QStringLiteral("ID")},
                                                {QStringLiteral("name"), QStringLiteral("NAME")},
                                                {QStringLiteral("price"), QStringLiteral("PRICE")}}));

    // Auto-commit every 2 rows: all three are seen from another attachment.
    f->CheckAutoCommit->setChecked(true);
    f->EditFlushRECCount->setValue(2);
    f->BtnGo->click();
    EXPECT_EQ(Rows(), QStringLiteral("1|Аспирин|12.50;2|Бинт, стерильный|7.00;3|Вата|0.99"));
    EXPECT_FALSE(f->BtnRollback->isEnabled());
    EXPECT_FALSE(f->trWrite()->Active());
    const QString log = f->LogText->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral(" : Старт"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("insert into \"IMP_SCRATCH\" (\"ID\",\"NAME\",\"PRICE\") values (:P0,:P1,:P2)")));
    EXPECT_TRUE(log.contains(QStringLiteral(" : 2 - (2,Бинт, стерильный,7) -Ок"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" : Финиш")));
    // A picture of the window with its log, when asked for.
    if (const QString shot = qEnvironmentVariable("ORV_IMPORT_TABLE_SHOT"); !shot.isEmpty()) {
        f->resize(900, 520);
        QTest::qWait(300);
        f->grab().save(shot);
    }

    // No auto-commit, the target cleared first: the copy waits, others still
    // see the committed rows; "Откат" brings back what the clearing removed.
    ReadAndMap(f.get(), QStringLiteral(R"([["ID","NAME"],["10","Новый"]])"));
    f->CheckAutoCommit->setChecked(false);
    f->CheckClearBefore->setChecked(true);
    EXPECT_FALSE(f->EditFlushRECCount->isEnabled());
    f->BtnGo->click();
    EXPECT_TRUE(f->BtnCommitALL->isEnabled());
    EXPECT_TRUE(f->BtnRollback->isEnabled());
    EXPECT_TRUE(f->LogText->toPlainText().contains(QStringLiteral(" delete from \"IMP_SCRATCH\" -Ок")));
    EXPECT_EQ(Rows(), QStringLiteral("1|Аспирин|12.50;2|Бинт, стерильный|7.00;3|Вата|0.99"));
    f->BtnRollback->click();
    EXPECT_FALSE(f->BtnRollback->isEnabled());
    EXPECT_EQ(Rows(), QStringLiteral("1|Аспирин|12.50;2|Бинт, стерильный|7.00;3|Вата|0.99"));

    // The same copy confirmed by "Commit".
    f->BtnGo->click();
    f->BtnCommitALL->click();
    EXPECT_EQ(Rows(), QStringLiteral("10|Новый|"));
}

TEST_F(ImportTableFormTest, RefusalsAndRowErrors) {
    std::unique_ptr<TImportTableForm> f(Open());
    g_csv = WriteCsv(QStringLiteral(R"([["ID","NAME"],["1","a"],["x","b"],["3",""]])"));
    f->BtnRead->click();
    f->EditTableName->setCurrentText(QStringLiteral("IMP_SCRATCH"));

    // Nothing mapped.
    QString* text = CatchMessage();
    f->BtnGo->click();
    EXPECT_EQ(*text, QStringLiteral("Не указаны поля для переноса"));

    // A table typed that is not in the list.
    f->BtnCopyFields->click();
    f->EditTableName->setCurrentText(QStringLiteral("NO_SUCH_TABLE"));
    text = CatchMessage();
    f->BtnCopyFields->click();
    EXPECT_EQ(*text, QStringLiteral("Таблица, куда надо импортировать, не указана"));

    // A row the insert refuses is logged and the copy goes on.
    f->EditTableName->setCurrentText(QStringLiteral("IMP_SCRATCH"));
    f->BtnCopyFields->click();
    f->CheckAutoCommit->setChecked(true);
    f->EditFlushRECCount->setValue(0);  // taken as 1: every row on its own
    f->BtnGo->click();
    EXPECT_TRUE(f->LogText->toPlainText().contains(QStringLiteral("ERROR: "))) << f->LogText->toPlainText().toStdString();
    EXPECT_EQ(Rows(), QStringLiteral("1|a|;3||"));
    // Settings are kept with the window.
    f.reset();
    EXPECT_TRUE(m_ini->ImportTableAutoCommit());
    EXPECT_EQ(m_ini->ImportTableFlushREC(), 0);
}

TEST_F(ImportTableFormTest, ClosingWithTheCopyOpenAsksAndCommits) {
    std::unique_ptr<TImportTableForm> f(Open());
    ReadAndMap(f.get(), QStringLiteral(R"([["ID","NAME"],["5","e"]])"));
    f->CheckAutoCommit->setChecked(false);
    f->BtnGo->click();
    ASSERT_TRUE(f->trWrite()->Active());
    QString asked;
    OnNextModal([&asked](QWidget* w) {
        auto* c = qobject_cast<TConfirmForm1*>(w);
        ASSERT_NE(c, nullptr);
        asked = c->LabelText->text();
        c->BtnOk->click();
    });
    f->close();
    EXPECT_EQ(asked, QStringLiteral("Перенос не подтвержден. Сохранить изменения?"));
    EXPECT_FALSE(f->trWrite()->Active());
    EXPECT_EQ(Rows(), QStringLiteral("5|e|"));
}
