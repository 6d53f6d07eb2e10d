/*
 * Prints the receipt window's receipt and a client's payment through PrintCash, and asks the
 * cashier what to do about a bank cheque left from an earlier attempt. Both paths fill a
 * TCashPrintEnv with the current user and a ConfirmCheque callback that runs the dialog modally
 * and returns the pressed button's code. CashFormPrintCash works on the window's own model, while
 * the payment printer builds a temporary one and reports failure by an exception.
 * RegisterCashPrinting has to run before the payment window can reach that printer.
 */
#include "cash/gui/CashPrintForms.h"

#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "cash/gui/CashForm.h"
#include "cash/gui/CashPayDialogs.h"
#include "core/Wait.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TConfirmCreditCardChequeStringForm::TConfirmCreditCardChequeStringForm(QWidget* Parent, const QString& Cheque, bool SumChanged)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("ConfirmCreditCardChequeStringForm"));
    setWindowTitle(QStringLiteral("Внимание! Вы пытаетесь продублировать оплату чека в терминале оплаты!"));
    auto* l = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Во время предыдущей попытки сохранения чека была проведена его оплата, но не была "
                                           "завершена печать чека в ККМ и его сохранение в базе данных! Возможные варианты действий:"),
                            this);
    text->setWordWrap(true);
    l->addWidget(text);
    MemoChequeString = new QPlainTextEdit(Cheque, this);
    MemoChequeString->setReadOnly(true);
    l->addWidget(MemoChequeString);
    LabWARNING = new QLabel(QStringLiteral("Сумма чека изменилась, сохранение с данным банковским чеком невозможно!"), this);
    LabWARNING->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    LabWARNING->setVisible(SumChanged);
    l->addWidget(LabWARNING);
    // done(result) closes the dialog and makes exec() return that number, which ConfirmCheque
    // hands on to PrintCash. The codes are therefore a contract with the printing code. Esc gives
    // QDialog::Rejected, 0, which no button uses.
    const auto button = [this, l](const char* caption, int result) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        l->addWidget(b);
        return b;
    };
    Btn1 = button("Распечатать этот банковский чек и продолжить", 101);
    Btn2 = button("Пропустить печать этого чека и продолжить", 102);
    Btn3 = button("Запросить заново деньги у покупателя и продолжить", 103);
    Btn4 = button("Распечатать банковский чек на принтере чеков и выйти (остановить пока печать и сохранение в базе)", 104);
    BtnCancel = button("СТОП!", 2);
    Btn1->setDefault(true);
    Btn1->setEnabled(!SumChanged);
    Btn2->setEnabled(!SumChanged);
}

bool CashFormPrintCash(TCashForm* F, bool IsReturn)
{
    TCashModel& m = F->Model();
    TCashPrintEnv env;
    env.IsReturn = IsReturn;
    env.User = TCashUser{CurrentUser().UserName, CurrentUser().ID()};
    env.ConfirmCheque = [F](const QString& cheque, bool changed) {
        TConfirmCreditCardChequeStringForm f(F, cheque, changed);
        return f.exec();
    };
    // PrintCash reads the model, not the window, so the typed text has to be moved there first.
    if (F->EditAddInfo)
        m.AddInfo = F->EditAddInfo->text();
    // Declared outside the if so that the wait window stays up during PrintCash and goes when the
    // function returns.
    std::unique_ptr<TMyWait> wait;
    if (!m.CashAutonomous)
        wait = std::make_unique<TMyWait>(QStringLiteral("Идет печать чека"));
    const TCashPrintResult r = PrintCash(m, env);
    // Printing may change AddInfo in the model; the edit is rewritten only on a difference.
    if (F->EditAddInfo && F->EditAddInfo->text() != m.AddInfo)
        F->EditAddInfo->setText(m.AddInfo);
    return r.Result;
}

void RegisterCashPrinting()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A client's payment prints as a prepayment receipt of one row on a
    // receipt of its own; the caller commits the payment only after it.
    SetCashAddMoneyPrinter([](TCashForm* Owner, int64_t PayReason, Currency Sum) {
        TCashModel& owner = Owner->Model();
        // The payment gets a model of its own on the owner's database, settings and dialogs, so
        // its row never enters the receipt open in the window.
        TCashModel m(owner.DB(), owner.Ini(), owner.Local(), owner.Dialogs());
        m.SessionFolder = owner.SessionFolder;
        m.SessionName = owner.SessionName + QStringLiteral("_prepay");
        m.StopRestoreCashSession = true;
        m.FIsPrepayment = true;
        m.HasRight = owner.HasRight;
        m.OpenNaklad();
        m.CurrStorage = owner.CurrStorage;
        m.CashAutonomous = owner.CashAutonomous;
        m.CardsAutonomous = owner.CardsAutonomous;
        TMyDBIniFile* ini = owner.Ini();
        // The payment reason picks the payment kind: BN gives cbBeznal, BN1 gives cbKredit, and
        // Default leaves the kind set by OpenNaklad. Another reason, or no settings at all, stops
        // here before anything is printed.
        if (ini && PayReason == ini->GetDocReasonFor(QStringLiteral("BN")))
            m.ActionDiskontExecute(cbBeznal);
        else if (ini && PayReason == ini->GetDocReasonFor(QStringLiteral("BN1")))
            m.ActionDiskontExecute(cbKredit);
        else if (!ini || PayReason != ini->GetDocReasonFor(QStringLiteral("Default")))
            throw Exception(QStringLiteral("Неправильно указана форма оплаты. Обратитесь в техподдержку за уточнениями."));
        TClientDataSet& t = m.TaThis;
        m.DisableBeforePost();
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetValue(Variant(int64_t(1)));
        t.FieldByName(QStringLiteral("CODE"))->SetValue(QStringLiteral("---"));
        // Quantity 1/1 makes the row total equal the price: a payment of 500 prints as one row of
        // 500.
        t.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(int64_t(1)));
        t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(Variant(1));
        t.FieldByName(QStringLiteral("PRICE"))->SetValue(Sum);
        t.FieldByName(QStringLiteral("PRICE_OUT"))->SetValue(Sum);
        t.Post();
        m.EnableBeforePost();
        TCashPrintEnv env;
        env.User = TCashUser{CurrentUser().UserName, CurrentUser().ID()};
        env.ConfirmCheque = [Owner](const QString& cheque, bool changed) {
            TConfirmCreditCardChequeStringForm f(Owner, cheque, changed);
            return f.exec();
        };
        const TCashPrintResult r = PrintCash(m, env);
        m.CloseNaklad();
        // The exception keeps a caller from going on to its commit when PrintCash returned a false
        // Result.
        if (!r.Result)
            throw Exception(QStringLiteral("Чек не напечатан, оплата не сохранена"));
    });
}
