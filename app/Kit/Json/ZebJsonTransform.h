#pragma once

#include <QJsonValue>

#include <optional>

// The value-transform contract of the JSON models: `read` turns whatever JSON value
// arrived (absent and null included) into the field's type or into no value, in which
// case the model keeps the field's default; `write` gives what goes back into JSON, no
// value for no value. Transforms are stateless; a new one may be made for every use.
template <class T>
class ZebJsonTransform
{
public:
    using Object = T;
    virtual ~ZebJsonTransform() = default;
    virtual std::optional<T> read(const QJsonValue &value) const = 0;
    virtual std::optional<QJsonValue> write(const std::optional<T> &value) const = 0;
};
