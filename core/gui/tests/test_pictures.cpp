/*
 * Checks how pictures are recognised, loaded and unpacked, and how file icons are cached. Sample
 * pictures are mostly encoded in memory, then passed to the loaders as bytes, files, dataset
 * fields or a zipped program resource. A loader settles the graphic class from the extension or
 * the leading bytes, and then fills a TPicture. Failures arrive as exceptions, which errorOf()
 * turns into text so that class and message are compared together.
 */
#include "core/ClientDataSet.h"
#include "core/FileUtils.h"
#include "core/Zip.h"
#include "core/gui/Pictures.h"
#include "cmake/orv_test_paths.h"
#include "gui_test_app.h"

#include <QBuffer>
#include <QDir>
#include <QResource>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The application object must exist before pixmaps and icons are used, so it is ensured before
// each test.
struct PictureTest : ::testing::Test {
    void SetUp() override { EnsureGuiApp(); }
};

// Returns a red picture written in the given format. The default 5 x 3 is not square, so swapped
// width and height would be noticed.
QByteArray encoded(const char* Format, QSize Size = QSize(5, 3))
{
    QImage img(Size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before being saved.
    img.fill(Qt::red);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, Format)) << Format;
    return data;
}

// A 1 x 1 GIF (Qt reads GIF but does not write it).
QByteArray tinyGif()
{
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                        0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
                                        0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return QByteArray(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Runs F and returns "Class: message" for a thrown Exception or a class derived from it. An empty
// string means nothing was thrown, so comparing with "" checks success. Exceptions of other types
// are not caught and fail the test.
QString errorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& e) {
        return e.ClassName() + ": " + e.Message();
    }
    return QString();
}
}  // namespace

TEST_F(PictureTest, ClassByExtension)
{
    // Case does not matter, and the extension may come bare, with a dot or after a file name. A
    // name with two dots, "a.b.jpg", gives None, as does an unknown or empty extension.
    struct Case {
        const char* ext;
        TGraphicClass cls;
    } cases[] = {{".TIF", TGraphicClass::TIFF},     {"tif", TGraphicClass::TIFF},      {"TIFF", TGraphicClass::TIFF},
                 {"photo.jpg", TGraphicClass::JPEG}, {"JPEG", TGraphicClass::JPEG},     {".png", TGraphicClass::PNG},
                 {"wmf", TGraphicClass::Metafile},   {"EMF", TGraphicClass::Metafile}, {"ico", TGraphicClass::Icon},
                 {"bmp", TGraphicClass::Bitmap},     {"gif", TGraphicClass::GIF},      {"", TGraphicClass::None},
                 {"XYZ", TGraphicClass::None},       {"a.b.jpg", TGraphicClass::None}};
    for (const Case& c : cases)
        EXPECT_EQ(GraphicClassByExt(c.ext), c.cls) << c.ext;
}

TEST_F(PictureTest, ClassBySignatureKeepsStreamPosition)
{
    // An enhanced metafile has its mark at offset 40, not at the start, so 44 bytes are the
    // shortest data that holds it whole.
    QByteArray emf(44, '\0');
    emf.replace(40, 4, " EMF");
    // Signatures with zero bytes inside are built with an explicit length; otherwise "MM\0*" would
    // be cut to "MM".
    struct Case {
        QByteArray data;
        TGraphicClass cls;
    } cases[] = {{"BMxx", TGraphicClass::Bitmap},
                 {encoded("png"), TGraphicClass::PNG},
                 {QByteArray("\0\0\1\0\1\0", 6), TGraphicClass::Icon},
                 {encoded("jpeg"), TGraphicClass::JPEG},
                 {QByteArray("\xFF\xD8\xFF\xE1", 4), TGraphicClass::JPEG},
                 {tinyGif(), TGraphicClass::GIF},
                 {QByteArray("II*\0", 4), TGraphicClass::TIFF},
                 {QByteArray("MM\0*", 4), TGraphicClass::TIFF},
                 {QByteArray("\xD7\xCD\xC6\x9A", 4), TGraphicClass::Metafile},
                 {emf, TGraphicClass::Metafile},
                 {QByteArray("\x89PN", 3), TGraphicClass::None},  // shorter than the signature
                 {"hello", TGraphicClass::None}};
    for (const Case& c : cases) {
        // The cases are const, while QBuffer needs a pointer to a modifiable array.
        QByteArray copy = c.data;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        buf.seek(1);
        buf.seek(0);
        EXPECT_EQ(GraphicClassBySignature(buf), c.cls) << c.data.left(8).toHex().constData();
        // The check only peeks: the position must be back at 0, so that a reader can then take the
        // picture from its first byte.
        EXPECT_EQ(buf.pos(), 0);
    }
}

TEST_F(PictureTest, LoadsFormatsFromStreamAndFile)
{
    QTemporaryDir dir;
    struct Case {
        const char* ext;
        QByteArray data;
        TGraphicClass cls;
        QSize size;
    } cases[] = {{"png", encoded("png"), TGraphicClass::PNG, {5, 3}},
                 {"bmp", encoded("bmp"), TGraphicClass::Bitmap, {5, 3}},
                 {"jpg", encoded("jpeg"), TGraphicClass::JPEG, {5, 3}},
                 {"tif", encoded("tiff"), TGraphicClass::TIFF, {5, 3}},
                 {"ico", encoded("ico", QSize(16, 16)), TGraphicClass::Icon, {16, 16}},
                 {"gif", tinyGif(), TGraphicClass::GIF, {1, 1}}};
    // Each sample goes through twice: first as bare bytes with no extension given, then as a file
    // with one.
    for (const Case& c : cases) {
        TPicture p;
        LoadPictureFromStream(p, c.data);  // by signature
        EXPECT_EQ(p.GraphicClass, c.cls) << c.ext;
        EXPECT_EQ(p.Size(), c.size) << c.ext;

        const QString file = dir.filePath(QString("pic.") + c.ext);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.data);
        // Closing flushes the data to disk; the loader opens the file by name and must find it
        // complete.
        f.close();
        TPicture q;
        LoadPictureFromFile(q, file, false);
        EXPECT_EQ(q.GraphicClass, c.cls) << c.ext;
        EXPECT_FALSE(q.Image.isNull()) << c.ext;
    }
}

TEST_F(PictureTest, MetafileIsDrawnAndKeepsItsSize)
{
    // A placeable metafile of 56.2 x 36.2 mm made by LibreOffice.
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/core/metafile/tests/data/picture.wmf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wmf = f.readAll();
    TPicture p;
    LoadPictureFromStream(p, wmf);
    EXPECT_EQ(p.GraphicClass, TGraphicClass::Metafile);
    // The size matches 96 pixels per inch: 56.2 / 25.4 * 96 = 212.4 and 36.2 / 25.4 * 96 = 136.8,
    // rounded to 212 and 137.
    EXPECT_EQ(p.Size(), QSize(212, 137));
    // The original bytes are kept unchanged beside the drawn image.
    EXPECT_EQ(p.MetafileData, wmf);
    // Drawn: the blue rectangle in the upper left quarter.
    ASSERT_FALSE(p.Image.isNull());
    // The drawing is finer than the nominal width of 212, so Image.width() must not be taken for
    // the size of the picture.
    EXPECT_GE(p.Image.width(), 600);
    // A point a fifth of the way in scales with the image, for example x = 120 at a width of 600.
    // Ranges rather than exact values allow for differences in drawing.
    const QColor c = p.Image.pixelColor(p.Image.width() / 5, p.Image.height() / 5);
    EXPECT_TRUE(c.blue() > 150 && c.red() < 80) << c.name().toStdString();
    // Four bytes are enough to be recognised as a metafile, so the error is about the cut header
    // and not about an unknown format.
    EXPECT_EQ(errorOf([] {
                  TPicture q;
                  LoadPictureFromStream(q, QByteArray("\xD7\xCD\xC6\x9A", 4));
              }),
              "EInvalidGraphic: Повреждённый метафайл: заголовок обрезан");
}

TEST_F(PictureTest, UnknownAndDamagedPictures)
{
    QTemporaryDir dir;
    TPicture p;
    EXPECT_EQ(errorOf([&] { LoadPictureFromStream(p, QByteArray("abc"), "xyz"); }),
              "Exception: Неизвестный формат картинки: xyz");
    // The file is never created, yet the error is about the format. For a file the message carries
    // the whole path, for a stream just the extension passed in.
    EXPECT_EQ(errorOf([&] { LoadPictureFromFile(p, dir.filePath("a.txt"), false); }),
              "Exception: Неизвестный формат картинки: " + dir.filePath("a.txt"));

    // A PNG cut short: the signature matches, the reader fails, the picture is kept.
    LoadPictureFromStream(p, tinyGif());
    // 30 bytes keep the 8-byte PNG signature but end inside the header chunk, which runs to byte
    // 33.
    QByteArray broken = encoded("png").left(30);
    const QString err = errorOf([&] { LoadPictureFromStream(p, broken); });
    EXPECT_TRUE(err.startsWith("EInvalidGraphic: ")) << err.toStdString();
    EXPECT_EQ(p.GraphicClass, TGraphicClass::GIF);

    // The extension wins over the content when it is known.
    EXPECT_TRUE(errorOf([&] { LoadPictureFromStream(p, encoded("png"), "bmp"); }).startsWith("EInvalidGraphic"));
}

// The same picture is stored bare, zipped and zlib-compressed in one record, and each field is
// loaded both directly and through a temporary file.
TEST_F(PictureTest, LoadImageFromFieldPackings)
{
    const QByteArray png = encoded("png");
    QByteArray zipped;
    // The archive is written into the byte array, with the picture as its single entry.
    ZipAddStream(QString(), &zipped, png, "picture.png");
    QByteArray zlib;
    CompressStream(png, zlib);

    TClientDataSet ds;
    ds.FieldDefs.Add("N", ftInteger);
    ds.FieldDefs.Add("RAW", ftBlob);
    ds.FieldDefs.Add("ZIP", ftBlob);
    ds.FieldDefs.Add("ZLIB", ftBlob);
    ds.FieldDefs.Add("BAD", ftBlob);
    ds.CreateDataSet();
    ds.AppendRecord({1, png, zipped, zlib, QByteArray("not a zip")});
    // Makes sure the dataset returns the blobs unchanged, so that a failure further down points to
    // the loading and not to the storage.
    ASSERT_EQ(ds.FieldByName("RAW")->AsBytes(), png);
    ASSERT_EQ(ds.FieldByName("ZLIB")->AsBytes(), zlib);

    const QString tempFolder = GetTempFolder();
    auto tempPictures = [&] { return QDir(tempFolder).entryList({"tmppicture*"}).size(); };
    // Files left by other runs may match the mask, so the count is compared with this one and not
    // with zero.
    const int tempBefore = tempPictures();
    for (bool viaTemp : {false, true}) {
        // Adds the value of viaTemp to failure messages, since both passes run the same lines.
        SCOPED_TRACE(viaTemp);
        TPicture p;
        // Unpacked, the bytes alone decide; through a file, its extension ("JPG" by default).
        EXPECT_EQ(errorOf([&] { LoadImageFromField(p, ds.FieldByName("RAW"), viaTemp ? "png" : "", ptNone, viaTemp); }),
                  "");
        EXPECT_EQ(p.GraphicClass, TGraphicClass::PNG);
        // Emptied between loads, so that a check cannot pass on the picture from the previous one.
        p.Clear();
        EXPECT_EQ(errorOf([&] { LoadImageFromField(p, ds.FieldByName("ZIP"), "png", ptZip, viaTemp); }), "");
        EXPECT_EQ(p.Size(), QSize(5, 3));
        p.Clear();
        EXPECT_EQ(errorOf([&] { LoadImageFromField(p, ds.FieldByName("ZLIB"), "png", ptZLib, viaTemp); }), "");
        EXPECT_EQ(p.GraphicClass, TGraphicClass::PNG);
        // The message tells the routes apart: through a file the archive could not be unpacked, in
        // memory the file contents could not.
        EXPECT_EQ(errorOf([&] { LoadImageFromField(p, ds.FieldByName("BAD"), "", ptZip, viaTemp); }),
                  viaTemp ? "Exception: Не удалось распаковать архив (LoadImageFromField)"
                          : "Exception: Не удалось распаковать содержимое файла (LoadImageFromField)");
        // An integer field cannot hold a picture and is refused with the same message on both
        // routes.
        EXPECT_EQ(errorOf([&] { LoadImageFromField(p, ds.FieldByName("N"), "", ptNone, viaTemp); }),
                  "Exception: Неподходящий тип поля в функции LoadImageFromField");
    }
    // A damaged picture through the temporary file: the error passes, the file goes.
    TPicture p;
    // With the extension "png" the format counts as known, so the bytes reach the reader and fail
    // there as EInvalidGraphic.
    EXPECT_TRUE(errorOf([&] { LoadImageFromField(p, ds.FieldByName("BAD"), "png", ptNone, true); })
                    .startsWith("EInvalidGraphic"));
    // Holds after the failed loads too: no temporary picture may be left behind when an exception
    // is thrown.
    EXPECT_EQ(tempPictures(), tempBefore);
}

TEST_F(PictureTest, ZipResourceOfTheProgram)
{
    // The resource "PICTURES" is a zip holding "readme.txt" and "logo.png" (4 x 2).
    ASSERT_TRUE(QResource::registerResource(QString(ORV_TEST_DATA_DIR) + "/pictures.rcc"));
    TPicture p;
    LoadPictureFromZipResource(p, "PICTURES", "logo.png");
    EXPECT_EQ(p.GraphicClass, TGraphicClass::PNG);
    EXPECT_EQ(p.Size(), QSize(4, 2));
    // A text entry is found in the archive but is not a picture. The message ends after the colon,
    // so the entry name is not part of it.
    EXPECT_EQ(errorOf([&] { LoadPictureFromZipResource(p, "PICTURES", "readme.txt"); }),
              "Exception: Неизвестный формат картинки: ");
    EXPECT_EQ(errorOf([&] { LoadPictureFromZipResource(p, "NOSUCH", "logo.png"); }),
              "Exception: Не найден ресурс NOSUCH");
    // Registered resources are shared by the whole process, so the file is taken out again for the
    // tests that follow.
    QResource::unregisterResource(QString(ORV_TEST_DATA_DIR) + "/pictures.rcc");
}

// The result is an index into images, and the cache maps an upper-case extension to that index.
// The list and the cache belong together and must be passed as a pair on each call.
TEST_F(PictureTest, FileIconsAreCachedByExtension)
{
    QList<QIcon> images;
    QHash<QString, int> cache;
    // The file does not need to exist for its extension to get an icon.
    const int a = GetFileIconIndex("/nowhere/report.pdf", images, cache, false);
    // "PDF" is already cached from report.pdf, so the call returns 0 and adds no image, despite
    // the different name, case and last argument.
    const int b = GetFileIconIndex("other.PDF", images, cache, true);
    // A new extension is appended, so its index is the previous length of the list, 1.
    const int c = GetFileIconIndex("notes.txt", images, cache, false);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(images.size(), 2);
    EXPECT_EQ(cache.value("PDF"), 0);
    EXPECT_EQ(cache.value("TXT"), 1);
}
