#pragma once
// FastReport templates written back after the printed-form editor.
//
// The template's text is patched, not rebuilt: an element the editor did not
// touch keeps its text byte for byte, and so do the script, the dialog pages,
// the data pages, the variables, the other report pages and every band and
// object the printed forms do not know. Of an edited element only the
// attributes the editor changed are rewritten (position and size as the
// original value plus the editor's offset, the text of a plain memo, font,
// alignment, frame, colour, visibility; a memo's "[…]" expressions keep the
// template's text); an element deleted in the editor loses its text, a new
// one ("New_…") is written as the nearest FastReport object in its band; a
// new band goes onto the first report page.
#include <QByteArray>
#include <QString>

class TQRForm;

// Original: the template as read (plain or gzip-compressed); Before: the form
// imported from it; After: the same form after editing. Returns the template
// to store (plain XML). Raises "Шаблон <Name> не записан: <причина>" when the
// original is no template.
QByteArray FR3WriteBack(const QByteArray& Original, const TQRForm& Before, const TQRForm& After, const QString& Name);
// A new template holding the form's bands and elements.
QByteArray FR3NewTemplate(const TQRForm& Form, const QString& Name);
