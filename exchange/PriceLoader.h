#pragma once
// The loader of suppliers' price lists: a text, Excel or XML file (or any
// dataset) is read into a table and written into the price-list rows of one
// or several price-list headers of one supplier. Each header of the set is a
// price slot with its own identifier and its own price, retail price and
// quantity columns; all other column names are shared. The merge itself runs
// in the database (procedure LOAD_PRICE_FROM_PRICES): unchanged rows keep
// their identifiers, changed prices and quantities are updated in place, new
// rows are added and vanished rows deleted. Scripts create and drive it.
#include "core/DataSetUtils.h"
#include "core/DateTime.h"
#include "core/Object.h"
#include "core/Variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TClientDataSet;
class TDataSet;
class TFbDatabase;

class TPriceLoader : public TObject {
public:
    // DB: the attachment to load into; none: the program's main connection.
    explicit TPriceLoader(TFbDatabase* DB = nullptr);
    ~TPriceLoader() override;
    QString ClassName() const override { return QStringLiteral("TPriceLoader"); }

    // ---- slots
    int PricesCount() const { return FPricesCount; }
    // Resizes the six slot arrays; new slots have identifier 0 and no names.
    void SetPricesCount(int Value);
    int CurrentPrice() const { return FCurrentPrice; }
    // Selects the slot the per-slot entries address, growing the set past its end.
    void SetCurrentPrice(int Value);
    // The current slot's entries (a range error outside the set).
    int64_t ID_Price() const;
    void SetID_Price(int64_t Value);
    QString& Field_Price();
    QString& Field_Price_RTL();
    QString& Field_Quantity();
    QString& Field_Quantity_NMR();
    QString& Field_Quantity_DNMR();

    // ---- shared column names (a "slot" kind name that is no column of the
    // source is the value itself for every row)
    QString Field_Name_Goods, Field_Form_Goods, Field_Name_producer, Field_Name_country, Field_price_without_nds,
        Field_Price_first, Field_price_first_with_nds, Field_NDS, Field_SHELF_LIFE, Field_Units, Field_Code,
        Field_Code_Goods, Field_Code_Producer, Field_Code_country, Field_PLACE_CAP, Field_IsLiveneed, Field_IsMarking,
        Field_GTIN, Field_COMMENTS, Field_Price_Registry, Field_Barcode, Field_Seria, Field_MNN, field_id_goods_sx,
        Field_id_producers_sx, field_id_countries_sx, Field_Ex_Rate, Field_ID_VAluta, Field_MIN_AMOUNT;

    bool RefreshCaches = true;             // kept for scripts
    bool Goods_join_with_PRoducer = false;  // kept for scripts
    TDateTime DT_UPDATE = 0;               // the supplier's date of the list; 0: now
    bool ShowWait = true;
    QString WaitText;  // empty: "Идет загрузка данных"
    QString ExternalFilePath;

    // ---- results of the last load
    QString ResultString() const { return FResultString; }
    int ResultCnt() const { return FResultCnt; }
    int ResultCntAdd() const { return FResultCntAdd; }
    int ResultCntDel() const { return FResultCntDel; }
    int ResultCntPrices() const { return FResultCntPrices; }
    int ResultCntBalances() const { return FResultCntBalances; }

    TClientDataSet* ImportCDS() const { return FImportCDS.get(); }

    void ClearFields();
    void ClearResults();
    void InitFieldsToDefault();
    // Rebuilds the import table: one text column per configured name.
    void InitImportCDS();
    // The name check every load starts with.
    void CheckKeyFields() const;

    // Writes the dataset into the database: one transaction, rolled back
    // whole on any error.
    void LoadFromDataset(TDataSet* SourceDataSet);
    void LoadFromTXT(const QString& SourceFileName, const TReadTxtOptions& Options = {});
    void LoadFromStrings(const QStringList& SourceData, const TReadTxtOptions& Options = {});
    void LoadFromXLS(const QString& SourceFileName, bool UseOle = false, bool UseFirstRowsAsFieldNames = true,
                     int Missrows = 0, bool UseOldMethodForOle = false, const QString& MissRowsToString = QString());
    // A file in the client dataset's own (XML data packet) format.
    void LoadFromXML(const QString& SourceFileName);

    // ---- loads by a saved column map, the dialogs or the header's own
    // setting (PriceLoaderMap.cpp); the list addressed is the current slot's.
    // Reads Filename by the reading variant MappingsFile and maps its columns
    // by that variant's "FIELDS" section; without them the reading and the
    // mapping dialogs ask, and the variant chosen is remembered for the list.
    void LoadFromMapFile(const QString& Filename, const QString& MappingsFile);
    void LoadFromDialog() { LoadFromMapFile(QString(), QString()); }
    // The open-file dialog for the list's file (empty on cancel).
    QString QuerySourceFileName();
    // The header's import_filename: a loading script (".pas") or a map variant.
    void LoadFromPriceSettings(const QString& SourceFileName = QString());
    // Runs a loading script with "SelfLoader" and "Filename" set; an open
    // ImportCDS is loaded afterwards. Without ScriptName the header names it.
    void LoadFromScript(const QString& ScriptName = QString(), const QString& SourceFileName = QString());

    // The identifier of the price-list header whose columns have the values
    // (names checked against the table's columns); 0 when none.
    int64_t FindPrice(const QStringList& FieldNames, const std::vector<Variant>& FieldValues);

    // Called with each second line the load shows (its stages and the
    // merge's progress rows), also without a wait window.
    static void SetProgressObserver(std::function<void(const QString&)> Observer);

private:
    struct TColumn;
    QString headerImportFile();
    void runLoadingScript(const QString& ScriptName, const QString& SourceFileName, bool NameFromHeader);
    void loadFile(const QString& AdvancedText, const std::function<bool(TClientDataSet*)>& Read);
    TFbDatabase* database() const;
    TFbDatabase* FDB;
    std::vector<int64_t> ArrIDS_Price;
    std::vector<QString> ArrFields_Price, ArrFields_Price_RTL, ArrFields_Quantity, ArrFields_Quantity_NMR,
        ArrFields_Quantity_DNMR;
    int FPricesCount = 0;
    int FCurrentPrice = 0;
    std::unique_ptr<TClientDataSet> FImportCDS;
    int FResultCntPrices = 0, FResultCntDel = 0, FResultCnt = 0, FResultCntAdd = 0, FResultCntBalances = 0;
    QString FResultString;
};
