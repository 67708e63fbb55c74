/*
 * Helpers shared by the benchmarks: a quiet ffmpeg runner, and percentile and median over timings,
 * each taking its own copy of the vector to sort.
 */
#include "benchsupport.h"

#include <QProcess>
#include <algorithm>

namespace BenchSupport {

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // The index is p times the count, rounded down and capped at the last element: with 200
    // timings p = 0.99 picks index 198 and p = 1.0 the maximum; with 4 timings the median is index
    // 2, the upper middle value, with no averaging.
    const auto i = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())));
    return values[i];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

} // namespace BenchSupport
