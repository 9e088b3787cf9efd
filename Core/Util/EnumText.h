#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

// Text raw values of our enums. Each enum lists its raw values once, in declaration order, by
// specializing EnumTraits:
//
//   template <> struct EnumTraits<RepoStatus> {
//       static constexpr std::array<std::string_view, 10> names{"synced", ...};
//   };
//
// Raw values match exactly: case-sensitive, no trimming.
template <class E>
struct EnumTraits;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTraits<E>::names; };

template <TextEnum E>
constexpr std::string_view rawName(E e)
{
    return EnumTraits<E>::names[static_cast<std::size_t>(e)];
}

// Whether `e` is one of the enum's cases: a value made by a cast from a number (-1 for "no entry")
// has no raw value to write.
template <TextEnum E>
constexpr bool isKnownCase(E e)
{
    return static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(e)) < EnumTraits<E>::names.size();
}

template <TextEnum E>
QString rawValue(E e)
{
    const std::string_view n = rawName(e);
    return QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()));
}

template <TextEnum E>
std::optional<E> fromRawValue(std::string_view text)
{
    const auto& names = EnumTraits<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return static_cast<E>(i);
    return std::nullopt;
}

template <TextEnum E>
std::optional<E> fromRawValue(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return fromRawValue<E>(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

template <TextEnum E>
std::optional<E> fromRawValue(const char* text)
{
    return fromRawValue<E>(std::string_view(text));
}

// Every case, in declaration order.
template <TextEnum E>
constexpr auto allCases()
{
    std::array<E, EnumTraits<E>::names.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<E>(i);
    return out;
}
