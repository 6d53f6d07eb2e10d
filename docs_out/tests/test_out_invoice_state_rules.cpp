// The choices of the invoice's state-system commands: which MDLP document a
// reason and its parties send, the refusals, the remark of a GIS MT answer,
// the request batches, the EGAIS document kind and the act's missing line.
#include "core/StringList.h"
#include "docs_out/OutInvoiceStateServices.h"

#include <gtest/gtest.h>

// Each case changes a few facts of one base sale and expects a single document kind. Several cases
// also set a fact of a later rule, so swapping two rules in the chooser makes them fail.
TEST(OutInvoiceStateRules, MdlpReasonDispatchFirstMatchWins)
{
    using K = TOutMdlpKind;
    // A sale to a registered buyer that takes direct acceptance.
    TOutMdlpFacts sale;
    // With a buyer set and send type 0 the base already leads to scheme 415, which is why the
    // "direct acceptance" case changes nothing. Other values of the send type, -1 and 1, end in
    // NotImplemented.
    sale.BuyerSet = true;
    sale.BuyerSentType = 0;
    struct Case {
        const char* name;
        // Receives the copy of the base sale and changes only the facts the case is about.
        std::function<void(TOutMdlpFacts&)> set;
        K kind;
        const char* question;  // or the warning
    };
    // The order shown is registrar, withdrawal, sale without a till, unregistered place,
    // destruction, direct acceptance. For example, the withdrawal case also sets
    // WithdrawalWithoutKkt, and the case after it also sets Destruction; in both the earlier rule
    // wins. A registrar that is not active stops with a warning and does not fall through to
    // withdrawal.
    const Case cases[] = {
        {"registrar without the workstation's", [](TOutMdlpFacts& f) { f.RR = true; f.WithdrawalType = 10; }, K::RRNotConfigured,
         "Регистратор выбытия не настроен на данном рабочем месте."},
        {"registrar before withdrawal", [](TOutMdlpFacts& f) { f.RR = f.RRActive = true; f.WithdrawalType = 10; }, K::RR,
         "Отправить данные по маркам в регистратор выбытия?"},
        {"withdrawal", [](TOutMdlpFacts& f) { f.WithdrawalType = 10; f.WithdrawalTypeName = "10: Выборочный контроль"; f.WithdrawalWithoutKkt = true; },
         K::Withdrawal552, "Отправить данные по маркам в МДЛП как списание с типом: 10: Выборочный контроль ?"},
        {"sale without a till", [](TOutMdlpFacts& f) { f.WithdrawalWithoutKkt = true; f.Destruction = true; }, K::WithoutKkt512,
         "Отправить данные по маркам в МДЛП как продажу мимо ККТ?"},
        {"unregistered consignee", [](TOutMdlpFacts& f) { f.ConsigneeSet = f.ConsigneeNotRegistered = true; f.Destruction = true; },
         K::Unregistered441, "Отправить данные по маркам в МДЛП для незарегистрированного места деятельности: ?"},
        {"unregistered buyer without consignee", [](TOutMdlpFacts& f) { f.BuyerNotRegistered = true; }, K::Unregistered441,
         "Отправить данные по маркам в МДЛП для незарегистрированного места деятельности: ?"},
        {"registered consignee hides the unregistered buyer",
         [](TOutMdlpFacts& f) { f.ConsigneeSet = true; f.BuyerNotRegistered = true; }, K::Direct415,
         "Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?"},
        {"destruction", [](TOutMdlpFacts& f) { f.Destruction = true; }, K::Destruction541,
         "Отправить данные по маркам в МДЛП на уничтожение (схема 541)?"},
        {"direct acceptance", [](TOutMdlpFacts&) {}, K::Direct415, "Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?"},
        {"return", [](TOutMdlpFacts& f) { f.ReturnOrTransfer = true; }, K::NotImplemented,
         "Для данного типа накладных взаимодействие с МДЛП пока не реализовано."},
        {"buyer's send type unset", [](TOutMdlpFacts& f) { f.BuyerSentType = -1; }, K::NotImplemented,
         "Для данного типа накладных взаимодействие с МДЛП пока не реализовано."},
        {"buyer's send type 1", [](TOutMdlpFacts& f) { f.BuyerSentType = 1; }, K::NotImplemented,
         "Для данного типа накладных взаимодействие с МДЛП пока не реализовано."},
        {"no buyer", [](TOutMdlpFacts& f) { f.BuyerSet = false; }, K::NotImplemented,
         "Для данного типа накладных взаимодействие с МДЛП пока не реализовано."},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps the facts of one case from leaking into the next.
        TOutMdlpFacts f = sale;
        c.set(f);
        const TOutMdlpChoice r = ChooseOutMdlpExchange(f);
        EXPECT_EQ(r.Kind, c.kind) << c.name;
        // A choice either warns or asks, never both. The two warning kinds leave Question empty
        // and set a header; the other kinds must bring a question and a text to show while
        // waiting.
        const bool warns = c.kind == K::RRNotConfigured || c.kind == K::NotImplemented;
        EXPECT_EQ(warns ? r.Warning : r.Question, QString::fromUtf8(c.question)) << c.name;
        EXPECT_EQ(warns, r.Question.isEmpty()) << c.name;
        if (warns) EXPECT_EQ(r.WarningHeader, "Обратитесь в техподдержку");
        else EXPECT_FALSE(r.WaitText.isEmpty()) << c.name;
    }
    TOutMdlpFacts f = sale;
    EXPECT_EQ(ChooseOutMdlpExchange(f).WaitText, "Идет отправка данных прямым акцептом (415) в МДЛП");
}

TEST(OutInvoiceStateRules, MdlpRefusalsInOrder)
{
    // The arguments of this first call would justify any of the four refusals, and the unsaved
    // state wins. Each following call removes one obstacle and uncovers the next: not open, empty,
    // no marks. An empty string means that the operation may go on.
    EXPECT_EQ(OutMdlpRefusal(true, false, false, 0), "Перед проведением операции необходимо сохранить накладную");
    EXPECT_EQ(OutMdlpRefusal(false, false, false, 0), "Накладная не открыта");
    EXPECT_EQ(OutMdlpRefusal(false, true, false, 0), "Накладная пуста");
    EXPECT_EQ(OutMdlpRefusal(false, true, true, 0), "Нет марок в накладной");
    EXPECT_EQ(OutMdlpRefusal(false, true, true, 3), "");
}

TEST(OutInvoiceStateRules, GisMTRemarkReadsOnlyPresentValues)
{
    // A fixed present moment keeps the expiry checks independent of the day the test runs: 1
    // December 2026 is past, 1 January 2027 is ahead.
    const TDateTime now = EncodeDate(2026, 12, 15);
    // Turns plain "key=value" lines into the list the function reads and asks for mark 1, so keys
    // begin with "mark1.". The error texts come from a stub that repeats the code, which shows
    // that code 3 reached the lookup.
    auto remark = [now](const QStringList& Lines) {
        TStringList l;
        for (const QString& s : Lines) l.Add(s);
        return GisMTMarkRemark(l, 1, now, [](int Code) { return "текст " + QString::number(Code); });
    };
    // Nothing known: no remark (a missing key is not a "no").
    EXPECT_EQ(remark({}), "");
    // Keys are present here, but with values that raise no objection. Error code 0 and a message
    // of two quotes count as no error and no message, and the cis value alone adds nothing to the
    // remark.
    EXPECT_EQ(remark({"mark1.cis=\"010460\"", "mark1.found=true", "mark1.valid=true", "mark1.verified=true", "mark1.sold=false",
                      "mark1.isowner=true", "mark1.isblocked=false", "mark1.errorcode=0", "mark1.message=\"\""}),
              "");
    // Answers of another mark do not count.
    EXPECT_EQ(remark({"mark0.found=false", "mark0.sold=true"}), "");
    // Every remark in the table's order.
    EXPECT_EQ(remark({"mark1.errorcode=3", "mark1.message=\"Нет связи\"", "mark1.isblocked=true",
                      "mark1.expiredate=\"2026-12-01T00:00:00.000Z\"", "mark1.found=false", "mark1.valid=false",
                      "mark1.verified=false", "mark1.sold=true", "mark1.isowner=false"}),
              " : Ошибка проверки: 3: текст 3, Сообщение об ошибке: Нет связи, Продажа заблокирована, Просрочено:  срок годности: "
              "2026-12-01T00:00:00.000Z, Код не найден в базе данных, Структура не валидная, Проверка крипто-подписи завершилась "
              "с ошибкой, Товар выведен из оборота, Товар НЕ принадлежит нам");
    // JSON texts are decoded with their escapes.
    EXPECT_EQ(remark({"mark1.message=\"строка\\u0020два\""}), "Сообщение об ошибке: строка два");
    // A date ahead, or one that does not read, is no remark.
    EXPECT_EQ(remark({"mark1.expiredate=\"2027-01-01T00:00:00Z\""}), "");
    EXPECT_EQ(remark({"mark1.expiredate=\"скоро\""}), "");
}

TEST(OutInvoiceStateRules, GisMTBatchesOfAHundred)
{
    QStringList codes;
    // 250 codes fill two batches of 100 and leave 50, so both the full and the partial batch are
    // covered. Each code is its own index, which makes its place easy to check.
    for (int i = 0; i < 250; ++i) codes << QString::number(i);
    const QList<QStringList> b = GisMTBatches(codes);
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0].size(), 100);
    EXPECT_EQ(b[1].size(), 100);
    EXPECT_EQ(b[2].size(), 50);
    // Code 200 opening the third batch shows that order is kept and that no code is lost or
    // repeated at the borders.
    EXPECT_EQ(b[2].first(), "200");
    // No codes means no batches, not one empty batch, so a loop over the result sends no request.
    EXPECT_TRUE(GisMTBatches({}).isEmpty());
}

TEST(OutInvoiceStateRules, EgaisKindQuestionAndMissingLine)
{
    using K = TOutEgaisKind;
    // The first argument decides before the text does: 2 is a return and 1 a waybill, even though
    // a write-off basis is given.
    EXPECT_EQ(ChooseOutEgaisKind(2, "Пересортица"), K::ReturnWayBill);
    EXPECT_EQ(ChooseOutEgaisKind(1, "Пересортица"), K::WayBill);
    // With 0 the text decides. A basis made of spaces counts as empty and gives a waybill; only a
    // real text turns the document into a write-off act.
    EXPECT_EQ(ChooseOutEgaisKind(0, " "), K::WayBill);
    EXPECT_EQ(ChooseOutEgaisKind(0, "Пересортица"), K::ActWriteOff);
    // Only the question about the act quotes the basis. The other two questions are fixed texts,
    // so an empty basis does no harm there.
    EXPECT_EQ(OutEgaisQuestion(K::ActWriteOff, "Пересортица"), "Вы хотите отправить в ЕГАИС акт списания с основанием: Пересортица?");
    EXPECT_EQ(OutEgaisQuestion(K::WayBill, ""), "Вы хотите отправить в ЕГАИС накладную контрагенту?");
    EXPECT_EQ(OutEgaisQuestion(K::ReturnWayBill, ""), "Вы хотите отправить в ЕГАИС возвратную накладную поставщику?");
    TOutEgaisActRow r;
    r.IdPrimary = 3;
    r.Goods = 17;
    r.CodeGoods = "0301001";
    r.Code = "0150320000001";
    // The row has its goods and alcohol codes but no BRegID yet, and that alone keeps it
    // incomplete.
    EXPECT_FALSE(r.Complete());
    // The line names the row and quotes both codes, so an empty one is visible as "". The two
    // spaces after the bracket belong to the expected text.
    EXPECT_EQ(OutEgaisMissingLine(r), "3, код: 17 (0301001),  алк.код: \"0150320000001\", BREGID: \"\"");
    r.BRegID = "FB-0001";
    EXPECT_TRUE(r.Complete());
}
