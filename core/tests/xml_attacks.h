#pragma once
// The XML documents an attacker sends to a reader: entities of entities
// ("billion laughs", a kilobyte that grows to 3 GB), one 4,000-character
// entity used 100,000 times (300 KB that grow to 400 M characters) and an
// external entity naming a local file. Before and After are the reader's
// own document around the place the entity is used (an element's text or an
// attribute's value). Each must be refused before anything is expanded.
#include <QByteArray>
#include <vector>

struct TXmlAttack {
    const char* Name;
    QByteArray Doc;
};

inline std::vector<TXmlAttack> XmlAttacks(const QByteArray& Before, const QByteArray& After)
{
    QByteArray laughs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        laughs += " <!ENTITY lol" + QByteArray::number(i) + " \"" + ("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n";
    return {
        {"billion laughs", laughs + Before + "&lol9;" + After},
        {"quadratic", "<!DOCTYPE d [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>" + Before + QByteArray("&a;").repeated(100000) + After},
        {"external", "<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + Before + "&e;" + After},
    };
}
