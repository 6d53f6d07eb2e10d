#include "cash/CashGisMT.h"

#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/HttpClient.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/GoodsGroups.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <mutex>

namespace {

const QString kHeader = QStringLiteral("Разрешительный режим");

// The till's identifier at the ESM module.
const QString kESMClientID = QStringLiteral("5f1c2a7e-8d3b-4c69-9e41-0b7a6d2f3c18");

QString programHash()
{
    static std::once_flag once;
    static QString hash;
    std::call_once(once, [] {
        if (!QCoreApplication::instance())
            return;
        QFile f(QCoreApplication::applicationFilePath());
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash h(QCryptographicHash::Sha256);
            h.addData(&f);
            hash = QString::fromLatin1(h.result().toBase64());
        }
    });
    return hash;
}

QString jsonText(const QJsonValue& V)
{
    switch (V.type()) {
    case QJsonValue::Bool:
        return V.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = V.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
        return V.toString();
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(V.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(V.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// Drops one pair of enclosing double quotes.
QString unquote(const QString& S)
{
    const QString t = S.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return t;
}

QString forceHttps(QString Address)
{
    Address = Address.trimmed();
    if (Address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return QStringLiteral("https://") + Address.mid(7);
    if (!Address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QStringLiteral("https://") + Address;
    return Address;
}

TDateTime readDate(const QString& Text)
{
    QDateTime d = QDateTime::fromString(Text, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(Text, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime(QDate::fromString(Text.left(10), Qt::ISODate), QTime(0, 0));
    if (!d.isValid())
        return 0;
    return QDateTimeToDateTime(d.toLocalTime());
}

}  // namespace

QString EGISMT_HARD::FullMessage() const
{
    QString s = Message();
    if (Status != 0)
        s += QStringLiteral(" (") + QString::number(Status) + QStringLiteral(")");
    if (!ResultData.isEmpty())
        s += QStringLiteral(": ") + ResultData;
    return s;
}

bool GisMTAsBoolean(const QString& Value)
{
    static const QStringList no = {QString(),           QStringLiteral("0"),    QStringLiteral("-"),
                                   QStringLiteral("FALSE"), QStringLiteral("НЕТ"), QStringLiteral("ЛОЖЬ"),
                                   QStringLiteral("NO"),    QStringLiteral("NONE"), QStringLiteral("NULL")};
    return !no.contains(Value.trimmed().toUpper());
}

QByteArray GisMTESMRequest(const QStringList& Marks, const QString& ClientID, const QString& ProgramHash)
{
    QStringList codes;
    for (QString m : Marks) {
        if (!IsBase64Str(m)) {
            if (m.size() == 27)
                m = TGisMTUtils::ExtractCIS(m);
            m = EncodeBytesBase64(m.toUtf8(), true);
        }
        m = EncloseInChars(m.trimmed(), u'"', u'"');
        codes << QStringLiteral("{\"cis\": ") + m + QStringLiteral("}");
    }
    const auto str = [](const QString& S) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{S}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    const QString body = QStringLiteral("{\"codes\":[") + codes.join(u',') + QStringLiteral("],\"client_info\": {") +
                         QStringLiteral("\"name\": ") + str(QStringLiteral("KELMOR-Склад(Орванта)")) +
                         QStringLiteral(",\"version\": \"6.2\",\"id\": ") + str(ClientID) +
                         QStringLiteral(",\"token\": ") + str(ProgramHash) + QStringLiteral("}}");
    return body.toUtf8();
}

void GisMTReadESMReply(const QString& Reply, TStringList& Result)
{
    const auto unexpected = [&] {
        return EGISMT(QStringLiteral("Неожиданный ответ на запрос данных по марке: ") + Reply +
                      QStringLiteral(" (GisMTUtils.QueryMarkInfoESM)"));
    };
    const QJsonDocument doc = QJsonDocument::fromJson(Reply.toUtf8());
    if (!doc.isObject())
        throw unexpected();
    const QJsonArray responses = doc.object().value(QStringLiteral("codesResponse")).toArray();
    if (responses.isEmpty() || !responses.first().isObject())
        throw unexpected();
    const QJsonObject first = responses.first().toObject();
    Result.SetValues(QStringLiteral("ESM"), QStringLiteral("1"));
    for (auto it = first.begin(); it != first.end(); ++it) {
        if (it.key() == QLatin1String("codes"))
            continue;
        Result.SetValues(it.key(), jsonText(it.value()));
        if (it.key().compare(QLatin1String("isCheckedOffline"), Qt::CaseInsensitive) == 0 &&
            GisMTAsBoolean(jsonText(it.value())))
            Result.SetValues(QStringLiteral("Offline"), QStringLiteral("1"));
    }
    const QJsonArray codes = first.value(QStringLiteral("codes")).toArray();
    Result.SetValues(QStringLiteral("marks_count"), QString::number(codes.size()));
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (!codes[i].isObject())
            continue;
        const QJsonObject o = codes[i].toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString v = jsonText(it.value());
            const QString name = QStringLiteral("mark") + QString::number(i) + u'.' + it.key();
            // An empty value would drop the line: keep the name with nothing after "=".
            if (v.isEmpty())
                Result.Add(name + u'=');
            else
                Result.SetValues(name, v);
        }
    }
}

void QueryMarkInfoESM(const QString& Address, const QStringList& Marks, QString& Source, TStringList& Result,
                      int Timeout)
{
    Source.clear();
    Result.Clear();
    if (Address.trimmed().isEmpty())
        throw EGISMT(QStringLiteral("Не определен адрес ESM-модуля (ТС ПИОТ)"));
    QString url = Address.trimmed();
    if (!url.endsWith(u'/'))
        url += u'/';
    url = forceHttps(url + QStringLiteral("api/v3/codes/check"));
    const QByteArray body = GisMTESMRequest(Marks, kESMClientID, programHash());
    THTTPSend http;
    http.Timeout = (Timeout > 0 ? Timeout : 10) * 1000;
    http.MimeType = QStringLiteral("application/json");
    http.Headers.Add(QStringLiteral("accept: */*"));
    http.Document = body;
    if (!http.HTTPMethod(QStringLiteral("POST"), url))
        throw EGISMT_HARD(QStringLiteral("Не могу выполнить запрос"), 0, http.LastError);
    Source = QString::fromUtf8(http.Document);
    if (http.ResultCode != 200)
        throw EGISMT_HARD(QStringLiteral("Ошибка исполнения запроса"), http.ResultCode, Source);
    GisMTReadESMReply(Source, Result);
}

QString GisMTErrorMessage(int Code)
{
    static const char* texts[] = {"",
                                  "Ошибка валидации КМ",
                                  "КМ не содержит GTIN",
                                  "КМ не содержит серийный номер",
                                  "КМ содержит недопустимые символы",
                                  "Ошибка валидации крипто-подписи (формат крипто-подписи не соответствует типу КМ)",
                                  "Ошибка верификации крипто-подписи КМ (крипто-подпись не валидная)",
                                  "Ошибка верификации крипто-подписи КМ (крипто-ключ не валиден)",
                                  "КМ не прошел верификацию в стране эмитента",
                                  "Найденные AI в КМ не поддерживаются",
                                  "КМ не найден в ГИС МТ",
                                  "КМ не найден в трангране"};
    if (Code >= 0 && Code < int(std::size(texts)))
        return QString::fromUtf8(texts[Code]);
    return QString::number(Code) + QStringLiteral(" ? ");
}

bool& GisMTPermissiveActive()
{
    static bool active = true;
    return active;
}

bool GisMTToggleActive(TCashModel& M)
{
    if (!M.HasRight || !M.HasRight(QStringLiteral("OPER:CASH_INVOICES:GISMT_DISABLE"))) {
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(ICashDialogs::akWarning, QStringLiteral("Операция включения/отключения разрешительного режима запрещена данному пользователю"),
                     QStringLiteral("Запрещено!"), 5);
        return false;
    }
    bool& active = GisMTPermissiveActive();
    active = !active && M.Ini() && M.Ini()->GISMT_CHECK_METHOD() > 0;
    return true;
}

bool AnalizeMarkResults(TClientDataSet& Rows, TGoodsGroups* Groups, ICashDialogs* Dialogs, const QString& OnlyBarcode,
                        QString& ResultValue)
{
    ResultValue.clear();
    TClientDataSet c;
    c.CloneCursor(&Rows, false, true);
    TStringList list;
    int n = 0;
    const auto f = [&](const char* Name) { return c.FieldByName(QString::fromLatin1(Name)); };
    for (c.First(); !c.Eof(); c.Next()) {
        const QString mark = f("MARKS_BARCODES")->AsString();
        if (mark.trimmed().isEmpty() || f("GISMT_CHECKED")->AsInteger() == 0)
            continue;
        if (!OnlyBarcode.isEmpty() && mark != OnlyBarcode)
            continue;
        const QString p = QStringLiteral("mark") + QString::number(n);
        for (const QString& line : f("GISMT_CHECKDATA")->AsString().split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
            if (line.isEmpty())
                continue;
            list.Add(p + (line.startsWith(u'.') ? QString() : QStringLiteral(".")) + line);
        }
        list.SetValues(p + QStringLiteral(".REQID"), f("GISMT_REQID")->AsString());
        list.SetValues(p + QStringLiteral(".REQTIMESTAMP"), f("GISMT_REQTIMESTAMP")->AsString());
        list.SetValues(p + QStringLiteral(".INST"), f("GISMT_INST")->AsString());
        list.SetValues(p + QStringLiteral(".VERSION"), f("GISMT_VERSION")->AsString());
        list.SetValues(p + QStringLiteral(".NAME"), f("NAME")->AsString());
        list.SetValues(p + QStringLiteral(".id_goods"), QString::number(f("ID_GOODS")->AsLargeInt()));
        ++n;
    }
    const auto warn = [&](const QString& Msg) {
        if (Dialogs)
            Dialogs->Alert(ICashDialogs::akWarning, Msg, QStringLiteral(" "), -1);
        return false;
    };
    const TDateTime now = Now();
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const QString p = QStringLiteral("mark") + QString::number(i) + u'.';
        const auto v = [&](const char* Name) { return list.Values(p + QString::fromLatin1(Name)); };
        const auto has = [&](const char* Name) { return list.IndexOfName(p + QString::fromLatin1(Name)) >= 0; };
        if (has("Error203") || list.IndexOfName(QStringLiteral("Error203")) >= 0)
            continue;
        const auto flag = [&](const char* Name) {
            return has(Name) ? GisMTAsBoolean(v(Name)) : GisMTAsBoolean(list.Values(QString::fromLatin1(Name)));
        };
        const bool offline = flag("Offline");
        const bool esm = flag("ESM");
        if (v("REQID").isEmpty())
            return warn(QStringLiteral("В результатах запроса данных марки не найден параметр REQID, который потребуется как часть отраслевого реквизита в кассе!"));
        if (v("REQTIMESTAMP").isEmpty())
            return warn(QStringLiteral("В результатах запроса данных марки не найден параметр REQTIMESTAMP, который потребуется как часть отраслевого реквизита в кассе!"));
        if (offline && !esm) {
            if (v("INST").isEmpty())
                return warn(QStringLiteral("В результатах запроса данных марки в оффлайн-модуле не найден параметр INST, который потребуется как часть отраслевого реквизита в кассе!"));
            if (v("VERSION").isEmpty())
                return warn(QStringLiteral("В результатах запроса данных марки в оффлайн-модуле не найден параметр VERSION, который потребуется как часть отраслевого реквизита в кассе!"));
        }
        QStringList problems;
        const auto b = [&](const char* Name) { return GisMTAsBoolean(v(Name)); };
        if (b("isblocked"))
            problems << QStringLiteral("Продажа заблокирована");
        if (offline) {
            if (const QString code = v("code").trimmed(); !code.isEmpty() && code != QLatin1String("0"))
                problems << QStringLiteral("Ошибка проверки: ") + code + QStringLiteral(": ") + v("description");
        } else {
            if (!b("utilised"))
                problems << QStringLiteral("Эта марка не нанесена на упаковку");
            if (!b("realizable"))
                problems << QStringLiteral("Эта марка не введена в оборот");
            if (const QString e = unquote(v("expiredate")); !e.isEmpty()) {
                const TDateTime d = readDate(e);
                if (d != 0 && d < now)
                    problems << QStringLiteral("Просрочено:  срок годности: ") + v("expiredate");
            }
            if (!b("found"))
                problems << QStringLiteral("Код не найден в базе данных");
            if (!b("valid"))
                problems << QStringLiteral("Структура не валидная");
            if (!b("verified"))
                problems << QStringLiteral("Проверка крипто-подписи завершилась с ошибкой");
            if (b("sold"))
                problems << QStringLiteral("Товар выведен из оборота");
            if (!b("isOwner") && Groups && Groups->GetGISMT_GROUP(v("id_goods").toLongLong()).BLOCK_NOTOWNER)
                problems << QStringLiteral("Данная марка не принадлежит нам");
            if (const QString code = v("errorcode").trimmed(); !code.isEmpty() && code != QLatin1String("0"))
                problems << QStringLiteral("Ошибка проверки: ") + code + QStringLiteral(": ") +
                                GisMTErrorMessage(code.toInt());
            if (const QString m = unquote(v("message")); !m.isEmpty())
                problems << QStringLiteral("Ошибка: ") + m;
        }
        if (!problems.isEmpty())
            out << v("NAME") << problems;
    }
    ResultValue = out.join(QStringLiteral("\r\n"));
    return true;
}

bool CheckGisMTMarks(TCashModel& M, const TCashPrintEnv& Env, bool OnlyCurrentRecord, TMyWait* Wait)
{
    const auto& QueryESM = Env.QueryMarksESM;
    TMyDBIniFile* ini = M.Ini();
    const int method = ini ? ini->GISMT_CHECK_METHOD() : 0;
    if (method <= 0 || !GisMTPermissiveActive())
        return true;
    const auto log = [&](const QString& S) {
        if (Env.Log)
            Env.Log(S);
        else
            SaveCashLog(S);
    };
    const auto alert = [&](ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec) {
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(Kind, Msg, Header, Sec);
    };
    const auto delay = [&](unsigned Ms) {
        if (Env.Delay)
            Env.Delay(Ms);
        else
            QThread::msleep(Ms);
    };
    log(QStringLiteral("Разрешительный режим->"));
    const auto leave = [&](bool R) {
        log(QStringLiteral("<-выход"));
        return R;
    };
    const auto line = [Wait](const QString& Text) {
        if (Wait)
            Wait->SetAdvancedText(Text);
    };
    line(QStringLiteral("проверяем наличие марок в чеке"));
    log(QStringLiteral("Наличие непроверенных ранее марок"));

    TClientDataSet& t = M.TaThis;
    TGoodsGroups groups(M.DB(), ini);
    const auto needsCheck = [&](int64_t Goods) {
        if (!M.DB())
            return true;
        const TGisMT_GROUP_RESULT g = groups.GetGISMT_GROUP(Goods);
        if (g.ID_GROUP != 0)
            return g.NeedGisMTCheck;
        return groups.GetMDLP_GROUP(Goods).NeedGisMTCheck;
    };
    QStringList marks;
    if (OnlyCurrentRecord) {
        const QString m = t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
        if (!m.isEmpty() && needsCheck(t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()))
            marks << m;
    } else {
        TClientDataSet c;
        c.CloneCursor(&t, false, true);
        for (c.First(); !c.Eof(); c.Next()) {
            const QString m = c.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
            if (!m.isEmpty() && c.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger() == 0 &&
                needsCheck(c.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()))
                marks << m;
        }
    }
    if (marks.isEmpty())
        return leave(true);
    log(QStringLiteral("Запрос состояний марок (") + QString::number(marks.size()) + QStringLiteral(")"));
    line(QStringLiteral("запрос состояний марок"));

    TStringList answer;
    QString error, source;
    int status = 0;
    const QString address = M.Local() ? M.Local()->ESMAddress().trimmed() : QString();
    bool esmOk = false;
    if (!address.isEmpty() || QueryESM) {
        const int errorsTimeout = ini->ESMErrorsTimeout();
        QElapsedTimer since;
        since.start();
        for (int attempt = 1;; ++attempt) {
            if (Wait && Wait->Stopped()) {
                CheckStopMessage();  // the stop is taken here, not by a later wait
                alert(ICashDialogs::akWarning, QStringLiteral("Операция остановлена пользователем"), kHeader, 10);
                log(QStringLiteral("Остановлено пользователем"));
                return leave(false);
            }
            log(QStringLiteral("Проверка в ПИОТ, попытка ") + QString::number(attempt));
            line(QStringLiteral("запрос статуса марок в ТС ПИОТ") +
                 (attempt > 1 ? QStringLiteral(", (попытка ") + QString::number(attempt) + QStringLiteral(")") : QString()));
            error.clear();
            status = 0;
            try {
                if (QueryESM)
                    QueryESM(marks, source, answer);
                else
                    QueryMarkInfoESM(address, marks, source, answer, ini->GisMTServerTimeout());
                esmOk = true;
            } catch (const EGISMT_HARD& e) {
                error = QStringLiteral("Ошибка при запросе статуса марок (ТС ПИОТ): ") + e.Message() +
                        QStringLiteral("; Данные: ") + e.ResultData;
                status = e.Status;
            } catch (const std::exception& e) {
                error = QStringLiteral("Общая ошибка при запросе статуса марок (ТС ПИОТ): ") + QString::fromUtf8(e.what());
            }
            if (esmOk)
                break;
            log(QStringLiteral("Ошибка при проверке марок в ПИОТ: ") + error);
            if (status == 203)
                answer.SetValues(QStringLiteral("Error203"), QStringLiteral("1"));
            if (status == 514 && errorsTimeout > 0 && since.elapsed() < qint64(errorsTimeout) * 1000) {
                log(QStringLiteral("повторная попытка: ") + QString::number(attempt));
                delay(200);
                continue;
            }
            break;
        }
    }
    const bool notBlockOld = ini->ESMESMNotBlockOldMethods();
    const bool blockOn203 = ini->ESMBlockOn203();
    const bool oldMethods = address.isEmpty() && !QueryESM
                                ? true
                                : !esmOk && notBlockOld && !(status == 203 && blockOn203);
    if (oldMethods) {
        // The online servers and the offline module are not connected at this till.
        error = QStringLiteral("Проверка марок онлайн-серверами и оффлайн-модулем у этой кассы не подключена") +
                (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error);
        status = 0;
        log(error);
    }

    const bool general203 = status == 203 && (!notBlockOld || blockOn203);
    if (error.isEmpty() || general203) {
        // The answers are no edit of the cashier's: the row checks stay out.
        M.DisableBeforePost();
        struct TEnable {
            TCashModel& M;
            ~TEnable() { M.EnableBeforePost(); }
        } enable{M};
        TField* fBarcodes = t.FieldByName(QStringLiteral("MARKS_BARCODES"));
        for (int i = 0; i < marks.size(); ++i) {
            const QString& mark = marks[i];
            bool found = fBarcodes->AsString() == mark;
            if (!found) {
                for (t.First(); !t.Eof(); t.Next())
                    if (fBarcodes->AsString() == mark) {
                        found = true;
                        break;
                    }
            }
            if (!found) {
                alert(ICashDialogs::akWarning,
                      QStringLiteral("Непредвиденная ошибка: в таблице не найден искомый штрихкод!\r\nОбратитесь в техподдержку!"),
                      kHeader, 10);
                log(QStringLiteral("Непредвиденная ошибка: в таблице не найден искомый штрихкод: ") + mark);
                return leave(false);
            }
            const QString p = QStringLiteral("mark") + QString::number(i);
            const auto val = [&](const char* Name) {
                const QString own = p + u'.' + QString::fromLatin1(Name);
                return answer.IndexOfName(own) >= 0 ? answer.Values(own) : answer.Values(QString::fromLatin1(Name));
            };
            QStringList data;
            for (int k = 0; k < answer.Count(); ++k) {
                const QString name = answer.Names(k);
                if (name.startsWith(p, Qt::CaseInsensitive)) {
                    const qsizetype dot = name.indexOf(u'.');
                    data << (dot < 0 ? QString() : name.mid(dot)) + u'=' + answer.ValueFromIndex(k);
                } else if (!name.startsWith(QLatin1String("mark"), Qt::CaseInsensitive)) {
                    data << answer[k];
                }
            }
            t.Edit();
            t.FieldByName(QStringLiteral("GISMT_CHECKED"))->SetAsInteger(1);
            t.FieldByName(QStringLiteral("GISMT_REQID"))->SetAsString(unquote(val("reqid")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_REQTIMESTAMP"))->SetAsString(unquote(val("reqtimestamp")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_INST"))->SetAsString(unquote(val("inst")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_VERSION"))->SetAsString(unquote(val("VERSION")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_CHECKDATA"))->SetAsString(data.join(QStringLiteral("\r\n")));
            t.Post();
        }
    }
    if (error.isEmpty()) {
        QString problems;
        if (!AnalizeMarkResults(t, M.DB() ? &groups : nullptr, M.Dialogs(), OnlyCurrentRecord ? marks.first() : QString(),
                                problems))
            return leave(false);
        error = problems;
    }
    if (error.isEmpty())
        return leave(true);
    if (general203) {
        log(QStringLiteral("Ошибки проверок (общий сбой 203): ") + error);
        alert(ICashDialogs::akWarning, QStringLiteral("Общий сбой на серверах проверки, продажа марок разрешена"), kHeader, 5);
        return leave(true);
    }
    log(QStringLiteral("Ошибки проверок: ") + error);
    if (method == 1) {
        alert(ICashDialogs::akWarning, error, QStringLiteral("Разрешительный режим!"), 60);
        log(QStringLiteral("Выведено предупреждение, продолжено сохранение чека"));
        return leave(true);
    }
    if (method == 2) {
        const bool go = M.Dialogs() &&
                        M.Dialogs()->Confirm(QStringLiteral("Внимание, разрешительный режим!\r\n") + error +
                                             QStringLiteral("\r\n\r\nПродолжить продажу?"));
        log(go ? QStringLiteral("Пользователь продолжил сохранение чека")
               : QStringLiteral("Пользователь остановил сохранение чека"));
        return leave(go);
    }
    log(QStringLiteral("Чек остановлен автоматически"));
    alert(ICashDialogs::akError, error, kHeader, 0);
    return leave(false);
}
