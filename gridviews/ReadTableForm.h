#pragma once
// The window "Прием файла" (TReadTableForm): a file, its reading settings or
// a stored variant, a live preview, a test read into the "Данные" page and,
// when opened modally, the accepted table. TReadTableModel holds everything
// but the widgets; tests drive it directly.
#include "core/TableReader.h"
#include "gridviews/TableCopy.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TClientDataSet;
class TznDBGrid;
class TznTable2TableConfirmDirTypeForm;

class TReadTableModel {
public:
    QString FileName;           // as typed (quotes allowed)
    TReadTableSettings Settings;
    QString Variant;            // the variant field's text (a displayed entry)
    QStringList Fields;         // the "FIELDS" pairs of the loaded variant, written back on save
    QString StartFolder;        // where the file picker starts

    // After Refresh: whether the open button works, the preview text, the
    // delimiter candidates and the error that stopped the preview ("" none).
    bool OpenEnabled = false;
    QString PreviewText;
    QStringList DelimiterCandidates;
    QString PreviewError;

    // The preview and the driver choice; FromFile: the file field changed.
    void Refresh(bool FromFile);
    // Loads the variant of the variant field; false with a warning text when
    // none is given; a missing variant changes nothing.
    bool RestoreVariant(QString* Warning = nullptr);
    // Saves the settings and the kept pairs as Name in Store; the variant
    // field becomes the saved entry.
    void SaveVariant(const QString& Name, TTab2TabStore Store);
    // Deletes the variant of the given entry (no question asked).
    void DeleteVariant(const QString& Entry);
    // Reads the file by the settings (no variant) into CDS.
    bool Read(TClientDataSet* CDS, const QString& IDFieldName, const QString& DopFieldName);

    static bool ShowsTextPanel(int Driver) { return Driver == 5; }
    static bool ShowsXlsTxtPanel(int Driver) { return Driver == 5 || (Driver >= 7 && Driver <= 9); }
    static bool ShowsXlsPanel(int Driver) { return Driver >= 7 && Driver <= 9; }
    static bool ShowsDbfPanel(int Driver) { return Driver == 2 || Driver == 3 || Driver == 6 || Driver == 10; }
    static bool MissRowsEnabled(int Driver) { return Driver == 4 || ShowsXlsTxtPanel(Driver); }
    static bool DecodeEnabled(int Driver) { return !ShowsXlsPanel(Driver); }

private:
    void FillPreview(const QString& Copy, int Driver);
};

class TReadTableForm : public QDialog {
public:
    explicit TReadTableForm(QWidget* Parent = nullptr);
    ~TReadTableForm() override;

    TReadTableModel Model;
    QString IDFieldName, DopFieldName;
    // The table read by "Открыть/тестовый просмотр" (open when read).
    TClientDataSet* Table() const { return FTable.get(); }

    // Puts a file into the file field (as typing it would).
    void SetFileName(const QString& FileName);
    // Puts a variant into the variant field; an entry of the list is loaded.
    void SetVariant(const QString& Entry);
    void OpenTable();    // "Открыть/тестовый просмотр"
    void Accept();       // "Принять и продолжить"
    void RestoreVariant();
    void SaveVariant();
    void DeleteVariant();
    void RefillVariants(const QString& Select = QString());
    // Panels, enabled controls and buttons as the driver and the state ask.
    void UpdatePanels();

    // Replaces the modal store choice (tests answer it): returns the dialog's result.
    static std::function<int(TznTable2TableConfirmDirTypeForm&)> StoreDialogHook;
    // Replaces exec() of ReadTableDialog's window.
    static std::function<int(TReadTableForm&)> ExecHook;

    QLineEdit* FileEdit = nullptr;
    QPushButton* BtnPickFile = nullptr;
    QComboBox* VariantBox = nullptr;
    QPushButton* BtnRestore = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnDelete = nullptr;
    QComboBox* DriverBox = nullptr;
    QComboBox* DecodeBox = nullptr;
    QGroupBox* TextPanel = nullptr;
    QCheckBox* CheckTab = nullptr;
    QComboBox* DelimiterBox = nullptr;
    QCheckBox* CheckNullF = nullptr;
    QSpinBox* NullFNum = nullptr;
    QCheckBox* CheckNoCSV = nullptr;
    QLineEdit* NoStringEdit = nullptr;
    QGroupBox* XlsTxtPanel = nullptr;
    QLabel* MissRowsLabel = nullptr;
    QSpinBox* MissRows = nullptr;
    QCheckBox* CheckNoHeader = nullptr;
    QLineEdit* MissToTextEdit = nullptr;
    QLineEdit* StopFieldEdit = nullptr;
    QGroupBox* XlsPanel = nullptr;
    QComboBox* FormatCellsBox = nullptr;
    QGroupBox* DbfPanel = nullptr;
    QComboBox* DecodeDbfBox = nullptr;
    QPushButton* BtnOpen = nullptr;
    QPushButton* BtnAccept = nullptr;
    QLabel* RecNoLabel = nullptr;
    QTabWidget* Pages = nullptr;
    QPlainTextEdit* PreviewMemo = nullptr;
    TznDBGrid* Grid = nullptr;

protected:
    void showEvent(QShowEvent* E) override;

private:
    void BuildUi();
    void ToControls();
    void FromControls();
    void Changed(bool FromFile);
    void PickFile();
    std::unique_ptr<TClientDataSet> FTable;
    bool FLoading = false;
};

void RegisterReadTableForms();
