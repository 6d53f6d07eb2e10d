#pragma once
// The incoming invoice window on the demo shop: an offscreen application,
// windows with scripted answers and a user holding every right but the
// denied ones.
#include "core/Currency.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"
#include "docs_in/gui/InInvoiceForm.h"

#include <QApplication>

class InInvoiceFormTest : public InInvoiceDemoTest {
public:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "docs_in_gui_db_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qApp) new QApplication(argc, argv);
        InInvoiceDemoTest::SetUpTestSuite();
        RegisterInInvoiceForms();
    }

protected:
    // A window with the scripted prompt and a user holding every right but the denied ones.
    TInInvoiceForm* NewForm()
    {
        auto* f = new TInInvoiceForm(nullptr, dm()->UIBDB(), dm()->FIni());
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->SetPrompt(&prompt);
        TInInvoiceUser u;
        u.GetAccess = [this](const QString& k) { return !denied.contains(k); };
        u.IsAdmin = [] { return true; };
        u.ID = [] { return int64_t(1); };
        f->SetUser(u);
        f->AskCode = [this](QString& c) {
            c = typed;
            return true;
        };
        f->AskSaveChanges = [this](const QString& t) {
            prompt.Questions << t;
            return saveAnswer;
        };
        f->SetIDStorage(Storage());
        f->show();
        return f;
    }
    // Adds the goods of that code to the open invoice with a quantity text and
    // a purchase price, posted.
    void AddRow(TInInvoiceForm* Form, const char* Code, const char* Quantity, double Price)
    {
        Form->SetIDGoods(Goods(Code));
        TDataSet& ds = Form->Doc().TaThis;
        ds.Edit();
        ds.FieldByName(QStringLiteral("QUANTITY_STRING"))->SetAsString(QString::fromLatin1(Quantity));
        ds.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(Price));
        Form->Doc().PostRow();
    }
    bool Alerted(const QString& Text) const
    {
        for (const QString& a : prompt.Alerts)
            if (a.contains(Text)) return true;
        return false;
    }
    QString typed;
    int saveAnswer = 2;
};
