#pragma once
// The state register of medicines on the regulator's site: the addresses the
// program asks, and the readers of its result and detail pages. The pages
// are read by the markers listed in GrlsSearch.cpp; anything else is an
// unrecognised answer.
#include "core/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>

// One certificate entry of a result page (dates 0 when the site gives none).
struct TGrlsEntry {
    QString ID, Name, MNN, Form, NameOwner, NameCountry, RegNumber;
    TDateTime DateRegistry = 0, DateEnd = 0, DateNew = 0;
};

// One pack of a form and dose, and one producer (or stage of production).
struct TGrlsFormRow {
    QString LekForm, Doze, Upak;
};
struct TGrlsProducerRow {
    QString ProducerType, Name, Address, Country;
};

// The register's site as scheme and host, no trailing slash: the local
// setting "site" of section "TGRLSFindForm"; an address without a scheme
// gets "https://".
QString GrlsDefaultSite();
QString GrlsNormalizeSite(const QString& Site);
QString GrlsSite();
// The host shown in the window's caption.
QString GrlsHost(const QString& Site);

// The seven search fields in the order of the query: certificate number,
// MNN, dosage form, trade name, holder, producer, country.
enum { GrlsFieldCount = 7 };
// True when every field is empty after trimming.
bool GrlsFieldsEmpty(const QStringList& Fields);
// The search address with ":P_NUM" still in place.
QString GrlsSearchTemplate(const QString& Site, const QStringList& Fields);
QString GrlsPageURL(const QString& Template, int Page);
QString GrlsDetailURL(const QString& Site, const QString& ID);

// What the spans of a result page say.
struct TGrlsPageCheck {
    enum Kind { Entries, SiteMessage, Unrecognised, NoCount } kind = Unrecognised;
    QString Text;   // the span's text (the site's message or the count line)
    int Total = 0;  // first page only
};
TGrlsPageCheck CheckGrlsPage(const QString& Page, bool FirstPage);

// Reads the entries of one result page into Out (appending); returns how
// many entries were read, kept or left out: with OnlyCurrent an entry whose
// end date lies before Today is left out.
int ParseGrlsPage(const QString& Page, bool OnlyCurrent, TDateTime Today, QList<TGrlsEntry>& Out);

// Reads a detail page; 0 when it was read whole, else the number of the piece
// that was missing (1..23), the rows read until then kept.
int ParseGrlsDetail(const QString& Page, QList<TGrlsFormRow>& Forms, QList<TGrlsProducerRow>& Producers);
// "Получен нераспозанный результат(" + N + ")".
QString GrlsDetailWarning(int N);
