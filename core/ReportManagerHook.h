#pragma once
// The report manager as the libraries below the reports library reach it:
// a window fills a request (report group, variant, datasets, variables,
// copies, printer, export file, built-in printed form, events, mode) and
// hands it to the manager that the reports library installs at start-up.
#include "core/Variant.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QObject;
class TDataSet;

struct TReportRequest {
    QObject* Owner = nullptr;  // the window; it cannot close while the manager runs
    QString GroupName;         // empty: the owner's class name
    QString Caption;           // the name the user sees; empty: see TRepoManager::Caption
    QString AdvancedName;
    QString VariantName;       // empty: the remembered one
    QString ReportExt;         // ".qrsa", ".FR3", ".XLS" or empty: the remembered kind
    TDataSet* DataSet = nullptr;
    TDataSet* SubDataSet = nullptr;
    std::vector<TDataSet*> AdvDatasets;
    std::vector<std::pair<QString, Variant>> Variables;
    int Copies = 0;  // 0: the chooser's count
    QString PrinterName;
    QString ExportFileName;
    QString QRFormClass;
    int PreviewFormStyle = 0;
    // Called with the request: before the report is built (the variables may
    // be changed there), after preview, print or export, after printing.
    std::function<void(TReportRequest&)> OnNeedData, AfterReport, AfterPrint;
    // 0 chooser, 1 print, 2 screen, 3 editor, 4 nothing, 5 export.
    int Mode = 0;
    // After the run: the variant and kind last used.
    QString CurrentReportName;
    QString CurrentReportExt;
};

using TReportManagerHook = std::function<void(TReportRequest& Request)>;
void SetReportManagerHook(TReportManagerHook Hook);
// Runs the request; false when no report manager is installed.
bool ExecuteReportManager(TReportRequest& Request);
// Whether a report manager is installed (print commands wait for it).
bool ReportManagerInstalled();
