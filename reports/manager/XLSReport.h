#pragma once
// Excel reports of the report manager: a workbook template ("Группа[Вариант].XLS",
// in the catalogue or on disk, an .xlsx package whatever its extension) is
// filled from the master table "Dataset", the detail table "SubDataSet" and
// the named values of the variable list (XlsxFiller.h), written where the
// user or the caller says, and opened in the desktop's spreadsheet program
// when asked. The template itself is edited in that program, on disk only.
#include "core/StringList.h"

#include <QString>
#include <functional>

class IDBFilesInterface;
class TCustomIniFile;
class TDataSet;
class TRepoManager;

class TXLSDM {
public:
    TXLSDM();

    // Called before the report is built.
    std::function<void()> OnNeedData;
    TDataSet* DetailDataset = nullptr;
    TDataSet* MasterDataset = nullptr;
    TStrings* VarList = nullptr;  // held, not owned
    QString GroupName;
    TCustomIniFile* Ini = nullptr;  // "reports.ini": the last folder; may be nullptr
    QString ExportFilename;         // empty: the user is asked
    QString SuggestedName;          // the name the question suggests (else the template's)
    IDBFilesInterface* Files = nullptr;
    // The information hint "Файл … создан" (default: the desktop's hint).
    std::function<void(const QString&)> OnInfo;

    // Opens the template in the spreadsheet program; a template on disk that
    // does not exist yet is made an empty one-sheet workbook first.
    void DesignReport(const QString& ReportFileName);
    // Builds the report; the file written, empty when the user cancelled.
    QString SaveReport(const QString& ReportFileName);
    // Builds the report and opens the result.
    QString SaveAndPreviewReport(const QString& ReportFileName);

private:
    QString targetFile(const QString& ReportFileName);
    QByteArray readTemplate(const QString& ReportFileName, const QString& TempDir);
};

// The save dialog of the results: the suggestion (folder + name) and the
// filter "Файл Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*"; the chosen name or
// empty. Set by the visual library (tests set their own).
void SetXlsSaveDialog(std::function<QString(const QString& Suggested, const QString& Filter)> Dialog);
// Opens a file in the application the desktop associates with it.
void SetXlsOpenDocument(std::function<void(const QString& FileName)> Open);
// The dialog "Выбор имени отчета": true when the user confirmed, the typed text in Name.
void SetXlsRepoNameForm(std::function<bool(QString& Name)> Ask);
// The name of a new Excel report, asked again while the user confirms an empty one.
QString GetXLSRepoNameDialog();
// Converts an Excel 97–2003 workbook into an .xlsx file (headless LibreOffice
// by default); returns false when no converter is installed.
void SetXlsLegacyConverter(std::function<bool(const QString& Source, const QString& OutDir)> Convert);

// Registers the Excel engine with the report manager and the name dialog of new reports.
void RegisterXlsReports();
