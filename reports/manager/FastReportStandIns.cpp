/*
 * Fills the conversion slot of the print manager with a notice, sent through the manager's OnHint
 * when one is set and otherwise shown directly.
 */
#include "reports/manager/FastReportStandIns.h"

#include "core/ErrorHandler.h"
#include "reports/manager/RepoManager.h"

QString QRConversionNotice() { return QStringLiteral("Печатные формы печатаются на этом рабочем месте без преобразования в FastReport"); }

void RegisterFastReportStandIns()
{
    SetRepoQRConverter([](TRepoManager& M, TRepoEdit&) {
        if (M.OnHint) M.OnHint(TRepoHintKind::Warning, QStringLiteral(" "), QRConversionNotice(), -1);
        else CreateHintW(QRConversionNotice());
    });
}
