// The goods card on the demo shop (the dosage-form mark with a fixed DejaVu
// font, the save through the element's dialog, bad numbers, the aids and a
// scanned code), the producers and the producers' barcodes directories.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/GoodsGroups.h"
#include "db/demo/DemoData.h"
#include "goods/RefElementGoods.h"
#include "goods/RefElementProducerBarcodes.h"
#include "goods/gui/EditGoodsForm.h"
#include "goods/gui/GoodsForms.h"
#include "goods/gui/ProducerBarcodesForms.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/ProducersForms.h"
#include "refbooks/gui/RefbooksForms.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
class GoodsCardTest : public GoodsWindowTest {
protected:
    int64_t Goods(const char* Name) {
        return Int(QStringLiteral("select id from goods where name = '") + QString::fromUtf8(Name) + u'\'');
    }
};

QFont DejaVu() {
    static const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFont f(id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    return f;
}
}  // namespace

TEST_F(GoodsCardTest, DosageFormMarkWithADejaVuFont) {
    const QFontMetrics m(DejaVu());
    const QString name = QStringLiteral("Аспирин Кардио табл. 100мг №28");
    // "табл." starts at 16: its mark reads back as 16 and stays there when snapped.
    const int px = GoodsFormPosToPixels(m, name, 16, 1000);
    EXPECT_EQ(px, m.horizontalAdvance(name.left(15)) + 2);
    EXPECT_EQ(GoodsPixelsToFormPos(m, name, px), 16);
    EXPECT_EQ(GoodsSnapFormPos(name, 16), 16);
    // Inside the third word: snapped to its start.
    EXPECT_EQ(GoodsSnapFormPos(name, GoodsPixelsToFormPos(m, name, m.horizontalAdvance(name.left(18)))), 16);
    // Beyond the name: length + 1, snapped to the last word; a one-word name to 0.
    EXPECT_EQ(GoodsPixelsToFormPos(m, name, 5000), name.size() + 1);
    EXPECT_EQ(GoodsSnapFormPos(name, int(name.size()) + 1), 28);
    EXPECT_EQ(GoodsSnapFormPos(QStringLiteral("Аспирин"), 8), 0);
    // Within the first two characters, or an empty name: 0; the pixels keep to the range.
    EXPECT_EQ(GoodsPixelsToFormPos(m, name, 3), 0);
    EXPECT_EQ(GoodsPixelsToFormPos(m, QString(), 50), 0);
    EXPECT_EQ(GoodsFormPosToPixels(m, name, 30, 40), 40);
    EXPECT_EQ(GoodsFormPosToPixels(m, name, 0, 40), 2);
}

TEST_F(GoodsCardTest, CardSavesThroughTheElementAndRefusesBadNumbers) {
    const int64_t id = Goods("Аспирин Кардио табл. 100мг №28");
    const int64_t storage = Int("select id from orgs where code = 'ST1'");
    Exec("update goods set formpos = 16 where id = " + QString::number(id));
    Tk5RefElementGoods el;
    el.SetStorageID(storage);
    el.SetIDInt(id);
    // First a VAT that is no number: the conversion error, the card stays open; then a good save.
    int round = 0;
    std::function<void(QWidget*)> act = [&](QWidget* w) {
        auto* card = qobject_cast<TEditGoodsForm*>(w);
        ASSERT_NE(card, nullptr);
        ++round;
        if (round == 1) {
            EXPECT_EQ(card->EditID->text(), QString::number(id));
            EXPECT_FALSE(card->LabNameStorage->text().isEmpty());
            EXPECT_TRUE(card->EditMinQuantityStorage->isEnabled());
            card->EditNDS->setEditText(QStringLiteral("1O"));
            OnNextModal(act, "TEditGoodsForm");
            card->BBOk->click();
            return;
        }
        EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("не является целым числом")));
        EXPECT_EQ(card->FormPos(), 16);  // "табл." of the name, through the laid-out card
        card->EditNDS->setEditText(QStringLiteral("10"));
        card->EditMaxProcent->setEditText(QStringLiteral("35"));
        card->EditMinQuantityStorage->setText(QStringLiteral("7"));
        card->EditMaxDiscount->setText(QStringLiteral("15"));
        card->EditEm->setText(QStringLiteral("0"));
        // A scanned code goes to the barcode on the producer's page.
        card->Pages->setCurrentIndex(0);
        card->activateWindow();
        QString scanned = QStringLiteral("4601234567890");
        card->BarCodeScanned(scanned);
        EXPECT_TRUE(scanned.isEmpty());
        EXPECT_EQ(card->EditBarcode->text(), "4601234567890");
        EXPECT_EQ(card->Pages->tabText(card->Pages->currentIndex()), "Производитель");
        card->BBOk->click();
    };
    OnNextModal(act, "TEditGoodsForm");
    EXPECT_TRUE(el.UpdateDialog());
    EXPECT_EQ(round, 2);
    const QString g = QString::number(id);
    EXPECT_EQ(Int("select maxpercent from goods where id = " + g), 35);
    EXPECT_EQ(Int("select maxdiscount from goods where id = " + g), -15);
    EXPECT_EQ(Int("select place_cap from goods where id = " + g), 1);
    EXPECT_EQ(Int("select formpos from goods where id = " + g), 16);
    EXPECT_EQ(Str("select barcode from goods where id = " + g), "4601234567890");
    EXPECT_EQ(Str("select code from goods where id = " + g), "0101003");
    EXPECT_EQ(Int("select min_quantity from goods_attributes where id_goods = " + g +
                  " and id_storage = " + QString::number(storage)),
              7);
}

TEST_F(GoodsCardTest, NewCodeCaseAidsAndScannerEntry) {
    auto* card = new TEditGoodsForm(nullptr);
    card->NewCode();
    EXPECT_EQ(card->EditCODE->text(), GetNextCodeGoods(QStringLiteral("AUTO"), 4));
    card->EditName->setText(QStringLiteral("АСПИРИН КАРДИО"));
    card->BtnToLower->click();
    EXPECT_EQ(card->EditName->text(), "Аспирин кардио");
    card->EditName->setText(QStringLiteral("CaXap"));
    card->SpeedButton11->click();
    EXPECT_EQ(card->EditName->text(), QStringLiteral("СаХар"));
    // A group without a code warns and asks again; then its code is taken.
    QList<int64_t> answers{Int("select first 1 id from goods_groups where code is null"),
                           Int("select id from goods_groups where code = '0101'")};
    TEditGoodsForm::ChooseGroup = [&](QWidget*) { return answers.isEmpty() ? int64_t(0) : answers.takeFirst(); };
    card->ChooseCodeGroup();
    EXPECT_EQ(card->EditCODE->text(), "0101");
    TEditGoodsForm::ChooseGroup = {};
    // The scanner driver's entry reaches the active window's receiver.
    card->show();
    card->activateWindow();
    QApplication::setActiveWindow(card);
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == card; }, 2000));
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("2000000000017")));
    EXPECT_EQ(card->EditBarcode->text(), "2000000000017");
    // The MNN list is read on the first drop-down only.
    Exec("update goods set mnn = 'Ацетилсалициловая кислота' where code = '0101003'");
    card->FillMNNList();
    const int n = card->EditMNN->count();
    EXPECT_GT(n, 0);
    card->FillMNNList();
    EXPECT_EQ(card->EditMNN->count(), n);
    delete card;
}

TEST_F(GoodsCardTest, ProducersFiltersAndTheParentChoice) {
    Exec("update producers set isparent = 1 where id = (select min(id) from producers)");
    const int64_t parent = Int("select min(id) from producers");
    const int64_t plain = Int("select max(id) from producers");
    ASSERT_NE(parent, plain);
    Tk5RefElementParentProducers parents;
    EXPECT_TRUE(parents.IsValidID(QString::number(parent)));
    EXPECT_FALSE(parents.IsValidID(QString::number(plain)));

    auto* f = OpenWindow<TK5RefProducersForm>("TK5RefProducersForm");
    const int all = f->Table()->RecordCount();
    f->CheckOnlyParent->setChecked(true);
    f->Open();
    EXPECT_EQ(f->Table()->RecordCount(), 1);
    // Typed country text: every country whose name contains it.
    f->CheckOnlyParent->setChecked(false);
    f->EditCountry->setText(QStringLiteral("ссия"));
    f->Open();
    EXPECT_LT(f->Table()->RecordCount(), all);
    const QString typed = f->GetFilterString();
    EXPECT_EQ(typed.split(QStringLiteral("\r\n")).value(3), "ссия");
    f->SetFilterString(QStringLiteral("\r\n-1\r\n\r\nгерм"));
    EXPECT_TRUE(f->CheckOnlyParent->isChecked());
    EXPECT_EQ(f->EditCountry->text(), "герм");
    f->SetFilterString(QStringLiteral("\r\nНЕТ\r\n\r\n"));
    EXPECT_FALSE(f->CheckOnlyParent->isChecked());
    EXPECT_EQ(NameToLower(QStringLiteral("ООО ФАРМА")), "Ооо фарма");
    f->close();
    delete f;
}

TEST_F(GoodsCardTest, BarcodeRowTakesAnInjectedScan) {
    auto* f = OpenWindow<Tk5RefProducerBarcodesForm>("Tk5RefProducerBarcodesForm");
    const int64_t goods = Goods("Аспирин Кардио табл. 100мг №28");
    OnNextModal(
        [&](QWidget* w) {
            auto* card = qobject_cast<TEditProducerBarcodesForm*>(w);
            ASSERT_NE(card, nullptr);
            GetElement(card->Control("ID_GOODS"))->SetIDInt(goods);
            EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4607000000999")));
            card->OkButton()->click();
        },
        "TEditProducerBarcodesForm");
    f->DoAdd();
    EXPECT_EQ(Int("select id_goods from producers_barcodes where barcode = '4607000000999'"), goods);
    EXPECT_TRUE(FibQueryValueDB("select nds from producers_barcodes where barcode = '4607000000999'", {}, DB()).IsNull());
    // The filter string: "{ID}=" picks the goods, other text filters by name.
    f->SetFilterString(QStringLiteral("\r\n{ID}=") + QString::number(goods) + QStringLiteral("\r\nbay"));
    EXPECT_EQ(GetElement(f->EditGoods)->IDInt(), goods);
    EXPECT_EQ(f->EditProducer->text(), "bay");
    EXPECT_EQ(f->GetFilterString(), QStringLiteral("\r\n{ID}=") + QString::number(goods) + QStringLiteral("\r\nbay"));
    f->EditProducer->clear();
    f->Open();
    EXPECT_GE(f->Table()->RecordCount(), 1);
    for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next())
        EXPECT_EQ(f->Table()->FieldByName("ID_GOODS")->AsLargeInt(), goods);
    f->close();
    delete f;
}
