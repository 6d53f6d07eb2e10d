#pragma once
// The price rounding modes written in Python's decimal module, for tests
// that check the program's rounding against it: round(p, m, up) gives the
// price p (a Decimal) rounded by mode m, each mode's step read from its caption.
#include <QString>

inline QString PythonRoundingModes()
{
    return QStringLiteral(
        "from decimal import Decimal as D, ROUND_DOWN, ROUND_UP, ROUND_HALF_EVEN\n"
        "import sys\n"
        "steps = {1:'0.05',2:'0.10',3:'0.50',4:'1',5:'5',6:'10',7:'50',8:'100'}\n"
        "def bands(m, p):\n"
        "    # the captions: '<50р-10к, <100р-50к, иначе-1р' and the like\n"
        "    t = {9:[(50,'0.10'),(100,'0.50')], 10:[(10,'0.05'),(50,'0.10'),(100,'0.50')],\n"
        "         11:[(10,'0.10'),(30,'0.50')], 12:[(50,'0.50')], 13:[(50,'0.10'),(500,'0.50')]}[m]\n"
        "    for limit, step in t:\n"
        "        if p < limit: return D(step)\n"
        "    return D('1')\n"
        "def round(p, m, up):\n"
        "    if m == 0: return p\n"
        "    s = D(steps[m]) if m <= 8 else bands(m, p)\n"
        "    return (p / s).to_integral_value(ROUND_UP if up else ROUND_DOWN) * s\n");
}
