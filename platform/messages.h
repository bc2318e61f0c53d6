/*
 * German failure texts that the program's own code raises through Failure; placeholders are filled
 * in order by QString::arg, as str_to_int does with not_an_integer.
 */
#pragma once
// Texts of failures that the runtime itself reports. "%1", "%2" are filled
// with QString::arg.
namespace messages {
inline constexpr const char* not_an_integer = "'%1' ist kein gültiger Integerwert";
inline constexpr const char* division_by_zero = "Division durch Null";
// Takes two values: %1 inside the quotes and %2 after the first sentence.
inline constexpr const char* cannot_create_file = "Datei \"%1\" kann nicht erstellt werden. %2";
inline constexpr const char* cannot_open_file = "Datei %1 kann nicht geöffnet werden. %2";
inline constexpr const char* stream_read_error = "Stream-Lesefehler";
inline constexpr const char* invalid_stream_format = "Ungültiges Stream-Format";
inline constexpr const char* invalid_property_value = "Ungültiger Eigenschaftswert";
inline constexpr const char* stream_write_error = "Stream-Schreibfehler";
}  // namespace messages
