#pragma once
// TConfirmCheckPerebrosForm, "Генерация прихода": the question asked before
// an incoming invoice is generated from an outgoing one (or brought in line
// with the one generated before), with the choice to save the generated
// invoice and to close it after saving.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TConfirmCheckPerebrosForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmCheckPerebrosForm(QWidget* Parent = nullptr);

    // "Сформировать приходную накладную?" when Generate, else
    // "Согласовать соответствующую приходную накладную?".
    void SetGenerate(bool Generate);
    // "Закрыть накладную после генерации и сохранения" only while the
    // invoice is to be saved.
    void CheckControls();

    QLabel* LabelQuestion = nullptr;
    QCheckBox* CheckSaveInvoice = nullptr;
    QCheckBox* CheckCloseInvoice = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
};

// Shows the window preset from AutoSave and CloseAfterSave; the two check
// boxes are copied back whatever the answer. Returns 1 for "Принять", else 0.
int ConfirmIncomeGeneration(bool Generate, bool& AutoSave, bool& CloseAfterSave, QWidget* Parent = nullptr);
