#pragma once
// Actions on the current row of a list of batches (incoming rows) shared by
// the card index, the card choice and the sales journal.
#include "core/DateTime.h"
#include "goods/BadSeriesScan.h"
#include "goods/BadSeriesSearch.h"

#include <QString>
#include <cstdint>
#include <functional>

class QObject;
class QWidget;
class TDataSet;

// "Заблокировать/снять блок (Карантин)" on the current row (columns ID and
// BLOCKISENABLED): asks "Снять с блокировки?" or "Установить блокировку для
// указанного товара?", switches the block and shows the stored state in the
// row. Errors are shown as alerts; false when nothing changed.
bool ToggleInInvoicesRowBlock(TDataSet* Table, const std::function<bool(const QString& Question)>& Confirm);

// The rejected-series scan of Table under a stoppable wait window owned by
// Owner with a progress bar and the counts of changed matches. Error gets
// the text of a failure (the matches saved before it stay).
TBadSeriesScanResult ScanBadSeriesWithWait(QObject* Owner, TDataSet* Table, int KindCount, QString& Error);

// The goods movement window (registered class "TDvigNNForm", reused when
// open) given the goods item, the card (0: none), the storage (0: none) and
// the series (empty: none); it opens at once with the workstation setting
// AutoOpenDvig, else says to refine the parameters and open it.
void ShowDvigNNForm(int64_t IDGoods, int64_t IDCards, int64_t IDStorage, const QString& Seria);

// The search window of the rejected-series list: without an open window
// and with Call.Show one is made (when the user holds REF:BADSERIES) and
// shown; an open window takes the goods, series and producer given (each
// when not empty, and only into a field that holds something unless
// Call.Overwrite) and searches. With Show and Overwrite false the call only
// refreshes an open window: it follows the caller's row.
void ShowSearchInBadSeries(const TBadSeriesSearchCall& Call);
// An open search window follows the current row of a document's rows
// (columns ID_GOODS, SERIA and ID_PRODUCERS, each when present).
void FollowRowInBadSeriesSearch(TDataSet& Rows);

// "Укажите параметры вставки данных в отчет": which rows (1 the current, 2
// the marked ones, 3 all), the date and the comment; false on cancel.
bool QueryBadSeriesReportParams(QWidget* Parent, int& Choice, TDateTime& Date, QString& Comment);

// The producers' price registry (registered class "Tk5RefProducerReestrForm",
// reused when open) with Barcode in its bar-code filter; false when the
// class is not registered.
bool ShowProducerRegistryByBarcode(const QString& Barcode);
// "Показать реестр цен с данным штрихкодом" on the current row of a document's
// rows (field "BarCode"): the registry opened, or the refusal to show ("Таблица
// не открыта", "Таблица пуста", "Не указан штрихкод в таблице", "Реестр цен
// производителей недоступен"); empty when shown.
QString ShowProducerRegistryOfRow(TDataSet& Rows);
