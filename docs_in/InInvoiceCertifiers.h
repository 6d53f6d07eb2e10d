#pragma once
// Certifying bodies found by the templates of their certificate and
// analysis numbers: "РОСС RU.АЯ46*;ЕАЭС RU*" names the certificates a body
// issues, a list that is only "*" marks the body taken when no other matches.
#include <QString>
#include <cstdint>
#include <vector>

class TFbDatabase;

struct TCertifierTemplates {
    int64_t ID = 0;
    QString Certificate;  // certificate_templates
    QString Analize;      // analize_templates
};

// The certifiers with their templates in id order.
std::vector<TCertifierTemplates> ReadCertifierTemplates(TFbDatabase* DB);

// The body whose list matches Text (";" between templates, "*" the
// wildcard, case ignored), the first in the list's order; with none, the
// first whose list is only "*"; 0 for an empty text or no body.
int64_t FindCertifierByTemplate(const QString& Text, bool IsCertificate, const std::vector<TCertifierTemplates>& List);
