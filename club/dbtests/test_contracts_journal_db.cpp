// The client contracts journal on a fresh database: its statement for a table
// of filter combinations against the list that a separate model
// (club/tests/fixtures/contracts_journal_oracle.py, datetime and decimal)
// computed from the same rows; the freeze saved under the contract's lock;
// and the window used as a person would: open, new contract, freeze, a
// services line, colours, print, delete.
#include "club/Contracts.h"
#include "club/ContractsJournal.h"
#include "core/Exceptions.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/ContractServicesLinesForm.h"
#include "club/gui/ContractTypeForms.h"
#include "club/gui/ContractsOutForm.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/gui/IniControls.h"
#include "core/gui/SmallComponents.h"
#include "refbooks/gui/ComboEdit.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/ListRowRefresh.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/manager/RepoManager.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>

namespace {
// Filled once when the suite is set up and then read by the list test. The freeze model test at
// the end runs without the fixture class and so reads the same file for itself.
QJsonObject g_fixture;

// Turns a value of the model into a query parameter. A key that is absent counts as Null, so the
// model may leave columns out. JSON numbers are cut to whole numbers, which suits ids and counts;
// amounts with a fraction have to come as text.
Variant JsonValue(const QJsonValue& V)
{
    if (V.isNull() || V.isUndefined()) return Variant::Null();
    if (V.isDouble()) return Variant(int64_t(V.toDouble()));
    return Variant(V.toString());
}

// A money value of the database as the model writes it: plain decimals without trailing zeros.
QString MoneyText(const Variant& V)
{
    // Null gets a word of its own, so an unknown amount never compares equal to an amount of 0.
    if (V.IsEmptyOrNull()) return QStringLiteral("null");
    const Currency c = V.ToCurrency();
    // Raw counts ten-thousandths. For 1500.5 it is 15005000, which gives 1500 before the point and
    // 5000 after it. The fraction is padded to four digits, or 0.05 would read as 0.5.
    QString s = QString::number(c.Raw() / 10000) + u'.' + QStringLiteral("%1").arg(std::abs(c.Raw() % 10000), 4, 10, QLatin1Char('0'));
    // Between -1 and 0 the whole part is 0 and has lost its sign, so it is put back: -5000 gives
    // "-0.5". At -1 and below the division keeps the sign itself.
    if (c.Raw() < 0 && c.Raw() > -10000) s.prepend(u'-');
    while (s.endsWith(u'0')) s.chop(1);
    // Zeros are removed before the point, and the point stops that loop, so 12000.0000 becomes
    // "12000" and not "12".
    if (s.endsWith(u'.')) s.chop(1);
    return s;
}
// The model's amount takes the same path through MoneyText as the database's, so "100" and
// "100.00" compare equal. The product is rounded, as a double may fall just short of the whole
// number and cutting it would lose one ten-thousandth.
QString ModelMoney(const QJsonValue& V)
{
    if (V.isNull()) return QStringLiteral("null");
    return MoneyText(Variant(Currency::FromRaw(qRound64(V.toString().toDouble() * 10000.0))));
}

// The suite loads the model's rows once, and its tests then share them. Two tests also rely on
// particular ids from the file, such as client 9101 and types 9501 and 9503.
class ContractsJournalTest : public ClubDbTest {
public:
    // The order of the loads follows the references: organisations and groups, then types, then
    // contracts, and last the freezes, payments and visits that point to them.
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/contracts_journal_cases.json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        g_fixture = QJsonDocument::fromJson(f.readAll()).object();
        auto rows = [](const char* Key) { return g_fixture[QLatin1String(Key)].toArray(); };
        // All three kinds go into the one orgs table with the same flag, so an id may not occur in
        // more than one of these lists.
        for (const char* k : {"clients", "storages", "managers"})
            for (const QJsonValue& v : rows(k))
                Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (%1, '%2', 1)")
                         .arg(int64_t(v[0].toDouble()))
                         .arg(v[1].toString()));
        for (const QJsonValue& v : rows("groups"))
            Exec(QStringLiteral("insert into out_orgs_contract_types_gr (id, name) values (%1, '%2')").arg(int64_t(v[0].toDouble())).arg(v[1].toString()));
        for (const QJsonValue& v : rows("types")) {
            // Gives the number as text, or the bare word null, because the result is put into the
            // statement without quotes.
            auto n = [&](int i) { return v[i].isNull() ? QStringLiteral("null") : QString::number(int64_t(v[i].toDouble())); };
            // All the markers are filled by a single arg call, so a percent sign and digit inside
            // a type's name would not be taken for a further marker.
            Exec(QStringLiteral("insert into out_orgs_contract_types (id, name, iscommon, isdisabled, id_out_orgs_contract_types_gr, "
                                "max_sleep_days, min_sleep_days) values (%1, '%2', %3, %4, %5, %6, %7)")
                     .arg(n(0), v[1].toString(), n(2), n(3), n(4), n(5), n(6)));
        }
        TStatements st(DB());
        for (const QJsonValue& v : rows("contracts")) {
            const QJsonObject c = v.toObject();
            QStringList names;
            TVariantDynArray values;
            // Each pair is the table's column and the model's key for it. They differ for the
            // type, the manager, the storage and the two mdlp columns; a wrong key would not fail
            // but quietly load Null.
            for (auto [col, key] : {std::pair{"id", "id"}, {"id_orgs", "id_orgs"}, {"date_doc", "date_doc"}, {"number_doc", "number_doc"},
                                    {"date_start", "date_start"}, {"date_end", "date_end"}, {"days_end", "days_end"},
                                    {"summary", "summary"}, {"id_out_orgs_contract_types", "type"}, {"id_manager", "manager"},
                                    {"id_storage", "storage"}, {"pay_deadline", "pay_deadline"}, {"visitors_count", "visitors_count"},
                                    {"mdlp_source_type", "mdlp_source"}, {"mdlp_contract_type", "mdlp_contract"}}) {
                names << QString::fromLatin1(col);
                values.push_back(JsonValue(c[QLatin1String(key)]));
            }
            // The same names make the column list and the parameters, so they stay in step with
            // the values. The template supplies the first colon and the join the others, as in
            // "id,id_orgs" and ":id,:id_orgs".
            st.ExecSQL(QStringLiteral("insert into out_orgs_contracts (%1) values (:%2)").arg(names.join(u','), names.join(QStringLiteral(",:"))),
                       values);
        }
        for (const QJsonValue& v : rows("sleeps"))
            st.ExecSQL(QStringLiteral("insert into out_orgs_contracts_sleep (id, id_out_orgs_contracts, date_start, days) values (?,?,?,?)"),
                       {JsonValue(v[QStringLiteral("id")]), JsonValue(v[QStringLiteral("contract")]), JsonValue(v[QStringLiteral("date_start")]),
                        JsonValue(v[QStringLiteral("days")])});
        // The model knows joins but no payments, so each join gets a payment of its own, numbered
        // from 9951. Its sum is 0, as the amount under test stands in the join.
        int64_t pay = 9950;
        for (const QJsonValue& v : rows("joins")) {
            ++pay;
            st.ExecSQL(QStringLiteral("insert into in_payments (id, id_orgs, date_doc, summary) values (?, ?, '2024-06-01', 0)"),
                       {Variant(pay), JsonValue(v[QStringLiteral("client")])});
            // The amount is passed as text, so it reaches the database without a detour through a
            // binary fraction.
            st.ExecSQL(QStringLiteral("insert into in_payment_joins (id, id_in_payments, id_out_orgs_contracts, summary) values (?,?,?,?)"),
                       {JsonValue(v[QStringLiteral("id")]), Variant(pay), JsonValue(v[QStringLiteral("contract")]),
                        Variant(v[QStringLiteral("summary")].toString())});
        }
        for (const QJsonValue& v : rows("visits"))
            st.ExecSQL(QStringLiteral("insert into visitors (id, id_orgs, dt_end) values (?,?,?)"),
                       {JsonValue(v[QStringLiteral("id")]), JsonValue(v[QStringLiteral("client")]), JsonValue(v[QStringLiteral("dt_end")])});
    }

protected:
    TStatements& St() { return dm->Statements(); }
};

// Keys missing from a case leave the filter's field at 0, an empty text or an invalid date, so a
// case in the file needs to name just the filters it sets.
TContractsOutFilter ContractsFilterOf(const QJsonObject& J)
{
    TContractsOutFilter f;
    // An absent key gives an invalid QDate, which stands for no limit on that side of the period.
    auto date = [&](const char* K) { return J.contains(QLatin1String(K)) ? QDate::fromString(J[QLatin1String(K)].toString(), Qt::ISODate) : QDate(); };
    f.Status = J[QStringLiteral("status")].toInt();
    f.IsCommon = J[QStringLiteral("is_common")].toInt();
    f.IDOrg = int64_t(J[QStringLiteral("org")].toDouble());
    f.OrgText = J[QStringLiteral("org_text")].toString();
    f.IDStorage = int64_t(J[QStringLiteral("storage")].toDouble());
    f.ManagerText = J[QStringLiteral("manager_text")].toString();
    f.IDContractType = int64_t(J[QStringLiteral("type")].toDouble());
    // The condition is ready SQL and names the contracts table by the alias a, so it depends on
    // the statement using that alias. For types 9501 and 9503 it reads
    // "a.id_out_orgs_contract_types in (9501,9503)".
    if (J.contains(QStringLiteral("types"))) {
        QStringList ids;
        for (const QJsonValue& v : J[QStringLiteral("types")].toArray()) ids << QString::number(int64_t(v.toDouble()));
        f.ContractTypesCondition = QStringLiteral("a.id_out_orgs_contract_types in (") + ids.join(u',') + u')';
    }
    f.IDContractTypeGroup = int64_t(J[QStringLiteral("group")].toDouble());
    f.ContractTypeGroupText = J[QStringLiteral("group_text")].toString();
    f.MinDate = date("min_date");
    f.MaxDate = date("max_date");
    f.MinDateStart = date("min_start");
    f.MaxDateStart = date("max_start");
    f.MinDateEnd = date("min_end");
    f.MaxDateEnd = date("max_end");
    f.StatusContractType = J[QStringLiteral("status_type")].toInt();
    f.Order = J[QStringLiteral("order")].toInt();
    return f;
}

// Writes Null as the word null, so it cannot be confused with an empty text; ModelText does the
// same for the model's side.
QString Text(TDataSet& D, const char* Name)
{
    TField* f = D.FieldByName(QString::fromLatin1(Name));
    return f->IsNull() ? QStringLiteral("null") : f->AsString();
}
QString ModelText(const QJsonValue& V) { return V.isNull() ? QStringLiteral("null") : V.isDouble() ? QString::number(int64_t(V.toDouble())) : V.toString(); }
}  // namespace

// Each case builds the filter, runs the statement and writes both sides as text, one line for a
// row. The totals are summed from the same rows the list shows and compared with the model's.
TEST_F(ContractsJournalTest, TheListMatchesTheModelForEveryFilterCombination) {
    const QJsonArray cases = g_fixture[QStringLiteral("cases")].toArray();
    // The loop below would pass on an empty or shortened fixture file, so a lower limit is set for
    // the number of cases.
    ASSERT_GE(cases.size(), 20);
    int n = 0;
    for (const QJsonValue& cv : cases) {
        const QJsonObject c = cv.toObject();
        const TContractsOutSQL q = BuildContractsOutSQL(ContractsFilterOf(c[QStringLiteral("filter")].toObject()));
        TClientDataSet rows;
        // The builder returns the text together with its parameter names and values; all three
        // must come from the same call, since the parameters depend on the filters set.
        St().ReadQueryByName(&rows, ListStatementFor(q.Text, 0), q.Names, q.Values);
        QStringList got, want;
        TContractsOutTotals t;
        // Taken once for a case, so the overdue sums of all its rows are judged by the same day
        // even if the test runs past midnight.
        const QDate today = QDate::currentDate();
        for (rows.First(); !rows.Eof(); rows.Next()) {
            // The ten values must stand in the same order as in the model's line below. Joining
            // them by spaces lets a failure show the whole row and not just one number.
            got << QStringList{Text(rows, "ID"), Text(rows, "LAST_DT"), Text(rows, "DAYS_SLEEP"), Text(rows, "COUNT_SLEEP"),
                               MoneyText(rows.FieldByName(QStringLiteral("SUMMARY_PAY"))->AsVariant()),
                               MoneyText(rows.FieldByName(QStringLiteral("SUMMARY_BALANCE"))->AsVariant()), Text(rows, "VISITORS_COUNT_FIXED"),
                               Text(rows, "VISITORS_COUNT_BALANCE"), Text(rows, "MDLP_SOURCE_TYPE_TEXT"), Text(rows, "MDLP_CONTRACT_TYPE_TEXT")}
                       .join(u' ');
            auto f = [&](const char* N) { return rows.FieldByName(QString::fromLatin1(N))->AsVariant(); };
            t.Add(f("SUMMARY"), f("SUMMARY_PAY"), f("SUMMARY_BALANCE"), f("PAY_DEADLINE"), today);
        }
        for (const QJsonValue& rv : c[QStringLiteral("rows")].toArray()) {
            const QJsonObject r = rv.toObject();
            QString last = ModelText(r[QStringLiteral("last_dt")]);
            // The model writes dates as 2024-06-01 and the field's text is 01.06.2024, so the
            // model's is converted. Null is left alone, as parsing it would give an empty text.
            if (last != QLatin1String("null")) last = QDate::fromString(last, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
            want << QStringList{ModelText(r[QStringLiteral("id")]), last, ModelText(r[QStringLiteral("days_sleep")]),
                                ModelText(r[QStringLiteral("count_sleep")]), ModelMoney(r[QStringLiteral("summary_pay")]),
                                ModelMoney(r[QStringLiteral("summary_balance")]), ModelText(r[QStringLiteral("visitors_count_fixed")]),
                                ModelText(r[QStringLiteral("visitors_count_balance")]), ModelText(r[QStringLiteral("mdlp_source_type_text")]),
                                ModelText(r[QStringLiteral("mdlp_contract_type_text")])}
                        .join(u' ');
        }
        const QString filter = QString::fromUtf8(QJsonDocument(c[QStringLiteral("filter")].toObject()).toJson(QJsonDocument::Compact));
        // The lists are compared whole and in order, so a missing row, an extra one and a wrong
        // sort order all fail. The filter is printed because the rows alone do not tell which case
        // it was.
        EXPECT_EQ(got.join(u'\n').toStdString(), want.join(u'\n').toStdString()) << filter.toStdString();
        const QJsonArray tt = c[QStringLiteral("totals")].toArray();
        // The parentheses around both sides are needed: the macro would otherwise take the commas
        // inside the braces as separators of its own arguments.
        EXPECT_EQ((QStringList{MoneyText(Variant(t.Summary)), MoneyText(Variant(t.SummaryPay)), MoneyText(Variant(t.SummaryBalance)),
                               MoneyText(Variant(t.SummaryExpired))}
                       .join(u' ')
                       .toStdString()),
                  (QStringList{ModelMoney(tt[0]), ModelMoney(tt[1]), ModelMoney(tt[2]), ModelMoney(tt[3])}.join(u' ').toStdString()))
            << filter.toStdString();
        ++n;
    }
    EXPECT_EQ(n, cases.size());
}

// The limits are checked once before saving, on what the caller knows, and again inside the save,
// on what the database holds. The test gives the first check stale figures and expects the second
// to catch them.
TEST_F(ContractsJournalTest, AFreezeIsCheckedAgainUnderTheContractsLock) {
    // A year's contract of the type with at most 30 and at least 3 freeze days.
    Exec(QStringLiteral("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, date_start, date_end, id_out_orgs_contract_types) "
                        "values (9990, 9101, '2024-05-01', 'З-1', '2024-05-01', '2098-12-31', 9501)"));
    // The leading 2 is the number of freezes allowed for one contract, which the third attempt
    // below runs into.
    const TFreezeLimits limits{2, -1, 0, -1};
    // Uses 25 of the 30 days the type allows, so 5 remain for the steps that follow.
    EXPECT_GT(SaveContractFreeze(St(), limits, 9990, QDate(2024, 6, 1), 25), 0);
    // A second workstation still sees no freeze: its own check lets 10 days
    // pass, the save's check under the lock refuses them.
    EXPECT_EQ(CheckFreeze(limits, 0, Variant(3), Variant(30), QDate(2024, 7, 1), 10), QString());
    try {
        SaveContractFreeze(St(), limits, 9990, QDate(2024, 7, 1), 10);
        // Reached when the save did not throw; without this line a missing check would pass
        // unnoticed.
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Превышено максимально количество дней заморозки для данного типа договоров. Допустимо не более 5"));
    }
    // 25 and 5 make exactly 30, so the upper limit itself is still allowed, and 5 is above the
    // type's minimum of 3.
    EXPECT_GT(SaveContractFreeze(St(), limits, 9990, QDate(2024, 7, 1), 5), 0);
    try {
        // One day would also break the type's minimum and its maximum, yet the message is about
        // the number of freezes, so that check comes first.
        SaveContractFreeze(St(), {2, -1, 0, -1}, 9990, QDate(2024, 8, 1), 1);
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Достигнуто максимальное количество заморозок для данного контракта (согласно общим настройкам)"));
    }
    // The two refused attempts left no rows: 2 freezes of 25 and 5 days.
    EXPECT_EQ(Row(QStringLiteral("select count(*)||'/'||sum(days) from out_orgs_contracts_sleep where id_out_orgs_contracts = 9990")),
              QStringLiteral("2/30"));
    // The freezes push the contract's last day forward by their total: 31 December 2098 plus 30
    // days is 30 January 2099.
    EXPECT_EQ(Row(QStringLiteral("select result_last_dt from get_out_orgs_contracts_last_dt(9990, true, '2024-05-01', '2098-12-31', null)")),
              QStringLiteral("30.01.2099"));
}

TEST_F(ContractsJournalTest, ExportRunsOnlyScriptsOfTheScriptsFolder) {
    // The setting is written before the window is created, because the export menu already has its
    // items when the constructor returns.
    dm->Ini()->WriteString(QStringLiteral("export_contractsout_scripts"), QStringLiteral("Выгрузка"), QStringLiteral("/etc/passwd"));
    TContractsOutForm w;
    const QList<QAction*> items = w.PMExport->actions();
    ASSERT_FALSE(items.isEmpty());
    // The configured script is expected at the end of the menu, so the test takes the last item.
    QAction* item = items.last();
    EXPECT_EQ(item->text().compare(QStringLiteral("Выгрузка"), Qt::CaseInsensitive), 0);  // the store keeps keys in capitals
    item->trigger();
    // With no open list the command stops at that check and does not get as far as the script's
    // path. value(0) gives an empty text if there was no alert, where an index would be out of
    // range.
    EXPECT_EQ(g_alerts.value(0), QStringLiteral(" |Реестр не открыт."));
    w.EditMindate->SetValue(0);
    // Opening goes on after the call returns, so the test waits for both signs: no longer opening,
    // and opened.
    w.Open(0, true);
    ASSERT_TRUE(WaitFor([&] { return !w.IsOpening() && w.IsOpened(); }));
    g_alerts.clear();
    // Choosing the item earlier made it the default of the main export command, so this runs the
    // same script and now reaches the check of its folder.
    w.ActionExport->trigger();  // the default item now
    EXPECT_EQ(g_alerts.value(0), QStringLiteral(" |Скрипт должен находиться в папке скриптов: /etc/passwd"));
    // Empties the setting again, so the path does not remain in the settings that later tests use.
    dm->Ini()->WriteString(QStringLiteral("export_contractsout_scripts"), QStringLiteral("Выгрузка"), QString());
}

// One long session in which each step builds on the list, the filter or the contract left by the
// steps before it, so steps cannot be moved or removed singly. Dialogs and reports are replaced by
// callbacks that record what was asked and answer at once.
TEST_F(ContractsJournalTest, TheWindowAsAManagerUsesIt) {
    TContractsOutForm w;
    w.resize(1500, 950);
    w.show();
    QStringList questions, reports;
    // Answers yes to each question and keeps its text, so the end of the test can check that
    // deleting asked first.
    w.Confirm = [&](const QString& Q) {
        questions << Q;
        return true;
    };
    // Keeps the report group's name and the number of variables handed over. The words " other
    // data" are added if the report was given a data set other than the window's list, which would
    // make the comparison below fail.
    w.RunReport = [&](TRepoManager& M) {
        reports << M.GroupName + u':' + QString::number(M.VarList().Count()) + (M.DataSet == w.Table() ? "" : " other data");
    };
    // Commands on a list that is not open.
    w.ActionEditExecute();
    w.ActionDeleteExecute();
    w.ActionPrintExecute();
    EXPECT_EQ(g_alerts.join(u'\n'), QStringLiteral(" |Таблица не открыта\n |Необходимо сначала открыть таблицу\n |Данные не открыты"));
    g_alerts.clear();

    // "Настройки": one client, every status, no period.
    GetElement(w.EditOrg)->SetIDInt(9101);
    w.EditMindate->SetValue(0);
    w.EditStatus->setCurrentIndex(0);
    // Refreshing takes the filter from the controls, so the client, the period and the status have
    // to be set before it.
    w.ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w.IsOpening() && w.IsOpened(); }));
    EXPECT_EQ(w.PageControl->currentIndex(), 0);
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_contracts where id_orgs = 9101")), QString::number(w.Table()->RecordCount()));
    // Both sums are turned into Currency before they are compared, as the label holds a double
    // whose last digits may differ.
    EXPECT_EQ(Currency::FromDouble(w.LabSummary->Value()),
              St().QueryValue(QStringLiteral("select coalesce(sum(summary),0) from out_orgs_contracts where id_orgs = 9101")).ToCurrency());

    // Colours: active rows in the active colour, finished ones in the other.
    w.EditActiveColor->SetSelected(0x00AA00);
    w.EditNotActiveColor->SetSelected(0x0000AA);
    // The new colours are used after this click; the loop then asks the grid for the cell's colour
    // directly instead of looking at pixels.
    w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    int active = 0, finished = 0;
    for (int r = 0; r < w.Table()->RecordCount(); ++r) {
        // Record numbers start at 1 and grid rows at 0. The record is moved first, so LAST_DT
        // below is read from the same row whose colour is asked for.
        w.Table()->SetRecNo(r + 1);
        TCellFont font;
        TColor bg = clNone;
        bool hl = false;
        w.Grid->GetCellParams(r, 0, font, bg, hl);
        const bool isActive = ContractOutIsActive(w.Table()->FieldByName(QStringLiteral("LAST_DT"))->AsVariant(), QDate::currentDate());
        EXPECT_EQ(font.Color, isActive ? TColor(0x00AA00) : TColor(0x0000AA)) << r;
        (isActive ? active : finished)++;
    }
    // The loop also passes if all rows are of one kind, so at least one active and one finished
    // contract are required.
    EXPECT_GT(active, 0);
    EXPECT_GT(finished, 0);

    // "Активные" only.
    w.EditStatus->setCurrentIndex(1);
    w.Open(0, true);
    ASSERT_TRUE(WaitFor([&] { return !w.IsOpening() && w.IsOpened(); }));
    // The number of rows and the sum before the insert are the base for all later comparisons in
    // this test.
    const int listed = w.Table()->RecordCount();
    const Currency total = Currency::FromDouble(w.LabSummary->Value());

    // "Новый": the client of the filter, not to be changed; the new contract appears alone.
    w.EditContract = [&](bool Allow, int64_t Client, int64_t ID) -> int64_t {
        EXPECT_FALSE(Allow);
        EXPECT_EQ(Client, 9101);
        EXPECT_EQ(ID, 0);
        TContractValues v;
        v.IdOrgs = Client;
        v.DateDoc = QDate(2026, 12, 1);
        v.NumberDoc = QStringLiteral("Н-1");
        v.DateStart = QDate(2026, 12, 1);
        v.DateEnd = QDate(2098, 6, 1);
        v.Summary = Currency::FromInt(12000);
        v.IdContractType = 9503;
        return SaveContractOut(St(), v);
    };
    w.ActionInsert->trigger();
    ASSERT_EQ(w.Table()->RecordCount(), listed + 1);
    const int64_t created = w.CurrentID();
    EXPECT_EQ(w.Table()->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString(), QStringLiteral("Н-1"));
    // The new contract's 12000 is not in the sum yet: reading a single row adds it to the list but
    // does not recalculate the totals.
    EXPECT_EQ(Currency::FromDouble(w.LabSummary->Value()), total);  // one row read: totals as they were
    const QDate lastBefore = DateTimeToQDate(w.Table()->FieldByName(QStringLiteral("LAST_DT"))->AsDateTime());
    // With no freeze yet, the last day is simply the contract's end date.
    EXPECT_EQ(lastBefore, QDate(2098, 6, 1));

    // A freeze of 5 days moves the last day 5 days later; the type allows 10.
    ASSERT_TRUE(w.ActionAddSleep->isEnabled());
    int shown = 0;
    QString title;
    // The first answer of 11 days is over the type's limit of 10, so the window reports it and
    // shows the dialog again; the second answer of 5 is accepted. That is why it is shown twice.
    w.ShowSleepEditor = [&](TEditOutOrgsSleepForm& F) {
        ++shown;
        title = F.windowTitle();
        F.EditDAte->setDate(QDate(2027, 1, 10));
        F.EditDays->setValue(shown == 1 ? 11 : 5);
        return true;
    };
    w.ActionAddSleepExecute();
    EXPECT_EQ(shown, 2);
    // The dialog names the contract it freezes, not a caption with nothing after its colon.
    EXPECT_TRUE(title.startsWith(QStringLiteral("Заморозка договора: №Н-1, "))) << title.toStdString();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Допустимо не более 10"))) << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(DateTimeToQDate(w.Table()->FieldByName(QStringLiteral("LAST_DT"))->AsDateTime()), lastBefore.addDays(5));
    EXPECT_EQ(w.CDSSleep->RecordCount(), 1);
    // The labels are brought up to date by the save: 5 days are used, and 10 less 5 leaves 5.
    EXPECT_EQ(w.LabDaysCount->Value(), 5);
    EXPECT_EQ(w.LabBalanceDaysCount->Value(), 5);
    g_alerts.clear();

    // A services line on the lower page.
    w.PageControlBottom->setCurrentIndex(0);
    w.ShowSpecSJEditor = [](TEditOrgsSpecSJForm& E) {
        E.SetID_SERVICE_JOBS(9011);
        E.EditPrice->setValue(700);
        E.EditQuantity->setText(QStringLiteral("8"));
        return true;
    };
    // Works whether or not the service is already there, so the test does not depend on what the
    // database was filled with.
    Exec(QStringLiteral("update or insert into service_jobs (id, name) values (9011, 'Плавание') matching (id)"));
    ASSERT_TRUE(w.ActionAddSpec->isEnabled());
    w.ActionAddSpecExecute(true);
    ASSERT_TRUE(w.CDSSJ->Active());
    EXPECT_EQ(w.CDSSJ->RecordCount(), 1);
    // The balance equals the quantity of 8, as nothing has been used from this line.
    EXPECT_EQ(w.CDSSJ->FieldByName(QStringLiteral("BALANCE"))->AsInteger(), 8);
    EXPECT_EQ(Row(QStringLiteral("select id_service_jobs||'/'||quantity from out_orgs_spec_sj where id_out_orgs_contracts = %1").arg(created)),
              QStringLiteral("9011/8"));

    // "Печать": the chooser of the group with the filter's client.
    w.ActionPrintExecute();
    // The text shows that the group was asked for once, with 22 variables and with the window's
    // own list as its data.
    EXPECT_EQ(reports, QStringList{QStringLiteral("СписокИсхДоговоров:22")});

    // "Удалить": the services line holds it, then a payment join does.
    w.ActionDeleteExecute();
    EXPECT_EQ(g_alerts.value(0), QStringLiteral("Ошибка|Необходимо удалить сначала все спецификации по услугам на данных договор"));
    w.ActionDelSpecExecute();
    EXPECT_EQ(w.CDSSJ->RecordCount(), 0);
    // The payment's id lies above the ones given out while the fixture was loaded, which start at
    // 9951.
    Exec(QStringLiteral("insert into in_payments (id, id_orgs, date_doc, summary) values (9999, 9101, '2026-12-02', 100)"));
    Exec(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (9999, %1, 100)").arg(created));
    g_alerts.clear();
    w.ActionDeleteExecute();
    EXPECT_EQ(g_alerts.value(0), QStringLiteral("Ошибка|Необходимо сначала снять привязки оплат к данному договору"));
    EXPECT_EQ(w.Table()->RecordCount(), listed + 1);
    // The join goes with its payment, as the next delete is no longer refused. The freeze made
    // earlier does not hold the contract either.
    Exec(QStringLiteral("delete from in_payments where id = 9999"));
    g_alerts.clear();
    w.ActionDeleteExecute();
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    // The list is back to its length before the insert, without having been opened again.
    EXPECT_EQ(w.Table()->RecordCount(), listed);
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_contracts where id = %1").arg(created)), QStringLiteral("0"));
    EXPECT_TRUE(questions.contains(QStringLiteral("Удалить договор?")));
    EXPECT_TRUE(questions.contains(QStringLiteral("Удалить данную запись в спецификации по услугам?")));

    // A contract deleted elsewhere leaves the list at its next single-row read.
    const int64_t other = w.CurrentID();
    ASSERT_NE(other, 0);
    // These statements go past the window, as another workstation would. Freezes and joins are
    // deleted before the contract they point to.
    Exec(QStringLiteral("delete from out_orgs_contracts_sleep where id_out_orgs_contracts = %1").arg(other));
    Exec(QStringLiteral("delete from in_payment_joins where id_out_orgs_contracts = %1").arg(other));
    Exec(QStringLiteral("delete from out_orgs_contracts where id = %1").arg(other));
    // With an id and false, Open reads just that row and is finished when it returns, so no wait
    // is needed. The row is not found in the database and is therefore taken out of the list.
    w.Open(other, false);
    EXPECT_EQ(w.Table()->RecordCount(), listed - 1);
    EXPECT_FALSE(w.Table()->Locate(QStringLiteral("ID"), Variant(other)));
}

// Needs no database: CheckFreeze works from its arguments alone, so the model's table of cases can
// be run directly against it.
TEST(ContractsJournalFreezeModel, TheChecksGiveTheModelsMessages) {
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/contracts_journal_cases.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("freeze_cases")].toArray();
    // As with the list's cases, a minimum number keeps an empty or shortened file from passing.
    ASSERT_GE(cases.size(), 300);
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        const QJsonArray l = c[QStringLiteral("limits")].toArray();
        // The file gives three of the limits; the fourth is the same -1 in all cases.
        const TFreezeLimits limits{l[0].toInt(), l[1].toInt(), l[2].toInt(), -1};
        // Null means the type sets no limit of its own and has to stay distinct from a limit of 0,
        // so it is not read as a plain number.
        const Variant tmin = c[QStringLiteral("type_min")].isNull() ? Variant::Null() : Variant(c[QStringLiteral("type_min")].toInt());
        const Variant tmax = c[QStringLiteral("type_max")].isNull() ? Variant::Null() : Variant(c[QStringLiteral("type_max")].toInt());
        // The invalid date stands for a dialog in which no day was entered, one of the inputs the
        // check has to answer.
        const QDate day = c[QStringLiteral("has_date")].toBool() ? QDate(2026, 12, 1) : QDate();
        // An empty message means the freeze is allowed. The texts are compared in full, so the
        // order of the checks counts too: when several limits are broken, the model's message must
        // be the one given.
        EXPECT_EQ(CheckFreeze(limits, c[QStringLiteral("used")].toInt(), tmin, tmax, day, c[QStringLiteral("days")].toInt()),
                  c[QStringLiteral("message")].toString())
            << QJsonDocument(c).toJson(QJsonDocument::Compact).toStdString();
    }
}
