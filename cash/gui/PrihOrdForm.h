#pragma once
// TPrihOrdForm, "Приходный кассовый ордер": one cash receipt order, a thin
// view over cash/PrihOrd.h; TGetDocForm, "Список документов": the modal
// document picker it takes an outgoing invoice from.
#include "core/DateTime.h"

#include "core/Variant.h"

#include <QDialog>
#include <QMap>
#include <QWidget>
#include <functional>
#include <memory>

struct TPrihOrdData;
struct Currency;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class TClientDataSet;
class TDBThread;
class TDataSet;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TPrihOrdForm : public QWidget {
    Q_OBJECT
public:
    explicit TPrihOrdForm(QWidget* Parent = nullptr);
    ~TPrihOrdForm() override;
    QString ClassName() const { return QStringLiteral("TPrihOrdForm"); }

    int64_t ThisID() const { return m_id; }
    // Loads the order (0: an empty one).
    void SetThisID(int64_t ID);
    // The local settings section of the remembered texts (empty: none).
    QString Section;
    void Restore();
    void Save();

    void BtnNewClick();
    // False when the order was refused (the message was shown).
    bool BtnSaveClick();
    void BtnCancelClick();
    // Prints the order through the report manager (group "Приходный ордер").
    void BtnPrintClick();
    void TakeFromOutInvoice();
    // The picker; a test may replace it (answers a document or 0).
    // Type: a TDocumentType of datamodule/Numbering.h.
    std::function<int64_t(int Type, int64_t Storage)> PickDocument;

    TPrihOrdData Data() const;
    void SetData(const TPrihOrdData& D);
    void SetSumma(const Currency& Value);

    QDateEdit* EditDATA = nullptr;
    QLineEdit* EditNomer = nullptr;
    TznComboEdit* Skladedit = nullptr;
    QLineEdit* DopSklad = nullptr;
    TznComboEdit* AgentEdit = nullptr;
    QLineEdit* DopAgent = nullptr;
    QLineEdit* EditKS = nullptr;
    QLineEdit* EditKAU = nullptr;
    QLineEdit* EditKCN = nullptr;
    QLineEdit* EditSumma = nullptr;
    QLabel* LabSumStr = nullptr;
    QLineEdit* EditNDS = nullptr;
    QPlainTextEdit* EditOsnov = nullptr;
    QPlainTextEdit* EditPril = nullptr;
    QDateEdit* DateNaklEdit = nullptr;
    QLineEdit* NomNaklEdit = nullptr;

    QSize sizeHint() const override { return QSize(620, 640); }

private:
    void sumChanged(bool Alert);
    int64_t m_id = 0;
    TznRefElement* m_storage = nullptr;
    TznRefElement* m_agent = nullptr;
};

class TGetDocForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetDocForm(QWidget* Parent = nullptr);
    ~TGetDocForm() override;
    int DocumentType = 1;  // a TDocumentType (dtOutInvoice)
    int64_t CurrStorage = 0;
    // Queries the list in a background query thread.
    void Open();
    // The chosen document, 0 without one.
    int64_t CurrentID() const;
    TClientDataSet* List() const { return m_list.get(); }

    QDateEdit* MinDateEdit = nullptr;
    QDateEdit* MaxDateEdit = nullptr;
    QRadioButton* RGFilterSelected = nullptr;
    QRadioButton* RGFilterAll = nullptr;
    TznDBGrid* Grid = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void docListQueryDone(TDBThread* Th);
    void periodChanged();
    std::unique_ptr<TClientDataSet> m_list;
    TDBThread* m_thread = nullptr;
    QString m_lastPeriod;
    QWidget* m_inputs = nullptr;
};


// The modal picker: the chosen document, or 0.
int64_t GetDocID(int Type, int64_t Storage, QWidget* Parent = nullptr);
// A date edit that can be empty (shown blank at its minimum date).
QDateEdit* NewEmptyDateEdit(QWidget* Parent);
TDateTime EmptyDateValue(const QDateEdit* Edit);  // 0 when empty
void SetEmptyDateValue(QDateEdit* Edit, TDateTime Value);
