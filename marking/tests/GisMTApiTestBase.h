#pragma once
// A database with an organisation holding a valid True API token and the
// client's address on the True API stand-in.
#include "GisMTApiStub.h"
#include "GisMTTestBase.h"
#include "marking/GisMTClient.h"

class GisMTApiTest : public GisMTTest {
protected:
    static constexpr int64_t kOrg = 9300;
    void SetUp() override
    {
        GisMTTest::SetUp();
        ASSERT_TRUE(stub.Start(CaFile()));
        local->SetGisMTServiceAddress(stub.Url());
        Exec("insert into orgs (id, name, is_storage, inn) values (9300, 'Аптека на Ленина', 1, '7701234567')");
        Exec("insert into orgs_tokens (id_orgs, token, token_type) values (9300, 'test-token', 'GISMT_TOKEN')");
        client = std::make_unique<TGisMTClient>(CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>());
    }
    void TearDown() override
    {
        EXPECT_EQ(stub.Stats()["bad_json"], 0);
        Exec("delete from orgs_tokens");
        Exec("delete from orgs where id = 9300");
        GisMTTest::TearDown();
    }
    virtual QString CaFile() const { return QStringLiteral("-"); }
    // The bodies the stand-in received, in order.
    std::vector<TJson> Bodies() const
    {
        std::vector<TJson> out;
        const TJson stats = stub.Stats();
        for (const TJson& b : stats["bodies"])
            out.push_back(JsonParse(b["body"].get<std::string>()));
        return out;
    }
    gismtapi::ApiStub stub;
    std::unique_ptr<TGisMTClient> client;
};
