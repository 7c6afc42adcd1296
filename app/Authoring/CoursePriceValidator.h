#pragma once

#include <QValidator>

#include <optional>

// The price of a charged course as the teacher types it: plain decimal digits with at most two
// decimals ("19.99", "0.1", "200"), from 0 to kMaxPrice yuan. Exponents, signs, blanks,
// "nan" and "inf" are no prices.
//
// The field never changes what was typed: a text that is not (yet) a price is Intermediate,
// so that the form can point at it with the field's error mark instead of silently sending
// another number.
class CoursePriceValidator : public QValidator
{
    Q_OBJECT
public:
    // The highest price the service takes.
    static constexpr double kMaxPrice = 999999.99;

    explicit CoursePriceValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

    // The price the text stands for: the double nearest to the decimal text (so 19.99 is
    // written back as "19.99"); none when the text is not a price in range.
    static std::optional<double> price(const QString &text);
};
