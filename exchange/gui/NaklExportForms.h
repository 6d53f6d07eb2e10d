#pragma once
// The invoice export windows (the product family's packet and the 1C table)
// over the headless exporters, and the three dialogs of an organisation's
// exchange settings opened from the organisations window.
#include "core/gui/PartnerForms.h"
#include "docs_out/OutInvoiceExporters.h"

#include <QDialog>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TNaklExporter;

// What both export windows share: routes, address, subject, text,
// language, zip and header; the exporter's settings are shown on creation
// and taken back on OK; destroying the window stores them.
class TExportNaklFormBase : public QDialog, public IInterfaceID, public IOutInvoiceExporter {
public:
    TExportNaklFormBase(std::unique_ptr<TNaklExporter> Exporter, bool Is1C, QWidget* Parent);
    // Over an exporter the caller keeps (a script's); its settings are not
    // stored by the window.
    TExportNaklFormBase(TNaklExporter& Exporter, bool Is1C, QWidget* Parent);
    ~TExportNaklFormBase() override;
    TNaklExporter& Exporter() { return *m_ex; }

    // The invoice (outgoing) to export: loads it and shows its settings.
    void SetActiveID(int64_t Value) override;
    int64_t GetActiveID() override { return m_id; }
    void SetCurrentInvoice(int64_t ID, bool IsInputDoc);
    // Takes the window's values and exports; the error text, empty when done.
    QString DoExport() override;
    // Refreshes the enabling of the controls.
    void CheckEdits();
    // The exporter's values into the controls and back.
    void ShowSettings();
    void TakeSettings();

    QRadioButton *RBDir, *RBMail, *RBMailProcessor;
    QLineEdit *EditDir, *EditAddress, *EditTheme;
    QToolButton* BtnDir;
    QPlainTextEdit* MemoBody;
    QComboBox *CBFileType, *CBLanguage;
    QLabel *LabelFileType, *LabelLanguage, *LabelAddress, *LabelTheme, *LabelBody;
    QCheckBox *CheckZip, *CheckHeader, *CheckNumberAsName;
    QToolButton* BtnMailParams;
    QPushButton *BtnOk, *BtnCancel;

private:
    std::unique_ptr<TNaklExporter> m_owned;
    TNaklExporter* m_ex;
    bool m_1c;
    int64_t m_id = 0;
};

// "Параметры экспорта файла накладной": the product family's packet.
class TExportNaklToOrvForm : public TExportNaklFormBase {
public:
    explicit TExportNaklToOrvForm(QWidget* Parent = nullptr);
};
// The same caption: the table for 1C accounting.
class TExportNaklTo1CForm : public TExportNaklFormBase {
public:
    explicit TExportNaklTo1CForm(QWidget* Parent = nullptr);
};

// The exchange settings dialogs of an organisation: the organisation comes
// from the property "OrgID" (or the constructor); exec shows its stored
// values and stores them on OK.
class TFormParamsExportInvoices : public QDialog {
public:
    explicit TFormParamsExportInvoices(QWidget* Parent = nullptr, int64_t OrgID = 0);
    int exec() override;
    // Sets the enabling and the file-name option for the chosen variant.
    void VariantChanged();
    void Load(int64_t OrgID);
    void Save(int64_t OrgID);
    QComboBox *CBVariant, *CBFileType, *CBLanguage;
    QLineEdit *EditScript, *EditDir, *EditAddress, *EditTheme;
    QPlainTextEdit* MemoBody;
    QCheckBox *CheckDir, *CheckMail, *CheckMailProcessor, *CheckZip, *CheckNumberAsName, *CheckHeader;
    QToolButton *BtnScript, *BtnDir;
    QLabel *LabelScript, *LabelAddress, *LabelTheme, *LabelBody;
    QPushButton *BtnOk, *BtnCancel;
};

class TFormParamsImportInvoices : public QDialog {
public:
    explicit TFormParamsImportInvoices(QWidget* Parent = nullptr, int64_t OrgID = 0);
    int exec() override;
    void Load(int64_t OrgID);
    void Save(int64_t OrgID);
    QComboBox* CBVariant;
    QLineEdit *EditScript, *EditPattern;
    QCheckBox *CheckOrvanta, *CheckAutoImport;
    QPushButton *BtnOk, *BtnCancel;
};

class TFormParamsExportRefusal : public QDialog {
public:
    explicit TFormParamsExportRefusal(QWidget* Parent = nullptr, int64_t OrgID = 0);
    int exec() override;
    void Load(int64_t OrgID);
    void Save(int64_t OrgID);
    QLineEdit *EditScript, *EditEMail;
    QPushButton *BtnOk, *BtnCancel;
};

// The modal dialogs; true when stored.
bool EditParamsExportInvoices(int64_t OrgID, QWidget* Parent = nullptr);
bool EditParamsImportInvoices(int64_t OrgID, QWidget* Parent = nullptr);
bool EditParamsExportRefusal(int64_t OrgID, QWidget* Parent = nullptr);

// Registers the windows under the names the invoices and the organisations
// window create.
void RegisterNaklExportForms();
