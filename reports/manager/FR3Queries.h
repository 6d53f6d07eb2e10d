#pragma once
// A FastReport template's own Firebird queries and tables (the FIB and IBX
// engines' objects), run on the program's main connection in a read-only
// transaction of the report's, as datasets of the run: bands walk them,
// memos read their fields, scripts reach them by name (Open, Close, Active,
// SQL.Text, Params, ParamByName, FieldByName, RecordCount and the rest of a
// dataset's members).
//
// The statement is the template's SQL (a table's: every row of the table,
// named as a quoted identifier); its parameters are always bound, never put
// into the text. A parameter's value is, in this order: its expression (a
// FastReport expression over the report's data and variables), the field of
// the same name of the query's master dataset ("Master"), a value a script
// gave it, a report variable of the same name. The datasets open when the
// report starts and when a script opens them; one with a master, or with
// parameters read from data, runs again when a band walks it and its
// parameters changed.
#include "db/FbQueryDataSet.h"
#include "core/StringList.h"
#include "reports/manager/FR3Import.h"
#include "scripting/db/DbScriptObjects.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TfsScript;
class TFbTransaction;

class TFR3Query;

// A parameter as scripts see it (TfrxParamItem).
class TFR3QueryParam : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TfrxParamItem"); }
    TFR3ParamDef Def;
    Variant Value;  // set by a script
    bool ValueSet = false;
};

// The parameter list of a query (TfrxParams).
class TFR3QueryParams : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TfrxParams"); }
    TFR3Query* Query = nullptr;
};

class TFR3Query : public TFbQueryDataSet {
public:
    TFR3Query(const TFR3DataDef& Def, std::function<Variant(const QString&)> Evaluate,
              std::function<TDataSet*(const QString&)> FindDataset, std::function<bool(const QString&, Variant&)> Variable);
    QString ClassName() const override { return m_class; }

    const TFR3DataDef& Def() const { return m_def; }
    QString UserName;
    // The statement as scripts read and write it.
    TStringList SQLLines;
    std::vector<std::unique_ptr<TFR3QueryParam>> ParamItems;
    TFR3QueryParams ParamList;
    TFR3QueryParam* ParamByName(const QString& Name);
    // The values its parameters take now.
    std::map<QString, Variant> CurrentParams() const;
    // Runs again when closed or when its parameters changed.
    void Renew();
    // Puts it on the program's connection (set by its list).
    std::function<void()> Attach;

protected:
    void InternalOpen() override;

private:
    QString m_class;
    TFR3DataDef m_def;
    std::function<Variant(const QString&)> m_evaluate;
    std::function<TDataSet*(const QString&)> m_find;
    std::function<bool(const QString&, Variant&)> m_variable;
};

// A database object of the template (TfrxFIBDatabase): to scripts the
// program's connection (FibExecSQLFRX runs on it), its properties as written.
class TFR3Database : public TScriptDbDatabase {
public:
    TFR3Database(const TFR3DataDef& Def, TFbDatabase* DB) : TScriptDbDatabase(DB, Def.Class), Name(Def.Name), Props(Def.Props) {}
    QString Name;
    QMap<QString, QString> Props;
};

// The queries and tables of one template.
class TFR3Queries {
public:
    // Evaluate: a FastReport expression's value; FindDataset: a dataset of
    // the run by the name a template writes; Variable: a report variable.
    TFR3Queries(const TFR3Template& Template, std::function<Variant(const QString&)> Evaluate,
                std::function<TDataSet*(const QString&)> FindDataset, std::function<bool(const QString&, Variant&)> Variable);
    ~TFR3Queries();
    TFR3Queries(const TFR3Queries&) = delete;
    TFR3Queries& operator=(const TFR3Queries&) = delete;

    const std::vector<TFR3Query*>& Queries() const { return m_list; }
    // The template's database objects, and its queries, as script objects.
    std::vector<TObject*> ScriptObjects() const;
    TFR3Query* Find(TDataSet* DS) const;
    // Raises "Объект <имя> шаблона (<класс>) не поддерживается: …" for an
    // object of the ADO, BDE or DBX engines.
    static void CheckSupported(const TFR3Template& Template);
    // Puts every query on the program's connection and the report's
    // read-only transaction; raises when the program has no connection.
    void Attach();
    // Before a run: every query open, each on its current parameters.
    void OpenAll();
    // A band is about to walk DS.
    void BeforeWalk(TDataSet* DS);
    // After a run: the transaction ends.
    void EndRun();

private:
    std::vector<std::unique_ptr<TFR3Query>> m_queries;
    std::vector<std::unique_ptr<TFR3Database>> m_databases;
    std::vector<TFR3Query*> m_list;
    std::unique_ptr<TFbTransaction> m_tr;
};

// Registers the classes of the template's queries and database objects on a
// script (TfrxParams, TfrxParamItem, TfrxCustomQuery and each object's own
// class) and the objects by their names.
void AddFR3QueryClasses(TfsScript& Script, const std::vector<TObject*>& Objects);
