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
class QLabel;
class QToolButton;

ORV_REF_FORM(tk5RefManagersForm)
ORV_REF_FORM(tk5RefRanksForm)
ORV_REF_FORM(tk5RefContactTypesForm)
ORV_REF_FORM(tK5RefClubMansForm)

class tk5RefPerformersForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tk5RefPerformersForm(QObject* Owner = nullptr);

protected:
    const QMetaObject* GetElementClass() override;
    void TableAfterOpen(TDataSet& DataSet) override;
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
