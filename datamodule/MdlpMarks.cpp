// Mark texts of medicine packs and the exchange states of marks.
#include "datamodule/MdlpCodes.h"

#include "core/Parsers.h"
#include "core/TextScan.h"

namespace {

const QChar GS(u'\x1d');

// After a fixed-length value a group separator may follow; it goes too.
void dropSeparator(QString& Rest)
{
    // The value may have been the last one in the mark, so emptiness is tested before at(0), which
    // needs at least one character.
    if (!Rest.isEmpty() && Rest.at(0) == GS)
        Rest.remove(0, 1);
}

// Drops through the first group separator; false when there is none.
bool dropThroughSeparator(QString& Rest)
{
    // Without a separator Rest stays untouched and the caller decides: identifier 92 then takes
    // the remainder as its value, an unlisted identifier makes the decoding fail.
    const qsizetype p = Rest.indexOf(GS);
    if (p < 0)
        return false;
    Rest.remove(0, p + 1);
    return true;
}

// The position is the status minus 1, so the order is fixed; a new entry also needs the limit 8
// raised in both functions that read this table.
const char* const kIOStatus[] = {"Запрос получен",         "Запрос отправлен",   "Отказ получен",     "Отказ отправлен",
                                 "Подтверждение получено", "Подтверждено нами", "Разукомплектовано", "Извлечено из SSCC"};

}  // namespace

bool TMDLPUtils::DecodeMarkMed(const QString& MARK, QString& GTIN01, QString& SERIAL21, QString& BATCH10, QString& EXPDATE17)
{
    // Cleared before the first return, so variables reused for several marks never keep values of
    // the previous one.
    GTIN01.clear();
    SERIAL21.clear();
    BATCH10.clear();
    EXPDATE17.clear();
    if (MARK.isEmpty())
        return false;
    QString rest = MARK;
    if (rest.at(0) == GS)
        rest.remove(0, 1);
    // 16 is the identifier "01" plus the 14 characters of the GTIN, which must open the mark.
    if (rest.size() < 16 || !rest.startsWith(QLatin1String("01")))
        return false;
    GTIN01 = rest.mid(2, 14);
    if (!IsValidInteger(GTIN01, false))
        return false;
    rest.remove(0, 16);
    if (rest.isEmpty())
        return false;
    while (!rest.isEmpty()) {
        if (rest.size() < 2)
            return false;
        // The view points into the text of rest, so id must not be read once a branch has changed
        // rest.
        const QStringView id = QStringView(rest).left(2);
        if (id == u"21") {
            if (rest.size() < 13)
                return false;
            SERIAL21 = rest.mid(2, 13);
            rest.remove(0, 15);
            dropSeparator(rest);
        } else if (id == u"17") {
            if (rest.size() < 8)
                return false;
            EXPDATE17 = rest.mid(2, 6);
            rest.remove(0, 8);
            dropSeparator(rest);
        } else if (id == u"11" || id == u"12" || id == u"14" || id == u"15" || id == u"16") {
            if (rest.size() < 8)
                return false;
            rest.remove(0, 8);
            dropSeparator(rest);
        } else if (id == u"10") {
            const qsizetype p = rest.indexOf(GS);
            // For "10AB12", a separator and more text, p is 6 and mid(2, 4) gives "AB12"; without
            // a separator the batch runs to the end.
            BATCH10 = p < 0 ? rest.mid(2) : rest.mid(2, p - 2);
            if (p < 0)
                rest.clear();
            else
                rest.remove(0, p + 1);
        } else if (id == u"91") {
            rest.remove(0, 6);
            dropSeparator(rest);
        } else if (id == u"92") {
            if (!dropThroughSeparator(rest))
                rest.clear();
        } else if (id == u"24") {
            rest.remove(0, 7);
            dropSeparator(rest);
        } else if (!dropThroughSeparator(rest)) {
            return false;
        }
    }
    return true;
}

namespace {
// GTIN and serial of the mark when both came out.
bool gtinAndSerial(const QString& Mark, QString& Gtin, QString& Serial)
{
    QString batch, exp;
    // The result is ignored on purpose of the test below: a mark that fails after its serial, say
    // on an unlisted identifier with no separator, still yields both values.
    TMDLPUtils::DecodeMarkMed(Mark, Gtin, Serial, batch, exp);
    return !Gtin.isEmpty() && !Serial.isEmpty();
}
}  // namespace

QString TMDLPUtils::ExtractSGTIN(const QString& Mark)
{
    QString g, s;
    return gtinAndSerial(Mark, g, s) ? g + s : QString();
}

QString TMDLPUtils::ExtractGTIN(const QString& Mark)
{
    QString g, s;
    return gtinAndSerial(Mark, g, s) ? g : QString();
}

QString TMDLPUtils::ExtractBarcode(const QString& Mark)
{
    QString g, s;
    // Dropping the first of 14 characters turns 04601234567893 into 4601234567893 before
    // CorrectBarCode gets it.
    return gtinAndSerial(Mark, g, s) ? CorrectBarCode(g.mid(1, 13), false, false, false, false) : QString();
}

QString TMDLPUtils::ExtractSSCC(const QString& Mark)
{
    // Length and prefix alone decide, 18, 2 + 18 or 5 + 18 characters; the content is not
    // examined.
    if (Mark.size() == 18)
        return Mark;
    if (Mark.size() == 20 && Mark.startsWith(QLatin1String("00")))
        return Mark.mid(2);
    if (Mark.size() == 23 && Mark.startsWith(QLatin1String("]C100")))
        return Mark.mid(5);
    return QString();
}

QString TMDLPUtils::GetDOCIOStatusText(int IO_STATUS)
{
    if (IO_STATUS < 1 || IO_STATUS > 8)
        return QString();
    return QString::fromUtf8(kIOStatus[IO_STATUS - 1]);
}

QString TMDLPUtils::GetDocIOStatusTextSQL(const QString& FieldName)
{
    // Builds " decode(F,1,'Запрос получен',...,8,'Извлечено из SSCC',F)" for a column F. FieldName
    // goes into the SQL as it stands; apostrophes in the texts are doubled to stay inside their
    // literals.
    QString s = QStringLiteral(" decode(") + FieldName;
    for (int v = 1; v <= 8; ++v)
        s += QStringLiteral(",%1,'%2'").arg(v).arg(GetDOCIOStatusText(v).replace(QLatin1Char('\''), QLatin1String("''")));
    return s + QLatin1Char(',') + FieldName + QLatin1Char(')');
}

