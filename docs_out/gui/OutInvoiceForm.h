#pragma once
// The outgoing invoice window ("Расходная накладная"): a view over
// TOutInvoiceDocument with the header on tool bars, the rows grid, the totals
// and the document commands. Other windows drive it through the partner
// interfaces it implements (found by dynamic_cast, so the class needs no
// meta-object of its own).
#include "core/gui/PartnerForms.h"
#include "docs_out/OutInvoiceDocument.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class TEmptyDateEdit;
class TznComboEdit;
class TznDBGrid;
class TznDateEdit;
class TznRefElement;
class TSummary;

class TOutInvoiceForm : public QMainWindow,
                        public IInterfaceRefreshBalancesGoods,
                        public IInterfaceRefGoodsDestination,
                        public IInterfaceAutoShowSumma,
                        public IInterfaceBarcode,
                        public IInterfaceID,
                        public IInterfaceNumberDoc,
                        public IInterfaceDateDoc,
                        public IInterfaceOpen,
                        public IInterfaceIDOrg,
                        public IInterfaceIDStorage,
                        public IInterfaceFindRecord,
                        public IInterfaceCODEGoods,
                        public IInterfaceIDInInvoicesRows,
                        public IInterfaceIDGoods {
public:
    explicit TOutInvoiceForm(QWidget* Parent = nullptr);
    ~TOutInvoiceForm() override;

    TOutInvoiceDocument& Document() { return *FDoc; }
    bool DocIsChanged() const { return FDoc->DocIsChanged; }
    void SetDocIsChanged(bool Value);
    bool NoDialog() const { return FDoc->NoDialog; }
    void SetNoDialog(bool Value) { FDoc->NoDialog = Value; }
    QString MSGResult() const { return FDoc->MSGResult; }

    // Opens (0: the held or a new one, -1: new, else that key) and shows it.
    void OpenInvoice(int64_t IDRow, int64_t ID);
    // Closes the document; a changed one asks first unless WithoutSave. False
    // when the user chose "Отменить" or the save failed.
    bool CloseInvoice(bool WithoutSave);
    // "Открыть": the held document again, else by date, number and storage.
    void FindAndOpen();
    // Saves from the header controls; false on refusal (the alert shows why).
    bool SaveInvoice();
    bool Save();
    void ShowSummary();
    void SetCaption();

    // ---- partner interfaces
    void RefreshBalancesGoods() override;
    bool IsOpened() override;
    void ShowForm() override;
    int64_t AddFromRefGoods(int64_t ID) override;
    void SetAutoShowSumma(bool Value) override { FAutoShowSumma = Value; if (Value) ShowSummary(); }
    bool GetAutoShowSumma() override { return FAutoShowSumma; }
    void SetBarcode(const QString& Value) override;
    QString GetBarcode() override;
    void SetActiveID(int64_t Value) override;
    int64_t GetActiveID() override { return FDoc->ActiveID(); }
    void SetNumberDoc(int Value) override;
    int GetNumberDoc() override;
    void SetDateDoc(TDateTime Value) override;
    TDateTime GetDateDoc() override;
    void Open(int64_t IDRow, int64_t ID) override;
    bool IsOpening() override { return FDoc->IsOpening(); }
    void SetIDORG(int64_t Value) override;
    int64_t GetIDORG() override;
    void SetIDStorage(int64_t Value) override;
    int64_t GetIDStorage() override;
    bool FindRecord(const QString& FName, const QString& FValue) override;
    void SetCODEGoods(const QString& Value) override;
    QString GetCODEGoods() override;
    void AddIDInInvoicesRows(int64_t ID, const TRational& Quantity, Currency Price) override;
    void SetIDGoods(int64_t Value) override;
    int64_t GetIDGoods() override;

    // Controls (named as the tests and the layout saver find them).
    TznDateEdit* EditDateDoc = nullptr;
    QLineEdit* EditNumberDoc = nullptr;
    TznComboEdit* EditStorage = nullptr;
    TznComboEdit* EditOrg = nullptr;
    TznComboEdit* EditManager = nullptr;
    TznComboEdit* EditConsignee = nullptr;
    QLineEdit* EditStorageAdv = nullptr;
    QLineEdit* EditOrgAdv = nullptr;
    QLineEdit* EditDocReasonAdv = nullptr;
    QLineEdit* EditNumberFact = nullptr;
    QComboBox* EditDocReason = nullptr;
    TEmptyDateEdit* SROKEdit = nullptr;
    TEmptyDateEdit* EditDateShipping = nullptr;
    QLineEdit* EditNumberDocExt = nullptr;
    QLineEdit* EditInfoPreq = nullptr;
    QLabel* LabUserName = nullptr;
    TznDBGrid* GridRSNakl = nullptr;
    QLabel *LabSumma = nullptr, *LabSummaTov = nullptr, *LabSummaNDS = nullptr, *LabSummaIn = nullptr;
    QLabel *LabSummaKol = nullptr, *LabSummaUpa = nullptr, *LabCntMarks = nullptr, *LabSummaNacen = nullptr;
    // The totals by VAT rate (the "Налоги" view shows them).
    TSummary* thSummary = nullptr;
    QAction *ActionSave = nullptr, *ActionCancel = nullptr, *ActionOpen = nullptr, *ActionClose = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildHeader();
    void buildGrid();
    void headerToDocument();
    void documentToHeader();
    void cancel();
    void registerHighlightRules();
    int64_t storageID() const;
    int64_t orgID() const;

    std::unique_ptr<TOutInvoiceDocument> FDoc;
    TznRefElement* FStorageRef = nullptr;
    TznRefElement* FOrgRef = nullptr;
    TznRefElement* FManagerRef = nullptr;
    TznRefElement* FConsigneeRef = nullptr;
    QString FDefaultCaption;
    bool FAutoShowSumma = true;
    bool FLoading = false;
    QTimer* TimerBalances = nullptr;
};

void RegisterOutInvoiceForm();
