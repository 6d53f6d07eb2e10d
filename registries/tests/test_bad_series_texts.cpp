// The texts of the rejected-series sources and the scan: the regulator's
// series and letter texts, the producer split, the request address, the date
// inside a series, and the scan's execute block for each combination.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "registries/BadSeriesImport.h"
#include "registries/BadSeriesJobs.h"
#include "registries/BadSeriesSources.h"

#include <gtest/gtest.h>

#include <QUrl>

// These tests hand fixed texts to the bad-series functions and compare what comes back character
// for character. Most of them run a small table of inputs and expected outputs through one
// function, while the request address is built from a criteria record that is filled in two steps.
// The scan test rebuilds the wanted SQL from one tagged list of lines and compares it with the
// generated block for four combinations of two switches. The last test fills a work table, expects
// the file reader to refuse, and then checks that the row and the column layout are still in
// place.
TEST(BadSeriesTexts, RegulatorSeriesAreCleaned)
{
    // The marker in front of the number and the part from "от" or "изг" onwards are dropped, so
    // "ан. 123 от 01.02.2020" leaves "123". The markers are found in upper and lower case alike,
    // and "ab12 изг 2020" giving "AB12" shows that the kept part is upper-cased.
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"ан. 123 от 01.02.2020", "123"}, {"АНАЛИЗ 55 ИЗГ. 2019", "55"}, {"№ 7", "7"},
        {" 12345", "12345"},              {"ab12 изг 2020", "AB12"},    {"67890 ", "67890"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanRzndSeria(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(BadSeriesTexts, RegulatorLetterGivesNumberAndDate)
{
    QString letter;
    // Starts at -1, which is neither the expected date nor the 0 that stands for no date, so a
    // parser that left it untouched would be noticed.
    TDateTime date = -1;
    ParseRzndLetter(QStringLiteral("№ 01И-123/20 от 10.01.2020"), letter, date);
    EXPECT_EQ(letter, QStringLiteral("01И-123/20"));
    EXPECT_EQ(date, EncodeDate(2020, 1, 10));
    // The variables still hold the first letter and 10.01.2020 here. Expecting 0 for the date
    // therefore proves that a letter without a date resets the output instead of keeping the old
    // value.
    ParseRzndLetter(QStringLiteral("  №№01И-5/21"), letter, date);
    EXPECT_EQ(letter, QStringLiteral("01И-5/21"));
    EXPECT_EQ(date, 0);
}

TEST(BadSeriesTexts, ProducerSplitsAtTheFirstSlash)
{
    // Only the first slash divides, so "A/B/C" gives "A" and "B/C". Without a slash the whole text
    // is the producer, and its trailing blank is kept.
    const struct {
        const char *In, *Producer, *Country;
    } cases[] = {{"Pharma Ltd/Германия", "Pharma Ltd", "Германия"}, {"A/B/C", "A", "B/C"}, {"Хиноин ", "Хиноин ", ""}};
    for (const auto& c : cases) {
        // The country starts as "x" so that the case without a slash shows it being overwritten
        // with an empty text, not merely left alone.
        QString p, k = QStringLiteral("x");
        SplitBadSeriesProducer(QString::fromUtf8(c.In), p, k);
        EXPECT_EQ(p, QString::fromUtf8(c.Producer));
        EXPECT_EQ(k, QString::fromUtf8(c.Country));
    }
}

TEST(BadSeriesTexts, RequestAddressCarriesTheGivenCriteriaOnly)
{
    const QString base = QStringLiteral("http://127.0.0.1:1/services/lssearch");
    TRzndSearch s;
    EXPECT_TRUE(s.Empty());
    s.DateTo = EncodeDate(2024, 3, 5);
    // Each criterion adds its own "&key=value", which is why an ampersand follows the question
    // mark directly. Criteria left unset add no key at all, and "&xls=1" closes the address.
    EXPECT_EQ(RzndRequestURL(base, s), base + QStringLiteral("?&let_to=05.03.2024&xls=1"));

    s.Letter = QStringLiteral("01И-1/24");
    s.DateFrom = EncodeDate(2024, 1, 2);
    s.Seria = QStringLiteral("AB 1");
    s.Name = QStringLiteral("Но-шпа");
    s.Producer = QStringLiteral("Хиноин");
    s.Country = QStringLiteral("Венгрия");
    // The keys come in a fixed order, let_num to tn, whatever order the record was filled in. The
    // blank in "AB 1" must become "%20", and the Cyrillic texts go out as percent-encoded UTF-8.
    const QString url = RzndRequestURL(base, s);
    EXPECT_EQ(url, base + QStringLiteral("?&let_num=") + QString::fromLatin1(QUrl::toPercentEncoding(s.Letter)) +
                       QStringLiteral("&let_from=02.01.2024&let_to=05.03.2024&series=AB%201&tn=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(s.Name)) + QStringLiteral("&xls=1"));
    EXPECT_EQ(url.count(QStringLiteral("&tn=")), 1);  // producer and country filter the answer instead
}

TEST(BadSeriesTexts, DateInsideASeries)
{
    // A year of 0 marks a case where no date is expected. An opening bracket alone is not enough:
    // "AB12 (x" holds no date and must come back whole.
    const struct {
        const char *In, *Seria;
        int Y, M, D;
    } cases[] = {
        {"5678 от 12.03.2021", "5678", 2021, 3, 12},
        {"AB12(01.02.2003)", "AB12", 2003, 2, 1},
        {"AB12 (x", "AB12 (x", 0, 0, 0},
        {"77", "77", 0, 0, 0},
    };
    for (const auto& c : cases) {
        QString s = QString::fromUtf8(c.In);
        // The function works on its argument in place: it returns the date and leaves in s the
        // series without the date part, so both have to be checked after the one call.
        const TDateTime d = SplitDateFromSeria(s);
        EXPECT_EQ(s, QString::fromUtf8(c.Seria)) << c.In;
        // EncodeDate is called only for cases with a year, because 0, 0, 0 is no calendar date;
        // the other cases compare with a plain 0.
        EXPECT_EQ(d, c.Y ? EncodeDate(c.Y, c.M, c.D) : TDateTime(0)) << c.In;
    }
}

namespace {
// The scan's block as the lines of the program's literals; "S:" lines only
// with a storage ("N:" only without), "P:" lines only for positive balances.
const char* const kScanLines[] = {
    "N:execute block",
    "S:execute block (idStorage bigint = :idStorage)",
    "returns( RESULT_STRING varchar(1000))",
    "as",
    "  declare variable ISBADSERIA smallint;",
    "  declare variable ID_BAD_SERIES tid;",
    "  declare variable BS_TYPENAME varchar(1000);",
    "  declare variable SAVE_RESULT smallint;",
    "  declare variable ID_CARDS TID;",
    "  declare variable ID_CARDS_OLD TID;",
    "  declare variable CNT integer;",
    "  declare variable CNT_FND integer;",
    "  declare variable CNT_INS integer;",
    "  declare variable CNT_UPD integer;",
    "  declare variable CNT_DEL integer;",
    "  declare variable CNT_RETURN integer;",
    "begin",
    "  CNT=0;",
    "  CNT_FND=0;",
    "  CNT_INS=0;",
    "  CNT_UPD=0;",
    "  CNT_DEL=0;",
    "  ID_CARDS_OLD=NULL;",
    "  for select FN.RESULT_ISBADSERIA,FN.RESULT_ID_BAD_SERIES,FN.RESULT_TYPENAME,CARDS.ID",
    "  from in_invoices_rows iir",
    "S:    join in_invoices ii on iir.id_in_invoices = ii.id",
    "    join cards on iir.id_cards=cards.id",
    "P:    join in_invoices_rows_reg bal on bal.id_in_invoices_rows = iir.id",
    "    join goods on iir.id_goods=goods.id",
    "    left join FIND_IN_BAD_SERIES(iir.id_goods,cards.id_producers,cards.seria,goods.name,cards.barcode,cards.gtin) FN on 1=1",
    "  where cards.seria is not null and iir.id_cards is not null",
    "S:    and ii.id_storage=:idStorage",
    "P:    and bal.balance>0",
    "    order by cards.id",
    "    for update",
    "    into :ISBADSERIA,:ID_BAD_SERIES,:BS_TYPENAME,:ID_CARDS",
    "  do begin",
    "    if(:ID_CARDS is distinct from :ID_CARDS_OLD) then",
    "    begin",
    "      ID_CARDS_OLD=ID_CARDS;",
    "      CNT=CNT+1;",
    "      if(ID_BAD_SERIES is not null) then CNT_FND=CNT_FND+1;",
    "      select result from SAVE_CARDS_BS(:ID_CARDS,:ID_BAD_SERIES,:ISBADSERIA,:BS_TYPENAME) into :SAVE_RESULT;",
    "      if(SAVE_RESULT = -1) then CNT_DEL=CNT_DEL+1;",
    "      else if( SAVE_RESULT = 1) then CNT_INS=CNT_INS+1;",
    "      else if( SAVE_RESULT = 2) then CNT_UPD=CNT_UPD+1;",
    "      if (SAVE_RESULT <>0 or mod(CNT,1000)=0) then",
    "      begin",
    "         RESULT_STRING = 'ВСЕГО: '|| CNT ||' Найдено: '|| CNT_FND ||' Новых: '|| CNT_INS ||' Изменено: '|| CNT_UPD ||' Удалено: '|| CNT_DEL;",
    "         suspend;",
    "      end",
    "    end",
    "  end",
    "  RESULT_STRING = 'ВСЕГО: '|| CNT ||' Найдено: '|| CNT_FND ||' Новых: '|| CNT_INS ||' Изменено: '|| CNT_UPD ||' Удалено: '|| CNT_DEL;",
    "  suspend;",
    "end",
};
}  // namespace

TEST(BadSeriesTexts, ScanBlockForEachCombination)
{
    for (bool storage : {false, true})
        for (bool positive : {false, true}) {
            // Built anew for each combination. With no storage and positive balances, for example,
            // the "N:" header and the two "P:" lines go in, and the "S:" lines stay out.
            QStringList want;
            for (const char* l : kScanLines) {
                const QString line = QString::fromUtf8(l);
                if (line.startsWith(QLatin1String("S:"))) {
                    // mid(2) cuts off the two-character tag only, so the indentation behind it
                    // remains part of the comparison.
                    if (storage) want << line.mid(2);
                } else if (line.startsWith(QLatin1String("N:"))) {
                    if (!storage) want << line.mid(2);
                } else if (line.startsWith(QLatin1String("P:"))) {
                    if (positive) want << line.mid(2);
                } else {
                    want << line;
                }
            }
            // The lines are joined by single line feeds with none at the end, so a changed blank
            // or line order in the generated block fails here. The two flags printed on failure
            // tell which combination it was.
            EXPECT_EQ(TScanBSThread::ScanSQL(storage, positive), want.join(QLatin1Char('\n'))) << storage << positive;
        }
}

TEST(BadSeriesTexts, FileReaderRefusesWithoutTheTableReader)
{
    TClientDataSet t;
    InitBadSeriesWorkTable(&t);
    // One posted row lets the test see afterwards whether a refused load has touched the table.
    t.Append();
    t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x"));
    t.Post();
    try {
        LoadBadSeriesFile(&t);
        // Reached only when the load returns normally, which would otherwise pass unnoticed
        // because the other check sits in the handler.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Чтение табличных файлов недоступно: не установлен модуль приема файлов"));
    }
    // The row is still there, so the refusal comes without the work table being emptied.
    EXPECT_EQ(t.RecordCount(), 1);
    // The layout of the work table, in order.
    QStringList names;
    // Joining the names compares both the set of columns and their order at once; a column added,
    // dropped or moved changes the text.
    for (int i = 0; i < t.FieldCount(); ++i) names << t.Fields(i)->FieldName();
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("IDPRIMARY,CODE,NAME,NAMETHIS,PRODUCERNAME,PRODUCERNAMETHIS,AGENTNAME,COUNTRYNAME,COUNTRYNAMETHIS,SERIA,"
                             "SERIA_ORIGINAL,MESS,BREAKDATE,DATELETTER,PARAMNAME,NOTOK,FORM,ID_GROUP_BS,REDIR,POSTNAME,EXCEPTMESSAGE,"
                             "DUBLICATE,BARCODE"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("IDPRIMARY"))->DataType(), ftAutoInc);
    EXPECT_EQ(t.FieldByName(QStringLiteral("EXCEPTMESSAGE"))->Size(), 300);
    // The test never set this field: the 1 comes from the auto-increment when the row was added.
    EXPECT_EQ(t.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger(), 1);
}
