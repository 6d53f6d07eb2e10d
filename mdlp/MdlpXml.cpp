#include "mdlp/MdlpXml.h"

#include <QXmlStreamReader>

void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text)
{
    // A first pass over the prolog: a DTD is refused before anything is built.
    QXmlStreamReader r(Text);
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
            throw EXmlError(QStringLiteral("Документ с объявлением DTD или сущностями не принимается (строка %1)")
                                .arg(r.lineNumber()));
        if (t == QXmlStreamReader::StartElement) break;
    }
    Xml.LoadFromString(Text);
}
