#pragma once
// "Список документов в ЕГАИС": the documents waiting in the shop's EGAIS
// transport module, each document's XML below the list, deleting one from
// the module, saving one or the whole list (zip) and loading a saved list.
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QSplitter;
class QToolButton;
class TClientDataSet;
class TXmlTextView;
class TznDBGrid;
class TznFormSaver;

class TShowEGAISDocsForm : public QWidget {
    Q_OBJECT
public:
    explicit TShowEGAISDocsForm(QWidget* Parent = nullptr);
    ~TShowEGAISDocsForm() override;

    void BtnOpenClick();                            // "Открыть/обновить"
    void ToolButton6Click();                        // "Взять данные из файла"
    void ToolButton5Click();                        // "Удалить запись из транспортного модуля"
    void ToolButton3Click();                        // "Сохранить выбранный документ в XML-файле"
    void ToolButton2Click();                        // "Сохранить весь список в zip-файле"
    void LoadFile(const QString& FileName);         // the list of a saved file
    void SaveXml(const QString& FileName);          // the editor's text to a file
    void SaveZip(const QString& FileName);          // the list and its documents to a zip file
    bool DeleteCurrent(bool Confirmed);             // the current document from the module

    TClientDataSet* List() const { return FList.get(); }
    TznDBGrid* Grid = nullptr;
    TXmlTextView* Memo = nullptr;
    QSplitter* Splitter = nullptr;
    QLabel* LabStatus = nullptr;
    QToolButton *BtnOpen = nullptr, *ToolButton6 = nullptr, *ToolButton5 = nullptr, *ToolButton3 = nullptr,
                *ToolButton2 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr;

private:
    std::unique_ptr<TClientDataSet> FList;
    TznFormSaver* FSaver = nullptr;
    bool FFrozen = false;
    QString Url() const;
    void ShowCurrent();
    void UpdateStatus();
};

// A new window, shown, its list loaded from the module at once.
TShowEGAISDocsForm* ShowEGAISDocs();
