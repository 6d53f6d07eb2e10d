#pragma once
// Two small modal services of the invoice windows: the check of other
// invoices of the last year that carry the same outside number (the window
// "Проверка кодов документов"), and the picker of one document from the
// registers of incoming and outgoing invoices and cash orders.
#include "core/DateTime.h"
#include "datamodule/Numbering.h"

#include <QDialog>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class TClientDataSet;
class TznDBGrid;
class TznDateEdit;

// The statement of the duplicates search: ids are written in as integers,
// the number is the parameter "dop_par_v".
QString CheckDocNumberDuplicatesSQL(bool IsIncoming, int64_t ID_Orgs, int64_t ID_Exclude);
// Other invoices of the last year with the outside number NumberDoc (of the
// supplier ID_Orgs when not 0, without the invoice ID_Exclude when not 0)
// into Dest; the money columns get the program's money format.
void FindDocNumberDuplicates(bool IsIncoming, const QString& NumberDoc, int64_t ID_Orgs, int64_t ID_Exclude,
                             TClientDataSet* Dest);
// Shows the duplicates in TCheckID_DOCForm, or the alert "Накладных с данным
// номером не найдено".
void CheckDocNumberDuplicates(bool IsIncoming, const QString& NumberDoc, int64_t ID_Orgs, int64_t ID_Exclude);

// "Проверка кодов документов": the duplicates, read-only, and "Закрыть".
class TCheckID_DOCForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckID_DOCForm(QWidget* Parent = nullptr);
    ~TCheckID_DOCForm() override;
    TClientDataSet* DataSet() const { return m_ds.get(); }
    // Columns follow the data set (call after filling it).
    void BindGrid();
    TznDBGrid* Grid() const { return m_grid; }
    QPushButton* BtnClose() const { return m_close; }

private:
    std::unique_ptr<TClientDataSet> m_ds;
    TznDBGrid* m_grid;
    QPushButton* m_close;
};

// The picker's caption for a kind ("Неизвестный тип документов" for a kind
// it does not serve).
QString SelectDocumentCaption(TDocumentType Type);
// The picker's statement for a kind with the storage condition (Storage 0:
// none); empty for a kind it does not serve.
QString SelectDocumentSQL(TDocumentType Type, int64_t Storage);

class TSelectDocForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDocForm(QWidget* Parent = nullptr);
    ~TSelectDocForm() override;

    TDocumentType DocumentType() const { return m_type; }
    void SetDocumentType(TDocumentType Type);
    int64_t CurrStorage = 0;
    int64_t CurrID = 0;

    TznDateEdit* DateStart() const { return m_dt1; }
    TznDateEdit* DateEnd() const { return m_dt2; }
    TDateTime PeriodStart() const;
    void SetPeriodStart(TDateTime D);
    TDateTime PeriodEnd() const;
    QRadioButton* BtnSelectedStorage() const { return m_selStorage; }
    QRadioButton* BtnAllStorages() const { return m_allStorages; }
    QPushButton* BtnRefresh() const { return m_refresh; }
    QPushButton* BtnSelect() const { return m_select; }
    QPushButton* BtnCancel() const { return m_cancel; }
    TznDBGrid* Grid() const { return m_grid; }
    TClientDataSet* DataSet() const { return m_ds.get(); }
    bool ListOpen() const;

    // "Открыть /обновить": the period start corrected for the user's limit,
    // the list read again, the row of CurrID made current.
    void RefreshList();
    // The checks of "Выбрать"; false (with a warning) when the window stays.
    bool TryConfirm();
    // The id of the chosen document (valid after TryConfirm gave true).
    int64_t SelectedID() const { return m_selected; }

    void accept() override;

private:
    TDocumentType m_type = dtInInvoice;
    std::unique_ptr<TClientDataSet> m_ds;
    TznDateEdit* m_dt1;
    TznDateEdit* m_dt2;
    QRadioButton* m_selStorage;
    QRadioButton* m_allStorages;
    QPushButton* m_refresh;
    QPushButton* m_select;
    QPushButton* m_cancel;
    TznDBGrid* m_grid;
    int64_t m_selected = 0;
};

// Makes the picker as SelectDocument shows it: kind, CurrID, the three-day
// period moved back to an earlier MinDate, the storage, the list opened.
TSelectDocForm* PrepareSelectDocument(TDocumentType Type, int64_t CurrStorage, TDateTime MinDate, int64_t CurrID,
                                      QWidget* Parent = nullptr);
// The id of the chosen document, 0 when the user cancels.
int64_t SelectDocument(TDocumentType Type, int64_t CurrStorage, TDateTime MinDate, int64_t CurrID);
