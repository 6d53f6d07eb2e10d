// Barcodes: the shared prefixes and weight codes, and this workstation's
// scanner with its test.
#include "settings_pages/SettingsPages.h"

#include "cash/ScanFraming.h"
#include "cash/gui/BarCodeScaner.h"
#include "core/ComponentUtils.h"
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/gui/MessageForms.h"
#include "datamodule/ScannerParams.h"
#include "scripting/EventScripts.h"
#include "settings/AppIniFile.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using K = TKitKind;

// Every row on this page is bound to a shared setting, so a change here reaches beyond this
// workstation. Rows passed to Add need no layout code here, while those from Make are placed by
// hand, as the two prefix fields are.
TParamsFrameAUTOBarcodes::TParamsFrameAUTOBarcodes(QWidget* AOwner) : TKitPage(AOwner) {
    AddHeading(QStringLiteral("Генераторы штрихкодов:"));
    // Two prefixes are kept for counterparties. They sit side by side behind one caption, so the
    // second row has an empty caption and the visible text comes from the separate label on
    // orgLine.
    QWidget* org = Make(Row(K::Digits, "EditPrefixBarcodeOrg", "Префикс штрихкода \nдля распознавания\nконтрагентов", SharedProp("PrefixBarCodeOrg")));
    QWidget* org1 = Make(Row(K::Digits, "EditPrefixBarcodeOrg1", {}, SharedProp("PrefixBarCodeOrg1")));
    auto* orgLine = new QHBoxLayout;
    orgLine->addWidget(MakeLabel(QStringLiteral("Префикс штрихкода \nдля распознавания\nконтрагентов"), true));
    orgLine->addWidget(org);
    orgLine->addWidget(org1);
    orgLine->addStretch();
    Column()->addLayout(orgLine);
    Add(Row(K::Digits, "EditPrefixBarcodeWayBills", "Префикс штрихкода для распознавания документов \"путевые листы\"",
            SharedProp("PrefixBarCodeWayBills")));
    Add(Row(K::Digits, "EditPrefixBarcodeInInvoices", "Префикс штрихкода для распознавания приходных накладных",
            SharedProp("PrefixBarCodeInInvoices")));
    Add(Row(K::Digits, "EditPrefixBarcodeOutInvoices", "Префикс штрихкода для распознавания расходных накладных",
            SharedProp("PrefixBarCodeOutInvoices")));
    Add(Row(K::Digits, "EditPrefixBarCodeGoods", "Префикс внутреннего \nштрихкода в товарах", SharedProp("PrefixBarCodeGoods")));
    AddHeading(QStringLiteral("Весовые товары:"));
    Add(Row(K::Spin, "EditFloatBarCodeLength", "кол-во символов", SharedProp("FloatBarcodeLength")).WithRange(0, 10));
    Add(Row(K::Text, "EditFloatBarCodePredicate", "предикат для весового кода", SharedProp("FloatBarcodePredicate")));
    Add(Row(K::Combo, "CheckBarcodeInternalType", "Тип собственного штрихкода:", SharedProp("BarcodeInternalType"))
            .WithItems({"Штрихкод берется от ID карточки", "Штрихкод берется от ID строки накладной (расщепление при перебросе)"}));
    Add(Row(K::Check, "CheckAddBarCodeInProducerIfNotFound",
            "Приходы, при указании штрихкода, если товар еще не указан и не найден в справочнике \"штрихкоды от "
            "производителей\": предлагать диалог ввода штрихкода в справочник .",
            SharedProp("AddBarCodeInProducerIfNotFound")));
    Add(Row(K::Check, "EditCheckBarcodesInPBAfterSaveInvoice",
            "Приходы: автоматически сохранять штрихкоды в базе \"штрихкоды от производителей\" при сохранении накладной.",
            SharedProp("CheckBarcodesInPBAfterSaveInvoice")));
    Add(Row(K::Check, "EditGenBarcodeWithBPList",
            "Приходы: автоматически заполнять штрихкод, используя таблицу \"штрихкоды от производителей\".",
            SharedProp("GenBarcodeWithBPList")));
    Add(Row(K::Check, "EditEAN13InternalOld", "Внутренний код EAN13: совместимость со старыми базами", SharedProp("EAN13InternalOld")));
    // Load comes last because it fills controls from the settings, and a row added after it would
    // miss that first fill.
    Load();
}

// Builds the choice list for a framing character: a blank entry, then one entry for each code from
// 0 to 255, 257 in all. The blank shifts everything by one, so the index is the code plus one.
// Code 13 sits at index 14, its text starting with "13: 0D: ". The load and save steps of the
// scanner page depend on this shift.
QStringList ScanerCharItems() {
    QStringList items{QString()};
    // The counter has to be wider than a byte: an unsigned char would wrap from 255 to 0 and the
    // loop would never end.
    for (int c = 0; c <= 255; ++c)
        items << QStringLiteral("%1: %2: %3").arg(c).arg(QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper(), GetCharDisplayName(c));
    return items;
}

namespace {
// Section and key under which the test window's list choice is remembered in the workstation's ini
// file.
const QString kScanerTest = QStringLiteral("scanertest");
const QString kEditNonPrintable = QStringLiteral("editnonprintable");
}  // namespace

// Controls are created first, in the order in which their values are loaded and saved, and laid
// out afterwards in the order the user sees. Moving a Make or AddStep call therefore changes the
// save sequence, while moving a layout call changes only the look.
TParamsFrameAUTOBarcodesScaner::TParamsFrameAUTOBarcodesScaner(QWidget* AOwner) : TKitPage(AOwner) {
    const QStringList chars = ScanerCharItems();
    QComboBox* header[3];
    QComboBox* trailer[3];
    // Makes one framing list with an empty setting, so the row itself stores nothing and the
    // values travel through loadFraming and saveFraming. The cast relies on a Combo row producing
    // a QComboBox.
    auto framing = [this, chars](const char* Name) {
        auto* c = static_cast<QComboBox*>(Make(Row(K::Combo, QString::fromLatin1(Name), {}, {}).WithItems(chars)));
        c->setMaxVisibleItems(20);
        return c;
    };
    // Both arrays must be filled before the two lambdas below are created. Those copy the pointers
    // by value, because they are still called after the constructor's local arrays are gone.
    for (int i = 0; i < 3; ++i) header[i] = framing(i == 0 ? "EditBarCodeHeader1" : i == 1 ? "EditBarCodeHeader2" : "EditBarCodeHeader3");
    for (int i = 0; i < 3; ++i)
        trailer[i] = framing(i == 0 ? "EditBarCodeTrailer1" : i == 1 ? "EditBarCodeTrailer2" : "EditBarCodeTrailer3");
    header[0]->setToolTip(QStringLiteral("Улавливать контекст штрихкода в потоке от клавиатуре по указанному заголовку."));
    // Step 1 (and 5): the framing characters, the index less one, closed up by the store.
    auto loadFraming = [header, trailer] {
        TAppIniFile* ini = AppIniFile();
        for (int i = 0; i < 3; ++i) {
            // A stored -1 means no character and selects the blank entry at 0; a stored 13 selects
            // index 14. The clamp sends lower values to the blank and values above 255 to the last
            // entry. The store counts its slots from 1, the arrays from 0.
            header[i]->setCurrentIndex(std::clamp(ini->BarCodeHeader(i + 1) + 1, 0, 256));
            trailer[i]->setCurrentIndex(std::clamp(ini->BarCodeTrailer(i + 1) + 1, 0, 256));
        }
    };
    auto saveFraming = [header, trailer] {
        TAppIniFile* ini = AppIniFile();
        // Reverses the shift made on loading: index 14 gives code 13, and the blank entry gives
        // -1.
        auto code = [](QComboBox* c) { return c->currentIndex() - 1; };
        // All three codes go over in one call, so the store sees the whole set when it closes up a
        // blank between two characters.
        ini->SetBarCodeHeader(code(header[0]), code(header[1]), code(header[2]));
        ini->SetBarCodeTrailer(code(trailer[0]), code(trailer[1]), code(trailer[2]));
    };
    AddStep(loadFraming, saveFraming);
    const QString pas = QStringLiteral("PAS files (*.pas)|*.pas|All files (*.*)|*.*");
    QWidget* mainEvent = Make(Row(K::File, "EditMainScancodeReceiveEvent", "Общий обработчик штрихкодов:", LocalProp("MainScancodeReceiverEvent"))
                                  .WithFilter(pas));
    QWidget* rosnEvent = Make(Row(K::File, "EditRosnScanCodeReceiverEvent", "Обработчик штрихкодов в чеке розницы:",
                                  LocalProp("RosnScancodeReceiverEvent"))
                                  .WithFilter(pas));
    QStringList kinds;
    // The position in the list equals the scanner type code, 0 to 2, so a new type needs this
    // bound raised and must not be inserted in the middle.
    for (int k = 0; k <= 2; ++k) kinds << ScanerTypeToStr(k);
    QWidget* kind = Make(Row(K::Combo, "CheckBarcodeScanerType", "Тип сканера:", LocalProp("BarCodeScanerType")).WithItems(kinds));
    QWidget* port = Make(Row(K::Int, "EditBarcodeScanerComport", "COM-порт:", LocalProp("BarcodeScanerComport")).WithHint("Номер COM-порта"));
    QWidget* device = Make(Row(K::Text, "EditBarcodeScanerDevice", "Устройство:", LocalProp("BarcodeScanerDevice"))
                               .WithHint("Файл последовательного устройства (например, /dev/ttyUSB0); если не указан, "
                                         "устройство выбирается по номеру порта"));
    QWidget* speed = Make(Row(K::Int, "EditBarcodeScanerComBaudrate", "Скорость:", LocalProp("BarcodeScanerComBAudrate"))
                              .WithHint("Скорость работы COM-порта"));
    QWidget* timeout = Make(Row(K::Int, "EditBarcodeScanerTimeout", "Таймаут (мс):", LocalProp("BarcodeScanerTimeout")));
    QWidget* ru2en = Make(Row(K::Check, "CheckBarcodeScanerConvertRu2En", "Корректировать RUS/ENG", LocalProp("BarcodeScanerConvertRu2En")));
    QWidget* caps = Make(Row(K::Check, "CheckBarcodeScanerConvertCapsLock", "Корректировать CapsLock", LocalProp("BarcodeScanerConvertCapsLock")));
    QWidget* showHint = Make(Row(K::Check, "CheckBarcodeScanerShowHint", "Отражать во всплывающем окне события сканера",
                                 LocalProp("BarcodeScanerShowhint")));
    // The framing is saved a second time after the scanner rows above. The load half is empty
    // because the first step has already filled the lists, and both saves read the same lists, so
    // they pass the same codes.
    AddStep({}, saveFraming);
    // Made before the last step, so that this flag is already stored when the scanner reads the
    // settings.
    QWidget* zero = Make(Row(K::Check, "CheckBarcodeAddLeadedZeroIf12Symbols", "Восстановить потерянный 0, если поступил 12-значный штрихкод",
                             LocalProp("BarcodeAddLeadedZeroIf12Symbols")));
    // Step 6: the scanner takes the stored settings; its own alert reports a failure.
    AddStep({}, [] { Checkscanerparams(AppIniFile()); });

    auto* form = new QGridLayout;
    int r = 0;
    // Adds one caption and its controls as a grid row and moves r on. It captures r and form by
    // reference, so it may be used only inside this constructor.
    auto line = [&](const QString& Caption, std::initializer_list<QWidget*> Ws) {
        form->addWidget(MakeLabel(Caption, false), r, 0);
        auto* h = new QHBoxLayout;
        for (QWidget* w : Ws) h->addWidget(w);
        h->addStretch();
        form->addLayout(h, r, 1);
        ++r;
    };
    line(QStringLiteral("Тип сканера:"), {kind});
    // Port and device share a row because they are two ways to name the same connection: with the
    // device left empty, the port number decides.
    line(QStringLiteral("COM-порт:"), {port, device});
    line(QStringLiteral("Скорость:"), {speed});
    line(QStringLiteral("Таймаут (мс):"), {timeout});
    line(QStringLiteral("Заголовок:"), {header[0], header[1], header[2]});
    line(QStringLiteral("Окончание:"), {trailer[0], trailer[1], trailer[2]});
    form->setColumnStretch(1, 1);
    Column()->addLayout(form);
    Column()->addWidget(ru2en);
    Column()->addWidget(caps);
    Column()->addWidget(zero);
    Column()->addWidget(showHint);
    Column()->addWidget(MakeLabel(QStringLiteral("Общий обработчик штрихкодов:"), false));
    Column()->addWidget(mainEvent);
    Column()->addWidget(MakeLabel(QStringLiteral("Обработчик штрихкодов в чеке розницы:"), false));
    auto* rosnLine = new QHBoxLayout;
    rosnLine->addWidget(rosnEvent, 1);
    Button7 = new QPushButton(QStringLiteral("#"));
    Button7->setObjectName(QStringLiteral("Button7"));
    Button7->setToolTip(QStringLiteral("Выгрузить скрипт из памяти сейчас, если загружен"));
    Button7->setMaximumWidth(30);
    // Passing the page as context ends the connection when the page is destroyed, so the lambda
    // cannot run on a deleted page.
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    rosnLine->addWidget(Button7);
    Column()->addLayout(rosnLine);
    BtnScanerTest = new QPushButton(QStringLiteral("Тестирование работы сканера"));
    BtnScanerTest->setObjectName(QStringLiteral("BtnScanerTest"));
    connect(BtnScanerTest, &QPushButton::clicked, this, [this] { BtnScanerTestClick(); });
    auto* testLine = new QHBoxLayout;
    testLine->addWidget(BtnScanerTest);
    testLine->addStretch();
    Column()->addLayout(testLine);
    Load();
}

// Acts at once and does not save the page, so a newly typed script path still waits for Save.
void TParamsFrameAUTOBarcodesScaner::Button7Click() { ResetRosnScancodeReceiverEventScript(); }

// Saves the page, restarts the scanner with the new values and opens the test window modally. Each
// early return after Save leaves the settings stored, even though no test takes place.
void TParamsFrameAUTOBarcodesScaner::BtnScanerTestClick() {
    // An answer other than 1 ends here, before anything is saved or restarted.
    if (GetConfirm(QStringLiteral("Этот тест начнет работать только после того,\rкак данные параметры для сканера будут "
                                  "сохранены.\r\r Сохранить параметры и начать тест?")) != 1)
        return;
    Save();
    TAppIniFile* ini = AppIniFile();
    RestartBarCodeScaner(ini);  // the driver listens with what was just saved
    if (!BarCodeScaner().Active) {
        CreateHintW(QStringLiteral("Сканер неактивен, тестирование невозможно"));
        return;
    }
    // The window is found by its class name at run time, so this page needs no header for it. If
    // no such class is registered, the click ends silently after the restart.
    const TProjectFormClass* cls = FindProjectFormClass(QStringLiteral("TScanerTestForm"));
    if (!cls) return;
    // The page is passed to Create as owner, and exec runs an event loop in which the window could
    // be destroyed. QPointer turns null in that case, where a plain pointer would dangle.
    QPointer<QDialog> dlg = qobject_cast<QDialog*>(cls->Create(this));
    if (!dlg) return;
    auto* choice = dlg->findChild<QComboBox*>(QStringLiteral("EditNonPrintable"));
    if (choice) {
        try {
            // The remembered index is checked against the current list, since a list that has
            // become shorter would make it point past the end.
            const int i = ini->ReadInteger(kScanerTest, kEditNonPrintable, 0);
            if (i >= 0 && i < choice->count()) choice->setCurrentIndex(i);
        } catch (...) {  // the window keeps its own default
        }
    }
    dlg->exec();
    // The dialog is tested before choice is used, because the list is its child and dies with it.
    // The choice is written however the window was closed, as the result of exec is not examined.
    if (dlg && choice) ini->WriteInteger(kScanerTest, kEditNonPrintable, choice->currentIndex());
    // Deleting a null pointer does nothing, so a window that is already gone needs no separate
    // branch.
    delete dlg.data();
}
