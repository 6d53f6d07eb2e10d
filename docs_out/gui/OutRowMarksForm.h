#pragma once
// The marks of one row of an outgoing invoice ("Список марок к данной
// позиции:"): listed with their codes, typed by hand and deleted. It works on
// the document's marks, so the save writes what it changed.
#include <QDialog>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TOutInvoiceDocument;

class TOutRowMarksForm : public QDialog {
    Q_OBJECT
public:
    TOutRowMarksForm(TOutInvoiceDocument& Doc, int64_t RowKey, QWidget* Parent = nullptr);

    // Lists the row's marks again.
    void Refresh();
    // "Добавить": the code in EditMark (a refusal is shown and keeps the text).
    void AddClick();
    // "Удалить": the chosen mark.
    void DeleteClick();
    bool Changed() const { return FChanged; }

    QLabel* LabCount = nullptr;
    QTableWidget* Grid = nullptr;
    QLineEdit* EditMark = nullptr;
    QPushButton *BtnAdd = nullptr, *BtnDelete = nullptr;

private:
    bool locateRow();
    TOutInvoiceDocument& FDoc;
    int64_t FRowKey;
    bool FChanged = false;
};
