#pragma once
// "Забракованная серия - редактирование": the editor of one rejected series.
// Goods, producer and country are chosen from the directories or typed as
// the letter gave them; a chosen producer brings its country; the letters
// are only chosen and show their dates; the action comes from the shared
// list that "..." edits.
#include "refbooks/RefElement.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TznComboEdit;

class TEditBadSeriesForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditBadSeriesForm(QWidget* Parent = nullptr);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

    // The shared action list ([enums] par_action) into the drop-down and back.
    void LoadParActionList();
    void SaveParActionList();
    // "...": the list in the list editor; stored on OK.
    void BtnEditParActionClick();

    QLineEdit *EditCode, *EditForm, *EditNamePacker, *EditNamePost, *EditSeria, *EditParam;
    TznComboEdit *EditNameTovar, *EditNameProducer, *EditCountry, *EditLetter, *EditLetterRepeal;
    QLabel *LabDateLetter, *LabDateLetterRepeal, *LabInputDate;
    QComboBox* EditParAction;
    QPushButton *BtnEditParAction, *BtnOk;

private:
    TznRefElement *FGoods = nullptr, *FProducer = nullptr, *FCountry = nullptr, *FLetter = nullptr,
                  *FLetterRepeal = nullptr;
};

void RegisterBadSeriesEditForm();
