/*
 * Loads the certifying bodies with their number templates and picks the body whose templates fit a
 * given text.
 */
#include "docs_in/InInvoiceCertifiers.h"

#include "core/TextScan.h"
#include "db/FbClient.h"

std::vector<TCertifierTemplates> ReadCertifierTemplates(TFbDatabase* DB)
{
    std::vector<TCertifierTemplates> list;
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // The order matters to FindCertifierByTemplate, which returns at the first match: of two
    // bodies with fitting templates, the lower id wins.
    q.SetSQL(QStringLiteral("select id, certificate_templates, analize_templates from certifiers order by id"));
    q.ExecQuery();
    for (; q.Open() && !q.Eof(); q.Next()) {
        TCertifierTemplates c;
        c.ID = q.FieldValue(0).IsEmptyOrNull() ? 0 : q.FieldValue(0).ToInt64();
        c.Certificate = q.FieldValue(1).ToString();
        c.Analize = q.FieldValue(2).ToString();
        list.push_back(c);
    }
    q.Close();
    tr.Commit();
    return list;
}

int64_t FindCertifierByTemplate(const QString& Text, bool IsCertificate, const std::vector<TCertifierTemplates>& List)
{
    // A blank number names no body, so it gets 0 before the templates are tried, even a lone "*".
    if (Text.trimmed().isEmpty()) return 0;
    int64_t fallback = 0;
    for (const TCertifierTemplates& c : List) {
        // Certificate and analysis numbers have separate lists, and only the one asked for is
        // searched.
        const QString& templates = IsCertificate ? c.Certificate : c.Analize;
        if (!fallback && templates.trimmed() == QLatin1String("*")) fallback = c.ID;
        if (StrInTemplate(templates, Text, false, QLatin1Char('*'), QLatin1Char(';'))) return c.ID;
    }
    return fallback;
}
