// Document headers, the reply checks of the document lists, the vocabulary,
// and the stub's documents against the operator's schemas.
#include "core/Json.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/tests/MdlpXsd.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns a throw into "class: message", so one comparison checks both the exception's class and its
// exact wording. When nothing is thrown the result is "(none)", which matches no expected text, so
// a missing error fails the test too.
QString raises(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& e) {
        return e.ClassName() + ": " + e.Message();
    }
    return "(none)";
}

TEST(MdlpJournalTexts, ParseDocKeepsValuesAsWritten)
{
    // The upload type and the version are JSON numbers here but are expected back as text, "2" and
    // "1.35", without added decimals or rounding digits.
    const TJson j = JsonParse(QByteArray(R"({"document_id":"d1","request_id":"r1","date":"2026-12-01 10:00:00",)"
                                         R"("sys_id":"s1","file_uploadtype":2,"version":1.35,"doc_type":"601",)"
                                         R"("processing_document_status":"ACCEPTED","sender":null})"));
    const TDOCREC d = ParseDoc(j, true);
    EXPECT_EQ(d.Document_ID, "d1");
    EXPECT_EQ(d.File_uploadtype, "2");
    EXPECT_EQ(d.Doc_version, "1.35");
    EXPECT_EQ(d.Processing_doc_status, "ACCEPTED");
    // A null value reads as an empty string and raises no error.
    EXPECT_EQ(d.Sender, "");
    // These four keys are required even with the second argument false. Each round erases from a
    // new copy of j, so exactly one key is missing and the message has to name it.
    for (const char* name : {"document_id", "request_id", "date", "sys_id"}) {
        TJson k = j;
        k.erase(name);
        EXPECT_EQ(raises([&] { ParseDoc(k, false); }), QString("EMDLP: Не найден ") + name);
    }
}

TEST(MdlpJournalTexts, ReplyChecks)
{
    struct Case {
        const char* Reply;
        // The texts are matched to the letter, including the reply echoed after the line break.
        // They say "entries" even where the reply's key is "documents". A null item counts as not
        // found, while the number 3 is an item of the wrong type.
        const char* Message;
    } cases[] = {
        {"[1]", "Неожиданный ответ сервера МДЛП:\r\n[1]"},
        {R"({"documents":[]})", "Неожиданный ответ сервера МДЛП(JSONPair): \r\n{\"documents\":[]}"},
        {R"({"total":1})", "Неожиданный ответ сервера МДЛП при запросе документов (не найден \"entries\"):\r\n{\"total\":1}"},
        {R"({"total":1,"documents":{}})",
         "Неожиданный ответ сервера МДЛП при запросе документов (\"entries\" не является массивом):\r\n"
         "{\"total\":1,\"documents\":{}}"},
        {R"({"total":2,"documents":[{},null]})",
         "Не найден элемент под номером 1 в массиве \"entries\": \r\n{\"total\":2,\"documents\":[{},null]}"},
        {R"({"total":1,"documents":[3]})", "Неожиданный тип элемента 0 в массиве \"entries\": \r\n{\"total\":1,\"documents\":[3]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raises([&] { MdlpCheckDocPage(c.Reply); }), QString("EMDLP: ") + c.Message) << c.Reply;
    // The document lists' own wording, as a plain exception.
    EXPECT_EQ(raises([] { MdlpCheckDocPage("x", true); }),
              "Exception: Неожиданный ответ сервера МДЛП при запросе документов:\r\nx");
    // The total may exceed the items on the page: 7 against 1 passes, so Total must not be used as
    // the bound of a loop over Items.
    const TMdlpDocPage p = MdlpCheckDocPage(R"({"total":7,"documents":[{"a":1}]})");
    EXPECT_EQ(p.Total, 7);
    EXPECT_EQ(p.Items->size(), 1u);
}

TEST(MdlpJournalTexts, Vocabulary)
{
    EXPECT_EQ(GetSourceTypeName("3"), "Средства регионального бюджета");
    EXPECT_EQ(GetSourceTypeName(" 1 "), "Собственные средства");
    // An unknown number and a text that is no number both keep their value in front of ": ?", so
    // the caller still sees what came in.
    EXPECT_EQ(GetSourceTypeName("6"), "6: ?");
    EXPECT_EQ(GetSourceTypeName("x"), "x: ?");
    // The sizes pin the lists, so adding or removing an entry means changing its number here as
    // well.
    EXPECT_EQ(MDLPIncomeDocTypes().size(), 22);
    EXPECT_EQ(MDLPOutcomeDocTypes().size(), 75);
    EXPECT_EQ(MDLPDocStatuses().size(), 8);
    EXPECT_EQ(MDLPProcessingStatuses().size(), 5);
    EXPECT_EQ(MdlpVocabName(MDLPOutcomeDocTypes(), "10511"), "Розничная продажа с использованием ККТ");
    EXPECT_EQ(MdlpVocabName(MDLPOutcomeDocTypes(), "912"), "Расформирование групповой упаковки");
    // Unlike the source types above, an unknown code comes back bare, without a mark.
    EXPECT_EQ(MdlpVocabName(MDLPIncomeDocTypes(), "999"), "999");
    EXPECT_TRUE(MdlpIsCashDocType("10531"));
    EXPECT_FALSE(MdlpIsCashDocType("415"));
}

// Every document and ticket the stub serves is one the operator's schemas accept.
TEST(MdlpJournalTexts, StubDocumentsValidate)
{
    // The folder is deleted with this object, so it has to outlive both validators that read the
    // files.
    QTemporaryDir dir;
    if (MdlpXsdFolder().isEmpty()) GTEST_SKIP() << "no schemas beside the project";
    const QString xsd = MdlpXsdFolder() + "/documents.xsd";
    TTestProcess p;
    p.start("python3", {QString(ORV_TEST_DATA_DIR) + "/mdlp_stub.py", "/dev/null", "x", "--dump", dir.path()});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    QStringList files;
    for (const QString& f : QDir(dir.path()).entryList({"*.xml"})) files << dir.filePath(f);
    // The exit code of the dump is not looked at, so this count is what catches an incomplete one.
    // It also keeps the checks below from passing on an empty list, and changes when the stub
    // serves another document.
    ASSERT_EQ(files.size(), 36);
    TTestProcess lint;
    // xmllint reports invalid files on the error channel; merged, they reach the failure text read
    // by readAll.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start("xmllint", QStringList{"--noout", "--schema", xsd} + files);
    ASSERT_TRUE(lint.waitForFinished(60000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAll().toStdString();
    TTestProcess py;
    py.setProcessChannelMode(QProcess::MergedChannels);
    // A second validator checks the same files. With -c, argv[0] is "-c" itself, so the schema is
    // argv[1] and the documents start at argv[2]. The names of the invalid ones are printed before
    // the exit with 1.
    py.start("/usr/bin/python3", QStringList{"-c",
                                             "import sys,xmlschema\n"
                                             "s=xmlschema.XMLSchema(sys.argv[1])\n"
                                             "bad=[f for f in sys.argv[2:] if not s.is_valid(f)]\n"
                                             "print(bad); sys.exit(1 if bad else 0)",
                                             xsd} +
                                     files);
    ASSERT_TRUE(py.waitForFinished(120000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAll().toStdString();
}

}  // namespace
