#pragma once
// "Движение товара": every incoming and outgoing row of one goods item over
// a period, filtered by storage, user, card, series and barcode, with running
// balances per batch, storage and overall (loaded by TDvigNNThread).
#include "core/DateTime.h"
#include "core/gui/PartnerForms.h"
#include "settings/SettingsCatalog.h"

#include <QDateEdit>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class TClientDataSet;
class TDBThread;
class TField;
class TDvigNNThread;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TMyWaitOpening;

// A date field that may stay empty (the value 0): the earliest date shows blank.
class TMovementDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TMovementDateEdit(QWidget* Parent = nullptr);
    TDateTime Value() const;
    void SetValue(TDateTime V);  // 0 empties it
    bool IsEmpty() const { return Value() == 0; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

class TDvigNNForm : public QMainWindow,
                    public IInterfaceDateInterval,
                    public IInterfaceFindRecord,
                    public IInterfaceSeria,
                    public IInterfaceIDCards,
                    public IInterfaceOpen,
                    public IInterfaceIDStorage,
                    public IInterfaceIDGoods {
    Q_OBJECT
public:
    explicit TDvigNNForm(QWidget* Parent = nullptr);
    ~TDvigNNForm() override;

    // IInterfaceDateInterval
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;
    // IInterfaceFindRecord: exact, case-sensitive.
    bool FindRecord(const QString& FName, const QString& FValue) override;
    // IInterfaceSeria
    void SetSeria(const QString& Value) override;
    QString GetSeria() override;
    // IInterfaceIDCards
    void SetIDCards(int64_t Value) override;
    int64_t GetIDCards() override;
    // IInterfaceOpen: starts the load; ID2 (else ID1) is the row to show after it.
    void Open(int64_t ID1, int64_t ID2) override;
    bool IsOpened() override;
    bool IsOpening() override;
    // IInterfaceIDStorage, IInterfaceIDGoods
    void SetIDStorage(int64_t Value) override;
    int64_t GetIDStorage() override;
    void SetIDGoods(int64_t Value) override;
    int64_t GetIDGoods() override;

    TClientDataSet* MainDS() const { return TaThis.get(); }
    // "Переход на приход / расход" (F4): false when there is nothing to move to.
    bool GoToRelated();
    // "Открыть накладную" (F2).
    void OpenDocument();
    // "Печать".
    void Print();
    // Re-sorts the result by the chosen order.
    void ApplySort();

    TznComboEdit *EditID_GOODS = nullptr, *EditStorage = nullptr, *EditUser = nullptr;
    TznRefElement *GoodsElement = nullptr, *StorageElement = nullptr, *UserElement = nullptr;
    TMovementDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QLineEdit *EditCard = nullptr, *EditSeria = nullptr, *EditBarCode = nullptr;
    QCheckBox *CheckCardLike = nullptr, *CheckSeriaLike = nullptr, *CheckBarcodeLike = nullptr, *CheckFixMindate = nullptr,
              *CheckFullDvig = nullptr;
    QComboBox* EditSort = nullptr;
    TznDBGrid* DBGrid1 = nullptr;
    QLabel *LabQuantity1 = nullptr, *LabIn = nullptr, *LabOut = nullptr, *LabQuantity2 = nullptr;
    QToolBar* ToolBarButtons = nullptr;
    QAction *ActionRefresh = nullptr, *ActionPrint = nullptr, *NNaklad = nullptr, *N1 = nullptr, *NJoinOther = nullptr;
    QMenu* PopupMenu = nullptr;
    // Told when a load has ended (tests wait for it).
    std::function<void()> OnOpened;
    // The last load's figures (also the labels).
    int LastBalanceQueries = 0;

private:
    void onSetID(TznRefElement*);
    void threadEnded(TDBThread* Th);
    void closeResult();
    void readSettings();
    void writeSettings();
    void setDisplayFormats();
    void gridCellParams(TField* Field, TColor& Font, TColor& Background, bool Highlight);

    std::unique_ptr<TClientDataSet> TaThis;
    TDvigNNThread* FThread = nullptr;
    TMyWaitOpening* FWait = nullptr;
    QList<QPair<QWidget*, bool>> FDisabled;
};

void RegisterDvigNNForm();
