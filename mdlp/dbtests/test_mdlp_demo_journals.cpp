// The demo shop's MDLP journals: every stored document carries the body of
// its own kind (valid by the operator's schemas when they are at hand), so
// that a fresh demo's first processing of incoming documents meets no error.
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpTickets.h"
#include "mdlp/MdlpXml.h"
#include "mdlp/tests/MdlpXsd.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

class MdlpDemoJournalsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoMdlpJournals(DB());
    }
};

// The root element under "documents" and its action_id.
std::pair<QString, QString> KindOf(const QString& Doc)
{
    QXmlStreamReader r(Doc);
    int depth = 0;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && ++depth == 2)
            return {r.name().toString(), r.attributes().value(QLatin1String("action_id")).toString()};
    return {};
}

}  // namespace

TEST_F(MdlpDemoJournalsTest, EveryDocumentIsOfItsKindAndTheFirstProcessingHasNoError)
{
    const QString xsd = MdlpXsdFolder();
    const std::vector<TLkRow> docs = LkRows(DB(), nullptr,
                                            "select doc_type, document_data from mdlp_income_docs union all "
                                            "select doc_type, document_data from mdlp_outcome_docs");
    ASSERT_EQ(docs.size(), 16u);
    const QMap<QString, QString> roots = {{"601", "move_order_notification"}, {"607", "accept_notification"},
                                          {"415", "move_order"}, {"416", "receive_order"}};
    for (const TLkRow& d : docs) {
        const QString type = LkStr(d.Values.at(0)), body = LkStr(d.Values.at(1));
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(KindOf(body), std::pair(roots.value(type), type));
        if (!xsd.isEmpty()) EXPECT_EQ(MdlpSchemaRefusal(xsd, body), QString());
    }

    // The newest 607 is the one left to process: it confirms the pack it names.
    TMdlpConfig c;
    c.ProductionAddress = "http://127.0.0.1:9/api/v1/";
    MdlpClient client(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(),
                      [](int64_t) { return std::optional<TMdlpOrg>(); });
    TMdlpIncomeDocs in(client, DB());
    QStringList errors;
    in.OnError = [&errors](const QString& M, const QString& H) { errors << H + "|" + M; };
    TMdlpPassCounts counts;
    in.ParseIncomeDocs(0, false, 0, nullptr, counts);
    EXPECT_EQ(counts.CNTTOTAL, 1);
    EXPECT_EQ(counts.CNT, 1);
    EXPECT_EQ(counts.CNTBadDoc, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr,
                            "select result_processed || '|' || coalesce(result_processed_txt, '') from mdlp_income_docs "
                            "where doc_type = '607' and regdt_processed is not null order by date_mdlp desc rows 1")),
              "1|");
}
