#pragma once
// "Просмотр XML": one document or ticket, read-only with colouring, its
// search ("Поиск", "Продолжить поиск") and saving it to a file as it is.
// The MDLP windows make a new viewer for every text they show; it frees
// itself when closed.
#include <QWidget>
#include <functional>

class QToolBar;
class QAction;
class TXmlTextView;
class TznFormSaver;

class TViewXMLForm : public QWidget {
    Q_OBJECT
public:
    explicit TViewXMLForm(QWidget* Parent = nullptr);

    TXmlTextView* SynMemo = nullptr;
    QAction *ActionClose = nullptr, *ActionSearch = nullptr, *ActionSearchNext = nullptr, *BtnSave = nullptr;

    void SetText(const QString& Text);
    // "Сохранить": the file asked for, the whole text as UTF-8 without a
    // byte-order mark, "Сохранено в файле: …"; false when not saved.
    bool Save();
    bool SaveToFile(const QString& FileName);
    // The save dialog (tests give their own); an empty name cancels.
    std::function<QString()> AskFileName;

private:
    TznFormSaver* FSaver = nullptr;
};

// A new viewer with the text, shown without waiting.
TViewXMLForm* ShowXmlViewer(const QString& Text, QWidget* Parent = nullptr);
