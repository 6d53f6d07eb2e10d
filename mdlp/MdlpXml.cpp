#include "mdlp/MdlpXml.h"

void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text)
{
    Xml.LoadFromString(RefuseXmlEntities(Text, QStringLiteral("ответ МДЛП")));
}
