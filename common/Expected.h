#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace brevaro {

// The error side of an Expected, so that a failure is always spelt out at its source.
template <class E> struct Unexpected
{
    E error;
};
template <class E> Unexpected(E) -> Unexpected<E>;

// A value or the error that took its place; there is no empty or default state.
template <class T, class E = QString> class Expected
{
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Expected(Unexpected<F> failure) : m_state(std::in_place_index<1>, std::move(failure.error))
    {
    }

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// Success without a value, or the error.
template <class E> class Expected<void, E>
{
public:
    // Success has to be asked for by name: Expected<void>::success().
    static Expected success() { return Expected(); }
    template <class F>
    Expected(Unexpected<F> failure) : m_error(std::move(failure.error)), m_ok(false)
    {
    }

    bool hasValue() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const E &error() const { return m_error; }

private:
    Expected() = default;
    E m_error{};
    bool m_ok = true;
};

} // namespace brevaro
