#pragma once
// The editor of printed forms: the report drawn in design mode (bands
// stacked, elements by the band engine's painter) with the selection, its
// handles and drag frames as an overlay, the panel's tool bars and menus
// acting on the selection, and the variant commands of the printed-form
// component. The rules live in reports/printed_forms/QREditor.h.
#include "reports/printed_forms/QREditor.h"
#include "reports/printed_forms/QRRun.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QToolButton;
class TColorBox;
class TQREditPanelForm;

// The report's page with its bands and elements.
class TQRDesignCanvas : public QWidget {
    Q_OBJECT
public:
    TQRDesignCanvas(TQREditPanelForm* Panel, TQREditSession& Session, QWidget* Parent);
    QSize sizeHint() const override;
    // Widget and report coordinates (the page lies at a small margin).
    static constexpr int Margin = 8;
    QPoint ToReport(QPoint P) const { return P - QPoint(Margin, Margin); }
    QPoint FromReport(QPoint P) const { return P + QPoint(Margin, Margin); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    TQREditPanelForm* m_panel;
    TQREditSession& S;
};

// The editor window ("Панель управления" with the report's own window).
class TQREditPanelForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TQREditPanelForm(TRepoEdit& Owner, QWidget* Parent = nullptr);
    ~TQREditPanelForm() override;

    TRepoEdit& Owner;
    TQREditSession Session;

    // Refreshes every control from the selection.
    void SetEditorButtons();
    void UpdateStatusBar();
    // The design arrangement repainted after a change.
    void Changed();

    // The commands.
    void SaveVariant();
    void ChangeVariantName();
    void DeleteVariant(bool Whole);
    void SelectAll();
    void Zoom(int Delta);
    void Arrange(TQRArrange Op);
    void DeleteSelected();
    void AddElement(const QString& ClassName);
    void EditContent();
    void ShowDisabled(bool On);
    void RestoreToolBars();
    void DefaultToolBars();

    // Hooks (tests replace them): the save choice (0 "Сохранить здесь",
    // 1 "Новый вариант", 2 "Отмена"), a name dialog (false: cancelled), a
    // question (1 yes, 2 no, 5 the third button), messages and errors.
    static std::function<int(QWidget*, bool CanSaveHere)> SaveChoice;
    static std::function<bool(QWidget*, const QString& Caption, const QString& Label, QString& Name)> AskName;
    static std::function<int(const QString& Text, const QString& Third)> Confirm;
    static std::function<void(const QString& Text, int Kind)> Message;  // 0 message, 1 warning, 2 error
    // The content editor's dialogs: (kind of dialog, title, current text) -> text; false: cancelled.
    static std::function<bool(QWidget*, const QString& Title, QString& Text)> TextDialog;
    // Runs the shape, barcode and field-list dialogs (tests act on them and answer).
    static std::function<int(QDialog*)> ExecDialog;
    // The additional properties of the first selected element.
    void EditDopParams();
    // "Общие" and "Компоненты..".
    void EditReportProperties();
    void ChooseFromList();
    // The fields of the form's data sets and the variables expressions see.
    QStringList FormFields() const;
    QStringList Variables() const;

    QWidget* ControlBarTop11;
    QMenu *MenuReport, *MenuEdit, *MenuBars, *MenuPanels, *AddMenu, *ElementMenu;
    QAction *NSave, *NChangeVariantName, *NClear, *NDelete, *NExit, *NAdd, *NRemove, *NSelectAll, *NSeeAll,
        *NZoomIn, *NZoomOut, *NShowDisabled, *NRestoreBars, *NDefaultBars, *NHideBars, *NProps;
    QAction *ItemEnabled, *ItemDelete;
    QToolButton *BtnCancel, *BtnFont, *BtnFontBold, *BtnFontItalic, *BtnFontUnderline, *BtnFontStrikeOut,
        *BtnAlignLeft, *BtnAlignCenter, *BtnAlignRight, *BtnEditCaption, *BtnDopParams, *BtnFrameLeft,
        *BtnFrameRight, *BtnFrameTop, *BtnFrameBottom, *BtnParam, *BtnSeeAll, *SpButtonPlus, *BtnMinus,
        *EditHideDisabled, *BtnZoomIn, *btnZoomOut, *BtnBringToFront, *BtnSendToBack, *BtnTransparent,
        *BtnWordWrap, *BtnAutosize, *BtnAutoStretch, *BtnImageCenter, *BtnResetAfterPrint, *BtnForceNewColumn,
        *BtnForceNewPage, *BtnAlignToBottom;
    QComboBox *EditFont, *EditFontSize, *EditMask, *EditFrameStyle, *EditBrushStyle, *EditBandType, *EditSysDATA;
    TColorBox *EditFontColor, *EditFrameColor, *EditColor, *EditBrushColor;
    QSpinBox *EditLeft, *EditTop, *EditHeight, *EditWidth, *EditFrameWidth;
    QLineEdit* EditCaption;
    QCheckBox* EditEnabled;
    std::vector<QToolButton*> AlignButtons;  // the ten of "Выравнивание"
    std::vector<QToolBar*> ToolBars;
    QScrollArea* Scroll;
    TQRDesignCanvas* Canvas;
    QLabel* StatusPanels[3];

    int InButtonsSetting = 0;
    bool CannotSave = false;
    bool NotSaveToolBars = false;
    bool IsEditing = true;

protected:
    void closeEvent(QCloseEvent*) override;

private:
    // The variant's layout as it would be stored: what the window last
    // saved (or opened with) is compared with it when the window closes.
    QString layoutText() const;
    QString m_savedLayout;
    void buildMenus();
    void buildToolBars();
    void layoutToolBars();
    template <class Fn>
    void forSelected(Fn F);
    void applyFontSize(const QString& Text);
};

// The editor of IQREditor: the window over the component's report until it closes.
class TQREditorInterface : public IQREditor {
public:
    void Edit(TRepoEdit& Owner) override;
    // Called with the open window (tests and the screenshot tool drive it).
    static std::function<void(TQREditPanelForm*)> OnOpened;
};

// Installs the editor (SetQREditor).
void RegisterQREditor();
