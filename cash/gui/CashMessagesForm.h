#pragma once
// "Обратите внимание:": the notices for the cashier that apply to a receipt.
#include <QDialog>
#include <functional>
#include <QList>
#include <cstdint>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
class TDataSet;
class TFbDatabase;
class TAppIniFile;

class TGetCashMessagesForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetCashMessagesForm(QWidget* Parent = nullptr, TAppIniFile* Local = nullptr);
    ~TGetCashMessagesForm() override;
    // At closing (true): "Продолжить сохранение чека" / "Остановиться и
    // добрать товары"; from the command (false): "Пробить чек" (12) and
    // "Продолжить" (the default).
    bool NeedModalResult = false;
    // Adds one notice below the others.
    void AddMessage(const QString& Text);
    // Lays the labels out and places the buttons.
    void CheckCoord();
    // "Шрифт": the labels' font.
    void ChooseFont();

    QWidget* PanelAll = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QList<QLabel*> Labels;

protected:
    // Escape stops (2).
    void reject() override;

private:
    TAppIniFile* m_local;
    int m_count = 0;
};

// Collects the notices of the rows at the storage and shows them: 0 when
// nothing was shown (from the command an alert says there are none), else
// the dialog's result: 1 go on, 2 stop, 12 close the receipt (F3).
int ShowCashMessages(TDataSet& Rows, bool NeedModalResult, int64_t Storage, TFbDatabase* DB,
                     QWidget* Parent = nullptr);
// Tests answer the dialog here (the shown form; returns the result).
void SetCashMessagesAnswer(std::function<int(TGetCashMessagesForm*)> Answer);
