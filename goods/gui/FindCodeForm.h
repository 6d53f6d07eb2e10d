#pragma once
// "Поиск:": looks a foreign name up in its directory by three search modes
// (start of the normalised name, anywhere in the name, start of every word
// of a goods name) and lets the user choose, create, skip, exclude or reject.
#include "goods/K5Register.h"

#include <QDialog>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTimer;
class TClientDataSet;
class TFbQuery;
class TznDBGrid;

class TFindCodeForm : public QDialog, public TFindCodeDialogBase {
public:
    // Owner nullptr: a window of its own (parameter "p_name").
    explicit TFindCodeForm(TK5Register* Owner, QWidget* Parent = nullptr);
    ~TFindCodeForm() override;

    QObject* AsObject() override { return this; }
    void SetFields() override;
    bool Find() override;
    int Execute() override;

    void SetCurrName(const QString& Name);
    QString CurrName() const;
    void SetPrice(const QString& V);
    void SetPlaceCap(const QString& V);
    void SetCountry(const QString& V);
    void SetProducer(const QString& V);
    TFindMode Mode() const { return FMode; }
    void SetMode(TFindMode Mode, bool Search);
    int GlossaryType() const { return FOwner ? FOwner->RegisterType : FType; }
    void SetGlossaryType(int Type) { FType = Type; }
    QString QueryText() const { return FSQL; }
    TClientDataSet* Query() const { return FQuery.get(); }

    // The actions.
    void ActionEnter(bool SaveInGlossary = true);
    bool ActionInsert();
    void ActionSwap();
    void ActionBad();
    void Miss();
    void ChooseFromList();
    void EditCode();
    void ShowGlossary();
    void ChangeSearch();
    void PickWord(const QString& Word, bool Append);
    // The mouse on the supplier's name or producer: a right click picks the
    // selection or the word under the pointer, a double click appends the
    // word at the caret; both search.
    void PickFromName(QLineEdit* Source, int Pos, bool Append);

    QLineEdit *stName = nullptr, *stNameProducer = nullptr, *stNameCountry = nullptr, *stPrice = nullptr,
              *stPlaceCap = nullptr, *EditName = nullptr;
    QToolButton *BtnDoStarting = nullptr, *BtnDoContaining = nullptr, *BtnDoWords = nullptr, *BtnSwap = nullptr;
    QPushButton *BtnEnter = nullptr, *BtnSaveNotGlossary = nullptr, *BtnInsert = nullptr, *BtnIgnore = nullptr,
                *BtnClose = nullptr, *BtnBad = nullptr, *SpeedButtonFind = nullptr, *BtnCopy = nullptr,
                *SpeedButtonDelStr = nullptr, *SpeedButton1 = nullptr;
    QAction *NGlossary = nullptr, *N2 = nullptr, *NotVisibleActionChangeSearch = nullptr;
    TznDBGrid* Grid1 = nullptr;
    QLabel *LabSpeed = nullptr, *LabFetched = nullptr;
    // Rows are fetched in steps up to the next multiple of FetchStep while
    // the window is idle; LabFetched shows the count meanwhile.
    int FetchStep = 1000;
    bool Fetching() const;
    // The "Комментарий" question of "BAD" (tests replace it).
    std::function<bool(QString& Comment)> AskComment;

private:
    TK5Register* FOwner;
    int FType = gtGoods;
    TFindMode FMode = fmContaining;
    QString FSQL;
    QStringList FParamNames;
    QString FSearched;  // the pattern and mode of the rows shown
    int FCP = 0;
    std::unique_ptr<TClientDataSet> FQuery;
    std::unique_ptr<TFbQuery> FCursor;
    QTimer* FFetchTimer = nullptr;
    int64_t FStartTick = 0;
    void fetchStep();
    void stopFetch();
    void showSpeed();
    QString settingsKey() const;
    QString rowID() const;
    void updateButtons();
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

void RegisterFindCodeForm();
