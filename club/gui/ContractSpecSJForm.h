#pragma once
// The services lines of one client contract (the services the client has
// bought under it, with price and units), and the line editor that the
// contract types' typical lines and the contracts journal use as well.
#include "core/gui/PartnerForms.h"
#include "refbooks/RefElement.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class TClientDataSet;
class TDBThread;
class TznComboEdit;
class TznDBGrid;

// "Редактирование состава спецификации по услугам". As the detail editor of
// a directory it copies the line's service, price and quantity.
class TEditOrgsSpecSJForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditOrgsSpecSJForm(QWidget* Parent = nullptr);
    int64_t ID_SERVICE_JOBS() const;
    void SetID_SERVICE_JOBS(int64_t Value);
    int Quantity() const;
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

    TznComboEdit* EditServiceJob = nullptr;
    QDoubleSpinBox* EditPrice = nullptr;
    QLineEdit *EditQuantity = nullptr, *EditQuantityMinutes = nullptr;
    QLabel* LabelMinutes = nullptr;

private:
    TznRefElement* FServiceJobs = nullptr;
};

// "Спецификация: …": the services lines of one contract. A saved line is
// read back alone and put into the list in place of reloading it.
class TOrgsSpecSJForm : public QWidget, public IInterfaceFindRecord, public IInterfaceOpen {
public:
    explicit TOrgsSpecSJForm(QWidget* Parent = nullptr);
    ~TOrgsSpecSJForm() override;

    bool IsIn() const { return FIsIn; }
    void SetIsIn(bool Value);
    int64_t ID() const { return FID; }
    void SetID(int64_t Value);
    void UpdateCaption();
    // Loads the lines of contract ID (the window's own when 0) in the
    // background, then goes to the line IDDetail.
    void Open(int64_t ID, int64_t IDDetail) override;
    bool IsOpened() override;
    bool IsOpening() override { return FThread != nullptr; }

    bool IsDocument() const { return true; }
    TClientDataSet* MainDS() const;
    bool FindRecord(const QString& FName, const QString& FValue) override;

    void ActionInsertExecute() { EditLine(true); }
    void ActionEditExecute() { EditLine(false); }
    void ActionDeleteExecute();
    void RefreshClick();
    // Shows the line editor (exec() unless a test replaces it); true for "Принять".
    std::function<bool(TEditOrgsSpecSJForm& Editor)> ShowEditor;
    // The question before a delete (GetConfirm unless a test replaces it).
    std::function<bool(const QString& Question)> Confirm;

    QComboBox* EditOrder = nullptr;
    TznDBGrid* znDBGrid1 = nullptr;
    QAction *ActionRefresh = nullptr, *ActionInsert = nullptr, *ActionEdit = nullptr, *ActionDelete = nullptr;
    QSize sizeHint() const override { return QSize(900, 420); }

private:
    void EditLine(bool Inserting);
    void LoadFinished(TDBThread* Th);
    void LayColumns();
    std::unique_ptr<TClientDataSet> CDS;
    bool FIsIn = true;
    int64_t FID = 0;
    int64_t FIDDetail = 0;
    int64_t FStartTC = 0;
    TDBThread* FThread = nullptr;
};

// Shows the one services-lines window for the contract.
TOrgsSpecSJForm* ShowOrgsSpecSJ(bool IsIn, int64_t ID);

// The editor's class, the rights and the menu command of the services lines.
void RegisterContractSpecSJForms();
