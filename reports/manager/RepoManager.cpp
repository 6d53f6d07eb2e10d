/*
 * Runs the print manager of a window: Execute gathers the variants of a report group from the
 * database catalogue and the disk folder, gets a numeric result from the chooser or from a fixed
 * mode, and passes it to runEngine, which picks FastReport, Excel or the built-in printed form.
 * Engines, chooser, dialogs and form classes are plugged in through registries that must be filled
 * beforehand. A variant is known by its file name, made of group, "[variant]" and extension, so
 * the code that builds names and the code that parses them must agree. The choice is stored in
 * "reports.ini" before the engine starts.
 */
#include "reports/manager/RepoManager.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/SettingsHooks.h"
#include "core/StrUtils.h"
#include "core/VarUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/FileCatalog.h"
#include "datamodule/ReportSwitches.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <map>

namespace {

// The registries are function-local statics, created on first use, so another file's static
// initialiser can register here whatever the order of initialisation.
TRepoChooserFactory& ChooserFactory()
{
    static TRepoChooserFactory f;
    return f;
}
std::map<int, TRepoEngine>& Engines()
{
    static std::map<int, TRepoEngine> e;
    return e;
}
TRepoFormTemplateReader& TemplateReader()
{
    static TRepoFormTemplateReader r;
    return r;
}
TRepoQRConverter& QRConverter()
{
    static TRepoQRConverter c;
    return c;
}

std::function<QString(const QString&)>& ExportDialog()
{
    static std::function<QString(const QString&)> d;
    return d;
}
std::function<QString()>& XlsNameDialog()
{
    static std::function<QString()> d;
    return d;
}
std::vector<TQRFormClassInfo>& FormClasses()
{
    static std::vector<TQRFormClassInfo> c;
    return c;
}

// Section of "reports.ini". Its keys are the group name alone for the variant, and the group name
// with ".ext", "_count" and "_printer" for the rest.
const QString kCurrent = QStringLiteral("current");

// A chooser that is never shown (no visual library): it answers "Отмена".
class TNoChooser : public TRepoChooser {
public:
    using TRepoChooser::TRepoChooser;
    // 2 is not among the results Execute accepts, so the run ends there. The fixed modes never
    // call this method and still work with the node list of this chooser.
    int ShowModal() override { return 2; }
};

// The variant of a template name: the text between the first "[" and the
// first "]" of the name without its extension.
QString VariantOfName(const QString& FileName)
{
    const QFileInfo fi(FileName);
    QString base = FileName;
    const int dot = int(base.lastIndexOf(u'.'));
    // Only the last dot is cut, so "Счет[1.2].FR3" gives "1.2". The name has to carry its
    // extension: "Счет[1.2]" would be cut inside the brackets and give no variant.
    if (dot > 0) base = base.left(dot);
    (void)fi;
    const int open = int(base.indexOf(u'['));
    if (open < 0) return {};
    const int close = int(base.indexOf(u']', open + 1));
    if (close < 0) return {};
    return base.mid(open + 1, close - open - 1);
}

bool NeedsFolderCheck(const QString& Name) { return Name.startsWith(u'/'); }

}  // namespace

// The printed form reads the master's rows through a cursor of its own. A
// clone shares the stored rows but not the columns computed by the window
// (calculated and look-up fields), which forms print as well: a master with
// such columns is copied with their values, in its current order and filter.
void SnapshotRepoMaster(TClientDataSet& Dest, TDataSet* Source)
{
    // Keeps the source's field order, so index i below means the same column in the source, in the
    // new definitions and in the row buffer.
    std::vector<TField*> fields;
    bool computed = false;
    for (int i = 0; i < Source->FieldCount(); ++i) {
        fields.push_back(Source->Fields(i));
        computed = computed || Source->Fields(i)->IsCalculated();
    }
    auto* cds = dynamic_cast<TClientDataSet*>(Source);
    if (!computed) {
        // Without computed columns the cheap ways are enough: a clone for a client dataset, a
        // plain copy for any other kind.
        if (cds) Dest.CloneCursor(cds, false);
        else CopyDataSetToCDS(&Dest, Source);
        return;
    }
    if (!Source->Active()) Source->Open();
    Dest.Close();
    Dest.FieldDefs.Clear();
    // An auto-increment column becomes a plain integer, so that the copy takes the source's
    // numbers instead of producing its own.
    for (TField* f : fields) Dest.FieldDefs.Add(f->FieldName(), f->DataType() == ftAutoInc ? ftInteger : f->DataType(), f->Size());
    Dest.CreateDataSet();
    // The appended rows are a snapshot, not edits to be sent back, so no change log is kept for
    // them.
    Dest.LogChanges = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* d = Dest.Fields(int(i));
        // Display settings are not part of the field definitions. They are set on the fields
        // CreateDataSet has just made, so that forms format the values as the window does.
        d->DisplayFormat = fields[i]->DisplayFormat;
        d->DisplayLabel = fields[i]->DisplayLabel;
        d->Precision = fields[i]->Precision;
        d->Currency = fields[i]->Currency;
    }
    Dest.DisableControls();
    // Enables the controls again even when a row fails to be read or appended.
    const auto enable = qScopeGuard([&] { Dest.EnableControls(); });
    std::vector<Variant> row(fields.size());
    const int n = Source->RecordCount();
    for (int r = 0; r < n; ++r) {
        // Rows are addressed by number, with no First or Next on the source. The buffer is reused,
        // and each of its cells is overwritten for every row.
        for (size_t i = 0; i < fields.size(); ++i) row[i] = Source->ValueAt(r, fields[i]);
        Dest.AppendRecord(row);
    }
    // Appending leaves the cursor on the last row, while the form has to start from the first.
    Dest.First();
}

// ---- types

QString ReportTypeExt(TReportTypes Type)
{
    // The extension is the last part of the names GetReportFileName builds. A type without files
    // gives an empty string.
    switch (Type) {
    case rtQR: return QStringLiteral(".qrsa");
    case rtFR: return QStringLiteral(".FR3");
    case rtXLS: return QStringLiteral(".XLS");
    case rtQRTMPL: return QStringLiteral(".dfm");
    default: return {};
    }
}

// Expects the dot in Ext and ignores case, so ".fr3" gives rtFR. The template type is not tried:
// ".dfm" gives rtNone, because a template is not a variant.
TReportTypes ReportTypeFromExt(const QString& Ext)
{
    for (TReportTypes t : {rtQR, rtFR, rtXLS})
        if (Ext.compare(ReportTypeExt(t), Qt::CaseInsensitive) == 0) return t;
    return rtNone;
}

// A chooser node carries its type as this image number, and ReportTypeFromImage turns it back. The
// two switches must be changed together.
int ReportTypeImage(TReportTypes Type)
{
    switch (Type) {
    case rtQR: return 0;
    case rtFR: return 6;
    case rtXLS: return 7;
    default: return -1;
    }
}

TReportTypes ReportTypeFromImage(int Image)
{
    switch (Image) {
    case 0: return rtQR;
    case 6: return rtFR;
    case 7: return rtXLS;
    default: return rtNone;
    }
}

// The prefix counts only with its colon and space and in capitals: "FR: Март" gives rtFR, "fr:
// Март" gives rtNone.
TReportTypes GetReportTypeFromCaption(const QString& Caption)
{
    if (Caption.startsWith(QLatin1String("QR: "))) return rtQR;
    if (Caption.startsWith(QLatin1String("FR: "))) return rtFR;
    if (Caption.startsWith(QLatin1String("XLS: "))) return rtXLS;
    return rtNone;
}

// Must know the same prefixes as GetReportTypeFromCaption. The lengths cut include the space: 4
// for "QR: " and "FR: ", 5 for "XLS: ".
QString StripReportTypePrefix(const QString& Caption)
{
    if (Caption.startsWith(QLatin1String("QR: ")) || Caption.startsWith(QLatin1String("FR: "))) return Caption.mid(4);
    if (Caption.startsWith(QLatin1String("XLS: "))) return Caption.mid(5);
    return Caption;
}

// ---- registries

void SetRepoChooserFactory(TRepoChooserFactory Factory) { ChooserFactory() = std::move(Factory); }
// A second registration for the same type replaces the first. An empty engine counts as not
// registered in runEngine.
void RegisterRepoEngine(TReportTypes Type, TRepoEngine Engine) { Engines()[int(Type)] = std::move(Engine); }
void SetRepoFormTemplateReader(TRepoFormTemplateReader Reader) { TemplateReader() = std::move(Reader); }
void SetRepoQRConverter(TRepoQRConverter Converter) { QRConverter() = std::move(Converter); }
void SetRepoExportFileDialog(std::function<QString(const QString&)> Dialog) { ExportDialog() = std::move(Dialog); }
std::function<void(const QString&)>& ShowPreviewSlot()
{
    static std::function<void(const QString&)> f;
    return f;
}
void SetRepoShowPreviewForm(std::function<void(const QString&)> Show) { ShowPreviewSlot() = std::move(Show); }
// An empty name passes the extension check and reaches the preview form as it is. A name with an
// unknown extension is refused before the slot is looked at.
void RepoShowPreviewForm(const QString& FileName)
{
    const QString ext = QFileInfo(FileName).suffix().toLower();
    if (!FileName.isEmpty() && ext != u"qrp" && ext != u"fp3" && ext != u"frp") throw Exception(QStringLiteral("Неизвестный тип отчета"));
    if (!ShowPreviewSlot()) throw Exception(QStringLiteral("Предварительный просмотр недоступен"));
    ShowPreviewSlot()(FileName);
}
void SetRepoNewXlsNameDialog(std::function<QString()> Dialog) { XlsNameDialog() = std::move(Dialog); }

void RegisterQRFormClass(const TQRFormClassInfo& Info)
{
    // A class known under the same name, in any case, is overwritten in place, so pointers handed
    // out by FindQRFormClass then show the new data.
    for (auto& c : FormClasses())
        if (c.ClassName.compare(Info.ClassName, Qt::CaseInsensitive) == 0) {
            c = Info;
            return;
        }
    FormClasses().push_back(Info);
}

// The pointer leads into the registry's vector. Registering a new class may move the elements, so
// it must not be kept across registrations.
const TQRFormClassInfo* FindQRFormClass(const QString& ClassName)
{
    for (const auto& c : FormClasses())
        if (c.ClassName.compare(ClassName, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}


// Null means there is no data module or no connection. The manager then works with the disk folder
// only.
IDBFilesInterface* DefaultRepoFiles()
{
    TDM* dm = DM();
    return dm && dm->Connected() ? &dm->Files() : nullptr;
}

// ---- the chooser's model

void TRepoChooser::ClearNodes()
{
    m_nodes.clear();
    // The selection is an index into the list just emptied, so it has to go as well.
    m_selected = -1;
}

int TRepoChooser::AddNode(const TRepoVariantNode& Node)
{
    // The list stays sorted by text without regard to case, and an equal text goes after those
    // already there. Same-named variants thus keep the order in which they were added: FR, XLS,
    // then QR.
    auto it = std::upper_bound(m_nodes.begin(), m_nodes.end(), Node, [](const TRepoVariantNode& a, const TRepoVariantNode& b) {
        return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
    });
    const int index = int(it - m_nodes.begin());
    m_nodes.insert(it, Node);
    // Keeps the selection on the same node: with "А" and "В" in the list and "В" selected at 1,
    // adding "Б" at 1 moves the selection to 2.
    if (m_selected >= index) ++m_selected;
    return index;
}

void TRepoChooser::RemoveNode(int Index)
{
    if (Index < 0 || Index >= NodeCount()) return;
    m_nodes.erase(m_nodes.begin() + Index);
    // Removing the selected node leaves nothing selected. Removing one above it shifts the index
    // down, so the selection stays on its node.
    if (m_selected == Index) m_selected = -1;
    else if (m_selected > Index) --m_selected;
}

void TRepoChooser::SetPrinters(const QStringList& Printers)
{
    m_printers = Printers;
    // The first printer is taken at once, and -1 is left only for an empty list.
    m_printerIndex = m_printers.isEmpty() ? -1 : 0;
}

// The default QR variant comes from the registered form class, not from a file, so deletion must
// recognise it. The text is compared exactly.
bool TRepoChooser::SelectedIsDefaultQR() const
{
    const TRepoVariantNode* n = SelectedNode();
    return n && n->Type() == rtQR && n->Text == QRDefaultVariantName();
}

// Returns the text to show. An empty string means the variant is deleted or the user declined, and
// IsError separates a failure from a mere refusal. Without Confirm nothing is asked.
QString TRepoChooser::DeleteSelected(const std::function<bool(const QString&)>& Confirm, bool* IsError)
{
    if (IsError) *IsError = false;
    const TRepoVariantNode* n = SelectedNode();
    if (!n) return QStringLiteral("Не выбран вариант, который нужно удалить");
    if (SelectedIsDefaultQR()) return QStringLiteral("Нельзя удалить вариант QuickReport по умолчанию");
    if (Confirm && !Confirm(QStringLiteral("Удалить данный вариант?"))) return {};
    const int index = m_selected;
    if (n->InCatalogue) {
        IDBFilesInterface* files = m_manager->CatalogueFiles();
        if (!files) {
            if (IsError) *IsError = true;
            return QStringLiteral("Файловая система базы недоступна");
        }
        // A catalogue error reaches the caller and the node stays.
        files->DBFileDelete(m_manager->GetReportFileName(n->Type(), n->Text, true, true));
    } else {
        const QString name = m_manager->GetReportFileName(n->Type(), n->Text, true, false);
        QFile f(name);
        // A file that is already gone counts as deleted, and its node is removed as well.
        if (f.exists() && !f.remove()) {
            if (IsError) *IsError = true;
            return QStringLiteral("Не удалось удалить файл %1: %2").arg(name, f.errorString());
        }
    }
    // Comes last, because n points into the node list and is invalid once the list is erased from.
    RemoveNode(index);
    return {};
}

// Returns an empty string on success and a message otherwise. IsError is set only when the copying
// itself failed, not when the name was refused.
QString TRepoChooser::CopySelected(const QString& NewName, bool* IsError)
{
    if (IsError) *IsError = false;
    const TRepoVariantNode* sel = SelectedNode();
    if (!sel) return QStringLiteral("Не выбран вариант, который нужно клонировать");
    const TRepoVariantNode n = *sel;
    if (NewName.isEmpty()) return QStringLiteral("Не указано имя варианта");
    // A name that would need correcting is refused rather than changed, so the variant never
    // appears under a name the user did not type.
    if (MakeValidFileName(NewName) != NewName) return QStringLiteral("Недопустимые символы в имени файла");
    // This name is reserved: SelectedIsDefaultQR would take such a copy for the built-in variant
    // and never let it be deleted.
    if (n.Type() == rtQR && NewName == QRDefaultVariantName()) return QStringLiteral("Недопустимое имя отчета QR (по умолчанию)");
    IDBFilesInterface* files = m_manager->CatalogueFiles();
    const bool db = files != nullptr;
    const QString source = m_manager->GetReportFileName(n.Type(), n.Text, true, db && n.InCatalogue);
    // With a catalogue the copy goes there even when the source lies on disk, so source and target
    // may be in different places.
    const QString target = m_manager->GetReportFileName(n.Type(), NewName, true, db);
    // The name holds the extension, so the same variant name under another report type is no
    // clash.
    if (db && files->DBFileExists(target)) return QStringLiteral("Вариант с таким именем уже существует во внутренней файловой системе базы");
    if (!db && QFileInfo::exists(target)) return QStringLiteral("Вариант с таким именем существует");
    try {
        if (!db) {
            if (!QFile::copy(source, target)) throw EFCreateError(QStringLiteral("Не удалось скопировать %1 в %2").arg(source, target));
        } else if (NeedsFolderCheck(source)) {
            files->DBFileFromFile(target, source, ptZLib);
        } else {
            files->DBFileCopy(source, target, false);
        }
    } catch (const Exception& e) {
        if (IsError) *IsError = true;
        return e.Message();
    }
    TRepoVariantNode added;
    added.Text = NewName;
    added.ImageIndex = n.ImageIndex;
    added.InCatalogue = db;
    SetSelected(AddNode(added));
    return {};
}

// ---- the manager

TRepoManager::TRepoManager(QObject* Owner) : QObject(Owner) {}

TRepoManager::~TRepoManager() = default;

// Files set on the manager win over those of the data module.
IDBFilesInterface* TRepoManager::CatalogueFiles() const { return Files ? Files : DefaultRepoFiles(); }

QString TRepoManager::ReportsIniName() { return GetAppDataFolder() + QStringLiteral("reports.ini"); }

void TRepoManager::hint(TRepoHintKind Kind, const QString& Message, const QString& Header, int Seconds)
{
    if (OnHint) {
        // The handler takes the header before the message, the reverse of this method's own order.
        OnHint(Kind, Header, Message, Seconds);
        return;
    }
    if (Kind == TRepoHintKind::Error) CreateHintE(Message, Header, Seconds);
    else CreateHintW(Message, Header, Seconds);
}

// Each TVarListObject is duplicated, so later changes to the caller's values do not reach the
// manager. Objects of any other class are dropped and only their line is kept.
void TRepoManager::SetVarList(const TStrings& Lines)
{
    m_vars.Clear();
    for (int i = 0; i < Lines.Count(); ++i) {
        TObject* o = Lines.GetObject(i);
        TObject* copy = nullptr;
        if (auto* v = dynamic_cast<TVarListObject*>(o)) copy = new TVarListObject(v->Value);
        m_vars.AddObject(Lines.Get(i), copy);
    }
}

void TRepoManager::SetVariable(const QString& Name, const Variant& Value)
{
    int i = m_vars.IndexOfName(Name);
    // The value itself lives in the line's object. The text after "=" is only a blank, so readers
    // must look at the object.
    if (i < 0) i = m_vars.Add(Name + QStringLiteral("= "));
    auto* v = dynamic_cast<TVarListObject*>(m_vars.GetObject(i));
    if (!v) {
        v = new TVarListObject();
        m_vars.PutObject(i, v);
    }
    v->Value = Value;
}

// The same dataset added twice gives its first index again. Only the pointer is kept, so the
// dataset must live until the run is over.
int TRepoManager::AddDataset(TDataSet* DS)
{
    for (size_t i = 0; i < m_advDatasets.size(); ++i)
        if (m_advDatasets[i] == DS) return int(i);
    m_advDatasets.push_back(DS);
    return int(m_advDatasets.size()) - 1;
}

// For the group "Счет", no AdvancedName and the variant "Март", rtFR gives "Счет[Март].FR3". An
// empty CurrName means the current variant. A template has no variant part and gives "Счет.dfm".
QString TRepoManager::GetReportFileName(TReportTypes ReportType, const QString& CurrName, bool WithPaths, bool DBFile) const
{
    QString r;
    if (WithPaths) {
        if (DBFile) {
            r = QString::fromLatin1(LayoutCatalogueFolder());
        } else {
            r = LayoutFolder();
            // Asking for a disk name with its path also creates the folder, so callers can write
            // there at once.
            QDir().mkpath(r);
        }
    }
    // Printed forms built by a class are filed under the class name, so different groups using one
    // class share their QR variants.
    r += ReportType == rtQR && !QRFormClass.isEmpty() ? QRFormClass : GroupName;
    r += AdvancedName;
    if (ReportType != rtQRTMPL) r += u'[' + (CurrName.isEmpty() ? CurrentReportName : CurrName) + u']';
    return r + ReportTypeExt(ReportType);
}

QString TRepoManager::DisplayCaption() const
{
    if (!Caption.trimmed().isEmpty()) return Caption;
    // A group named by a window class keeps that name in its files, but the
    // user sees the window's title.
    static const QRegularExpression className(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // Only a group made of Latin letters, digits and "_" is taken for a class name, so "Счет" is
    // shown as it is even when the window has a title.
    if (parent() && className.match(GroupName.trimmed()).hasMatch()) {
        const QString title = parent()->property("windowTitle").toString().trimmed();
        if (!title.isEmpty()) return title;
    }
    return GroupName;
}

// For the caption "Счет: 1" and the variant "Март", ".pdf" gives "Счет_ 1 [Март].pdf". Ext is
// added after the replacement and goes in unchanged.
QString TRepoManager::SuggestedExportName(const QString& Ext) const
{
    QString name = DisplayCaption().trimmed();
    if (!CurrentReportName.trimmed().isEmpty()) name += QStringLiteral(" [") + CurrentReportName.trimmed() + u']';
    static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(bad, QStringLiteral("_"));
    return name + Ext;
}

// Takes a full name apart into type, group and variant: "D:\x\Счет[Март].XLS" gives rtXLS, "Счет"
// and "Март". Both kinds of slash are accepted.
void TRepoManager::SetReportFileName(const QString& FName)
{
    const int dot = int(FName.lastIndexOf(u'.'));
    CurrentReportType = ReportTypeFromExt(dot >= 0 ? FName.mid(dot) : QString());
    QString name = FName;
    const int slash = int(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')));
    if (slash >= 0) name = name.mid(slash + 1);
    const int open = int(name.indexOf(u'['));
    if (open < 0) {
        GroupName = name;
        CurrentReportName.clear();
        return;
    }
    GroupName = name.left(open);
    const int close = int(name.indexOf(u']', open + 1));
    CurrentReportName = close < 0 ? name.mid(open + 1) : name.mid(open + 1, close - open - 1);
}

// Active only between the start and the end of Execute. Ignoring the event keeps the window open,
// and returning true stops the window from handling it.
bool TRepoManager::eventFilter(QObject* Watched, QEvent* Event)
{
    if (m_inExecute && Event->type() == QEvent::Close && Watched == parent()) {
        Event->ignore();
        hint(TRepoHintKind::Warning, QStringLiteral("Идет работа диспетчера печати! Завершите его работу!"),
             QStringLiteral("Нельзя закрыть форму!"), 5);
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

void TRepoManager::fillVariants(TRepoChooser& C)
{
    struct TName {
        QString Name;
        bool InCatalogue;
    };
    std::vector<TName> names;
    // Templates are left out, as their names hold no variant. The order decides which of several
    // same-named nodes stands first.
    const TReportTypes order[] = {rtFR, rtXLS, rtQR};
    if (IDBFilesInterface* files = CatalogueFiles()) {
        for (TReportTypes t : order) {
            // The catalogue keeps names in their canonical form, a character no
            // file name allows as "_" (the group "?" of the payments by day is
            // kept as "_"): the variants are listed by that form, "_" then
            // matching any one character, so only names of the group itself count.
            const QChar any(0xE000);  // the variant's "*", kept apart from the name's check
            const QString mask = DBFileCheckName(QString::fromLatin1(LayoutCatalogueFolder()) + GetReportFileName(t, QString(any), false))
                                     .replace(any, u'*');
            // Holds the folder and the group up to and including "[". For a group kept as "A_" the
            // mask also finds "AB[x].FR3", and this literal prefix rejects it.
            const QString group = mask.left(mask.lastIndexOf(u'[') + 1);
            QStringList list;
            files->DBFileList(mask, list);
            for (const QString& n : list)
                if (n.startsWith(group, Qt::CaseInsensitive)) names.push_back({DBFileExtractFileName(n), true});
        }
    }
    QStringList masks;
    for (TReportTypes t : order) masks << GetReportFileName(t, QStringLiteral("*"), false);
    QStringList disk;
    // The disk folder is read even when the catalogue is available, so one variant may be listed
    // twice, the nodes differing in InCatalogue.
    GetFileListSimple(LayoutFolder(), &disk, masks.join(u';'), 0, true, false, false, false);
    for (const QString& n : disk) names.push_back({QFileInfo(n).fileName(), false});

    C.ClearNodes();
    for (const TName& n : names) {
        const QString variant = VariantOfName(n.Name);
        // A name with nothing between the brackets cannot be addressed as a variant: an empty name
        // means the current one.
        if (variant.isEmpty()) continue;
        const int dot = int(n.Name.lastIndexOf(u'.'));
        TRepoVariantNode node;
        node.Text = variant;
        node.ImageIndex = ReportTypeImage(ReportTypeFromExt(n.Name.mid(dot).toUpper()));
        node.InCatalogue = n.InCatalogue;
        C.AddNode(node);
    }
    // A registered form class can print without any saved file, so its built-in variant is added
    // by hand.
    if (!QRFormClass.isEmpty()) {
        TRepoVariantNode node;
        node.Text = QRDefaultVariantName();
        node.ImageIndex = ReportTypeImage(rtQR);
        C.AddNode(node);
    }
    // A first guess by name alone, with the first node as the last resort. Execute refines it by
    // type once "reports.ini" has been read.
    C.SetSelected(-1);
    if (!CurrentReportName.isEmpty())
        for (int i = 0; i < C.NodeCount(); ++i)
            if (C.Node(i).Text == CurrentReportName) {
                C.SetSelected(i);
                break;
            }
    if (C.Selected() < 0 && C.NodeCount() > 0) C.SetSelected(0);
}

// RepoButton 1 to 5 runs one action without showing the chooser, and any other value shows it.
// Refusals and exceptions of type Exception end as hints, not as errors thrown to the caller.
void TRepoManager::Execute(int RepoButton)
{
    // 1-3: refusals.
    if (m_inExecute) {
        hint(TRepoHintKind::Error, QStringLiteral("Модуль печати в данный момент уже выполняется!"));
        return;
    }
    if (!ReportPrintEnabled()) {
        hint(TRepoHintKind::Error, QStringLiteral("Модули печати отключены!"));
        return;
    }
    // The window's class name becomes the group and stays in GroupName, so later runs use the same
    // files and ini keys.
    if (GroupName.trimmed().isEmpty() && parent()) GroupName = QString::fromLatin1(parent()->metaObject()->className());
    if (GroupName.trimmed().isEmpty()) {
        hint(TRepoHintKind::Error, QStringLiteral("Не указано имя отчета"));
        return;
    }
    // 4: the owner window cannot close while the manager runs.
    m_inExecute = true;
    QPointer<QObject> owner = parent();
    if (owner) owner->installEventFilter(this);
    // Runs on each way out, including the returns inside the loop. It stands outside the try, so
    // the error hint of the catch is still shown with closing blocked.
    const auto restore = qScopeGuard([this, owner] {
        m_chooser.reset();
        if (owner) owner->removeEventFilter(this);
        m_inExecute = false;
    });
    try {
        // 5-6: the chooser and the variants.
        m_chooser = ChooserFactory() ? ChooserFactory()(this) : std::make_unique<TNoChooser>(this);
        TRepoChooser& C = *m_chooser;
        C.SetCaption(DisplayCaption());
        // The default printer comes first, so index 0 below is the fallback when the remembered
        // printer no longer exists.
        QStringList printers{QRDefaultPrinterName()};
        if (IQRPrintOutput* out = QRPrintOutput()) printers << out->PrinterNames();
        C.SetPrinters(printers);
        fillVariants(C);

        // 7: "reports.ini".
        TIniFile ini(ReportsIniName());
        // A name or type set by the caller wins, and "reports.ini" only fills what is missing.
        if (CurrentReportName.isEmpty()) CurrentReportName = ini.ReadString(kCurrent, GroupName, QStringLiteral("По умолчанию"));
        if (CurrentReportType == rtNone) CurrentReportType = ReportTypeFromExt(ini.ReadString(kCurrent, GroupName + QStringLiteral(".ext"), QString()));
        C.SetCopies(ini.ReadInteger(kCurrent, GroupName + QStringLiteral("_count"), 1));
        for (int i = 0; i < C.NodeCount(); ++i)
            if (C.Node(i).Text == CurrentReportName && C.Node(i).ImageIndex == ReportTypeImage(CurrentReportType)) {
                C.SetSelected(i);
                break;
            }
        const QString printer = !PrinterName.isEmpty() ? PrinterName
                                                       : ini.ReadString(kCurrent, GroupName + QStringLiteral("_printer"), QRDefaultPrinterName());
        const int pi = int(C.Printers().indexOf(printer));
        C.SetPrinterIndex(pi >= 0 ? pi : 0);

        int result = 0;
        // Goes round again only when the chooser was shown and the choice could not be used. The
        // fixed modes leave after a single pass.
        for (;;) {
            // 8: the mode or the user's choice.
            switch (RepoButton) {
            case 1: result = 201; break;
            case 2: result = 202; break;
            case 3: result = 200; break;
            case 4: result = 2; break;
            case 5: result = 203; break;
            default:
                QCoreApplication::processEvents();
                result = C.ShowModal();
                break;
            }
            const bool shown = RepoButton < 1 || RepoButton > 5;
            // 9
            if (!((result >= 200 && result <= 203) || result == 210 || (result >= 250 && result <= 252))) return;
            // 10: remember the choice.
            try {
                if (const TRepoVariantNode* n = C.SelectedNode()) {
                    ini.WriteString(kCurrent, GroupName, n->Text);
                    ini.WriteString(kCurrent, GroupName + QStringLiteral(".ext"), ReportTypeExt(n->Type()));
                }
                ini.WriteInteger(kCurrent, GroupName + QStringLiteral("_count"), C.Copies());
                ini.WriteString(kCurrent, GroupName + QStringLiteral("_printer"), C.PrinterText());
            } catch (const std::exception& e) {
                hint(TRepoHintKind::Error, QStringLiteral("Не удалось записать reports.ini: ") + QString::fromUtf8(e.what()));
            }
            const bool isNew = result >= 250 && result <= 252;
            // 11
            if (!isNew)
                if (const TRepoVariantNode* n = C.SelectedNode()) {
                    CurrentReportName = n->Text;
                    CurrentReportType = n->Type();
                }
            // 12
            if ((CurrentReportName.isEmpty() && isNew) || (result == 200 && C.NodeCount() == 0)) {
                // For a new Excel report the name comes from the dialog. No dialog or an empty
                // answer leaves it empty, and the next check refuses it.
                if (result == 251) CurrentReportName = XlsNameDialog() ? XlsNameDialog()() : QString();
                else CurrentReportName = QStringLiteral("По умолчанию");
            }
            // 13
            if (CurrentReportName.isEmpty()) {
                hint(TRepoHintKind::Warning, QStringLiteral("Не выбран вариант отчета"));
                if (shown) continue;
                return;
            }
            // 14
            if (C.NodeCount() == 0 && result != 252) {
                hint(TRepoHintKind::Warning, QStringLiteral("Нет вариантов печатных форм"));
                if (shown) continue;
                return;
            }
            break;
        }

        TRepoEngineRun run;
        run.Result = result;
        if (const TRepoVariantNode* n = C.SelectedNode()) {
            run.HasNode = true;
            // The node is copied by value, because runEngine may free the chooser before the
            // engine reads it.
            run.Node = *n;
        }
        run.CatalogueAvailable = CatalogueFiles() != nullptr;
        run.PrinterText = C.PrinterText();
        run.PrinterIndex = C.PrinterIndex();
        run.Copies = C.Copies();
        run.InOnePaper = C.InOnePaper();
        // The ini object lives on this stack frame, so an engine may use the pointer only until it
        // returns.
        run.ReportsIni = &ini;
        runEngine(run);
    } catch (const Exception& e) {
        // 18
        hint(TRepoHintKind::Error, QStringLiteral("Ошибка: ") + e.Message());
    }
}

// Turns the result and the type of the chosen node into an engine and decides whether its file is
// in the catalogue. The order of the branches matters, as a missing node fits several of them.
void TRepoManager::runEngine(const TRepoEngineRun& In)
{
    TRepoEngineRun run = In;
    const int r = run.Result;
    const TReportTypes nodeType = run.HasNode ? run.Node.Type() : rtNone;
    // 15: export serves FastReport, Excel and printed forms.
    if (r == 203 && run.HasNode && nodeType != rtFR && nodeType != rtXLS && nodeType != rtQR) {
        hint(TRepoHintKind::Warning, QStringLiteral("Функция не предусмотрена для данного вида отчетов (только FastReport)"));
        return;
    }
    // 16: the engine.
    TReportTypes engine = rtNone;
    // Without a node, the actions 200 to 203 fall to FastReport. A new template goes to the
    // catalogue whenever there is one, wherever the selected node is stored.
    if (r == 252 || (r >= 200 && r <= 203 && (!run.HasNode || nodeType == rtFR))) {
        engine = rtFR;
        run.DBFile = run.CatalogueAvailable && (r == 252 || !run.HasNode || run.Node.InCatalogue);
    } else if (run.CatalogueAvailable && (r == 200 || r == 251) && (!run.HasNode || (nodeType == rtXLS && run.Node.InCatalogue))) {
        hint(TRepoHintKind::Warning,
             QStringLiteral("Предполагается редактирование XLS-файла в базе данных, но это невозможно, так как редактирование "
                            "производится внешними редакторами, ассоциированными с XLS-файлами (Excel,OpenOffice,LibreOffice и др.).\r"
                            "Необходимо извлечь файл из базы, отредактировать и поместить обратно"));
        return;
    } else if (r == 251 || (r >= 200 && r <= 203 && nodeType == rtXLS)) {
        engine = rtXLS;
        run.DBFile = run.CatalogueAvailable && (!run.HasNode || run.Node.InCatalogue);
    } else if (r == 250 || (((r >= 200 && r <= 203) || r == 210) && nodeType == rtQR)) {
        engine = rtQR;
        run.DBFile = run.CatalogueAvailable && (r == 250 || !run.HasNode || run.Node.InCatalogue);
    }
    if (engine == rtNone) return;

    // 17: the datasets keep their controls still during the run.
    if (DataSet) DataSet->DisableControls();
    if (SubDataSet) SubDataSet->DisableControls();
    // The guard reads both pointers again on exit, so an engine must not replace DataSet or
    // SubDataSet during the run, or disabling and enabling would fall on different datasets.
    const auto enable = qScopeGuard([this] {
        if (DataSet) DataSet->EnableControls();
        if (SubDataSet) SubDataSet->EnableControls();
    });
    auto it = Engines().find(int(engine));
    // A registered engine for printed forms goes before the built-in one, which needs no
    // registration.
    if (it != Engines().end() && it->second) {
        // FastReport takes the count and frees the chooser before it starts.
        if (engine == rtFR) m_chooser.reset();
        it->second(*this, run);
        return;
    }
    if (engine == rtQR) {
        runPrintedForm(run);
        return;
    }
    // Caught in Execute and shown there after "Ошибка: ".
    throw Exception(engine == rtFR ? QStringLiteral("отчеты FastReport не подключены к программе")
                                   : QStringLiteral("отчеты Excel не подключены к программе"));
}

// Builds the form from a registered class, from a template or blank, gives it its data, and lets
// TRepoEdit do the editing, printing or export. The form lives only for this call.
void TRepoManager::runPrintedForm(const TRepoEngineRun& Run)
{
    IDBFilesInterface* files = CatalogueFiles();
    const QString templ = GetReportFileName(rtQR, QString(), true, Run.DBFile);
    (void)templ;
    // 1: the report component.
    std::unique_ptr<TQRForm> form;
    const TQRFormClassInfo* cls = nullptr;
    bool fromTemplate = false;
    if (!QRFormClass.isEmpty()) {
        cls = FindQRFormClass(QRFormClass);
        // A class that is named but not registered is an error. There is no falling back to a
        // template, which would print a different form.
        if (!cls) throw Exception(QStringLiteral("печатная форма %1 не зарегистрирована").arg(QRFormClass));
        form = std::make_unique<TQRForm>();
    } else {
        const QString dfm = GetReportFileName(rtQRTMPL, QString(), true, Run.DBFile);
        QByteArray text;
        bool have = false;
        if (Run.DBFile && files) {
            if (files->DBFileExists(dfm)) {
                files->DBFileToStream(dfm, text);
                have = true;
            }
        } else if (QFileInfo(dfm).isFile()) {
            QFile f(dfm);
            if (f.open(QIODevice::ReadOnly)) {
                text = f.readAll();
                have = true;
            }
        }
        // A missing template, no reader or a reader that returns nothing all lead to the blank
        // form below.
        if (have && TemplateReader()) {
            form = TemplateReader()(text, dfm);
            fromTemplate = form != nullptr;
        }
        if (!form) form = std::make_unique<TQRForm>();
    }
    if (!fromTemplate && !cls) form->Report()->Name = QStringLiteral("QuickRep");

    // 3: the printed-form component.
    TRepoEdit edit(form.get());
    // 2: the snapshot "frds" of the master data.
    TClientDataSet frds;
    frds.Name = QStringLiteral("frds");
    // A class supplies its data in Build, and a template with QRFormClassReplaceDataset set keeps
    // its own. In the other cases the report is bound to the snapshot by the name "frds".
    if (!cls && !(fromTemplate && QRFormClassReplaceDataset)) {
        if (DataSet) SnapshotRepoMaster(frds, DataSet);
        form->Report()->DataSet = frds.Name;
        // Without a DataSet there is no master, but the empty "frds" stays in the list, so the
        // name the report refers to is still there.
        edit.Master = DataSet ? &frds : nullptr;
        edit.DataSets.push_back(&frds);
        if (SubDataSet) edit.DataSets.push_back(SubDataSet);
        for (TDataSet* ds : m_advDatasets) edit.DataSets.push_back(ds);
    }
    // Comes after the data is set up and before the Loaded check, so a class can still fill the
    // form and the component.
    if (cls && cls->Build) cls->Build(*form, *this, edit);
    if (!edit.Loaded()) return;
    m_printedForm = form.get();
    // The pointer would outlive the local form, so it is cleared on each way out.
    const auto forget = qScopeGuard([this] { m_printedForm = nullptr; });

    // 4: its settings and the run.
    edit.OnNeedData = [this](TRepoEdit*) {
        if (OnNeedData) OnNeedData(this);
    };
    edit.AfterReport = [this](TRepoEdit*) {
        if (AfterReport) AfterReport(this);
    };
    edit.AfterPrint = [this](TRepoEdit*) {
        if (AfterPrint) AfterPrint(this);
    };
    if (OnHint)
        edit.OnNotice = [this](const QString& Header, const QString& Message) { OnHint(TRepoHintKind::Error, Header, Message, -1); };
    // Must give the same stem as GetReportFileName does for rtQR, or the variants listed by the
    // chooser would not be found.
    edit.ReportName = (cls ? QRFormClass : GroupName) + AdvancedName;
    edit.Title = DisplayCaption();
    edit.VarList = &m_vars;
    edit.Files = files;
    // The same rule as for DBFile in runEngine's printed-form branch. Both must be changed
    // together.
    edit.IsDBFile = Run.CatalogueAvailable && (Run.Result == 250 || !Run.HasNode || Run.Node.InCatalogue);
    // A new form starts from the built-in variant, not from the one selected.
    edit.CurrVariant = Run.Result == 250 ? QRDefaultVariantName() : CurrentReportName;
    edit.CurrPrinterIndex = Run.PrinterIndex;
    edit.CurrPrinterName = Run.PrinterText;
    // A count set on the manager wins over the chooser's, and 0 means not set.
    edit.CurrCount = Copies != 0 ? Copies : Run.Copies;
    edit.CurrInOnePaper = Run.InOnePaper ? 1 : 0;
    // Turns the result back into the numbering of Execute's modes: 201, 202, 200 and 203 become 1,
    // 2, 3 and 5. Conversion has its own 10.
    switch (Run.Result) {
    case 200:
    case 250: edit.RepoButton = 3; break;
    case 201: edit.RepoButton = 1; break;
    case 202: edit.RepoButton = 2; break;
    case 203: edit.RepoButton = 5; break;
    case 210: edit.RepoButton = 10; break;
    default: return;
    }
    // Checked before the run, so the user gets a warning instead of a report prepared for nothing.
    if (edit.RepoButton == 3 && !QREditor()) {
        hint(TRepoHintKind::Warning, QStringLiteral("Редактор печатных форм не подключен к программе"));
        return;
    }
    if (Run.Result == 203) {
        // A name set beforehand skips the dialog, which lets the export run unattended. A
        // cancelled dialog leaves the name empty and ends the run quietly.
        if (ExportFileName.isEmpty() && ExportDialog())
            ExportFileName = ExportDialog()(SuggestedExportName(QStringLiteral(".pdf")));
        if (ExportFileName.isEmpty()) return;
        edit.ExportFileName = ExportFileName;
    }
    edit.DoReportWTDialog(false);
    // The conversion: the variant restored and its data prepared are handed
    // to the converter of the FastReport library.
    if (Run.Result == 210) {
        if (QRConverter()) QRConverter()(*this, edit);
        else hint(TRepoHintKind::Warning, QStringLiteral("Конвертирование в FastReport не подключено к программе"));
    }
}
