#pragma once
// "Забракованные серии": the rejected-series list. Filters on the page
// "Общие" (period, letters, goods, producer, series, barcode, registration
// status) and a stored sort compose the statement read in the background into
// an in-memory table; a footer counts all rows and the unregistered ones.
// Rows are edited through the rejected-series element, letters deleted with
// their series, repeal letters confirmed, the list printed, new lists
// imported and the series registered to goods and producers automatically
// or by hand.
#include "core/RefControl.h"
#include "registries/BadSeriesList.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class TClientDataSet;
class TDBThread;
class TDialogFilterImportForm;
class TEmptyDateEdit;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TbadseriesForm : public QWidget, public IznRefControlInterface {
    Q_OBJECT
public:
    explicit TbadseriesForm(QWidget* Parent = nullptr);
    ~TbadseriesForm() override;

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

    // The filters as the controls hold them.
    TBadSeriesListFilter Filter() const;
    bool IsOpening() const { return FThread != nullptr; }
    TClientDataSet* Table() const { return FTable.get(); }
    TznRefElement* Element() const { return FElement; }
    const TBadSeriesCounters& Counters() const { return FCounters; }

    // The commands.
    void ActionEditExecute();
    void ActionAddExecute();
    void ActionDeleteExecute();
    void ActionDeleteLetterExecute();
    void ActionRepealCheckExecute();
    void ActionPrintExecute();
    void ActionFindExecute();
    void BtnImportClick();
    void AutoRegistration(bool ReReg);
    // The codes found by the glossary matcher without a dialog (RegisterType
    // gtGoods or gtProducer; ClearID: also rows that have one); rows changed.
    int64_t AutoRegister(int RegisterType, bool ClearID);
    void ManualRegistration(int RegisterType);

    // Replaceable by tests: the questions (1 yes), the messages with caption
    // "!", the filter dialog of the manual registration (true on OK) and the
    // report run.
    std::function<int(const QString&)> Confirm;
    std::function<void(const QString&)> Message;
    std::function<bool(TDialogFilterImportForm&)> ExecFilterDialog;
    std::function<void(class TRepoManager&)> RunReport;
    // The automatic registration's thread (Wait: returns after its end).
    std::function<int(const QList<qint64>&, bool ReReg)> StartRegistration;

    QTabWidget* PageControl = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel *LabRecNo = nullptr, *LabAll = nullptr, *LabNotReg = nullptr, *LabPercent = nullptr, *LabNoGoods = nullptr,
           *LabNoProducers = nullptr;
    QComboBox *EditSort = nullptr, *EditRegStatus = nullptr;
    TEmptyDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr, *EditMinRegdt = nullptr, *EditMaxRegdt = nullptr;
    TznComboEdit *EditLetter = nullptr, *EditLetterRepeal = nullptr, *EditGoods = nullptr, *EditProducer = nullptr;
    QLineEdit *EditSeria = nullptr, *EditBarcode = nullptr;
    QCheckBox *CheckSeriaLike = nullptr, *CheckBarcodeLike = nullptr;
    QAction *ActionOpen = nullptr, *ActionFind = nullptr, *ActionPrint = nullptr, *ActionImport = nullptr,
            *ActionEdit = nullptr, *ActionAdd = nullptr, *ActionDelete = nullptr, *ActionDeleteLetter = nullptr,
            *ActionRepealCheck = nullptr, *ActionAutoReg = nullptr, *ActionAutoReReg = nullptr,
            *ActionManualGoods = nullptr, *ActionManualProducers = nullptr, *ActionLogs = nullptr,
            *ActionGlossaryGoods = nullptr, *ActionGlossaryProducers = nullptr;
    QToolButton *BtnRegistration = nullptr, *BtnGlossary = nullptr;

private:
    void LoadFinished(TDBThread* Th);
    void ShowCounters();
    void UpdateActions();
    void TableAfterScroll();
    TznRefElement* FElement = nullptr;
    TznRefElement *FLetter = nullptr, *FLetterRepeal = nullptr, *FGoods = nullptr, *FProducer = nullptr;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
    int64_t FStartTC = 0;
    QString FGotoID;
    TBadSeriesCounters FCounters;
};

void RegisterBadSeriesForm();
