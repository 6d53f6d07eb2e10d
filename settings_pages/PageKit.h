#pragma once
// The page kit: a settings page built from a table of rows. A row names its
// control (kind, object name, caption, hint) and its setting: a property of
// the settings catalogue (FindSetting) or an indexed accessor of one of the
// stores, never a section and key typed again, so a page writes exactly the
// key the program reads. The page reads every row in its constructor (Load,
// called by the page once its rows are in place) and writes every row in
// table order in Save. Captions of shared settings are underlined by the kit;
// a row marked obsolete stays on the page disabled, its caption struck
// through.
#include "core/Variant.h"
#include "settings/SettingsCatalog.h"
#include "settings/gui/SettingsFrames.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <vector>

class QFormLayout;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class TAppIniFile;
class TMyDBIniFile;

enum class TKitKind {
    Check,      // QCheckBox: flag
    Text,       // QLineEdit: text
    Digits,     // QLineEdit: digits only
    Password,   // QLineEdit in password mode; its text is never shown or logged
    File,       // QLineEdit with a "..." button: a file name
    Folder,     // QLineEdit with a "..." button: a folder
    Int,        // QLineEdit: a 32-bit integer; a number out of range ends the save
    IntOrEmpty, // QLineEdit: an integer or nothing (see TKitRow::Flag; without a flag 0 shows empty)
    Spin,       // QSpinBox: an integer within Min..Max
    FloatSpin,  // QDoubleSpinBox: a decimal within Min..Max
    Float,      // QLineEdit: a decimal read by the tolerant parser
    Combo,      // QComboBox: the index of the chosen item
    Memo,       // QPlainTextEdit: lines stored joined by CR LF
    Time,       // QLineEdit "hh:mm": a time of day kept as a fraction of a day
    Color,      // TColorBox: a colour value
    RefId,      // TznComboEdit bound to a directory: a 64-bit ID, 0 for none
    Date,       // QDateEdit: a date (TDateTime), 0 shown empty for "no date"
};

// Where a row's value lives.
struct TKitSetting {
    TSettingStore Store = TSettingStore::Local;
    QString Prop;  // the catalogue property; empty for an accessor
    std::function<Variant()> Read;
    std::function<void(const Variant&)> Write;
    // Every key the setting may write, "section/key" as the store keeps it
    // (filled for accessors; catalogue rows know theirs).
    QStringList Keys;
    bool IsSet() const { return !Prop.isEmpty() || Read; }
};

// A catalogue property of the local or the shared store.
TKitSetting LocalProp(const char* Prop);
TKitSetting SharedProp(const char* Prop);
// An indexed accessor of the shared store (the data module's) or the local one.
TKitSetting SharedAt(std::function<Variant(TMyDBIniFile&)> Read, std::function<void(TMyDBIniFile&, const Variant&)> Write,
                     QStringList Keys);
TKitSetting LocalAt(std::function<Variant(TAppIniFile&)> Read, std::function<void(TAppIniFile&, const Variant&)> Write,
                    QStringList Keys);

struct TKitRow {
    TKitKind Kind = TKitKind::Text;
    QString Name;     // the control's object name
    QString Caption;  // label text, or the check box's own text
    TKitSetting Setting;
    QString Hint;
    QStringList Items;        // Combo
    double Min = 0, Max = 0;  // Spin, FloatSpin
    int Decimals = 2;         // FloatSpin
    TKitSetting Flag;         // IntOrEmpty: on exactly when the edit is not empty
    QString FileFilter;       // File
    const QMetaObject* Element = nullptr;  // RefId: the directory's element class
    QString ElementFilter;                 // RefId: its named filter
    // Titles of the alert for a value that cannot be read or written; when
    // set the row is read and written in a guard of its own and a failure
    // leaves the rest of the page loading or saving.
    QString LoadAlert, SaveAlert;
    bool Disabled = false;  // shown, neither read nor written
    bool Obsolete = false;  // shown disabled and struck through, neither read nor written

    TKitRow& WithHint(const QString& H) { Hint = H; return *this; }
    TKitRow& WithItems(const QStringList& I) { Items = I; return *this; }
    TKitRow& WithRange(double A, double B, int D = 2) { Min = A; Max = B; Decimals = D; return *this; }
    TKitRow& WithFlag(TKitSetting F) { Flag = std::move(F); return *this; }
    TKitRow& WithFilter(const QString& F) { FileFilter = F; return *this; }
    TKitRow& WithElement(const QMetaObject* E, const QString& Filter = {}) { Element = E; ElementFilter = Filter; return *this; }
    TKitRow& WithAlerts(const QString& L, const QString& S) { LoadAlert = L; SaveAlert = S; return *this; }
    TKitRow& Disable() { Disabled = true; return *this; }
    TKitRow& Obsolescent() { Obsolete = true; return *this; }
};

TKitRow Row(TKitKind Kind, const QString& Name, const QString& Caption, TKitSetting Setting);

// The filter of script file edits of the till's pages.
QString CashScriptFileFilter();
// The department items "Отдел не указан", "1 отдел" .. "20 отдел".
QStringList DepartmentItems();

// The shared store the pages write (the data module's); raises when there is
// no database.
TMyDBIniFile& PagesSharedIni();

class TKitPage : public TParamsFrame {
public:
    explicit TKitPage(QWidget* AOwner = nullptr);

    // Builds the row's control with its label in the page's column and
    // enters the row into the load and save order; gives the control.
    QWidget* Add(const TKitRow& R);
    // Builds the control only (the page places it and its label, Label()).
    QWidget* Make(const TKitRow& R);
    // A label for a row's caption, underlined when its setting is shared.
    QLabel* MakeLabel(const QString& Caption, bool Shared);
    // A heading line in the page's column.
    QLabel* AddHeading(const QString& Text);
    // Any widget in the page's column (grids, buttons).
    void AddWidget(QWidget* W);
    // A step of its own in the load and save order (grids, lists).
    void AddStep(std::function<void()> Load, std::function<void()> Save);

    // Reads every row; the page's constructor calls it last.
    void Load();
    void Save() override;

    // The control of that object name (nullptr when none).
    QWidget* Control(const QString& Name) const;
    const std::vector<TKitRow>& Rows() const;
    // The page column: a vertical layout in a scroll area.
    QVBoxLayout* Column() const { return m_column; }

    // Pages built while this is set read no store (the benchmark's reference:
    // the same widgets without their values).
    static void SetReadNoStores(bool On);

private:
    struct Step {
        int Row = -1;  // index into m_rows, or -1 for a custom step
        std::function<void()> Load, Save;
    };
    void loadRow(size_t I);
    void saveRow(size_t I);
    QVBoxLayout* m_column;
    std::vector<TKitRow> m_rows;
    std::vector<QWidget*> m_controls;
    std::vector<Step> m_steps;
};

// The message of an exception as the user reads it.
QString KitErrorText(const std::exception& e);

// Text of a time of day (fraction of a day) as "hh:mm", and back; raises
// for text that is no time.
QString KitTimeText(double Time);
double KitTimeValue(const QString& Text);
