#include "core/gui/ProgramLocale.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// The file list of a dialog as the program says it: the columns Qt fills from
// the machine's locale (size, kind of a folder, date) in the program's.
class TFileListTexts : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (Role != Qt::DisplayRole || !files || Index.column() < 1 || Index.column() > 3)
            return QIdentityProxyModel::data(Index, Role);
        const QModelIndex source = mapToSource(Index);
        const QFileInfo info = files->fileInfo(source);
        switch (Index.column()) {
        case 1:
            return info.isDir() ? QIdentityProxyModel::data(Index, Role) : QVariant(FileSizeText(info.size()));
        case 2:
            if (info.isDir())
                return info.isRoot() ? QStringLiteral("Диск") : QStringLiteral("Папка");
            return QIdentityProxyModel::data(Index, Role);
        default: {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? QLocale().toString(modified, QStringLiteral("dd.MM.yyyy hh:mm")) : QString();
        }
        }
    }
};

// The date column as wide as a date and a time, read whole (once the dialog
// has laid out its list as it last stood).
void fitDateColumn(QFileDialog* Dialog)
{
    auto* view = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || view->header()->count() < 4) return;
    const int date = view->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 24;
    if (view->header()->sectionSize(3) < date) view->header()->resizeSection(3, date);
}

// Gives every file dialog those texts before it first shows.
class TFileDialogWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Polish)
            if (auto* d = qobject_cast<QFileDialog*>(Watched))
                RussianFileDialogTexts(d);
        if (Event->type() == QEvent::Show)
            if (auto* d = qobject_cast<QFileDialog*>(Watched))
                fitDateColumn(d);
        return false;
    }
};

}  // namespace

QString FileSizeText(qint64 Bytes)
{
    static const char* const kUnits[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
    double value = double(Bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    QString number = unit == 0 ? QLocale().toString(Bytes) : QLocale().toString(value, 'f', 2);
    if (unit > 0) {
        // "1,50" as "1,5", "2,00" as "2".
        const QChar point = QLocale().decimalPoint().at(0);
        while (number.endsWith(u'0')) number.chop(1);
        if (number.endsWith(point)) number.chop(1);
    }
    return number + u' ' + QString::fromUtf8(kUnits[unit]);
}

void ShowAsMoney(QDoubleSpinBox* Box)
{
    if (!Box) return;
    Box->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    Box->setDecimals(2);
    Box->setGroupSeparatorShown(true);
    Box->setAlignment(Box->alignment() | Qt::AlignRight);
}

void RussianFileDialogTexts(QFileDialog* Dialog)
{
    if (!Dialog)
        return;
    if (!Dialog->testOption(QFileDialog::DontUseNativeDialog))
        Dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    if (dynamic_cast<TFileListTexts*>(Dialog->proxyModel()))
        return;
    Dialog->setProxyModel(new TFileListTexts(Dialog));
}

void SetProgramLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The machine's own file dialog (a desktop's) would speak the machine's language.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    static TFileDialogWatch* watch = nullptr;
    if (!watch && qApp) {
        watch = new TFileDialogWatch(qApp);
        qApp->installEventFilter(watch);
    }
}
