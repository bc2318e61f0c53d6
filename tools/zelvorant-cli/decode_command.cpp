/*
 * Implements the decode command. It checks the --decoder descriptions, the output format, the
 * range and the input format before any sample is read. It then passes the recording block by
 * block to a DecoderSet, whose decoders write their frames through a FrameWriter. A signal file is
 * loaded whole and cut to the range in memory, while every other format is streamed by feed_file
 * through a callback. Notes go to standard error both on success and before a failure is rethrown.
 * FrameWriter::finish, which commits the output, runs only when all decoding succeeded.
 */
#include "commands.h"
#include "common_options.h"
#include "frame_output.h"
#include "streamed_files.h"

#include "platform/failure.h"

namespace {

const OptionDefinition options[] = {
    {"decoder", "d", "DEKODER",
     "ein Dekoder: PROTOKOLL:ROLLE=KANAL:OPTION=WERT:...; mehrere mit mehreren --decoder.\n"
     "KANAL ist 1 bis 8 oder ein Kanalname der Datei. Protokolle, Rollen und Optionen\n"
     "(mit ihren Vorgaben):\n"
     "  uart:rx,tx  baudrate=115200 data_bits=8 (5-9) parity=none (odd, even, zero, one,\n"
     "              ignore) stop_bits=1 (0, 0.5, 1.5, 2) bit_order=lsb-first (msb-first)\n"
     "              invert_rx=no invert_tx=no\n"
     "  spi:clk,mosi,miso,cs  cpol=0 cpha=0 bitorder=msb-first wordsize=8\n"
     "              cs_polarity=active-low (active-high)\n"
     "  i2c:scl,sda  address_format=shifted (unshifted)\n"
     "  onewire:owr  overdrive=no",
     true},
    {"output", "o", "DATEI", "die Frames in diese Datei (Vorgabe: die Standardausgabe)"},
    {"format", nullptr, "text|csv|jsonl",
     "Ausgabe: eine Zeile je Frame als Text (Vorgabe), CSV (decoder,role,type,start_sample,\n"
     "end_sample,start_time,duration,value,mosi,miso,error) oder JSON je Zeile"},
    {"input-format", nullptr, "sgf|vcd|sr|csv", "Format der Eingabe (Vorgabe: nach der Endung)"},
    option_rows::rate,
    {"samples", nullptr, "N", "nur die ersten N Samples (auch 10k)"},
    option_rows::from,
    option_rows::to,
    option_rows::channels,
};

const CommandDefinition definition{
    "decode", "EINGABE --decoder DEKODER [--decoder DEKODER ...] [OPTIONEN]",
    "Dekodiert UART, SPI, I2C und 1-Wire in einer Aufzeichnung (VCD, sigrok-Sitzung, CSV,\n"
    "Signaldatei; \"-\": die Standardeingabe, dann mit --input-format) und gibt jeden\n"
    "Frame aus: Anfang, Ende, Dekoder, Rolle, Art, Wert und Fehler. Die Datei wird Block\n"
    "für Block gelesen, jede Länge mit gleichbleibendem Speicherbedarf; die Kosten folgen\n"
    "den Flanken.\n"
    "\n"
    "Beispiel: zelvorant-cli decode messung.sr --decoder uart:rx=1:baudrate=9600:parity=odd\n",
    1, "die Eingabe", options};

// Validation comes first, so that a wrong call fails as a usage error before the input is opened
// or the output created.
int run(const ParsedArguments& arguments)
{
    // values() returns every --decoder given, one description each, in the order given.
    const QStringList choices = arguments.values("decoder");
    if (choices.isEmpty())
        throw UsageError(QStringLiteral("Es fehlt --decoder DEKODER (etwa --decoder uart:rx=1:baudrate=9600)"));
    // Without --format the lines are text; frame_lines_named throws UsageError for any other name.
    const decode::FrameLines lines = frame_lines_named(arguments.value("format").value_or(QStringLiteral("text")));
    const RangeOptions range = range_options(arguments);
    const QString& input = arguments.positional()[0];
    const BurstFormat format = chosen_format(input, arguments.value("input-format"));
    const QString output = arguments.value("output").value_or(QStringLiteral("-"));
    // The output is checked before reading, so an unwritable target fails before any decoding
    // work.
    check_output(output);

    QStringList notes;
    FrameWriter writer(output, lines);
    // The decoders are not made here but on the first take() or finish(), once the file's names
    // and rate are known.
    DecoderSet decoding(choices, writer);
    try {
        if (format == BurstFormat::Signal) {
            const Burst burst = load_input(arguments, input, format, QStringLiteral("dekodiert"), notes);
            const SampleRange part = resolve_range(range, burst.rate_hz);
            // The end is clamped to the burst, so for example 512000 samples and --to 600000 give
            // end 512000. Without --to, the whole burst is used.
            const std::int64_t end = std::min<std::int64_t>(part.to.value_or(burst.samples.size()), burst.samples.size());
            // When --from lies at or past the end, no block is passed, but finish() still runs so
            // the descriptions are checked.
            if (end > part.from)
                decoding.take(burst, part.from, reinterpret_cast<const std::uint8_t*>(burst.samples.constData()) + part.from,
                              qsizetype(end - part.from));
            decoding.finish(burst);
        } else {
            ReadDetails details;
            // The callback receives each block with the file number of its first sample, which the
            // decoders need for frame positions.
            const Burst file = feed_file(input, format, rate_option(arguments), range,
                                         [&](const Burst& f, std::int64_t first, const std::uint8_t* samples,
                                             qsizetype count) { decoding.take(f, first, samples, count); },
                                         notes, details, channels_option(arguments));
            // The file's rate is known only after reading, so the note on an overridden --rate
            // comes now.
            note_rate(arguments, details, file.rate_hz, notes);
            decoding.finish(file);
        }
    } catch (...) {
        print_notes(notes);
        throw;
    }
    print_notes(notes);
    writer.finish();
    return 0;
}

}  // namespace

const Command decode_command{definition, run};
