#pragma once
// A fresh database with the shared and local settings of the GIS MT cash
// client, the program's folder (and so its data folder and logs) in a
// temporary folder of its own.
#include "core/DataFolder.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "marking/GisMTCash.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

class GisMTTest : public DbTest {
protected:
    void SetUp() override
    {
        SetAppFileName(dir.filePath(QStringLiteral("orvcash")));
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath(QStringLiteral("orvcash.ini")));
        ini->SetGisMTServerTimeout(1);
        // Tests run one after another in one process share the database:
        // each starts without the tokens and offline account of the others.
        LkExec(DB(), nullptr, QStringLiteral("delete from orgs_tokens"));
        ini->SetGisMTOfflineLoginAndPassword(QString());
        TGisMTCashUtils::SetEnv({DB(), ini.get(), local.get()});
        TGisMTCashUtils::ResetHostList();
    }
    void TearDown() override
    {
        TGisMTCashUtils::ResetHostList();
        TGisMTCashUtils::SetEnv({});
        SetAppFileName(QString());
    }
    // A "GISMT_CASH" token of an organisation (0: the common one).
    static void AddToken(int64_t Org, const QString& Token, const QString& Start = QString(), const QString& End = QString())
    {
        LkExec(DB(), nullptr,
               QStringLiteral("insert into orgs_tokens (id_orgs, token, token_type, dt_start, dt_end) values "
                              "(:o, :t, 'GISMT_CASH', :s, :e)"),
               {{QStringLiteral("o"), Org ? Variant(Org) : Variant::Null()},
                {QStringLiteral("t"), Variant(Token)},
                {QStringLiteral("s"), Start.isEmpty() ? Variant::Null() : Variant(Start)},
                {QStringLiteral("e"), End.isEmpty() ? Variant::Null() : Variant(End)}});
    }
    QTemporaryDir dir;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
};
