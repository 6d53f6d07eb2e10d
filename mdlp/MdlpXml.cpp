#include "mdlp/MdlpXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

void MdlpLoadXml(TJclSimpleXML& Xml, const QString& Text)
{
    Xml.LoadFromString(RefuseXmlEntities(Text, QStringLiteral("ответ МДЛП")));
}

namespace {
// The action_id of the document's first element under "documents"; "" when
// the text has none.
QString ActionIdOf(const QString& Doc)
{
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
    const QStringList own = dir.entryList({kind + QStringLiteral("-*.xsd")}, QDir::Files);
    if (own.isEmpty())
        return QStringLiteral("Документ не отправлен: в папке схем XSD МДЛП ") + where +
               QStringLiteral(" нет схемы документа ") + kind + QStringLiteral(" (файл ") + kind +
               QStringLiteral("-*.xsd)");
    const TXsdCheck check = ValidateXmlWithXsd(Doc.toUtf8(), root);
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
