#pragma once
// The text of a FastReport template as the designers wrote it.
//
// Newer designers write UTF-8 under encoding="utf-8"; older ones wrote the
// shop's ANSI code page under the same declaration, or declared the code
// page itself. A template whose bytes are no UTF-8 under a UTF-8 declaration
// (or under none) is read in the template code page: the workstation's
// setting [FastReport] TemplateCodePage, else the program's ANSI code page
// (windows-1251). The text comes back with its declaration saying utf-8, and
// without what stands after the root element (older designers left bytes of
// a buffer there).
#include <QByteArray>
#include <QString>

// The template's text; raises "Шаблон <Name> не прочитан: <причина>" when its
// declaration names an encoding the program does not know.
QString FR3TemplateText(const QByteArray& Xml, const QString& Name);
// The value of a ".UTF8" attribute (Memo.UTF8 of older designers: the UTF-8
// bytes of the text, each byte written as one character) as the text it
// holds; a value that is no such thing as it is.
QString FR3Utf8AttributeText(const QString& Value);
// The code page of templates that are not what they declare (the setting,
// else the ANSI code page).
QString FR3TemplateCodePage();
