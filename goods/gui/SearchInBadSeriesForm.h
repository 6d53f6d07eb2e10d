#pragma once
// "Поиск в справочнике забракованных серий": the one look-up window of the
// rejected-series list. Journals and document windows fill it with the goods
// (and series) of their current row through ShowBadSeriesSearch; it searches
// by series (exact or contained), goods (its synonym group, or a name
// fragment), producer, packer, ground and the period of the letter's date.
#include "core/gui/PartnerForms.h"
#include "goods/BadSeriesSearch.h"

#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class TClientDataSet;
class TznComboEdit;
class TznDateEdit;
class TznDBGrid;
class TznRefElement;

class TSearchInBadSeriesForm : public QWidget, public IInterfaceIDGoods, public IInterfaceSeria, public IInterfaceOpen {
public:
    explicit TSearchInBadSeriesForm(QWidget* Parent = nullptr);
    ~TSearchInBadSeriesForm() override;
    // The open window, or a new one; not shown.
    static TSearchInBadSeriesForm* GetSearchInBadSeriesForm();
    static TSearchInBadSeriesForm* Existing();

    TBadSeriesSearchFilter Filter() const;
    // "Поиск": runs the look-up; false on a database error (shown).
    bool Find();
    TClientDataSet* Query() const { return FQuery.get(); }

    // IInterfaceIDGoods / IInterfaceSeria / IInterfaceOpen
    void SetIDGoods(int64_t ID) override;
    int64_t GetIDGoods() override;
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
    QCheckBox *CheckMinDate = nullptr, *CheckMaxDate = nullptr;
    TznDateEdit *EditMinbreakdate = nullptr, *EditMaxbreakDate = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* LabRecords = nullptr;
    QAction *ActionFind = nullptr, *ActionCancel = nullptr;

private:
    std::unique_ptr<TClientDataSet> FQuery;
    TznRefElement *FGoodsRef = nullptr, *FProducerRef = nullptr;
};

void RegisterSearchInBadSeriesForm();
