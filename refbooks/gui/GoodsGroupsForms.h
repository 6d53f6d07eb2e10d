#pragma once
// The goods groups directory's windows: the group card, the markup row
// editor, the list "Справочник групп товаров" with its markup rows and tools,
// the storages list of the copy, the mass change of goods attributes and the
// check-list picker of groups that the goods window uses for its filter.
#include "refbooks/gui/RefForm.h"
#include "refbooks/RefElementGoodsGroups.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class TColorBox;
class TznComboEdit;
class TTreeViewHelperGoodsGroups;
class TTreeViewHelperStorages;

class TEditGoodsGroupsForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditGoodsGroupsForm(QWidget* Parent);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // Raises the code rules' messages; the form then comes again.
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // Refuses (with a warning) two memberships at once.
    void accept() override;

    QLineEdit *EditName, *EditCode, *EditNDS, *EditMaxPercent, *EditPercent, *EditPercent1, *EditID;
    TColorBox *EditColor, *EditColorFont;
    QCheckBox *CheckActive, *CheckMDLP, *CheckGisMTCheck, *CheckNeedIsMarking, *CheckEgais, *CheckEgaisBeer,
        *CheckBlockNotOwner;
    QComboBox* EditGisMTGroup;
    QLineEdit* EditGisMTCode;
};

class Tk5EditGoodsGroupsAttribForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit Tk5EditGoodsGroupsAttribForm(QWidget* Parent);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // Remembers the storage, the band and the first percent with its deviation.
    void accept() override;
    // "Восстановить последний набор свойств".
    void RestoreLast();

    TznComboEdit* EditStorage;
    QLineEdit *EditMaxPrice, *EditPercent, *EditPercentDiscount, *EditPercent1, *EditPercentDiscount1;
    QAction* ActionRestore;
};

class TK5RefGoodsGroupsForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit TK5RefGoodsGroupsForm(QObject* Owner = nullptr);
    ~TK5RefGoodsGroupsForm() override;
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;
    // The category box's change: the element's category follows and the list is read again.
    void CategoryChanged();
    // "Атрибуты", "Дублировать", "Корр.ставки".
    void EditAttribs();
    void DuplicateParams();
    void CheckPercents();
    int64_t Category() const;

    QComboBox* EditGoodsGroupsCat;
    QAction *ActionEditAttribs, *ActionDublicateParams, *BtnCheckPercents;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void TableDetailAfterOpen(TDataSet& DataSet) override;
    void closeEvent(QCloseEvent* e) override;

private:
    Tk5RefElementGoodsGroups* OwnerElement() const;
    QObject* FOwner = nullptr;
    bool FSaved = false;
};

// The check list of storages the copy goes to ("Список складов"); its checks
// and layout persist between runs.
class TGetStorageListForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetStorageListForm(QWidget* Parent);
    // Refuses an empty choice with "Не выбрано ни одного склада".
    void accept() override;
    void done(int r) override;
    QList<int64_t> CheckedIDs() const;
    QTreeWidget* Tree;
    TTreeViewHelperStorages* Helper;
};

// The group picker's window ("Выбор товарных групп:").
class TSelectGoodsGroupsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectGoodsGroupsForm(QWidget* Parent);
    QLabel* LabCaption;
    QTreeWidget* Tree;
    TTreeViewHelperGoodsGroups* Helper;
};

// Lets the user check goods groups. IDs: the groups checked at the start
// (decimal IDs separated by "," or ";"), on OK the checked ones joined by ",".
// Condition, on OK: the SQL condition selecting the goods of the checked
// groups, over GoodsIDField (the goods' ID, e.g. "g.ID") for categorised
// groups and CodeField (the goods' code, e.g. "g.CODE") for code groups; it
// lists the group IDs itself (never temp_ids), so it can be kept and used in
// any later statement. Caption: a line shown above the tree (none when
// empty). True when the user accepted; Cancel changes nothing.
bool SelectGoodsGroups(const QString& GoodsIDField, const QString& CodeField, QString& IDs, QString& Condition,
                       const QString& Caption = QString(), QWidget* Parent = nullptr);

// The dialog of the mass change of goods attributes.
class TEditGoodsAttrForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditGoodsAttrForm(QWidget* Parent);
    // Refuses nothing to set and no group checked, with a warning.
    void accept() override;
    QTreeWidget *TreeStorages, *TreeGroups;
    TTreeViewHelperStorages* Storages;
    TTreeViewHelperGoodsGroups* Groups;
    QLineEdit *EditNDS, *EditMinQuantity, *EditMinLot, *EditMinLotStart;
    QComboBox* EditIsRequired;
    QLabel* LabNDS;
};
// Sets chosen attributes on the goods of chosen groups; GroupID and StorageID
// (0: none) are checked at the start, a storage disables the VAT field.
void EditGoodsAttr(int64_t GroupID, int64_t StorageID, QWidget* Parent = nullptr);

// Registers the windows of goods groups and document reasons.
void RegisterGoodsGroupsForms();
