#pragma once
// The FastReport report as scripts know it (TfrxReport) and its datasets
// (TfrxDataset, TfrxDBDataset). A script creates one with
// TfrxReport.Create, loads a template, prepares, shows or prints it and
// saves its prepared pages with SaveFRXReport; the events of a report
// manager running a FastReport variant reach the run's report as the
// manager's Report, with "frDS", "frSubDetailDS" and the "frds_" datasets
// in its lists. Behind it is the bridge (FR3Manager.h): the template is read
// into a printed form and printed by the printed forms' engine.
#include "core/Object.h"
#include "core/StringList.h"
#include "core/Variant.h"
#include "scripting/AddToSTD.h"
#include "scripting/CommandRunner.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class QObject;
class TDataSet;
class TFR3Manager;
class TQRPreparedReport;
class TfsScript;

// A dataset offered to a report under a FastReport name of its own.
class TFR3ScriptDataset : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TfrxDBDataset"); }
    QString UserName;
    Variant Data;  // the dataset, held weakly
    TDataSet* DataSet() const;
};

class TFR3ScriptReport : public TObject, public IPreparedReport, public IScriptFrxReport {
public:
    // A report of its own: templates from disk or, by a relative name, from
    // the database file catalogue.
    TFR3ScriptReport();
    // The report of a bridge's run; frDS, frSubDetailDS and the "frds_"
    // datasets are in both its lists.
    explicit TFR3ScriptReport(TFR3Manager& Bridge);
    ~TFR3ScriptReport() override;
    QString ClassName() const override { return QStringLiteral("TfrxReport"); }

    TFR3Manager& Bridge() const { return *m_bridge; }
    QString FileName;
    bool Terminated() const { return m_terminated; }

    // Reads the template; false when it does not exist (or raises
    // "Файл <имя> не найден." when asked to); a damaged one raises
    // "Шаблон <имя> не прочитан: …".
    bool LoadFromFile(const QString& Name, bool ExceptionIfNotFound);
    // Prepares the pages of the loaded template with the listed datasets;
    // false when terminated.
    bool PrepareReport();
    void ShowReport();
    // Shows the prepared pages (prepares them first when there are none).
    void ShowPreparedReport();
    void Print();
    // Report variables as the bridge gives them to FastReport (texts quoted).
    void SetVariable(const QString& Name, const Variant& Value);
    Variant Variable(const QString& Name) const;

    TObject* FindFrxDataset(const QString& Name, bool Enabled) const override;
    void AddFrxDataset(TObject* Dataset, bool Enabled) override;
    void CloseReport() override;

    // The pages of the last preparation; the report of a run prepares them
    // when first asked after the run printed or showed the report.
    bool HasPreparedPages() const override;
    void SavePreparedPages(const QString& FileName) override;
    const TQRPreparedReport* PreparedPages() const;

private:
    std::vector<std::pair<QString, TDataSet*>> named() const;
    void bindMainData();
    void trackPreview();
    std::unique_ptr<TFR3Manager> m_own;
    TFR3Manager* m_bridge = nullptr;
    bool m_terminated = false;
    std::vector<Variant> m_datasets, m_enabled;
    std::vector<std::unique_ptr<TFR3ScriptDataset>> m_runDatasets;
    mutable std::unique_ptr<TQRPreparedReport> m_pages;
    TStringList m_vars{true};
    QPointer<QObject> m_preview;
};

// Registers TfrxDataset, TfrxDBDataset and TfrxReport on a script (each when
// missing), with the members of the standard additions.
void AddFR3ScriptClasses(TfsScript* Script);
