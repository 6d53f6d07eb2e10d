#pragma once
// The automation pages of the settings window: the clients of the marking
// systems and the alcohol register, signing and the EDO script
// (MarkingPages.cpp); the automatic calculations, numbering, registries,
// weight goods and contract reminders (AutomationPages.cpp); archivers,
// outside bases, channels, replications and watched folders
// (IntegrationPages.cpp).
#include "settings_pages/PageKit.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>

class QPushButton;
class QTableView;
class QTableWidget;
class QTreeWidget;
class TClientDataSet;

// What the pages ask of the user and of the outside services; the program
// keeps the defaults, tests put stand-ins in their place.
struct TAutomationPagesServices {
    // A yes/no question; true for yes (default: the confirmation box).
    std::function<bool(const QString& Question)> Confirm;
    // A message window with its caption (default: the information box).
    std::function<void(const QString& Text, const QString& Caption)> Message;
    // The ESM module's status answer for a protocol version (0 the current one).
    std::function<QString(int Version)> ESMInfo;
    // The offline module's initialisation with its own dialog, and its status shown.
    std::function<void()> OfflineInit;
    std::function<void()> OfflineStatus;
    // Makes the program use the 7-Zip library from a folder ("" the system's).
    std::function<void(const QString& Folder)> ApplySevenZipFolder;
    // The mail parameters dialog "Укажите параметры эл.почты" on a store (the
    // local settings when Shared is false, else the database's); the dialog
    // writes that store itself when confirmed. Empty: the buttons stay disabled.
    std::function<void(bool Shared)> EditMailParams;
};
TAutomationPagesServices& AutomationPagesServices();
// The defaults again.
void ResetAutomationPagesServices();

// A push button on a line of its own in the page's column.
QPushButton* AddPageButton(TKitPage* Page, const char* Name, const QString& Caption, const QString& Hint = {});

// The page factories of this file group, by class name.
const std::map<QString, std::function<QWidget*(QWidget*)>>& AutomationPageFactories();

// ---- marking, EGAIS, signing, EDO
class TParamsFrameAUTOMarks : public TKitPage {
public:
    explicit TParamsFrameAUTOMarks(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOMDLPRR : public TKitPage {
public:
    explicit TParamsFrameAUTOMDLPRR(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOMarksGisMT : public TKitPage {
public:
    explicit TParamsFrameAUTOMarksGisMT(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOMarksGisMTOnline : public TKitPage {
public:
    explicit TParamsFrameAUTOMarksGisMTOnline(QWidget* AOwner = nullptr);
    // "Проверка статуса": the ESM module's answer in the window "Проверка ПИОТ".
    void ButtonESMInfoClick();
    QPushButton* ButtonESMInfo;
};
class TParamsFrameAUTOMarksGisMTESM : public TKitPage {
public:
    explicit TParamsFrameAUTOMarksGisMTESM(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOMarksGismtOffline : public TKitPage {
public:
    explicit TParamsFrameAUTOMarksGismtOffline(QWidget* AOwner = nullptr);
    void Button13Click();  // "Инициализация модуля"
    void Button1Click();   // "Проверка статуса"
    QPushButton* Button13;
    QPushButton* Button1;
};
class TParamsFrameAUTOEGAIS : public TKitPage {
public:
    explicit TParamsFrameAUTOEGAIS(QWidget* AOwner = nullptr);
    QPushButton* Button7;  // "#": drops the kept QR script
};
class TParamsFrameSignData : public TKitPage {
public:
    explicit TParamsFrameSignData(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOEDO : public TKitPage {
public:
    explicit TParamsFrameAUTOEDO(QWidget* AOwner = nullptr);
};

// ---- goods, numbering, registries, contacts
class TParamsFrameAUTOABC : public TKitPage {
public:
    explicit TParamsFrameAUTOABC(QWidget* AOwner = nullptr);
};
class TParamsFrameAutoSpeed : public TKitPage {
public:
    explicit TParamsFrameAutoSpeed(QWidget* AOwner = nullptr);
    QTreeWidget* ListDocReasons;
};
class TParamsFrameAUTOCards : public TKitPage {
public:
    explicit TParamsFrameAUTOCards(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOGenerators : public TKitPage {
public:
    explicit TParamsFrameAUTOGenerators(QWidget* AOwner = nullptr);
    // "Обнулить счетчики номеров"
    void Button2Click();
    QPushButton* Button2;
};
class TParamsFrameAUTORegistry : public TKitPage {
public:
    explicit TParamsFrameAUTORegistry(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOWeightGoods : public TKitPage {
public:
    explicit TParamsFrameAUTOWeightGoods(QWidget* AOwner = nullptr);
    QTableView* GridWeightScripts;
};
class TParamsFrameAUTOContactDog : public TKitPage {
public:
    explicit TParamsFrameAUTOContactDog(QWidget* AOwner = nullptr);
};

// ---- integration, channels, folder watching
class TParamsFrameAUTOIntegration : public TKitPage {
public:
    explicit TParamsFrameAUTOIntegration(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOExternalBases : public TKitPage {
public:
    explicit TParamsFrameAUTOExternalBases(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOChannels : public TKitPage {
public:
    explicit TParamsFrameAUTOChannels(QWidget* AOwner = nullptr);
    // Both mail buttons: the one pressed decides the store the dialog edits.
    void MailEditBtnLocalClick(QPushButton* Sender);
    QPushButton* MailEditBtnLocal;
    QPushButton* MailEditBtnGlobal;
};
class TParamsFrameAUTOReplications : public TKitPage {
public:
    explicit TParamsFrameAUTOReplications(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOScanDir : public TKitPage {
public:
    explicit TParamsFrameAUTOScanDir(QWidget* AOwner = nullptr);
    ~TParamsFrameAUTOScanDir() override;
    void Save() override;
    // The five actions of the "Тип действия" column, by index.
    static const QStringList& ActionNames();
    // The ellipsis of the folder (column 0) and command (column 3) columns
    // on the current row.
    void GridScanDirEditButtonClick(int Column);
    QTableWidget* GridScanDir;
    // The watched folders as loaded and saved (DirName, AliasName, DirCommand, DirFileName).
    std::unique_ptr<TClientDataSet> CDSAutoScanDir;
    // The folder and file dialogs (tests replace them): title, start -> chosen or "".
    static std::function<QString(QWidget*, const QString& Title, const QString& Start)>& FolderDialog();
    static std::function<QString(QWidget*, const QString& Title, const QString& Start)>& FileDialog();

private:
    void fillGrid();
};
