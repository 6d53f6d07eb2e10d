#pragma once
// The display filter of the sales-speed list and its order entries.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>

class TDataSet;

struct TSpeedFilter {
    static constexpr int NoInt = 2147483647;
    static constexpr double NoDouble = std::numeric_limits<double>::max();
    int64_t IDGoods = 0;  // 0: any
    QString Name;         // mask: "*" any run, "?" one character, case ignored
    int MinOstat = NoInt, MaxOstat = NoInt, MinDays = NoInt, MaxDays = NoInt, MinSpeed = NoInt, MaxSpeed = NoInt,
        MinCurrentSpeed = NoInt, MaxCurrentSpeed = NoInt, MinKol = NoInt, MaxKol = NoInt, MinBadKol = NoInt,
        MaxBadKol = NoInt;
    double MinSumma = NoDouble, MaxSumma = NoDouble, MinCena = NoDouble, MaxCena = NoDouble, MinBadSumma = NoDouble,
           MaxBadSumma = NoDouble;
};

// Whether the current row of the speed table passes every test of the filter.
bool SpeedRowPasses(const TSpeedFilter& F, TDataSet& Row);

// The order entries of the list; SpeedOrderIndex gives an entry's index
// fields and whether it sorts descending ("" for the stored order, and for
// the two weight entries, which change nothing: Keep is set).
QStringList SpeedOrderNames();
struct TSpeedOrder {
    QString Field;
    bool Descending = false;
    bool Keep = false;
};
TSpeedOrder SpeedOrderOf(int Index);
