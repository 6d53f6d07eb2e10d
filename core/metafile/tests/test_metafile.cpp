// Metafiles made by LibreOffice from one drawing (rectangle, ellipse,
// polygon, polyline, a bitmap and Russian text), drawn here and compared with
// LibreOffice's own drawing of the same picture; damaged and truncated files
// give the Russian error and nothing else.
#include "core/metafile/Metafile.h"

#include "cmake/orv_test_paths.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

void EnsureApp()
{
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "core_metafile_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

QByteArray Fixture(const char* Name)
{
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/core/metafile/tests/data/") + QLatin1String(Name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name;
    return f.readAll();
}

struct TDiff {
    double Mean = 0;       // mean difference per channel, 0..255
    double FarShare = 0;   // share of pixels differing by more than 96 in a channel
};

// The two pictures compared after a blur of one pixel, so that edges drawn
// half a pixel apart do not count.
TDiff Compare(const QImage& A, const QImage& B)
{
    const QImage a = A.convertToFormat(QImage::Format_RGB32).scaled(A.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = B.convertToFormat(QImage::Format_RGB32).scaled(A.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TDiff d;
    qint64 sum = 0, far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)), db = std::abs(qBlue(p) - qBlue(q));
            sum += dr + dg + db;
            if (std::max({dr, dg, db}) > 96) ++far;
        }
    const double n = double(a.width()) * a.height();
    d.Mean = sum / (3 * n);
    d.FarShare = far / n;
    return d;
}

class Metafile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApp(); }
};

}  // namespace

TEST_F(Metafile, DrawnLikeLibreOfficeDrawsThem)
{
    const QImage reference(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/core/metafile/tests/data/picture_lo.png"));
    ASSERT_FALSE(reference.isNull());
    // The measure tells a wrong picture: a blank one is far from the reference.
    QImage blank(reference.size(), QImage::Format_RGB32);
    blank.fill(Qt::white);
    const TDiff none = Compare(blank, reference);
    EXPECT_GT(none.FarShare, 0.25);

    for (const char* name : {"picture.wmf", "picture.emf"}) {
        SCOPED_TRACE(name);
        const TMetafile m(Fixture(name));
        EXPECT_EQ(m.Kind(), QByteArray(name).endsWith("wmf") ? TMetafileKind::Wmf : TMetafileKind::Emf);
        // 56.2 x 36.2 mm at 96 dpi.
        EXPECT_NEAR(m.Size().width(), 212.3, 1);
        EXPECT_NEAR(m.Size().height(), 136.7, 1);
        const QImage drawn = m.ToImage(reference.size());
        if (qEnvironmentVariableIsSet("ORV_KEEP_PRINT_FILES")) drawn.save(QStringLiteral("/tmp/%1.png").arg(QLatin1String(name)));
        const TDiff d = Compare(drawn, reference);
        EXPECT_LT(d.Mean, 8) << d.Mean;
        EXPECT_LT(d.FarShare, 0.03) << d.FarShare;
        // The colours of the shapes where they are.
        auto near = [&](QPoint At, QColor C) {
            const QColor p = drawn.pixelColor(At);
            return std::abs(p.red() - C.red()) < 40 && std::abs(p.green() - C.green()) < 40 && std::abs(p.blue() - C.blue()) < 40;
        };
        EXPECT_TRUE(near({130, 90}, QColor(0x20, 0x60, 0xc0)));   // the rectangle
        EXPECT_TRUE(near({460, 100}, QColor(0xf0, 0xc0, 0x20)));  // the ellipse
        EXPECT_TRUE(near({100, 390}, QColor(0x30, 0xa0, 0x40)));  // the triangle
    }
}

TEST_F(Metafile, AVectorPictureInAPdf)
{
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/m.pdf");
    {
        QPdfWriter w(pdf);
        QPainter p(&w);
        TMetafile(Fixture("picture.emf")).Draw(p, QRectF(0, 0, 3000, 2000));
        TMetafile(Fixture("picture.wmf")).Draw(p, QRectF(0, 2500, 3000, 2000));
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_GT(f.size(), 2000);
}

TEST_F(Metafile, DamagedAndTruncatedFilesGiveTheRussianError)
{
    for (const char* name : {"picture.wmf", "picture.emf"}) {
        SCOPED_TRACE(name);
        const QByteArray whole = Fixture(name);
        std::vector<QByteArray> bad;
        for (int k = 1; k < 16; ++k) bad.push_back(whole.left(whole.size() * k / 16));
        for (int cut : {1, 2, 4, 6, 8, 20}) bad.push_back(whole.left(whole.size() - cut));
        bad.push_back(whole.left(60));
        // A record that says it is longer than the file; a record count far
        // beyond its record (the fifth record's first counts).
        QByteArray longer = whole;
        QByteArray counts = whole;
        if (QByteArray(name).endsWith("wmf")) {
            const int first = 22 + 18;
            qToLittleEndian<quint32>(0x00FFFFFFu, longer.data() + first);
            counts[22] = 0;  // the placeable header's check sum no longer agrees
        } else {
            const quint32 header = qFromLittleEndian<quint32>(whole.constData() + 4);
            qToLittleEndian<quint32>(0x7FFFFFF0u, longer.data() + header + 4);
            // The first polygon: its point count made huge.
            qsizetype at = 0;
            while (at + 8 <= counts.size() && qFromLittleEndian<quint32>(counts.constData() + at) != 3)
                at += qFromLittleEndian<quint32>(counts.constData() + at + 4);
            ASSERT_LT(at + 28, counts.size());
            qToLittleEndian<quint32>(0x40000000u, counts.data() + at + 24);
        }
        bad.push_back(longer);
        bad.push_back(counts);
        for (const QByteArray& b : bad) {
            SCOPED_TRACE(b.size());
            try {
                const TMetafile m(b);
                ADD_FAILURE() << "read";
            } catch (const EInvalidMetafile& e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Повреждённый метафайл: "))) << e.Message().toStdString();
            }
        }
    }
    // Bytes changed at random (a fixed seed): read and drawn, or refused; never a crash.
    for (const char* name : {"picture.wmf", "picture.emf"}) {
        const QByteArray whole = Fixture(name);
        QRandomGenerator random(138);
        for (int i = 0; i < 400; ++i) {
            QByteArray b = whole;
            for (int k = 0; k < 4; ++k) b[random.bounded(int(b.size()))] = char(random.bounded(256));
            try {
                TMetafile(b).ToImage(QSize(64, 48));
            } catch (const EInvalidMetafile&) {
            }
        }
    }
    // Not a metafile at all.
    EXPECT_THROW(TMetafile(QByteArray("GIF89a")), EInvalidMetafile);
    EXPECT_EQ(MetafileKindOf(QByteArray("GIF89a")), TMetafileKind::None);
}
