#pragma once

#include <QString>

// The texts of the status line.
namespace tervalo::status_text {

inline const QString waiting = QStringLiteral("状态：等待下载");
inline const QString downloading = QStringLiteral("状态：下载中");
inline const QString finished = QStringLiteral("状态：下载完成");

} // namespace tervalo::status_text
