#pragma once
// What the windows of a contract's goods lines and services lines share:
// "Открыть / Обновить", the insert, edit and delete actions under the edit
// right, the kept sort order, the caption "Спецификация: <client>
// (покупатель|поставщик)", the background load and the delete of a line.
#include "core/gui/PartnerForms.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class TClientDataSet;
class TDBThread;
class TznDBGrid;

class TContractLinesForm : public QWidget, public IInterfaceFindRecord {
public:
    // ClassName: the window's class (its settings and times); Table: the
    // lines' table after the side ("_orgs_spec", "_orgs_spec_sj").
    TContractLinesForm(const char* ClassName, const char* RightEdit, const QString& Table, const QStringList& Orders,
                       QWidget* Parent);
    ~TContractLinesForm() override;

    bool IsIn() const { return FIsIn; }
    void SetIsIn(bool Value);
    int64_t ID() const { return FID; }
    void SetID(int64_t Value);
    void UpdateCaption();

    bool IsDocument() const { return true; }
    TClientDataSet* MainDS() const;
    bool FindRecord(const QString& FName, const QString& FValue) override;

    void ActionInsertExecute() { EditLine(true); }
    void ActionEditExecute() { EditLine(false); }
    void ActionDeleteExecute();
    void RefreshClick();
    // The question before a delete (GetConfirm unless a test replaces it).
    std::function<bool(const QString& Question)> Confirm;

    QComboBox* EditOrder = nullptr;
    TznDBGrid* znDBGrid1 = nullptr;
    QAction *ActionRefresh = nullptr, *ActionInsert = nullptr, *ActionEdit = nullptr, *ActionDelete = nullptr;

protected:
    QString Side() const { return FIsIn ? QStringLiteral("in") : QStringLiteral("out"); }
    // Whether a line may be changed now (no load running, the edit right).
    bool CanEditLines() const;
    // Loads the list by Th's statement in the background and goes to the line
    // IDDetail afterwards; a statement that cannot be built shows its error.
    void StartLoad(const std::function<void(TDBThread*)>& Build, int64_t IDDetail);
    bool Loading() const { return FThread != nullptr; }
    virtual void Reload(int64_t IDDetail) = 0;
    virtual void EditLine(bool Inserting) = 0;
    // The grid's columns and formats once the list is there.
    virtual void LayColumns() = 0;
    std::unique_ptr<TClientDataSet> CDS;

private:
    void LoadFinished(TDBThread* Th);
    const char* FClass;
    const char* FRightEdit;
    QString FTable;
    bool FIsIn = true;
    int64_t FID = 0;
    int64_t FIDDetail = 0;
    int64_t FStartTC = 0;
    TDBThread* FThread = nullptr;
};
