#pragma once
// TImportBSParamsForm: the search dialog of the regulator's list of rejected
// series ("Введите параметры поиска:"): letter, period, name, series,
// producer and country; "Принять" / "Отмена". Dates are typed as text
// ("01.02.2024"); an empty one is not given.
#include "registries/BadSeriesSources.h"

#include <QDialog>

class QLineEdit;

class TImportBSParamsForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportBSParamsForm(QWidget* Parent = nullptr);
    void SetSearch(const TRzndSearch& S);
    TRzndSearch Search() const;

    // Shows the dialog modally over the active window; false when cancelled.
    static bool Execute(TRzndSearch& S);

private:
    QLineEdit *m_letter, *m_from, *m_to, *m_name, *m_seria, *m_producer, *m_country;
};

// The dialog as the readers' search dialog, and the menu command
// "Скачать реестр забракованных серий с сайта Росздравнадзора".
void RegisterBadSeriesImportCommands();
