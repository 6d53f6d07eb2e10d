// The registry windows offscreen against the stub: three codes of which the
// registry knows two, the box opened from a row, our box with its packs, the
// checks of the code field, the scanner; and the three MDLP questions with
// their defaults.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "core/ClientDataSet.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/XmlTextView.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/gui/MdlpDialogs.h"
#include "mdlp/gui/MdlpQueryForms.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kBox = "146012345000000026";

QString ownSgtin(int N) { return "04601234500210" + QString("5NUROF%1").arg(N, 7, 10, QChar('0')); }

template <class T>
QList<T*> Windows()
{
    QList<T*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && !t->testAttribute(Qt::WA_WState_Hidden)) out << t;
    return out;
}

class MdlpQueryFormsTest : public mdlpdb::MdlpDbTest {
protected:
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        Control("registry", "");
        SetMdlpQuerySource(DB(), client.get());
    }
    void TearDown() override
    {
        QList<QPointer<QWidget>> open;
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<TMDLPQueryFormBase*>(w)) open << w;
        for (const QPointer<QWidget>& w : open) delete w.data();
        SetMdlpQuerySource(nullptr, nullptr);
        MdlpDbTest::TearDown();
    }
};

TEST_F(MdlpQueryFormsTest, SgtinWindowAndTheBoxOfARow)
{
    TMDLPQuerySGTINPublicForm* f = ShowMDLPQuerySGTINPublic(
        ownSgtin(1) + " | " + ownSgtin(2) + "|04601234500211" + ownSgtin(3).mid(14), 100000000001);
    EXPECT_EQ(f->windowTitle(), "Поиск SGTIN в МДЛП по общедоступному реестру");
    EXPECT_EQ(f->OrgID(), 100000000001);
    EXPECT_EQ(f->CDS()->RecordCount(), 2);
    EXPECT_FALSE(f->MemoFailed->isHidden());
    EXPECT_EQ(f->MemoFailed->toPlainText(), "Не найдены SGTIN:  04601234500211" + ownSgtin(3).mid(14));
    EXPECT_TRUE(f->MemoData->text().contains("\"entries\""));
    EXPECT_EQ(f->Grid->Columns().ColumnByFieldName("STATUS_TEXT")->Title.Caption, "Статус|Расшифровка");

    // A scanned code replaces the field; the query waits for the user.
    const int asked = transport->Count("public/sgtins-by-list");
    QString code = ownSgtin(4);
    f->Scanner->OnBarCode(code);
    EXPECT_EQ(f->EditCode->text(), ownSgtin(4));
    EXPECT_EQ(transport->Count("public/sgtins-by-list"), asked);
    f->EditCode->setText("  ");
    f->RunQuery();
    EXPECT_EQ(transport->Count("public/sgtins-by-list"), asked);

    // "Поиск SSCC в общедоступом реестре" from the first row.
    f->CDS()->First();
    f->SearchSSCCPublic();
    const QList<TMDLPQuerySSCCPublicForm*> boxes = Windows<TMDLPQuerySSCCPublicForm>();
    ASSERT_EQ(boxes.size(), 1);
    TMDLPQuerySSCCPublicForm* b = boxes[0];
    EXPECT_EQ(b->EditCode->text(), kBox);
    EXPECT_EQ(b->OrgID(), 100000000001);
    EXPECT_EQ(b->CDSParent()->RecordCount(), 2);
    EXPECT_EQ(b->CDS()->RecordCount(), 9);
    // From a pack of the box, its SGTIN window.
    ASSERT_TRUE(b->CDS()->Locate("SGTIN", Variant(ownSgtin(1))));
    b->SearchSGTINPublic();
    EXPECT_EQ(Windows<TMDLPQuerySGTINPublicForm>().size(), 2);
}

TEST_F(MdlpQueryFormsTest, OwnBoxWindowTakesTheFieldAsTyped)
{
    Control("registry", R"({"own_total": 10, "packs": {"146012345000000026": 5}})");
    auto* f = new TMDLPQuerySSCCForm;
    f->show();
    EXPECT_EQ(f->windowTitle(), "Реестр наших SSCC в МДЛП");
    const int before = transport->Requests.size();
    f->EditCode->setText(kBox + " ");
    f->RunQuery();
    EXPECT_EQ(transport->Requests.size(), before);  // refused: 19 characters
    EXPECT_FALSE(f->CDSSGTIN()->Active());
    f->EditCode->setText(kBox);
    f->RunQuery();
    EXPECT_EQ(f->CDSParent()->RecordCount(), 1);
    EXPECT_EQ(f->CDSSSCC()->RecordCount(), 1);
    EXPECT_EQ(f->CDSSGTIN()->RecordCount(), 5);
    EXPECT_EQ(f->GridSGTIN->Columns().ColumnByFieldName("PACKING_ID")->Title.Caption, "Упаковщик|ID");
    // A box the service does not know: empty grids, no error.
    f->EditCode->setText("146012345000000099");
    f->RunQuery();
    EXPECT_EQ(f->CDSSGTIN()->RecordCount(), 0);
    EXPECT_EQ(f->CDSParent()->RecordCount(), 0);

    // The public window counts the trimmed code.
    auto* p = new TMDLPQuerySSCCPublicForm;
    p->EditCode->setText(kBox + " ");
    p->RunQuery();
    EXPECT_EQ(p->CDS()->RecordCount(), 7);  // the box, the inner box and five packs
    delete p;
}

TEST_F(MdlpQueryFormsTest, DialogDefaults)
{
    TConfirmMDLPWithdrawalForm w;
    EXPECT_EQ(w.windowTitle(), "Подтвердите списание в МДЛП");
    EXPECT_EQ(w.ComboBox->count(), 22);
    EXPECT_EQ(w.GetCurrWithdrawalType(), "23");
    w.ComboBox->setCurrentIndex(-1);
    w.BtnOkClick();
    EXPECT_EQ(w.result(), QDialog::Rejected);  // stays open with the warning
    w.ComboBox->setCurrentIndex(0);
    w.BtnOkClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.GetCurrWithdrawalType(), "6");

    int16_t type = 5;
    TDateTime dt = 46000.5;
    TQuery702TypeAndODTForm q(type, dt, false);
    EXPECT_FALSE(q.EditDate->isEnabled());
    EXPECT_EQ(q.ComboBox->currentIndex(), 0);
    q.ComboBox->setCurrentIndex(2);
    q.Apply(type, dt);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(dt, 46000.5);
    TQuery702TypeAndODTForm q2(2, 46000.25, true);
    EXPECT_TRUE(q2.EditDate->isEnabled());
    EXPECT_EQ(q2.ComboBox->currentIndex(), 1);
    q2.EditTime->setTime(QTime(12, 0));
    q2.Apply(type, dt);
    EXPECT_EQ(type, 2);
    EXPECT_DOUBLE_EQ(dt, 46000.5);

    // The fifth reason reads as the fourth and answers "5"; through the modal call.
    QString reason;
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TMDLPQueryWithdrawalReasonForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Label->text(), "Укажите причину вывода(ввода) из оборота");
        EXPECT_EQ(d->ComboBox->count(), 16);
        EXPECT_EQ(d->ComboBox->itemText(3), d->ComboBox->itemText(4));
        d->ComboBox->setCurrentIndex(4);
        d->BtnOk->click();
    });
    EXPECT_TRUE(QueryMDLPWithdrawalReason(reason));
    EXPECT_EQ(reason, "5");
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(QueryMDLPWithdrawalReason(reason, "Причина возврата"));
    EXPECT_EQ(reason, "");
}

}  // namespace
