#pragma once
// The service's XML documents as this library reads them: one whose document
// type declares entities is refused (XmlEntityRefusal), so no entity
// (internal or external) is ever expanded or fetched.
#include "core/XmlUtils.h"

#include <QString>

// Loads Text into Xml; entities declared in the document type or malformed
// text raise EXmlError with the reason.
void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text);

// The check of an outgoing document against the operator's schemas kept in
// Folder (the local setting "MDLPXsdFolder": "documents.xsd" and one
// "<kind>-<name>.xsd" per document kind). "" when the document validates or
// Folder is empty; otherwise the Russian reason why it must not be sent: the
// first schema error with its line, a kind whose schema the folder lacks, a
// folder or a schema set that cannot be read.
QString MdlpSchemaRefusal(const QString& Folder, const QString& Doc);
