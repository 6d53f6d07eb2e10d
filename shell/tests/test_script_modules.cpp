// The program's script module list: every plain function name is registered
// by one module only (the first registration wins, so a second one would be
// dead text in the editor's list or hide a function another module meant).
#include "ShellTestApp.h"
#include "scripting/Script.h"
#include "scripting/ScriptShellHooks.h"
#include "core/Exceptions.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QMap>
#include <memory>

TEST(ScriptModuleList, EachFunctionNameRegisteredOnce)
{
    EnsureShellApp();
    InstallProgramHooks();
    const auto modules = fsRTTIModules();
    ASSERT_FALSE(modules.empty());
    // Each module alone on a fresh script: its own registrations, duplicates
    // inside the module included.
    QMap<QString, QStringList> where;
    QStringList order;
    for (size_t i = 0; i < modules.size(); ++i) {
        const QString module = QStringLiteral("%1 (%2)").arg(modules[i].first).arg(i + 1);
        order << modules[i].first;
        TfsScript script;
        std::unique_ptr<TfsRTTIModule>(modules[i].second(&script));
        for (const TfsFunctionInfo& f : script.Functions()) where[f.Name.toUpper()] << module;
    }
    EXPECT_GT(where.size(), 250) << "the modules registered no functions";
    QStringList twice;
    for (auto it = where.cbegin(); it != where.cend(); ++it)
        if (it->size() > 1) twice << it.key() + QStringLiteral(": ") + it->join(QStringLiteral(", "));
    EXPECT_TRUE(twice.isEmpty()) << twice.join(u'\n').toStdString();
    // The function modules keep the order of their unit.
    const QStringList unit = {QStringLiteral("Tcallmethodclass"), QStringLiteral("TcallmethodclassVariants"),
                              QStringLiteral("TcallmethodclassStringUtils"), QStringLiteral("TcallmethodclassMath"),
                              QStringLiteral("TcallmethodclassMyDialogs"), QStringLiteral("TcallmethodclassFileUtils")};
    // Other units name their module class "Tcallmethodclass" too, and a test
    // run earlier may have registered one of them first: look for the run.
    bool found = false;
    for (qsizetype i = order.indexOf(unit[0]); i >= 0 && !found; i = order.indexOf(unit[0], i + 1))
        found = order.mid(i, unit.size()) == unit;
    EXPECT_TRUE(found) << order.join(u' ').toStdString();
}

// The scripts' certificate functions reach the program's certificate engine:
// a thumbprint that cannot be one gets the engine's own refusal.
TEST(ScriptModuleList, CertificateFunctionsReachTheCertificateEngine)
{
    EnsureShellApp();
    InstallProgramHooks();
    IScriptCertificateSigner* signer = ScriptCertificateSigner();
    ASSERT_NE(signer, nullptr);
    TScriptSignRequest r;
    r.Op = TScriptSignRequest::Certificate;
    r.ThumbPrint = QStringLiteral("AB");
    try {
        signer->Execute(r);
        FAIL() << "a two-digit thumbprint was taken";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Неверный отпечаток сертификата"))) << e.Message().toStdString();
    }
}
