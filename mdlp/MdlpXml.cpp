/*
 * Checks an outgoing MDLP document before it is sent and loads the service's XML answers. The two
 * checks, one against a folder of XSD schemas and one against a built-in table of required
 * elements, are independent of each other: both return a refusal text for the user, or an empty
 * string when they have no objection. Both recognise a document by the first element below the
 * outermost one and its action_id. The table is the only shared data and is constant, so the
 * checks can run in any order.
 */
#include "mdlp/MdlpXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>

// The text goes through RefuseXmlEntities before the parser sees it, so a document type or entity
// is dealt with there and not expanded while loading.
void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text)
{
    Xml.LoadFromString(RefuseXmlEntities(Text, QStringLiteral("ответ МДЛП")));
}

namespace {
// The action_id of the document's first element under "documents"; "" when
// the text has none.
QString ActionIdOf(const QString& Doc)
{
    // For <documents><move_order action_id="415"> the depth is 1 at documents and 2 at move_order,
    // which gives "415". The outer element's name is not tested. A parse error also ends the loop,
    // so text broken before that element gives "".
    QXmlStreamReader r(Doc);
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement && ++depth == 2)
            return r.attributes().value(QLatin1String("action_id")).toString().trimmed();
        if (t == QXmlStreamReader::EndElement) --depth;
    }
    return QString();
}
}  // namespace

// The tests run from the general to the particular, so the user reads the first cause: folder,
// common schema, kind, schema of the kind, then the validation itself. A blank Folder switches the
// check off, while a folder that is set but missing refuses the document.
QString MdlpSchemaRefusal(const QString& Folder, const QString& Doc)
{
    if (Folder.trimmed().isEmpty()) return QString();
    const QDir dir(Folder.trimmed());
    const QString where = QStringLiteral("«") + QDir::toNativeSeparators(dir.path()) + QStringLiteral("»");
    if (!dir.exists())
        return QStringLiteral("Документ не отправлен: папка схем XSD МДЛП ") + where +
               QStringLiteral(" не найдена (настройка «Папка схем XSD МДЛП»)");
    const QString root = dir.filePath(QStringLiteral("documents.xsd"));
    if (!QFile::exists(root))
        return QStringLiteral("Документ не отправлен: в папке схем XSD МДЛП ") + where +
               QStringLiteral(" нет общей схемы documents.xsd");
    const QString kind = ActionIdOf(Doc);
    if (kind.isEmpty())
        return QStringLiteral("Документ не отправлен: в нем не указан вид документа (action_id)");
    // For kind 415 the pattern is 415-*.xsd. The files found only prove that the kind has a schema
    // and give the name for the last message; the validation starts from documents.xsd.
    const QStringList own = dir.entryList({kind + QStringLiteral("-*.xsd")}, QDir::Files);
    if (own.isEmpty())
        return QStringLiteral("Документ не отправлен: в папке схем XSD МДЛП ") + where +
               QStringLiteral(" нет схемы документа ") + kind + QStringLiteral(" (файл ") + kind +
               QStringLiteral("-*.xsd)");
    const TXsdCheck check = ValidateXmlWithXsd(Doc.toUtf8(), root);
    // Each outcome has its own wording, because a broken schema is a matter of the folder and not
    // of the document. Invalid leaves the switch for the final message. A line number is shown
    // only when it is above zero.
    switch (check.Kind) {
    case TXsdCheck::Valid:
        return QString();
    case TXsdCheck::SchemaUnreadable:
        return QStringLiteral("Документ не отправлен: схемы XSD МДЛП в папке ") + where +
               QStringLiteral(" не читаются (") + QFileInfo(check.File).fileName() +
               (check.Line > 0 ? QStringLiteral(", строка ") + QString::number(check.Line) : QString()) +
               QStringLiteral("): ") + check.Message;
    case TXsdCheck::Malformed:
        return QStringLiteral("Документ не отправлен: его текст не является правильным XML (") +
               (check.Line > 0 ? QStringLiteral("строка ") + QString::number(check.Line) + QStringLiteral(": ") : QString()) +
               check.Message + QStringLiteral(")");
    case TXsdCheck::Invalid:
        break;
    }
    return QStringLiteral("Документ не соответствует схеме ") + own.first() + QStringLiteral(" и не отправлен") +
           (check.Line > 0 ? QStringLiteral(" (строка ") + QString::number(check.Line) + QStringLiteral(")") : QString()) +
           QStringLiteral(". Ошибка проверки: ") + check.Message;
}

// MdlpRequiredRefusal finds a row by action_id and root name and reports the first gap in list
// order. The two 705 rows share both keys, so the search stops at the first of them; their lists
// must stay equal for the result to hold for both.
const QList<TMdlpSentKind>& MdlpSentKinds()
{
    // The required elements are those of the operator's schemas 1.35 that
    // the root's sequence holds without minOccurs="0", in their order.
    static const QList<TMdlpSentKind> kinds = {
        {"416", "receive_order", "416",
         {"subject_id", "shipper_id", "operation_date", "doc_num", "doc_date", "receive_type", "source", "contract_type",
          "order_details"}},
        {"391", "return_to_circulation", "391", {"subject_id", "operation_date", "withdrawal_reason", "order_details"}},
        {"252", "refusal_receiver", "252", {"subject_id", "operation_date", "shipper_id", "reason", "order_details"}},
        {"251", "refusal_sender", "251", {"subject_id", "operation_date", "receiver_id", "reason", "order_details"}},
        {"415", "move_order", "415",
         {"subject_id", "receiver_id", "operation_date", "doc_num", "doc_date", "turnover_type", "source", "contract_type",
          "order_details"}},
        {"417", "move_return", "417", {"subject_id", "receiver_id", "operation_date", "doc_num", "doc_date", "order_details"}},
        {"441", "move_unregistered_order", "441",
         {"subject_id", "operation_date", "receiver_info", "contract_type", "doc_num", "doc_date", "order_details"}},
        {"442", "receive_unregistered_order", "442",
         {"subject_id", "shipper_id", "operation_date", "doc_num", "doc_date", "order_details"}},
        {"552", "withdrawal", "552", {"subject_id", "operation_date", "withdrawal_type", "order_details"}},
        {"705", "not_on_balance", "705", {"subject_id", "operation_date", "order_details"}},
        {"705", "not_on_balance", "511", {"subject_id", "operation_date", "order_details"}},
        {"512", "withdrawal_without_kkt", "512", {"subject_id", "operation_date", "sales"}},
        {"541", "move_destruction", "541",
         {"subject_id", "operation_date", "destruction_org", "doc_num", "doc_date", "act_number", "act_date", "order_details"}},
        {"531", "health_care", "531", {"subject_id", "operation_date", "doc_date", "doc_num", "order_details"}},
        {"701", "accept", "701", {"subject_id", "counterparty_id", "operation_date", "order_details"}},
        {"702", "posting", "702", {"subject_id", "operation_date", "doc_num", "doc_date", "contract_type", "source", "order_details"}},
        {"431", "move_place", "431", {"subject_id", "receiver_id", "operation_date", "doc_num", "doc_date", "order_details"}},
        {"912", "unit_unpack", "912", {"subject_id", "operation_date", "sscc"}},
    };
    return kinds;
}

// Collects the root's direct children in one reading, then compares them with the table row.
// Unlike the schema check it needs no files, and a document without a matching row is let through.
QString MdlpRequiredRefusal(const QString& Doc)
{
    // The root (the first element under "documents") and whether each of its
    // elements holds a value.
    QXmlStreamReader r(Doc);
    int depth = 0;
    QString root, kind, child;
    bool childFilled = false;
    QHash<QString, bool> filled;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2) {
                root = r.name().toString();
                kind = r.attributes().value(QLatin1String("action_id")).toString().trimmed();
            } else if (depth == 3) {
                child = r.name().toString();
                childFilled = false;
            } else if (depth > 3) {
                // A nested element is enough to fill its parent, even when it is empty itself;
                // attributes do not count. So <order_details/> is unfilled, but with any element
                // inside it is filled.
                childFilled = true;
            }
        } else if (t == QXmlStreamReader::Characters && depth == 3) {
            if (!r.text().trimmed().isEmpty()) childFilled = true;
        } else if (t == QXmlStreamReader::EndElement) {
            // Depth still belongs to the element being closed, as it is lowered only afterwards.
            // With repeated elements one filled occurrence is enough: an empty sscc followed by
            // one with a value counts as filled.
            if (depth == 3) filled[child] = filled.value(child) || childFilled;
            // Ends the reading at the root's close, so a second element beside it is not looked
            // at.
            if (depth == 2) break;
            --depth;
        }
    }
    const auto& kinds = MdlpSentKinds();
    // Both keys must match: 415 with the root move_return finds no row and is not judged here.
    const auto it = std::find_if(kinds.begin(), kinds.end(), [&](const TMdlpSentKind& K) { return K.ActionID == kind && K.Root == root; });
    if (it == kinds.end()) return QString();
    for (const QString& e : it->Required) {
        const auto at = filled.constFind(e);
        // Absent and empty are told apart only for the wording. A 252 refusal_receiver without
        // reason gives "отсутствует", one with a blank reason "не заполнен".
        if (at == filled.constEnd() || !*at)
            return QStringLiteral("Документ %1 (%2) не отправлен: %3 обязательный элемент %4")
                .arg(kind, root, at == filled.constEnd() ? QStringLiteral("отсутствует") : QStringLiteral("не заполнен"), e);
    }
    return QString();
}
