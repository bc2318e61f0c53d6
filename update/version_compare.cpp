/*
 * Reads single lines of the version file and compares dotted release numbers part by part.
 */
#include "update/version_compare.h"

#include "platform/int_conversion.h"
#include "platform/text_lines.h"
#include "update/split.h"

namespace {

QByteArray part(const TSTringdynarray& parts, int index)
{
    // An index past the split parts yields empty text instead of failing.
    return index < parts.size() ? parts.at(index) : QByteArray();
}

}  // namespace

QByteArray text_line(QByteArrayView text, int index)
{
    // value() gives an empty view for a missing line.
    return text_lines(text).value(index).toByteArray();
}

bool is_newer_release(QByteArrayView current_version, QByteArrayView new_version)
{
    const TSTringdynarray current = Split(".", current_version, 4);
    const TSTringdynarray offered = Split(".", new_version, 4);
    for (int i = 0; i < 3; ++i) {
        const std::int32_t new_value = str_to_int(QByteArrayView(part(offered, i)));
        const std::int32_t current_value = str_to_int(QByteArrayView(part(current, i)));
        if (new_value < current_value)
            return false;
    }
    const std::int32_t new_value = str_to_int(QByteArrayView(part(offered, 3)));
    const std::int32_t current_value = str_to_int(QByteArrayView(part(current, 3)));
    return new_value > current_value;
}
