#pragma once
// The HTML tags a FastReport memo may hold when its AllowHTMLTags is on:
// <b>, <i>, <u>, <s>, <sub>, <sup>, <br> and <font color=… size=… face=…>
// (a colour as #RRGGBB, a colour name or a number; a size in points), with
// the entities &amp; &lt; &gt; &quot; &nbsp; and &#N;. Any other "<" is
// text. Line breaks and runs of blanks print as written.
#include <QString>

class QTextDocument;
struct TQRFont;

// The text laid into a document in the element's font, colour and
// alignment (0 left, 1 right, 2 centre), wrapped at Width page pixels
// when WordWrap.
void QRHtmlTextToDocument(const QString& Text, const TQRFont& Font, int Alignment, bool WordWrap, double Width,
                          QTextDocument& Document);
// The text without its tags, entities read.
QString QRHtmlPlainText(const QString& Text);
