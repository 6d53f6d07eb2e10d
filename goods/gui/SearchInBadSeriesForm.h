#pragma once
// "Поиск в справочнике забракованных серий": the one look-up window of the
// rejected-series list. Journals, document and directory windows fill it
// with the goods, series and producer of their current row through
// ShowSearchInBadSeries (goods/gui/BatchRowActions.h); it searches by series
// (exact or contained), goods (its synonym group, or a name fragment),
// producer, packer, ground, the rejecting and the repealing letter and the
// period of the letter's date. While it lists rows it moves the window it
// was requested for (its proxy owner) to the goods or series of its row, and
// "Возврат" brings that window back.
#include "core/gui/PartnerForms.h"
#include "goods/BadSeriesSearch.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class TClientDataSet;
class TDataSet;
class TznComboEdit;
class TznDateEdit;
class TznDBGrid;
class TznRefElement;

// A window that takes a rejected series' code from the search window (the
// interface {9D24A450-…}: the id setter after the basic methods).
struct IInterfaceBadSeriesTarget {
    static constexpr const char* IID = "{9D24A450-7076-4343-87B9-EBA569486162}";
    virtual ~IInterfaceBadSeriesTarget() = default;
    virtual QString GetID() = 0;
    virtual void SetID(const QString& Value) = 0;
};

class TSearchInBadSeriesForm : public QWidget, public IInterfaceIDGoods, public IInterfaceSeria, public IInterfaceOpen {
public:
    explicit TSearchInBadSeriesForm(QObject* Owner = nullptr);
    ~TSearchInBadSeriesForm() override;
    // The open window, or a new one owned by ProxyOwner (the application
    // when none); in every case ProxyOwner becomes its proxy owner. Not shown.
    static TSearchInBadSeriesForm* GetSearchInBadSeriesForm(QObject* ProxyOwner = nullptr);
    static TSearchInBadSeriesForm* Existing();
    QObject* ProxyOwner() const { return FProxyOwner.data(); }

    TBadSeriesSearchFilter Filter() const;
    // "Поиск": runs the look-up; false on a database error (shown, the query closed).
    bool Find();
    // "Возврат": the proxy owner (a directory window) or the goods directory brought forward.
    void Return();
    // Enter: back to the owner from a grid with rows, else a search.
    void Enter();
    // "Редактировать забракованную серию": the current row in its editor; true when stored.
    bool EditBadSeria();
    // The fill rules of ShowSearchInBadSeries on this window, then a search.
    void Fill(const TBadSeriesSearchCall& Call);
    TClientDataSet* Query() const { return FQuery.get(); }

    int64_t GetID_GoodsThis() const;
    int64_t GetProducerThis() const;
    void SetID_GoodsThis(int64_t ID);
    void SetProducerThis(int64_t ID);
    int64_t GetLetterThis() const;
    int64_t GetLetterRepealThis() const;
    // Whether the window is moving its proxy owner (its calls back are not followed).
    bool Following() const { return FFollowing; }

    // IInterfaceIDGoods / IInterfaceSeria / IInterfaceOpen
    void SetIDGoods(int64_t ID) override { SetID_GoodsThis(ID); }
    int64_t GetIDGoods() override { return GetID_GoodsThis(); }
    void SetSeria(const QString& Value) override;
    QString GetSeria() override;
    void Open(int64_t, int64_t) override { Find(); }
    bool IsOpened() override;
    bool IsOpening() override { return false; }

    QLineEdit* EditSeria = nullptr;
    QCheckBox* CheckSeriaEqual = nullptr;
    TznComboEdit* EditTovar = nullptr;
    TznComboEdit* EditProducer = nullptr;
    QLabel* LabCountryThis = nullptr;
    QLineEdit *EditPacker = nullptr, *EditParamName = nullptr;
    TznComboEdit *EditLabLetter = nullptr, *EditLabLetterRepeal = nullptr;
    QCheckBox *CheckMinDate = nullptr, *CheckMaxDate = nullptr;
    TznDateEdit *EditMinbreakdate = nullptr, *EditMaxbreakDate = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* LabRecords = nullptr;
    QAction *ActionFind = nullptr, *ActionReturn = nullptr, *ActionReturn2 = nullptr, *ActionCancel = nullptr,
            *ActionEnter = nullptr, *ActionEditBadSeria = nullptr;
    QMenu* PopupMenu = nullptr;
    // The statement of the last search (with its parameters).
    TBadSeriesSearchSQL LastSQL;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowProducerCountry();
    void FollowRow(TDataSet& DS);
    std::unique_ptr<TClientDataSet> FQuery;
    TznRefElement *FGoodsRef = nullptr, *FProducerRef = nullptr, *FLetterRef = nullptr, *FLetterRepealRef = nullptr;
    QPointer<QObject> FProxyOwner;
    int64_t FShownProducer = 0;
    bool FFollowing = false;
    bool FFinding = false;
};

void RegisterSearchInBadSeriesForm();
