#pragma once
// Export of one incoming or outgoing invoice as a packet for a partner: the
// product family's "naklad" table (Paradox, FoxPro, dBase 5, text, CSV or
// XML) with "header.txt", or a FoxPro table laid out for 1C accounting;
// optionally zipped; delivered into a folder or by the built-in mail.
// The exporters are headless: the export windows, the batch export by the
// organisations' settings and scripts drive them.
#include "core/DateTime.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TClientDataSet;
class TCustomIniFile;
class TFbDatabase;

// The invoice an exporter works on, with its looked-up names.
struct TNaklInvoice {
    int64_t ID = 0;
    bool IsInput = false;
    int NumberDoc = 0;
    QString NumberDocExt;
    TDateTime DateDoc = 0;
    int64_t OrgID = 0;
    QString OrgName, OrgCode, InfoOrg;
    int64_t ConsigneeID = 0;
    QString ConsigneeName, ConsigneeCode;
    int64_t ReasonID = 0;
    QString ReasonCode, ReasonName, InfoReason;
    int64_t StorageID = 0;
    QString StorageName, StorageSmallName, InfoStorage;
    QString NumberFact;
};

// The rows of an invoice for export: one row a line with a column per field
// of the "naklad" table, and the extra columns of the 1C export (id_goods,
// price_reg, isliveneed, id_pr). Ordered by goods name when ByName, else by
// row identifier.
QString NaklRowsSQL(bool IsInput, bool ByName);
// Reads the rows of the invoice into Rows (opened anew).
void ReadNaklRows(TFbDatabase* DB, int64_t InvoiceID, bool IsInput, TClientDataSet& Rows);

// DBF names of the "naklad" fields longer than ten characters (case
// ignored; other names are kept as they are).
QString GetDBFFieldName(const QString& FieldName);
// The same table as "LONG=SHORT" lines.
QStringList GetDBFFieldNamesMap();

// The file types of the "naklad" table, by index.
QStringList NaklFileTypeCaptions();
// " По-умолчанию", then every language driver as "description (name)", sorted.
QStringList NaklLanguageList();

// What an exporter shares: the invoice, the settings of its window's
// section, the packet's header, zip and the delivery routes.
class TNaklExporter {
public:
    // Settings: the shared settings store (TMyDBIniFile); Local: the
    // workstation's settings (mail server, dial-up). Null: the program's.
    TNaklExporter(const QString& Section, TFbDatabase* DB = nullptr, TCustomIniFile* Settings = nullptr,
                  TCustomIniFile* Local = nullptr);
    virtual ~TNaklExporter();
    TNaklExporter(const TNaklExporter&) = delete;
    TNaklExporter& operator=(const TNaklExporter&) = delete;

    // Reads the general settings of the section (done on creation).
    virtual void LoadSettings();
    // Writes the general settings, and the organisation's with
    // RestoreCurrClientIni (the 1C export: always).
    virtual void StoreSettings();

    // Loads the invoice and prepares its rows; an unknown one raises
    // "Приходная/Расходная накладная с ID N не найдена в базе данных".
    void SetCurrentInvoice(int64_t ID, bool IsInputDoc);
    const TNaklInvoice& Invoice() const { return m_inv; }
    TClientDataSet& Rows() { return *m_rows; }

    // Makes the packet in the temporary folder and returns its name: the
    // zip's path, else the table's and the header's joined by ";".
    QString MakeFiles();
    // Makes the packet and delivers it by the chosen route; raises on failure.
    void DoExport();
    // Sends the ";"-separated files through the built-in mail.
    void SendMail(const QString& AttachFiles);

    // 0 folder, 1 built-in mail, 2 mail processor, -1 none ticked.
    int OutputVariant() const;
    void SetOutputVariant(int Value);
    QString LanguageName() const;            // the chosen entry of NaklLanguageList
    void SetLanguageName(const QString& Text);  // first entry containing Text, else none (-1)

    bool NeedConnect = true;
    bool UseZip = true;
    bool AddHeader = true;
    bool RestoreCurrClientIni = true;
    bool InDir = true, InMail = false, InMailProcessor = false;
    QString Dir, Address, Theme, Body;
    int FileType = 0;
    int Language = 0;
    bool UseNumberAsFilename = false;  // the 1C export only

    // Asked after a mail error ("Ошибка почты: " + message); true sends
    // again. Unset: no repetition.
    std::function<bool(const QString& Text)> AskRepeatMail;
    // Asked while the mail settings are incomplete (CheckMailParams);
    // unset: the program's check, which offers the settings dialog.
    std::function<bool(TCustomIniFile* Local)> CheckMail;
    const QString& Section() const { return m_section; }

protected:
    // Writes the table file of the packet from the work rows into Folder;
    // returns its path.
    virtual QString WriteTable(TClientDataSet& Work, const QString& Folder) = 0;
    // The header keys this export leaves out.
    virtual QStringList HeaderSkip() const { return {}; }
    // Whether the work table takes the 1C export's extra fields.
    virtual bool Is1C() const { return false; }
    // Whether the language list applies (the Orvanta export: file types 0-2).
    virtual bool LanguageEnabled() const { return true; }
    // The chosen language driver's name ("" for the default entry).
    QString LanguageDriver() const;
    // Loads the organisation's remembered settings.
    virtual void LoadOrgSettings(int64_t OrgID);
    void WriteHeader(const QString& FileName) const;

    QString m_section;
    TFbDatabase* m_db;
    TCustomIniFile* m_settings;
    TCustomIniFile* m_local;
    TNaklInvoice m_inv;
    std::unique_ptr<TClientDataSet> m_rows;
};

// The product family's packet (window "TExportNaklToOrvForm").
class TNaklOrvExporter : public TNaklExporter {
public:
    TNaklOrvExporter(TFbDatabase* DB = nullptr, TCustomIniFile* Settings = nullptr, TCustomIniFile* Local = nullptr);
    ~TNaklOrvExporter() override;

protected:
    QString WriteTable(TClientDataSet& Work, const QString& Folder) override;
    bool LanguageEnabled() const override { return FileType >= 0 && FileType <= 2; }
};

// The FoxPro table for 1C accounting (window "TExportNaklTo1CForm").
class TNakl1CExporter : public TNaklExporter {
public:
    TNakl1CExporter(TFbDatabase* DB = nullptr, TCustomIniFile* Settings = nullptr, TCustomIniFile* Local = nullptr);
    ~TNakl1CExporter() override;
    void LoadSettings() override;

protected:
    QString WriteTable(TClientDataSet& Work, const QString& Folder) override;
    QStringList HeaderSkip() const override;
    bool Is1C() const override { return true; }
};

// The 1C sums of one row in decimal arithmetic: prodcost from the producer's
// price, wondcost, nds and summa from the price (4 decimals by Mode), for
// the VAT rate and the quantity.
struct TNakl1CSums {
    double ProdCost = 0, WondCost = 0, Nds = 0, Summa = 0, ProdCost1 = 0;
};
TNakl1CSums Nakl1CSums(double FirstCena, double ItogCena, double Kol, int NdsRate, int Mode);
