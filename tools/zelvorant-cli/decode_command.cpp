#include "commands.h"
#include "common_options.h"
#include "streamed_files.h"

#include "decode/frame_lines.h"
#include "decode/protocols.h"
#include "files/output_file.h"
#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

#include <cerrno>
#include <memory>
#include <vector>

namespace {

const OptionDefinition options[] = {
    {"decoder", "d", "SPEC",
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
};

const CommandDefinition definition{
    "decode", "EINGABE --decoder SPEC [--decoder SPEC ...] [OPTIONEN]",
    "Dekodiert UART, SPI, I2C und 1-Wire in einer Aufzeichnung (VCD, sigrok-Sitzung, CSV,\n"
    "Signaldatei; \"-\": die Standardeingabe, dann mit --input-format) und gibt jeden\n"
    "Frame aus: Anfang, Ende, Dekoder, Rolle, Art, Wert und Fehler. Die Datei wird Block\n"
    "für Block gelesen, jede Länge mit gleichbleibendem Speicherbedarf; die Kosten folgen\n"
    "den Flanken.\n"
    "\n"
    "Beispiel: zelvorant-cli decode messung.sr --decoder uart:rx=1:baudrate=9600:parity=odd\n",
    1, "die Eingabe", options};

decode::FrameLines lines_option(const ParsedArguments& arguments)
{
    const QString format = arguments.value("format").value_or(QStringLiteral("text"));
    if (format == QLatin1String("text"))
        return decode::FrameLines::Text;
    if (format == QLatin1String("csv"))
        return decode::FrameLines::Csv;
    if (format == QLatin1String("jsonl"))
        return decode::FrameLines::Jsonl;
    throw UsageError(QStringLiteral("--format kennt text, csv und jsonl, nicht \"%1\"").arg(format));
}

// Frames as lines into the output, through one buffer.
class FrameWriter final : public decode::FrameSink {
public:
    FrameWriter(const QString& path, decode::FrameLines lines) : file_(path), lines_(lines)
    {
        buffer_ = decode::frame_lines_header(lines);
    }

    void set_rate(double rate_hz) { rate_hz_ = rate_hz; }

    void frame(const decode::Frame& frame) override
    {
        buffer_ += decode::frame_line(lines_, frame, rate_hz_);
        if (buffer_.size() >= (1 << 16))
            flush();
    }

    void finish()
    {
        flush();
        file_.commit();
    }

private:
    void flush()
    {
        if (!write_all(file_.fd(), buffer_.constData(), std::size_t(buffer_.size())))
            throw Failure(QStringLiteral("Datei \"%1\": Schreiben fehlgeschlagen (%2)")
                              .arg(file_.shown_name(), system_error_text(errno)));
        buffer_.clear();
    }

    OutputFile file_;
    decode::FrameLines lines_;
    double rate_hz_ = 1;
    QByteArray buffer_;
};

// The decoders of the specifications, made once the file's names and rate
// are known; a wrong specification is a wrong call.
class Decoding {
public:
    Decoding(const QStringList& specs, FrameWriter& writer) : specs_(specs), writer_(writer) {}

    void take(const Burst& file, std::int64_t first, const std::uint8_t* samples, qsizetype count)
    {
        if (!feeder_)
            start(file);
        feeder_->feed_from(first, samples, count);
    }

    void finish(const Burst& file)
    {
        if (!feeder_)
            start(file);  // checks the specifications of an empty file too
        feeder_->end();
    }

private:
    void start(const Burst& file)
    {
        writer_.set_rate(file.rate_hz);
        feeder_ = std::make_unique<decode::ChangeFeeder>();
        for (const QString& text : specs_) {
            try {
                const decode::DecoderSpec spec = decode::parse_decoder_spec(text, file.names, file.rate_hz);
                decoders_.push_back(decode::make_decoder(spec, writer_));
            } catch (const Failure& failure) {
                throw UsageError(failure.text());
            }
            feeder_->add(*decoders_.back());
        }
    }

    QStringList specs_;
    FrameWriter& writer_;
    std::vector<std::unique_ptr<decode::Decoder>> decoders_;
    std::unique_ptr<decode::ChangeFeeder> feeder_;
};

int run(const ParsedArguments& arguments)
{
    const QStringList specs = arguments.values("decoder");
    if (specs.isEmpty())
        throw UsageError(QStringLiteral("Es fehlt --decoder SPEC (etwa --decoder uart:rx=1:baudrate=9600)"));
    const decode::FrameLines lines = lines_option(arguments);
    const RangeOptions range = range_options(arguments);
    const QString& input = arguments.positional()[0];
    const BurstFormat format = chosen_format(input, arguments.value("input-format"));
    const QString output = arguments.value("output").value_or(QStringLiteral("-"));
    check_output(output);

    QStringList notes;
    FrameWriter writer(output, lines);
    Decoding decoding(specs, writer);
    try {
        if (format == BurstFormat::Signal) {
            const Burst burst = load_input(arguments, input, format, QStringLiteral("dekodiert"), notes);
            const SampleRange part = resolve_range(range, burst.rate_hz);
            const std::int64_t end = std::min<std::int64_t>(part.to.value_or(burst.samples.size()), burst.samples.size());
            if (end > part.from)
                decoding.take(burst, part.from, reinterpret_cast<const std::uint8_t*>(burst.samples.constData()) + part.from,
                              qsizetype(end - part.from));
            decoding.finish(burst);
        } else {
            ReadDetails details;
            const Burst file = feed_file(input, format, rate_option(arguments), range,
                                         [&](const Burst& f, std::int64_t first, const std::uint8_t* samples,
                                             qsizetype count) { decoding.take(f, first, samples, count); },
                                         notes, details);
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
