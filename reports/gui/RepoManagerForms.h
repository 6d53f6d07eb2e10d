#pragma once
// The windows of the report manager: the chooser TznRepoManagerForm, the
// save dialog of variant names TSaveDialogForm, the preview style dialog,
// and the preview of printed forms TRepoEditPreview with its registration
// as the engine's preview.
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRRun.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QTableWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TRepoEdit;

// "Сохранение отчета": a variant name and the compression switch.
class TSaveDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TSaveDialogForm(QWidget* Parent = nullptr);
    QLineEdit* EditName;
    QCheckBox* CheckUseCompression;
    QPushButton *BtnOk, *BtnCancel;
};

// "Стиль окна просмотра" of the chooser; true when accepted (Style: 0 normal, 1 MDI).
bool ExecRepoManagerFormStyleForm(QWidget* Parent, int& Style);

class TznRepoManagerForm : public QDialog, public TRepoChooser {
    Q_OBJECT
public:
    explicit TznRepoManagerForm(TRepoManager* Manager, QWidget* Parent = nullptr);
    ~TznRepoManagerForm() override;

    // TRepoChooser: the controls follow the model.
    void SetCaption(const QString& Caption) override;
    void ClearNodes() override;
    int AddNode(const TRepoVariantNode& Node) override;
    void RemoveNode(int Index) override;
    void SetSelected(int Index) override;
    void SetPrinters(const QStringList& Printers) override;
    void SetPrinterIndex(int Index) override;
    void SetCopies(int Count) override;
    void SetInOnePaper(bool Value) override;
    int ShowModal() override;
    int GetCount() const;

    // The popup as it stands for the selection (enable rules applied).
    void UpdatePopup();
    void DoDelete();
    void DoClone();
    // The copy dialog's hook for tests: fills and accepts the dialog.
    static std::function<bool(TSaveDialogForm& Dialog)> SaveDialogRunner;
    // The delete confirmation (default: the program's confirmation).
    static std::function<bool(const QString& Question)> Confirm;

    QTreeWidget* EditCurrentVariant;
    QComboBox* ListPrinters;
    QSpinBox* SpinEditCount;
    QCheckBox* CheckInOnePaper;
    QPushButton *BitBtnPrint, *BitBtnPreview, *BitBtnExport, *BitBtnEdit, *BitBtnNo;
    QToolButton* BtnStyle;
    QMenu* znPopupMenu1;
    QAction *N1, *N2, *NEdit, *NDelete, *NCloneReport, *NConverterQR2FR, *NCreateFR, *NCreateXLS, *NCreateQR;

    static constexpr int DesignedTop = 160;

private:
    void rebuildTree();
    void syncFromControls();
    bool m_filling = false;
};

// The preview of prepared pages: a running report (pages arrive step by
// step) or a saved-pages file.
class TRepoEditPreview : public QWidget {
    Q_OBJECT
public:
    // Owner and Printer: the run being previewed (not started); both may be null.
    TRepoEditPreview(TRepoEdit* Owner, TQRPrinter* Printer, QWidget* Parent = nullptr);
    ~TRepoEditPreview() override;

    // Shows a saved-pages file from disk or the catalogue; false after the alert.
    bool LoadFile(const QString& Name);
    // Takes already read pages.
    void SetPages(TQRSavedPages Pages, const QString& Name);
    // Prepares the pages step by step from the event loop: page 1 shows
    // while the rest prepares.
    void StartPreparing();
    // Prepares the rest of the pages at once (save, print, tests).
    void FinishPreparing();

    int PageCount() const;
    int CurrentPage() const { return m_page; }
    bool Finished() const { return m_finished; }
    int Zoom() const { return m_zoom; }
    void SetZoom(int Zoom);
    void ShowPage(int Page);
    void FirstPage();
    void LastPage();
    void NextPage();
    void PreviousPage();
    // Finds the text from the first page; true with the page shown and the
    // text marked, else "Текст не найден".
    bool Search(const QString& Text, bool MatchCase);
    // Saves or exports by the extension (FilterIndex: the dialog's chosen
    // filter when the name has none); false when nothing was written.
    bool SaveToFile(const QString& Name, int FilterIndex = 0);
    void Print();
    void PrinterSetup();
    const TQRPage* Page(int Index) const;
    QPageLayout PageLayout() const;

    // The save dialog for tests: returns the name and the filter index.
    static std::function<QString(QWidget* Parent, const QStringList& Filters, int& FilterIndex)> SaveDialog;
    // The search dialog for tests.
    static std::function<bool(QWidget* Parent, QString& Text, bool& MatchCase)> SearchDialog;
    // The printer setup dialog for tests: changes the printer, true for OK.
    static std::function<bool(class QPrinter& Printer, QWidget* Parent)> PrintSetupDialog;
    // The print job the preview's printing uses (printer setup changes it).
    const TQRPrintJob& Job() const { return m_job; }

    QToolButton *ZoomFit, *ZoomToWidth, *Zoom100, *BtnFind, *ButtonZoomOut, *ButtonZoomIn;
    QComboBox* CheckZoom;
    QToolButton *ButtonFirstPage, *ButtonPreviousPage, *ButtonNextPage, *ButtonLastPage;
    QSpinBox* EditPageNum;
    QToolButton *btnPrintSetup, *BtnPrint, *SaveReport, *LoadReport, *ExitButton;
    QTableWidget* ThumbGrid;
    QSplitter* Splitter;
    QScrollArea* QRPreview;
    QWidget* PageView;
    QStatusBar* StatusBar;
    QProgressBar* Gauge;
    QLabel *PanelProgress, *PanelPage;
    // "Не напечатано: …": what the run leaves out (hidden when nothing is).
    QLabel* PanelLeftOut;
    QTimer* Timer;

    // Thumbnail geometry.
    int ThumbFontHeight = 0, ThumbDrawHeight = 0, ThumbDrawWidth = 0, ThumbTopMargin = 0, ThumbLeftMargin = 0;
    void ComputeThumbGeometry();
    void DrawThumb(class QPainter& Painter, const QRect& Cell, int Row) const;
    // The marked text runs of the shown page.
    std::vector<QRectF> Marks;
    int TimerInterval() const;
    // One tick of the auto-repeat timer.
    void Tick();

protected:
    bool eventFilter(QObject* Watched, class QEvent* Event) override;
    void closeEvent(class QCloseEvent* Event) override;
    void resizeEvent(class QResizeEvent* Event) override;

private:
    // Raises the report's preview event; true when its handler took the command.
    bool previewEvent(int Kind, const QString& Name);
    void buildUi();
    void startRun();
    void prepareStep();
    void continuePreparing();
    void pageInfo();
    void finishedCheck();
    void applyZoom();
    void setThumbRows();
    bool handleKey(int Key, Qt::KeyboardModifiers Mods);
    void scrollUp();
    void scrollDown();
    void holdButton(QToolButton* Button);
    void releaseButton();
    void setNavEnabled(bool On);
    void doSave();
    void doLoad();
    void doSearch();

    TRepoEdit* m_owner;
    TQRPrinter* m_printer;
    std::unique_ptr<TQRSavedPages> m_loaded;
    TQRPrintJob m_job;
    int m_page = 1;
    int m_zoom = 100;
    enum { ZmOther, ZmFit, ZmWidth } m_zoomMode = ZmWidth;
    bool m_finished = false;
    bool m_started = false;
    bool m_moving = false;
    int m_lastProgress = 0;
    QToolButton* m_held = nullptr;
    std::map<QToolButton*, std::function<void()>> m_repeatActions;
    bool m_fired = false;
    bool m_inTick = false;
    bool m_fromFile = false;
    bool m_waitFirstPaint = false;
};

// Shows a prepared report file: ".qrp", ".fp3" and ".frp" (the saved-pages
// file); an empty name asks; another extension raises "Неизвестный тип
// отчета". Returns when the window closes.
void ShowPreviewForm(const QString& FileName);

// Installs the chooser, the preview, the export dialog and the routines of
// the report manager.
void RegisterRepoManagerGui();
