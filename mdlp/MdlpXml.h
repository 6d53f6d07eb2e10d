#pragma once
// The service's XML documents as this library reads them: one whose document
// type declares entities is refused (XmlEntityRefusal), so no entity
// (internal or external) is ever expanded or fetched.
#include "core/XmlUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The kinds of document the builders send: the action_id, the root element,
// the kind their marks' exchange rows are recorded under, and the elements
// the operator's schema requires of the root (each must hold a value: text,
// or elements of its own). The ticket pass applies the tickets of exactly
// these kinds, and the frame refuses a kind that is not listed, so a new
// builder cannot be left out of the pass.
struct TMdlpSentKind {
    QString ActionID, Root, Recorded;
    QStringList Required;
};
const QList<TMdlpSentKind>& MdlpSentKinds();

// The check of a document of a kind the builders send, whether or not the
// operator's schemas are at hand: "" when every element its schema requires
// of the root is there with a value (or the kind is none of those);
// otherwise why it must not be sent ("Документ 912 (unit_unpack) не
// отправлен: не заполнен обязательный элемент subject_id").
QString MdlpRequiredRefusal(const QString& Doc);
