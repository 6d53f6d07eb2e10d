#pragma once
// Small modal dialogs that ask a quantity where a document takes goods
// without the batch picker: a rational quantity with an optional maximum,
// a quantity with a price, producer and markups, and the quantity, storage
// and comment of a goods request.
#include <QDialog>

#include "core/Rational.h"

#include <cstdint>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TznComboEdit;
class TznRefElement;

// "Выбор количества": a rational quantity.
class TGetQuantityRationalForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetQuantityRationalForm(QWidget* Parent = nullptr);
    QLineEdit* EditQNT = nullptr;
    TRational Quantity() const;
    void SetQuantity(const TRational& Value);
    TRational MaxValue{0};  // 0: no maximum
    bool CanZeroValue = false;
    // "Принять": closes with Ok when the quantity passes, else says why.
    bool Accept();
};

// Result 0 unless the user confirms; then the quantity entered.
TRational GetQuantityRational(const TRational& Value, const TRational& MaxValue, bool CanZeroValue);

struct TQuantityAndPrice {
    TRational Quantity{0};
    double Price = 0;
    double Percent = 0;
    double FirstPercent = 0;
    int64_t ID_PRODUCERS = 0;  // producers' IDs are 64-bit
};

// "Выбор количества": quantity, price, producer and the two markups.
class TGetQuantityAndPriceForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetQuantityAndPriceForm(QWidget* Parent = nullptr);
    QLineEdit* EditQuantity = nullptr;
    QDoubleSpinBox* EditPrice = nullptr;
    TznComboEdit* EditProducer = nullptr;
    TznRefElement* Producer = nullptr;
    QDoubleSpinBox* EditPercent = nullptr;
    QDoubleSpinBox* EditFirstPercent = nullptr;
    bool Accept();
    TQuantityAndPrice Result() const;
};

// All zeros unless the user confirms.
TQuantityAndPrice GetQuantityAndPrice(const TRational& Quantity, double Price);

// "Заявки на товар:": a whole quantity, a storage and a comment.
class TEditGetNNKolForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditGetNNKolForm(QWidget* Parent = nullptr);
    QLabel* LabTovarName = nullptr;
    QSpinBox* EditKol = nullptr;
    TznComboEdit* EditStorage = nullptr;
    TznRefElement* Storage = nullptr;
    QLineEdit* EditComment = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

// The goods request dialog answers the data module's shortage question.
void RegisterQuantityDialogs();
