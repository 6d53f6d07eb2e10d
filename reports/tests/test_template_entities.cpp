// Templates whose document type declares entities (a FastReport template, a
// part of an .xlsx template) are refused before anything is expanded, naming
// the template or its part; nothing is made from them.
#include "core/Zip.h"
#include "core/tests/xml_attacks.h"
#include "reports/manager/FR3Import.h"
#include "reports/manager/XlsxFiller.h"
#include "reports/printed_forms/QRModel.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Both tests compare whole messages ending in this text, so a change of its wording in the program
// has to be repeated here. It starts with a space because it follows a closing quote mark.
const QString kRefused = QStringLiteral(" не принят: описание типа документа (DTD) объявляет сущности");

TEST(TemplateEntities, FastReportTemplateIsRefused)
{
    // The two strings are the document text before and after the attacked spot, here the value of
    // the page's Name attribute.
    for (const TXmlAttack& a : XmlAttacks("<TfrxReport ScriptLanguage=\"PascalScript\"><TfrxReportPage Name=\"", "\"/></TfrxReport>")) {
        SCOPED_TRACE(a.Name);
        try {
            ImportFR3Template(a.Doc, QStringLiteral("Накладная.FR3"));
            // Does not stop the test: the remaining attacks are still tried, and the trace names
            // the one that was read.
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Документ «Накладная.FR3»") + kRefused);
        }
    }
}

// Each part in turn carries the attack; the others are sound.
TEST(TemplateEntities, XlsxTemplateIsRefusedNamingThePart)
{
    // For each part, the text before and after its content; the same pair builds the sound part
    // and the attacked one.
    const std::map<QString, std::pair<QByteArray, QByteArray>> parts = {
        {"[Content_Types].xml", {"<Types><Override PartName=\"", "\"/></Types>"}},
        {"xl/workbook.xml", {"<workbook><sheets><sheet name=\"", "\"/></sheets></workbook>"}},
        {"xl/sharedStrings.xml", {"<sst><si><t>", "</t></si></sst>"}},
        {"xl/worksheets/sheet1.xml", {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", "</t></is></c></row></sheetData></worksheet>"}},
    };
    const auto workbook = [&](const QString& Attacked, const QByteArray& Doc) {
        QByteArray zip;
        // An empty Attacked equals no part name, so it yields a workbook in which every part is
        // sound.
        for (const auto& [name, around] : parts) ZipAddStream(QString(), &zip, name == Attacked ? Doc : around.first + "Лист" + around.second, name);
        return zip;
    };
    TXlsxFillData data;
    // The skeleton must fill when nothing is attacked; otherwise the refusals below could come
    // from the skeleton itself.
    EXPECT_FALSE(FillXlsxTemplate(workbook(QString(), QByteArray()), QStringLiteral("Т.XLS"), data).isEmpty());
    for (const auto& [part, around] : parts)
        for (const TXmlAttack& a : XmlAttacks(around.first, around.second)) {
            SCOPED_TRACE(part.toStdString() + ", " + a.Name);
            try {
                FillXlsxTemplate(workbook(part, a.Doc), QStringLiteral("Т.XLS"), data);
                ADD_FAILURE() << "filled";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Шаблон Т.XLS не прочитан: Документ «%1»").arg(part) + kRefused);
            }
        }
}

}  // namespace
