/*
 * Formats axis labels, times, rates and lengths with German numbers. unit_for picks s, ms, µs or
 * ns; number trims trailing zeros. axis_ticks puts ticks on a round step across the view and
 * labels each in its own unit.
 */
#include "display/time_axis.h"

#include <QLocale>

#include <cmath>

namespace {

QLocale german()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

struct Unit {
    double seconds;
    const char* name;
};

// The largest unit the value reaches at least once.
Unit unit_for(double seconds)
{
    static constexpr Unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    for (const Unit& unit : units) {
        // The small tolerance lets a value a hair below a unit, such as a computed 0.001, still
        // count as ms. Anything below 1 ns, and zero, falls through to ns.
        if (std::abs(seconds) >= unit.seconds * (1 - 1e-9))
            return unit;
    }
    return units[3];
}

// A number with up to `decimals` digits after the comma, trailing zeros left off.
QString number(double value, int decimals)
{
    QString text = german().toString(value, 'f', decimals);
    if (text.contains(QLatin1Char(','))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char(',')))
            text.chop(1);
    }
    // A tiny negative value rounds to "-0", which is shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString in_unit(double seconds, Unit unit, int decimals)
{
    return number(seconds / unit.seconds, decimals) + QLatin1Char(' ') + QString::fromUtf8(unit.name);
}

}  // namespace

std::vector<AxisTick> axis_ticks(double first_seconds, double seconds_per_column, int width, int spacing)
{
    std::vector<AxisTick> ticks;
    if (!(seconds_per_column > 0) || width <= 0)
        return ticks;
    const double wanted = seconds_per_column * spacing;
    // The step is the smallest of 1, 2, 5 or 10 times a power of ten that reaches the wanted
    // spacing. At 1 µs per column and spacing 80 the wanted spacing is 80 µs, so the decade is 10
    // µs and the step becomes 100 µs.
    const double decade = std::pow(10.0, std::floor(std::log10(wanted)));
    double step = decade;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * decade;
        if (step >= wanted)
            break;
    }
    const double last_seconds = first_seconds + seconds_per_column * width;
    // k runs from the first multiple of the step at or after the left edge to the last at or
    // before the right edge, with tolerances against rounding.
    for (double k = std::ceil(first_seconds / step - 1e-9); k * step <= last_seconds + step * 1e-9; k += 1) {
        const double at = k * step;
        // Each label in the unit its own time reaches, with the digits the
        // step needs there ("1,5 ms" next to "500 µs").
        const Unit unit = unit_for(at != 0 ? at : step);
        const double step_in_unit = step / unit.seconds;
        // A 500 µs step at 1.5 ms is 0.5 in ms, which needs one decimal: "1,5 ms". A tick at zero
        // takes its unit from the step.
        const int decimals = step_in_unit >= 1 ? 0 : int(std::ceil(-std::log10(step_in_unit) - 1e-9));
        // The tick position is given in columns from the left edge.
        ticks.push_back({(at - first_seconds) / seconds_per_column, in_unit(at, unit, decimals)});
    }
    return ticks;
}

QString time_text(double seconds)
{
    return in_unit(seconds, unit_for(seconds), 3);
}

QString rate_label(double hz)
{
    if (hz >= 1e6)
        return number(hz / 1e6, 3) + QStringLiteral(" MHz");
    if (hz >= 1e3)
        return number(hz / 1e3, 3) + QStringLiteral(" kHz");
    return number(hz, 3) + QStringLiteral(" Hz");
}

QString length_label(long long samples, double rate_hz)
{
    // German digit grouping applies: one million samples at 1 MHz read "1.000.000 Samples (1 s)".
    QString text = german().toString(samples) + QStringLiteral(" Samples");
    if (rate_hz > 0)
        text += QStringLiteral(" (") + time_text(double(samples) / rate_hz) + QLatin1Char(')');
    return text;
}
