/*
 * Turns bytes from a file, stream, zip resource or blob field into a TPicture, and finds icons for
 * file types. The loaders settle the picture kind first, by extension or by the leading bytes, and
 * then LoadGraphic decodes the data as that kind. They decode into a local TPicture and assign it
 * to the caller's only on success, so a failed load leaves the old picture in place. The zip and
 * field loaders only obtain the bytes and pass them on to the stream or file loader.
 */
#include "core/gui/Pictures.h"

#include "core/DataSet.h"
#include "core/FileUtils.h"
#include "core/metafile/Metafile.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStyle>
#include <QtEndian>

namespace {
// Null for None and Metafile, which LoadGraphic deals with before it creates a QImageReader.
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
    // Data too short for the signature is simply no match, and the indexing below stays in range:
    // a four-byte signature at offset 40 needs 44 bytes.
    if (d.size() < offset + int(sig.size()))
        return false;
    int i = offset;
    // The cast matters where char is signed: a byte such as 0x89 would be negative and never equal
    // its unsigned value.
    for (unsigned char b : sig)
        if (static_cast<unsigned char>(d[i++]) != b)
            return false;
    return true;
}

[[noreturn]] void unknownFormat(const QString& What)
{
    throw Exception(QStringLiteral("Неизвестный формат картинки: ") + What);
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
        // Read and checked whole; the image is the picture drawn, with its
        // longer side at least 600 pixels so that it scales down sharp.
        TMetafile meta;
        // Renames the metafile error so that callers catch one exception, EInvalidGraphic, for
        // damaged data of either sort.
        try {
            meta = TMetafile(Data);
        } catch (const EInvalidMetafile& e) {
            throw EInvalidGraphic(e.Message());
        }
        const QSizeF natural = meta.Size();
        // Enlarges small pictures only. A natural size of 300 x 150 gives k = 2 and a 600 x 300
        // image, while 1200 x 800 keeps k = 1. The 1.0 in the inner list prevents division by zero
        // for an empty size.
        const double k = std::max(1.0, 600 / std::max({natural.width(), natural.height(), 1.0}));
        const QImage drawn = meta.ToImage(QSize(std::max(1, int(std::lround(natural.width() * k))), std::max(1, int(std::lround(natural.height() * k)))));
        // Nothing of the old picture is touched until the drawing has succeeded.
        Clear();
        GraphicClass = Class;
        MetafileData = Data;
        Image = drawn;
        // Size reports the natural size, not that of the enlarged image: 300 x 150 in the example
        // above, although Image is 600 x 300.
        FSize = QSize(int(std::lround(natural.width())), int(std::lround(natural.height())));
        return;
    }
    // QBuffer needs a non-const array that outlives it. The copy shares its bytes with Data, so it
    // costs little.
    QByteArray copy = Data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, readerFormat(Class));
    reader.setDecideFormatFromContent(false);
    QImage img = reader.read();
    // A null image is how the reader reports failure; throwing before Clear keeps the previous
    // contents.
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
    // Cuts at the first point, so "photo.jpg" gives JPG, but "a.b.jpg" gives "B.JPG", which is not
    // in the table and returns None.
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
    // The fourth byte is tested too, so a JPEG that continues with another value returns None here
    // and is recognized by its extension only.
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
    // The farthest test reads four bytes at offset 40, hence 44. The bytes are taken from the
    // current position, not from the start of the stream.
    const QByteArray head = Stream.peek(44);
    Stream.seek(pos);
    return GraphicClassBySignature(head);
}

void LoadPictureFromStream(TPicture& Picture, const QByteArray& Data, const QString& Ext)
{
    // A known extension wins over the content: PNG bytes given with "jpg" are passed on as JPEG.
    // The signature is consulted only for an empty or unknown extension.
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
    // suffix() is the part after the last point, so names with several points work here: "a.b.jpg"
    // gives "jpg".
    TGraphicClass c = GraphicClassByExt(QFileInfo(FileName).suffix());
    QFile f(FileName);
    // Without Standard an unknown extension is refused before the file is opened, so the signature
    // test further down is reached only with Standard set.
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
    // Returns the blob's bytes unpacked as Packing says. For a zip, a false result and an
    // exception both become ZipError; errors of the zlib branch reach the caller unchanged.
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
        // LoadPictureFromFile looks at the extension first, so the one put into the name matters;
        // an empty Ext becomes JPG.
        const QString name = GetUniqueFileName1(QString(), QStringLiteral("tmppicture"),
                                                Ext.isEmpty() ? QStringLiteral("JPG") : Ext, ntGUID);
        const QByteArray data = unpack(QStringLiteral("Не удалось распаковать архив (LoadImageFromField)"));
        // Deletes the temporary file on every way out, exceptions included. It must be declared
        // before f: locals are destroyed in reverse order, so the file is closed before it is
        // removed.
        struct Remover {
            QString n;
            ~Remover() { QFile::remove(n); }
        } remover{name};
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            throw EFCreateError(QStringLiteral("Не удалось записать файл ") + name);
        // Flushes the written data to disk before the file is opened again for reading.
        f.close();
        LoadPictureFromFile(Picture, name, true);
        return;
    }
    // An unpacked blob is judged by its bytes alone; Ext is used only for the packed ones below.
    if (Packing == ptNone) {
        LoadPictureFromStream(Picture, blob);
        return;
    }
    LoadPictureFromStream(Picture, unpack(QStringLiteral("Не удалось распаковать содержимое файла (LoadImageFromField)")),
                          Ext);
}

int GetFileIconIndex(const QString& FileName, QList<QIcon>& Images, QHash<QString, int>& Cache, bool Large)
{
    // Files without an extension share the empty key. Large is not part of the key, so one Cache
    // and its Images should serve a single icon size.
    const QString key = QFileInfo(FileName).suffix().toUpper();
    if (auto it = Cache.constFind(key); it != Cache.constEnd())
        return it.value();
    // Matches by name only, so the file need not exist.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    // Tries the theme's icon for the exact type, then for the general one; the style's file icon
    // below is the last resort and needs a running application.
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull() && qApp)
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const int size = Large ? 32 : 16;
    QIcon sized;
    if (!icon.isNull())
        sized.addPixmap(icon.pixmap(size, size));
    // An entry is added even when no icon was found, so the index is valid in any case. Cached
    // indexes hold only while entries of Images are neither removed nor reordered.
    Images << sized;
    const int index = Images.size() - 1;
    Cache.insert(key, index);
    return index;
}
