#pragma once
// sigrok session archives (.sr): a zip archive with the entries "version"
// (the text "2"), "metadata" (INI: [global] with the writer's version,
// [device 1] with capturefile, total probes, samplerate, probe1..probeN for
// the enabled logic channels, analogN for analog ones, unitsize) and the
// samples in "logic-1-1", "logic-1-2", ..., unitsize bytes per sample, probe n
// in bit (n-1) % 8 of byte (n-1) / 8.
//
// Written: 8 probes named after the channels, unitsize 1, the rate as whole
// Hz ("272727 Hz"; "N kHz", "N MHz", "N GHz" where it divides evenly), the
// samples deflated in chunks of 1 MiB (so one entry for any burst the
// program holds). A name's line breaks are written as blanks; as in any
// INI file, blanks at a name's ends do not come back.
//
// Read: versions 1 (one entry named after capturefile) and 2 (chunks in the
// order of their numbers), any unitsize up to 4096 bytes, a rate in Hz, kHz,
// MHz or GHz (a note when none is named). The first eight enabled logic
// channels (those with a probeN entry) in the order of their numbers go on
// lanes 1..8 with their names, lanes without a channel hold 0; enabled
// channels past the eighth and analog channels are left out with a note; a
// session of analog channels alone is refused. Entries are read through one
// block as far as the samples need; their declared sizes are not used for
// memory beyond 4 MiB: a deflated chunk up to that is inflated whole.
#include "files/interchange.h"
#include "files/interchange_io.h"
#include "files/sample_writer.h"
#include "files/unique_fd.h"

#include <cstdint>
#include <vector>

namespace interchange {

// A session written as its samples come, for captures of any length: the
// version and metadata entries at once, a chunk entry "logic-1-N" for each
// 1 MiB of samples as it fills, the last chunk and the central directory
// (zip64 where offsets pass 4 GiB) by finish(). Written in one pass, so it
// also goes into a pipe; memory stays at about two chunks.
class SessionStream final : public SampleWriter {
public:
    SessionStream(BlockWriter& out, const QStringList& names, double rate_hz, const QString& shown_name);
    ~SessionStream();
    SessionStream(const SessionStream&) = delete;
    SessionStream& operator=(const SessionStream&) = delete;
    void append(const std::uint8_t* samples, qsizetype count) override;
    void finish() override;

    static constexpr qsizetype stream_chunk_bytes = 1 << 20;

private:
    struct Entry {
        QByteArray name;
        std::uint32_t crc;
        std::uint64_t compressed;
        std::uint64_t size;
        std::uint64_t offset;
    };
    void add_entry(const QByteArray& name, QByteArrayView data);
    void write_chunk();

    BlockWriter& out_;
    QString shown_name_;
    QByteArray chunk_;
    QByteArray deflated_;
    std::vector<Entry> entries_;
    int chunks_ = 0;
};

// With a consumer the samples go to it in blocks, any number of them, and
// the burst given back holds none. channels: the probes (by number or name)
// to put on lanes 1..8 (ChannelChoice); empty: the first eight enabled ones.
// tracking: marks at whole samples (a chunk and the bytes into its inflated
// data); a read that resumes at one inflates that chunk from its start and
// goes on from the mark.
Burst read_sigrok_session(UniqueFd file, const QString& shown_name, double rate_hz, QStringList* notes,
                          ReadDetails* details = nullptr, const SampleConsumer* consumer = nullptr,
                          const QStringList& channels = {}, const ReadTracking* tracking = nullptr);

}  // namespace interchange
