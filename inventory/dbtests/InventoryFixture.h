/*
 * Prepares one demo database per test suite and gives the tests short static helpers over the data
 * module's statements. Setup runs once, before the first test, so rows written by one test stay
 * visible to the next unless a derived class deletes them. The helpers find organisations by code,
 * create an inventory through the program's own insert, and count what it produced directly in
 * SQL, so the counts do not depend on the code under test.
 */
#pragma once
// The demo shop with its marks, every right granted, for the inventory tests.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "inventory/InventoryDoc.h"
#include "core/CommandLine.h"

class InventoryFixture : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        SetAccessRightCheck([](const QString&) { return true; });
        RegisterInventoryRights();
    }
    static void TearDownTestSuite()
    {
        // The empty function takes the allow-all check out again, so it does not outlive this
        // suite in the test process.
        SetAccessRightCheck({});
        DocsDmTest::TearDownTestSuite();
    }

protected:
    static Variant value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v); }
    static int64_t num(const QString& sql, const TVariantDynArray& v = {}) { return value(sql, v).ToInt64(); }
    static void exec(const QString& sql, const TVariantDynArray& v = {}) { DM()->Statements().ExecSQL(sql, v); }
    static int64_t storage(const char* Code)
    {
        return num(QStringLiteral("select id from orgs where code = :c"), {Variant(QString::fromLatin1(Code))});
    }
    // A new inventory of the storage under that name.
    static int64_t newInventory(const QString& Name, const char* Storage = "ST1", bool Empty = false)
    {
        TInventoryParams p;
        p.IDStorage = storage(Storage);
        p.Name = Name;
        p.CreateEmpty = Empty;
        return InsertInventory(p);
    }
    static int64_t rows(int64_t Inv)
    {
        return num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i"), {Variant(Inv)});
    }
    static int64_t marks(int64_t Inv)
    {
        // Marks refer only to their row, so the inventory is reached through the join.
        return num(QStringLiteral("select count(*) from inventories_marks m join inventories_rows r on r.id = m.id_inventories_rows"
                                  " where r.id_inventories = :i"),
                   {Variant(Inv)});
    }
    // The batches of the storage with a book balance now.
    static int64_t batches(const char* Storage = "ST1")
    {
        // The left join keeps batches for which the procedure gives no row; coalesce turns their
        // null into 0, and the filter then drops them.
        return num(QStringLiteral("select count(*) from in_invoices i join in_invoices_rows ir on ir.id_in_invoices = i.id"
                                  " left join get_balances(ir.id, null) b on true where i.id_storage = :s and coalesce(b.balance,0) <> 0"),
                   {Variant(storage(Storage))});
    }
};
