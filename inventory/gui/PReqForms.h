#pragma once
// Requests to suppliers on screen: the header editor "Заявка", the row
// editor "Редактор строки заявки" and the list window "Заявки поставщикам"
// (the select window of tk5RefElementPReq): the filters and sorts of the
// settings tab, the headers read by a background query thread that also adds
// up their sums, the rows of the current header, and the actions that edit,
// mark ready, send and print.
#ifndef Q_MOC_RUN
#include "core/RefControl.h"
#include "core/Variant.h"
#include "refbooks/RefElement.h"
#endif

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class TClientDataSet;
class TDBThread;
class TRepoManager;
class TznComboEdit;
class TznDBGrid;
class tk5RefElementPReq;

// ---- the header editor
class TEditPReqForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditPReqForm(QWidget* Parent = nullptr);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // "Необходимо указать поставщика" without a supplier; nothing is stored then.
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

    QLineEdit* edit_NUMBER_DOC;
    QLineEdit* edit_DATE_DOC;  // dd.mm.yyyy
    TznComboEdit* edit_ID_ORGS;
    TznComboEdit* Edit_ID_STORAGE;
    QPlainTextEdit* edit_INFO;
    QCheckBox* check_CAN_USE;
    QLineEdit* edit_ID;

private:
    void UpdateCaption();
    void SupplierChosen();
};

// ---- the row editor
class TEditPReqDetailForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditPReqDetailForm(QWidget* Parent = nullptr);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // The price-list row of the edited row: goods, producer, country and
    // shelf life can change only while it is 0.
    int64_t ID_PRICES_ROWS() const { return FIDPricesRows; }
    void SetID_PRICES_ROWS(int64_t Value);

    TznComboEdit* EditGoods;
    TznComboEdit* EditProducer;
    QLineEdit* EditCountry;
    QLineEdit* EditPrice;
    QLineEdit* EditQuantity;
    QLineEdit* EditComment;
    QLineEdit* EditShelfLife;  // dd.mm.yyyy

private:
    void ProducerChosen();
    int64_t FIDPricesRows = 0;
    QList<QWidget*> FFixed;  // the four boxes with their labels
};

// ---- the list window
class Tk5RefPReqsForm : public QMainWindow, public IznRefControlInterface, public IznRefControlInterfaceDetail {
    Q_OBJECT
public:
    explicit Tk5RefPReqsForm(QWidget* Parent = nullptr);
    ~Tk5RefPReqsForm() override;

    // IznRefControlInterface
    QString GetID() override;
    void SetID(const QString& Value) override;
    int64_t GetIDInt() override;
    void SetIDInt(int64_t Value) override;
    void Open() override;
    void RefreshRecord(const QString&) override {}
    bool FindRec(const QString& ID) override;
    void CheckSetIDEvent() override {}
    QString GetElementClassName() override;
    int64_t GetMultiSelectIDCount() override { return 1; }
    QString GetMultiSelectID(int64_t Index) override;
    QString GetFilterString() override { return QString(); }
    void SetFilterString(const QString&) override {}
    // IznRefControlInterfaceDetail
    QString GetIDDetail() override;
    void SetIDDetail(const QString& Value) override;
    int64_t GetIDIntDetail() override;
    void SetIDIntDetail(int64_t Value) override;
    void OpenDetail(const QString& ID) override;
    bool FindRecDetail(const QString& ID) override;
    void CheckSetIDEventDetail() override {}

    tk5RefElementPReq* Element() const { return FElement; }
    TClientDataSet* QueryPreqHeaders() const { return FHeaders.get(); }
    TClientDataSet* QueryPReqRows() const { return FRows.get(); }
    bool Busy() const { return FThread != nullptr; }
    // The header list query with the conditions of the filters, and its parameters.
    QString HeadersSQL(QList<QPair<QString, Variant>>* Params = nullptr) const;
    // The header's current value (Null when none).
    Variant HeaderValue(const char* Field) const;
    void CheckButtons();

    QTabWidget* Pages;
    QToolBar* ToolBar1;
    TznDBGrid* GridPReqs;
    TznDBGrid* GridDetail1;
    QSplitter* Splitter1;
    QLabel* LabSum;
    QLabel *LabCount, *LabCountDetail;
    QComboBox *EditFilterCan_use, *EditFilterSent, *EditSortHeaders, *EditSort, *EditStorno;
    TznComboEdit* EditOrg;
    QLineEdit *EditDateFrom, *EditDateTo;  // dd.mm.yyyy, empty: not set
    QAction *ActionOpen, *ActionAddPreq, *ActionEditPreq, *ActionDeletePReq, *ActionStatusUse, *ActionExportPreq,
        *ActionReOrder, *ActionAddPreqDetail, *ActionEditPReqDetail, *ActionDeletePReqDetail, *ActionPrint,
        *ActionPrintOnePreq, *ActionStorno;

    // Modal boxes (tests answer them): a confirmation (1 = OK), a warning and an error box.
    std::function<int(const QString& Text)> Confirm;
    std::function<void(const QString& Text)> WarningBox, ErrorBox;
    // Runs before a print's Execute (tests export instead of the chooser).
    std::function<void(TRepoManager& Manager)> BeforePrint;
    // The report variables of the two prints, as their need-data handlers fill them.
    QStringList ListPrintVariables() const;
    QStringList OnePrintVariables() const;

protected:
    void closeEvent(class QCloseEvent* e) override;

private:
    void finish(TDBThread* Th, const QString& KeepID, std::shared_ptr<double> Sum);
    void SortHeaders();
    void SortRows();
    void ReopenRows();
    void HeaderScrolled();
    void SetDisplay();
    void AddPreq();
    void EditPreq();
    void DeletePReq();
    void StatusUse();
    void ExportPreq();
    void AddPreqDetail();
    void EditPReqDetail();
    void DeletePReqDetail();
    void PrintList();
    void PrintOne();
    void Print(const QString& Group, TClientDataSet* Data, TClientDataSet* Sub, QStringList (Tk5RefPReqsForm::*Variables)() const);
    void ReadSettings();
    void WriteSettings();

    tk5RefElementPReq* FElement;
    std::unique_ptr<TClientDataSet> FHeaders, FRows;
    TDBThread* FThread = nullptr;
    int FDefaultSplitter = 260;
    QString FPendingLocate;  // the header to show after the next opening
};

void RegisterPReqForms();
