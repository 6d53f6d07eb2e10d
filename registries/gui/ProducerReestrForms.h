#pragma once
// The register of producers' registered prices: its directory window
// ("Реестр цен ЖНВЛС") with the barcode, MNN, producer and registration-number
// filters, the row editor and the dialog choosing how a new register is taken.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

class QCheckBox;
class QGridLayout;
class QRadioButton;

// A document window that takes a barcode chosen in the register.
struct IInterfaceRegistryBarcodeTarget {
    static constexpr const char* IID = "{789C2149-C07D-4B3A-9B23-9EF29631A378}";
    virtual ~IInterfaceRegistryBarcodeTarget() = default;
    virtual bool CanTakeRegistryBarcode() = 0;
    virtual void TakeRegistryBarcode(bool AddRow, const QString& Barcode) = 0;
};

class Tk5RefProducerReestrForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit Tk5RefProducerReestrForm(QObject* Owner = nullptr);
    ~Tk5RefProducerReestrForm() override;
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;

    // Commands (the tests run them as the buttons do).
    void DoImport();
    void DoCopyBarcode();
    void DoSelectToDocument(bool AddRow);
    // The automatic registration of the listed rows (ReReg: their old links go first).
    void DoRegistration(bool ReReg);

    QLineEdit *EditBarCode, *EditMNN, *EditProducer, *EditRegNumber;
    QCheckBox *CheckBarCodeLike, *CheckMNNLike, *CheckProducerLike, *CheckLastPrices, *CheckRegNumberLike;
    QAction *BtnImport, *BtnRegistration, *BtnGRLS;
    QAction *ActionAutoReg, *ActionAutoReReg, *ActionManualGoods, *ActionManualProducers;
    QAction *ActionCopyBarcode, *ActionSelectToDoc, *ActionSelectToCurrentRow;
    QWidget *PanelFilter, *FilterHalf1, *FilterHalf2, *PanelSelectToDoc;
    // The last registration thread's closing text (tests read it).
    QString LastRegistrationText;

protected:
    const QMetaObject* GetElementClass() override;
    QString GetSearchFieldName() override { return QStringLiteral("a.NAME"); }
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool CanEdit();
    IInterfaceRegistryBarcodeTarget* FindPartner();
    void UpdatePartner();
    void ArrangeFilter();
    QGridLayout* FFilterGrid = nullptr;
    bool FSideBySide = false;
    bool FDestroying = false;
    QString FAppliedBarcode;  // the barcode of the list shown
};

class TEditReestrCensForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditReestrCensForm(QWidget* Parent);
    // The pack count shows 0 as empty.
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
};

class TImportRegistryTypesForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportRegistryTypesForm(QWidget* Parent = nullptr);
    ~TImportRegistryTypesForm() override;
    // The checked option (0..4), -1 when none.
    int Choice() const;
    void SetChoice(int Value);
    QString ScriptFileName() const;
    QRadioButton* Options[5];
    QLineEdit* EditScript;
};

void RegisterProducerReestrForms();
