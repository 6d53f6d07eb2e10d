#pragma once
// The service's XML documents as this library reads them: never with a
// document type declaration, so no entity (internal or external) is ever
// expanded or fetched.
#include "core/XmlUtils.h"

#include <QString>

// Loads Text into Xml; a document type declaration or malformed text raises
// EXmlError with the reader's message.
void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text);
