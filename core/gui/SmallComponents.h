#pragma once
// Small controls that document, journal and summary windows place on their
// layouts: the money label with a hidden running total, the keyboard layout
// box, the optional extra text line, the strip of window buttons of the main
// window, and the Russian texts of the tool-bar customising dialog.
#include "core/RussianText.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

// ---- money label ---------------------------------------------------------------------------
class TZNCurrencyLabel : public QLabel {
    Q_OBJECT
public:
    using TLabelEvent = std::function<void(TZNCurrencyLabel*)>;
    explicit TZNCurrencyLabel(QWidget* Parent = nullptr);

    double Value() const { return FValue; }
    void SetValue(double V);
    bool Currency() const { return FCurrency; }
    void SetCurrency(bool V);
    QString DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& V);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool V) { setEnabled(V); }
    // Value when enabled, 0 when disabled.
    double EnabledValue() const { return isEnabled() ? FValue : 0; }
    double CashValue() const { return FCashValue; }

    void AddVAlue(double pValue) { SetValue(FValue + pValue); }
    void Clear() { SetValue(0); }
    void AddCashValue(double pValue) { FCashValue += pValue; }
    void FlushCashValue() { SetValue(FCashValue); }
    void ClearCashValue() { FCashValue = 0; }

    // While Loading is set, value changes raise no event; Loaded renders the caption.
    bool Loading = false;
    void Loaded();

    int64_t ID = 0;
    QString StringTag;
    TLabelEvent OnChangeValue, OnChangeEnabled, OnMouseEnter, OnMouseLeave;

    // The caption for the present state.
    QString CaptionText() const;

protected:
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void render();
    double FValue = 0;
    double FCashValue = 0;
    bool FCurrency = true;
    QString FDisplayFormat;
};

// Value := 0 on every money label Form owns (at any depth).
void ClearCurrencyLabels(QObject* Form);
// The same for the money labels that are direct children of Panel.
void ClearPanelCurrencyLabels(QWidget* Panel);
void FlushCurrencyLabels(QObject* Owner);
void FlushPanelCurrencyLabels(QWidget* Panel);

// ---- keyboard layout box -----------------------------------------------------------------------
enum TBevelCut { bsLowered, bsRaised };

// The installed layouts and the switch to one of them. The default knows the
// Russian and US layouts and makes the chosen one the process's current layout.
using TInstalledLayoutsFunc = std::function<QList<TKeyboardLayout>()>;
using TActivateLayoutFunc = std::function<void(TKeyboardLayout)>;
void SetKeyboardLayoutSwitcher(TInstalledLayoutsFunc Installed, TActivateLayoutFunc Activate);
QList<TKeyboardLayout> InstalledKeyboardLayouts();
void ActivateKeyboardLayout(TKeyboardLayout Layout);

class TznKeyboardLayoutLabel : public QWidget {
    Q_OBJECT
public:
    // Raises "Only one TKeyboardLayoutLabel component per Form/DataModule
    // allowed!" when Parent's window already has one.
    explicit TznKeyboardLayoutLabel(QWidget* Parent = nullptr);
    TBevelCut InnerBorder = bsLowered;
    TBevelCut OuterBorder = bsRaised;
    bool Flat = false;
    bool DrawBorders = true;
    QString Text() const { return FText; }
    QMenu* PopupMenu() const { return FMenu; }
    QTimer* Timer() const { return FTimer; }
    // Reads the layout and Caps Lock state and shows them when they changed.
    void CheckLayout(bool Repaint = true);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QString FText;
    QString FLastLang;
    int FLastCaps = -1;
    QTimer* FTimer;
    QMenu* FMenu;
};

// ---- bevel panel -----------------------------------------------------------------------------------
// The bevels of a panel: none, sunk, raised, or a blank line of the same width.
enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
// The edit's border.
enum TEditBorderStyle { bsNone, bsSingle };

// A panel with an outer and an inner bevel, each BevelWidth pixels wide; its
// content stands inside both.
class TBevelPanel : public QWidget {
    Q_OBJECT
public:
    explicit TBevelPanel(QWidget* Parent = nullptr);
    TPanelBevel BevelInner() const { return FInner; }
    TPanelBevel BevelOuter() const { return FOuter; }
    int BevelWidth() const { return FWidth; }
    void SetBevelInner(TPanelBevel V);
    void SetBevelOuter(TPanelBevel V);
    void SetBevelWidth(int V);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void applyMargins();
    TPanelBevel FInner = bvNone;
    TPanelBevel FOuter = bvNone;
    int FWidth = 1;
};

// ---- optional extra line ----------------------------------------------------------------------
class TznStrEdit : public QWidget {
    Q_OBJECT
public:
    using TStrEditEvent = std::function<void(TznStrEdit*)>;
    explicit TznStrEdit(QWidget* Parent = nullptr);

    bool IsOpened() const { return FIsOpened; }
    void SetIsOpened(bool V);
    QString Text() const;
    // A non-empty text also opens the line (an open line is never closed by it).
    void SetText(const QString& V);
    QString CaptionText() const;
    void SetCaptionText(const QString& V);
    QFont CaptionFont() const;
    void SetCaptionFont(const QFont& V);
    Qt::Alignment CaptionAlignment() const;
    void SetCaptionAlignment(Qt::Alignment V);
    int CaptionHeight() const;
    void SetCaptionHeight(int V);
    // A flat toggle button shows its frame only under the mouse.
    bool FlatButton() const;
    void SetFlatButton(bool V);
    TEditBorderStyle TextBorderStyle() const;
    void SetTextBorderStyle(TEditBorderStyle V);
    void SetOpenGlyph(const QPixmap& V);
    void SetCloseGlyph(const QPixmap& V);
    TPanelBevel BevelPanelInner() const { return BevelPanel->BevelInner(); }
    void SetBevelPanelInner(TPanelBevel V) { BevelPanel->SetBevelInner(V); }
    TPanelBevel BevelPanelOuter() const { return BevelPanel->BevelOuter(); }
    void SetBevelPanelOuter(TPanelBevel V) { BevelPanel->SetBevelOuter(V); }
    int BevelPanelWidth() const { return BevelPanel->BevelWidth(); }
    void SetBevelPanelWidth(int V) { BevelPanel->SetBevelWidth(V); }
    QLabel* Caption;
    QToolButton* TMyButt;
    TBevelPanel* BevelPanel;
    QLineEdit* Edit;
    QPixmap OpenGlyph, CloseGlyph;
    TStrEditEvent OnTextChange;
    TStrEditEvent OnButtonClick;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void apply();
    bool FIsOpened = false;
};

// ---- window buttons --------------------------------------------------------------------------------
constexpr int WinButtonsTag = 1426664;

class TFormBtn : public QWidget {
    Q_OBJECT
public:
    TFormBtn(QWidget* Strip, QWidget* Form);
    QWidget* Form() const { return FForm; }
    bool Down() const;
    QString Text() const { return toolTip(); }
    void Click();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QPointer<QWidget> FForm;
};

// The window menu shared by all buttons.
QMenu* TpopupMenuWind();
// Brings the strip on the panel WinButtons in line with the open windows;
// raises when WinButtons is missing.
void CheckWinButtons(QWidget* WinButtons);
// The buttons of a strip, left to right.
QList<TFormBtn*> WinButtonsOf(QWidget* WinButtons);

// ---- customising dialog texts ---------------------------------------------------------------------
// Puts the Russian texts on the tool-bar customising dialog: its title and the
// controls found by these object names: CloseBtn, SeparatorBtn, CaptionOptionsLabel,
// ApplyToAllCheck, Tabs (pages 0..2), ToolbarsLabel, VisibilityNote,
// ToolbarOptionsGroup, CategoriesLabel, ActionsLabel, DescriptionGroup, InfoText,
// RecentlyUsedCheck, PersonalizeLabel, ResetUsageBtn, OtherLabel, LargeIconsCheck,
// TipsCheck, ShortcutTipsCheck, MenuAnimationLabel.
void LocalizeCustomizeDlg(QWidget* Dialog);
