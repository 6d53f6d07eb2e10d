#pragma once
// The service's XML documents as this library reads them: one whose document
// type declares entities is refused (XmlEntityRefusal), so no entity
// (internal or external) is ever expanded or fetched.
#include "core/XmlUtils.h"

#include <QString>

// Loads Text into Xml; entities declared in the document type or malformed
// text raise EXmlError with the reason.
void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text);
