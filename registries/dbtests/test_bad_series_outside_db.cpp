// The readers of the outside pharmacy programs' databases, made by isql-fb
// scripts in WIN1251: both Фармнет layouts (the DRUG.NAME probe chooses the
// query) and МедЗаказ; the producer split, the codes, the texts; an unset
// alias and an unreachable database.
#include "core/ClientDataSet.h"
#include "registries/BadSeriesSources.h"
#include "registries/dbtests/RegistriesDbFixture.h"
#include "core/tests/TestEvents.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

class BadSeriesOutsideDbTest : public RegistriesDbTest {
protected:
    // Makes the database of the script (UTF-8 in the sources, fed in WIN1251).
    static QString Make(const char* Script)
    {
        const QString db = QDir(Folder()).filePath(QString::fromLatin1(Script) + QStringLiteral(".fdb"));
        QFile::remove(db);
        QFile f(QString::fromUtf8(ORV_TEST_DATA_DIR) + QLatin1Char('/') + QString::fromLatin1(Script) + QStringLiteral(".sql"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QString sql = QString::fromUtf8(f.readAll()).replace(QStringLiteral("DBPATH"), db);
        TTestProcess p;
        // isql-fb takes the script's text in the connection's character set from a file only.
        const QString script = db + QStringLiteral(".sql");
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("iconv -f UTF-8 -t CP1251 > \"$0\" && isql-fb -q -ch WIN1251 -i \"$0\""), script});
        p.waitForStarted(kTestEventWaitMs);
        p.write(sql.toUtf8());
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return db;
    }
    static QStringList Rows(TClientDataSet& T)
    {
        QStringList out;
        for (T.First(); !T.Eof(); T.Next()) {
            QStringList r;
            for (const char* f : {"CODE", "NAME", "FORM", "PRODUCERNAME", "COUNTRYNAME", "SERIA", "MESS", "PARAMNAME"})
                r << T.FieldByName(QString::fromLatin1(f))->AsString();
            for (const char* f : {"DATELETTER", "BREAKDATE"}) {
                TField* d = T.FieldByName(QString::fromLatin1(f));
                r << (d->IsNull() ? QString() : DateTimeToQDate(d->AsDateTime()).toString(Qt::ISODate));
            }
            out << r.join(QLatin1Char('|'));
        }
        out.sort();
        return out;
    }
};

}  // namespace

TEST_F(BadSeriesOutsideDbTest, BothFarmnetLayoutsAndMedZakaz)
{
    TAppIniFile* ini = AppIniFile();
    TClientDataSet t;
    ini->SetFarmnetAlias(QString());
    EXPECT_THROW(LoadBadSeriesFileFromFN(&t), Exception);
    ini->SetMedZakazAlias(QString());
    try {
        LoadBadSeriesFileFromMZ(&t);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указана рабочая база системы МедЗаказ\rОбратитесь в техподдержку"));
    }
    // The login of the embedded engine is any; the stored password is enciphered.
    SetBadSeriesOutsideLogin(QStringLiteral("Farmnet"), QStringLiteral("sysdba"), QStringLiteral("masterkey"));
    EXPECT_FALSE(ini->ReadString(QStringLiteral("Farmnet"), QStringLiteral("Password"), QString()).contains(QStringLiteral("masterkey")));
    EXPECT_FALSE(ini->ReadString(QStringLiteral("Farmnet"), QStringLiteral("Password"), QString()).isEmpty());

    ini->SetFarmnetAlias(Make("farmnet_new"));
    LoadBadSeriesFileFromFN(&t);
    EXPECT_EQ(Rows(t), QStringList({
                           QStringLiteral("FN501|Но-шпа табл. 40мг №24|таблетки 40 мг|Pharma Ltd|Германия|NS5521|01И-1/24|Описание / Брак / Изъять|2024-01-15|2024-01-20"),
                           QStringLiteral("FN502|Но-шпа табл. 40мг №24|таблетки 40 мг|A|B/C|X2|01И-1/24| / Брак / ||"),
                           QStringLiteral("FN503|Но-шпа табл. 40мг №24|таблетки 40 мг|Хиноин||H3|01И-2/24|Упаковка / Фальсификат / Изъять|2024-02-01|"),
                       }));

    ini->SetFarmnetAlias(Make("farmnet_old"));
    LoadBadSeriesFileFromFN(&t);
    EXPECT_EQ(Rows(t), QStringList({QStringLiteral(
                           "FN7|Анальгин табл. 500мг №20|таблетки|Фармстандарт|Россия|120523|Старое-1|Цвет / Брак / Изъять|2019-05-06|2019-05-07")}));

    ini->SetMedZakazAlias(Make("medzakaz"));
    LoadBadSeriesFileFromMZ(&t);
    EXPECT_EQ(Rows(t), QStringList({QStringLiteral("MZ1|Ибупрофен||Фармстандарт||330721|МЗ-4|Фальсификат / Уничтожить||"),
                                    QStringLiteral("MZ2|Аспирин Кардио||Байер|Германия|BTA1234|МЗ-5|Брак / Изъять|2023-07-08|")}));

    ini->SetMedZakazAlias(QDir(Folder()).filePath(QStringLiteral("нет_такой.fdb")));
    EXPECT_THROW(LoadBadSeriesFileFromMZ(&t), Exception);
    EXPECT_EQ(t.RecordCount(), 2);  // the table read before stays
}
