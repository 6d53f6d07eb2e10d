// The pages of how the workstation reaches other programs: archivers, the
// outside pharmacy databases, mail, the mail processor and Telegram, the
// exchange packet intervals, and the watched folders with their actions.
#include "settings_pages/AutomationPages.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "datamodule/AutoScanDirs.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QComboBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using K = TKitKind;

const QString kSevenZipAlert = QStringLiteral("Ошибка при сохранении каталога библиотеки 7z.lib");
const QString kScanDirAlert = QStringLiteral("Ошибка при просмотре настроек параметров сканирования каталогов: ");

// The column numbers also index kScanFields, so the two lists must keep one order: ColCommand is 2
// and kScanFields[2] is "DirCommand". The header labels of the grid follow that order too.
enum { ColDir = 0, ColAlias = 1, ColCommand = 2, ColFile = 3 };
const char* const kScanFields[] = {"DirName", "AliasName", "DirCommand", "DirFileName"};

// The "Тип действия" column: an editable list of the five actions; text
// that is none of them leaves the cell as it was.
class TActionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* c = new QComboBox(Parent);
        c->setEditable(true);
        // The choices come from ActionNames(), the same list that setModelData() searches, so a
        // picked entry is found there again.
        c->addItems(TParamsFrameAUTOScanDir::ActionNames());
        return c;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& I) const override {
        // The list is editable, so the text of the cell is simply put into its edit line. A cell
        // whose stored code has no name opens with an empty line.
        static_cast<QComboBox*>(Editor)->setCurrentText(I.data(Qt::DisplayRole).toString());
    }
    void setModelData(QWidget* Editor, QAbstractItemModel* M, const QModelIndex& I) const override {
        // The position in the list is the action code: "Печатная форма" gives 4. The comparison is
        // exact, so a partly typed or empty text gives -1 and neither role of the cell is touched,
        // which also preserves a code unknown to the list.
        const int n = TParamsFrameAUTOScanDir::ActionNames().indexOf(static_cast<QComboBox*>(Editor)->currentText());
        if (n < 0) return;
        M->setData(I, TParamsFrameAUTOScanDir::ActionNames().at(n), Qt::DisplayRole);
        // The code has to be stored next to the text, because the saving step reads the user role
        // and not the caption.
        M->setData(I, n, Qt::UserRole);
    }
};

// The folder and command columns: the text with an ellipsis that picks a
// folder or a file.
class TPathDelegate : public QStyledItemDelegate {
public:
    // Folder selects which dialog the ellipsis opens: true for the folder chooser, false for the
    // file chooser.
    TPathDelegate(bool Folder, QObject* Parent) : QStyledItemDelegate(Parent), m_folder(Folder) {}
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QWidget(Parent);
        auto* h = new QHBoxLayout(box);
        // Without margins and spacing the edit and its button fill the cell like an ordinary
        // editor.
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* e = new QLineEdit;
        auto* b = new QToolButton;
        b->setText(QStringLiteral("..."));
        h->addWidget(e);
        h->addWidget(b);
        // The view gives the focus to the box; the proxy passes it on to the edit, so that typing
        // works as soon as the cell is opened.
        box->setFocusProxy(e);
        // The flag is copied so that the lambda doesn't depend on the delegate; with box as the
        // context object the connection ends together with the editor.
        const bool folder = m_folder;
        QObject::connect(b, &QToolButton::clicked, box, [box, e, folder] {
            const QString chosen = folder
                                       ? TParamsFrameAUTOScanDir::FolderDialog()(box, QStringLiteral("Укажите каталог:"), e->text())
                                       : TParamsFrameAUTOScanDir::FileDialog()(box, QStringLiteral("Укажите файл:"), e->text());
            // An empty result means that the dialog was cancelled, and the path typed so far
            // stays.
            if (!chosen.isEmpty()) e->setText(chosen);
        });
        return box;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& I) const override {
        // Relies on createEditor() having put exactly one QLineEdit into the box. A second one
        // added there would make the search here and in setModelData() ambiguous.
        Editor->findChild<QLineEdit*>()->setText(I.data(Qt::DisplayRole).toString());
    }
    void setModelData(QWidget* Editor, QAbstractItemModel* M, const QModelIndex& I) const override {
        M->setData(I, Editor->findChild<QLineEdit*>()->text(), Qt::DisplayRole);
    }

private:
    bool m_folder;
};

// A cell of a QTableWidget has no item until one is set, for example in a freshly inserted row, so
// a missing item reads as empty text.
QString CellText(QTableWidget* G, int R, int C) {
    QTableWidgetItem* i = G->item(R, C);
    return i ? i->text() : QString();
}
}  // namespace

TParamsFrameAUTOIntegration::TParamsFrameAUTOIntegration(QWidget* AOwner) : TKitPage(AOwner) {
    // The library folder in a guard of its own: a failure is told and the
    // other two folders are saved all the same. An empty folder stays empty.
    // (Here libarchive does the work; the folder is kept for the scripts.)
    TKitSetting lib = LocalProp("SevenZipDLLPath");
    // The reader and writer that came with the property are replaced; saving goes through
    // ApplySevenZipFolder(), which may throw.
    lib.Read = [] { return Variant(AppIniFile()->SevenZipDLLPath()); };
    lib.Write = [](const Variant& V) {
        const QString folder = SettingAsStr(V).trimmed();
        try {
            // A non-empty folder is passed on with a trailing path delimiter. An empty one is
            // passed as it is, because adding a delimiter would turn "no folder" into a path.
            AutomationPagesServices().ApplySevenZipFolder(folder.isEmpty() ? folder : IncludeTrailingPathDelimiter(folder));
        } catch (const std::exception& e) {
            CreateHintW(KitErrorText(e), kSevenZipAlert);
        }
    };
    Add(Row(K::Folder, "EditSevenZipDLLPath", "Размещение библиотеки 7z.dll:\n(разрядность dll-ки и приложения должны совпадать)",
            lib));
    Add(Row(K::Folder, "EditSevenZipExePath", "Размещение модулей 7z:\n(любая разрядность архиваторов)",
            LocalProp("SevenZipExePath")));
    Add(Row(K::Folder, "EditRARPath", "Размещение приложений rar(winrar):\n(любая разрядность)", LocalProp("RarPath")));
    Load();
}

TParamsFrameAUTOExternalBases::TParamsFrameAUTOExternalBases(QWidget* AOwner) : TKitPage(AOwner) {
    // These filters are title|mask pairs divided by bars, unlike the form with ";;" that
    // FileDialog() below hands directly to QFileDialog.
    const QString fdb = QStringLiteral("Firebird database (*.fdb)|*.fdb|All files (*.*)|*.*");
    const QString dll = QStringLiteral("Dinamic libraries (*.dll)|*.dll|All files (*.*)|*.*");
    AddHeading(QStringLiteral("Параметры подключения к базе Фармнет:"));
    Add(Row(K::Text, "EditFarmnetServer", "имя сервера", LocalProp("FarmnetServer")));
    Add(Row(K::Text, "EditFarmnetPort", "порт/сервис", LocalProp("FarmnetPort")));
    Add(Row(K::File, "EditFarmnetAlias", "база, алиас", LocalProp("FarmnetAlias")).WithFilter(fdb));
    Add(Row(K::File, "EditFarmnetLibrary", "клиентская \nбиблиотека", LocalProp("FarmnetLibrary")).WithFilter(dll));
    AddHeading(QStringLiteral("Параметры подключения к базе Медзаказ:"));
    Add(Row(K::Text, "EditMedZakazServer", "имя сервера", LocalProp("MedZakazServer")));
    Add(Row(K::Text, "EditMedZakazPort", "порт/сервис", LocalProp("MedZakazPort")));
    Add(Row(K::File, "EditMedZakazAlias", "база, алиас", LocalProp("MedZakazAlias")).WithFilter(fdb));
    Add(Row(K::File, "EditMedzakazLibrary", "клиентская \nбиблиотека", LocalProp("MedZakazLibrary")).WithFilter(dll));
    Load();
}

TParamsFrameAUTOChannels::TParamsFrameAUTOChannels(QWidget* AOwner) : TKitPage(AOwner) {
    // Makes one mail button and wires it to the common handler, which tells the two buttons apart
    // by their pointers. The captions hold Cyrillic text as UTF-8 bytes, hence fromUtf8().
    auto button = [this](const char* Name, const char* Caption) {
        QPushButton* b = AddPageButton(this, Name, QString::fromUtf8(Caption));
        connect(b, &QPushButton::clicked, this, [this, b] { MailEditBtnLocalClick(b); });
        // Disabled only where no mail parameters dialog is offered.
        b->setEnabled(bool(AutomationPagesServices().EditMailParams));
        return b;
    };
    MailEditBtnLocal = button("MailEditBtnLocal", "Параметры встроенного SMTP-клиента \n(локальные для пользователя  настройки)");
    MailEditBtnGlobal = button("MailEditBtnGlobal", "Параметры встроенного SMTP-клиента \n(глобальные для базы настройки)");
    Add(Row(K::Check, "CheckEMailSenderToAdminsOnErrors", "Использовать канал в отправке администраторам сообщений об ошибках",
            LocalProp("EMailSenderToAdminsOnErrors")));
    Add(Row(K::Text, "EditMailAdminsAddress", "- адреса администраторов для отправки почты", LocalProp("MailAdminsAddress")));
    AddHeading(QStringLiteral("Программа Mailprocessor (параметры подключения):"));
    Add(Row(K::Text, "EditMailProcessorUsername", "имя пользователя", LocalProp("MailProcessorUsername")));
    Add(Row(K::Password, "EditMailProcessorPassword", "пароль", LocalProp("MailProcessorPassword")));
    Add(Row(K::Check, "CheckMPToAdminsOnErrors", "Использовать канал в отправке администраторам сообщений об ошибках",
            LocalProp("MPToAdminsOnErrors")));
    AddHeading(QStringLiteral("Telegram:"));
    Add(Row(K::Text, "EditTelegramFrom", "- ID отправителя", LocalProp("TelegramFrom")));
    Add(Row(K::Text, "EditTelegramTo", "- ID получателя", LocalProp("TelegramTo")));
    Add(Row(K::Check, "CheckTelegramToAdminsOnErrors", "Использовать канал в отправке администраторам сообщений об ошибках",
            LocalProp("TelegramToAdminsOnErrors")));
    Load();
}

void TParamsFrameAUTOChannels::MailEditBtnLocalClick(QPushButton* Sender) {
    const auto& edit = AutomationPagesServices().EditMailParams;
    // The argument is true for the settings common to the whole database and false for those of
    // the current user. The test for an empty function guards a direct call, since a disabled
    // button sends no click.
    if (edit) edit(Sender == MailEditBtnGlobal);
}

TParamsFrameAUTOReplications::TParamsFrameAUTOReplications(QWidget* AOwner) : TKitPage(AOwner) {
    // The packet interval belongs to this workstation and is given in minutes; the request
    // interval below is shared and counted in days, from 1 to 30.
    Add(Row(K::Spin, "editPackageInterval", "Частота генерации обновлений (в минутах)", LocalProp("AutoPackageInterval"))
            .WithRange(-1, 100000));
    Add(Row(K::Spin, "EditMailMissInterval",
            "Частота автоматической отправки запросов\nна обновления в случае получения пакетов с \nпропущенным интервалом "
            "(в днях)",
            SharedProp("MailMissInterval"))
            .WithRange(1, 30));
    Load();
}

const QStringList& TParamsFrameAUTOScanDir::ActionNames() {
    // The position of a name is the code stored in DirCommand, from 0 for "Отключено" to 4 for
    // "Печатная форма". Add new actions at the end: inserting or reordering would change the
    // meaning of tables already saved.
    static const QStringList names{"Отключено", "Программа", "Active Script", "Встроенный скрипт", "Печатная форма"};
    return names;
}

std::function<QString(QWidget*, const QString&, const QString&)>& TParamsFrameAUTOScanDir::FolderDialog() {
    // Returned by reference, so assigning to the result replaces the dialog for both the cell
    // editors and GridScanDirEditButtonClick(). The arguments are parent, title and starting
    // folder; an empty string back means cancelled.
    static std::function<QString(QWidget*, const QString&, const QString&)> f =
        [](QWidget* Parent, const QString& Title, const QString& Start) {
            return QFileDialog::getExistingDirectory(Parent, Title, Start);
        };
    return f;
}

std::function<QString(QWidget*, const QString&, const QString&)>& TParamsFrameAUTOScanDir::FileDialog() {
    // Replaceable in the same way as FolderDialog(), and with the same meaning of an empty result.
    static std::function<QString(QWidget*, const QString&, const QString&)> f =
        [](QWidget* Parent, const QString& Title, const QString& Start) {
            return QFileDialog::getOpenFileName(Parent, Title, Start,
                                                QStringLiteral("Скрипты (VBS, JS, PAS) (*.vbs *.js *.pas);;"
                                                               "Программы (EXE) (*.exe *.bat)"));
        };
    return f;
}

TParamsFrameAUTOScanDir::TParamsFrameAUTOScanDir(QWidget* AOwner)
    : TKitPage(AOwner), CDSAutoScanDir(std::make_unique<TClientDataSet>()) {
    AddHeading(QStringLiteral("Сканирование каталогов:"));
    GridScanDir = new QTableWidget(0, 4);
    GridScanDir->setObjectName(QStringLiteral("GridScanDir"));
    GridScanDir->setHorizontalHeaderLabels(
        {QStringLiteral("Каталог"), QStringLiteral("Условное обозначение"), QStringLiteral("Тип действия"), QStringLiteral("Командная строка")});
    GridScanDir->horizontalHeader()->setStretchLastSection(true);
    GridScanDir->setColumnWidth(ColDir, 220);
    GridScanDir->setColumnWidth(ColAlias, 150);
    GridScanDir->setColumnWidth(ColCommand, 140);
    GridScanDir->setMinimumHeight(200);
    // A view doesn't take ownership of its delegates, so the grid is given as their parent to have
    // them deleted with it. The alias column keeps the standard editor.
    GridScanDir->setItemDelegateForColumn(ColDir, new TPathDelegate(true, GridScanDir));
    GridScanDir->setItemDelegateForColumn(ColCommand, new TActionDelegate(GridScanDir));
    GridScanDir->setItemDelegateForColumn(ColFile, new TPathDelegate(false, GridScanDir));
    AddWidget(GridScanDir);
    Add(Row(K::Spin, "EditScanDirsDelay", "Задержка реакции в секундах", LocalProp("ScanDirsDelay")).WithRange(0, 100000));
    // The table isn't an ordinary row, so it joins loading and saving through a pair of functions:
    // the first reads the file into the data set and from there into the grid, the second goes the
    // opposite way. It is added after the delay row and so follows it.
    AddStep(
        [this] {
            GetAutoScanDirIni(*CDSAutoScanDir);  // tells its own error
            fillGrid();
        },
        [this] {
            TClientDataSet& t = *CDSAutoScanDir;
            if (!t.Active()) {  // the file could not be read: a fresh table
                t.Close();
                t.ClearFields();
                t.FieldDefs.Clear();
                // The sizes 300 and 100 are the lengths to which the saving loop cuts the texts;
                // change them together.
                t.FieldDefs.Add(QStringLiteral("DirName"), ftString, 300);
                t.FieldDefs.Add(QStringLiteral("AliasName"), ftString, 100);
                t.FieldDefs.Add(QStringLiteral("DirCommand"), ftInteger);
                t.FieldDefs.Add(QStringLiteral("DirFileName"), ftString, 300);
                t.CreateDataSet();
                t.LogChanges = false;
            }
            // The grid holds the full state, so the old records are dropped and written anew in
            // grid order. A row removed from the grid disappears from the table in this way.
            t.EmptyDataSet();
            for (int r = 0; r < GridScanDir->rowCount(); ++r) {
                // A cell without an item or without a code counts as 0, "Отключено", so a row
                // whose action was not chosen does nothing.
                const QVariant cmd = GridScanDir->item(r, ColCommand) ? GridScanDir->item(r, ColCommand)->data(Qt::UserRole)
                                                                       : QVariant();
                t.Append();
                t.FieldByName(QString::fromLatin1(kScanFields[ColDir]))->SetAsString(CellText(GridScanDir, r, ColDir).left(300));
                t.FieldByName(QString::fromLatin1(kScanFields[ColAlias]))
                    ->SetAsString(CellText(GridScanDir, r, ColAlias).left(100));
                t.FieldByName(QString::fromLatin1(kScanFields[ColCommand]))->SetAsInteger(cmd.isValid() ? cmd.toInt() : 0);
                t.FieldByName(QString::fromLatin1(kScanFields[ColFile]))->SetAsString(CellText(GridScanDir, r, ColFile).left(300));
                t.Post();
            }
            // The file has to be written before the watching is checked, or the check would meet
            // the previous table.
            SaveAutoScanDirIni(t);
            CheckAutoScanDir();
        });
    Load();
}

// Defined here because std::unique_ptr needs the complete type TClientDataSet to destroy it.
TParamsFrameAUTOScanDir::~TParamsFrameAUTOScanDir() = default;

void TParamsFrameAUTOScanDir::fillGrid() {
    // Cleared before the test below, so that an unreadable file leaves an empty grid and not the
    // rows of an earlier load.
    GridScanDir->setRowCount(0);
    TClientDataSet& t = *CDSAutoScanDir;
    if (!t.Active()) return;
    for (t.First(); !t.Eof(); t.Next()) {
        const int r = GridScanDir->rowCount();
        GridScanDir->insertRow(r);
        for (int c : {ColDir, ColAlias, ColFile}) {
            // FindField() gives null for a column the file doesn't have; that cell is then shown
            // empty and the other columns still load.
            TField* f = t.FindField(QString::fromLatin1(kScanFields[c]));
            GridScanDir->setItem(r, c, new QTableWidgetItem(f ? f->AsString() : QString()));
        }
        TField* f = t.FindField(QString::fromLatin1(kScanFields[ColCommand]));
        const int cmd = f && !f->IsNull() ? f->AsInteger() : 0;
        // Code 2 shows "Active Script". Code 7 is outside the list and shows an empty cell, yet 7
        // goes into the user role and is written back on saving unless another action is picked.
        auto* item = new QTableWidgetItem(cmd >= 0 && cmd < ActionNames().size() ? ActionNames().at(cmd) : QString());
        item->setData(Qt::UserRole, cmd);  // an index beyond the list is kept as it is
        GridScanDir->setItem(r, ColCommand, item);
    }
}

void TParamsFrameAUTOScanDir::Save() {
    // The delay, the table and the restart of the watching under one guard:
    // a failure is told, the later steps are skipped, the next page is saved.
    try {
        TKitPage::Save();
    } catch (const std::exception& e) {
        CreateHintE(kScanDirAlert + QStringLiteral("\r") + KitErrorText(e));
    }
}

void TParamsFrameAUTOScanDir::GridScanDirEditButtonClick(int Column) {
    // currentRow() is -1 when no cell is current. Columns other than the folder and the command
    // line have no chooser, so they are ignored.
    const int r = GridScanDir->currentRow();
    if (r < 0 || (Column != ColDir && Column != ColFile)) return;
    const QString start = CellText(GridScanDir, r, Column);
    const QString chosen = Column == ColDir ? FolderDialog()(this, QStringLiteral("Укажите каталог:"), start)
                                            : FileDialog()(this, QStringLiteral("Укажите файл:"), start);
    if (chosen.isEmpty()) return;
    // The cell may have no item yet, and the text needs one to be set on.
    if (!GridScanDir->item(r, Column)) GridScanDir->setItem(r, Column, new QTableWidgetItem);
    GridScanDir->item(r, Column)->setText(chosen);
}
