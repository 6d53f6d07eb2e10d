// The MDLP functions reach scripts: the mark codes with their var
// arguments, any letter case, the kinds of outgoing journals, every
// declaration with the wait window and streams, the service's errors
// reaching the script unchanged.
#include "mdlp/MdlpScripts.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

namespace {

QString RunMdlp(const QString& Text)
{
    RegisterMdlpScriptModule();
    TfsScript s;
    // As in the program: the core modules (the wait window, streams) first.
    AddCoreScriptModules(&s);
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

TEST(MdlpScripts, EveryFunctionCompilesAndAnUnknownOneDoesNot)
{
    EXPECT_TRUE(RunMdlp("begin\n  MDLPNoSuchThing;\nend.").startsWith("COMPILE ")) << RunMdlp("begin MDLPNoSuchThing; end.").toStdString();
    // Every declaration with its defaults, var arguments, wait window and
    // stream compiles; without a database each call raises the method's own
    // error, which reaches the script unchanged.
    const QString vars = "var w: TMyWait; m: TMemoryStream; c, t, e, x, b: integer; s: string;\nbegin\n  w := nil;\n"
                         "  m := TMemoryStream.Create;\n  try\n";
    const QString tail = "\n  except\n    write(ExceptionMessage);\n  end;\n  m.Free;\nend.";
    for (const char* call : {"MDLPOutcome416(1, true, true, true, false, 0, b)", "MDLPOutcome416(1, true, true, true, false, 0, b, Now, w)",
                             "MDLPOutcome701In(1, true, true, true, false)", "MDLPOutcome701Out(1, true, true, true, false, true, 0, w)",
                             "MDLPOutcome252(1, 'причина')", "MDLPOutcome431(1, true, true, true, true, false)",
                             "MDLPOutcome415(1, true, true, true, false)", "MDLPOutcome417(1, true, true, true, false, Now)",
                             "MDLPOutcome416Auto(0, c, t, e, x)", "mdlpoutcome431auto(0, c, t, e, x)",
                             "MDLPOutcome431Auto(0, c, t, e, x, false, w)", "MDLPOutcome701OutAuto(0, true, c, t, e, x)",
                             "MDLPOutcome701InAuto(0, c, t, e, x, w)", "MDLPOutcome702Auto(0, Now, c, t, e)",
                             "MDLPOutcome251(1, 'причина')", "MDLPUnpack912(0, '146012345000000019', true)",
                             "s := MDLPGetDocument(0, 'doc-1')", "MDLPGetDocument1(0, 'doc-1', m, w, 10)",
                             "s := MDLPGetTicket(0, 'doc-1', nil, 0, true)", "MDLPGetTicket1(0, 'doc-1', m)"})
        EXPECT_EQ(RunMdlp(vars + "    " + call + ";" + tail), "Нет подключения к базе данных") << call;
}

}  // namespace
