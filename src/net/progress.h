#pragma once

#include "net/http_get.h"

#include <QString>

#include <functional>

namespace tervalo {

// `bytes` in megabytes with one decimal, as progress shows sizes.
QString megabytes(qint64 bytes);

// The average speed of a transfer in MB/s, as progress shows it; empty in its first half
// second, which says little about its speed.
QString speed_figure(qint64 received, qint64 elapsed_ms);

// The average speed as the console program shows it: in MB/s from 1 MB/s, else in KB/s of 1024
// bytes ("128 KB/s"), as curl and wget count them, so that a slow transfer does not read
// "0.1 MB/s"; empty in the first half second, as speed_figure.
QString console_speed_figure(qint64 received, qint64 elapsed_ms);

// A Progress that hands `show` the bytes received, the total (-1 while unknown), the bytes that
// were there before the transfer began (a continuation's) and the milliseconds since it began,
// at most about ten times a second and once more when the whole body is in: people cannot read
// more, and each showing costs its reader.
Progress throttled_progress(
    std::function<void(qint64 received, qint64 total, qint64 from, qint64 elapsed_ms)> show);

} // namespace tervalo
