#pragma once
// The merge window of codes ("Объединение кодов") and the single search
// window over the open directory ("Поиск в списке").
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/Variant.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TClientDataSet;
class TznDBGrid;
class TznRefElement;
class Tk5RefForm;

class TJoinIDsForm : public QDialog {
    Q_OBJECT
public:
    // Owner: the directory window's element.
    explicit TJoinIDsForm(TznRefElement* Owner, QWidget* Parent = nullptr);
    // The merge on OK: true when it succeeded (else the window stays).
    bool TryJoin();
    void accept() override;

    QLineEdit *EditID, *EditName, *EditNewID, *EditNewName;
    TznRefElement* EL = nullptr;

private:
    TznRefElement* FOwner;
};

// Shows the merge window for the current row of the window; true after a merge.
bool ShowJoinIDsForm(Tk5RefForm* Form);

class TAdvFindForm : public QDialog {
    Q_OBJECT
public:
    // Section: where the search mode is kept in the local settings.
    explicit TAdvFindForm(QWidget* Parent = nullptr, const QString& Section = QStringLiteral("TAdvFindForm"));
    ~TAdvFindForm() override;
    void Find();
    // Moves the directory window to the result's current row; true when it could.
    bool Follow();
    static QString HistoryFile();
    QStringList History() const { return FHistory; }

    // "Перейти": follows the result's row and brings the directory window forward.
    bool GoToDirectory();
    // The result of the last search (nullptr before the first one).
    TClientDataSet* Result() const { return FQuery.get(); }

    QComboBox* EditText;
    QToolButton *BtnDoStarting, *BtnDoContaining;
    QPushButton *BitBtnFind, *BitBtnOk, *BitBtnCancel;
    // The pop-up menu: "Выбор" (Enter) and "Вернуться" (F3).
    QAction *ActionSelect, *ActionBack;
    TznDBGrid* Grid;
    QLabel* LabFetched;
    QString TableName;

protected:
    struct TSearchQuery {
        QString SQL;
        std::vector<Variant> Values;  // for the statement's parameters in order of first appearance
    };
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // The directory window searched and moved (the first one by default).
    virtual Tk5RefForm* TargetForm();
    // The condition over the table (alias a) with the parameter :where_subname.
    virtual QString SearchCondition(bool Containing);
    // Nothing typed to search by ("Наберите текст для поиска" then).
    virtual bool NothingToSearch();
    // The statement over the directory's table for the typed text (trimmed).
    virtual TSearchQuery SearchQuery(const QString& Table, const QString& Text, bool Containing);
    // Reads the result; the caller owns it.
    virtual TClientDataSet* ReadResult(const TSearchQuery& Query);
    // Which result columns the grid shows, and their titles.
    virtual void ShowResultFields(TClientDataSet* Result);
    // After a search that found rows: what was typed goes to the histories.
    virtual void RememberSearch(const QString& Text);
    // Puts Text at the top of History unless it is there (at most 20 entries).
    void AddToHistory(QStringList& History, const QString& Text) const;
    // Whether a text already in the history is found ignoring case.
    bool HistoryIgnoresCase = false;

private:
    QString FSection;
    std::unique_ptr<TClientDataSet> FQuery;
    QStringList FHistory;
    QTimer* Timer1;
};
TAdvFindForm* ShowAdvFindForm();
// Shows the one window of a search kind, creating it when there is none.
template <class T>
T* ShowSingleFindForm(QPointer<T>& Instance) {
    if (!Instance) Instance = new T(nullptr);
    Instance->show();
    Instance->raise();
    return Instance;
}
TAdvFindForm* AdvFindForm();

// The history of the search window: a UTF-8 file of lines; a damaged or
// non-UTF-8 file gives none.
QStringList LoadFindHistory(const QString& FileName);
void SaveFindHistory(const QString& FileName, const QStringList& History);
