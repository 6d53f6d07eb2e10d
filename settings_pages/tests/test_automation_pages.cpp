// The automation pages offscreen on a suite database: what each page stores
// and where the clients read it, the inverted EGAIS flag, the status checks
// of the ESM and offline modules with their questions, the counter reset by
// an administrator and by a cashier, the database variables, the 7-Zip
// guard, and the watched folders (a legacy file taken over, bad actions,
// a file that cannot be written), read back by outside tools.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/gui/ParamsGrid.h"
#include "datamodule/AdminTools.h"
#include "datamodule/AutoScanDirs.h"
#include "datamodule/DbVarsAccess.h"
#include "exchange/gui/CheckMailParamsForm.h"
#include "mdlp/MdlpRegistrar.h"
#include "refbooks/gui/ComboEdit.h"
#include "gridviews/TreeViewHelper.h"
#include "marking/GisMTCash.h"
#include "settings/MyDBIniFile.h"
#include "settings/SettingsCatalog.h"
#include "settings_pages/AutomationPages.h"
#include "settings_pages/SettingsPages.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTimer>
#include <map>

namespace {
// Fixture of the automation page tests. Each test starts with an empty table INI and with the
// pages' question and message dialogs replaced by lambdas, so no window waits for a user. A test
// fills answers, clicks a button of a page, then compares questions, messages and the stores with
// what it expects.
class AutomationPagesTest : public RefWindowTestBase {
protected:
    // The base set-up runs first because the lines after it already use the database connection
    // and the data module.
    void SetUp() override {
        RefWindowTestBase::SetUp();
        SetAppFileName(m_dir.filePath(QStringLiteral("orvcash")));
        Exec("delete from ini");
        // The rows were deleted by plain SQL, which the cache of table INI does not notice;
        // without emptying it a page could still show values of the deleted rows.
        Shared().ClearCash();
        // The reset has to come before the two assignments below, otherwise it would drop them
        // again. Services not assigned here keep what the reset gives them.
        ResetAutomationPagesServices();
        TAutomationPagesServices& s = AutomationPagesServices();
        // Answers are used up from the front, one per question, and an empty list means no. With
        // {true, false} the first question gets yes, the second no, and a third one no as well, so
        // a question a test did not foresee is declined and still appears in questions.
        s.Confirm = [this](const QString& Q) {
            questions << Q;
            return answers.isEmpty() ? false : answers.takeFirst();
        };
        // Stored as caption, bar, text, so one string comparison checks both the title and the
        // wording.
        s.Message = [this](const QString& Text, const QString& Caption) { messages << Caption + u'|' + Text; };
    }
    void TearDown() override {
        // The services and the restart handler outlive a test, while the lambdas in them capture
        // this fixture and local variables of the test body. They are dropped here before anything
        // could call them with those objects gone.
        ResetAutomationPagesServices();
        SetAutoScanRestartHandler({});
        SetAppFileName(QString());
        RefWindowTestBase::TearDown();
    }
    // The settings of the whole database, read through a cache. m_ini is the other store, the
    // workstation's own file. Tests empty this cache before reading back, so that the value comes
    // from the table and not from memory.
    static TMyDBIniFile& Shared() { return *DM()->Ini(); }
    // Each call builds a new page that the caller owns. A second page built after a save is how
    // the tests check that a stored value is also read back. In a form like Page<T>().get() the
    // page lives only to the end of that statement, so a widget taken from it must not be kept.
    template <class T>
    static std::unique_ptr<T> Page() {
        std::unique_ptr<T> p(new T);
        return p;
    }
    // Finds a widget by class and object name together. The names are plain strings, so renaming a
    // widget on a page shows up only when the tests run, as a failure that prints the missing
    // name.
    template <class W>
    static W* C(QWidget* Page, const char* Name) {
        W* w = Page->findChild<W*>(QString::fromLatin1(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    // Reads the row by SQL and so goes past the cache of Shared(). Section and key are looked up
    // in upper case, the way the table holds them: "egais" is searched as "EGAIS". Callers may
    // therefore write them in any case.
    static QString IniValue(const char* Section, const char* Ident) {
        return FibQueryValueDB(QStringLiteral("select fvalue from ini where fsection = :s and ident = :i"),
                               {Variant(QString::fromLatin1(Section).toUpper()), Variant(QString::fromLatin1(Ident).toUpper())},
                               DB())
            .ToString();
    }
    // isql-fb's "section/ident=value" lines of table INI (our attachments
    // closed meanwhile); empty when isql-fb is not at hand.
    std::map<QString, QString> IniByIsql() {
        std::map<QString, QString> r;
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // The empty map covers two situations, no isql-fb on this machine and a run against a test
        // server. The caller takes it as the sign to read the table through its own connection.
        if (isql.isEmpty() || TestServer::Enabled()) return r;
        QFile f(m_dir.filePath(QStringLiteral("q.sql")));
        f.open(QIODevice::WriteOnly);
        f.write("set heading off;\nselect trim(fsection) || '/' || trim(ident) || '=' || coalesce(fvalue, '') from ini;\n");
        f.close();
        // The data module lets go first, then the connection itself; after isql-fb has ended they
        // come back in the reverse order. The rest of the test needs both again.
        dm->Disconnect();
        DB()->Close();
        TTestProcess p;
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), f.fileName(),
                       Database()->Path()});
        p.waitForFinished(60000);
        DB()->Open();
        dm->Connect(false);
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QString t = line.trimmed();
            // Only the first equals sign separates key and value: "A/B=x=y" gives key "A/B" and
            // value "x=y". Lines without such a sign, such as blank ones, are not rows and are
            // passed over.
            if (t.contains(u'=')) r[t.section(u'=', 0, 0)] = t.section(u'=', 1);
        }
        return r;
    }
    QStringList questions, messages;
    QList<bool> answers;
};
}  // namespace

// The folder of the operator's MDLP schemas: a local setting of the MDLP
// page, empty by default (nothing validated), kept under "mdlp"/"XsdFolder".
TEST_F(AutomationPagesTest, MdlpSchemaFolderIsALocalSettingOfTheMdlpPage) {
    auto page = Page<TParamsFrameAUTOMarks>();
    auto* edit = C<QLineEdit>(page.get(), "EditMDLPXsdFolder");
    EXPECT_EQ(edit->text(), QString());
    edit->setText(QStringLiteral("/srv/mdlp-xsd/"));
    page->Save();
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    m_ini->UpdateFile();
    EXPECT_EQ(m_ini->ReadString("mdlp", "XsdFolder", {}), QStringLiteral("/srv/mdlp-xsd/"));
    // A page built after the save must show the same folder, which proves that loading and saving
    // use the same key. The trailing slash stays as typed.
    EXPECT_EQ(Page<TParamsFrameAUTOMarks>()->findChild<QLineEdit*>(QStringLiteral("EditMDLPXsdFolder"))->text(),
              QStringLiteral("/srv/mdlp-xsd/"));
}

// The permissive mode, its servers and offline module: the shared keys as
// the Part names them (read by isql-fb), the local ones, trimmed addresses
// and the account enciphered in the shared table.
TEST_F(AutomationPagesTest, PermissiveModePagesWriteTheKeysTheTillReads) {
    auto online = Page<TParamsFrameAUTOMarksGisMTOnline>();
    EXPECT_EQ(C<QComboBox>(online.get(), "EditGISMT_CHECKMethod")->currentIndex(), 0);
    C<QComboBox>(online.get(), "EditGISMT_CHECKMethod")->setCurrentIndex(1);
    EXPECT_EQ(C<QComboBox>(online.get(), "EditGISMT_CHECKMethod")->currentText(), QStringLiteral("Предупреждения (хинты)"));
    C<QCheckBox>(online.get(), "EditGismtCheckMarksAfterSelect")->setChecked(true);
    C<QCheckBox>(online.get(), "EditGisMTCheckMarksAfterSelectDelOnError")->setChecked(true);
    C<QLineEdit>(online.get(), "EditGisMT_ESMAddress")->setText("http://127.0.0.1:5995");
    // This default is not edited, yet the save writes it too: the row ESMERRORSTIMEOUT is expected
    // to hold 5 further down.
    EXPECT_EQ(C<QLineEdit>(online.get(), "EditESMErrorsTimeout")->text(), QStringLiteral("5"));
    C<QCheckBox>(online.get(), "CheckESMBlockOn203")->setChecked(true);
    online->Save();

    auto servers = Page<TParamsFrameAUTOMarksGisMTESM>();
    EXPECT_EQ(C<QLineEdit>(servers.get(), "EditRefreshServersInterval")->text(), QStringLiteral("24"));
    EXPECT_EQ(C<QLineEdit>(servers.get(), "EditGisMTAutobanInterval")->text(), QStringLiteral("60"));
    C<QLineEdit>(servers.get(), "EditRefreshServersInterval")->setText("12");
    C<QLineEdit>(servers.get(), "EditGisMTAutobanInterval")->setText("30");
    C<QCheckBox>(servers.get(), "EditGisMTCheckServersOnStart")->setChecked(true);
    servers->Save();

    auto offline = Page<TParamsFrameAUTOMarksGismtOffline>();
    auto* account = C<QLineEdit>(offline.get(), "EditGisMTOfflineLoginAndPassword");
    EXPECT_EQ(account->echoMode(), QLineEdit::Password);
    // The spaces around the address and the account are there to be removed by the save. The
    // getters and the table rows below are compared with the text without them.
    C<QLineEdit>(offline.get(), "EditGisMTOfflineAddress")->setText("  http://127.0.0.1:8080  ");
    account->setText(" kassa:s3cret ");
    C<QLineEdit>(offline.get(), "EditGisMTMaxServersToOffline")->setText("3");
    offline->Save();

    auto engine = Page<TParamsFrameAUTOMarksGisMT>();
    C<QComboBox>(engine.get(), "EditHTTPEngineType")->setCurrentIndex(2);
    engine->Save();
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();

    // From here on the values are read the way the clients read them. The cache goes first, so the
    // getters must find what the four pages really put into the table.
    Shared().ClearCash();
    EXPECT_EQ(Shared().GISMT_CHECK_METHOD(), 1);
    EXPECT_EQ(TGisMTCashUtils::GetESMAddress(), QStringLiteral("http://127.0.0.1:5995"));
    EXPECT_EQ(TGisMTCashUtils::GetOfflineAddress(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(TGisMTCashUtils::GetOfflineLoginAndPassword(), QStringLiteral("kassa:s3cret"));
    EXPECT_EQ(TGisMTCashUtils::GetRefreshServersInterval(), 12);
    EXPECT_EQ(TGisMTCashUtils::GetAutobanInterval(), 30);
    EXPECT_EQ(TGisMTCashUtils::GetOfflineMaxServers(), 3);
    EXPECT_EQ(TGisMTCashUtils::GetHttpEngineType(), 2);
    m_ini->UpdateFile();
    EXPECT_EQ(m_ini->ReadString("HTTP_GISMT", "EngineType", {}), QStringLiteral("2"));
    EXPECT_EQ(m_ini->ReadString("HTTPAlt", "ESMAddress", {}), QStringLiteral("http://127.0.0.1:5995"));

    // Table INI as an outside reader sees it: the Part's sections and keys.
    std::map<QString, QString> rows = IniByIsql();
    // Both ways fill the same map with "SECTION/KEY" entries, so the checks below do not depend on
    // which one was used. Trimming makes the keys match those printed by isql-fb.
    if (rows.empty()) {  // no isql-fb: the same through our own connection
        TClientDataSet q;
        FibReadQueryDB(&q, QStringLiteral("select fsection, ident, fvalue from ini"), {}, DB());
        for (q.First(); !q.Eof(); q.Next())
            rows[q.Fields(0)->AsString().trimmed() + u'/' + q.Fields(1)->AsString().trimmed()] = q.Fields(2)->AsString();
    }
    EXPECT_EQ(rows["GISMT/CHECK_METHOD"], QStringLiteral("1"));
    EXPECT_EQ(rows["HTTPALT/CHECKMARKSAFTERSELECT"], QStringLiteral("1"));
    EXPECT_EQ(rows["HTTPALT/CHECKMARKSAFTERSELECTDELONERROR"], QStringLiteral("1"));
    EXPECT_EQ(rows["HTTPALT/ESMBLOCKON203"], QStringLiteral("1"));
    EXPECT_EQ(rows["HTTPALT/ESMERRORSTIMEOUT"], QStringLiteral("5"));
    // The key names belong to the stored format. The 12 and 30 typed above must arrive under
    // exactly these two names.
    EXPECT_EQ(rows["HTTPALT/REFRESHSERVERSINTERVAL2"], QStringLiteral("12"));
    EXPECT_EQ(rows["HTTPALT/AUTOBANINTERVALNAME"], QStringLiteral("30"));
    EXPECT_EQ(rows["HTTPALT/CHECKHOSTSONSTART"], QStringLiteral("1"));
    EXPECT_EQ(rows["HTTPALT/OFFLINEADDRESS"], QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(rows["HTTPALT/OFFLINEMAXSERVERS"], QStringLiteral("3"));
    const QString stored = rows["HTTPALT/OFFLINELOGINANDPASSWORD"];
    // The three checks need each other: an empty value would also pass as one without the
    // password, and an unreadable one would pass both. Only deciphering it back to the typed
    // account shows that the till can use it.
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(DecipherStoredSecret(stored), QStringLiteral("kassa:s3cret"));
    // count() looks without adding anything, whereas the square brackets used above would create
    // an empty entry and could not tell a missing row from an empty value.
    EXPECT_EQ(rows.count("HTTPALT/ESMADDRESS"), 0u);  // the ESM address is the workstation's own
}

// An account an older version stored in clear is shown as it is and goes
// back enciphered with the save.
TEST_F(AutomationPagesTest, OfflineAccountStoredInClearIsTakenOverEnciphered) {
    // Written as a plain string through the store itself, not through the page, so that the table
    // holds the account unenciphered before the page opens.
    Shared().WriteString("HTTPAlt", "OfflineLoginAndPassword", "old:pass");
    Shared().ClearCash();
    auto offline = Page<TParamsFrameAUTOMarksGismtOffline>();
    EXPECT_EQ(C<QLineEdit>(offline.get(), "EditGisMTOfflineLoginAndPassword")->text(), QStringLiteral("old:pass"));
    // Nothing is typed before the save; loading and saving alone must turn the clear value into an
    // enciphered one.
    offline->Save();
    const QString stored = IniValue("HTTPAlt", "OfflineLoginAndPassword");
    // The clear form has a colon between login and password, so its absence shows that the row was
    // rewritten. Deciphering then gives the old account unchanged.
    EXPECT_FALSE(stored.contains(u':'));
    EXPECT_EQ(DecipherStoredSecret(stored), QStringLiteral("old:pass"));
}

// "Проверка статуса": the save question, then the ESM answer; "method not
// allowed" offers version 2, then version 1; the window shows the last answer.
TEST_F(AutomationPagesTest, EsmStatusFallsBackToOlderVersionsOnlyWhenAccepted) {
    // One run of the button. Answers are given in the order of the questions, Replies maps a
    // version to the text the module returns, with 0 for the current version, and Asked lists the
    // versions that must be requested, in order. Saved tells whether the first answer lets the
    // page be stored.
    struct Case {
        const char* Name;
        QList<bool> Answers;  // save?, version 2?, version 1?
        std::map<int, QString> Replies;
        QList<int> Asked;
        QString Shown;
        bool Saved;
    };
    const QString na = QStringLiteral("Ошибка: 405 Method Not Allowed");
    // In "down to version 1" the answers no, yes, yes mean: do not save, try version 2, try
    // version 1, hence requests 0, 2, 1. The second reply there is in lower case and without the
    // number 405, so the refusal has to be recognised by its words in either case. "no module"
    // shows that a different error leads to no further request.
    const std::vector<Case> cases{
        {"current answers", {true}, {{0, "{\"status\":\"ready\"}"}}, {0}, "{\"status\":\"ready\"}", true},
        {"both declined", {false, false}, {{0, na}}, {0}, na, false},
        {"version 2 answers", {false, true}, {{0, na}, {2, "v2 ok"}}, {0, 2}, "v2 ok", false},
        {"down to version 1", {false, true, true}, {{0, na}, {2, "method not allowed"}, {1, "v1 ok"}}, {0, 2, 1}, "v1 ok", false},
        {"no module", {false}, {{0, "Ошибка: Connection refused"}}, {0}, "Ошибка: Connection refused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec("delete from ini");
        Shared().ClearCash();
        QList<int> asked;
        // Records the order of the requests. at() throws for a version that has no reply in the
        // case, so an extra request cannot pass unnoticed.
        AutomationPagesServices().ESMInfo = [&](int Version) {
            asked << Version;
            return c.Replies.at(Version);
        };
        auto page = Page<TParamsFrameAUTOMarksGisMTOnline>();
        // Any value other than the default 0 would do. After the click a stored 3 means the page
        // was saved and 0 means it was not, which is what the last check of the loop reads.
        C<QComboBox>(page.get(), "EditGISMT_CHECKMethod")->setCurrentIndex(3);
        answers = c.Answers;
        questions.clear();
        messages.clear();
        page->ButtonESMInfo->click();
        EXPECT_EQ(questions.value(0), QStringLiteral("Сохранить все настройки перед процедурой проверки?"));
        // Only the end of the question is compared, with its two carriage returns before the offer
        // of version 2.
        if (c.Asked.size() > 1) EXPECT_TRUE(questions.value(1).endsWith(QStringLiteral("\r\rПроверить версией 2?")));
        EXPECT_EQ(asked, c.Asked);
        // One message in total, whatever number of versions was tried: the intermediate refusals
        // appear in questions and not as messages of their own.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Проверка ПИОТ|Ответ: ") + c.Shown});
        Shared().ClearCash();
        EXPECT_EQ(Shared().GISMT_CHECK_METHOD(), c.Saved ? 3 : 0);
    }
}

// The offline module: initialisation only after both questions; the status
// check runs whether or not the page was saved first.
TEST_F(AutomationPagesTest, OfflineModuleButtonsAskFirst) {
    int inits = 0, statuses = 0;
    AutomationPagesServices().OfflineInit = [&] { ++inits; };
    AutomationPagesServices().OfflineStatus = [&] { ++statuses; };
    auto page = Page<TParamsFrameAUTOMarksGismtOffline>();
    C<QLineEdit>(page.get(), "EditGisMTOfflineAddress")->setText(" http://127.0.0.1:9 ");
    // Yes to saving and no to the initialisation. The two decisions are independent: the address
    // must be in the table, trimmed, although the module was not initialised.
    answers = {true, false};
    page->Button13->click();
    EXPECT_EQ(inits, 0);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0], QStringLiteral("Сохранить все настройки перед процедурой инициализации?"));
    EXPECT_EQ(questions[1], QStringLiteral("Инициализация модуля приведет к обнулению всех баз, на обновление которых "
                                           "потребуется время.\n\nВЫ уверены?"));
    EXPECT_EQ(IniValue("HTTPAlt", "OfflineAddress"), QStringLiteral("http://127.0.0.1:9"));
    // The opposite pair: without saving, but with the initialisation confirmed, the service runs
    // once.
    answers = {false, true};
    page->Button13->click();
    EXPECT_EQ(inits, 1);
    // The status check asks a single question, and a no to it skips only the save; the status
    // service is still called.
    answers = {false};
    page->Button1->click();
    EXPECT_EQ(statuses, 1);
    EXPECT_EQ(questions.last(), QStringLiteral("Сохранить все настройки перед процедурой проверки?"));
}

// The module that does not answer: the client's own error text reaches the user.
TEST_F(AutomationPagesTest, OfflineStatusOfAModuleThatDoesNotAnswerTellsTheClientsError) {
    // Takes away the recording services of SetUp, so the page works with its regular status check
    // and the text comes from the real client.
    ResetAutomationPagesServices();
    Shared().SetGisMTOfflineAddress(QStringLiteral("http://127.0.0.1:9"));  // the discard port: nobody listens
    auto page = Page<TParamsFrameAUTOMarksGismtOffline>();
    // The regular question would wait for a user, so it alone is replaced again. Declining it
    // leaves the address written above as it is.
    AutomationPagesServices().Confirm = [](const QString&) { return false; };
    page->Button1Click();
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].startsWith(QStringLiteral("Проверка статуса модуля Оффлайн ЧЗ|"))) << g_alerts[0].toStdString();
    // The text behind the title depends on the system and the network library, so the test
    // requires only that there is some.
    EXPECT_GT(g_alerts[0].size(), QStringLiteral("Проверка статуса модуля Оффлайн ЧЗ|").size());
}

// EGAIS: a fresh database shows "do not delete" off; checking it stores the
// flag off; the registrar has no built-in account.
TEST_F(AutomationPagesTest, EgaisFlagIsStoredInvertedAndTheRegistrarHasNoAccount) {
    auto egais = Page<TParamsFrameAUTOEGAIS>();
    auto* keep = C<QCheckBox>(egais.get(), "CheckEGAISNotDeleteDocs");
    EXPECT_FALSE(keep->isChecked());
    EXPECT_EQ(C<QLineEdit>(egais.get(), "EditEgaisFilterProductCODEBeer")->text(), QStringLiteral("261,263,500,520"));
    EXPECT_EQ(C<QLineEdit>(egais.get(), "EditEgaisMinTime")->text(), QStringLiteral("00:00"));
    // The box says "do not delete" while the key says "delete", so checked must be stored as 0. An
    // error in only one direction is caught by the new page built below, which has to turn the 0
    // back into a checked box.
    keep->setChecked(true);
    C<QLineEdit>(egais.get(), "EditEgaisMinTime")->setText("10:00");
    C<QLineEdit>(egais.get(), "EditEgaisMaxTime")->setText("22:00");
    egais->Save();
    Shared().ClearCash();
    EXPECT_FALSE(Shared().EgaisDeleteDocsFromSiteAfterRead());
    EXPECT_EQ(IniValue("egais", "DeleteDocsFromSiteAfterRead"), QStringLiteral("0"));
    // Times of day are kept as a fraction of a day: 22:00 is 22/24, about 0.916667. The tolerance
    // of 1e-6 of a day is less than a tenth of a second.
    EXPECT_NEAR(double(Shared().EgaisMaxTime()), 22.0 / 24, 1e-6);
    EXPECT_TRUE(C<QCheckBox>(Page<TParamsFrameAUTOEGAIS>().get(), "CheckEGAISNotDeleteDocs")->isChecked());

    auto rr = Page<TParamsFrameAUTOMDLPRR>();
    EXPECT_EQ(C<QLineEdit>(rr.get(), "EditMDLPRRAddress")->text(), QStringLiteral("localhost:8443"));
    auto* user = C<QLineEdit>(rr.get(), "EditMDLPRRUser");
    EXPECT_EQ(user->text(), QString());
    // One field holds login and password together, which is why it is masked.
    EXPECT_EQ(user->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(user->toolTip().contains(QStringLiteral("документацию регистратора выбытия")));
    user->setText("admin:pw");
    rr->Save();
    m_ini->UpdateFile();
    // The raw text in the file must differ from what was typed, while the getter gives it back in
    // clear. Reading the key directly is therefore no way to get the account.
    EXPECT_NE(m_ini->ReadString("mdlp", "RRUSER", {}), QStringLiteral("admin:pw"));
    EXPECT_EQ(m_ini->MDLPRRUser(), QStringLiteral("admin:pw"));
    // The registrar's certificate file: "mdlp"/"RRCERTFILE", where the registrar's client reads it.
    auto* cert = C<QLineEdit>(rr.get(), "EditMDLPRRCertFile");
    EXPECT_EQ(cert->text(), QString());
    cert->setText(m_dir.filePath(QStringLiteral("rr.pem")));
    rr->Save();
    m_ini->UpdateFile();
    EXPECT_EQ(m_ini->ReadString("mdlp", "RRCERTFILE", {}), m_dir.filePath(QStringLiteral("rr.pem")));
    // The path must reach the configuration of the registrar's client, not just the file.
    EXPECT_EQ(RRConfigFromSettings().CertFile, m_dir.filePath(QStringLiteral("rr.pem")));
    EXPECT_EQ(C<QLineEdit>(Page<TParamsFrameAUTOMDLPRR>().get(), "EditMDLPRRCertFile")->text(), m_dir.filePath(QStringLiteral("rr.pem")));

    auto sign = Page<TParamsFrameSignData>();
    C<QComboBox>(sign.get(), "EditSignDataEngine")->setCurrentIndex(3);
    sign->Save();
    EXPECT_EQ(m_ini->SignDataEngine(), 3);
}

// A new database's defaults on the calculation pages, and what they store.
TEST_F(AutomationPagesTest, CalculationPagesShowTheirDefaultsAndStoreAsTyped) {
    auto abc = Page<TParamsFrameAUTOABC>();
    QStringList shown;
    for (const char* n : {"EditCoeffABCAmount", "EditCoeffABCSumm", "EditCoeffABCMargin", "EditCoeffABC_A1", "EditCoeffABC_A2",
                          "EditCoeffABC_A3", "EditCoeffABC_B"})
        shown << C<QLineEdit>(abc.get(), n)->text();
    // Fractions are shown with the decimal separator of the locale. The second character of the
    // first value is that separator, "." in "0.3" or "," in "0,3", and it replaces the dots of the
    // expected text, so the test passes under either.
    EXPECT_EQ(shown.join(u' '), QStringLiteral("0.3 0.3 0.4 25 50 75 90").replace(u'.', shown[0].at(1)));
    C<QLineEdit>(abc.get(), "EditCoeffABC_B")->setText("85");
    abc->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().CoeffABC_B(), 85);
    // Only one coefficient was changed; the save of the whole page must leave the others at their
    // defaults.
    EXPECT_DOUBLE_EQ(Shared().CoeffABCMargin(), 0.4);

    auto gens = Page<TParamsFrameAUTOGenerators>();
    EXPECT_EQ(C<QComboBox>(gens.get(), "EditPrihOrdRefresh")->currentText(), QStringLiteral("Раз в год"));
    C<QComboBox>(gens.get(), "EditNaklRefresh")->setCurrentIndex(2);
    C<QSpinBox>(gens.get(), "EditWinterBeginMonth")->setValue(12);
    gens->Save();
    EXPECT_EQ(IniValue("common", "RefrNakladNomer"), QStringLiteral("2"));
    EXPECT_EQ(IniValue("common", "winterbeginmonth"), QStringLiteral("12"));

    auto contacts = Page<TParamsFrameAUTOContactDog>();
    EXPECT_EQ(C<QLineEdit>(contacts.get(), "EditAddContactDogEveryMonthText")->text(),
              QStringLiteral("%s %s с начала действия договора"));
    C<QLineEdit>(contacts.get(), "EditAddContactDogDayEnd")->setText("10");
    C<QLineEdit>(contacts.get(), "EditAddContactDogDayEndText")->setText("Осталось %s %s");
    // The contact type is picked from the directory "Типы контактов", shown by its name.
    Exec("insert into contact_types (id, name) values (9007199254740993, 'Звонок менеджера')");
    auto* type = C<TznComboEdit>(contacts.get(), "EditAddContactType");
    ASSERT_NE(GetElement(type), nullptr);
    EXPECT_EQ(GetElement(type)->TableName(), QStringLiteral("CONTACT_TYPES"));
    // This ID is 2^53 + 1, the first whole number a double cannot hold: it would become
    // 9007199254740992. Reading back the exact value shows that the ID stays a 64-bit integer on
    // its way through the field and the store.
    GetElement(type)->SetIDInt(9007199254740993LL);  // as the directory's picker does
    // Setting the ID alone does not give the field its text; this call looks up the name that
    // belongs to it.
    UpdateComboEditText(type);
    EXPECT_EQ(type->text(), QStringLiteral("Звонок менеджера"));
    contacts->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().AddContactDogDayEnd(), QStringLiteral("10"));
    EXPECT_EQ(Shared().AddContactDogDayEndText(), QStringLiteral("Осталось %s %s"));
    EXPECT_EQ(Shared().AddContactType(), int64_t(9007199254740993LL));
    EXPECT_EQ(C<TznComboEdit>(Page<TParamsFrameAUTOContactDog>().get(), "EditAddContactType")->text(),
              QStringLiteral("Звонок менеджера"));
    auto again = Page<TParamsFrameAUTOContactDog>();
    // An emptied day has to be stored as empty text. A zero or the earlier 10 coming back would be
    // an error.
    C<QLineEdit>(again.get(), "EditAddContactDogDayEnd")->clear();
    again->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().AddContactDogDayEnd(), QString());

    // Sales speed: no reason checked stores an empty list; checked ones their IDs.
    Exec(QString::fromUtf8("insert into doc_reasons (name, is_out) values ('Скорость: продажа', 1)"));
    Exec(QString::fromUtf8("insert into doc_reasons (name, is_out) values ('Скорость: списание', 1)"));
    // Built after the two reasons were inserted, so its tree has nodes that can be checked for
    // them.
    auto speed = Page<TParamsFrameAutoSpeed>();
    speed->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().SpeedInfoDocReasonsOut(), QString());
    for (QTreeWidgetItemIterator it(speed->ListDocReasons); *it; ++it)  // no node for an empty reason
        EXPECT_NE(TTreeViewHelper::NodeKind(*it), TTreeViewHelper::nkNull);
    auto* h = TTreeViewHelper::GetHelper(speed->ListDocReasons);
    // The common prefix picks out exactly the rows of this test, and the order by ID makes the
    // list predictable.
    const TVariantDynArray ids = FibQueryValuesRowsDB(QStringLiteral("select id from doc_reasons where name starting 'Скорость: ' order by id"), {}, DB());
    ASSERT_EQ(ids.size(), 2u);
    h->SetChecked(true, ids[0].ToInt64());
    h->SetChecked(true, ids[1].ToInt64());
    speed->Save();
    Shared().ClearCash();
    const QString stored = Shared().SpeedInfoDocReasonsOut();
    EXPECT_TRUE(stored.contains(QString::number(ids[0].ToInt64())) && stored.contains(QString::number(ids[1].ToInt64())))
        << stored.toStdString();
    auto reread = Page<TParamsFrameAutoSpeed>();
    // Compared as a whole string, so the tree of a new page must give the IDs in the same order
    // and form as they were stored.
    EXPECT_EQ(TTreeViewHelper::GetHelper(reread->ListDocReasons)->GetCheckedIDsAsString(), stored);
    // SetUp of this fixture empties only table INI, so the inserted reasons are removed here by
    // their prefix.
    Exec(QString::fromUtf8("delete from doc_reasons where name starting 'Скорость: '"));
}

// The counters reset: an administrator after the question, a cashier gets
// only the refusal and the counters keep their values.
TEST_F(AutomationPagesTest, CountersAreResetOnlyByAnAdministrator) {
    const QStringList gens = DocCounterGenerators(DB());
    ASSERT_FALSE(gens.isEmpty());
    const QString gen = gens.first();
    // A step of 0 returns the current value of the generator without moving it, so checking does
    // not change what is checked.
    auto value = [&] { return FibQueryValueDB(QStringLiteral("select gen_id(%1, 0) from rdb$database").arg(gen), {}, DB()).ToInt64(); };
    // A value that is not 0, so that a counter left alone (41) can be told from a reset one (0).
    Exec(QStringLiteral("alter sequence %1 restart with 41").arg(gen));
    auto page = Page<TParamsFrameAUTOGenerators>();

    bool admin = false;
    // The lambda refers to the local flag, so the test can change the user's rights between clicks
    // on the same page.
    dm->OnIsAdmin = [&admin] { return admin; };
    // The question comes before the check of the rights: even a yes from a cashier ends in the
    // refusal.
    answers = {true};
    page->Button2->click();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Переинициализировать счетчики номеров?")});
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |Функция доступна только администраторам.")});
    EXPECT_EQ(value(), 41);

    admin = true;
    g_alerts.clear();
    // An administrator who declines gets no message at all, and the counter stays at 41.
    answers = {false};
    page->Button2->click();
    EXPECT_EQ(value(), 41);
    EXPECT_TRUE(g_alerts.isEmpty());
    answers = {true};
    page->Button2->click();
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral(" |Операция завершена")});
}

// The registry page's variables live in the database, not in table INI.
TEST_F(AutomationPagesTest, RegistryVariablesAreWrittenThroughTheDataModule) {
    TDBVarsAccess vars(DB());
    // Emptying table INI does not touch these variables, so they are first set to values that
    // differ from the ones entered below. Otherwise a value left from before could pass for a
    // saved one.
    vars.SetBadSeriesFindPercent(0);
    vars.SetRegistryPricesAlgorithm(0);
    vars.SetBS_REPEAL_NEED_CONFIRM(false);
    auto page = Page<TParamsFrameAUTORegistry>();
    EXPECT_TRUE(C<QCheckBox>(page.get(), "CheckAllowChangeReestrManually")->isChecked());
    C<QSpinBox>(page.get(), "EditBadSeriesFindPercent")->setValue(70);
    C<QComboBox>(page.get(), "EditRegistryPricesAlgorithm")->setCurrentIndex(3);
    C<QCheckBox>(page.get(), "CheckBadSeriesRepealNeedConfirm")->setChecked(true);
    page->Save();
    EXPECT_EQ(vars.GetBadSeriesFindPercent(), 70);
    EXPECT_EQ(vars.GetRegistryPricesAlgorithm(), 3);
    EXPECT_TRUE(vars.BS_REPEAL_NEED_CONFIRM());
    // The count must be 0: a copy in table INI would be a second source for the same setting.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from ini where ident in ('BS_FIND_PERCENT', "
                                             "'REGISTRYPRICESALGORITHM', 'BS_REPEAL_NEED_CONFIRM')"),
                              {}, DB())
                  .ToInt64(),
              0);
}

// Each row of the grid is one key of the section "weightscripts": the name is the key and the
// script its value. One variant stored beforehand and one added on the page must give two keys, so
// the save keeps the old one.
TEST_F(AutomationPagesTest, WeightVariantsGoToTheirSharedSection) {
    Shared().FIniFile()->WriteString("weightscripts", "Весы 1", "scales1.pas");
    auto page = Page<TParamsFrameAUTOWeightGoods>();
    TClientDataSet* ds = ParamsGridDataSet(page->GridWeightScripts);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->RecordCount(), 1);
    ds->Append();
    ds->FieldByName("name")->SetAsString("Весы 2");
    ds->FieldByName("value")->SetAsString("scales2.pas");
    // Post puts the new row into the dataset; until then it is only being edited.
    ds->Post();
    C<QCheckBox>(page.get(), "CheckLoadWeightFromKart")->setChecked(true);
    page->Save();
    TStringList keys;
    Shared().FIniFile()->ReadSection("weightscripts", keys);
    EXPECT_EQ(keys.Count(), 2);
    // Only the beginning of the value is compared, so the test does not fix what the grid may
    // store behind the script name.
    EXPECT_TRUE(Shared().FIniFile()->ReadString("weightscripts", "Весы 2", {}).startsWith(QStringLiteral("scales2.pas")));
    Shared().ClearCash();
    EXPECT_TRUE(Shared().LoadWeightFromKart());
    EXPECT_TRUE(Shared().LoadWeightFromGoods());
}

// The 7-Zip library folder: stored with its delimiter, empty stays empty; a
// failure is told under its own title and the other folders are saved.
TEST_F(AutomationPagesTest, SevenZipFolderIsSavedInAGuardOfItsOwn) {
    auto page = Page<TParamsFrameAUTOIntegration>();
    C<QLineEdit>(page.get(), "EditSevenZipDLLPath")->setText("/opt/7z");
    page->Save();
    EXPECT_EQ(m_ini->ReadString("7z", "path", {}), QStringLiteral("/opt/7z/"));
    C<QLineEdit>(page.get(), "EditSevenZipDLLPath")->setText("");
    page->Save();
    // The default "-" tells an empty value from a missing key: a key that was removed would return
    // "-".
    EXPECT_EQ(m_ini->ReadString("7z", "path", QStringLiteral("-")), QString());

    // The failure is raised by the service, so the test needs no broken library. The page must
    // catch it, show it once and still store the two other folders.
    AutomationPagesServices().ApplySevenZipFolder = [](const QString&) { throw Exception("Не удалось загрузить 7z.dll"); };
    C<QLineEdit>(page.get(), "EditSevenZipDLLPath")->setText("/bad");
    C<QLineEdit>(page.get(), "EditSevenZipExePath")->setText("/usr/bin");
    C<QLineEdit>(page.get(), "EditRARPath")->setText("/usr/local/bin");
    EXPECT_NO_THROW(page->Save());
    EXPECT_EQ(g_alerts, QStringList{QStringLiteral("Ошибка при сохранении каталога библиотеки 7z.lib|Не удалось загрузить 7z.dll")});
    EXPECT_EQ(m_ini->SevenZipExePath(), QStringLiteral("/usr/bin"));
    EXPECT_EQ(m_ini->RarPath(), QStringLiteral("/usr/local/bin"));
}

// Both mail buttons open the window "Укажите параметры эл.почты": the local
// one on this workstation's settings, the global one on the database's; each
// writes only its own store.
TEST_F(AutomationPagesTest, MailButtonsOpenTheMailWindowOnTheStoreOfTheButtonPressed) {
    // Comes before the page is built, because a page built without the mail window has its buttons
    // disabled.
    RegisterCheckMailParamsForm();
    auto page = Page<TParamsFrameAUTOChannels>();
    page->resize(760, 560);
    page->show();
    ASSERT_TRUE(page->MailEditBtnLocal->isEnabled());
    ASSERT_TRUE(page->MailEditBtnGlobal->isEnabled());
    struct Case {
        QPushButton* Button;
        const char* Server;
        bool Accept;
    };
    // The cancelled case comes last and uses the local button again: had Cancel written anything,
    // it would have replaced "smtp.local.test", which the check after the loop still expects.
    const Case cases[] = {{page->MailEditBtnLocal, "smtp.local.test", true},
                          {page->MailEditBtnGlobal, "smtp.shared.test", true},
                          {page->MailEditBtnLocal, "smtp.cancelled.test", false}};
    for (const Case& c : cases) {
        QStringList seen;
        QTimer poll;
        poll.setInterval(20);
        // The click below returns only when the modal window is closed, so the window is filled
        // and closed from this timer, which runs inside the window's own event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* f = qobject_cast<TCheckMailParamsForm*>(QApplication::activeModalWidget());
            // The timer may fire before the window is up or again after it was handled. A filled
            // list means the work is done, so each window is processed once.
            if (!f || !seen.isEmpty()) return;
            seen << f->windowTitle();
            for (QFrame* p : {f->PanelServer, f->PanelAddress, f->PanelLogin, f->PanelConnection})
                if (!p->isHidden()) seen << p->objectName();
            f->EditServer->setText(QString::fromLatin1(c.Server));
            f->EditPort->setValue(2525);
            // Pictures are taken only when the variable names a file, and only for the global
            // button. With "page.png" the window goes to "page_mail.png".
            const QString shot = qEnvironmentVariable("ORV_SETTINGS_PAGE_SHOT");
            if (!shot.isEmpty() && c.Button == page->MailEditBtnGlobal) {
                page->grab().save(shot);
                f->grab().save(QString(shot).replace(QStringLiteral(".png"), QStringLiteral("_mail.png")));
            }
            (c.Accept ? f->BtnOK : f->BtnCancel)->click();
        });
        // Must be started before the click, since nothing after the click runs while the window is
        // open.
        poll.start();
        c.Button->click();
        poll.stop();
        // If no window opened, the list is empty and this fails as well, so it covers both the
        // opening and the four visible panels.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("Укажите параметры эл.почты"), QStringLiteral("PanelServer"),
                                     QStringLiteral("PanelAddress"), QStringLiteral("PanelLogin"),
                                     QStringLiteral("PanelConnection")}))
            << c.Server;
    }
    Shared().ClearCash();
    EXPECT_EQ(m_ini->ReadString("internet", "smtpserver", {}), QStringLiteral("smtp.local.test"));
    EXPECT_EQ(Shared().ReadString("internet", "smtpserver", {}), QStringLiteral("smtp.shared.test"));
    EXPECT_EQ(Shared().ReadInteger("internet", "SMTPPORT", 0), 2525);

    // A program without the window keeps the buttons disabled.
    AutomationPagesServices().EditMailParams = nullptr;
    EXPECT_FALSE(Page<TParamsFrameAUTOChannels>()->MailEditBtnLocal->isEnabled());

    EXPECT_EQ(C<QLineEdit>(page.get(), "EditMailProcessorUsername")->text(), QStringLiteral("autouser"));
    C<QLineEdit>(page.get(), "EditMailProcessorPassword")->setText("mp-pass");
    page->Save();
    m_ini->UpdateFile();
    // As with the registrar's account, the raw key must not show the typed password, while the
    // getter returns it.
    EXPECT_NE(m_ini->ReadString("mailprocessor", "password", {}), QStringLiteral("mp-pass"));
    EXPECT_EQ(m_ini->MailProcessorPassword(), QStringLiteral("mp-pass"));
}

// A workstation with only the legacy XML file: taken over on the first
// opening; a bad action leaves the cell; the save writes the data packet
// (read back by Python's xml.etree) and restarts the watching.
TEST_F(AutomationPagesTest, WatchedFoldersFromALegacyFileAreSavedAndTheWatchingRestarted) {
    const QString folder = GetAppDataFolder();
    {
        // As the older version wrote it: the XML data packet of the client dataset.
        QFile legacy(folder + "AutoScanFiles.xml");
        // The block around the file closes it at its end, so its contents are complete on disk
        // before the page looks for it.
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        legacy.write("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"DirName\" fieldtype=\"string\" WIDTH=\"300\"/>"
                     "<FIELD attrname=\"AliasName\" fieldtype=\"string\" WIDTH=\"100\"/>"
                     "<FIELD attrname=\"DirCommand\" fieldtype=\"i4\"/>"
                     "<FIELD attrname=\"DirFileName\" fieldtype=\"string\" WIDTH=\"300\"/>"
                     "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                     "<ROW DirName=\"/srv/in\" AliasName=\"Prihod\" DirCommand=\"1\" DirFileName=\"/usr/bin/true\"/>"
                     "</ROWDATA></DATAPACKET>");
    }
    int restarts = 0;
    SetAutoScanRestartHandler([&restarts] { ++restarts; });
    // Building the page is what converts the file: the XML is gone and the .cds is there before
    // anything is saved.
    auto page = Page<TParamsFrameAUTOScanDir>();
    EXPECT_FALSE(QFile::exists(folder + "AutoScanFiles.xml"));
    EXPECT_TRUE(QFile::exists(folder + "AutoScanFiles.cds"));
    QTableWidget* g = page->GridScanDir;
    ASSERT_EQ(g->rowCount(), 1);
    // The action is stored as a number and shown as text; the 1 of the legacy row appears as this
    // name.
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("Программа"));

    // Typed into the action column through its editor.
    auto* delegate = static_cast<QStyledItemDelegate*>(g->itemDelegateForColumn(2));
    const QModelIndex cell = g->model()->index(0, 2);
    // Goes through the steps a view takes for an edit: create the editor, load the cell, change
    // the text, write it back. The editor is deleted at the end of each call.
    auto type = [&](const QString& Text) {
        std::unique_ptr<QWidget> editor(delegate->createEditor(g->viewport(), {}, cell));
        delegate->setEditorData(editor.get(), cell);
        static_cast<QComboBox*>(editor.get())->setCurrentText(Text);
        delegate->setModelData(editor.get(), g->model(), cell);
    };
    // No such action exists, so writing back must leave the cell as it was.
    type(QStringLiteral("Запустить всё"));
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("Программа"));
    type(QStringLiteral("Встроенный скрипт"));
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("Встроенный скрипт"));

    // The ellipsis of the command column puts the chosen file into the row.
    const auto dialog = TParamsFrameAUTOScanDir::FileDialog();
    // FileDialog() returns a reference to the function the page calls, so the replacement stays
    // until the old one is put back below. It returns a path only for the expected title and the
    // row's current file; with other arguments it gives an empty string and the check of the cell
    // fails.
    TParamsFrameAUTOScanDir::FileDialog() = [](QWidget*, const QString& Title, const QString& Start) {
        return Title == QStringLiteral("Укажите файл:") && Start == QStringLiteral("/usr/bin/true") ? QStringLiteral("/opt/scan.pas")
                                                                                                    : QString();
    };
    // The handler is given only the column, so the row must be made current first.
    g->setCurrentCell(0, 3);
    page->GridScanDirEditButtonClick(3);
    EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("/opt/scan.pas"));
    TParamsFrameAUTOScanDir::FileDialog() = dialog;
    C<QSpinBox>(page.get(), "EditScanDirsDelay")->setValue(7);
    page->Save();
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(m_ini->ScanDirsDelay(), 7);

    TTestProcess py;
    py.start("python3", {"-c",
                         "import sys, xml.etree.ElementTree as E\n"
                         "for r in E.parse(sys.argv[1]).getroot().iter('ROW'):\n"
                         "    print(r.get('DirName') + '|' + r.get('DirCommand') + '|' + r.get('DirFileName'))\n",
                         folder + "AutoScanFiles.cds"});
    // Without Python the test is skipped at this point only; the checks above have already run.
    if (!py.waitForFinished(kTestEventWaitMs) || py.exitCode() != 0) GTEST_SKIP() << "python3 is not at hand";
    // The folder comes unchanged from the legacy file, 3 is the number of the built-in script
    // chosen in the editor, and the last part is the file from the dialog.
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("/srv/in|3|/opt/scan.pas"));
}

// A watched-folder file that cannot be written: the alert, no restart, and
// the save pass goes on.
TEST_F(AutomationPagesTest, WatchedFolderFileThatCannotBeWrittenIsTold) {
    int restarts = 0;
    SetAutoScanRestartHandler([&restarts] { ++restarts; });
    // Built while the path is still free; the obstacle is put there only before the save.
    auto page = Page<TParamsFrameAUTOScanDir>();
    page->GridScanDir->insertRow(0);
    page->GridScanDir->setItem(0, 0, new QTableWidgetItem("/srv/in"));
    // Opening a directory for writing fails whatever rights the user has, so the error also occurs
    // in a run as root, where a read-only file would not cause it.
    ASSERT_TRUE(QDir().mkpath(GetAppDataFolder() + "AutoScanFiles.cds"));  // a folder where the file goes
    EXPECT_NO_THROW(page->Save());
    // The watching is restarted only after a successful write; here it must go on with the
    // settings it has.
    EXPECT_EQ(restarts, 0);
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].contains(QStringLiteral("Ошибка при просмотре настроек параметров сканирования каталогов: \r")))
        << g_alerts[0].toStdString();
    QDir(GetAppDataFolder() + "AutoScanFiles.cds").removeRecursively();
}
