// The register window on a small register: its filters, the filter string,
// the latest prices, the row editor's refusals and nulls, the import-type
// dialog's stored values and the copy of a barcode.
#include "refbooks/gui/tests/RefWindowTest.h"
#include "registries/ProducerReestr.h"
#include "registries/gui/ProducerReestrForms.h"

#include <QCheckBox>
#include <QClipboard>
#include <QRadioButton>

namespace {
class ProducerReestrWindowTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        InstallRefElementUi();
        RegisterProducerReestrRights();
        RegisterProducerReestrForms();
        // Two registrations of one barcode and pack (the later one twice), one of another pack, one other barcode.
        for (const char* v : {"(1, 'Аспирин', '4601111111111', 10, 5, '2020-01-01', 'ЛП-1', 'Ацетилсалициловая кислота')",
                              "(2, 'Аспирин', '4601111111111', 10, 6, '2021-01-01', 'ЛП-1', 'Ацетилсалициловая кислота')",
                              "(3, 'Аспирин', '4601111111111', 10, 7, '2021-01-01', 'ЛП-1', 'Ацетилсалициловая кислота')",
                              "(4, 'Аспирин', '4601111111111', 20, 9, '2019-01-01', 'ЛП-1', 'Ацетилсалициловая кислота')",
                              "(5, 'Нурофен', '5000158062511', 12, 80, '2021-05-01', 'ЛП-2', 'Ибупрофен')"})
            Exec(QStringLiteral("insert into registry_prices (id, name, barcode, place_cap, price, reg_date, reg_number, "
                                "mnn) values ") +
                 QString::fromUtf8(v));
    }

protected:
    Tk5RefProducerReestrForm* Open() { return OpenWindow<Tk5RefProducerReestrForm>("Tk5RefProducerReestrForm"); }
    static void Refresh(Tk5RefProducerReestrForm* F) {
        F->ActionRefresh->trigger();
        ASSERT_TRUE(WaitFor([&] { return !F->IsOpening(); }));
    }
};
}  // namespace

TEST_F(ProducerReestrWindowTest, FiltersAndTheFilterString) {
    std::unique_ptr<Tk5RefProducerReestrForm> f(Open());
    EXPECT_EQ(f->Table()->RecordCount(), 5);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Реестр цен ЖНВЛС"));
    struct Case {
        const char* Barcode;
        bool Like;
        const char* Mnn;
        bool LastOnly;
        int Rows;
    };
    const Case cases[] = {
        {"460", true, "", false, 4},   // contains 460
        {"460", false, "", false, 0},  // exactly 460
        {"   ", false, "", false, 5},  // blanks filter nothing
        {"", false, "ибупрофен", false, 1},
        // The latest date per barcode and pack: both rows of 2021 and the single one of pack 20.
        {"4601111111111", false, "", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Barcode);
        f->EditBarCode->setText(QString::fromUtf8(c.Barcode));
        f->CheckBarCodeLike->setChecked(c.Like);
        f->EditMNN->setText(QString::fromUtf8(c.Mnn));
        f->CheckLastPrices->setChecked(c.LastOnly);
        Refresh(f.get());
        EXPECT_EQ(f->Table()->RecordCount(), c.Rows);
    }
    // The five lines; line 5 from outside changes only the registration number.
    f->SetFilterString(QStringLiteral("асп\r\n460\r\nмнн\r\nпроизв\r\nЛП-1"));
    EXPECT_EQ(f->EditBarCode->text(), QStringLiteral("460"));
    EXPECT_EQ(f->EditProducer->text(), QStringLiteral("произв"));
    f->SetFilterStringNum(5, QStringLiteral("ЛП-2"));
    EXPECT_EQ(f->GetFilterString(), QStringLiteral("асп\r\n460\r\nмнн\r\nпроизв\r\nЛП-2"));
    // A barcode handed over as the invoices do it applies at once; no match is an empty list.
    f->SetFilterString(QString());
    f->CheckBarCodeLike->setChecked(false);
    f->CheckLastPrices->setChecked(false);
    const int reads = f->ReadCount();
    f->EditBarCode->setText(QStringLiteral("0000000000000"));
    emit f->EditBarCode->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > reads && !f->IsOpening(); }));
    EXPECT_EQ(f->Table()->RecordCount(), 0);
    g_alerts.clear();
    f->DoCopyBarcode();
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |Таблица не открыта или пуста")});
    f->EditBarCode->setText(QStringLiteral("5000158062511"));
    Refresh(f.get());
    g_alerts.clear();
    f->DoCopyBarcode();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("5000158062511"));
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |Штрихкод 5000158062511 сохранен в буфере обмена")});
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("PRICE"))->DisplayText(), QStringLiteral("80,00"));
    // The check boxes are kept for this kind of window.
    f->CheckMNNLike->setChecked(true);
    f.reset();
    std::unique_ptr<Tk5RefProducerReestrForm> again(Open());
    EXPECT_TRUE(again->CheckMNNLike->isChecked());
}

TEST_F(ProducerReestrWindowTest, EditorRefusesAndStoresNulls) {
    std::unique_ptr<Tk5RefProducerReestrForm> f(Open());
    f->EditBarCode->setText(QStringLiteral("5000158062511"));
    Refresh(f.get());
    ASSERT_EQ(f->Table()->RecordCount(), 1);
    // An empty name refuses first even with a zero price; then the zero price; then it saves.
    QStringList shown;
    int round = 0;
    std::function<void(QWidget*)> step = [&](QWidget* w) {
        auto* e = qobject_cast<TEditReestrCensForm*>(w);
        ASSERT_NE(e, nullptr);
        auto* name = qobject_cast<QLineEdit*>(e->Control(QStringLiteral("NAME")));
        auto* price = qobject_cast<QLineEdit*>(e->Control(QStringLiteral("PRICE")));
        auto* mnn = qobject_cast<QLineEdit*>(e->Control(QStringLiteral("MNN")));
        auto* cap = qobject_cast<QLineEdit*>(e->Control(QStringLiteral("PLACE_CAP")));
        if (round == 0) {
            EXPECT_EQ(cap->text(), QStringLiteral("12"));
            EXPECT_EQ(name->maxLength(), 300);
            name->clear();
            price->setText(QStringLiteral("0"));
        } else if (round == 1) {
            name->setText(QStringLiteral("Нурофен"));
        } else {
            price->setText(QStringLiteral("81,5"));
            mnn->clear();
            cap->clear();
        }
        ++round;
        if (round < 3) OnNextModal(step, "TEditReestrCensForm");
        e->accept();
    };
    OnNextModal(step, "TEditReestrCensForm");
    g_alerts.clear();
    f->DoUpdate();
    EXPECT_EQ(round, 3);
    ASSERT_EQ(g_alerts.size(), 2);
    EXPECT_TRUE(g_alerts[0].endsWith(QStringLiteral("|Не указан товар")));
    EXPECT_TRUE(g_alerts[1].endsWith(QStringLiteral("|Цена нулевая")));
    TFbTransaction tr(nullptr, DB());
    TFbQuery q(nullptr, &tr);
    q.StartTransaction = true;
    q.SetSQL(QStringLiteral("select price, mnn, place_cap from registry_prices where id = 5"));
    q.ExecQuery();
    EXPECT_DOUBLE_EQ(q.FieldValue(0).ToDouble(), 81.5);
    EXPECT_TRUE(q.FieldValue(1).IsNull());
    EXPECT_TRUE(q.FieldValue(2).IsNull());
    q.Close();
    tr.Commit();
    // With no register row current nothing can be saved.
    f->EditBarCode->setText(QStringLiteral("0000000000000"));
    Refresh(f.get());
    Tk5RefElementProducerReestr e;
    EXPECT_THROW(e.OnSetValues(nullptr, false), Exception);
}

TEST_F(ProducerReestrWindowTest, ImportDialogKeepsItsChoiceAfterCancel) {
    {
        TImportRegistryTypesForm d;
        d.show();
        d.EditScript->setText(QStringLiteral("load.pas"));
        EXPECT_EQ(d.Choice(), 0);
        d.Options[2]->setChecked(true);
        d.reject();
    }
    TImportRegistryTypesForm d;
    EXPECT_EQ(d.Choice(), 2);
    EXPECT_EQ(d.ScriptFileName(), QStringLiteral("load.pas"));
    EXPECT_TRUE(d.Options[4]->text().startsWith(QStringLiteral("Импорт с grls.rosminzdrav.ru")));
    // The three options that are switched off say so.
    std::unique_ptr<Tk5RefProducerReestrForm> f(Open());
    OnNextModal([](QWidget* w) {
        qobject_cast<TImportRegistryTypesForm*>(w)->Options[3]->setChecked(true);
        qobject_cast<QDialog*>(w)->accept();
    }, "TImportRegistryTypesForm");
    g_alerts.clear();
    f->DoImport();
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].endsWith(QStringLiteral("если интересует импорт из базы Медзаказа")));
}
