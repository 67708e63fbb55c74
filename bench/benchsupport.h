#pragma once

#include <QStringList>
#include <vector>

// Small helpers the benchmark programs share.
namespace BenchSupport {

// Runs the ffmpeg command quietly (overwriting its output); true when it succeeded.
bool ffmpeg(const QStringList& args);

// The median and a percentile (0..1) of a set of timings.
double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);

} // namespace BenchSupport
