#pragma once

#include "common/Expected.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace brevaro {

// Success, or the system's reason for the failure.
using SaveResult = Expected<void, QString>;

enum class SaveOption
{
    None = 0,
    // When the folder does not let the temporary file be created (no write
    // permission on it), write the file in place instead, as an editor would.
    // Only then is the earlier file not kept whole on a failure.
    DirectWriteFallback = 1,
};

// Replaces the file at path by bytes as a whole: they go to a temporary file
// that is renamed over the old one only when all of it was written, so a
// failure leaves the earlier file as it was.
SaveResult saveFileAtomically(const QString &path, QByteArrayView bytes,
                              SaveOption option = SaveOption::None);

// Takes a file's bytes piece by piece; false once a write has failed.
using ByteSink = std::function<bool(QByteArrayView)>;
// Writes the file's bytes into a sink.
using ByteSource = std::function<void(const ByteSink &)>;

// The same for bytes that come in pieces, so that the whole file need not be
// in memory at once.
SaveResult saveFileAtomically(const QString &path, const ByteSource &source,
                              SaveOption option = SaveOption::None);

} // namespace brevaro
