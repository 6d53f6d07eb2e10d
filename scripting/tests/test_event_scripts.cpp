// The till's hook-script holders: compiled once, kept until a reset; a
// failure is raised at each use and a mended script is picked up.
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include <QMap>
#include <gtest/gtest.h>

namespace {

// A catalogue that counts the reads of each script.
class CountingCatalogue : public IScriptFileSource {
public:
    QMap<QString, QString> files;
    QMap<QString, int> reads;
    bool DBFileExists(const QString& name) override { return files.contains(name.toLower()); }
    QStringList DBFileToStrings(const QString& name) override
    {
        ++reads[name.toLower()];
        return files.value(name.toLower()).split(u'\n');
    }
};

class EventScriptsTest : public ::testing::Test {
protected:
    CountingCatalogue cat;
    QMap<TEventScript, QString> names;
    void SetUp() override
    {
        SetScriptFileSource(&cat);
        for (int i = 0; i < EventScriptCount; ++i) {
            const auto k = TEventScript(i);
            SetEventScriptNameSource(k, [this, k] { return names.value(k); });
        }
    }
    void TearDown() override
    {
        ResetAllEventScripts();
        for (int i = 0; i < EventScriptCount; ++i) SetEventScriptNameSource(TEventScript(i), {});
        SetScriptFileSource(nullptr);
    }
    static QString failure(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
};

}  // namespace

TEST_F(EventScriptsTest, CompiledOnceKeptUntilReset)
{
    cat.files[QStringLiteral("scripts\\after.pas")] = QStringLiteral("var n: Integer; begin n := n + 1; end.");
    names[TEventScript::RTLAfterSave] = QStringLiteral("after.pas");
    // Two receipts: one read and compile; globals keep their values between runs.
    for (int receipt = 0; receipt < 2; ++receipt) {
        TMyFastScript* s = GetRTLAfterSaveScript();
        s->Execute();
    }
    EXPECT_EQ(cat.reads.value(QStringLiteral("scripts\\after.pas")), 1);
    EXPECT_EQ(GetRTLAfterSaveScript()->GetVariable(QStringLiteral("n")).ToInt(), 2);
    // A changed setting counts only after the reset.
    cat.files[QStringLiteral("scripts\\other.pas")] = QStringLiteral("var m: Integer; begin m := 7; end.");
    names[TEventScript::RTLAfterSave] = QStringLiteral("other.pas");
    EXPECT_TRUE(GetRTLAfterSaveScript()->Find(QStringLiteral("n")));
    ResetRTLAfterSaveScript();
    EXPECT_FALSE(EventScriptLoaded(TEventScript::RTLAfterSave));
    EXPECT_TRUE(GetRTLAfterSaveScript()->Find(QStringLiteral("m")));

    // The card terminal's main block runs once, when the script is loaded.
    cat.files[QStringLiteral("scripts\\card.pas")] =
        QStringLiteral("var inits: Integer; function RTLCC_Execute: Integer; begin Result := inits; end; begin inits := inits + 1; end.");
    names[TEventScript::CreditCard] = QStringLiteral("card.pas");
    EXPECT_EQ(GetCreditCardScript()->Evaluate(QStringLiteral("RTLCC_Execute")).ToInt(), 1);
    EXPECT_EQ(GetCreditCardScript()->Evaluate(QStringLiteral("RTLCC_Execute")).ToInt(), 1);

    // The end of the run frees all of them.
    int loaded = 0;
    for (int i = 0; i < EventScriptCount; ++i) loaded += EventScriptLoaded(TEventScript(i));
    EXPECT_EQ(loaded, 2);
    ResetAllEventScripts();
    for (int i = 0; i < EventScriptCount; ++i) EXPECT_FALSE(EventScriptLoaded(TEventScript(i)));
}

TEST_F(EventScriptsTest, AFailedLoadIsReportedAtEachUseAndAMendedScriptIsTaken)
{
    names[TEventScript::RosnScancodeReceiver] = QStringLiteral("scan.pas");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(failure([] { GetRosnScancodeReceiverEventScript(); }), QStringLiteral("Скрипт scan.pas не найден."));
    cat.files[QStringLiteral("scripts\\scan.pas")] = QStringLiteral("begin SCANCODE := ; end.");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(failure([] { GetRosnScancodeReceiverEventScript(); }).startsWith(QStringLiteral("Ошибка : "))) << i;
    EXPECT_FALSE(EventScriptLoaded(TEventScript::RosnScancodeReceiver));
    cat.files[QStringLiteral("scripts\\scan.pas")] = QStringLiteral("var SCANCODE: string; begin SCANCODE := SCANCODE + '!'; end.");
    TMyFastScript* s = GetRosnScancodeReceiverEventScript();
    s->SetVariable(QStringLiteral("SCANCODE"), QStringLiteral("string"), Variant(QStringLiteral("460")));
    s->Execute();
    EXPECT_EQ(s->GetVariable(QStringLiteral("SCANCODE")).ToString(), QStringLiteral("460!"));
    // The coupon holder with an empty setting: the loader's not-found error.
    EXPECT_EQ(failure([] { GetDiscountCouponsPrintScript(); }), QStringLiteral("Скрипт  не найден."));
}
