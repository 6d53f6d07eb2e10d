// Library check windows: what they report about the installed libraries.
#include "core/HttpClient.h"
#include "core/gui/LibraryCheck.h"
#include "gui_test_app.h"
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(LibraryCheck, ReportsTheInstalledLibraries)
{
    EnsureGuiApp();
    // The window is neither shown nor its button clicked here, so the status and the memo checked
    // below have to be filled by the constructor itself.
    TCheckOpenSSLForm ssl;
    EXPECT_EQ(ssl.windowTitle(), QString::fromUtf8("Проверка OpenSSL на данном рабочем месте"));
    ASSERT_TRUE(IsOpenSSLAvailable());  // the program is linked against it
    EXPECT_EQ(ssl.LabStatus->text(), QString::fromUtf8("Библиотека загружена, OpenSSL доступен на этом ПК"));
    EXPECT_TRUE(ssl.LabStatus->styleSheet().contains("#000080"));  // navy
    const QString memo = ssl.MemoLibraries->toPlainText();
    EXPECT_TRUE(memo.contains("OpenSSL: OpenSSL 3")) << memo.toStdString();
    EXPECT_TRUE(memo.contains("libcurl: " + CurlVersionText()));

    TCheck7zDLLForm z;
    EXPECT_EQ(z.windowTitle(), QString::fromUtf8("Проверка 7z-dll на данном рабочем месте"));
    EXPECT_EQ(z.BtnCheckSSL->text(), QString::fromUtf8("Проверить наличие 7z-dll"));
    const QList<TLibraryInfo> libs = ArchiveLibraries();
    // Stops the test before libs[2] is indexed, since reading past the end of a QList is
    // undefined.
    ASSERT_EQ(libs.size(), 3);
    EXPECT_FALSE(libs[2].Version.isEmpty());  // zlib is always there
    // The 7z library may be absent on the machine, so the expected text follows Is7zAvailable()
    // and both outcomes pass.
    EXPECT_EQ(z.LabStatus->text(), Is7zAvailable()
                                       ? QString::fromUtf8("Библиотека загружена, 7z-DLL доступен в программе")
                                       : QString::fromUtf8("Библиотека не найдена, 7Z-dll пока не доступен в программе"));
    EXPECT_TRUE(z.MemoLibraries->toPlainText().contains("zlib: " + libs[2].Version));
}

TEST(LibraryCheck, OneWindowOfEachKind)
{
    EnsureGuiApp();
    TCheckOpenSSLForm* a = ShowCheckOpenSSLForm();
    TCheckOpenSSLForm* b = ShowCheckOpenSSLForm();
    EXPECT_EQ(a, b);
    TCheck7zDLLForm* z = ShowCheck7zDLLForm();
    // The two form classes are unrelated pointer types, so both are cast to QWidget* to be
    // comparable.
    EXPECT_NE(static_cast<QWidget*>(z), static_cast<QWidget*>(a));
    a->close();
    z->close();
    QApplication::processEvents();
    // With no event loop running, processEvents() leaves deleteLater() requests pending. Sending
    // DeferredDelete explicitly destroys windows that delete themselves on closing before the next
    // Show call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The result is not compared with a: that window may be gone, and a new one could get the same
    // address.
    TCheckOpenSSLForm* c = ShowCheckOpenSSLForm();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isVisible());
    c->close();
}

}  // namespace
