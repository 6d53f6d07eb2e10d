// The export commands of the outgoing invoice window: an exporter dialog gets
// the stored document, and the window says how the export ended.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/PartnerForms.h"
#include "docs_out/OutInvoiceExporters.h"
#include "docs_out/gui/OutInvoiceForm.h"

#include <QDialog>

namespace {
// A stand-in exporter: answers its dialog as told and fails when told.
class FakeInvoiceExporter : public QDialog, public IInterfaceID, public IOutInvoiceExporter {
public:
    static inline int64_t Given = 0;
    static inline int Exported = 0;
    static inline bool Accept = true;
    static inline QString Failure;
    static inline bool Freed = false;
    ~FakeInvoiceExporter() override { Freed = true; }
    void SetActiveID(int64_t Value) override { Given = Value; }
    int64_t GetActiveID() override { return Given; }
    int exec() override { return Accept ? Accepted : Rejected; }
    QString DoExport() override
    {
        ++Exported;
        if (Failure == QLatin1String("throw")) throw Exception(QStringLiteral("Нет доступа к каталогу"));
        return Failure;
    }
};
}  // namespace

class OutInvoiceExportFormDbTest : public OutInvoiceFormFixture {};

TEST_F(OutInvoiceExportFormDbTest, TheExportTellsItsEndOrItsError)
{
    RegisterProjectForm(QStringLiteral("TExportInvoiceToOrvanta"), [](QObject*) -> QObject* { return new FakeInvoiceExporter; });
    const int64_t id = DM()->Statements().QueryValue(QStringLiteral("select id from out_invoices where number_doc = 3")).ToInt64();
    auto* f = new TOutInvoiceForm;
    f->Open(0, id);
    ASSERT_TRUE(f->IsOpened());
    QAction* item = nullptr;
    for (QAction* a : f->ExportPopup->actions())
        if (a->text() == QStringLiteral("Экспорт накладных в стандартном пакете Orvanta")) item = a;
    ASSERT_NE(item, nullptr);

    item->trigger();
    EXPECT_EQ(FakeInvoiceExporter::Given, id);
    EXPECT_EQ(FakeInvoiceExporter::Exported, 1);
    EXPECT_TRUE(FakeInvoiceExporter::Freed);
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Процедура экспорта завершена"));

    // Cancelled: nothing runs, nothing is said.
    const qsizetype said = alerts.texts.size();
    FakeInvoiceExporter::Accept = false;
    item->trigger();
    EXPECT_EQ(FakeInvoiceExporter::Exported, 1);
    EXPECT_EQ(alerts.texts.size(), said);

    // A returned error and a raised one are both shown under the export's header.
    FakeInvoiceExporter::Accept = true;
    for (const char* failure : {"Файл занят", "throw"}) {
        FakeInvoiceExporter::Failure = QString::fromUtf8(failure);
        FakeInvoiceExporter::Freed = false;
        item->trigger();
        EXPECT_TRUE(FakeInvoiceExporter::Freed);
        const QString expected = FakeInvoiceExporter::Failure == QLatin1String("throw") ? QStringLiteral("Нет доступа к каталогу")
                                                                                        : FakeInvoiceExporter::Failure;
        EXPECT_EQ(alerts.texts.last(), QStringLiteral("Ошибка при экспорте накладной: ") + expected);
    }
    f->SetNoDialog(true);
    f->close();
}
