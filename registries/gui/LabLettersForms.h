#pragma once
// The letters of quality control: the directory window "Письма" (several rows
// marked at once, the current letter's description beside the list, deleting
// letters with their rejected series, allowing letters for distribution) and
// the letter editor "Письмо".
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

#include <functional>

class QComboBox;
class QPlainTextEdit;

class tK5RefLabLettersForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefLabLettersForm(QObject* Owner = nullptr);
    ~tK5RefLabLettersForm() override;
    // Deletes the marked letters (or, none marked, the current one) with their series.
    void DoDelete() override;
    // "Разрешить выбранные письма к распространению".
    void CheckCanUseLetters();

    QAction* ActionCheckCanUseLetter = nullptr;
    QPlainTextEdit* MemoDescr = nullptr;
    QSplitter* SplitterDescr = nullptr;
    QWidget* PanelDescr = nullptr;
    // The questions (1: yes); GetConfirm unless a test sets it.
    std::function<int(const QString&)> Confirm;

protected:
    const QMetaObject* GetElementClass() override;
    QString GetSearchFieldName() override { return QStringLiteral("a.NAME"); }
    void TableAfterScroll(TDataSet& DataSet) override;

private:
    // The IDs of the marked rows, the current row last for none marked.
    QStringList MarkedIDs(bool& Marked);
};

class TEditLabLettersForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditLabLettersForm(QWidget* Parent);
    // The body as the list's index + 1 (0 when none); the key is shown only.
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    QComboBox* EditOrganType() const;
};

void RegisterLabLettersForms();
