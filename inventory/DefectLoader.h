#pragma once
// The shortage-list loader ("дефектура"): per goods its balance, the
// shortage to order, the sales rate, the average price and the minimum
// balance, read from another system's table into the current user's lines
// of ext_defectura. Each line is matched to a goods by code or name; goods,
// producers and countries that are missing are created on the way. Scripts
// create it (class TDefectLoader), name the source columns and call a load.
#include "core/DataSetUtils.h"
#include "core/Object.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TClientDataSet;
class TDataSet;
class TFbDatabase;

class TDefectLoader : public TObject {
public:
    // DB: the attachment to load into; none: the program's main connection.
    explicit TDefectLoader(TFbDatabase* DB = nullptr);
    ~TDefectLoader() override;
    QString ClassName() const override { return QStringLiteral("TDefectLoader"); }

    // Source columns. A name that is no column of the source is taken as the
    // value itself for every line.
    QString Field_Name_Goods, Field_CODE_Goods, Field_Name_producer, Field_Code_Producer, Field_name_country,
        field_code_country, Field_Balance, Field_Demand, Field_Sales_Rate, Field_avg_price, Field_min_balance;
    bool Goods_join_with_PRoducer = false;
    bool ShowWait = true;
    QString WaitText;
    bool RefreshCaches = true;
    bool WithDelete = true;
    bool ClearBeforeLoad = true;
    // Counters of the last load.
    int FRecordsInserted = 0, FREcordsUpdated = 0, FRecordsDeleted = 0;

    // Loads the source's rows. The whole load (clearing included) is one
    // transaction: a failure leaves the user's list as it was.
    void LoadFromDataset(TDataSet* Source);
    void LoadFromTXT(const QString& SourceFileName, const TReadTxtOptions& Options = {});
    void LoadFromStrings(const QStringList& SourceData, const TReadTxtOptions& Options = {});
    // A client-dataset file in its XML form.
    void LoadFromXML(const QString& SourceFileName);
    void LoadFromXLS(const QString& SourceFileName);
    // The file picked in "Прием файла", its columns mapped in the mapping
    // dialog (the variant kept in "defectloader"/"VarName"). False when
    // cancelled or the dialogs are not in this program.
    bool LoadFromDialog();

    // The captions of the mapping targets, as name=caption.
    static const QStringList& MappingTargets();
    // Sets the source columns from the mapping's target=source lines; false
    // when the goods name is not mapped.
    bool ApplyMapping(const QStringList& Mapping);

private:
    struct TCaches;
    void checkGoodsField() const;
    // Reads a file into a temporary table under the wait window, then loads.
    void loadFile(const QString& AdvancedText, const std::function<bool(TClientDataSet*)>& Read);
    TFbDatabase* FDB;
    TCaches* FCaches;
};

// The dialogs LoadFromDialog works with; the program installs its windows,
// tests their stand-ins.
struct TDefectLoaderDialogs {
    // "Прием файла": the file read into CDS; false when cancelled.
    std::function<bool(TClientDataSet* CDS)> ReadTable;
    // The mapping window: Mapping gets target=source lines; false when cancelled.
    std::function<bool(TDataSet* Source, const QStringList& Targets, QStringList& Mapping, QString& VariantName,
                       QString& FilterValue, QString& FilterField)>
        MapFields;
};
void SetDefectLoaderDialogs(const TDefectLoaderDialogs& Dialogs);
const TDefectLoaderDialogs& DefectLoaderDialogs();
