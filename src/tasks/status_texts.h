#pragma once

#include <QString>

// The texts of the status line.
namespace tervalo::status_text {

inline const QString waiting = QStringLiteral("状态：等待下载");
inline const QString downloading = QStringLiteral("状态：下载中");
inline const QString finished = QStringLiteral("状态：下载完成");

// Row k of a batch of n: 状态：下载中：(k/n).
inline QString downloading_row(qsizetype k, qsizetype n) {
    return QStringLiteral("状态：下载中：(%1/%2)").arg(k).arg(n);
}

} // namespace tervalo::status_text
