#pragma once
// What a code scanned at the till stands for: a discount barcode, a client
// card, a payment or reason barcode, a goods barcode. The receipt window's
// scanner receiver hands every code here.
#include <QString>

class TCashForm;

// Routes one code in the receipt window; a consumed code comes back empty.
// FromScanner: the code came from the scanner or the test input (not typed
// into the receipt). Never throws: failures end in an alert headed "Ввод штрихкода".
void CashScannerEvent(TCashForm* Form, QString& ScanCode, bool FromScanner = true);
// Enters the codes set aside while the batch chooser was open (the window's
// DeferredCodes), unless a code is being entered now: that one enters them
// when it is done.
void CashEnterDeferredCodes(TCashForm* Form);
// Gives the window a scanner receiver that routes codes through CashScannerEvent.
void InstallCashScanReceiver(TCashForm* Form);
