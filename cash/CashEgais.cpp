/*
 * Builds an XML cheque from a receipt's alcohol rows, posts it to the EGAIS transport module and
 * turns the reply into a result. The rows are checked and collected as bottles first, then the
 * shop's details are read from orgs, so nothing is posted until these checks have passed. The
 * reply is judged in a fixed order: refusal, unreadable document, module error, missing link or
 * sign. Failures, caught exceptions included, go through one lambda that sets the message and
 * clears the sign and the sent data.
 */
#include "cash/CashEgais.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/OutsideText.h"
#include "core/TextScan.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/LookupSql.h"
#include "marking/EgaisTransport.h"
#include "settings/MyDBIniFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace {

QString two(int V) { return QString::number(V).rightJustified(2, u'0'); }

// "DDMMYYHHNN".
QString chequeTime(TDateTime T)
{
    // Each part has two digits, the year being cut to its last two: day 5, month 3, year 24 at
    // 14:07 gives "0503241407".
    const QDateTime d = DateTimeToQDateTime(T);
    return two(d.date().day()) + two(d.date().month()) + two(d.date().year() % 100) + two(d.time().hour()) +
           two(d.time().minute());
}

// A folder or file that cannot be created is passed over without an error, so logging does not
// stop a cheque. An existing file of the same name is overwritten.
void writeLog(const QString& Folder, const QString& Name, const QByteArray& Data)
{
    QDir().mkpath(Folder);
    QFile f(QDir(Folder).filePath(Name));
    if (f.open(QIODevice::WriteOnly))
        f.write(Data);
}

}  // namespace

TEgaisChequeResult SendEgaisCheque(TFbDatabase* DB, TMyDBIniFile* Ini, TClientDataSet& Rows, bool IsReturn,
                                   const QString& Kassa, int64_t StorageID, const QString& Shift, int Number,
                                   TDateTime ChequeTime, const QString& EgaisUrl)
{
    TEgaisChequeResult r;
    // Returns a copy of r, so that a check can leave with "return fail(...)". ChequeXML and URL
    // are not cleared: a failure after the cheque was built still hands its text to the caller.
    const auto fail = [&r](const QString& Text) {
        r.Ok = false;
        r.ResultText = Text;
        r.Sign.clear();
        r.SentData.clear();
        return r;
    };
    if (StorageID == 0)
        return fail(QStringLiteral("Ошибка: не указан склад"));
    // Declared outside the first try because the reply is judged after it, in the second one.
    QByteArray reply;
    int status = 0;
    QString reason, location;
    try {
        TGoodsGroups groups(DB, Ini);
        TClientDataSet rows;
        // The clone has its own cursor, so walking the rows does not move the caller's current
        // row.
        rows.CloneCursor(&Rows, false, true);
        const auto f = [&rows](const char* Name) { return rows.FieldByName(QString::fromLatin1(Name)); };
        struct TBottle {
            QString Mark, Ean;
            double Price = 0, Litres = 0;
        };
        std::vector<TBottle> bottles;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const int64_t goods = f("ID_GOODS")->AsLargeInt();
            // Other goods are skipped before the checks, so a missing mark or a zero price in
            // their rows cannot refuse the cheque.
            if (!groups.IDGOODSInFilterEGAIS(goods))
                continue;
            const QString who = QStringLiteral("Ошибка: товар ") + QString::number(goods) + QStringLiteral(": ") + f("NAME")->AsString();
            TBottle b;
            b.Price = f("PRICE")->AsFloat();
            // Written as a negated "greater than" so that NaN is refused together with zero and
            // negative prices.
            if (!(b.Price > 0))
                return fail(who + QStringLiteral(" имеет некорректную цену"));
            const QString marks = f("MARKS_BARCODES")->AsString().trimmed();
            if (marks.isEmpty())
                return fail(who + QStringLiteral(" имеет пустой 2D-код"));
            const QString barcode = f("BARCODE")->AsString().trimmed();
            if (barcode.isEmpty())
                return fail(who + QStringLiteral(" имеет пустой штрихкод"));
            // One excise mark per bottle: the row's (first) scanned mark.
            b.Mark = marks.section(QRegularExpression(QStringLiteral("\r\n|\n")), 0, 0).trimmed();
            b.Ean = BarcodeAdd13(barcode);
            b.Litres = f("LITRES")->AsFloat();
            bottles.push_back(b);
        }
        if (bottles.empty())
            return fail(QStringLiteral("Ошибка: в чеке не обнаружено товаров для отчета в ЕГАИС"));
        const TLkParams id{{QStringLiteral("id"), Variant(StorageID)}};
        // Looked up by itself first, so that an unknown storage gets its own message and not the
        // one about an empty INN.
        if (LkInt64(LkValue(DB, nullptr, QStringLiteral("select ID from orgs where id = :id"), id)) == 0)
            return fail(QStringLiteral("Ошибка: склад с ID=") + QString::number(StorageID) + QStringLiteral(" не найден"));
        QStringList shop;
        // The order matters: the values land in shop[0] to shop[3] as inn, kpp, address, name and
        // are read by index below. The column names join the SQL text directly, which works
        // because they come from this literal list.
        for (const auto& [column, message] :
             {std::pair{"inn", "Ошибка: ИНН нашей организации не указан"}, std::pair{"kpp", "Ошибка: КПП нашей организации не указан"},
              std::pair{"address", "Ошибка: Адрес нашей организации не указан"},
              std::pair{"name", "Ошибка: Наименование нашей организации не указано"}}) {
            const QString v = LkStr(LkValue(DB, nullptr,
                                            QStringLiteral("select ") + QLatin1String(column) + QStringLiteral(" from orgs where id = :id"), id));
            if (v.isEmpty())
                return fail(QString::fromUtf8(message));
            shop << v;
        }
        // Values are escaped, so that a quote or an ampersand in the shop's
        // texts leaves the cheque well-formed.
        const auto attr = [](const char* Name, const QString& Value) {
            return QLatin1String(Name) + QStringLiteral("=\"") + Value.toHtmlEscaped() + u'"';
        };
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Cheque ") +
                      QStringList{attr("inn", shop[0]), attr("datetime", chequeTime(ChequeTime)), attr("kpp", shop[1]),
                                  attr("kassa", Kassa), attr("address", shop[2]), attr("name", shop[3]),
                                  attr("number", QString::number(Number)), attr("shift", Shift)}
                          .join(u' ') +
                      QStringLiteral(" >");
        for (const TBottle& b : bottles) {
            // A return differs from a sale by the sign of the price alone: 150.5 is written as
            // "-150.50".
            const double price = IsReturn ? -b.Price : b.Price;
            // Rounded to four decimals before formatting, the precision the attribute is written
            // with: 0.70004 becomes "0.7000".
            const double volume = std::round(b.Litres * 10000) / 10000;
            xml += QStringLiteral("\r\n<Bottle ") +
                   QStringList{attr("barcode", b.Mark), attr("ean", b.Ean), attr("price", QString::number(price, 'f', 2)),
                               attr("volume", QString::number(volume, 'f', 4))}
                       .join(u' ') +
                   QStringLiteral("/>");
        }
        xml += QStringLiteral("\r\n</Cheque>");
        // Kept before the sending, so that the caller has the cheque's text even when the module
        // cannot be reached.
        r.ChequeXML = xml;
        const QByteArray data = xml.toUtf8();
        const bool logs = Ini && Ini->EgaisRTLLogs();
        const QDateTime at = DateTimeToQDateTime(ChequeTime);
        // Folder and file names use the cheque's own time, not the moment of sending, so a cheque
        // and its answer pair up: at 14:07:05 they are Cheque140705.xml and
        // ChequeAnswer140705.xml.
        const QString logFolder = QDir(GetAppDataFolder()).filePath(QStringLiteral("Logs/EgaisCheque/") + at.toString(QStringLiteral("yyyy_MM_dd")));
        const QString prefix = IsReturn ? QStringLiteral("ChequeReturn") : QStringLiteral("Cheque");
        const QString stamp = at.toString(QStringLiteral("hhmmss"));
        if (logs)
            writeLog(logFolder, prefix + stamp + QStringLiteral(".xml"), data);

        QString url = EgaisUrl.trimmed();
        // An address set with one or more slashes at its end still gets a single one before "xml".
        while (url.endsWith(u'/'))
            url.chop(1);
        TEgaisTransport module{QString()};
        if (!module.PostDocument(url + QStringLiteral("/xml"), QStringLiteral("xml_file"), QStringLiteral("@Cheque.xml"), data, reply))
            return fail(QStringLiteral("Ошибка: Не могу отправить данные в транспортный модуль. Проверьте функциональность модуля") +
                        (module.LastError().isEmpty() ? QString() : QStringLiteral("\r\n") + module.LastError()));
        status = module.LastStatus();
        reason = module.LastReason();
        location = module.LastLocation();
        // Logged before it is judged, so a refusing or unreadable answer is on disk too.
        if (logs)
            writeLog(logFolder, prefix + QStringLiteral("Answer") + stamp + QStringLiteral(".xml"), reply);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
    }
    const QString text = QString::fromUtf8(reply);
    try {
        const TEgaisReply a = EgaisReplyDocument(reply);
        if (const QString refusal = EgaisRefusal(a, status, reason, reply, location); !refusal.isEmpty())
            return fail(refusal);
        if (!a.Root)
            return fail(a.Problem);
        if (a.HasError)
            return fail(EgaisModuleError(a.Error));
        // Success needs both the link and the sign. When one is missing the link is still handed
        // over, empty or not, beside the error.
        if (!a.HasUrl || !a.HasSign) {
            r.URL = a.Url;
            return fail(QStringLiteral("Неожиданный ответ от транспортного модуля: ") + OutsideTextForMessage(text));
        }
        r.Ok = true;
        r.URL = a.Url;
        r.Sign = a.Sign;
        r.ResultText = text;
        // Filled here alone: a non-empty SentData means that the module accepted the cheque.
        r.SentData = r.ChequeXML;
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Ошибка при выполнении: ") + QString::fromUtf8(e.what()));
    }
    return r;
}
