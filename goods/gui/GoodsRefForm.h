#pragma once
// The goods directory window ("Справочник товаров"): goods with the balances,
// prices and shelf lives of all storages and of a chosen storage, a balance
// filter (F4), a goods-group filter, the pictures of the current item, its
// annotation, an in-grid editor of the attribute columns, a periodic refresh
// of the visible rows, and the hand-off of the current item to the document
// window that waits for goods (FindRefGoodsDestination).
#ifndef Q_MOC_RUN  // the moc does not read the standard headers it pulls in
#include "core/gui/PartnerForms.h"
#endif
#include "refbooks/gui/RefForm.h"

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QTimer;
class TznComboEdit;

class tK5RefGoodsForm : public Tk5RefForm, public IInterfaceRefreshBalancesGoods {
    Q_OBJECT
public:
    explicit tK5RefGoodsForm(QObject* Owner = nullptr);
    ~tK5RefGoodsForm() override;

    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    void RefreshBalancesGoods() override;

    // The chosen storage (0: none) and its choice by code.
    int64_t StorageID() const;
    void SetStorageID(int64_t ID);
    int64_t CurrentGoodsID() const;

    // Commands.
    void ChangeFilterBalances();
    void AddToManualDefect();
    void AssignGroup();
    void FilterGroups();
    void EditField();
    void SearchMNN();
    void DoOk();
    void DoReturn();
    // Pictures of the current item (or of GoodsID).
    void LoadGoodsImages(int64_t GoodsID = 0);
    void AddImage();
    void DeleteImage(int64_t ImageID);
    void SetImageMain(int64_t ImageID);
    // The enabled state of ActionOk/ActionReturn after the active window changed.
    void UpdateDestinationActions();

    TznComboEdit* EditStorage;
    QComboBox* EditFiltOstat;
    QAction *BtnFiltOst, *BtnRestoreStorage, *BtnFilterGroups;
    QAction *ActionReturn, *ActionChangeFilterBalances, *NInfo, *ActionDvigNN, *ActionCurrCens, *ActionKart,
        *ActionEditField, *ActionSearchMNN, *ActionManualDefect, *ToolButton5, *ActionAddImage, *ActionDeleteImage,
        *ActionSetImageMain;
    QPlainTextEdit* MemoInfo;
    QWidget* PanelRight;
    QLabel* PanelImage;  // the first (main) picture
    QList<QLabel*> ImagePanels;  // the further pictures
    QSplitter* Splitter2;
    QTimer* TimerRefreshBalances;
    QString FFilterGroups, FFilterGroupsSQL;

    // Tests replace the file chooser of "Добавить картинку" and the group
    // choice of "В группу" (returns the chosen group's ID, 0: cancelled).
    static std::function<QString(QWidget*)> ChoosePictureFile;
    static std::function<int64_t(QWidget*)> ChooseGroup;
    // Tests replace the in-grid editor: gets the field, its kind and the preset
    // text; returns false when cancelled, sets the text and the closing key.
    struct TFieldEdit {
        QString Text;
        bool Checked = false;
        int CloseKey = 0;  // Qt::Key_Down / Qt::Key_Up when the editor closed with them
    };
    static std::function<bool(QWidget*, const QString& Field, TFieldEdit& Value)> EditCell;

protected:
    const QMetaObject* GetElementClass() override;
    bool UseDbfTable() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void TableAfterScroll(TDataSet& DataSet) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The pop-up menu of a picture: its commands for the picture under it.
    void ImageMenu(QLabel* Panel, const QPoint& At);
    int64_t FMenuImageID = 0;
    void StorageChanged();
    void ArrangeImages();
    void SaveSettings();
    bool FSettingsSaved = false;
    QMetaObject::Connection FFocusConnection;
    bool FDestinationUpdateQueued = false;
};

// The balance-filter condition of position Index (0..3) over the registry
// gr (or gr1 when OnStorage).
QString GoodsBalanceFilterSQL(int Index, bool OnStorage);
// What the in-grid editor writes for a column: the attribute column, whether
// it is the storage's, and the kind ('i' integer, 'f' number, 'b' flag, 't'
// text); empty Column when the field is not editable (or needs a storage
// that is not chosen).
struct TGoodsAttrEdit {
    QString Column;
    bool Storage = false;
    char Kind = 0;
};
TGoodsAttrEdit GoodsAttrEditFor(const QString& Field, bool StorageChosen);

// Opens (or reuses) the goods window with that storage; without the right
// REF:GOODS only the warning "Нет доступа для данного рабочего места к
// справочнику товаров".
tK5RefGoodsForm* ShowRefGoodsForStorage(int64_t StorageID);

void RegisterGoodsRefForms();
