#pragma once
#include <algorithm>
#include <vector>

// The times of a benchmark in milliseconds: their percentiles and mean.
struct TBenchTimes {
    std::vector<double> ms;
    double pct(double p) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[size_t(std::min<double>(double(v.size() - 1), p * double(v.size() - 1) + 0.5))];
    }
    double mean() const
    {
        double s = 0;
        for (double x : ms)
            s += x;
        return ms.empty() ? 0 : s / double(ms.size());
    }
};
