// The hospital's contract "Д-17/26" with its goods list (a line for
// paracetamol, one for the producer of Aspirin Cardio alone and one for the
// barcode of vitamin C alone), prices from contracts' goods lists switched on for
// outgoing invoices, an incoming payment of the hospital, and the script
// that looks up a contract price and spreads the payment.
#include "db/demo/DemoData.h"

#include "db/znFib.h"

namespace {

// Text of a Pascal script that is stored below, not run here. It finds the hospital by its code,
// prints the price GetOutPriceFromSpecByOrg returns, then goes through the payments by id, calls
// SummaryJoin for each and prints the joins found afterwards. Joins is read anew for each payment.
// Quotes are doubled because the queries are Pascal strings.
const char* const kScript = R"PAS(// The hospital's contract price of paracetamol and the joins of its
// unjoined payments to its contracts, oldest first.
var
  IdOrg, IdPay: Int64;
  Pays, Joins: TClientDataSet;
begin
  IdOrg := DBQueryValue('select id from orgs where code = ''CL1''', []);
  WriteLn('Цена по спецификации: ' + FloatToStr(GetOutPriceFromSpecByOrg(IdOrg,
    DBQueryValue('select id from goods where code = ''0101002''', []), 0, '')));
  Pays := TClientDataSet.Create(nil);
  Joins := TClientDataSet.Create(nil);
  try
    DBReadQuery(Pays, 'select id from in_payments where id_orgs = :o order by id', [IdOrg]);
    Pays.First;
    while not Pays.Eof do
    begin
      IdPay := Pays.FieldByName('ID').AsInteger;
      SummaryJoin(True, IdPay);
      DBReadQuery(Joins, 'select c.number_doc, j.summary from in_payment_joins j ' +
        'join out_orgs_contracts c on c.id = j.id_out_orgs_contracts where j.id_in_payments = :p order by j.id', [IdPay]);
      Joins.First;
      while not Joins.Eof do
      begin
        WriteLn('Оплата ' + IntToStr(IdPay) + ' -> договор ' + Joins.FieldByName('NUMBER_DOC').AsString + ': ' +
          FormatFloat('0.00', Joins.FieldByName('SUMMARY').AsFloat));
        Joins.Next;
      end;
      Pays.Next;
    end;
  finally
    Joins.Free;
    Pays.Free;
  end;
end.
)PAS";

// The values carry no names, so they must be listed in the order of the parameters in the text.
void DemoContractGoodsRun(TFbTransaction& Tr, const QString& Sql, const TVariantDynArray& Values = {}) { FibExecSQLTr(Sql, Values, &Tr); }
// Decodes the literal as UTF-8 first, which keeps its Cyrillic intact, and passes it to the
// overload above.
void DemoContractGoodsRun(TFbTransaction& Tr, const char* Sql, const TVariantDynArray& Values = {}) { DemoContractGoodsRun(Tr, QString::fromUtf8(Sql), Values); }

}  // namespace

// Builds on the rows of FillDemoShop: the hospital 'CL1', its two contracts and the goods are
// looked up by code or number. A lookup by goods or organisation code that finds nothing adds no
// row and raises no error.
void FillDemoContractGoods(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    DemoContractGoodsRun(tr, "update or insert into ini (fsection, ident, fvalue) values ('COMMON', 'CENSFROMSPEC', '1') matching (fsection, ident)");
    // The sums give the payment below something to be spread over: its 20000 is more than the
    // 15000 of the older contract, so it cannot fit into that one alone.
    DemoContractGoodsRun(tr, "update out_orgs_contracts set summary = 60000 where number_doc = 'Д-17/26'");
    DemoContractGoodsRun(tr, "update out_orgs_contracts set summary = 15000 where number_doc = 'Д-4/25'");
    // Text of a subquery set into the three inserts below in place of %1. It has to find one
    // contract at most, as a second one with this number would make the inserts fail.
    const QString contract = QStringLiteral("(select id from out_orgs_contracts where number_doc = 'Д-17/26')");
    DemoContractGoodsRun(tr, (QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_goods, price, quantity) "
                            "select %1, id, 41.5, 500 from goods where code = '0101002'").arg(contract)));
    // Leaves id_goods out and takes just the producer of the named goods, so the line is tied to
    // the producer.
    DemoContractGoodsRun(tr, (QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, id_producers, price, quantity) "
                            "select %1, id_producers, 118, 200 from goods where code = '0101003'").arg(contract)));
    // Tied to the barcode alone, and the one line that states quantity_dnmr.
    DemoContractGoodsRun(tr, (QStringLiteral("insert into out_orgs_spec (id_out_orgs_contracts, barcode, price, quantity, quantity_dnmr) "
                            "select %1, barcode, 27.3, 301, 2 from goods where code = '0201002'").arg(contract)));
    // No joining row is written with it, so the payment is still unjoined when the script is first
    // run.
    DemoContractGoodsRun(tr, "insert into in_payments (type_doc, date_doc, number_doc, summary, id_orgs, comments) "
            "select 0, '2026-02-10', 'ПП-118', 20000, id, 'оплата по договору Д-17/26' from orgs where code = 'CL1'");
    // The byte-order mark marks the text as UTF-8; it is part of the data, so filesize counts its
    // 3 bytes too.
    const QByteArray data = QByteArray("\xEF\xBB\xBF") + QByteArray(kScript);
    // Unlike StoreDemoScripts, this does not delete an earlier file of the same name first.
    DemoContractGoodsRun(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
        {Variant(QStringLiteral("scripts\\demo\\contract_prices.pas")), Variant(int64_t(data.size())), Variant::FromBytes(data)});
    // The path must equal the file name stored above; the single quotes around it are part of the
    // value.
    DemoContractGoodsRun(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
        {Variant(QStringLiteral("СПЕЦИФИКАЦИИ И ОПЛАТЫ")), Variant(QStringLiteral("'scripts\\demo\\contract_prices.pas'"))});
    tr.Commit();
}
