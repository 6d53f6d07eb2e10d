/*
 * Shows the files stored in the database as a tree built from their names and lets the user
 * change, export or pick them. InitRoot reads the catalogue into a dataset, AddNode turns each row
 * into a node and creates the folders its name implies, and Refresh then writes the column texts.
 * The actions ask the user through the Ask methods, call m_files, and most finish by rebuilding
 * the tree with InitRoot. The nodes belong to TreeView while m_nodes holds plain pointers to them,
 * so both have to be emptied together, and no node pointer may be used after a reload. In dialog
 * mode Choose leaves the picked name in m_chosen for SelectFileFromDBCatalogue to read once exec
 * returns.
 */
#include "admin/DBFilesDialog.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/FileCatalog.h"
#include "db/znDBUnify.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One ini section holds the column widths, the sort order and the LastLoadedFile path that both
// AddFiles and AddDir start from.
const QString kDBFilesDialogSection = QStringLiteral("TznDBFilesInterfaceDialogForm");
const QString kFolderType = QStringLiteral("Виртуальная папка");

// Text in which only the Latin letters a to z ignore case.
QString LatinUpper(const QString& s) {
    // Cyrillic letters keep their case here: "a.frf" and "A.FRF" give the same text, "Отчет" and
    // "отчет" do not. The keys of m_nodes are made with this function, so a lookup has to pass
    // through it as well.
    QString r = s;
    for (QChar& c : r)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return r;
}
int LatinCompare(const QString& a, const QString& b) { return LatinUpper(a).compare(LatinUpper(b)); }

// A name without a delimiter lies at the top level and gives an empty folder, which is what ends
// the recursion in AddNode.
QString FolderOf(const QString& name) {
    int at = name.lastIndexOf(DBFilePathDelimiter);
    return at < 0 ? QString() : name.left(at);
}

// Groups the digits in threes from the right with a no-break space, so a size cannot be wrapped.
// For 1234567 there are 7 digits, and a space goes in before positions 1 and 4, where 6 and 3
// digits remain: "1 234 567". Zero gives an empty cell.
QString SizeText(int64_t v) {
    if (v == 0) return QString();
    QString digits = QString::number(v), out;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QChar(0xA0);
        out += digits[i];
    }
    return out;
}
// A zero date means no date is known, as in a folder without files, and the cell stays blank.
QString DateText(TDateTime dt) { return dt == 0 ? QString() : FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), dt); }

// Paints "файлов: N" beside a folder's name in a smaller font.
class TFolderCountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class draws the cell first and the count is added on top. The count text comes from
    // the role UserRole + 1 that TFileNode::Refresh fills; it is empty for files, so they get no
    // extra text.
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, opt, index);
        QString extra = index.data(Qt::UserRole + 1).toString();
        if (index.column() != 0 || extra.isEmpty()) return;
        // opt is const and does not yet hold the cell's text, icon and font. initStyleOption fills
        // them into a copy, which is needed to measure where the name ends.
        QStyleOptionViewItem o = opt;
        initStyleOption(&o, index);
        QFontMetrics fm(o.font);
        // Estimates the end of the name. With an icon 16 pixels wide and a name 50 pixels wide the
        // count starts at 16 + 8 + 50 + 8 = 82 pixels from the left edge of the cell.
        int textLeft = o.rect.left() + (o.icon.isNull() ? 4 : o.decorationSize.width() + 8) +
                       fm.horizontalAdvance(o.text) + 8;
        QFont small = o.font;
        // Folders with children have a bold name, so bold is switched off for the count. The lower
        // bound of 1 keeps the point size positive, as Qt requires.
        small.setBold(false);
        small.setPointSizeF(std::max(1.0, small.pointSizeF() - 1));
        // The view uses the same painter for other cells, so the font and pen have to be put back
        // afterwards.
        p->save();
        p->setFont(small);
        p->setPen(o.palette.color(QPalette::Link));
        p->drawText(QRect(textLeft, o.rect.top(), o.rect.right() - textLeft, o.rect.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, extra);
        p->restore();
    }
};

}  // namespace

IDBFilesInterface* GetDBFilesInterface(QObject* Owner) {
    // A given Owner is the sole candidate: when it lacks the interface the result is nullptr and
    // the search below does not run.
    if (Owner) return dynamic_cast<IDBFilesInterface*>(Owner);
    // The components the application owns (the data module among them)...
    TDbComponent* root = ApplicationRoot();
    // The first component with the interface wins, so the order of the components decides when
    // several have it.
    for (int i = 0; i < root->ComponentCount(); ++i)
        if (auto* intf = dynamic_cast<IDBFilesInterface*>(root->Component(i))) return intf;
    // ...then the objects of the application and the registered data modules.
    if (qApp)
        for (QObject* c : qApp->children())
            if (auto* i = dynamic_cast<IDBFilesInterface*>(c)) return i;
    for (QObject* c : AppComponents())
        if (auto* i = dynamic_cast<IDBFilesInterface*>(c)) return i;
    return nullptr;
}

QString DBFileTypeName(const QString& FileName, bool IsFile) {
    if (!IsFile) return kFolderType;
    // The extension is the text after the last dot of the last name part, in upper case, so
    // "report.fr3" and "REPORT.FR3" get the same type. The comparison is exact: "a.xls" is an
    // Excel report, while "a.xlsx" falls through to the end and shows "XLSX". A name without a dot
    // gives an empty type.
    QString name = DBFileExtractFileName(FileName);
    int dot = name.lastIndexOf(u'.');
    QString ext = dot < 0 ? QString() : name.mid(dot + 1).toUpper();
    if (ext == QLatin1String("EXE")) return QStringLiteral("Приложение");
    if (ext == QLatin1String("QRS") || ext == QLatin1String("QRSA")) return QStringLiteral("Отчет QuickReport");
    if (ext == QLatin1String("FRF") || ext == QLatin1String("FR3")) return QStringLiteral("Отчет FastReport");
    if (ext == QLatin1String("XLS")) return QStringLiteral("Отчет Excel");
    if (ext == QLatin1String("PAS")) return QStringLiteral("Скрипт PAS");
    return ext;
}

QString DBFileExportPath(const QString& Folder, const QString& DBFileName) {
    QString name = DBFileName;
    // Both separators are brought to one form before the split, so a ".." part is found whichever
    // of them surrounds it.
    name.replace(u'/', DBFilePathDelimiter);
    if (name.isEmpty() || name.startsWith(DBFilePathDelimiter) || name.contains(u':')) return QString();
    const QStringList parts = name.split(DBFilePathDelimiter);
    // An empty part comes from a doubled or trailing delimiter. Dot parts are refused rather than
    // resolved: "a/../b" gives an empty result even though it would stay inside the folder.
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return QString();
    QString root = QDir::cleanPath(QDir(Folder).absolutePath());
    // Qt accepts "/" on every platform, so the parts are joined with it. Folder "/out" and the
    // parts "a" and "b.txt" give "/out/a/b.txt".
    QString path = QDir::cleanPath(root + u'/' + parts.join(u'/'));
    if (!path.startsWith(root + u'/')) return QString();
    return path;
}

// ---------------------------------------------------------------- entries

void TFileNode::Refresh() {
    // Copies Data into the cells, so it has to be called again whenever the totals or the number
    // of children change.
    setText(0, Data.DisplayName);
    setText(1, Data.TypeName);
    setText(2, SizeText(Data.Filesize));
    setText(3, SizeText(Data.Realsize));
    setText(4, DateText(Data.DT));
    setText(5, DateText(Data.REGDT));
    setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // TFolderCountDelegate reads this role and paints the text beside the name. It is kept out of
    // column 0's own text, which stays the plain name.
    setData(0, Qt::UserRole + 1,
            Data.IsFile ? QString() : QStringLiteral("файлов: %1").arg(Data.FilesCNT));
    QFont f = font(0);
    // Bold depends on the children present at this moment, so a folder needs a refresh after its
    // first child is added.
    f.setBold(childCount() > 0);
    setFont(0, f);
}

// Called by the tree when it sorts. Numbers and dates are compared as values and not as the shown
// texts, since 900 must come before 1000 although the text "1 000" sorts before "900".
bool TFileNode::operator<(const QTreeWidgetItem& Other) const {
    const auto* o = dynamic_cast<const TFileNode*>(&Other);
    if (!o) return QTreeWidgetItem::operator<(Other);
    int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    bool descending = treeWidget() && treeWidget()->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    // Folders before files whatever the direction.
    if (Data.IsFile != o->Data.IsFile) return descending ? Data.IsFile : !Data.IsFile;
    switch (column) {
    case 1: return LatinCompare(Data.TypeName, o->Data.TypeName) < 0;
    case 2: return Data.Filesize < o->Data.Filesize;
    case 3: return Data.Realsize < o->Data.Realsize;
    case 4: return Data.DT < o->Data.DT;
    case 5: return Data.REGDT < o->Data.REGDT;
    // The full stored name is compared. Entries with the same parent share the folder part, so the
    // last part decides between them.
    default: return LatinCompare(Data.Filename, o->Data.Filename) < 0;
    }
}

// ---------------------------------------------------------------- window

TznDBFilesInterfaceDialogForm::TznDBFilesInterfaceDialogForm(QWidget* Parent, bool DialogMode, IDBFilesInterface* Files)
    : QDialog(Parent), m_files(Files ? Files : GetDBFilesInterface(nullptr)), m_dialogMode(DialogMode) {
    // Checked before any widget is made, because InitRoot at the end of the constructor already
    // calls m_files.
    if (!m_files)
        throw Exception(QStringLiteral("В приложении не найден интерфейс внутреннего хранения файлов\r"
                                       "Продолжение работы невозможно"));
    setObjectName(QStringLiteral("znDBFilesInterfaceDialogForm"));
    setWindowTitle(QStringLiteral("Встроенный в базу каталог файлов"));
    // Replaces the dialog flags, so the catalogue opened from the main window behaves as an
    // ordinary window.
    if (!DialogMode) setWindowFlags(Qt::Window);
    // Outside dialog mode the window is made with new and frees itself on closing. In dialog mode
    // SelectFileFromDBCatalogue keeps it on the stack, where deletion on close would destroy it
    // twice.
    setAttribute(Qt::WA_DeleteOnClose, !DialogMode);

    ToolBar = new QToolBar(this);
    // Makes a tool bar action and connects it to a method without parameters. The slot type fixes
    // that signature, so ActionRefresh is connected by hand below: InitRoot takes a file name.
    auto action = [&](const QString& text, const QString& hint, void (TznDBFilesInterfaceDialogForm::*slot)()) {
        QAction* a = ToolBar->addAction(text);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    ActionRefresh = ToolBar->addAction(QStringLiteral("Обновить"));
    ActionRefresh->setToolTip(QStringLiteral("Открыть/обновить данные. Несохраненные изменения будут утеряны."));
    connect(ActionRefresh, &QAction::triggered, this, [this] { InitRoot(); });
    ActionCreateDir = action(QStringLiteral("Создать папку"),
                             QStringLiteral("Создать новую папку (папки сохраняются только с вложенными в них файлами)"),
                             &TznDBFilesInterfaceDialogForm::CreateDir);
    ActionAddFiles = action(QStringLiteral("Добавить файлы"), QStringLiteral("Добавить файлы в базу"),
                            &TznDBFilesInterfaceDialogForm::AddFiles);
    ActionAddDir = action(QStringLiteral("Добавить каталог"), QStringLiteral("Добавить весь каталог в базу"),
                          &TznDBFilesInterfaceDialogForm::AddDir);
    ActionCopy = action(QStringLiteral("Скопировать"), QStringLiteral("Скопировать файл"),
                        &TznDBFilesInterfaceDialogForm::CopyFile);
    ActionRename = action(QStringLiteral("Переименовать"), QStringLiteral("Переименовать файл"),
                          &TznDBFilesInterfaceDialogForm::RenameFile);
    ActionDelete = action(QStringLiteral("Удалить"), QStringLiteral("Удалить выделенные файлы из базы"),
                          &TznDBFilesInterfaceDialogForm::DeleteFiles);
    ActionExport = action(QStringLiteral("Экспорт"), QStringLiteral("Экспорт файлов из базы на диск"),
                          &TznDBFilesInterfaceDialogForm::ExportFiles);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The chooser opens for any user; changing the catalogue is an administrator's right.
    for (QAction* a : {ActionCreateDir, ActionAddFiles, ActionAddDir, ActionCopy, ActionRename, ActionDelete})
        a->setEnabled(CanWrite(false));

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Тип"), QStringLiteral("Размер"),
                               QStringLiteral("Размер реальный"), QStringLiteral("Дата файла"),
                               QStringLiteral("Дата фиксации в базе")});
    TreeView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    TreeView->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setSortingEnabled(true);
    // setItemDelegate does not take ownership, so TreeView is made the delegate's parent to have
    // it freed.
    TreeView->setItemDelegate(new TFolderCountDelegate(TreeView));
    // With this policy the pop-up menu consists of the widget's own actions, so the tool bar has
    // to be filled before its actions are handed over on the next line.
    TreeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    TreeView->addActions(ToolBar->actions());
    TreeView->header()->setSectionsClickable(true);
    TreeView->setColumnWidth(0, 260);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(ToolBar);
    layout->addWidget(TreeView, 1);
    if (DialogMode) {
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* ok = buttons->addButton(QStringLiteral("Выбор"), QDialogButtonBox::AcceptRole);
        QPushButton* no = buttons->addButton(QStringLiteral("Без выбора"), QDialogButtonBox::RejectRole);
        QPushButton* cancel = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
        ok->setObjectName(QStringLiteral("BtnOk"));
        no->setObjectName(QStringLiteral("BtnNo"));
        cancel->setObjectName(QStringLiteral("BtnCancel"));
        connect(ok, &QPushButton::clicked, this, &TznDBFilesInterfaceDialogForm::Choose);
        // "Без выбора" and "Закрыть" end the same way: no name is kept and exec returns Rejected.
        connect(no, &QPushButton::clicked, this, [this] {
            m_chosen.clear();
            done(QDialog::Rejected);
        });
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_chosen.clear();
            done(QDialog::Rejected);
        });
        layout->addWidget(buttons);
        // A double click on a folder keeps the tree's usual meaning of opening or closing it; on a
        // file it acts as "Выбор".
        connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
            auto* node = static_cast<TFileNode*>(item);
            if (node && node->Data.IsFile) Choose();
        });
    }
    resize(820, 520);
    // The saved sort column is set before the tree is filled, so InitRoot sorts by it when it
    // turns sorting back on.
    ReadSettings();
    InitRoot();
}

// TreeView still exists here, because child widgets are destroyed later by the QWidget destructor,
// so its widths and sort order can still be read.
TznDBFilesInterfaceDialogForm::~TznDBFilesInterfaceDialogForm() { WriteSettings(); }

void TznDBFilesInterfaceDialogForm::ReadSettings() {
    TznIniFile* ini = DefaultIniFile();
    if (!ini) return;
    for (int i = 0; i < TreeView->columnCount(); ++i) {
        int w = ini->ReadInteger(kDBFilesDialogSection, QStringLiteral("treeviewwidth%1").arg(i), 0);
        // A missing key reads as 0 and leaves the present width, such as the 260 pixels set for
        // the name column.
        if (w > 0) TreeView->setColumnWidth(i, w);
    }
    int column = ini->ReadInteger(kDBFilesDialogSection, QStringLiteral("treeviewsortcolumn"), 0);
    int direction = ini->ReadInteger(kDBFilesDialogSection, QStringLiteral("treeviewsortdirection"), 0);
    // The clamp keeps a wrong stored number within the six columns: 9 becomes 5 and -1 becomes 0.
    TreeView->sortByColumn(std::clamp(column, 0, 5), direction ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TznDBFilesInterfaceDialogForm::WriteSettings() {
    TznIniFile* ini = DefaultIniFile();
    if (!ini) return;
    // Runs from the destructor, where an escaping exception would end the program. Losing the
    // saved widths is accepted instead.
    try {
        for (int i = 0; i < TreeView->columnCount(); ++i)
            ini->WriteInteger(kDBFilesDialogSection, QStringLiteral("treeviewwidth%1").arg(i), TreeView->columnWidth(i));
        ini->WriteInteger(kDBFilesDialogSection, QStringLiteral("treeviewsortcolumn"), TreeView->sortColumn());
        ini->WriteInteger(kDBFilesDialogSection, QStringLiteral("treeviewsortdirection"),
                          TreeView->header()->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0);
    } catch (const std::exception&) {
    }
}

int TznDBFilesInterfaceDialogForm::IconIndex(const QString& FileName) {
    // Icons are cached by extension in two parallel lists: position n of m_iconExts belongs to
    // position n of m_icons. Both must grow and be cleared together, since nodes keep the position
    // as ImageIndex.
    QString name = DBFileExtractFileName(FileName);
    int dot = name.lastIndexOf(u'.');
    QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    int at = int(m_iconExts.indexOf(ext));
    if (at < 0) {
        QIcon icon;
        if (ext.isEmpty()) {
            icon = style()->standardIcon(QStyle::SP_DirIcon);
        } else {
            // The type is found from a made-up name such as "x.pdf" by extension alone, so no file
            // on disk is needed.
            QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
            // The icon of the exact type is tried first, then that of its general kind, and last
            // the style's plain file icon when the theme has neither.
            icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
            if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
        }
        m_iconExts << ext;
        m_icons << icon;
        at = int(m_icons.size()) - 1;
    }
    return at;
}

TFileNode* TznDBFilesInterfaceDialogForm::AddNode(const QString& Name, bool IsFile, const TFilePropREC* Data) {
    // Ends the recursion: the folder of a top-level name is empty and has no node. With / for the
    // delimiter, "R/2020/a.frf" asks for "R/2020", then "R", then "", and the nodes are created on
    // the way back, from "R" downwards. A name already in the tree returns its node unchanged,
    // whatever IsFile and Data say.
    if (Name.isEmpty()) return nullptr;
    // The key ignores the case of Latin letters, but stored names may differ in just that. A hit
    // therefore counts when the spelling is equal too.
    if (TFileNode* existing = m_nodes.value(LatinUpper(Name))) {
        if (Name == existing->Data.Filename) return existing;
    }
    TFileNode* parent = AddNode(FolderOf(Name), false);
    if (parent) {
        // m_nodes holds one node per key, the one added last. If "A" and "a" both exist, the hash
        // leads to one of them and the other is found here among the children, which avoids a
        // second node for it.
        for (int i = 0; i < parent->childCount(); ++i) {
            auto* c = static_cast<TFileNode*>(parent->child(i));
            if (c->Data.Filename == Name) return c;
        }
    } else {
        for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
            auto* c = static_cast<TFileNode*>(TreeView->topLevelItem(i));
            if (c->Data.Filename == Name) return c;
        }
    }
    TFilePropREC rec;
    if (Data) rec = *Data;
    rec.Filename = Name;
    rec.DisplayName = DBFileExtractFileName(Name);
    rec.IsFile = IsFile;
    rec.TypeName = DBFileTypeName(Name, IsFile);
    // InitRoot passes the values of the list row in Data, which saves four catalogue calls for
    // each file.
    if (IsFile && !Data) {
        rec.Filesize = m_files->DBFileSize(Name);
        rec.Realsize = m_files->DBFileRealSize(Name);
        rec.DT = m_files->DBFileDT(Name);
        rec.REGDT = m_files->DBFileREGDT(Name);
    }
    // Folders ask with an empty name and get the folder icon.
    rec.ImageIndex = IconIndex(IsFile ? Name : QString());
    auto* node = new TFileNode(rec);
    node->setIcon(0, m_icons.value(rec.ImageIndex));
    // From here the parent or the tree owns the node, and m_nodes merely points to it.
    if (parent) parent->addChild(node);
    else TreeView->addTopLevelItem(node);
    m_nodes.insert(LatinUpper(Name), node);
    // Adds the new file to the totals of all folders above it. Files of 100 and 50 bytes in "A/B"
    // leave both "B" and "A" with a size of 150, a count of 2 and the later of the two dates. The
    // cells do not change until Refresh is called.
    if (IsFile) {
        for (auto* p = static_cast<TFileNode*>(node->parent()); p; p = static_cast<TFileNode*>(p->parent())) {
            p->Data.Filesize += rec.Filesize;
            p->Data.Realsize += rec.Realsize;
            p->Data.FilesCNT += 1;
            p->Data.DT = std::max(p->Data.DT, rec.DT);
            p->Data.REGDT = std::max(p->Data.REGDT, rec.REGDT);
        }
    }
    return node;
}

void TznDBFilesInterfaceDialogForm::InitRoot(const QString& CurrentFilename) {
    // The name is copied before the tree is cleared, because clearing destroys the focused node
    // that holds it.
    QString current = CurrentFilename;
    if (current.isEmpty())
        if (TFileNode* f = FocusedNode()) current = f->Data.Filename;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TreeView->setUpdatesEnabled(false);
    // Sorting is off while nodes are added, so the tree is not sorted again on each insertion.
    TreeView->setSortingEnabled(false);
    // The destructor also runs when reading the catalogue raises, so the wait cursor and the
    // frozen view do not outlast the failure. Turning sorting back on sorts the new tree by the
    // current column.
    struct Restore {
        QTreeWidget* t;
        ~Restore() {
            t->setSortingEnabled(true);
            t->setUpdatesEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    } restore{TreeView};
    TreeView->clear();
    // The pointers in this hash died with TreeView->clear() and must not survive it.
    m_nodes.clear();
    m_icons.clear();
    m_iconExts.clear();
    // Puts the folder icon at position 0, which is also the default ImageIndex of TFilePropREC.
    IconIndex(QString());
    TClientDataSet list;
    m_files->DbFileList(QString(), &list);
    for (list.First(); !list.Eof(); list.Next()) {
        TFilePropREC rec;
        rec.Filesize = list.FieldByName(QStringLiteral("FILESIZE"))->AsLargeInt();
        rec.Realsize = list.FieldByName(QStringLiteral("REALSIZE"))->AsLargeInt();
        rec.DT = list.FieldByName(QStringLiteral("DT"))->AsDateTime();
        rec.REGDT = list.FieldByName(QStringLiteral("REGDT"))->AsDateTime();
        AddNode(list.FieldByName(QStringLiteral("FILENAME"))->AsString(), true, &rec);
    }
    // Done after the loop because the totals of a folder keep growing until its last file has been
    // added.
    for (TFileNode* n : std::as_const(m_nodes)) n->Refresh();
    // The entry may be gone after the reload, for example when it was deleted; then nothing is
    // focused.
    if (!current.isEmpty())
        if (TFileNode* n = FindNode(current)) FocusNode(n);
}

TFileNode* TznDBFilesInterfaceDialogForm::FindNode(const QString& Filename) const {
    // value() gives nullptr for an unknown name and does not insert an entry for it.
    return m_nodes.value(LatinUpper(Filename));
}

TFileNode* TznDBFilesInterfaceDialogForm::FocusedNode() const {
    auto* n = static_cast<TFileNode*>(TreeView->currentItem());
    // The current item can be unselected, for example after a Ctrl+click on it. The first selected
    // entry then stands in for it, and without a selection there is no focused node.
    if (n && !n->isSelected()) {
        QList<QTreeWidgetItem*> sel = TreeView->selectedItems();
        return sel.isEmpty() ? nullptr : static_cast<TFileNode*>(sel.first());
    }
    return n;
}

void TznDBFilesInterfaceDialogForm::FocusNode(TFileNode* Node) {
    if (!Node) return;
    // The old selection is dropped first, so the actions that work on selected entries see this
    // one alone. scrollToItem also opens the folders above the node.
    TreeView->clearSelection();
    TreeView->setCurrentItem(Node);
    Node->setSelected(true);
    TreeView->scrollToItem(Node);
}

void TznDBFilesInterfaceDialogForm::SelectFolderAtStart(const QString& Folder) {
    if (Folder.isEmpty()) return;
    QString want = LatinUpper(Folder);
    // Folder may be given with or without a trailing delimiter. Both sides are compared with one,
    // so "Rep" does not match "Reports".
    if (!want.endsWith(DBFilePathDelimiter)) want += DBFilePathDelimiter;
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it) {
        auto* n = static_cast<TFileNode*>(*it);
        // The iterator visits a folder before its contents, so the folder's own entry is met
        // before the files in it. Without a match the selection stays as it was.
        QString folder = n->Data.IsFile ? FolderOf(n->Data.Filename) : n->Data.Filename;
        if (LatinUpper(folder + DBFilePathDelimiter) == want) {
            FocusNode(n);
            return;
        }
    }
}

// New entries go into the focused folder, or beside the focused file. An empty result means the
// top level.
QString TznDBFilesInterfaceDialogForm::TargetFolder() const {
    TFileNode* n = FocusedNode();
    if (!n) return QString();
    return n->Data.IsFile ? FolderOf(n->Data.Filename) : n->Data.Filename;
}

void TznDBFilesInterfaceDialogForm::CollectFiles(QTreeWidgetItem* Item, QStringList& Out) const {
    auto* n = static_cast<TFileNode*>(Item);
    if (n->Data.IsFile) {
        // A file can be reached twice, by its own selection and through a selected folder above
        // it. The check keeps it from being deleted or exported twice.
        if (!Out.contains(n->Data.Filename)) Out << n->Data.Filename;
        return;
    }
    for (int i = 0; i < Item->childCount(); ++i) CollectFiles(Item->child(i), Out);
}

QStringList TznDBFilesInterfaceDialogForm::SelectedFiles() const {
    QStringList out;
    for (QTreeWidgetItem* item : TreeView->selectedItems()) CollectFiles(item, out);
    return out;
}

// ---------------------------------------------------------------- asking

QStringList TznDBFilesInterfaceDialogForm::AskFilesToAdd(const QString& StartDir) {
    // Cancelling gives an empty list, and AddFiles stops on it.
    return QFileDialog::getOpenFileNames(this, QStringLiteral("Добавить файлы в базу"), StartDir);
}
QString TznDBFilesInterfaceDialogForm::AskDiskFolder(const QString& Caption, const QString& StartDir) {
    return QFileDialog::getExistingDirectory(this, Caption, StartDir);
}
// Value is the suggested text on entry and the trimmed answer on success. A blank answer brings a
// warning and the same question again; cancelling returns false and leaves Value untouched.
bool TznDBFilesInterfaceDialogForm::AskText(const QString& Caption, QString& Value) {
    for (;;) {
        bool ok = false;
        QString v = QInputDialog::getText(this, QStringLiteral("Ввод значения"), Caption, QLineEdit::Normal, Value, &ok);
        if (!ok) return false;
        if (!v.trimmed().isEmpty()) {
            Value = v.trimmed();
            return true;
        }
        CreateHintW(QStringLiteral("Значение не может быть пустым"));
    }
}
bool TznDBFilesInterfaceDialogForm::AskImportParams(bool& CreateNamedFolder) {
    // The two radio buttons exclude each other, so reading one is enough. CreateNamedFolder is
    // written after acceptance and keeps its value on cancel.
    TGetDBFilesInterfaceDialogImportParamsForm f(this);
    if (f.exec() != QDialog::Accepted) return false;
    CreateNamedFolder = f.CheckCreateDir->isChecked();
    return true;
}
bool TznDBFilesInterfaceDialogForm::Confirm(const QString& Text) { return GetConfirm(Text) == 1; }

bool TznDBFilesInterfaceDialogForm::CanWrite(bool Warn) const {
    // The constructor asks with Warn off to set the buttons silently; the actions ask with it on,
    // so a refusal is explained to the user.
    if (CheckAccessRight(QLatin1String(DBFilesWriteRightKey))) return true;
    if (Warn) CreateHintW(QStringLiteral("Запрещена операция для данной группы пользователей"));
    return false;
}

// ---------------------------------------------------------------- actions

void TznDBFilesInterfaceDialogForm::CreateDir() {
    if (!CanWrite(true)) return;
    QString name;
    if (!AskText(QStringLiteral("Укажите имя виртуальной папки"), name)) return;
    QString folder = TargetFolder();
    // The typed name may itself contain delimiters; AddNode then creates every level of it.
    QString full = DBFileCheckName(folder.isEmpty() ? name : folder + DBFilePathDelimiter + name);
    if (full.isEmpty()) return;
    // Nothing is written to the database. The folder exists in this tree until the next InitRoot,
    // which builds folders from stored file names, so it lasts only if a file is put into it.
    TFileNode* n = AddNode(full, false);
    if (n) {
        n->Refresh();
        // The parents need it too: one may have just got its first child and turn bold, and levels
        // created along with this folder have no cell texts yet.
        for (auto* p = static_cast<TFileNode*>(n->parent()); p; p = static_cast<TFileNode*>(p->parent())) p->Refresh();
        FocusNode(n);
    }
}

void TznDBFilesInterfaceDialogForm::AddFiles() {
    if (!CanWrite(true)) return;
    TznIniFile* ini = DefaultIniFile();
    QString last = ini ? ini->ReadString(kDBFilesDialogSection, QStringLiteral("LastLoadedFile"), QString()) : QString();
    QStringList files = AskFilesToAdd(last.isEmpty() ? QString() : QFileInfo(last).absolutePath());
    if (files.isEmpty()) return;
    // Read once before the loop. processEvents could let the selection change, and the files
    // should still go to one folder.
    QString folder = TargetFolder();
    QString lastStored;
    {
        TMyWait wait(QStringLiteral("Идет копирование файлов в базу"), this, this, true);
        wait.SetProgressBounds(0, int(files.size()));
        wait.ShowProgress();
        for (const QString& path : files) {
            if (!QFileInfo::exists(path)) {
                CreateHintW(QStringLiteral("Файл \"%1\" не найден").arg(path));
            } else {
                // The disk path is dropped and the bare file name is put below the target folder.
                QString name = DBFileCheckName(folder.isEmpty() ? QFileInfo(path).fileName()
                                                                : folder + DBFilePathDelimiter + QFileInfo(path).fileName());
                m_files->DBFileFromFile(name, path, ptZLib);
                lastStored = name;
            }
            wait.IncProgress();
            // Lets the window handle the user's press on stop; without it wait.Stopped() could not
            // change during the loop.
            QCoreApplication::processEvents();
            if (wait.Stopped()) {
                CreateHintW(QStringLiteral("Операция остановлена пользователем"));
                return;
            }
        }
    }
    if (ini) ini->WriteString(kDBFilesDialogSection, QStringLiteral("LastLoadedFile"), files.last());
    // Focuses the file stored last. If none was stored the name is empty and InitRoot keeps the
    // present focus.
    InitRoot(lastStored);
    CreateHintC(QStringLiteral("Операция копирования файлов в базу завершена. Скопировано файлов: %1").arg(files.size()));
}

void TznDBFilesInterfaceDialogForm::AddDir() {
    if (!CanWrite(true)) return;
    TznIniFile* ini = DefaultIniFile();
    QString last = ini ? ini->ReadString(kDBFilesDialogSection, QStringLiteral("LastLoadedFile"), QString()) : QString();
    QString dir = AskDiskFolder(QStringLiteral("Укажите каталог с файлами"), last.isEmpty() ? QString() : QFileInfo(last).absolutePath());
    if (dir.isEmpty()) return;
    bool createNamed = true;
    if (!AskImportParams(createNamed)) return;
    QString folder = TargetFolder();
    // The prefix is empty or ends with a delimiter, so a relative path can be appended directly.
    // With / for the delimiter, target "T", disk folder "/tmp/rep" and file "/tmp/rep/x/a.frf",
    // the stored name is "T/rep/x/a.frf" with a named folder and "T/x/a.frf" without.
    QString prefix = folder.isEmpty() ? QString() : folder + DBFilePathDelimiter;
    if (createNamed) prefix += QDir(dir).dirName() + DBFilePathDelimiter;
    QStringList files;
    // The whole list, hidden files and subfolders included, is gathered first, because the
    // progress bar needs the total. Sorting it makes the import order independent of the disk.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    QString lastStored;
    int count = 0;
    {
        TMyWait wait(QStringLiteral("Идет импорт каталога"), this, this, true);
        wait.SetProgressBounds(0, int(files.size()));
        wait.ShowProgress();
        QDir root(dir);
        for (const QString& path : files) {
            QString rel = root.relativeFilePath(path);
            rel.replace(u'/', DBFilePathDelimiter);
            lastStored = DBFileCheckName(prefix + rel);
            m_files->DBFileFromFile(lastStored, path, ptZLib);
            ++count;
            wait.IncProgress();
            QCoreApplication::processEvents();
            if (wait.Stopped()) {
                CreateHintW(QStringLiteral("Операция остановлена пользователем"));
                return;
            }
        }
    }
    // The folder itself is stored here, and the next dialog takes absolutePath() of it, so it
    // opens one level higher: "/data/rep" leads to "/data".
    if (ini) ini->WriteString(kDBFilesDialogSection, QStringLiteral("LastLoadedFile"), dir);
    InitRoot(lastStored);
    CreateHintC(QStringLiteral("Операция завершена. Добавлено файлов: %1").arg(count));
}

void TznDBFilesInterfaceDialogForm::CopyFile() {
    if (!CanWrite(true)) return;
    TFileNode* n = FocusedNode();
    if (!n) {
        CreateHintW(QStringLiteral("Необходимо выделить копируемый файл"));
        return;
    }
    if (!n->Data.IsFile) {
        CreateHintW(QStringLiteral("Выделяемый объект должен быть файлом."));
        return;
    }
    // The full stored name is offered for editing, so the copy can also go to another folder by
    // changing the front part.
    QString name = n->Data.Filename;
    if (!AskText(QStringLiteral("Укажите имя нового файла:"), name)) return;
    name = DBFileCheckName(name);
    // This comparison ignores case in all alphabets, unlike LatinCompare, so a name that differs
    // just in Cyrillic case is refused as well.
    if (name.compare(n->Data.Filename, Qt::CaseInsensitive) == 0) {
        CreateHintW(QStringLiteral("Нельзя копировать файл в самого себя"));
        return;
    }
    if (m_files->DBFileExists(name) &&
        !Confirm(QStringLiteral("Файл с именем %1 уже существует в базе. Заменить данным?").arg(name)))
        return;
    m_files->DBFileCopy(n->Data.Filename, name, true);
    // n is destroyed by this reload, so the new name is passed in to find the entry again.
    InitRoot(name);
}

void TznDBFilesInterfaceDialogForm::RenameFile() {
    if (!CanWrite(true)) return;
    TFileNode* n = FocusedNode();
    if (!n) {
        CreateHintW(QStringLiteral("Необходимо выделить переименовываемый файл"));
        return;
    }
    if (!n->Data.IsFile) {
        CreateHintW(QStringLiteral("Выделяемый объект должен быть файлом. Каталоги являются виртуальными. "
                                   "Перенести файл в другой каталог можно, если сменить каталог в полном имени файла"));
        return;
    }
    QString name = n->Data.Filename;
    if (!AskText(QStringLiteral("Укажите новое имя файла"), name)) return;
    name = DBFileCheckName(name);
    if (name == n->Data.Filename) return;
    // A change of letter case alone, such as "a.frf" to "A.frf", skips the existence check, which
    // could otherwise find the file being renamed.
    if (name.compare(n->Data.Filename, Qt::CaseInsensitive) != 0 && m_files->DBFileExists(name)) {
        CreateHintW(QStringLiteral("Файл с именем \"%1\" существует").arg(name));
        return;
    }
    m_files->DBFileRename(n->Data.Filename, name);
    InitRoot(name);
}

void TznDBFilesInterfaceDialogForm::DeleteFiles() {
    if (!CanWrite(true)) return;
    if (TreeView->selectedItems().isEmpty()) return;
    if (!Confirm(QStringLiteral("Удалить выделенные файлы?"))) return;
    // Names are collected, not nodes, and the list is fixed before the loop starts. Selected
    // folders are replaced by the files below them, so an empty folder adds nothing.
    QStringList files = SelectedFiles();
    int count = 0;
    {
        TMyWait wait(QStringLiteral("Идет удаление файлов из базы"), this, this, true);
        wait.SetProgressBounds(0, int(files.size()));
        wait.ShowProgress();
        for (const QString& f : files) {
            // A file that has meanwhile gone from the catalogue is passed over and not counted.
            if (m_files->DBFileExists(f)) {
                m_files->DBFileDelete(f);
                ++count;
            }
            wait.IncProgress();
            QCoreApplication::processEvents();
            if (wait.Stopped()) {
                CreateHintW(QStringLiteral("Операция прервана пользователем"));
                return;
            }
        }
    }
    // InitRoot tries to return to the focused entry. If that was deleted, FindNode gives nullptr
    // and nothing is focused.
    InitRoot();
    CreateHintC(QStringLiteral("Операция завершена, удалено файлов: %1").arg(count));
}

void TznDBFilesInterfaceDialogForm::ExportFiles() {
    // No write right is asked for here, since exporting leaves the catalogue unchanged.
    if (TreeView->selectedItems().isEmpty()) {
        CreateHintW(QStringLiteral("Необходимо выбрать файлы или каталоги"));
        return;
    }
    QString dir = AskDiskFolder(QStringLiteral("Укажите каталог для экспорта:"), QString());
    if (dir.isEmpty()) return;
    QStringList files = SelectedFiles();
    QStringList refused;
    int count = 0;
    {
        TMyWait wait(QStringLiteral("Идет экспорт файлов из базы"), this, this, true);
        wait.SetProgressBounds(0, int(files.size()));
        wait.ShowProgress();
        for (const QString& f : files) {
            // A stored name never leads the file out of the chosen folder.
            QString path = DBFileExportPath(dir, f);
            if (path.isEmpty()) {
                // A refused name does not stop the export. It is left out of count and listed for
                // the user at the end.
                refused << f;
            } else {
                m_files->DBFileToFile(f, path);
                ++count;
            }
            wait.IncProgress();
            QCoreApplication::processEvents();
            if (wait.Stopped()) {
                CreateHintW(QStringLiteral("Операция прервана пользователем"));
                return;
            }
        }
    }
    if (!refused.isEmpty())
        CreateHintW(QStringLiteral("Файлы с недопустимыми для выгрузки именами пропущены:\n%1").arg(refused.join(u'\n')));
    CreateHintC(QStringLiteral("Операция завершена, скопировано файлов: %1").arg(count));
}

void TznDBFilesInterfaceDialogForm::Choose() {
    TFileNode* n = FocusedNode();
    // With a folder or nothing focused the dialog stays open after the warning.
    if (!n || !n->Data.IsFile) {
        CreateHintW(QStringLiteral("Необходимо выделить выбираемый файл"));
        return;
    }
    // Set before done(), because the caller reads ChosenFile() as soon as exec() returns.
    m_chosen = n->Data.Filename;
    done(QDialog::Accepted);
}

QString SelectFileFromDBCatalogue(const QString& Folder) {
    TznDBFilesInterfaceDialogForm f(MainForm(), true);
    // The constructor has already loaded the tree, so the folder can be looked up before the
    // dialog is shown.
    f.SelectFolderAtStart(Folder);
    if (f.exec() != QDialog::Accepted) return QString();
    return f.ChosenFile();
}

void ShowDBFilesInterfaceDialog() {
    // Asked beforehand because the constructor raises when there is no catalogue; here the user
    // gets a plain warning instead.
    if (!GetDBFilesInterface(nullptr)) {
        CreateHintW(QStringLiteral("В приложении не найден интерфейс для работы с базой!"));
        return;
    }
    // The window has no owner here and is freed by WA_DeleteOnClose, which the constructor sets
    // when DialogMode is false.
    ShowChildForm([] { return static_cast<QWidget*>(new TznDBFilesInterfaceDialogForm(nullptr, false)); });
}

// ---------------------------------------------------------------- import choice

TGetDBFilesInterfaceDialogImportParamsForm::TGetDBFilesInterfaceDialogImportParamsForm(QWidget* Parent)
    : QDialog(Parent) {
    setWindowTitle(QStringLiteral("Укажите параметры копирования:"));
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    // AskImportParams reads CheckCreateDir alone, and it starts checked, so accepting at once
    // creates the named folder.
    CheckCreateDir = new QRadioButton(QStringLiteral("Создать каталог с именем выбранного"), this);
    CheckToRoot = new QRadioButton(QStringLiteral("Все файлы поместить в корень выбранного каталога"), this);
    CheckCreateDir->setChecked(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* l = new QVBoxLayout(this);
    l->addWidget(CheckCreateDir);
    l->addWidget(CheckToRoot);
    l->addWidget(buttons);
}
