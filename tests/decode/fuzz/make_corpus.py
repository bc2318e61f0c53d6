#!/usr/bin/env python3
"""Writes the seed corpora of the decoders' fuzz targets (corpus_uart/, corpus_spi/,
corpus_i2c/, corpus_onewire/) in the input layout of decoder_fuzz.h: rate, one
byte per option, one byte per role, then (gap, levels) pairs."""
import base64
import pathlib

here = pathlib.Path(__file__).resolve().parent

RATE_1MHZ = 0
DEFAULT = 0      # an option byte below 32 keeps the default
ABSENT = 1       # an odd role byte leaves the role out


def lane(n):
    """The role byte for lane n (0..7)."""
    return 2 * n


class Wave:
    """Levels of the eight lanes over time, in samples."""

    def __init__(self, levels=0xFF):
        self.first = levels
        self.levels = levels
        self.time = 0.0
        self.changes = []

    def set(self, lane_, level):
        levels = (self.levels & ~(1 << lane_)) | (int(level) << lane_)
        if levels == self.levels:
            return self
        self.levels = levels
        now = round(self.time)
        if now == 0:
            self.first = levels
        elif self.changes and self.changes[-1][0] == now:
            self.changes.pop()
            if levels != (self.changes[-1][1] if self.changes else self.first):
                self.changes.append((now, levels))
        else:
            self.changes.append((now, levels))
        return self

    def hold(self, samples):
        self.time += samples
        return self

    def encode(self, tail=3):
        out = bytearray([self.first])
        now, levels_now = 0, self.first
        for sample, levels in self.changes:
            step = sample - now
            if step >= 1 << 40:
                out += bytes([0xFF]) + (step - (1 << 40)).to_bytes(5, "big") + bytes([levels])
            else:
                while step > 255:
                    # 255 samples without a change: the levels repeated.
                    out += bytes([254, levels_now])
                    step -= 255
                out += bytes([step - 1, levels])
            now, levels_now = sample, levels
        out.append(tail)
        return bytes(out)


def seed(rate, options, roles, wave):
    return bytes([rate] + options + roles) + (wave.encode() if wave else b"")


def uart_frame(wave, value, bits=8, parity=None, stop=1, spb=1e6 / 115200):
    wave.set(0, 0).hold(spb)
    ones = 0
    for i in range(bits):
        level = (value >> i) & 1
        ones += level
        wave.set(0, level).hold(spb)
    if parity:
        wave.set(0, (ones % 2 == 0) if parity == "odd" else (ones % 2 == 1)).hold(spb)
    wave.set(0, stop > 0).hold(spb * max(stop, 1))


def uart_seeds():
    hi = Wave().hold(20)
    for c in b"Hi!":
        uart_frame(hi, c)
    hi.hold(30)
    # data_bits=7 (choice 2 of 5), parity=odd (1 of 6): bytes 32+2=34, 36+1=37.
    odd = Wave().hold(20)
    uart_frame(odd, 0x41, bits=7, parity="odd")
    uart_frame(odd, 0x7F, bits=7, parity="odd", stop=0)   # a framing error
    odd.set(0, 0).hold(400).set(0, 1).hold(50)           # a break
    held = Wave().hold(10).set(0, 0).hold((1 << 40) + 12345).set(0, 1).hold(20)
    both = Wave().hold(5)
    for c in b"ab":
        uart_frame(both, c)
        both.set(1, 0).hold(9).set(1, 1).hold(80)
    return {
        "hi_8n1": seed(RATE_1MHZ, [DEFAULT] * 7, [lane(0), ABSENT], hi),
        "7o1_framing_break": seed(RATE_1MHZ, [DEFAULT, 34, 37, DEFAULT, DEFAULT, DEFAULT, DEFAULT],
                                  [lane(0), ABSENT], odd),
        "held_low_2e40": seed(RATE_1MHZ, [DEFAULT] * 7, [lane(0), ABSENT], held),
        "rx_and_tx": seed(RATE_1MHZ, [DEFAULT] * 7, [lane(0), lane(1)], both),
        "baudrate_zero": seed(RATE_1MHZ, [35] + [DEFAULT] * 6, [lane(0), ABSENT], hi),  # 35 % 14 = 7: "0"
        "no_line": seed(RATE_1MHZ, [DEFAULT] * 7, [ABSENT, ABSENT], None),
        "wrong_parity_word": seed(RATE_1MHZ, [DEFAULT, DEFAULT, 250, DEFAULT, DEFAULT, DEFAULT, DEFAULT],
                                  [lane(0), ABSENT], None),
    }


def spi_word(wave, mosi, miso, bits=8, half=5):
    for i in range(bits - 1, -1, -1):
        wave.set(1, (mosi >> i) & 1).set(2, (miso >> i) & 1).hold(half)
        wave.set(0, 1).hold(half).set(0, 0)


def spi_seeds():
    two = Wave(0x08).hold(10).set(3, 0).hold(5)
    spi_word(two, 0xA5, 0x3C)
    spi_word(two, 0x12, 0xED)
    two.hold(5).set(3, 1).hold(10)
    cut = Wave(0x08).hold(10).set(3, 0).hold(5)
    spi_word(cut, 0xFFF, 0x001, bits=12)
    spi_word(cut, 0x5, 0x0, bits=3)
    cut.set(3, 1).hold(10)
    spaced = Wave(0x08).hold(10).set(3, 0)
    for i in range(8):
        spaced.set(1, i & 1).hold(1 << 40).set(0, 1).hold(3).set(0, 0)
    spaced.set(3, 1).hold(3)
    roles = [lane(0), lane(1), lane(2), lane(3)]
    return {
        "mode0_two_words": seed(RATE_1MHZ, [DEFAULT] * 5, roles, two),
        # wordsize table entry 4 ("12"): 32 + 14 + 4 = 50.
        "wordsize12_cs_mid_word": seed(RATE_1MHZ, [DEFAULT, DEFAULT, DEFAULT, 50, DEFAULT], roles, cut),
        "huge_bit_times": seed(RATE_1MHZ, [DEFAULT] * 5, roles, spaced),
        "no_data_lane": seed(RATE_1MHZ, [DEFAULT] * 5, [lane(0), ABSENT, ABSENT, lane(3)], two),
        "wordsize_zero": seed(RATE_1MHZ, [DEFAULT, DEFAULT, DEFAULT, 36, DEFAULT], roles, two),  # 36 % 14 = 8
    }


def i2c_start(wave, half=5):
    wave.set(1, 1).hold(half / 2).set(0, 1).hold(half).set(1, 0).hold(half).set(0, 0).hold(half / 2)


def i2c_bit(wave, level, half=5, glitch=False):
    wave.set(1, level).hold(half / 2).set(0, 1)
    if glitch:
        wave.hold(1).set(1, not level).hold(1).set(1, level).hold(half - 2)
    else:
        wave.hold(half)
    wave.set(0, 0).hold(half / 2)


def i2c_byte(wave, value, ack):
    for i in range(7, -1, -1):
        i2c_bit(wave, (value >> i) & 1)
    i2c_bit(wave, not ack)


def i2c_stop(wave, half=5):
    wave.set(1, 0).hold(half / 2).set(0, 1).hold(half).set(1, 1).hold(2 * half)


def i2c_seeds():
    read = Wave().hold(10)
    i2c_start(read)
    i2c_byte(read, 0xA0, True)
    i2c_byte(read, 0x12, True)
    i2c_start(read)
    i2c_byte(read, 0xA1, True)
    i2c_byte(read, 0x34, False)
    i2c_stop(read)
    glitch = Wave().hold(10)
    i2c_start(glitch)
    i2c_byte(glitch, 0x90, True)
    i2c_bit(glitch, 1, glitch=True)
    i2c_stop(glitch)
    start_stop = Wave().hold(10).set(1, 0).hold(3).set(1, 1).hold(3)
    return {
        "register_read": seed(RATE_1MHZ, [DEFAULT], [lane(0), lane(1)], read),
        "unshifted_glitch": seed(RATE_1MHZ, [33], [lane(0), lane(1)], glitch),  # 33 % 2 = 1: unshifted
        "start_then_stop": seed(RATE_1MHZ, [DEFAULT], [lane(0), lane(1)], start_stop),
        "one_lane_for_both": seed(RATE_1MHZ, [DEFAULT], [lane(0), lane(0)], read),
        "lane_nine": seed(RATE_1MHZ, [DEFAULT], [0xFE, lane(1)], read),
    }


def onewire_low(wave, low, slot):
    wave.set(0, 0).hold(low).set(0, 1).hold(slot - low)


def onewire_reset(wave, presence=True):
    wave.set(0, 0).hold(500).set(0, 1)
    if presence:
        wave.hold(30).set(0, 0).hold(120).set(0, 1).hold(370)
    else:
        wave.hold(520)


def onewire_byte(wave, value, overdrive=False):
    for i in range(8):
        bit = (value >> i) & 1
        if overdrive:
            onewire_low(wave, 1 if bit else 8, 10)
        else:
            onewire_low(wave, 6 if bit else 60, 70)


def onewire_seeds():
    skip = Wave().hold(20)
    onewire_reset(skip)
    onewire_byte(skip, 0xCC)
    onewire_byte(skip, 0x44)
    skip.hold(100)
    over = Wave().hold(20)
    onewire_reset(over)
    onewire_byte(over, 0x3C)
    for value in (0x33, 0x0F):
        onewire_byte(over, value, overdrive=True)
    absent = Wave().hold(20)
    onewire_reset(absent, presence=False)
    absent.set(0, 0).hold(1 << 40).set(0, 1).hold(10)
    return {
        "reset_skip_rom": seed(RATE_1MHZ, [DEFAULT], [lane(0)], skip),
        "overdrive_skip": seed(RATE_1MHZ, [DEFAULT], [lane(0)], over),
        "overdrive_option": seed(RATE_1MHZ, [33], [lane(0)], skip),
        "no_presence_held_low": seed(RATE_1MHZ, [DEFAULT], [lane(0)], absent),
        "slow_rate": seed(5, [DEFAULT], [lane(0)], skip),  # 1 kHz: slots shorter than a sample
    }


# Inputs the fuzzers found, kept as they were.
found = {
    "uart": {
        # baudrate=1e-300: a bit of 1e306 samples, beyond any sample number.
        "baudrate_1e-300": base64.b64decode("AJYAJQApAAAAAPcB"),
    },
    "i2c": {
        # The capture ends within the last acknowledge's clock.
        "ack_past_the_end": base64.b64decode(
            "ACEAAv8R/QP8Av4C/wP+AvwC/QP8Bf0D/AL+Av8D/gL8Av0D/AX9A/wF/QP8Bf0D/AX9A/wC/gL9Af8B/gL8Av0D/yEA"
            "Av8R/QP8Av4C/wP+AvwC/QP8Bf0D/AL+Av8D/gL8Av0D/AX9A/wF/QP8Bf0D/AX9AwM="),
    },
}

for name, seeds in (("uart", uart_seeds()), ("spi", spi_seeds()), ("i2c", i2c_seeds()),
                    ("onewire", onewire_seeds())):
    seeds.update(found.get(name, {}))
    folder = here / ("corpus_" + name)
    folder.mkdir(exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for seed_name, data in seeds.items():
        (folder / seed_name).write_bytes(data)
