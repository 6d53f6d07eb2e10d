#pragma once
// The glossary window (the remembered foreign names of one directory
// element) and the analysis window (per element: how often it occurs in
// price lists and glossaries).
#include "goods/Glossary.h"

#include <QMainWindow>
#include <QVariant>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class TClientDataSet;
class TDBThread;
class TznDBGrid;

class TGlossaryForm : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QVariant GlossaryType READ GlossaryTypeValue WRITE SetGlossaryTypeValue)
    Q_PROPERTY(QVariant ID READ IDValue WRITE SetIDValue)
public:
    explicit TGlossaryForm(QWidget* Parent = nullptr);
    ~TGlossaryForm() override;

    int GlossaryType() const { return FGlossaryType; }
    void SetGlossaryType(int Type);
    QString ID() const { return FID; }
    void SetID(const QString& ID);
    // "Удалить": false when nothing was deleted (no row, not confirmed).
    bool NDelClick();

    TznDBGrid* Grid = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* NDel = nullptr;
    TClientDataSet* Query() const { return FQuery.get(); }
    // The confirmation "Вы хотите удалить строку глоссария?" (tests replace it).
    std::function<bool(const QString& Question)> Confirm;

    // The one glossary window, nullptr when none.
    static TGlossaryForm* Instance();

private:
    QVariant GlossaryTypeValue() const { return FGlossaryType; }
    void SetGlossaryTypeValue(const QVariant& V);
    QVariant IDValue() const { return FID; }
    void SetIDValue(const QVariant& V) { SetID(V.toString()); }

    QString FID;
    int FGlossaryType = gtProducer;
    std::unique_ptr<TClientDataSet> FQuery;
};

// The glossary window, created when there is none; raises
// "Запрещен доступ к глоссариям для данного пользователя" without the right.
TGlossaryForm* CreateGlossaryForm();

class TAnalizeGlossariesForm : public QMainWindow {
public:
    explicit TAnalizeGlossariesForm(QWidget* Parent = nullptr);
    ~TAnalizeGlossariesForm() override;

    // "Открыть": false when the chosen directory is not analysed.
    bool Refresh();
    // The glossary and price-list rows of the current element.
    void ElementScrolled();
    void OpenGlossary();
    void CheckNormNames();
    int CurrentType() const;

    QComboBox *EditS2SpravType = nullptr, *EditSort = nullptr;
    QAction *SpButtonRefresh = nullptr, *BtnGlossary = nullptr, *BtnCheckNormNames = nullptr;
    QLabel* LabAllGlossREC = nullptr;
    QSplitter* Splitter = nullptr;
    QTabWidget* Pages = nullptr;
    TznDBGrid *GridSprav = nullptr, *GridGlossary = nullptr, *GridCodes = nullptr;
    TClientDataSet* DSSprav() const { return FSprav.get(); }
    TClientDataSet* DSGlossary() const { return FGlossary.get(); }
    TClientDataSet* DSCodes() const { return FCodes.get(); }
    // The log of the last normalisation check (also shown in a window).
    QStringList CheckLog;
    bool ShowCheckLog = true;
    bool Checking() const { return FThread != nullptr; }

private:
    void closeDataSets();
    void checkDone(TDBThread* Th);
    std::unique_ptr<TClientDataSet> FSprav, FGlossary, FCodes, FCheck;
    TDBThread* FThread = nullptr;
    bool FOpened = false;
};

void RegisterGlossaryForms();
