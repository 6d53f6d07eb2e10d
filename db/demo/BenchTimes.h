#pragma once
// Timing helpers of the benchmarks on the scale shop.
#include <QString>
#include <functional>

// The shortest of three runs of F, in milliseconds.
double BestOf3Ms(const std::function<void()>& F);

// Runs the SQL script Sql with isql-fb on Database (a file nobody holds
// open) three times and an empty script three times; returns the shortest
// run less the shortest empty one (isql-fb's start and attachment, which the
// program does not pay per statement) in milliseconds, at least 0.001, or 0
// when isql-fb is not installed. Answer gets the last run's output on one
// line: the first 64 KB of its standard output (a longer output is read as
// it comes and dropped, its size noted; isql-fb pads every text column to its
// declared width, so a wide result would otherwise take gigabytes here) and
// all of its errors. PeakKb, when given, gets isql-fb's own peak resident
// size over the three runs of Sql (its VmHWM, read while it runs). A run that
// does not end in ten minutes is killed and raises.
double IsqlBestOf3Ms(const QString& Database, const QString& Sql, const QString& Folder, QString& Answer,
                     long* PeakKb = nullptr);
