#pragma once
// The goods information window ("О товаре..": the annotation of one goods
// item, edited and saved) and the advanced goods search ("Поиск в
// справочнике товаров": by a part of the name or the MNN, moving the goods
// window to the chosen row). Each is a single window shared by the program.
#include "refbooks/gui/RefSearchForms.h"

#include <QDialog>

class QPlainTextEdit;
class QToolButton;
class QWidget;

class TTovarInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TTovarInfoForm(QWidget* Owner = nullptr);
    ~TTovarInfoForm() override;
    int64_t ThisID() const { return FThisID; }
    // Another ID loads its annotation (unsaved text is dropped); the same ID keeps it.
    void SetThisID(int64_t Value);
    // Stores the text; an item deleted meanwhile is warned about, never re-created.
    void Save();

    QPlainTextEdit* Memo;
    QWidget* Panel;
    QToolButton* SpeedButtonSave;

private:
    void SetModified(bool Value);
    int64_t FThisID = 0;
};
// The single information window (nullptr when none is open).
TTovarInfoForm* TovarInfoForm();
// Creates it when missing (Owner: the asking window), sets the item, shows it.
TTovarInfoForm* ShowGoodsInfo(QWidget* Owner, int64_t GoodsID);

class TAdvFindGoodsForm : public TAdvFindForm {
    Q_OBJECT
public:
    explicit TAdvFindGoodsForm(QWidget* Parent = nullptr);

protected:
    Tk5RefForm* TargetForm() override;
    QString SearchCondition(bool Containing) override;
};
TAdvFindGoodsForm* ShowAdvFindGoods();

void RegisterGoodsInfoForms();
