/*
 * Runs a supplier's import script over an invoice and gathers what it leaves behind. The script
 * can deliver data in three ways: by writing straight into the header and the row set, by
 * assigning output variables, or by adding tab-separated lines to a scratch list. Variables,
 * objects and constants are registered before compiling; outputs and lines are collected only
 * after a run without errors. Two tables tie script names to header keys, one for constants and
 * one for outputs.
 */
#include "docs_in/ImportScript.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "docs_in/ImportRowSet.h"
#include "scripting/MyFastScript.h"

#include <utility>

namespace K = ImportHeaderKey;

namespace {

// Script constants that name the header keys.
const std::pair<const char*, const QString*> kKeyConstants[] = {
    {"exportAgent", &K::Agent},
    {"exportAgentCODE", &K::AgentCode},
    {"exportAgentName", &K::AgentName},
    {"exportAgentADV", &K::AgentAdv},
    {"exportAgent2", &K::Consignee},
    {"exportAgent2CODE", &K::ConsigneeCode},
    {"exportAgent2Name", &K::ConsigneeName},
    {"exportNakladNom", &K::Number},
    {"exportNakladSROK", &K::PayDeadline},
    {"ExportNakladID_DOC", &K::DocCode},
    {"ExportNakladDATA", &K::Date},
    {"ExportNakladOsn", &K::ReasonCode},
    {"ExportNakladOsnov", &K::Reason},
    {"ExportNakladOsnovADV", &K::ReasonAdv},
    {"ExportNakladFACTURA", &K::Factura},
    {"ExportSkladFrom", &K::Store},
    {"ExportSkladFromCODE", &K::StoreCode},
    {"ExportSkladFromName", &K::StoreName},
    {"ExportOrgFrom", &K::Supplier},
    {"ExportOrgFromCODE", &K::SupplierCode},
    {"ExportOrgFromName", &K::SupplierName},
    {"ExportOrgFromADV", &K::SupplierAdv},
};

// Output variables and the header key each fills.
const std::pair<const char*, const QString*> kOutputs[] = {
    {"VarOrg", &K::Agent},
    {"VarOrgCODE", &K::AgentCode},
    {"VarOrgName", &K::AgentName},
    {"VarOrgADV", &K::AgentAdv},
    {"VarOrg2", &K::Consignee},
    {"VarOrg2CODE", &K::ConsigneeCode},
    {"VarOrg2Name", &K::ConsigneeName},
    {"VarStorageFrom", &K::Store},
    {"VarStorageFromCODE", &K::StoreCode},
    {"VarStorageFromName", &K::StoreName},
    {"VarOrgFromADV", &K::SupplierAdv},
    {"VarOrgFrom", &K::Supplier},
    {"VarOrgFromCODE", &K::SupplierCode},
    {"VarOrgFromName", &K::SupplierName},
    {"VarNumberDoc", &K::Number},
    {"VarPAY_DEADLINE", &K::PayDeadline},
    {"VarDateDoc", &K::Date},
    {"VarDocReason", &K::ReasonCode},
    {"VarDocReasonADV", &K::ReasonAdv},
    {"VarInfoPreq", &K::Request},
    {"VarFACTURA", &K::Factura},
    {"VarSourceFiles", &K::Files},
};

// Pairs DisableControls with EnableControls by scope, so the controls come back on even when the
// script or Post throws.
struct TControlsOff {
    TDataSet& DS;
    explicit TControlsOff(TDataSet& D) : DS(D) { DS.DisableControls(); }
    ~TControlsOff() { DS.EnableControls(); }
};

}  // namespace

void LoadInvoiceByScript(TClientDataSet& RowSet, TStringList& Header, const QString& ScriptFile, int64_t ID_ORG,
                         const QString& FileName, const QString& VariantName)
{
    TMyFastScript script;
    script.LoadFromFile(ScriptFile);
    Header.Clear();
    TStringList data;
    ResetImportRowSet(RowSet);

    const QString str = QStringLiteral("string");
    script.SetVariable(QStringLiteral("FileName"), str, Variant(FileName));
    script.SetVariable(QStringLiteral("VariantName"), str, Variant(VariantName));
    script.SetVariable(QStringLiteral("VariantFile"), str, Variant(ScriptFile));
    script.AddObject(QStringLiteral("Header"), &Header);
    script.AddObject(QStringLiteral("Data"), &data);
    script.AddObject(QStringLiteral("Dataset"), &RowSet);
    for (const auto& [name, key] : kKeyConstants) script.AddConst(QString::fromLatin1(name), str, Variant(*key));
    // Outputs start as empty strings, so one the script does not assign reads back empty and is
    // skipped when the header is filled.
    for (const auto& [name, key] : kOutputs) script.SetVariable(QString::fromLatin1(name), str, Variant(QString()));
    // Must follow the loop, which would otherwise blank it. With ID_ORG 15 the supplier key
    // receives "15" unless the script changes the variable.
    script.SetVariable(QStringLiteral("VarOrgFrom"), str, Variant(QString::number(ID_ORG)));
    if (!script.Compile()) throw Exception(script.GetErrorString());
    {
        TControlsOff off(RowSet);
        script.ErrorMsg.clear();
        script.Execute();
        // Keeps the last row when the script filled it without posting, and does so while the
        // controls are still off.
        if (RowSet.State() == dsEdit || RowSet.State() == dsInsert) RowSet.Post();
    }
    // Rows and header lines written before the error stay in place; the exception is what tells
    // the caller that they are incomplete.
    if (!script.ErrorMsg.isEmpty()) throw Exception(script.GetErrorString());

    // Outputs are applied after the script's own header edits, so a non-empty one replaces the
    // value under its key and an empty one leaves it alone.
    for (const auto& [name, key] : kOutputs) {
        const QString v = script.GetVariable(QString::fromLatin1(name)).ToString();
        if (!v.isEmpty()) Header.SetValues(*key, v);
    }
    if (data.Count() > 0) {
        QStringList lines;
        for (int i = 0; i < data.Count(); ++i) lines << data[i];
        AppendImportTextRows(RowSet, lines);
    }
    RowSet.First();
}
