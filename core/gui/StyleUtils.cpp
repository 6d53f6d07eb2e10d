/*
 * Finds, checks and applies Qt style sheets, and holds the cursor of the busy state. ApplyStyle
 * turns a name into a resource path or a path in the styles folder, reads the whole sheet, and
 * only then hands it to the application and notes the name in g_current; SetStyle follows this
 * with a repolish of the open forms. Whether a file counts as a style depends on its first
 * comment, which HeaderLines cuts into lines and infoFromLines sorts into fields. The busy cursor
 * is separate state: an empty g_busy stands for the system's wait cursor.
 */
#include "core/gui/StyleUtils.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/gui/FormUtils.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <memory>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

namespace {
QString g_current;

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/styles/") + name + QStringLiteral(".qss");
}

bool readText(const QString& path, QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(f.readAll());
    return true;
}

// Splits each line at its first colon, so a value may hold colons itself: "Version: 1:2" gives
// "1:2". Unknown keys are passed over, and a repeated key keeps its last value.
TStyleInfo infoFromLines(const QStringList& lines)
{
    TStyleInfo info;
    for (const QString& l : lines) {
        const int c = l.indexOf(QLatin1Char(':'));
        const QString key = l.left(c).trimmed().toLower();
        const QString value = l.mid(c + 1).trimmed();
        if (key == QLatin1String("name"))
            info.Name = value;
        else if (key == QLatin1String("author"))
            info.Author = value;
        else if (key == QLatin1String("email"))
            info.AuthorEMail = value;
        else if (key == QLatin1String("url"))
            info.AuthorURL = value;
        else if (key == QLatin1String("version"))
            info.Version = value;
    }
    return info;
}

// Unpolish followed by polish makes the style work out its rules for the widget anew.
void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}
}  // namespace

QString TznStyleUtils::StylesFolder()
{
    return AppFolder() + QStringLiteral("Styles/");
}

QStringList TznStyleUtils::HeaderLines(const QString& SheetText)
{
    QStringList lines;
    const QString t = SheetText.trimmed();
    // The comment has to open the sheet, with nothing but white space before it; one that is not
    // closed gives no lines either.
    if (!t.startsWith(QLatin1String("/*")))
        return lines;
    const int end = t.indexOf(QLatin1String("*/"));
    if (end < 0)
        return lines;
    // Accepts a line with or without a leading asterisk: " * Name : Dark" becomes "Name: Dark".
    // Lines without a key and a colon are dropped.
    static const QRegularExpression keyLine(QStringLiteral("^\\s*\\*?\\s*([A-Za-z][A-Za-z0-9_-]*)\\s*:\\s*(.*)$"));
    for (const QString& raw : t.mid(2, end - 2).split(QLatin1Char('\n'))) {
        const auto m = keyLine.match(raw);
        if (m.hasMatch())
            lines << m.captured(1) + QStringLiteral(": ") + m.captured(2).trimmed();
    }
    return lines;
}

bool TznStyleUtils::StyleIsValid(const QString& FileName, TStyleInfo& Info)
{
    // Cleared first, so an unreadable file leaves no old fields behind. A readable sheet without a
    // name fails too, but its other fields stay filled in.
    Info = TStyleInfo();
    QString text;
    if (!readText(FileName, text))
        return false;
    Info = infoFromLines(HeaderLines(text));
    return !Info.Name.isEmpty();
}

QStringList TznStyleUtils::BuiltInStyleNames()
{
    QStringList names;
    for (const QString& f : QDir(QStringLiteral(":/styles")).entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name))
        names << f.chopped(4);
    return names;
}

bool TznStyleUtils::IsStyleAvailableFromRes(const QString& Name)
{
    return !Name.isEmpty() && QFile::exists(resourcePath(Name));
}

bool TznStyleUtils::GetStyleResInfo(const QString& Name, TStrings& List)
{
    QString text;
    if (!IsStyleAvailableFromRes(Name) || !readText(resourcePath(Name), text))
        return false;
    const QStringList lines = HeaderLines(text);
    if (lines.isEmpty())
        return false;
    // List is touched only here, after the checks have passed.
    List.AddStrings(lines);
    return true;
}

QStringList TznStyleUtils::StyleFileNamesAvailable()
{
    QStringList names;
    const QDir dir(StylesFolder());
    for (const QString& f : dir.entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name)) {
        TStyleInfo info;
        if (StyleIsValid(dir.filePath(f), info))
            names << f;
    }
    return names;
}

void TznStyleUtils::GetStyleFileNamesAvailable(TStrings& List)
{
    List.AddStrings(StyleFileNamesAvailable());
}

// An empty name leaves the sheet empty, which takes the style off the application. Each failure
// throws before setStyleSheet, so the sheet and g_current stay as they were.
void TznStyleUtils::ApplyStyle(const QString& Name)
{
    QString sheet;
    const QString name = Name.trimmed();
    if (!name.isEmpty()) {
        QString path;
        if (name.startsWith(BuiltInPrefix())) {
            const QString res = name.mid(BuiltInPrefix().size()).trimmed();
            if (!IsStyleAvailableFromRes(res))
                throw Exception(QStringLiteral("Стиль \"%1\" не найден в ресурсах программы").arg(res));
            path = resourcePath(res);
        } else {
            // Only a file of the styles folder: a name cannot lead elsewhere.
            const QString file = QFileInfo(name).fileName();
            // "sub/a.qss" shrinks to "a.qss", differs from the given name and is refused below.
            path = StylesFolder() + file;
            TStyleInfo info;
            if (file != name || !StyleIsValid(path, info))
                throw Exception(QStringLiteral("Файл стиля \"%1\" не найден или не является стилем").arg(name));
        }
        if (!readText(path, sheet))
            throw Exception(QStringLiteral("Не удалось прочитать стиль \"%1\"").arg(name));
    }
    if (qApp)
        qApp->setStyleSheet(sheet);
    g_current = name;
}

void TznStyleUtils::SetStyle(const QString& Name)
{
    ApplyStyle(Name);
    CheckMDIStyles();
}

QString TznStyleUtils::CurrentStyle()
{
    return g_current;
}

void TznStyleUtils::CheckMDIStyles(const QList<QWidget*>& Except)
{
    if (!qApp)
        return;
    for (QWidget* f : ScreenForms()) {
        if (Except.contains(f))
            continue;
        repolish(f);
        for (QWidget* c : f->findChildren<QWidget*>())
            repolish(c);
    }
}

namespace {
std::unique_ptr<QCursor> g_busy;
}  // namespace

bool SetBusyCursorFile(const QString& FileName)
{
    // Dropped before the checks, so each early return leaves the system's wait cursor in force.
    g_busy.reset();
    const QString name = FileName.trimmed();
    const QString ext = QFileInfo(name).suffix().toLower();
    if (name.isEmpty() || name == QStringLiteral("(система-по умолчанию)") || ext == QLatin1String("ani"))
        return true;
    QImageReader reader(name);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    // QCursor takes -1 as the middle of the picture; this stays for other formats and for a cursor
    // file too short to hold a hot spot.
    int hx = -1, hy = -1;
    if (ext == QLatin1String("cur")) {
        // The hot spot of the first image of the cursor file's directory.
        QFile f(name);
        if (f.open(QIODevice::ReadOnly)) {
            // Both values are stored low byte first, at offsets 10 and 12: bytes 5 and 1 give 5 +
            // 256 = 261.
            const QByteArray head = f.read(14);
            if (head.size() == 14) {
                hx = uchar(head[10]) | (uchar(head[11]) << 8);
                hy = uchar(head[12]) | (uchar(head[13]) << 8);
            }
        }
    }
    g_busy = std::make_unique<QCursor>(QPixmap::fromImage(image), hx, hy);
    return true;
}

QCursor BusyCursor()
{
    return g_busy ? *g_busy : QCursor(Qt::WaitCursor);
}
