#!/usr/bin/env python3
"""Writes the seed corpora of the VCD, sigrok session and CSV fuzz targets into
corpus_vcd/, corpus_sr/ and corpus_csv/."""
import io
import pathlib
import zipfile

here = pathlib.Path(__file__).resolve().parent

VCD_HEAD = (b"$timescale 1 ns $end\n$scope module zelvorant $end\n"
            b"$var wire 1 ! Signal_1 $end\n$var wire 1 \" Signal_2 $end\n"
            b"$upscope $end\n$enddefinitions $end\n")
vcd = {
    "written": VCD_HEAD + b"#0\n$dumpvars\n0!\n1\"\n$end\n#3667\n1!\n#7333\n0!\n0\"\n#11000\n",
    "vectors_scopes": (b"$date x $end\n$timescale 10us $end\n$scope module top $end\n"
                       b"$var wire 3 # bus [2:0] $end\n$var real 64 % t $end\n$scope module in $end\n"
                       b"$var reg 8 & wide $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n"
                       b"$comment c $end\n#0\n$dumpvars\nb101 #\nr1.5 %\nbx &\n$end\n#2\nb11 #\n#3\nb11111111 &\n#5\n"),
    "far_time": VCD_HEAD + b"#0\n1!\n#1000000000000000000\n0!\n",
    "backwards": VCD_HEAD + b"#10\n1!\n#5\n",
    "timescales": b"".join(b"$timescale %s $end\n" % t for t in (b"1s", b"100 ms", b"10us", b"1 fs")) + VCD_HEAD,
    "no_end": b"$timescale 1 ns $end\n$var wire 1 ! a $end\n",
}
csv = {
    "per_change": b"Zeit [s],Signal 1,Signal 2\n0,0,1\n3.6666e-06,1,1\n1e-05,1,1\n",
    "semicolon": b"\"Zeit; s\";\"a \"\"1\"\"\";b\r\n0;1;0\r\n0,002;0;1\r\n\r\n0,003;1;1\r\n",
    "index": b"Sample,a,b,c,d,e,f,g,h,i\n0,1,0,0,0,0,0,0,1,1\n600000,0,0,0,0,0,0,0,0,0\n",
    "bad": b"t,a\n0,2\n",
    "huge_time": b"t,a\n0,1\n1e300,0\n",
}

def zipped(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()

META = (b"[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\ntotal probes=8\n"
        b"samplerate=272.727 kHz\ntotal analog=0\nprobe1=D0\nprobe2=D1\nunitsize=1\n")
sr = {
    "written": zipped([("version", b"2"), ("metadata", META), ("logic-1-1", bytes(range(256)) * 4)]),
    "chunks_unitsize2": zipped([("version", b"2"),
                                ("metadata", META.replace(b"unitsize=1", b"unitsize=2").replace(b"probes=8", b"probes=12")),
                                ("logic-1-2", b"\x01\x02\x03"), ("logic-1-1", b"\x04\x05\x06"), ("logic-1-10", b"\x07")]),
    "no_version": zipped([("metadata", META), ("logic-1-1", b"\x00")]),
    "long_entry": zipped([("version", b"2"), ("metadata", META), ("logic-1-1", b"\x55" * 600000)]),
}
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
    archive.writestr("version", b"2")
    archive.writestr("metadata", META)
    archive.writestr("logic-1-1", b"\x0f\xf0" * 64)
sr["stored"] = buffer.getvalue()

for folder, seeds in (("corpus_vcd", vcd), ("corpus_csv", csv), ("corpus_sr", sr)):
    target = here / folder
    target.mkdir(exist_ok=True)
    for name, data in seeds.items():
        (target / name).write_bytes(data)
