#pragma once
// "Инвентарная ведомость": one inventory at a time, chosen or created, filled
// from the book balances on a worker, its totals, filters and sort order,
// recount, clearing of counts, status changes, row deletion and printing.
#include "core/DateTime.h"
#include "core/gui/PartnerForms.h"
#include "inventory/InventoryDoc.h"

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <utility>
#include <memory>

// Plays the sheet's reaction to a code it does not know: 0 the speaker's
// tone of Hz and Ms, 1 the desktop's message sound WindowsN (the plain beep
// where there is none), any other value nothing.
void PlayInventarSound(int Index, int WindowsN, int Hz, int Ms, const std::function<void(const QString& File)>& Player);

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TClientDataSet;
class TEmptyDateEdit;
class TMyWait;
class TznDBGrid;
class TznBarCodeScanerReceiver;
class TInventoryScanner;
class TGetNNKolForm;

// "Создать инвентарную ведомость:".
class TEditInventoryParamsForm : public QDialog {
public:
    explicit TEditInventoryParamsForm(QWidget* Parent = nullptr);
    QComboBox* EditStorage = nullptr;
    TEmptyDateEdit *EditDateDoc = nullptr, *EditDateBalances = nullptr;
    QLineEdit *EditName = nullptr, *EditComments = nullptr;
    QComboBox* EditSourceOfFinance = nullptr;
    QCheckBox *CheckIsEmpty = nullptr, *CheckIsNarcotic = nullptr, *CheckIsLiveneed = nullptr;
    void SetStorage(int64_t ID);
    TInventoryParams Params() const;
    void accept() override;
};

// "Запрос параметров:" of the clearing: 1 clear, 2 restore, and the date bounds.
class TConfirmInventarChangeOstatForm : public QDialog {
public:
    explicit TConfirmInventarChangeOstatForm(QWidget* Parent = nullptr);
    QAction* Dummy = nullptr;
    class QRadioButton *CheckClearAll = nullptr, *CheckRestoreAll = nullptr;
    TEmptyDateEdit *EditDateFrom = nullptr, *EditDateTo = nullptr;
};

// "  Создать накладную": which invoices a closing makes, with their reasons
// (preset from the shared settings "inventarrsosnov" and "inventarprosnov").
class TInventarConfirmNaklForm : public QDialog {
public:
    explicit TInventarConfirmNaklForm(QWidget* Parent = nullptr);
    QCheckBox *CheckRSNakl = nullptr, *CheckPRNakl = nullptr;
    QComboBox *EditDocReasonOut = nullptr, *EditDocReasonIn = nullptr;
    int64_t DocReasonOut() const;
    int64_t DocReasonIn() const;
    void accept() override;
};

// "Выберите инвентарную ведомость".
class TSelectInventoryForm : public QDialog {
public:
    explicit TSelectInventoryForm(QWidget* Parent = nullptr);
    ~TSelectInventoryForm() override;
    QComboBox* EditStorage = nullptr;
    TznDBGrid* Grid = nullptr;
    QAction *ActionOpen = nullptr, *ActionSelect = nullptr, *ActionNew = nullptr, *ActionCancel = nullptr, *ActionDel = nullptr;
    int64_t CurrID = 0;
    bool IsSelected = false;
    int64_t StorageID() const;
    void SetStorageID(int64_t ID);
    TClientDataSet* List() const { return FList.get(); }
    // Confirmations (tests replace them): 1 = yes.
    std::function<int(const QString&)> Confirm;
    // "Введите штрихкод или код марки"; the alternatives and the batch
    // picker shown modally (true on OK).
    std::function<bool(QString& Code)> InputBarcodeFunc;
    std::function<bool(QDialog* Dialog)> ExecFunc;
    // "  Создать накладную": which invoices and reasons (true on OK).
    std::function<bool(struct TInventoryClosing& C)> NaklParamsFunc;
    // Plays a sound file (the speaker's tone, the desktop's message sounds).
    std::function<void(const QString& File)> SoundPlayer;

private:
    void open();
    void del();
    std::unique_ptr<TClientDataSet> FList;
};
// Shows the choice; true when an inventory (ID) or a new one (ID 0) was chosen.
bool SelectInventory(int64_t& ID, int64_t& ID_Storage);

class TInventarForm : public QMainWindow, public IInterfaceRefGoodsDestination {
public:
    explicit TInventarForm(QWidget* Parent = nullptr);
    ~TInventarForm() override;

    void Open(int64_t ID);
    void RefreshHeader();
    void RefreshRow(int64_t RowID);
    void ShowSumma();
    void ApplyOrder();
    bool CheckIsOpened(bool ShowWarning);
    bool CheckStatus(bool ShowWarning);
    bool IsOpened() const;
    // Goods chosen in the goods directory.
    bool IsOpened() override { return std::as_const(*this).IsOpened(); }
    void ShowForm() override;
    int64_t AddFromRefGoods(int64_t ID) override;
    int64_t ID() const { return FID; }
    // The open inventory with its header's change stamp as this window read it.
    TInventorySheetRef Sheet() const { return {FID, FStamp}; }
    // After a refused or failed write: the header and the row (0: none) as stored.
    void ReloadAfterRefusal(int64_t RowID);
    int64_t ID_Storage() const;
    bool Busy() const { return FBusy; }
    TClientDataSet* Table() const { return FTable.get(); }
    void Recount();
    void ClearReal();
    void DeleteRow();
    void Print();
    void StatusChanged(int Index);

    // Counting: a scanned or typed code ("Штрихкод"), rows from the card
    // file for a code (true when added), goods from the directory with the
    // batch picker, a quantity typed into a counted column of the current row.
    void ScanerScannerEvent(QString& ScanCode);
    bool AddBarCode(const QString& Value);
    void SetID_GOODS(int64_t ID_GOODS);
    void EnterCount(const QString& FirstKey, bool Additional);
    // The sound of a code nothing knows: SoundIndex 0 the speaker's tone,
    // 1 the message sound SoundWindowsN, others none.
    void PlayNotFoundSound();
    // The sound settings (and with them whether surpluses are refused) read
    // from the local settings at the moment of use.
    void readSoundSettings();
    // "Редактировать параметр" (F2): an attribute of a row without a batch
    // in an editor over the cell; CheckEditors enables it for such a row and
    // column.
    void EditParam();
    void CheckEditors();
    // The incremental search's text of the grid.
    QString ThSearchBuffer() const;
    // "Накладная": closes the inventory into a write-off and an incoming
    // invoice and opens them in their windows.
    void DoNaklad();

    QTabWidget* Pager = nullptr;
    TznDBGrid* ThGrid = nullptr;
    QAction *BtnOpen = nullptr, *BtnCheckBalances = nullptr, *SpButtonNULLRealOstat = nullptr, *BtnReadFile = nullptr,
            *BtnExport = nullptr, *SpButtonPrint = nullptr, *SpButtonDoNaklad = nullptr, *ActionDel = nullptr;
    QComboBox *EditStatusDoc = nullptr, *EditOrder = nullptr;
    QCheckBox *CheckIslish = nullptr, *CheckRSOnly = nullptr, *CheckRealOstatOnly = nullptr;
    QLabel *LabOstat = nullptr, *LabRealOstat = nullptr, *LabDopRS = nullptr, *LabDopPR = nullptr;
    QAction* BtnAutoPeresOstat = nullptr;
    QAction *BtnInputBarcode = nullptr, *ActionMarks = nullptr, *ActionSpTovar = nullptr, *NEditParam = nullptr;
    QLabel* BufferText = nullptr;
    TznBarCodeScanerReceiver* Scaner = nullptr;
    bool AutoShowSumma = true;
    int SoundIndex = 0, SoundSpeakerhz = 1000, SoundSpeakerMs = 250, SoundWindowsN = 0;

    // The dialogs (tests replace them).
    std::function<bool(int64_t& ID, int64_t& Storage)> SelectFunc = SelectInventory;
    std::function<bool(int64_t Storage, TInventoryParams& P)> ParamsFunc;
    std::function<bool(int& Choice, TDateTime& From, TDateTime& To)> ClearParamsFunc;
    std::function<int(const QString&)> Confirm;
    // "Введите штрихкод или код марки"; the alternatives and the batch
    // picker shown modally (true on OK).
    std::function<bool(QString& Code)> InputBarcodeFunc;
    std::function<bool(QDialog* Dialog)> ExecFunc;
    // "  Создать накладную": which invoices and reasons (true on OK).
    std::function<bool(struct TInventoryClosing& C)> NaklParamsFunc;
    // Plays a sound file (the speaker's tone, the desktop's message sounds).
    std::function<void(const QString& File)> SoundPlayer;
    // The producer choice (true with ID on OK; ID preset).
    std::function<bool(int64_t& ID)> SelectProducerFunc;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The sheet the area's active window, the keyboard in its grid (after a dialog or a wait).
    void keepInFront();
    // Runs Work on a thread of its own under a stoppable wait window and
    // waits for it in a local event loop; returns false after a stop or an
    // error, which it reports under ErrorHeader (a lost connection is left
    // to the connection handling).
    bool runWorker(const QString& WaitText, const QString& StopHeader, const QString& ErrorHeader,
                   const std::function<void(const std::shared_ptr<class TWaitHandle>&)>& Work, bool CanStop = true);
    void applyFilter();
    std::unique_ptr<TInventoryScanner> scanner();
    std::unique_ptr<TGetNNKolForm> picker();
    void setStatusBox(int Index);
    // Writes the status (1 closing, 2 reopening) over the stored one Stored,
    // refused (with its alert) when another save came since this window read it.
    void setStoredStatus(int Status, int Stored);
    std::unique_ptr<TClientDataSet> FTable;
    class TGridSearchBuffer* FSearch = nullptr;
    int64_t FID = 0;
    int64_t FStamp = 0;  // the header's change stamp as this window last read it
    QString DefaultCaption;
    bool FBusy = false;
    bool FStatusLock = false;
};

// The window, its rights and the script procedure OpenInventory.
void RegisterInventoryForms();
void RegisterInventoryScriptModule();
