/*
 * Tests of how the command line is read into log-on values, switches and script names, and of how
 * it is written to the start log with passwords masked. The parse helper adds a program path and
 * builds a TAppParamStr, whose accessors are compared with the expected values. Tests that read or
 * write files run in the temporary program folder of AppFolderTest. The mask tests compare the
 * text of MaskedCommandLine, partly against the password the parser itself finds. The last test
 * covers the access right check, a setting shared by the process.
 */
#include "core/AnsiCodec.h"
#include "core/CommandLine.h"
#include "startup_fixture.h"

#include <QFile>

namespace {
// The first entry of the list is the program's own path, as in argv, so the arguments under test
// start at the second one.
TAppParamStr parse(QStringList args)
{
    args.prepend(QStringLiteral("/opt/app/orvcash"));
    return TAppParamStr(args);
}
}  // namespace

using CommandLineTest = AppFolderTest;

TEST_F(CommandLineTest, LogOnValuesInBothFormsKeepTheirCase)
{
    // A value follows its switch as the next argument or after "=". Single quotes around a value
    // are removed. In the last case "stray" has no switch and is ignored, and the empty argument
    // after -USER is passed over, so u1 becomes the user.
    const struct {
        QStringList args;
        QString server, database, user, password;
    } cases[] = {
        {{"-SRV", "myhost", "-DB", "c:\\base.fdb", "-U", "admin", "-P", "SeCret"}, "myhost", "c:\\base.fdb", "admin", "SeCret"},
        {{"/S=MyHost", "/D=c:\\Base.fdb", "/USERNAME=Admin", "/PASS=SeCret"}, "MyHost", "c:\\Base.fdb", "Admin", "SeCret"},
        {{"-server", "'quoted host'", "-password=pa ss"}, "quoted host", "", "", "pa ss"},
        {{"stray", "-USER", "", "u1"}, "", "", "u1", ""},
    };
    for (const auto& c : cases) {
        const TAppParamStr p = parse(c.args);
        EXPECT_EQ(p.Server(), c.server) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.Database(), c.database);
        EXPECT_EQ(p.UserName(), c.user);
        EXPECT_EQ(p.Password(), c.password);
    }
}

TEST_F(CommandLineTest, SwitchesAndScripts)
{
    const TAppParamStr flags = parse({"/AUTO", "/EXIT"});
    EXPECT_TRUE(flags.Auto());
    EXPECT_TRUE(flags.HasExit());
    EXPECT_FALSE(flags.NoSave());
    // A switch without a value is listed with a single space as its value, one switch to a line.
    EXPECT_EQ(flags.GetAllParams(), QStringLiteral("AUTO= \r\nEXIT= \r\n"));

    // Positions count from zero: -SCRIPT fills 0 and -SC2 fills 1. A position that holds nothing
    // gives an empty string, not an error.
    const TAppParamStr s = parse({"-SCRIPT=a.fs", "-SC2", "b.fs", "-SCRIPTLOG=x.log"});
    EXPECT_EQ(s.MainScript(0), QStringLiteral("a.fs"));
    EXPECT_EQ(s.MainScript(1), QStringLiteral("b.fs"));
    EXPECT_EQ(s.MainScript(2), QString());
    EXPECT_EQ(s.MainScriptByNUMBER(2), QString());
    EXPECT_EQ(s.MainScriptByNUMBER(0), QStringLiteral("a.fs"));
    EXPECT_EQ(s.MainScriptLog(), QStringLiteral("x.log"));

    // Only a switch names a script: without "-" or "/" the argument is a
    // value, and with no switch waiting for one it is ignored.
    const TAppParamStr bare = parse({"SCRIPT=Проба печати.qrsa", "-SC=b.fs"});
    EXPECT_EQ(bare.MainScript(0), QStringLiteral("b.fs"));
    EXPECT_EQ(bare.MainScript(1), QString());

    // -SCRIPT and -SC fill the same position, so the later one replaces the first: b.fs is at 0
    // and nothing is at 1.
    const TAppParamStr one = parse({"-SCRIPT=a.fs", "-SC", "b.fs"});
    EXPECT_EQ(one.MainScript(0), QStringLiteral("b.fs"));
    EXPECT_EQ(one.MainScript(1), QString());
    EXPECT_EQ(one.Values(QStringLiteral("custom")), QString());
}

TEST_F(CommandLineTest, UserFileBesideTheProgram)
{
    QFile f(root() + QStringLiteral("user.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first line is the user, the second the password; the line ends must not become part of
    // either value.
    f.write("kassir\r\nPwd1\r\n");
    f.close();
    // A bare file name is looked for in the program folder, not in the current directory.
    const TAppParamStr p = parse({"-UF", "user.txt"});
    EXPECT_EQ(p.UserName(), QStringLiteral("kassir"));
    EXPECT_EQ(p.Password(), QStringLiteral("Pwd1"));
    // A missing file gives an empty password and no error. Below, a password given after the file
    // replaces the one read from it.
    EXPECT_EQ(parse({"-USERFILE", "missing.txt"}).Password(), QString());
    EXPECT_EQ(parse({"-USERFILE", "user.txt", "-PASSWORD", "other"}).Password(), QStringLiteral("other"));
}

TEST_F(CommandLineTest, StartLogMasksPasswords)
{
    // Both calls write to the same file under the program folder; the exit line must be added
    // after the start line, not replace it.
    WriteStartLog({"/opt/app/orvcash", "-U", "admin", "-P", "Secret1", "-AUTO"});
    WriteExitLog();
    QFile f(root() + QStringLiteral("logs/StartExit.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("  Старт с командной строкой: /opt/app/orvcash -U admin -P *** -AUTO \r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("  Выход \r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Secret1")));
}

TEST(CommandLineMask, PasswordsNeverReachTheStartLog)
{
    // The three ways of giving a password are mixed with other switches. "s 3" contains a space
    // and is still replaced whole, so no quotes appear around the mask.
    const QString line = MaskedCommandLine(
        {"/opt/app", "-U", "admin", "-P", "s1", "/PASSWORD=s2", "-pass", "s 3", "-SRV", "host"});
    EXPECT_EQ(line, QStringLiteral("/opt/app -U admin -P *** /PASSWORD=*** -pass *** -SRV host"));
    EXPECT_FALSE(line.contains(QStringLiteral("s1")));
}

// Every spelling the parser takes as the password is masked: both read the
// line through the same recogniser.
TEST(CommandLineMask, EverySpellingThePasswordIsReadInIsMasked)
{
    // An empty argument or a lone "-" after the switch does not end the wait for a value: it is
    // printed as it is and the argument after it is masked. An argument with a space in it is
    // printed in double quotes, mask included.
    const struct {
        QStringList args;
        const char* masked;
    } cases[] = {
        {{"-password=Lower1"}, "-password=***"},
        {{"-Password", "Mixed2"}, "-Password ***"},
        {{"/p=Short3"}, "/p=***"},
        {{"-pAsS", "", "Gap4"}, "-pAsS \"\" ***"},
        {{"-P", "-", "Dash5"}, "-P - ***"},
        {{"-password =Spaced6"}, "\"-password =***\""},
        {{"-U", "admin", "/PASSWORD=Up7", "-AUTO"}, "-U admin /PASSWORD=*** -AUTO"},
    };
    for (const auto& c : cases) {
        QStringList args = c.args;
        args.prepend(QStringLiteral("/opt/app"));
        const QString password = TAppParamStr(args).Password();
        // Shows that the parser does take this spelling as a password. The check also guards the
        // last one in the loop, because any string contains the empty string.
        ASSERT_FALSE(password.isEmpty()) << c.masked;
        const QString line = MaskedCommandLine(args);
        EXPECT_EQ(line, QStringLiteral("/opt/app ") + QString::fromUtf8(c.masked));
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    }
}

TEST(AccessRights, RefusedUntilACheckIsInstalled)
{
    // Relies on no check being installed yet, which is why the test takes its own away at the end.
    EXPECT_FALSE(CheckAccessRight(QStringLiteral("TznShellForm")));
    SetAccessRightCheck([](const QString& key) { return key == QLatin1String("TznShellForm"); });
    EXPECT_TRUE(CheckAccessRight(QStringLiteral("TznShellForm")));
    EXPECT_FALSE(CheckAccessRight(QStringLiteral("other")));
    SetAccessRightCheck({});
}
