#pragma once
// The goods code-set panel "Набор кодов для фильтрации": a user builds,
// saves, restores and deletes named sets of goods IDs, codes and names
// (patterns with "%", exclusions with "!"). Journals and summaries place it
// on a tab of their filter area (CreateNNVars) and ask it for the condition
// when they open their query (GetNNVarsDataset + GetNNVarsSQLFilter of
// goods/CodeSets.h); the goods window sends goods into it ("Выбрать").
#include <QWidget>

#include "core/gui/PartnerForms.h"

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class TClientDataSet;
class TDataSet;
class TznDBGrid;

class TNNVariantsFrame : public QWidget, public IInterfaceRefGoodsDestination {
    Q_OBJECT
public:
    explicit TNNVariantsFrame(QWidget* Parent = nullptr);
    ~TNNVariantsFrame() override;

    TClientDataSet* CDS() const { return FCDS; }
    TznDBGrid* GridNNVars = nullptr;
    QComboBox* EditNNVariants = nullptr;
    QLabel* LabelVariant = nullptr;
    QLabel* LabelHint = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* BtnRestoreNNVars = nullptr;
    QToolButton* BtnSaveNNVars = nullptr;
    QToolButton* BtnDelVariant = nullptr;
    QAction* ActionInsNNVariant = nullptr;
    QAction* N2 = nullptr;
    QAction* NClearCodeVars = nullptr;

    // Asks a set name (the prompt "Укажите имя варианта"); false on cancel.
    std::function<bool(QString& Name)> AskName;

    // The saved set chosen in the list (0: the empty first entry).
    int64_t CurrentSetID() const;
    QString CurrentSetName() const;
    // Chooses the saved set with that ID and loads it; false when not listed.
    bool SelectSet(int64_t IDSet);

    // The condition of the entries now in the panel.
    QString SQLFilter(const QString& FieldNameID, const QString& FieldNameCode, const QString& FieldNameName);

    // The buttons; each reports whether it did its work.
    bool NewVariant();       // "Новый вариант"
    bool RestoreVariant();   // "Восстановить вариант набора кодов"
    bool SaveVariant();      // "Сохранить вариант набора кодов"
    bool DeleteVariant();    // "Удалить вариант"
    void InsFromRefGoods();  // "Добавить код из справочника товаров"
    void DeleteEntry();      // "Удалить"
    void ClearEntries();     // "Очистить список"

    // IInterfaceRefGoodsDestination
    bool IsOpened() override;
    void ShowForm() override;
    int64_t AddFromRefGoods(int64_t ID) override;

private:
    void ReloadNamesList(int64_t Select);
    // Asks a set name nobody uses yet; false on cancel or a taken name.
    bool askNewName(QString& Name);
    void LoadCurrent();
    void SetupFields();
    TClientDataSet* FCDS = nullptr;  // owned
    QMenu* FPopup = nullptr;
    bool FInFieldChange = false;
    bool FNameStale = false;
};

// Creates the panel inside Parent (owned by Parent's window) and shows it.
TNNVariantsFrame* CreateNNVars(QWidget* ParentControl);
// The panel as a free-standing window of its own, freed on close, with its
// placement kept.
TNNVariantsFrame* ShowNNVarsForm();
// The dataset of the first panel inside Owner; raises "Не найден компонент
// TNNVariantsForm в функции GetNNVarsDataset" when there is none.
TDataSet* GetNNVarsDataset(QObject* Owner);
// An empty first entry (ID 0), then the saved sets by name, each with its ID.
void GetNNVarsNamesList(QComboBox* NameList);

void RegisterNNVariantsFrame();
