#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <nettle/sha1.h>

namespace brevaro {

// SHA-1 through nettle, which uses the processor's SHA instructions where it has them: the
// Anki exports hash every question twice, and Qt's own SHA-1 took a third of their time.
class Sha1
{
public:
    Sha1() { sha1_init(&m_context); }
    void add(QByteArrayView bytes)
    {
        sha1_update(&m_context, size_t(bytes.size()),
                    reinterpret_cast<const uint8_t *>(bytes.data()));
    }
    // The first 64 or 32 bits of the digest, big-endian; the hash starts again after either.
    quint64 first64()
    {
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_digest(&m_context, sizeof digest, digest);
        return qFromBigEndian<quint64>(digest);
    }
    quint32 first32()
    {
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_digest(&m_context, sizeof digest, digest);
        return qFromBigEndian<quint32>(digest);
    }

private:
    sha1_ctx m_context;
};

} // namespace brevaro
