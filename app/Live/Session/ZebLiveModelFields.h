#pragma once

#include "Common/ZNModel.h"
#include "JsonNumber.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// Table entries of the live message models: each key goes through a value transform (a class
// with read(QJsonValue) -> optional<T> and write(optional<T>) -> optional<QJsonValue>). A value
// the transform rejects leaves the field as it is; an empty field is not written.
namespace ZebLiveModelFields {

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

// `member` is an optional (empty: not written) or a plain value (always written).
template <class Transform, class M, class F>
void transformed(ZNModelTable<M> &table, const char *key, F M::*member)
{
    table.custom(
        key, {},
        [member](M &m, const QJsonValue &v) {
            auto value = Transform().read(v);
            if (value)
                m.*member = std::move(*value);
            return value.has_value();
        },
        [member](const M &m) {
            if constexpr (isOptional<F>)
                return Transform().write(m.*member);
            else
                return Transform().write(std::optional<F>(m.*member));
        });
}

// A JSON string only; numbers and everything else are rejected.
struct StringOnly {
    std::optional<QString> read(const QJsonValue &v) const
    {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    std::optional<QJsonValue> write(const std::optional<QString> &s) const
    {
        return s ? std::optional<QJsonValue>(QJsonValue(*s)) : std::nullopt;
    }
};

// A JSON number with a whole value that T holds; texts are rejected.
template <class T>
struct WholeNumberOnly {
    std::optional<T> read(const QJsonValue &v) const
    {
        if (!v.isDouble())
            return std::nullopt;
        const auto n = JsonNumber::wholeInt64(v);
        if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(*n);
    }
    std::optional<QJsonValue> write(const std::optional<T> &n) const
    {
        return n ? std::optional<QJsonValue>(QJsonValue(static_cast<qint64>(*n))) : std::nullopt;
    }
};

// Any JSON number; texts are rejected.
struct NumberOnly {
    std::optional<double> read(const QJsonValue &v) const
    {
        return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
    }
    std::optional<QJsonValue> write(const std::optional<double> &d) const
    {
        return d ? std::optional<QJsonValue>(QJsonValue(*d)) : std::nullopt;
    }
};

// A JSON Boolean only.
struct BoolOnly {
    std::optional<bool> read(const QJsonValue &v) const
    {
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    }
    std::optional<QJsonValue> write(const std::optional<bool> &b) const
    {
        return b ? std::optional<QJsonValue>(QJsonValue(*b)) : std::nullopt;
    }
};

// Whether a message's user id text names the signed-in user: both present and equal character
// for character; exactly one present is false; neither present is true.
inline bool sameUser(const std::optional<QString> &field, const std::optional<QString> &signedIn)
{
    if (field && signedIn)
        return *field == *signedIn;
    return !field && !signedIn;
}

// The signed-in user's id text (empty when the user has none), or none when nobody is signed in.
std::optional<QString> signedInUserID();

// The signed-in user's id read as a decimal 64-bit number; none without a user or a number.
std::optional<qint64> signedInUserNumber();

// A message's user id text read as a decimal 64-bit number, by the same rule as the signed-in
// user's; none for no text, an empty text or anything but an integer.
std::optional<qint64> userNumber(const std::optional<QString> &text);

} // namespace ZebLiveModelFields
