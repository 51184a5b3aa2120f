#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace brevaro {

// Bytes appended at the end, for the many short pieces of an export's test: an append is a
// check of the room and a copy, inline, where QByteArray's goes through a call, and a piece of
// a known size is copied without one. Emptied, it keeps its room: a block's buffer grows once.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ByteBuffer(ByteBuffer &&other) noexcept
        : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0)),
          m_room(std::exchange(other.m_room, 0))
    {
    }
    ByteBuffer &operator=(ByteBuffer &&other) noexcept
    {
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        m_room = std::exchange(other.m_room, 0);
        return *this;
    }

    void append(QByteArrayView bytes)
    {
        const size_t n = size_t(bytes.size());
        if (n == 0)
            return;
        std::memcpy(room(n), bytes.data(), n);
        m_size += n;
    }
    void append(char byte)
    {
        *room(1) = byte;
        ++m_size;
    }
    // Room for n more bytes after the end; added(k) then keeps the k written there.
    char *room(size_t n)
    {
        if (n > m_room - m_size)
            grow(n);
        return m_data.get() + m_size;
    }
    void added(size_t n) { m_size += n; }

    char *data() { return m_data.get(); }
    const char *data() const { return m_data.get(); }
    qsizetype size() const { return qsizetype(m_size); }
    bool isEmpty() const { return m_size == 0; }
    void truncate(qsizetype n) { m_size = std::min(m_size, size_t(std::max<qsizetype>(n, 0))); }
    QByteArrayView view() const { return {m_data.get(), qsizetype(m_size)}; }

private:
    void grow(size_t n)
    {
        const size_t room = std::max({m_room * 2, m_size + n, size_t(256)});
        char *const moved = static_cast<char *>(std::realloc(m_data.get(), room));
        if (!moved)
            throw std::bad_alloc();
        (void)m_data.release();
        m_data.reset(moved);
        m_room = room;
    }

    struct Free
    {
        void operator()(char *bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> m_data;
    size_t m_size = 0;
    size_t m_room = 0;
};

} // namespace brevaro
