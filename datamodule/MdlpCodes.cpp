/*
 * Holds four fixed tables of numeric codes with Russian names and turns a code kept as text into
 * its name. Each table is built inside its accessor on the first call and handed out by const
 * reference, so all callers share one copy that they cannot change. The four name getters differ
 * only in the table they pass on; NameOf does the search and the formatting for them. No order of
 * calls is needed, because asking for a name builds its table when it is not there yet.
 */
#include "datamodule/MdlpCodes.h"

namespace {
// Turns literal rows into a table in the order given. The names are read as UTF-8 and copied into
// QString, so the list keeps no tie to the temporary rows of the call.
QList<TMdlpCodeREC> MdlpCodesMake(std::initializer_list<std::pair<int, const char*>> Rows) {
    QList<TMdlpCodeREC> l;
    for (const auto& r : Rows) l.append({r.first, QString::fromUtf8(r.second)});
    return l;
}
}  // namespace

const QList<TMdlpCodeREC>& TMDLPUtils::WithdrawalTypes() {
    // A row's position is not its code: the rows start at 6 and skip 25, so code 26 sits at index
    // 19. Search by Code and never index by it.
    static const QList<TMdlpCodeREC> l = MdlpCodesMake({
        {6, "Выборочный контроль"},
        {7, "Таможенный контроль"},
        {8, "Федеральный надзор"},
        {9, "В целях клинических исследований"},
        {10, "В целях фармацевтической экспертизы"},
        {11, "Недостача"},
        {12, "Отбор демонстрационных образцов"},
        {13, "Списание без передачи на уничтожение"},
        {14, "Вывод из оборота КИЗ, накопленных в рамках эксперимента"},
        {15, "Производственный брак"},
        {16, "Списание разукомплектованной потребительской упаковки"},
        {17, "Производство медицинских изделий"},
        {18, "Производство медицинских препаратов"},
        {19, "Отбор контрольных образцов в рамках процесса контроля качества"},
        {20, "Отбор архивных образцов"},
        {21, "Хищение"},
        {22, "Автоматическое списание по истечению срока годности"},
        {23, "Списание при отсутствии информации о приемке"},
        {24, "Экспорт вне РФ"},
        {26, "Предоставлении гуманитарной помощи"},
        {27, "Перемещение в карантинную зону"},
        {28, "Cамостоятельное уничтожение"},
    });
    return l;
}

const QList<TMdlpCodeREC>& TMDLPUtils::WithdrawalReasons() {
    // Codes 4 and 5 carry the same text, so only the form with the code in front tells them apart.
    static const QList<TMdlpCodeREC> l = MdlpCodesMake({
        {1, "Выведен из оборота по причине списания"},
        {2, "Выведен из оборота в результате реэкспорта"},
        {3, "Выведен из оборота в результате отбора образцов"},
        {4, "Выведен из оборота в результате выдачи для оказания мед. помощи"},
        {5, "Выведен из оборота в результате выдачи для оказания мед. помощи"},
        {6, "Выведен из оборота в результате отгрузки езарегистрированному участнику"},
        {7, "Выведен из оборота в результате выборочного контроля"},
        {8, "Выведен из оборота в результате отгрузки ЕАЭС"},
        {9, "Выведен из оборота в результате розничной продажи"},
        {10, "Выведен из оборота в результате экспорта"},
        {11, "Выведен из оборота в целях клинических исследований"},
        {12, "Выведен из оборота в результате отпуска по документам"},
        {13, "Выведен из оборота по причине экспорта вне РФ"},
        {14, "Выведен из оборота по причине списания при инвентаризации"},
        {15, "Выведен из оборота в результате перемещения в карантинную зону"},
        {16, "Выведен из оборота по причине списания при отсутствии информации согласно БП"},
    });
    return l;
}

const QList<TMdlpCodeREC>& TMDLPUtils::DestructionTypes() {
    static const QList<TMdlpCodeREC> l =
        MdlpCodesMake({{1, "По решению владельца"}, {2, "По решению Росздравнадзора"}, {3, "По решению суда"}});
    return l;
}

const QList<TMdlpCodeREC>& TMDLPUtils::DestructionReasons() {
    static const QList<TMdlpCodeREC> l = MdlpCodesMake({
        {1, "Недоброкачественный ЛП"},
        {2, "Контрафактный ЛП"},
        {3, "Фальсифицированный ЛП"},
        {4, "ЛП, утративший потребительские свойства"},
        {5, "ЛП с истекшим сроком годности"},
        {6, "ЛП, отозванный производителем/держателем регистрационного удостоверения"},
        {7, "ЛП, исключенный из Государственного реестра лекарственных средств"},
    });
    return l;
}

QString TMDLPUtils::NameOf(const QList<TMdlpCodeREC>& List, const QString& pType, bool TypeAndName) {
    // The row's code becomes plain decimal text before the comparison, so "6" finds its row but
    // "06" does not. Among the withdrawal types "6" gives "Выборочный контроль", or "6: Выборочный
    // контроль" with TypeAndName.
    for (const TMdlpCodeREC& r : List)
        if (QString::number(r.Code) == pType) return TypeAndName ? pType + QStringLiteral(": ") + r.Name : r.Name;
    // The code stays visible when it has no row: "25" among the withdrawal types gives "25: ?",
    // and an empty code gives ": ?".
    return pType + QStringLiteral(": ?");
}

QString TMDLPUtils::GetWithdrawalTypeName(const QString& pType, bool TypeAndName) {
    return NameOf(WithdrawalTypes(), pType, TypeAndName);
}
QString TMDLPUtils::GetWithdrawalReasonName(const QString& pType, bool TypeAndName) {
    return NameOf(WithdrawalReasons(), pType, TypeAndName);
}
QString TMDLPUtils::GetDESTRUCTIONTypeName(const QString& pType, bool TypeAndName) {
    return NameOf(DestructionTypes(), pType, TypeAndName);
}
QString TMDLPUtils::GetDestructionReasonName(const QString& pType, bool TypeAndName) {
    return NameOf(DestructionReasons(), pType, TypeAndName);
}
