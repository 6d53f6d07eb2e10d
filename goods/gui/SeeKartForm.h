#pragma once
// "Параметры карточки": the current batch of the card index in one small
// window that stays on top and follows the index's current row.
#include <QWidget>

#include <QList>
#include <QPair>

class QLabel;
class TDataSet;

class TSeeKartForm : public QWidget {
    Q_OBJECT
public:
    explicit TSeeKartForm(QWidget* Owner);
    // Shows the current row of DS (nothing when it is closed or empty).
    void ShowRow(TDataSet* DS);
    // The value shown for a field ("" when the field is not shown).
    QString ValueOf(const QString& Field) const;

private:
    QList<QPair<QString, QLabel*>> FValues;  // field, label
};
