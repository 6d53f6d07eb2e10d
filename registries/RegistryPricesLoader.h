#pragma once
// The loader of the register of producers' registered prices from the
// ministry's workbook (downloaded from its site, or a local .xls or a .zip
// holding it): afterwards the register holds exactly the workbook's rows;
// rows already present unchanged keep their identifiers.
#include <QString>
#include <QStringList>
#include <functional>

class TClientDataSet;
class TFbDatabase;
class TMyWait;

// The questions the loader asks, set by the windows library (tests replace them).
struct TRegistryLoaderUi {
    // 1: from the site, 2: from a file, anything else: stop.
    std::function<int(const QString& Question)> AskSource;
    // The chosen file, empty when cancelled.
    std::function<QString(const QString& Title, const QString& Filter, const QString& Dir)> ChooseFile;
    // True to delete the old rows although the workbook holds few.
    std::function<bool(const QString& Question)> ConfirmFewRows;
};
TRegistryLoaderUi& RegistryLoaderUi();

// The ministry's register site ("https://host"), from the local settings.
QString RegistryPricesSite();
// The site without the scheme ("host"), as the question and NAME_SOURCE show it.
QString RegistryPricesDomain(const QString& Site);

class TRegistryPricesLoader {
public:
    // DB: an attachment of the loader's own (its transactions are the loader's).
    TRegistryPricesLoader(TFbDatabase* DB, const QString& Site);
    ~TRegistryPricesLoader();

    bool UseDialog = true;
    TMyWait* Wait = nullptr;  // given by the caller, or made by Run
    // Largest file taken from an archive, bytes.
    qint64 MaxUnpackedSize = qint64(512) * 1024 * 1024;

    // The whole load: source, file, sheets, insertion, deletion, summary.
    // False when stopped or declined; errors raise (logged as "Ошибка: ...").
    bool Run();

    // ---- the steps (tests call them one by one)
    // Downloads the workbook from the site into a temporary file.
    QString Download();
    // Unpacks the one file of an archive into Folder; returns its name.
    QString Unpack(const QString& ZipName, const QString& Folder);
    // Reads "Действующие" plus the first of the other sheets into Rows and checks the columns.
    void ReadWorkbook(const QString& FileName, TClientDataSet& Rows);
    // Insertion and deletion phases over the rows read. False when stopped.
    bool Store(TClientDataSet& Rows);

    // ---- results of the last run
    int Added = 0, Deleted = 0;
    int EmptyDecisions = 0;      // rows stored with the decision "?-"
    bool DeletionSkipped = false;  // the workbook looked truncated
    QString FileName;            // the file loaded (without folder)
    QString Summary;             // the summary text
    QStringList Messages;        // what was said besides the summary (warnings)

private:
    void Log(const QString& Text);
    void Say(const QString& Text, bool Warning);
    bool Stopped();
    TFbDatabase* FDB;
    QString FSite;
};

// What the register window and the scripts call.
bool LoadRegistryFromRosminzdrav(bool UseDialog, TMyWait* MainWaitForm);
