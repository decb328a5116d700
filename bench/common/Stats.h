// Order statistics and the summary row each benchmark prints for the
// closing table of scripts/bench.sh ("@row name|A|B|ratio / target|met").
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

inline double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Linear between the two nearest ranks.
    const double rank = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

inline double Median(std::vector<double> values)
{
    return Percentile(std::move(values), 0.5);
}

inline std::string FormatValue(double value, const std::string& unit)
{
    char text[64];
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.2f %s", value,
                  unit.c_str());
    return text;
}

// A measurement against the floor: met when a / b is at most the target.
inline void PrintRow(const std::string& name, const std::string& a, const std::string& b, double ratio, double target)
{
    std::printf("@row %s|%s|%s|%.3f / <= %.2f|%s\n", name.c_str(), a.c_str(), b.c_str(), ratio, target,
                ratio <= target ? "met" : "MISSED");
    std::fflush(stdout);
}

// A measurement against an absolute limit: met when the value is under it.
inline void PrintLimitRow(const std::string& name, const std::string& a, double value, double limit,
                          const std::string& unit)
{
    std::printf("@row %s|%s|-|< %g %s|%s\n", name.c_str(), a.c_str(), limit, unit.c_str(),
                value < limit ? "met" : "MISSED");
    std::fflush(stdout);
}
