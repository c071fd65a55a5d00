#pragma once

// The times of a benchmark's runs, reported as a user would want them: the median, the spread,
// and the first run on its own (cold caches, first paint of the fonts) — not only the best.

#include <QString>
#include <algorithm>
#include <vector>

struct Runs
{
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    double median() const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    QString text() const
    {
        if (ms.empty())
            return QStringLiteral("no runs");
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("median %1 ms (min %2, max %3, first %4)")
            .arg(median(), 0, 'f', 1).arg(sorted.front(), 0, 'f', 1).arg(sorted.back(), 0, 'f', 1).arg(ms.front(), 0, 'f', 1);
    }
};
