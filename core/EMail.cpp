/*
 * Turns address list text into name and address pairs and builds such text back. Parsing takes two
 * passes: the text is first cut into raw entries at separators, then each entry is read on its own
 * and dropped if it yields no usable address. The decoding functions all go through
 * ParseEMailAddressList, so record numbers count accepted entries only. Encoding quotes and
 * escapes names so that the same parser can read them again. No state is kept between calls.
 */
#include "core/EMail.h"
#include "core/Exceptions.h"
#include "core/StringList.h"

namespace {

// Splits a list at commas and semicolons outside quotes, comments and angle
// brackets.
QStringList splitEntries(const QString& text)
{
    QStringList out;
    QString cur;
    bool quoted = false;
    int comment = 0;
    bool angle = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            cur += c;
            // Both characters of an escaped pair are copied here, so an escaped quote does not end
            // the string; parseEntry removes the backslash later.
            if (c == u'\\' && i + 1 < text.size()) cur += text.at(++i);
            else if (c == u'"') quoted = false;
            continue;
        }
        if (comment > 0) {
            cur += c;
            if (c == u'\\' && i + 1 < text.size()) cur += text.at(++i);
            else if (c == u'(') ++comment;
            else if (c == u')') --comment;
            continue;
        }
        if (c == u'"') quoted = true;
        else if (c == u'(') comment = 1;
        else if (c == u'<') angle = true;
        else if (c == u'>') angle = false;
        else if (!angle && (c == u',' || c == u';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last piece has no separator after it. It may be empty, as may pieces between doubled
    // separators; parseEntry rejects those.
    out << cur;
    return out;
}

QString simplifiedName(const QString& s)
{
    return s.simplified();
}

// Reads one entry; false when it holds no usable address.
bool parseEntry(const QString& entry, TEMailAddressItem& item)
{
    // Text outside brackets and comments gathers in display. Whether it is the name or the address
    // is known only at the end, once it is clear if a bracketed part was found.
    QString display, angleText, commentText;
    bool haveAngle = false;
    const qsizetype n = entry.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = entry.at(i);
        if (c == u'"') {
            // Quoted string: its content belongs to the display name.
            for (++i; i < n && entry.at(i) != u'"'; ++i) {
                if (entry.at(i) == u'\\' && i + 1 < n) ++i;
                display += entry.at(i);
            }
        } else if (c == u'(') {
            int depth = 1;
            QString part;
            for (++i; i < n; ++i) {
                const QChar d = entry.at(i);
                if (d == u'\\' && i + 1 < n) {
                    // The escaped character is added without being examined, so an escaped
                    // parenthesis does not change the depth.
                    part += entry.at(++i);
                    continue;
                }
                if (d == u'(') ++depth;
                // The outer closing parenthesis is dropped, while inner pairs stay in the text: (a
                // (b)) gives a (b).
                if (d == u')' && --depth == 0) break;
                part += d;
            }
            if (!commentText.isEmpty()) commentText += QLatin1Char(' ');
            commentText += part;
            // A comment counts as a space, so words on either side of it do not run together in
            // the name.
            display += QLatin1Char(' ');
        } else if (c == u'<') {
            const qsizetype close = entry.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0) return false;
            angleText = entry.mid(i + 1, close - i - 1);
            haveAngle = true;
            // Jumps to the closing bracket; the loop's own increment then steps past it.
            i = close;
        } else {
            display += c;
        }
    }
    QString address;
    QString name;
    if (haveAngle) {
        address = angleText.trimmed();
        name = simplifiedName(display);
        if (name.isEmpty()) name = simplifiedName(commentText);
    } else {
        address = display.trimmed();
        name = simplifiedName(commentText);
    }
    // The prefix is 7 characters long and is removed whatever its case. The emptiness test comes
    // afterwards, so a bare prefix is rejected too.
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) address.remove(0, 7);
    if (address.isEmpty()) return false;
    for (QChar c : address)
        if (c.isSpace() || c == u'<' || c == u'>' || c == u'"') return false;
    // The item is written only after all checks have passed, so a rejected entry leaves it
    // untouched.
    item.Name = name;
    item.Address = address;
    return true;
}

TEMailAddressItem entryAt(const QString& text, int recNumber)
{
    const QList<TEMailAddressItem> items = ParseEMailAddressList(text);
    // Numbers start at 0. One outside the list gives an empty item instead of an error, so callers
    // get empty strings.
    if (recNumber < 0 || recNumber >= items.size()) return {};
    return items.at(recNumber);
}

bool nameNeedsQuotes(const QString& name)
{
    static const QString kSpecials = QStringLiteral("()<>[]:;@\\,.\"");
    for (QChar c : name)
        if (kSpecials.contains(c)) return true;
    return name != name.trimmed();
}

}  // namespace

QString TEMailAddressItem::User() const
{
    // The last @ divides the address, here and in Domain, so an earlier one belongs to the user
    // part. Without any @ the whole address is the user and the domain is empty.
    const qsizetype at = Address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? Address : Address.left(at);
}

QString TEMailAddressItem::Domain() const
{
    const qsizetype at = Address.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QString() : Address.mid(at + 1);
}

QString TEMailAddressItem::Text() const
{
    return EMailAddressEncode(Name, Address);
}

QList<TEMailAddressItem> ParseEMailAddressList(const QString& Text)
{
    QList<TEMailAddressItem> items;
    for (const QString& entry : splitEntries(Text)) {
        TEMailAddressItem item;
        if (parseEntry(entry.trimmed(), item)) items << item;
    }
    return items;
}

void DecodeEMailAddresses(const QString& Text, TStrings* Addresses, TStrings* Names, TStrings* Users,
                          TStrings* Domains)
{
    if (!Addresses)
        throw Exception(QStringLiteral("Не указан параметр Addresses в функции DecodeEMailAddresses"));
    const QList<TEMailAddressItem> items = ParseEMailAddressList(Text);
    // Each list given receives one line per item, empty values included, so the same index refers
    // to the same entry in all of them. Only the first list is mandatory.
    TStrings* lists[4] = {Addresses, Names, Users, Domains};
    for (int k = 0; k < 4; ++k) {
        TStrings* list = lists[k];
        if (!list) continue;
        list->BeginUpdate();
        try {
            list->Clear();
            for (const TEMailAddressItem& item : items) {
                switch (k) {
                case 0: list->Add(item.Address); break;
                case 1: list->Add(item.Name); break;
                case 2: list->Add(item.User()); break;
                default: list->Add(item.Domain()); break;
                }
            }
        } catch (...) {
            // Closes the update before passing the error on, so BeginUpdate and EndUpdate stay
            // paired.
            list->EndUpdate();
            throw;
        }
        list->EndUpdate();
    }
}

void EMailAddressDecode1(const QString& Text, QString& Name, QString& Address, QString& User, QString& Domain,
                         int RecNumber)
{
    // The item is a copy taken before any output is assigned, so Text may be the same variable as
    // one of the outputs.
    const TEMailAddressItem item = entryAt(Text, RecNumber);
    Name = item.Name;
    Address = item.Address;
    User = item.Address.isEmpty() ? QString() : item.User();
    Domain = item.Domain();
}

void EMailAddressDecode(const QString& Text, QString& Name, QString& Address, int RecNumber)
{
    QString user, domain;
    EMailAddressDecode1(Text, Name, Address, user, domain, RecNumber);
}

QString EMailAddressGetName(const QString& Text, int RecNumber)
{
    return entryAt(Text, RecNumber).Name;
}

QString EMailAddressGetAddress(const QString& Text, int RecNumber)
{
    return entryAt(Text, RecNumber).Address;
}

QString EMailAddressGetUser(const QString& Text, int RecNumber)
{
    const TEMailAddressItem item = entryAt(Text, RecNumber);
    return item.Address.isEmpty() ? QString() : item.User();
}

QString EMailAddressGetDomain(const QString& Text, int RecNumber)
{
    return entryAt(Text, RecNumber).Domain();
}

QString EMailAddressEncode(const QString& Name, const QString& Address)
{
    const QString name = Name.trimmed();
    const QString address = Address.trimmed();
    if (name.isEmpty()) return address;
    QString shown = name;
    if (nameNeedsQuotes(name)) {
        // Backslashes must be doubled first; otherwise those added before the quotes would be
        // doubled as well. With this order a"b becomes a\"b, which parseEntry reads back as a"b.
        shown.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        shown.replace(QLatin1Char('"'), QLatin1String("\\\""));
        shown = QLatin1Char('"') + shown + QLatin1Char('"');
    }
    return shown + QLatin1String(" <") + address + QLatin1Char('>');
}

QString EMailAddressEncode1(const QString& Name, const QString& Domain, const QString& User)
{
    // With both parts empty the address stays empty; joining them regardless would give a lone @,
    // which parseEntry would accept as an address.
    const QString address = User.isEmpty() && Domain.isEmpty() ? QString() : User + QLatin1Char('@') + Domain;
    return EMailAddressEncode(Name, address);
}

void EMailAddressesSplit(const QString& Text, TStrings* AddressList)
{
    if (!AddressList) return;
    const QList<TEMailAddressItem> items = ParseEMailAddressList(Text);
    AddressList->BeginUpdate();
    AddressList->Clear();
    for (const TEMailAddressItem& item : items) AddressList->Add(item.Text());
    AddressList->EndUpdate();
}

QString EMailAddressesMerge(const TStrings* AddressList)
{
    if (!AddressList) return {};
    QStringList entries;
    for (int i = 0; i < AddressList->Count(); ++i) {
        TEMailAddressItem item;
        // Each string is read as a single entry, without splitting. Unusable ones are left out,
        // and the rest are encoded anew, so their quoting becomes uniform.
        if (parseEntry(AddressList->Strings(i).trimmed(), item)) entries << item.Text();
    }
    return entries.join(QLatin1String(", "));
}
