#pragma once

#include <QString>

#include <utility>
#include <variant>

// A value or the text of why there is none: for fallible operations whose caller must handle the
// failure (reading a file, decoding a record) without exceptions crossing a service boundary.
template <class T>
class Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    static Result failure(QString error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Empty when the result holds a value.
    QString error() const { return ok() ? QString() : std::get<1>(m_state); }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : m_state(index, std::forward<V>(v))
    {
    }
    std::variant<T, QString> m_state;
};
