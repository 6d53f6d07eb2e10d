// The MDLP functions reach scripts: the mark codes with their var
// arguments, any letter case, the kinds of outgoing journals, and the
// functions that wait for the wait window's script class stay out.
#include "mdlp/MdlpScripts.h"
#include "scripting/Script.h"
#include "scripting/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

namespace {

QString RunMdlp(const QString& Text)
{
    RegisterMdlpScriptModule();
    TfsScript s;
    std::unique_ptr<TfsRTTIModule> module;
    for (const auto& [name, factory] : fsRTTIModules())
        if (name == "MDLPUtilsFSUnit") module.reset(factory(&s));
    EXPECT_TRUE(module);
    return RunText(s, Text);
}

TEST(MdlpScripts, MarkCodesWithVarArguments)
{
    const QString mark = QString("0104601234500210215NUROF0000001") + QChar(29) + "10NF2207" + QChar(29) + "17281231";
    EXPECT_EQ(RunMdlp("var g, s, b, e: string;\nbegin\n  if MDLPDecodeMarkMed('" + mark +
                  "', g, s, b, e) then write(g + '|' + s + '|' + b + '|' + e);\n"
                  "  write('/' + MDLPExtractSGTIN('" + mark + "'));\n"
                  "  write('/' + mdlpextractsscc('00146012345000000019'));\nend."),
              "04601234500210|5NUROF0000001|NF2207|281231/046012345002105NUROF0000001/146012345000000019");
    // Not a medicine code: false, the outputs emptied.
    EXPECT_EQ(RunMdlp("var g, s, b, e: string;\nbegin\n  g := 'x';\n  if not MDLPDecodeMarkMed('garbage', g, s, b, e) then write('no:' + g + s + b + e);\nend."),
              "no:");
    EXPECT_EQ(RunMdlp("begin\n  write(IntToStr(Ord(odtCash)));\nend."), "1");
}

TEST(MdlpScripts, UnknownAndWaitingFunctionsAreNotThere)
{
    EXPECT_TRUE(RunMdlp("begin\n  MDLPNoSuchThing;\nend.").startsWith("COMPILE ")) << RunMdlp("begin MDLPNoSuchThing; end.").toStdString();
    // The wait window has no script class yet: these are not registered.
    ASSERT_EQ(MdlpScriptWaitDeclarations().size(), 18);
    for (const char* f : {"MDLPOutcome416", "MDLPOutcome431Auto", "MDLPGetTicket1", "MDLPUnpack912"})
        EXPECT_TRUE(RunMdlp(QString("begin\n  %1;\nend.").arg(f)).startsWith("COMPILE ")) << f;
}

}  // namespace
