// The glossary window and the analysis window on the demo shop's glossaries.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/Exceptions.h"
#include "goods/gui/GlossaryForms.h"
#include "core/tests/TestEvents.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the glossary window and the glossary analysis window, then checks what they show against
// direct queries of the tables. Goods are looked up by code, so no test depends on generated ids.
// Input goes in through properties, combo indexes and the Confirm callback, and warnings are read
// back from g_alerts.
class GlossaryFormsTest : public GoodsWindowTest {
protected:
    static int64_t GoodsID(const char* code) {
        return Int(QStringLiteral("select id from goods where code = '%1'").arg(QString::fromLatin1(code)));
    }
    static int64_t GlossaryRows(int64_t goods) {
        return Int(QStringLiteral("select count(*) from goods_glossary where id_goods = %1").arg(goods));
    }
};

// Both goods start with one glossary row each. The delete goes through the first one's window, and
// the table is then counted for both.
TEST_F(GlossaryFormsTest, OneWindowListsTheNamesOfOneElementAndDeletesOnlyItsOwn) {
    const int64_t paracetamol = GoodsID("0101002"), ibuprofen = GoodsID("0101004");
    ASSERT_EQ(GlossaryRows(paracetamol), 1);
    ASSERT_EQ(GlossaryRows(ibuprofen), 1);
    const TProjectFormClass* cls = FindProjectFormClass(QStringLiteral("TGlossaryForm"));
    ASSERT_NE(cls, nullptr);
    auto* f = qobject_cast<TGlossaryForm*>(cls->Create(nullptr));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cls->Create(nullptr), f);  // one window at a time
    f->setProperty("GlossaryType", QStringLiteral("gtGoods"));
    f->setProperty("ID", QVariant::fromValue<qlonglong>(paracetamol));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Глоссарий: %1: Парацетамол табл. 500мг №10").arg(paracetamol));
    ASSERT_EQ(f->Query()->RecordCount(), 1);
    EXPECT_EQ(f->Query()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("ЖАРОПОНИЖАЮЩЕЕ ФС"));

    QString asked;
    // Takes the place of the question box: it keeps the text asked and answers yes, which lets the
    // deletion go on.
    f->Confirm = [&](const QString& q) { asked = q; return true; };
    EXPECT_TRUE(f->NDelClick());
    EXPECT_EQ(asked, QStringLiteral("Вы хотите удалить строку глоссария?"));
    EXPECT_EQ(f->Query()->RecordCount(), 0);
    EXPECT_EQ(GlossaryRows(paracetamol), 0);
    EXPECT_EQ(GlossaryRows(ibuprofen), 1);  // the same name of another element stays
    EXPECT_FALSE(f->NDelClick());          // nothing left to delete

    f->SetID(QString());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Глоссарий: : "));
    EXPECT_TRUE(f->Query()->IsEmpty());
    // Create() hands back the living window, so Instance() has to be null once that window is
    // destroyed, or a later Create() would return a dangling pointer.
    delete f;
    EXPECT_EQ(TGlossaryForm::Instance(), nullptr);
}

// The check refuses only keys that begin with REF:GLOSSARY, so creating the glossary window throws
// while the analysis window still opens, with its glossary button disabled.
TEST_F(GlossaryFormsTest, WithoutTheRightTheWindowIsRefused) {
    SetAccessRightCheck([](const QString& key) { return !key.startsWith(QStringLiteral("REF:GLOSSARY")); });
    try {
        CreateGlossaryForm();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Запрещен доступ к глоссариям для данного пользователя"));
    }
    TAnalizeGlossariesForm a;
    EXPECT_FALSE(a.BtnGlossary->isEnabled());
}

TEST_F(GlossaryFormsTest, AnalysisByDirectoryAndSort) {
    auto* a = new TAnalizeGlossariesForm;
    a->EditS2SpravType->setCurrentIndex(3);  // Контрагенты
    // This has to come before a successful refresh: DSSprav() is expected to be null because no
    // directory has been loaded yet.
    EXPECT_FALSE(a->Refresh());
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Анализ данной функции не реализован")));
    EXPECT_EQ(a->DSSprav(), nullptr);

    a->EditS2SpravType->setCurrentIndex(0);
    a->EditSort->setCurrentIndex(2);  // Найдено в глоссариях
    ASSERT_TRUE(a->Refresh());
    TClientDataSet* s = a->DSSprav();
    s->First();
    EXPECT_EQ(s->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Аспирин Кардио табл. 100мг №28"));
    EXPECT_EQ(s->FieldByName(QStringLiteral("COUNT_GLOSSARIES"))->AsInteger(), 2);
    EXPECT_EQ(s->FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Bayer"));
    // Starts above the counts expected, so the first row passes. From there a count may equal the
    // one before it but not exceed it, which is descending order.
    int last = 1000;
    for (; !s->Eof(); s->Next()) {
        const int n = s->FieldByName(QStringLiteral("COUNT_GLOSSARIES"))->AsInteger();
        EXPECT_LE(n, last);
        last = n;
    }
    // The loop ended past the last row; back on the first one, the glossary set must again hold
    // that row's two entries.
    s->First();
    EXPECT_EQ(a->DSGlossary()->RecordCount(), 2);
    EXPECT_EQ(a->LabAllGlossREC->text(),
              QStringLiteral("Всего позиций в глоссарии: %1").arg(Int("select count(*) from goods_glossary")));

    a->EditS2SpravType->setCurrentIndex(4);  // Страны: analysed as countries
    // No Refresh() is called here: choosing the directory must itself load the countries.
    EXPECT_EQ(a->CurrentType(), gtCountry);
    ASSERT_NE(a->DSSprav(), nullptr);
    ASSERT_TRUE(a->DSSprav()->Locate(QStringLiteral("NAME"), Variant(Str("select name from countries where code = 'DE'"))));
    EXPECT_EQ(a->DSSprav()->FieldByName(QStringLiteral("COUNT_GLOSSARIES"))->AsInteger(), 1);
    delete a;
}

TEST_F(GlossaryFormsTest, NormalisationCheckRunsInTheBackground) {
    TAnalizeGlossariesForm a;
    a.ShowCheckLog = false;
    a.CheckNormNames();
    // The check may still be running when CheckNormNames() returns, so the log is read only after
    // Checking() turns false.
    WaitUntil([&] { return !a.Checking(); });
    EXPECT_FALSE(a.Checking());
    EXPECT_FALSE(a.CheckLog.isEmpty());
}

}  // namespace
