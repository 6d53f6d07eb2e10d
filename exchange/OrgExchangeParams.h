#pragma once
// Each organisation's exchange settings, kept as its extra values
// (orgs_adv): how outgoing invoices addressed to it are exported, how its
// invoices are imported and how refusals are sent to it; the batch export
// of outgoing invoices by those settings and the export by a script.
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class TDataSet;
class TFbDatabase;
class TNaklExporter;

// The export settings ("ExportInvoices*"). Booleans are stored as "-1"/"0".
struct TOrgExportParams {
    int Variant = -1;  // -1 none, 0 Orvex, 1 1C, 2 Orvanta, 3 script
    QString Script, Dir, Address, Theme, Body;
    int FileType = 0;
    int EditLD = 0;
    bool UseZip = false, AddHeader = true, UseNumberAsFilename = false;
    bool CheckInDir = false, CheckInMail = false, CheckInMailProcessor = false;
};
// The import settings ("ImportInvoices*"). Booleans are stored as "True"/"False".
struct TOrgImportParams {
    QString Variant, Script, FilePattern;
    bool OrvantaOrvanta = false, AutoImport = false;
};
// The refusal settings ("ExportRefusal*").
struct TOrgRefusalParams {
    QString ScriptName, EMail;
};

// DB null: the program's database.
TOrgExportParams ReadOrgExportParams(int64_t OrgID, TFbDatabase* DB = nullptr);
void WriteOrgExportParams(int64_t OrgID, const TOrgExportParams& P, TFbDatabase* DB = nullptr);
TOrgImportParams ReadOrgImportParams(int64_t OrgID, TFbDatabase* DB = nullptr);
void WriteOrgImportParams(int64_t OrgID, const TOrgImportParams& P, TFbDatabase* DB = nullptr);
TOrgRefusalParams ReadOrgRefusalParams(int64_t OrgID, TFbDatabase* DB = nullptr);
void WriteOrgRefusalParams(int64_t OrgID, const TOrgRefusalParams& P, TFbDatabase* DB = nullptr);

// The variant the supplier import uses for the organisation: its import
// script, else its stored reading variant, else
// "CHECK_IMPORT_FROM_ORVANTA_TAG" for the product family's packet, else "".
QString GetOrgImportInvoicesVariant(int64_t OrgID, TFbDatabase* DB = nullptr);

// Exports the outgoing invoices, each by the settings of its consignee (when
// it has a variant) or its buyer. Returns the problems, one a line joined by
// "\r"; empty when all went well.
QString ExportOutInvoicesByOrgParams(const QList<int64_t>& IDs, TFbDatabase* DB = nullptr);
// Called with each exporter the batch export sets up, before it exports
// (tests answer the mail questions through it).
void SetNaklExporterSetup(std::function<void(TNaklExporter&)> Setup);

// Runs the export script ScriptFile for one outgoing invoice with the
// invoice's variables; Rows null: a copy of the invoice's rows. NeedReopen
// gets the script's VarNeedReopen. Returns the error text, empty on success.
QString ExportOutInvoicesScript(int64_t IDInvoice, const QString& ScriptFile, const QString& ScriptName, TDataSet* Rows,
                                bool& NeedReopen, TFbDatabase* DB = nullptr);
