#pragma once
// Form templates (".dfm"): the component text of a report tree — a report
// on its own or placed on a form — read into the printed-form model.
//
// The text: "object Name: TClass" … "end" blocks (also "inherited" and
// "inline"), properties "Name = value" with integers, reals, identifiers,
// sets "[a, b]", strings ('…' with '' for a quote and #nnn character codes,
// joined by "+"), lists "( … )", binary blocks "{ hex }" and collections
// "< item … end >". The properties that the layout text also names are taken
// (position, font, frame, brush, texts, band types, groups, shapes, pictures,
// barcodes, the page); others are skipped with one log line per template.
// Datasets declared in the template are never opened: the elements read the
// run's dataset "frds".
#include <QByteArray>
#include <QString>
#include <memory>

class TQRForm;

// Raises "Шаблон <имя> не прочитан: <причина>" for text that is not component
// text or holds no report.
std::unique_ptr<TQRForm> ReadFormTemplate(const QByteArray& Text, const QString& Name);
