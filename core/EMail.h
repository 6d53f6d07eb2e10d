#pragma once
// E-mail address lists in the usual header form: entries separated by commas
// (or semicolons), each a bare address or a display name followed by the
// address in angle brackets ("Иван Петров <ivan@shop.ru>", "\"Склад, №2\"
// <store2@shop.ru>", "ivan@shop.ru (Иван)"). Entries are numbered from 0.
#include <QString>
#include <QList>

class TStrings;

// One entry of an address list.
struct TEMailAddressItem {
    QString Name;     // display name, may be empty
    QString Address;  // user@domain
    QString User() const;    // before the last "@"
    QString Domain() const;  // after the last "@"
    QString Text() const;    // the entry as written back into a list
};

// The entries that can be read from Text; unreadable entries are left out.
QList<TEMailAddressItem> ParseEMailAddressList(const QString& Text);

// Clears each given list and fills it with one line per entry: addresses,
// names, user parts, domains. A missing Addresses list is an error.
void DecodeEMailAddresses(const QString& Text, TStrings* Addresses, TStrings* Names = nullptr,
                          TStrings* Users = nullptr, TStrings* Domains = nullptr);
// The parts of entry RecNumber; all empty when there is no such entry.
void EMailAddressDecode1(const QString& Text, QString& Name, QString& Address, QString& User, QString& Domain,
                         int RecNumber = 0);
void EMailAddressDecode(const QString& Text, QString& Name, QString& Address, int RecNumber = 0);
QString EMailAddressGetName(const QString& Text, int RecNumber = 0);
QString EMailAddressGetAddress(const QString& Text, int RecNumber = 0);
QString EMailAddressGetUser(const QString& Text, int RecNumber = 0);
QString EMailAddressGetDomain(const QString& Text, int RecNumber = 0);

// The entry text of a name and an address: the address alone when the name
// is empty, else the name (quoted when it holds special characters) and the
// address in angle brackets.
QString EMailAddressEncode(const QString& Name, const QString& Address);
QString EMailAddressEncode1(const QString& Name, const QString& Domain, const QString& User);
// The entry texts of a list, one per line of AddressList (cleared first).
void EMailAddressesSplit(const QString& Text, TStrings* AddressList);
// Each line of AddressList read as one entry; the list text, entries joined
// by ", ".
QString EMailAddressesMerge(const TStrings* AddressList);
