/*
 * Appends sold rows to a tab-separated text file, one file per day. Each call works out the path
 * from the day, creates the folder, writes the column names if the file does not exist yet and
 * then adds the row. Both writes go through the same helper, which opens, locks, flushes and
 * releases the file each time, so no handle or state is kept between calls. Failures surface as
 * exceptions for the caller to handle.
 */
#include "cash/CashJournal.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <sys/file.h>

namespace {

// A TAB or line break inside a text would shift the columns.
QString field(QString S)
{
    // Replaced one for one, so the text keeps its length and a CR LF pair turns into two blanks.
    for (QChar& c : S)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return S;
}

void append(const QString& Path, const QByteArray& Bytes)
{
    // The QFile is local, so the file is closed on every way out, including the throws.
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Exception(QStringLiteral("Не удалось открыть журнал ") + Path + QStringLiteral(": ") + f.errorString());
    // Other programs may read the file meanwhile, not write it.
    if (::flock(f.handle(), LOCK_EX | LOCK_NB) != 0)
        throw Exception(QStringLiteral("Журнал занят другой программой: ") + Path);
    // The flush comes before the unlock, so Qt's buffer has been handed to the system by the time
    // another writer can take the lock. A short write counts as a failure too.
    const bool ok = f.write(Bytes) == Bytes.size() && f.flush();
    ::flock(f.handle(), LOCK_UN);
    if (!ok)
        throw Exception(QStringLiteral("Не удалось записать журнал ") + Path + QStringLiteral(": ") + f.errorString());
}

}  // namespace

QString DayJournalFileName(const QString& Folder, TDateTime Day)
{
    // A given Folder is used as it is; "journal1" is added only to the default data folder.
    const QString dir = Folder.isEmpty() ? QDir(GetAppDataFolder()).filePath(QStringLiteral("journal1")) : Folder;
    return QDir(dir).filePath(FormatDateTime(QStringLiteral("yyyy_mm_dd"), Day) + QStringLiteral(".txt"));
}

void WriteDayJournalLine(const TDayJournalLine& L, const QString& Folder, TDateTime Now)
{
    // Zero means the current moment. It is taken once and used for both the file name and the time
    // column, so a line written around midnight cannot land in another day's file.
    if (Now == 0)
        Now = ::Now();
    const QString path = DayJournalFileName(Folder, Now);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Exception(QStringLiteral("Не удалось создать папку журнала ") + QFileInfo(path).absolutePath());
    if (!QFile::exists(path)) {
        // These 18 names must stay in the same order as the 18 values below; a new column has to
        // be added to both lists.
        const QStringList header{QStringLiteral("regdt"), QStringLiteral("id_storage"), QStringLiteral("id_invoice"),
                                 QStringLiteral("num_doc"), QStringLiteral("discount_perc_inv"), QStringLiteral("id"),
                                 QStringLiteral("code"), QStringLiteral("amount"), QStringLiteral("amount_dnmr"),
                                 QStringLiteral("price"), QStringLiteral("Name"), QStringLiteral("discount_perc"),
                                 QStringLiteral("card"), QStringLiteral("seria"), QStringLiteral("id_inout_rows"),
                                 QStringLiteral("isout_invoice"), QStringLiteral("MARK"),
                                 QStringLiteral("discount_withsummary_inv")};
        append(path, (header.join(u'\t') + QStringLiteral("\r\n")).toUtf8());
    }
    // The line carries only the time, as the date is in the file name. Only the free texts (name,
    // series and mark) go through field(), since the other values are numbers and cannot hold a
    // TAB.
    const QStringList f{FormatDateTime(QStringLiteral("hh:nn:ss"), Now),
                        QString::number(L.Storage),
                        QString::number(L.Invoice),
                        QString::number(L.NumDoc),
                        znFloatToStr(L.DiscountPercInv),
                        QString::number(L.ID),
                        QString::number(L.Code),
                        QString::number(L.Amount),
                        QString::number(L.AmountDnmr),
                        CurrToStrDot(L.Price),
                        field(L.Name),
                        znFloatToStr(L.DiscountPerc),
                        QString::number(L.Card),
                        field(L.Seria),
                        QString::number(L.InoutRows),
                        L.IsOutInvoice ? QStringLiteral("1") : QStringLiteral("0"),
                        field(L.Mark),
                        znFloatToStr(L.DiscountWithSummaryInv)};
    append(path, (f.join(u'\t') + QStringLiteral("\r\n")).toUtf8());
}
