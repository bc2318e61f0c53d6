// The version record in program files and the calls that read it, against
// stand-in programs built with chosen versions (see CMakeLists.txt).
#include "platform/elf_section.h"
#include "platform/publisher_settings.h"
#include "platform/version_resource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

namespace {

using Patch = std::function<void(QByteArray&)>;

// Writes the low `size` bytes of `value` at `at`, least significant byte first: value 0x0102 with
// size 2 puts 0x02 at `at` and 0x01 at `at + 1`. The caller keeps `at + size` inside the array,
// because nothing here grows it.
void put_le(QByteArray& bytes, qsizetype at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

quint64 get_le(const QByteArray& bytes, qsizetype at, int size)
{
    quint64 value = 0;
    // Walks from the highest byte down and shifts left each time, so the byte at `at` ends lowest:
    // bytes 02 01 with size 2 give ((0 << 8) | 0x01) << 8 | 0x02 = 0x0102.
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// qFatal stops the whole run instead of failing one row, because every later check depends on
// these bytes.
QByteArray file_bytes(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return file.readAll();
}

// Returns the name so a data row can write its file and use the path in one expression. A short
// write counts as a failure too.
QString write_file(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
    return name;
}

// Finds the first match only. The patches address the record's own length at this offset, its
// fixed-part length at +4 and its signature at +8.
qsizetype version_offset(const QByteArray& image)
{
    // Length 60, fixed part 52, signature.
    const qsizetype at = image.indexOf(QByteArray::fromHex("3c00000034000000bd04effe"));
    if (at < 0)
        qFatal("fixture without version record");
    return at;
}

// Returns a marker text instead of output when the program does not finish within 10 s or ends
// with a nonzero code, so a comparison against the expected output fails with a readable value.
QByteArray run(const QString& program, const QStringList& arguments = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return "failed to run";
    return process.readAllStandardOutput();
}

}  // namespace

class TestVersionResource : public QObject {
    Q_OBJECT

private slots:
    void reads_the_fixed_file_version_data();
    void reads_the_fixed_file_version();
    void damaged_files_give_zero_data();
    void damaged_files_give_zero();
    void fixed_part_holds_both_versions();
    void classic_calls_keep_inside_their_buffers();
    void publisher_settings_come_from_the_image();
    void publisher_section_round_trip();

private:
    // One temporary folder for the whole test object, shared by every row. Files such as "damaged"
    // are written again on each use, and the folder goes when the object is destroyed.
    QTemporaryDir dir_;
};

void TestVersionResource::reads_the_fixed_file_version_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("version");
    QTest::newRow("project version") << FIXTURE_472 << "1.0.0.472";
    QTest::newRow("stripped") << FIXTURE_472_STRIPPED << "1.0.0.472";
    QTest::newRow("no leading zeros, full 16 bits") << FIXTURE_2_10 << "2.10.0.65535";
    // Every failure case in this table (no section, empty name, missing path, folder, text, empty
    // file) reports the same "0", never an error.
    QTest::newRow("no section") << FIXTURE_PLAIN << "0";
    QTest::newRow("empty name") << QString() << "0";
    QTest::newRow("missing file") << dir_.filePath("missing") << "0";
    QTest::newRow("folder") << dir_.path() << "0";
    QTest::newRow("text file") << write_file(dir_.filePath("text"), "hello\n") << "0";
    QTest::newRow("empty file") << write_file(dir_.filePath("empty"), {}) << "0";

    // Longer than the classic 260 characters: read whole, not cut.
    QString deep = dir_.path();
    // Each pass adds a 24-character component until the path reaches 300 characters. mkpath then
    // makes every level.
    while (deep.size() < 300)
        deep += QStringLiteral("/folder_with_a_long_name");
    QDir().mkpath(deep);
    QTest::newRow("name over 260 characters")
        << write_file(deep + "/Zelvorant", file_bytes(FIXTURE_472)) << "1.0.0.472";
}

void TestVersionResource::reads_the_fixed_file_version()
{
    QFETCH(QString, file);
    QFETCH(QString, version);
    QCOMPARE(get_version(file), version);
}

// Offsets 4, 5, 40, 58, 60 and 62 are the 64-bit ELF header fields for class, byte order, section
// header offset, entry size, section count and name-table index. Each row damages one of them, or
// the version record, in a copy of the 472 fixture.
void TestVersionResource::damaged_files_give_zero_data()
{
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("version");
    QTest::newRow("unchanged") << Patch([](QByteArray&) {}) << "1.0.0.472";
    QTest::newRow("cut in half") << Patch([](QByteArray& b) { b.truncate(b.size() / 2); }) << "0";
    QTest::newRow("cut before the section headers")
        << Patch([](QByteArray& b) { b.truncate(b.size() - 100); }) << "0";
    QTest::newRow("cut inside the file header") << Patch([](QByteArray& b) { b.truncate(40); }) << "0";
    QTest::newRow("32-bit class") << Patch([](QByteArray& b) { b[4] = 1; }) << "0";
    QTest::newRow("big-endian") << Patch([](QByteArray& b) { b[5] = 2; }) << "0";
    QTest::newRow("section headers past the end")
        << Patch([](QByteArray& b) { put_le(b, 40, b.size() - 10, 8); }) << "0";
    // Near the top of the 64-bit range, so the offset plus the table's size wraps past zero.
    QTest::newRow("section header offset wraps")
        << Patch([](QByteArray& b) { put_le(b, 40, ~quint64(0) - 16, 8); }) << "0";
    QTest::newRow("section header entries too small")
        << Patch([](QByteArray& b) { put_le(b, 58, 8, 2); }) << "0";
    QTest::newRow("more sections than the file holds")
        << Patch([](QByteArray& b) { put_le(b, 60, 0xfffe, 2); }) << "0";
    QTest::newRow("extended count beyond the file") << Patch([](QByteArray& b) {
        // With a section count of 0, ELF keeps the real count in the first section header's size
        // field (32 bytes into a 64-bit entry). That field is set to 2^60, far past what the file
        // can hold.
        const qsizetype first = static_cast<qsizetype>(get_le(b, 40, 8));
        put_le(b, 60, 0, 2);
        put_le(b, first + 32, quint64(1) << 60, 8);
    }) << "0";
    QTest::newRow("name table index out of range") << Patch([](QByteArray& b) {
        // Three past the number of sections, so the name table cannot be found.
        put_le(b, 62, get_le(b, 60, 2) + 3, 2);
    }) << "0";
    QTest::newRow("wrong signature")
        << Patch([](QByteArray& b) { b[version_offset(b) + 8] = 0; }) << "0";
    QTest::newRow("length beyond the section")
        << Patch([](QByteArray& b) { put_le(b, version_offset(b), 61, 4); }) << "0";
    QTest::newRow("wrong fixed length")
        << Patch([](QByteArray& b) { put_le(b, version_offset(b) + 4, 48, 4); }) << "0";
}

void TestVersionResource::damaged_files_give_zero()
{
    QFETCH(Patch, patch);
    QFETCH(QString, version);
    // Each row starts again from the untouched fixture and overwrites the same "damaged" file.
    QByteArray bytes = file_bytes(FIXTURE_472);
    patch(bytes);
    QCOMPARE(get_version(write_file(dir_.filePath("damaged"), bytes)), version);
}

void TestVersionResource::fixed_part_holds_both_versions()
{
    // The product version 1.0.0.0 sits next to the file version and must not
    // be what get_version reports.
    const QByteArray name = QFile::encodeName(FIXTURE_472);
    // Starts at 7 so the check below proves the call sets the handle to 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeA(name.constData(), &handle);
    QCOMPARE(handle, DWORD(0));
    // The block has one fixed size for every file.
    QCOMPARE(size, DWORD(sizeof(VersionInfoBlock)));
    QByteArray block(size, '\0');
    QVERIFY(GetFileVersionInfoA(name.constData(), handle, size, block.data()));
    void* info = nullptr;
    unsigned length = 0;
    QVERIFY(VerQueryValueA(block.constData(), "\\", &info, &length));
    QCOMPARE(length, unsigned(sizeof(FixedFileInfo)));
    FixedFileInfo fixed;
    // Copied out instead of cast, so the field checks do not depend on how `info` is aligned.
    std::memcpy(&fixed, info, sizeof fixed);
    QCOMPARE(fixed.signature, fixed_file_info_signature);
    QCOMPARE(fixed.file_version_ms, DWORD(0x00010000));
    QCOMPARE(fixed.file_version_ls, DWORD(472));
    QCOMPARE(fixed.product_version_ms, DWORD(0x00010000));
    QCOMPARE(fixed.product_version_ls, DWORD(0));
    QCOMPARE(get_version(FIXTURE_472), QStringLiteral("1.0.0.472"));
}

void TestVersionResource::classic_calls_keep_inside_their_buffers()
{
    const QByteArray name = QFile::encodeName(FIXTURE_472);
    QByteArray block(sizeof(VersionInfoBlock), '\0');
    // One byte short of the block size is refused, as is a null buffer. Only a full-size buffer is
    // filled.
    QVERIFY(!GetFileVersionInfoA(name.constData(), 0, sizeof(VersionInfoBlock) - 1, block.data()));
    QVERIFY(!GetFileVersionInfoA(name.constData(), 0, sizeof block, nullptr));
    QVERIFY(GetFileVersionInfoA(name.constData(), 0, block.size(), block.data()));
    void* info = nullptr;
    unsigned length = 0;
    // A string-table path is refused on this block. Only the root "\\" query answers.
    QVERIFY(!VerQueryValueA(block.constData(), "\\StringFileInfo", &info, &length));
    QVERIFY(!VerQueryValueA(nullptr, "\\", &info, &length));
    // A null name with a null handle pointer gives size 0.
    QCOMPARE(GetFileVersionInfoSizeA(nullptr, nullptr), DWORD(0));
}

void TestVersionResource::publisher_settings_come_from_the_image()
{
    // With the "publisher" argument, the program prints the base address on one line and the
    // public key as hex, or "none", on the next.
    QCOMPARE(run(FIXTURE_472, {"publisher"}),
             QByteArray("http://updates.example.invalid:8080/a\"b\\c\n"
                        "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"));
    QCOMPARE(run(FIXTURE_2_10, {"publisher"}), QByteArray("http://127.0.0.1:9\nnone\n"));
    QCOMPARE(run(FIXTURE_PLAIN, {"publisher"}), QByteArray("\nnone\n"));
    // This test program embeds nothing: the weak reference stays empty.
    QCOMPARE(update_base_address(), QByteArray());
    QVERIFY(!update_public_key());
}

void TestVersionResource::publisher_section_round_trip()
{
    // The section is read with a limit of 4096 bytes.
    const auto in_file = read_elf_section(FIXTURE_472, publisher_section_name, 4096);
    QVERIFY(in_file);
    const auto settings = decode_publisher_section(*in_file);
    QVERIFY(settings);
    // Decoding and encoding again must give the section back byte for byte.
    QCOMPARE(encode_publisher_section(*settings), in_file);
    QVERIFY(!decode_publisher_section(in_file->chopped(1)));
    QByteArray wrong_magic = *in_file;
    wrong_magic[0] = 'X';
    QVERIFY(!decode_publisher_section(wrong_magic));
    // A base address of up to 255 bytes can be encoded; 256 is refused.
    QVERIFY(encode_publisher_section({QByteArray(255, 'a'), std::nullopt}));
    QVERIFY(!encode_publisher_section({QByteArray(256, 'a'), std::nullopt}));
    // A key needs exactly 64 hex digits. Too few, or any non-hex digit, gives no key.
    QVERIFY(!public_key_from_hex(QByteArray(63, 'a')));
    QVERIFY(!public_key_from_hex(QByteArray(63, 'a') + 'g'));
    // Uppercase digits are accepted: 64 'F' make 32 bytes of 0xff.
    QCOMPARE(public_key_from_hex(QByteArray(64, 'F'))->at(31), 0xff);
}

// Runs without a GUI application object, because only files and child processes are tested.
QTEST_GUILESS_MAIN(TestVersionResource)
#include "version_resource_test.moc"
