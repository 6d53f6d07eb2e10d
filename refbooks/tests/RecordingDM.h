/*
 * Stands in for the database in element tests: each statement is appended to Calls and then
 * answered from fields that the test fills beforehand. Single values come from OnQueryValue,
 * execute results from ExecResult, rows from RowNames and RowValues, column lists from Columns. A
 * test sets the answers first, runs the element, then reads the log through Kinds, Last or Calls
 * itself.
 */
#pragma once
// A data module that records the statements the element sends and answers
// from scripted results.
#include "core/ClientDataSet.h"
#include "db/znDBUnify.h"

#include <QMap>
#include <functional>

struct RecordingDM : TDbComponent, IDMInterface {
    struct Call {
        QString Kind, SQL;
        TVariantDynArray Values;
    };
    std::vector<Call> Calls;
    // Answers of QueryValue by a part of the statement text.
    std::function<Variant(const QString& SQL, const TVariantDynArray& Values)> OnQueryValue;
    Variant ExecResult = Variant(int64_t(101));
    QMap<QString, QStringList> Columns;  // table -> columns
    QStringList ComputedColumns;
    // Rows of ReadQuery: column names and values.
    QStringList RowNames;
    TVariantDynArray RowValues;

    RecordingDM() : TDbComponent(ApplicationRoot()) {}

    Variant QueryValue(const QString& SQL, const TVariantDynArray& Values) override {
        Calls.push_back({QStringLiteral("value"), SQL, Values});
        return OnQueryValue ? OnQueryValue(SQL, Values) : Variant(1);
    }
    void ExecSQL(const QString& SQL, const TVariantDynArray& Values, Variant& Result) override {
        Calls.push_back({QStringLiteral("exec"), SQL, Values});
        Result = ExecResult;
    }
    TClientDataSet* ReadQuery(const QString& SQL, const TVariantDynArray& Values) override {
        Calls.push_back({QStringLiteral("read"), SQL, Values});
        auto* ds = new TClientDataSet;
        for (const QString& n : RowNames) ds->FieldDefs.Add(n, ftString, 100);
        // With no RowNames the dataset still opens with one ID column but holds no record, which
        // plays the row that was not found.
        if (RowNames.isEmpty()) ds->FieldDefs.Add(QStringLiteral("ID"), ftString, 20);
        ds->CreateDataSet();
        if (!RowNames.isEmpty()) ds->AppendRecord(RowValues);
        return ds;
    }
    TableFieldARR GetFields(const QString& TableName) override {
        TableFieldARR r;
        // The lookup is in upper case, so tests must key Columns that way; an unknown table gives
        // an empty list.
        for (const QString& c : Columns.value(TableName.toUpper())) {
            TableFieldREC f;
            f.FieldName = c;
            f.TableName = TableName.toUpper();
            f.Computed = ComputedColumns.contains(c);
            r.push_back(f);
        }
        return r;
    }
    void ExecSQLBatch(const std::vector<TStatement>& Statements) override {
        for (const TStatement& s : Statements) Calls.push_back({QStringLiteral("batch"), s.SQL, s.Values});
    }
    QStringList Kinds() const {
        QStringList r;
        for (const Call& c : Calls) r << c.Kind;
        return r;
    }
    // The pointer goes into Calls, so the next recorded statement may invalidate it. Null means
    // that no call of this kind was recorded.
    const Call* Last(const QString& Kind) const {
        for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
            if (it->Kind == Kind) return &*it;
        return nullptr;
    }
};
