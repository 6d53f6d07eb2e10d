#pragma once
// Window tests on an open receipt window of the test workstation, every
// right granted, the shared settings put back after each test.
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/CashForm.h"

#include <gtest/gtest.h>

class CashOpenReceiptTest : public CashDMWindowTest {
protected:
    void SetUp() override
    {
        CashDMWindowTest::SetUp();
        saved.Save(DB());
        f = new TCashForm(nullptr, DB(), ini.get(), local.get());
        f->Model().SessionFolder = dir.filePath("cashtmp");
        f->Model().HasRight = [](const QString&) { return true; };
        f->RefreshPaymentBar();
        f->show();
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(f->NewOpen());
        f->UpdateState();
    }
    void TearDown() override
    {
        f->Model().CloseNaklad();
        delete f;
        saved.Restore(DB());
        CashDMWindowTest::TearDown();
    }
    // The barcode of the demo goods whose name starts so.
    static QString barcodeOf(const char* NameStart)
    {
        return LkStr(LkValue(DB(), nullptr, "select barcode from goods where name starting :n",
                             {{"n", QString::fromUtf8(NameStart)}}));
    }
    TSavedSharedSettings saved;
    TCashForm* f = nullptr;
};
