#pragma once
// A dataset over a Firebird query: Open runs the select in its transaction
// and reads every row into memory, with field types from the result's
// description (BIGINT stays a 64-bit integer; scaled numbers up to four
// decimals are exact money values). Filters, indexes, Locate and clones
// work as on any client dataset. With InsertSQL / UpdateSQL / DeleteSQL set,
// posted and deleted rows are written to the database first (parameters
// :FIELD for the new values, :OLD_FIELD for the values before the edit);
// a failing statement leaves the row as it was.
#include "core/ClientDataSet.h"
#include "db/FbClient.h"
#include <functional>
#include <map>

class TFbQueryDataSet : public TClientDataSet {
public:
    TFbQueryDataSet(TFbDatabase* database = nullptr, TFbTransaction* transaction = nullptr);
    ~TFbQueryDataSet() override;
    QString ClassName() const override { return QStringLiteral("TFbQueryDataSet"); }

    TFbDatabase* Database = nullptr;
    TFbTransaction* Transaction = nullptr;  // nullptr: one of its own, committed after each write
    QString SQL;
    QString InsertSQL, UpdateSQL, DeleteSQL;

    // Parameters of the select (kept between openings).
    void SetParam(const QString& name, const Variant& value) { m_params[name.toUpper()] = value; }
    Variant Param(const QString& name) const;
    void ClearParams() { m_params.clear(); }
    // Every parameter set (names in upper case).
    const std::map<QString, Variant>& Params() const { return m_params; }
    // Close and Open again, back on the same record number.
    void Refresh();
    // Runs the select and hands each row to Row as the server sends it, the
    // values in the order of RowFields() (the fields are defined as Open
    // defines them, before the first row); the dataset keeps no rows and
    // stays closed. Row returns false to stop reading; it may take the
    // values (swap the vector out), the next row comes in a new one.
    void ReadRows(const std::function<bool(std::vector<Variant>& Row)>& Row);
    // The fields of a row handed out by ReadRows, in its order.
    std::vector<TField*> RowFields() const { return DataFields(); }

    // The field type for a column of a result.
    static TFieldType FieldTypeOf(const TFbColumnInfo& c, int& size);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void ValidateRow(const std::vector<Variant>& data) override;
    void RowDeleting(uint32_t rowId) override;

private:
    TFbTransaction* Tr();
    void fetch(const std::function<bool(std::vector<Variant>& Row)>* Sink);
    void RunWrite(const QString& sql, const std::vector<Variant>& values, const std::vector<Variant>* old);
    std::map<QString, Variant> m_params;
    std::unique_ptr<TFbTransaction> m_ownTr;
    bool m_loading = false;
};
