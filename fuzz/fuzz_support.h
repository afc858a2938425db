#pragma once
// Shared pieces of the fuzz targets: a Qt application without a screen, and scratch
// folders that outlive a single run.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace vantorel::fuzz {

// Creates the QGuiApplication once (offscreen platform, quiet Qt messages).
void initQt();
// A private folder for this process, removed at exit.
QString scratchFolder();
QByteArray bytesOf(const std::uint8_t* data, std::size_t size);

} // namespace vantorel::fuzz
