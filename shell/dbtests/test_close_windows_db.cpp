// Closing windows never drops unsaved work: "Окна → Закрыть все окна", the
// main window's close and logging off ("Подключиться к другой базе, сменить
// пользователя") ask every document window holding changes, an incoming
// invoice whose save another workstation's save refused among them; a window
// kept open ("Отменить") stops the closing, the program and the log-off.
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class CloseWindowsTest : public TDemoMenuTest {
public:
    using TDemoMenuTest::Main;

protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    QString User() const override { return QStringLiteral("ADMIN"); }
    static int64_t Value(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }

    // A document window of the main menu with an unsaved change.
    struct TKind {
        const char* Name;
        std::function<QWidget*(CloseWindowsTest&)> Open;
    };
    static std::vector<TKind> Kinds()
    {
        return {
            {"incoming invoice, its save refused",
             [](CloseWindowsTest& t) -> QWidget* {
                 auto* f = dynamic_cast<TInInvoiceForm*>(t.Main->ExecuteAction(QStringLiteral("ActionInInvoice")));
                 if (!f) return nullptr;
                 const int64_t id = Value(QStringLiteral("select max(id) from in_invoices"));
                 f->SetActiveID(id);
                 if (!f->Doc().TaThis.Active()) return nullptr;
                 // "Сохранить" pressed after another workstation saved the invoice: the save is refused
                 // and the window holds what was not written, though none of its fields marked a change.
                 DB()->ExecuteImmediate(QStringLiteral("update in_invoices set number_doc_orgs = 'другое место' where id = %1").arg(id));
                 EXPECT_FALSE(f->SaveInvoice());
                 return f;
             }},
            {"outgoing invoice, its save refused",
             [](CloseWindowsTest& t) -> QWidget* {
                 auto* f = dynamic_cast<TOutInvoiceForm*>(t.Main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
                 if (!f) return nullptr;
                 const int64_t id = Value(QStringLiteral("select max(id) from out_invoices"));
                 f->SetActiveID(id);
                 if (!f->IsOpened()) return nullptr;
                 DB()->ExecuteImmediate(QStringLiteral("update out_invoices set info_org = 'другое место' where id = %1").arg(id));
                 EXPECT_FALSE(f->SaveInvoice());
                 return f;
             }},
        };
    }
    // Answers every question of the save with Answer (1 "Да", 2 "Нет", 5 "Отменить") and keeps its text.
    void answerWith(int Answer)
    {
        asked.clear();
        timer = std::make_unique<QTimer>();
        timer->setInterval(5);
        QObject::connect(timer.get(), &QTimer::timeout, [this, Answer] {
            if (auto* c = qobject_cast<TConfirmForm1*>(QApplication::activeModalWidget())) {
                asked << c->LabelText->text();
                c->done(Answer);
            }
        });
        timer->start();
    }
    QStringList asked;
    std::unique_ptr<QTimer> timer;
};
}  // namespace

TEST_F(CloseWindowsTest, EveryDocumentWindowWithChangesIsAskedAndCanStayOpen)
{
    const QString question = QStringLiteral("Сохранить изменения в накладной?");
    const struct {
        const char* Way;
        std::function<bool(CloseWindowsTest&)> Close;  // true when the closing went on to its end
    } ways[] = {
        {"Окна → Закрыть все окна",
         [](CloseWindowsTest& t) {
             t.Main->ExecuteAction(QStringLiteral("ActionCloseAll"));
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             for (QMdiSubWindow* s : t.Main->findChildren<QMdiSubWindow*>())
                 if (s->isVisible()) return false;
             return true;
         }},
        {"the main window's close",
         [](CloseWindowsTest& t) {
             t.Main->ConfirmExit = false;
             return t.Main->close();
         }},
        {"logging off", [](CloseWindowsTest& t) {
             bool loggedOn = false;
             SetLoginDialogRunner([&](TUserLogon&) {
                 loggedOn = true;
                 return false;  // the log-on dialog cancelled
             });
             t.Main->ExecuteAction(QStringLiteral("ActionReconnect"));
             SetLoginDialogRunner({});
             return loggedOn;
         }},
    };
    Main->show();
    for (const auto& kind : Kinds())
        for (const auto& way : ways) {
            const std::string at = std::string(kind.Name) + ", " + way.Way;
            QPointer<QWidget> w = kind.Open(*this);
            ASSERT_NE(w, nullptr) << at;
            // "Отменить": the window stays with its change, and so does what was closing.
            answerWith(5);
            EXPECT_FALSE(way.Close(*this)) << at;
            EXPECT_EQ(asked, QStringList{question}) << at;
            EXPECT_FALSE(w.isNull()) << at;
            if (w) EXPECT_TRUE(w->isVisible()) << at;
            // "Нет": the change is dropped on purpose and the window goes.
            answerWith(2);
            way.Close(*this);
            EXPECT_EQ(asked, QStringList{question}) << at;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(w.isNull() || !w->isVisible()) << at;
            timer.reset();
            Main->show();
        }
}
