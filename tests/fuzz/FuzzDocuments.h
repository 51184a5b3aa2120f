#pragma once

// For the document targets: parts zipped in memory, options read from a byte.

#include "documents/DocumentOptions.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>
#include <zip.h>

// The archive of the parts (name, content); empty when libzip fails.
inline QByteArray zipInMemory(const QList<QPair<const char *, QByteArray>> &parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        return {};
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (!archive) {
        zip_source_free(buffer);
        return {};
    }
    for (const auto &[name, content] : parts) {
        zip_source_t *source =
            zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        if (!source || zip_file_add(archive, name, source, 0) < 0)
            zip_source_free(source);
    }
    QByteArray bytes;
    if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
        char chunk[4096];
        zip_int64_t n;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, n);
        zip_source_close(buffer);
    } else if (archive) {
        zip_discard(archive);
    }
    zip_source_free(buffer);
    return bytes;
}

// The marking picked by the byte's low bits, a sign by its bit 5.
inline brevaro::DocumentOptions documentOptions(uint8_t byte)
{
    using brevaro::MarkedBy;
    const MarkedBy markings[] = {MarkedBy::None, MarkedBy::Bold, MarkedBy::Underline,
                                 MarkedBy::Highlight, MarkedBy::Color};
    return {markings[(byte & 0x3f) % 5], (byte & 0x20) ? QStringLiteral("+") : QString()};
}
