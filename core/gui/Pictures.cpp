#include "core/gui/Pictures.h"

#include "core/DataSet.h"
#include "core/FileUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStyle>
#include <QtEndian>

namespace {
const char* readerFormat(TGraphicClass c)
{
    switch (c) {
    case TGraphicClass::Icon: return "ico";
    case TGraphicClass::Bitmap: return "bmp";
    case TGraphicClass::JPEG: return "jpeg";
    case TGraphicClass::GIF: return "gif";
    case TGraphicClass::TIFF: return "tiff";
    case TGraphicClass::PNG: return "png";
    default: return nullptr;
    }
}

bool startsWith(const QByteArray& d, std::initializer_list<unsigned char> sig, int offset = 0)
{
    if (d.size() < offset + int(sig.size()))
        return false;
    int i = offset;
    for (unsigned char b : sig)
        if (static_cast<unsigned char>(d[i++]) != b)
            return false;
    return true;
}

[[noreturn]] void unknownFormat(const QString& What)
{
    throw Exception(QStringLiteral("Неизвестный формат картинки: ") + What);
}

// The size of a metafile from its header: a placeable Windows metafile
// (bounding box in logical units, units per inch), an enhanced metafile
// (bounds in device pixels) or a plain Windows metafile (no size).
QSize metafileSize(const QByteArray& d)
{
    auto i16 = [&d](int at) { return qFromLittleEndian<qint16>(d.constData() + at); };
    auto u16 = [&d](int at) { return qFromLittleEndian<quint16>(d.constData() + at); };
    auto i32 = [&d](int at) { return qFromLittleEndian<qint32>(d.constData() + at); };
    if (startsWith(d, {0xD7, 0xCD, 0xC6, 0x9A})) {
        if (d.size() < 22)
            throw EInvalidGraphic(QStringLiteral("Повреждённый метафайл"));
        const int inch = u16(14) ? u16(14) : 1440;
        const int w = std::abs(int(i16(10)) - int(i16(6)));
        const int h = std::abs(int(i16(12)) - int(i16(8)));
        return QSize(int(qint64(w) * 96 / inch), int(qint64(h) * 96 / inch));
    }
    if (d.size() >= 44 && d.mid(40, 4) == " EMF" && i32(0) == 1) {
        return QSize(i32(16) - i32(8) + 1, i32(20) - i32(12) + 1);
    }
    // A plain metafile: type 1 or 2, header of 9 words.
    if (d.size() >= 18 && (u16(0) == 1 || u16(0) == 2) && u16(2) == 9)
        return QSize();
    throw EInvalidGraphic(QStringLiteral("Повреждённый метафайл"));
}
}  // namespace

void TPicture::Clear()
{
    GraphicClass = TGraphicClass::None;
    Image = QImage();
    MetafileData.clear();
    FSize = QSize();
}

void TPicture::LoadGraphic(TGraphicClass Class, const QByteArray& Data)
{
    if (Class == TGraphicClass::None)
        unknownFormat(QString());
    if (Class == TGraphicClass::Metafile) {
        const QSize size = metafileSize(Data);
        Clear();
        GraphicClass = Class;
        MetafileData = Data;
        FSize = size;
        return;
    }
    QByteArray copy = Data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, readerFormat(Class));
    reader.setDecideFormatFromContent(false);
    QImage img = reader.read();
    if (img.isNull())
        throw EInvalidGraphic(QStringLiteral("Не удалось прочитать картинку: ") + reader.errorString());
    Clear();
    GraphicClass = Class;
    Image = img;
    FSize = img.size();
}

TGraphicClass GraphicClassByExt(const QString& Ext)
{
    QString e = Ext.toUpper();
    const int dot = e.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        e = e.mid(dot + 1);
    static const QHash<QString, TGraphicClass> table = {
        {"WMF", TGraphicClass::Metafile}, {"EMF", TGraphicClass::Metafile}, {"ICO", TGraphicClass::Icon},
        {"BMP", TGraphicClass::Bitmap},   {"JPEG", TGraphicClass::JPEG},    {"JPG", TGraphicClass::JPEG},
        {"GIF", TGraphicClass::GIF},      {"TIFF", TGraphicClass::TIFF},    {"TIF", TGraphicClass::TIFF},
        {"PNG", TGraphicClass::PNG},
    };
    return table.value(e, TGraphicClass::None);
}

TGraphicClass GraphicClassBySignature(const QByteArray& d)
{
    if (startsWith(d, {'B', 'M'}))
        return TGraphicClass::Bitmap;
    if (startsWith(d, {0x89, 0x50, 0x4E, 0x47}))
        return TGraphicClass::PNG;
    if (startsWith(d, {0x00, 0x00, 0x01, 0x00}))
        return TGraphicClass::Icon;
    if (startsWith(d, {0xFF, 0xD8, 0xFF, 0xDB}) || startsWith(d, {0xFF, 0xD8, 0xFF, 0xE0})
        || startsWith(d, {0xFF, 0xD8, 0xFF, 0xE1}))
        return TGraphicClass::JPEG;
    if (startsWith(d, {'G', 'I', 'F'}))
        return TGraphicClass::GIF;
    if (startsWith(d, {'I', 'I', '*', 0x00}) || startsWith(d, {'M', 'M', 0x00, '*'}))
        return TGraphicClass::TIFF;
    if (startsWith(d, {0xD7, 0xCD, 0xC6, 0x9A}) || startsWith(d, {' ', 'E', 'M', 'F'}, 40))
        return TGraphicClass::Metafile;
    return TGraphicClass::None;
}

TGraphicClass GraphicClassBySignature(QIODevice& Stream)
{
    const qint64 pos = Stream.pos();
    const QByteArray head = Stream.peek(44);
    Stream.seek(pos);
    return GraphicClassBySignature(head);
}

void LoadPictureFromStream(TPicture& Picture, const QByteArray& Data, const QString& Ext)
{
    TGraphicClass c = Ext.isEmpty() ? TGraphicClass::None : GraphicClassByExt(Ext);
    if (c == TGraphicClass::None)
        c = GraphicClassBySignature(Data);
    if (c == TGraphicClass::None)
        unknownFormat(Ext);
    TPicture loaded;
    loaded.LoadGraphic(c, Data);
    Picture = loaded;
}

void LoadPictureFromStream(TPicture& Picture, QIODevice& Stream, const QString& Ext)
{
    Stream.seek(0);
    LoadPictureFromStream(Picture, Stream.readAll(), Ext);
}

void LoadPictureFromFile(TPicture& Picture, const QString& FileName, bool Standard)
{
    TGraphicClass c = GraphicClassByExt(QFileInfo(FileName).suffix());
    QFile f(FileName);
    if (c == TGraphicClass::None && !Standard)
        unknownFormat(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + FileName + QStringLiteral(": ") + f.errorString());
    const QByteArray data = f.readAll();
    if (c == TGraphicClass::None)
        c = GraphicClassBySignature(data);
    if (c == TGraphicClass::None)
        unknownFormat(FileName);
    TPicture loaded;
    loaded.LoadGraphic(c, data);
    Picture = loaded;
}

void LoadPictureFromZipResource(TPicture& Picture, const QString& ResName, const QString& EntryName)
{
    QFile res(QStringLiteral(":/") + ResName);
    if (!res.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Не найден ресурс ") + ResName);
    QByteArray item;
    ZipExtractSS(res.readAll(), item, EntryName);
    LoadPictureFromStream(Picture, item);
}

void LoadImageFromField(TPicture& Picture, TField* Field, const QString& Ext, TPackType Packing, bool ViaTempFile)
{
    if (!Field || !IsBlobType(Field->DataType()))
        throw Exception(QStringLiteral("Неподходящий тип поля в функции LoadImageFromField"));
    const QByteArray blob = Field->AsBytes();
    auto unpack = [&](const QString& ZipError) {
        QByteArray out;
        if (Packing == ptNone)
            return blob;
        if (Packing == ptZip) {
            bool ok = false;
            try {
                ok = ZipExtractSS(blob, out);
            } catch (const Exception&) {
                ok = false;
            }
            if (!ok)
                throw Exception(ZipError);
            return out;
        }
        DecompressStream(blob, out);
        return out;
    };
    if (ViaTempFile) {
        const QString name = GetUniqueFileName1(QString(), QStringLiteral("tmppicture"),
                                                Ext.isEmpty() ? QStringLiteral("JPG") : Ext, ntGUID);
        const QByteArray data = unpack(QStringLiteral("Не удалось распаковать архив (LoadImageFromField)"));
        struct Remover {
            QString n;
            ~Remover() { QFile::remove(n); }
        } remover{name};
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            throw EFCreateError(QStringLiteral("Не удалось записать файл ") + name);
        f.close();
        LoadPictureFromFile(Picture, name, true);
        return;
    }
    if (Packing == ptNone) {
        LoadPictureFromStream(Picture, blob);
        return;
    }
    LoadPictureFromStream(Picture, unpack(QStringLiteral("Не удалось распаковать содержимое файла (LoadImageFromField)")),
                          Ext);
}

int GetFileIconIndex(const QString& FileName, QList<QIcon>& Images, QHash<QString, int>& Cache, bool Large)
{
    const QString key = QFileInfo(FileName).suffix().toUpper();
    if (auto it = Cache.constFind(key); it != Cache.constEnd())
        return it.value();
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull() && qApp)
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const int size = Large ? 32 : 16;
    QIcon sized;
    if (!icon.isNull())
        sized.addPixmap(icon.pixmap(size, size));
    Images << sized;
    const int index = Images.size() - 1;
    Cache.insert(key, index);
    return index;
}
