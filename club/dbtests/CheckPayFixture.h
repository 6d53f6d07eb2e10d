/*
 * Carries test data between an external Python model and the database, so that both judge the same
 * rows. The model's JSON arrives from a child process, its tables are inserted, and the joins can
 * later be read back into the same JSON shape for the model to judge. List rows from either side
 * become one line of text, so a test compares plain strings. Ids travel as JSON numbers and money
 * as decimal text.
 */
#pragma once
// Fixtures of the payment-join check: table rows written by the decimal model
// club/tests/fixtures/check_pay_oracle.py (run by /usr/bin/python3), loaded
// as they are, and the joins read back for the model's own check.
#include "club/CheckPayTovar.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// Runs the model with Args (and Input on its standard input); its JSON answer.
inline QJsonObject RunCheckPayOracle(const QStringList& Args, const QByteArray& Input = QByteArray())
{
    TTestProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/check_pay_oracle.py")} + Args);
    if (!Input.isEmpty()) py.write(Input);
    // Ends the model's standard input; a mode that reads to end of file would otherwise wait until
    // the time limit.
    py.closeWriteChannel();
    py.waitForFinished(60000);
    const QByteArray out = py.readAllStandardOutput();
    // A failed expectation does not stop the function: output that is no JSON object comes back as
    // an empty object, so a caller has to test for that itself.
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

// Inserts every row of the fixture's tables, in their order.
inline void LoadCheckPayFixture(TStatements& S, const QJsonObject& Fixture)
{
    // Each table is a [name, rows] pair in an array, which keeps the model's insertion order; a
    // QJsonObject would sort the tables by name.
    for (const QJsonValue& t : Fixture[QStringLiteral("tables")].toArray()) {
        const QString table = t.toArray()[0].toString();
        for (const QJsonValue& r : t.toArray()[1].toArray()) {
            const QJsonObject row = r.toObject();
            QStringList cols, marks;
            TVariantDynArray values;
            // The keys serve as both column and parameter names, filled together with the values
            // so that positions agree: id and summary give "(id,summary) values (:id,:summary)".
            for (auto it = row.begin(); it != row.end(); ++it) {
                cols << it.key();
                marks << QStringLiteral(":") + it.key();
                const QJsonValue v = it.value();
                // A JSON number loses its fraction here, so fractional amounts must be written as
                // strings.
                values.push_back(v.isNull() ? Variant::Null() : v.isString() ? Variant(v.toString()) : Variant(int64_t(v.toDouble())));
            }
            S.ExecSQL(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(u','), marks.join(u',')), values);
        }
    }
}

// The fixture with both joins tables replaced by what the database holds now.
inline QJsonObject FixtureWithJoinsFromDatabase(TStatements& S, const QJsonObject& Fixture)
{
    QJsonArray tables;
    for (const QJsonValue& t : Fixture[QStringLiteral("tables")].toArray()) {
        const QString table = t.toArray()[0].toString();
        // Other tables pass through from the fixture, so changes the database made to them stay
        // invisible to the model.
        if (!table.endsWith(QLatin1String("_payment_joins"))) {
            tables.append(t);
            continue;
        }
        const bool in = table.startsWith(QLatin1String("in_"));
        // Joins link a payment to documents of the opposite direction: in_payment_joins is read
        // with id_in_payments, id_out_orgs_contracts and id_out_invoices_rows.
        const QString d = in ? QStringLiteral("in") : QStringLiteral("out"), k = in ? QStringLiteral("out") : QStringLiteral("in");
        QStringList ids{QStringLiteral("id"), QStringLiteral("id_%1_payments").arg(d), QStringLiteral("id_%1_orgs_contracts").arg(k),
                        QStringLiteral("id_%1_invoices_rows").arg(k), QStringLiteral("quantity"), QStringLiteral("quantity_dnmr")};
        if (in) ids << QStringLiteral("id_service_job_journal_cl");
        const QStringList money{QStringLiteral("summary"), QStringLiteral("price")};
        TClientDataSet rows;
        S.ReadQuery(&rows, QStringLiteral("select %1, %2 from %3").arg(ids.join(u','), money.join(u','), table));
        QJsonArray out;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            QJsonObject o;
            for (const QString& c : ids) {
                TField* f = rows.FieldByName(c);
                o[c] = f->IsNull() ? QJsonValue() : QJsonValue(double(f->AsLargeInt()));
            }
            for (const QString& c : money) {
                TField* f = rows.FieldByName(c);
                // Raw counts ten-thousandths: 125000 becomes "12.5000".
                o[c] = f->IsNull() ? QJsonValue() : QJsonValue(QString::number(double(f->AsCurrency().Raw()) / 10000.0, 'f', 4));
            }
            out.append(o);
        }
        tables.append(QJsonArray{table, out});
    }
    QJsonObject r;
    r[QStringLiteral("tables")] = tables;
    return r;
}

// A list row as the model writes it: id, type_pay, summary, joined, wrong, difference.
inline QString CheckPayRowText(const TDataSet& D)
{
    auto m = [&](const char* n) {
        TField* f = D.FieldByName(QString::fromLatin1(n));
        return QString::number(double(f->AsCurrency().Raw()) / 10000.0, 'f', 4);
    };
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(D.FieldByName(QStringLiteral("ID"))->AsLargeInt())
        .arg(D.FieldByName(QStringLiteral("TYPE_PAY"))->AsInteger())
        .arg(m("SUMMARY"), m("SUMMARY_JOIN"), m("SUMMARY_JOIN1"), m("SUMMARY_BAD"));
}
// The model's amounts are taken as written, so they need exactly four decimals to equal the text
// made from a data set.
inline QString CheckPayRowText(const QJsonArray& A)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(int64_t(A[0].toDouble()))
        .arg(A[1].toInt())
        .arg(A[2].toString(), A[3].toString(), A[4].toString(), A[5].toString());
}

// The list with the given filters (0: none).
inline void ReadCheckPayList(TStatements& S, TClientDataSet& Dest, int PO, int64_t Org, int64_t Org1)
{
    QStringList names;
    TVariantDynArray values;
    // A parameter is added under the same condition that is passed to CheckPayStatement, so the
    // names match the filters the statement was built with.
    if (Org) {
        names << QStringLiteral("ID_ORGS");
        values.push_back(Variant(Org));
    }
    if (Org1) {
        names << QStringLiteral("ID_ORGS1");
        values.push_back(Variant(Org1));
    }
    S.ReadQueryByName(&Dest, CheckPayStatement(PO, Org != 0, Org1 != 0), names, values);
}
