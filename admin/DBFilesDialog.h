#pragma once
// "Встроенный в базу каталог файлов": the files kept in the database shown as
// a tree of virtual folders (the folders are only parts of the stored names).
// The administrator adds files or whole disk folders, creates folders,
// copies, renames, deletes and exports; in dialog mode the window chooses one
// stored file.
#include "core/DateTime.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

class IDBFilesInterface;
class QRadioButton;
class QToolBar;
class QTreeWidget;
class QWidget;

// The catalogue interface: asked of Owner when given, otherwise of the
// application's components and data modules in turn; nullptr when none has it.
IDBFilesInterface* GetDBFilesInterface(QObject* Owner = nullptr);

// The type name shown for a stored file ("Приложение", "Отчет FastReport"...).
QString DBFileTypeName(const QString& FileName, bool IsFile = true);
// The disk path a stored name is exported to below Folder, or "" when the
// name would leave the folder (a ".." part, an absolute name, a drive).
QString DBFileExportPath(const QString& Folder, const QString& DBFileName);

// Data of a tree entry.
struct TFilePropREC {
    QString Filename;     // full stored name, or the folder's name path
    QString DisplayName;  // the last part of the name
    QString TypeName;
    bool IsFile = false;
    int64_t Filesize = 0;
    int64_t Realsize = 0;
    TDateTime DT = 0;
    TDateTime REGDT = 0;
    int ImageIndex = 0;
    int FilesCNT = 0;  // files below a folder
};

class TFileNode : public QTreeWidgetItem {
public:
    explicit TFileNode(const TFilePropREC& Data) : QTreeWidgetItem(UserType + 1), Data(Data) {}
    TFilePropREC Data;
    void Refresh();  // column texts from Data
    bool operator<(const QTreeWidgetItem& Other) const override;
};

class TznDBFilesInterfaceDialogForm : public QDialog {
    Q_OBJECT
public:
    // Dialog mode (a chooser with "Выбор", "Без выбора" and "Закрыть") when
    // DialogMode; Files: the catalogue (found with GetDBFilesInterface when
    // null; raises when there is none).
    explicit TznDBFilesInterfaceDialogForm(QWidget* Parent = nullptr, bool DialogMode = false,
                                           IDBFilesInterface* Files = nullptr);
    ~TznDBFilesInterfaceDialogForm() override;

    QTreeWidget* TreeView = nullptr;
    QToolBar* ToolBar = nullptr;
    QAction *ActionRefresh, *ActionCreateDir, *ActionAddFiles, *ActionAddDir, *ActionCopy, *ActionRename,
        *ActionDelete, *ActionExport;

    // Adding, copying, renaming and deleting stored files need this right;
    // without it the window only shows and exports them.
    static constexpr const char* DBFilesWriteRightKey = "ADMIN:DBFILES";
    bool CanWrite(bool Warn) const;

    bool DialogMode() const { return m_dialogMode; }
    // Reloads the tree and focuses CurrentFilename (the focused entry when empty).
    void InitRoot(const QString& CurrentFilename = QString());
    // The entry of a stored name or folder path (case of a-z ignored), or nullptr.
    TFileNode* FindNode(const QString& Filename) const;
    TFileNode* FocusedNode() const;
    void FocusNode(TFileNode* Node);
    // The stored files of the selected entries (a folder gives all files below it).
    QStringList SelectedFiles() const;
    // Chosen file of dialog mode ("" for none).
    QString ChosenFile() const { return m_chosen; }
    void SelectFolderAtStart(const QString& Folder);

    // The actions (also reached from the tool bar and the pop-up menu).
    void CreateDir();
    void AddFiles();
    void AddDir();
    void CopyFile();
    void RenameFile();
    void DeleteFiles();
    void ExportFiles();

protected:
    // What the actions ask the user; tests replace them.
    virtual QStringList AskFilesToAdd(const QString& StartDir);
    virtual QString AskDiskFolder(const QString& Caption, const QString& StartDir);
    virtual bool AskText(const QString& Caption, QString& Value);
    // Create a folder named after the chosen one (true) or put every file in
    // the root of the target (false); false when cancelled.
    virtual bool AskImportParams(bool& CreateNamedFolder);
    virtual bool Confirm(const QString& Text);

private:
    TFileNode* AddNode(const QString& Name, bool IsFile, const TFilePropREC* Data = nullptr);
    QString TargetFolder() const;
    int IconIndex(const QString& FileName);
    void CollectFiles(QTreeWidgetItem* Item, QStringList& Out) const;
    void ReadSettings();
    void WriteSettings();
    void Choose();

    IDBFilesInterface* m_files = nullptr;
    bool m_dialogMode = false;
    QString m_chosen;
    QString m_startFolder;
    QStringList m_iconExts;  // the icon list: one icon per extension
    QList<QIcon> m_icons;
    QHash<QString, TFileNode*> m_nodes;  // by upper-case name
};

// The modal chooser of one stored file; Folder is selected at start.
QString SelectFileFromDBCatalogue(const QString& Folder = QString());
// The main window's command: opens the window, or warns when the program has
// no catalogue.
void ShowDBFilesInterfaceDialog();

// "Укажите параметры копирования:".
class TGetDBFilesInterfaceDialogImportParamsForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetDBFilesInterfaceDialogImportParamsForm(QWidget* Parent = nullptr);
    QRadioButton* CheckCreateDir = nullptr;  // "Создать каталог с именем выбранного"
    QRadioButton* CheckToRoot = nullptr;     // "Все файлы поместить в корень выбранного каталога"
};
