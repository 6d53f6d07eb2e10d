/*
 * Places a window opened from another one and splits invoice template texts into name and value
 * pairs, with no state kept between calls.
 */
#include "docs_in/InvoiceTemplates.h"

#include <QStringList>

QRect IncPosRect(const QRect& Current, int CurrLeft, int CurrTop, const QSize& Screen)
{
    // Only the size of Current is used. On a 1920 by 1080 screen, a 1000 by 800 window at (1200,
    // 100) gives (1240, 140) and 960 by 760, and the width is then cut to 680.
    QRect r(CurrLeft + 40, CurrTop + 40, Current.width() - 40, Current.height() - 40);
    if (r.left() + r.width() > Screen.width()) r.setWidth(Screen.width() - r.left());
    if (r.top() + r.height() > Screen.height()) r.setHeight(Screen.height() - r.top());
    return r;
}

QList<QPair<QString, QString>> ParseTemplatePairs(const QString& Value)
{
    QString text = Value;
    // The cut comes before quotes are looked at, so a " // " inside quotes ends the text too.
    const int cut = text.indexOf(QLatin1String(" // "));
    if (cut >= 0) text.truncate(cut);
    QStringList items;
    QString cur;
    bool quoted = false;
    auto flush = [&] {
        if (!cur.isEmpty()) items << cur;
        cur.clear();
    };
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        // A semicolon splits even inside quotes. The text A=1;"B=x y" C gives A with 1, B with "x
        // y", and C with an empty value.
        if (ch == QLatin1Char(';') || (!quoted && (ch.isSpace() || ch.unicode() < 32))) {
            flush();
            continue;
        }
        cur += ch;
    }
    flush();
    QList<QPair<QString, QString>> pairs;
    for (const QString& item : items) {
        const int eq = item.indexOf(QLatin1Char('='));
        // Only the first "=" divides, so later ones stay in the value.
        pairs.append(eq < 0 ? qMakePair(item, QString()) : qMakePair(item.left(eq), item.mid(eq + 1)));
    }
    return pairs;
}

QList<QPair<QString, QString>> TemplateAdvPairs(const QString& Value)
{
    QList<QPair<QString, QString>> adv;
    for (const auto& p : ParseTemplatePairs(Value))
        if (p.first.toUpper().contains(QStringLiteral("ДОП:"))) adv.append({p.first.mid(4).trimmed(), p.second});
    return adv;
}

QString TemplateMissingText(const QString& Name)
{
    return QStringLiteral("Шаблон автоматизации накладной под именем \"") + Name + QStringLiteral("\" не найден или пуст");
}
