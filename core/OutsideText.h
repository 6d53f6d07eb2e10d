#pragma once
// What a message or a log line keeps of a text that came from outside (the
// body of a service's answer, a reply of a device or a module): never the
// whole of it. A service that answers with megabytes of text must not make a
// message unreadable or a log grow by the same megabytes.
#include <QByteArray>
#include <QString>
#include <QStringView>

// The most a message shows of an outside text, in characters, and the most a
// log line holds of it, in bytes (UTF-8).
constexpr int kOutsideMessageChars = 300;
constexpr int kOutsideLogBytes = 4096;

// For a message: at most the first 300 characters, every control character
// (line breaks among them) a blank; a text cut short ends with
// "… (всего N байт)". Bytes are read as UTF-8.
QString OutsideTextForMessage(QStringView Text);
QString OutsideTextForMessage(const QByteArray& Body);
// For a log line: the whole text when it fits in 4 KB, else its beginning and
// " … (всего N байт)" within 4 KB; control characters other than the tab are
// blanks, so the text stays on its line.
QString OutsideTextForLog(QStringView Text);
QString OutsideTextForLog(const QByteArray& Body);
