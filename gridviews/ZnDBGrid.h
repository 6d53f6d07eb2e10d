#pragma once
// TznDBGrid: the data grid of every list, journal and document window. A
// QTableView over a dataset whose columns (TznColumn) name fields and carry
// their own title, width, visibility, colours and editing options.
//
//   TznDBGrid grid;
//   grid.SetDataSet(&cds);                       // columns follow the fields
//   grid.Columns().ColumnByFieldName("NAME")->Title.Caption = "Товар|Наименование";
//   grid.OnGetCellParams = [](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
//       if (f->DataSet()->FieldByName("QNT")->AsFloat() < 0) bg = clRed;
//   };
//   grid.SetShowColumnProperty("MINUS", "QNT;SUMMA", 2, clNone, clRed);
//   grid.CreateSaver()->ThVariant = "org_account";
//   grid.Loaded();                               // restores the saved layout
//
// Titles with "|" have levels ("Остаток|По факту|Количество"): each level but
// the last is shared by the neighbouring columns whose levels up to it are
// the same; the last level fills the rest of the header's height. The colouring
// handler reads the painted row through the dataset's fields (the cursor
// does not move). With the multi-row option, marked rows are kept as dataset
// bookmarks and painted in ColorSelected.
#include "gridviews/ShowColumnProperties.h"
#include "core/DataSet.h"
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class TznDBGrid;
class TDBGridSaver;
class TznGridModel;
class TCustomIniFile;
class QMenu;

enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

struct TColumnTitle {
    QString Caption;   // "Upper|Lower" (or more levels); empty: the field's display name
    TAlignment Alignment = taLeftJustify;
    QString UpperCaption() const;  // the first level; "" for a one-level title
    QString LowerCaption() const;  // the last level
    QStringList Levels() const;    // every level, top first; empty for an empty caption
};

class TznColumn {
public:
    TznColumn(TznDBGrid* Grid, const QString& FieldName);

    TznDBGrid* Grid() const { return m_grid; }
    const QString& FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& Name);
    TField* Field() const;  // nullptr when the dataset has no such field

    TColumnTitle Title;
    QString DisplayCaption() const;  // the title, or the field's display name

    int Width() const;
    void SetWidth(int W);
    bool Visible() const { return m_visible; }
    void SetVisible(bool V);
    int Index() const;  // position among the grid's columns (0 = first)
    void SetIndex(int I);

    bool ReadOnly = false;
    QStringList PickList;                         // a drop-down editor with these items
    TColumnButtonStyle ButtonStyle = cbsAuto;     // cbsEllipsis: a "..." button runs OnEditButtonClick
    int Alignment = -1;                           // TAlignment; -1: numbers right, the rest left
    TColor Color = clNone;                        // cell background; clNone: the grid's
    TColor FontColor = clNone;                    // text colour; clNone: the grid's
    int Tag = 0;

private:
    friend class TznColumns;
    friend class TznDBGrid;
    friend class TDBGridSaver;
    TznDBGrid* m_grid;
    QString m_fieldName;
    int m_width = 0;  // 0: from the field's display width
    bool m_visible = true;
};

enum TDBGridColumnsState { csDefault, csCustomized };

// The grid's columns in display order.
class TznColumns {
public:
    explicit TznColumns(TznDBGrid* Grid) : m_grid(Grid) {}
    int Count() const { return int(m_items.size()); }
    TznColumn* Items(int I) const { return m_items.at(size_t(I)).get(); }
    TznColumn* operator[](int I) const { return Items(I); }
    // A new column at the end; the columns become customized.
    TznColumn* Add(const QString& FieldName = QString());
    void Delete(int I);
    void Clear();
    void Move(int From, int To);
    int IndexOf(const TznColumn* C) const;
    TznColumn* ColumnByFieldName(const QString& FieldName) const;  // ignoring case; nullptr when absent
    // csDefault: the columns follow the dataset's visible fields; columns of
    // fields that stay keep their width, title and visibility when the
    // dataset's fields change.
    TDBGridColumnsState State() const { return m_state; }
    void SetState(TDBGridColumnsState S);
    // Rebuilds default columns from the dataset's fields (keeping the settings
    // of fields that stay).
    void RebuildColumns();

private:
    friend class TznDBGrid;
    friend class TznColumn;
    friend class TDBGridSaver;
    TznDBGrid* m_grid;
    std::vector<std::unique_ptr<TznColumn>> m_items;
    TDBGridColumnsState m_state = csDefault;
};

// Marked rows of a grid with the multi-row option, as dataset bookmarks.
class TBookmarkList {
public:
    explicit TBookmarkList(TznDBGrid* Grid) : m_grid(Grid) {}
    int Count() const { return int(m_items.size()); }
    TBookmark Items(int I) const { return m_items.at(size_t(I)); }
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool Value);
    bool RowSelected(int Row) const;  // view row, 0-based
    void SetRowSelected(int Row, bool Value);
    void Clear();
    // Drops bookmarks of rows that are gone; true when any was dropped.
    bool Refresh();
    const std::vector<TBookmark>& Bookmarks() const { return m_items; }

private:
    friend class TznDBGrid;
    TznDBGrid* m_grid;
    std::vector<TBookmark> m_items;  // in marking order
};

// The colouring handler: called for each cell painted with the cell's field,
// font and background; the cell is painted with what it leaves. Highlight:
// the cell is the grid's current cell (or in the current row with full-row
// selection).
using TGetCellParamsEvent =
    std::function<void(TznDBGrid* Sender, TField* Field, TCellFont& AFont, TColor& Background, bool Highlight)>;
using TGridColumnEvent = std::function<void(TznDBGrid* Sender, TznColumn* Column)>;
using TGridNotifyEvent = std::function<void(TznDBGrid* Sender)>;

enum TznDBGridOption {
    dgEditing = 1,
    dgTitles = 2,
    dgIndicator = 4,
    dgColLines = 8,
    dgRowLines = 16,
    dgRowSelect = 32,
    dgMultiSelect = 64,
    dgAlwaysShowSelection = 128,
};
using TznDBGridOptions = int;

// The layout saver of a grid: column order, widths, visibility and titles,
// saved by field name under the grid's window class, its name and the
// variant ThVariant, in the grid layout file. Restoring ignores saved fields
// the grid no longer has and appends columns the saved layout lacks.
class TDBGridSaver {
public:
    explicit TDBGridSaver(TznDBGrid* Grid) : m_grid(Grid) {}
    TznDBGrid* Grid() const { return m_grid; }
    bool Enabled = true;
    QString ThVariant;         // layout variant (the viewers use the table or file name)
    bool StopLayouts = false;  // kept for callers; no effect
    int GridSaverParams = 0;   // kept for callers; no effect
    bool SaveOnDestroy = true;  // the grid saves its layout when it is destroyed

    // "<window class>.<grid name>[.<variant>]"
    QString SectionName() const;
    void SaveGrid();
    void RestoreGrid();  // does nothing while disabled
    void SaveGrid(TCustomIniFile& Ini);
    void RestoreGrid(TCustomIniFile& Ini);
    // Whether a layout is stored under the current variant.
    bool HasLayout();

private:
    friend class TznDBGrid;
    TznDBGrid* m_grid;
    QString m_cachedSection;  // the section worked out while the window stood
};

class TznDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TznDBGrid(QWidget* Parent = nullptr);
    ~TznDBGrid() override;

    // ---- data
    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* DataSet);
    TznColumns& Columns() { return m_columns; }
    const TznColumns& Columns() const { return m_columns; }
    TznDBGridOptions Options() const { return m_options; }
    void SetOptions(TznDBGridOptions O);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool R);
    // After the window has built the grid: restores the saved layout and
    // runs OnLoaded (scripts reach it).
    void Loaded();

    // ---- current cell
    TField* SelectedField() const;
    void SetSelectedField(TField* Field);
    int SelectedIndex() const;  // the current column (0 = first), -1 when none
    void SetSelectedIndex(int Index);
    TznColumn* SelectedColumn() const;
    // The cell's column has an ellipsis button, and where the button stands.
    bool EllipsisAt(const QModelIndex& Index) const;
    QRect EllipsisRect(const QModelIndex& Index) const;
    // The screen rectangle of the current cell (empty when none).
    QRect SelectedCoord() const;
    void SelectedCoord(QRect& Rect) const { Rect = SelectedCoord(); }
    // Runs the default item of the grid's pop-up menu; false when there is none.
    bool ClickDefaultPopup();
    QMenu* PopupMenu() const;
    void SetPopupMenu(QMenu* Menu);

    // ---- multi-row marking (dgMultiSelect)
    TBookmarkList& SelectedRows() { return m_selectedRows; }
    // Makes the Index-th marked row (from 0) current.
    void GotoSelection(int Index);
    // Marks every row and comes back to the current one.
    void SelectAll();
    TColor ColorSelected;    // text colour of marked rows (the local setting by default)
    TColor ColorSelectedBG;  // background of marked rows; clNone leaves it

    // ---- colours
    TShowColumnProperties FShowColumnProperties;
    TShowColumnProperties& ShowColumnProperties() { return FShowColumnProperties; }
    void SetShowColumnProperty(const QString& Name, const QString& Fields, const CellStyle& Style);
    // (Name, Fields, Bold, Background, Font): Bold 0 leaves, 2 sets, others clear.
    void SetShowColumnProperty(const QString& Name, const QString& Fields, int Bold, TColor Background, TColor Font);
    // (Name, Fields, Font, Background, Bold) with Bold as 0/2/other.
    void SetShowColumnPropertyFontFirst(const QString& Name, const QString& Fields, TColor Font, TColor Background,
                                        int Bold);
    // (Name, Fields, Font, Background, Bold) with Bold as a yes/no flag (2/0).
    void SetShowColumnProperty(const QString& Name, const QString& Fields, TColor Font, TColor Background, bool Bold);
    // Works out the colours of one cell (view row, column) as painting does.
    void GetCellParams(int Row, int Column, TCellFont& Font, TColor& Background, bool& Highlight);

    // ---- layout saver
    TDBGridSaver* Saver() const { return m_saver.get(); }
    TDBGridSaver* CreateSaver();
    bool SaverEnabled() const { return m_saver && m_saver->Enabled; }
    void SetSaverEnabled(bool Value);  // no effect without a saver

    // ---- events
    TGetCellParamsEvent OnGetCellParams;
    TGridColumnEvent OnCellClick;
    TGridColumnEvent OnColEnter;
    TGridColumnEvent OnEditButtonClick;
    TGridNotifyEvent OnDblClick;
    TGridNotifyEvent OnLoaded;

    // ---- internals the helpers share
    TznGridModel* GridModel() const { return m_model; }
    void ColumnsChanged();  // after columns were added, removed, moved or re-titled
    int DefaultColumnWidth(const TznColumn* C) const;
    void ApplyGlobalSettings();  // after the global grid settings changed

signals:
    void currentCellChanged(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void showEvent(QShowEvent* e) override;

private:
    friend class TznColumn;
    friend class TznColumns;
    friend class TBookmarkList;
    friend class TDBGridSaver;
    friend class TznGridModel;
    void SyncHeader();
    void OnDataSetScrolled(int row);
    void ToggleMark(int row);
    void MarkRange(int from, int to);
    void BuildDefaultMenu(QMenu& Menu);

    TznGridModel* m_model = nullptr;
    TznColumns m_columns{this};
    TBookmarkList m_selectedRows{this};
    std::unique_ptr<TDBGridSaver> m_saver;
    TznDBGridOptions m_options = dgEditing | dgTitles | dgIndicator | dgColLines | dgRowLines;
    bool m_readOnly = false;
    bool m_syncing = false;
    int m_anchorRow = -1;
    QPointer<QWidget> m_popup;  // a QMenu
};
