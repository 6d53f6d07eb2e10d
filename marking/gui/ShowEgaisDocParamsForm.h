#pragma once
// "Параметры ЕГАИС для расходного документа": the EGAIS record of one
// document (its description, the module's signature, the cheque's address)
// with buttons that open the address in the system's or the built-in
// browser and open the sent data. A small window that stays on top; its
// owner keeps it and sets the document whenever its own current one
// changes. It frees itself when closed.
#include "marking/EgaisDocParams.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TznFormSaver;

class TShowEgaisDocParamsForm : public QDialog {
    Q_OBJECT
public:
    explicit TShowEgaisDocParamsForm(QWidget* Parent = nullptr);
    ~TShowEgaisDocParamsForm() override;

    // The kind of document its owner lists (which pair of tables is read),
    // set before the document.
    TInvoiceType InvoiceType = itIncoming;
    int64_t ID_INVOICE() const { return FID; }
    void SetID_INVOICE(int64_t ID);

    void ButtonShowDataClick();     // "Исходные данные"
    void ButtonBrowserClick();      // "Открыть в браузере"
    void ButtonBrowserInnerClick(); // "Открыть во внутр. браузере"
    // Opens a written file in its folder (the desktop's application by
    // default; tests put their own).
    std::function<void(const QString& FileName)> OpenFile;

    QLabel* LabInvoiceInfo = nullptr;
    QLineEdit *EditSIGN = nullptr, *EditURL = nullptr;
    QPushButton *ButtonShowData = nullptr, *ButtonBrowser = nullptr, *ButtonBrowserInner = nullptr;

private:
    int64_t FID = 0;
    TznFormSaver* FSaver = nullptr;
};

// The window of a list that follows its current row: made on first use,
// refreshed while it is open, forgotten when it closes.
class TEgaisDocParamsFollower {
public:
    explicit TEgaisDocParamsFollower(TInvoiceType Kind) : FKind(Kind) {}
    // Shows (or brings forward) the window for the document.
    void Show(QWidget* Owner, int64_t ID);
    // The list's current document changed: an open window follows it.
    void Follow(int64_t ID);
    TShowEgaisDocParamsForm* Form() const { return FForm; }

private:
    TInvoiceType FKind;
    QPointer<TShowEgaisDocParamsForm> FForm;
};

class TznDBGrid;
// Adds "Показать данные в ЕГАИС" to the pop-up menu of a list's grid (one is
// made when the grid has none): it shows the EGAIS record of the current
// row's document (its column "ID") of that kind, and the window follows the
// grid's current row while it is open. Gives the menu item.
QAction* AddEgaisDocParamsMenuItem(TznDBGrid* Grid, TInvoiceType Kind);
