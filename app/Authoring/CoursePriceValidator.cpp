/*
 * Checks a typed price in two stages, the shape of the text and then the range of the converted
 * number; the validator state follows from whether a value came out.
 */
#include "Authoring/CoursePriceValidator.h"

#include "JsonNumber.h"

#include <QRegularExpression>

namespace {

bool isPriceShape(const QString &text)
{
    // Up to six whole digits (the range), then at most two decimals.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,2})?$"));
    return shape.match(text).hasMatch();
}

} // namespace

CoursePriceValidator::CoursePriceValidator(QObject *parent) : QValidator(parent) {}

QValidator::State CoursePriceValidator::validate(QString &input, int &) const
{
    // Without an Invalid state no keystroke is blocked: "19." stays Intermediate until a decimal
    // follows.
    return price(input) ? Acceptable : Intermediate;
}

std::optional<double> CoursePriceValidator::price(const QString &text)
{
    if (!isPriceShape(text))
        return std::nullopt;
    const std::optional<double> value = JsonNumber::decimalTextDouble(text);
    if (!value || *value < 0 || *value > kMaxPrice)
        return std::nullopt;
    return value;
}
