#pragma once
// The windows of the club's directories: managers, performers, ranks,
// contact types and the club members' select window, their editors and the
// member card with its photo.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"
#include "refbooks/gui/RefbooksForms.h"
#include "core/gui/Pictures.h"

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TEmptyDateEdit;
class TznComboEdit;

ORV_REF_FORM(tk5RefManagersForm)
ORV_REF_FORM(tk5RefRanksForm)
ORV_REF_FORM(tk5RefContactTypesForm)

class tk5RefPerformersForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tk5RefPerformersForm(QObject* Owner = nullptr);

protected:
    const QMetaObject* GetElementClass() override;
    void TableAfterOpen(TDataSet& DataSet) override;
};

// The club members directory: the list with its filters by manager, card,
// creation and birthday periods and consent; the current member's photo at
// the right; the side buttons that open the member's contacts, contracts,
// services, money card, a new payment, visits and questionnaire; the
// scripts of "org_scripts"; and the scanner, which moves to the member of a
// scanned card.
class tK5RefClubMansForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefClubMansForm(QObject* Owner = nullptr);
    ~tK5RefClubMansForm() override;
    // Nine lines, each followed by CR LF: the search text, the manager's ID,
    // the typed manager text, the card filter's index, the creation dates
    // from and to, the birthdays from and to (short date format, empty when
    // not set) and the consent filter's index.
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    // The current member, 0 when the list is closed or empty.
    int64_t CurrentMemberID() const;
    // A scanned code: the member with that card becomes current. False when
    // no organisation has the code (the code is left to other receivers).
    bool ScannerCode(const QString& Code);
    // The photo shown (null when none).
    QImage Photo() const { return FPhoto; }
    void PanelRightResize();

    void BtnContactsClick();
    void BtnContractsClick();
    void BtnServiceJobsClick();
    void BtnCardClick();
    void BtnPayDocClick();
    void BtnVisitJournalClick();
    void BtnAnketaClick();
    void NEditAnketaClick();
    // Runs a script item of "Скрипты" (it becomes the default item).
    void RunScriptItem(QAction* Item);

    // ---- controls
    QWidget* Panel3;
    TznComboEdit* EditManager;
    QComboBox* EditFilterBarcode;
    TEmptyDateEdit *EditMinDateCC, *EditMaxDateCC, *EditMinDateBirthday, *EditMaxDateBirthday;
    QComboBox* EditFilterPERCONAL_DATA_USE_ACCEPT;
    QSplitter* SplitterRight;
    QWidget* PanelRight;
    QFrame* BevelImage;
    QLabel* DBImage;
    QLabel* LabImageCaption;
    QToolBar* ToolBarLeft;
    QToolButton *BtnContacts, *BtnContracts, *BtnServiceJobs, *BtnCard, *BtnPayDoc, *BtnVisitJournal, *BtnAnketa;
    QAction* NEditAnketa;
    QToolButton* BtnScripts;
    QMenu* PMScripts;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void TableAfterScroll(TDataSet& DataSet) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void ShowPhoto();
    int FPanelWidth = 200;  // the photo panel's width until the first showing
    bool FShown = false;
    void SetPhotoCaption(const QString& Text);
    QImage FPhoto;
};

// The member card "Член клуба:".
class TEditClubmansForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditClubmansForm(QWidget* Parent = nullptr);
    ~TEditClubmansForm() override;
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void accept() override;

    // The photo buttons.
    void LoadPictureFile();   // "Загрузить из файла"
    void ClearPicture();      // "Очистить картинку"
    void SavePictureFile();   // "Сохранить картинку в файле"
    // "Сохранить в ФИО": the name from its parts.
    void ComposeName();
    // "Сохранить вариант в списке" of one of the three remembered lists.
    void SaveListVariant(QComboBox* List, const QString& EnumName);

    // The file dialogs and the duplicate question (tests replace them).
    std::function<QString(QWidget*, const QString& Folder)> ChooseOpenFile;
    std::function<QString(QWidget*, const QString& Proposed)> ChooseSaveFile;
    std::function<int(const QString&)> Confirm;

    QLineEdit* Line(const char* Column) const;
    QComboBox *EditPositionWork, *EditTypeOrgText, *EditSourceInfo;
    QLineEdit* EditPlaceWork;
    QLabel* EditImage;
    QLabel* LabImageCaption;
    QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *Button1;
    bool ImageChanged() const { return FImageChanged; }
    int64_t IDImage() const { return FIDImage; }
    QString FilenameImage() const { return FFilenameImage; }
    bool HasPicture() const { return !FPicture.IsEmpty(); }

private:
    void SetCaption(const QString& Text);
    void ShowPicture();
    void ReadPhoto(int64_t OrgID);
    TPicture FPicture;
    QByteArray FPictureBytes;  // the picture file's bytes as loaded
    int64_t FIDImage = 0;
    QString FFilenameImage;
    bool FImageChanged = false;
    QString FOpenFolder;
};

void RegisterClubRefForms();
