// Decoded frames painted over the lanes, looked at in the picture: where
// each box lies, its fill, whether its text shows or it is a bare box, the
// small marks, and what a column shows when many frames share it.
#include "display/frame_boxes.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

// With first_sample 0 and one sample per pixel, sample s lies on column s of these 467 columns.
constexpr int width = 467;

// Stacks the eight lanes 30 pixels apart, lane c from y = 30 * c, so the 240-pixel image holds all
// of them.
FrameGeometry geometry(double first_sample, double samples_per_pixel)
{
    FrameGeometry g;
    g.first_sample = first_sample;
    g.samples_per_pixel = samples_per_pixel;
    g.width = width;
    for (int c = 0; c < channel_count; ++c) {
        g.lane_top[std::size_t(c)] = 30 * c;
        g.lane_height[std::size_t(c)] = 30;
    }
    return g;
}

// A uart frame on role rx with an 8-bit value; tests overwrite decoder, role and value for i2c and
// spi frames.
decode::Frame frame(decode::FrameType type, std::int64_t start, std::int64_t end, std::uint64_t value = 0x5A,
                    const QString& error = {})
{
    decode::Frame f;
    f.start = start;
    f.end = end;
    f.type = type;
    f.decoder = "uart";
    f.role = "rx";
    f.value = {value, 8, {}};
    f.error = error;
    return f;
}

// Keeps the frame index and decoder setups next to the image, so a test can still look frames up
// by row after painting.
struct Painted {
    QImage image;
    decode::FrameIndex frames;
    std::vector<decode::DecoderSetup> setups;
};

// The frames of one decoder, its roles on the lanes given.
Painted paint(const std::vector<decode::Frame>& frames, const std::map<QString, int>& lanes, const FrameGeometry& g)
{
    // All frames go in under decoder 0, which is why boxes are checked against decoder_color(0);
    // finish() is called before LaneFrames is built from the index.
    Painted painted;
    for (const decode::Frame& f : frames)
        painted.frames.add(0, f);
    painted.frames.finish();
    decode::DecoderSetup setup;
    setup.lanes = lanes;
    painted.setups.push_back(setup);
    painted.image = QImage(width, 240, QImage::Format_RGB32);
    painted.image.fill(QColor(240, 240, 240));
    QPainter painter(&painted.image);
    FramePainter().paint(painter, LaneFrames(painted.frames, painted.setups), painted.frames, g, decode::ValueBase::Hex);
    return painted;
}

// Columns of a lane's box row (one below its top edge) in this colour.
QList<int> columns_in(const QImage& image, int lane, const QColor& color)
{
    QList<int> columns;
    // Lane tops lie at 30 * lane, so this is the row 9 pixels into the lane; only pixels exactly
    // equal to the colour count.
    const int y = 30 * lane + 9;
    for (int x = 0; x < image.width(); ++x) {
        if (QColor(image.pixel(x, y)) == color)
            columns << x;
    }
    return columns;
}

// Whether the text shows inside columns [left, right) of a lane's box: a
// pixel far darker (black text) or lighter (white text) than any fill.
bool has_text(const QImage& image, int lane, int left, int right, bool dark)
{
    // Rows from two below the box's top edge to the one above its bottom row, so the outline is
    // not taken for text; gray under 80 or above 230 counts as text.
    for (int y = 30 * lane + 10; y < 30 * lane + 8 + FramePainter::box_height - 1; ++y) {
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
            const int gray = qGray(image.pixel(x, y));
            if (dark ? gray < 80 : gray > 230)
                return true;
        }
    }
    return false;
}

// Columns from up to to - 1: range(101, 199) is 101..198.
QList<int> range(int from, int to)
{
    QList<int> r;
    for (int x = from; x < to; ++x)
        r << x;
    return r;
}

}  // namespace

class FrameBoxesTest : public QObject {
    Q_OBJECT
private slots:
    // At one sample per column a frame from 100 to 200 has edges on columns 100 and 200, leaving
    // 101..198 filled; at two per column it spans 50..100, filled 51..98; at 50 per column sample
    // 1000 is column 20, and that single column still fills; 400 to 600 runs past column 466, so
    // the fill stops there.
    void boxes_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<double>("samples_per_pixel");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("filled");  // inner columns of the fill (top row)
        QTest::addColumn<bool>("text");
        // Sample s lies at column (s - first) / samples per column; first = 0.
        QTest::newRow("value centred") << 100 << 200 << 1.0 << "" << range(101, 199) << true;
        QTest::newRow("zoomed out twice") << 100 << 200 << 2.0 << "" << range(51, 99) << true;
        QTest::newRow("narrower than its text: a bare box") << 100 << 110 << 1.0 << "" << range(101, 109) << false;
        QTest::newRow("one column") << 100 << 101 << 1.0 << "" << QList<int>{100} << false;
        QTest::newRow("less than a column still shows") << 1000 << 1001 << 50.0 << "" << QList<int>{20} << false;
        QTest::newRow("cut at the view's end") << 400 << 600 << 1.0 << "" << range(401, width) << true;
        QTest::newRow("before the view") << -300 << -100 << 1.0 << "" << QList<int>{} << false;
    }
    void boxes()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(double, samples_per_pixel);
        QFETCH(QString, error);
        QFETCH(QList<int>, filled);
        QFETCH(bool, text);
        const Painted painted = paint({frame(decode::FrameType::Data, start, end, 0x5A, error)}, {{"rx", 2}},
                                      geometry(0, samples_per_pixel));
        // rx is on lane 2, so the fill must appear there and on none of the other lanes checked.
        QCOMPARE(columns_in(painted.image, 2, decoder_color(0)), filled);
        for (int lane : {0, 1, 3})
            QVERIFY(columns_in(painted.image, lane, decoder_color(0)).isEmpty());
        // Text is looked for only where there is a fill, in black, across the filled columns.
        if (!filled.isEmpty())
            QCOMPARE(has_text(painted.image, 2, filled.first(), filled.last() + 1, true), text);
    }

    void errors_are_red_with_white_text()
    {
        // A non-empty error turns the box into error_color() with white text instead of black.
        const Painted painted =
            paint({frame(decode::FrameType::Data, 100, 200, 0x5A, QStringLiteral("Paritätsfehler"))}, {{"rx", 0}},
                  geometry(0, 1));
        QCOMPARE(columns_in(painted.image, 0, error_color()), range(101, 199));
        QVERIFY(has_text(painted.image, 0, 101, 199, false));
    }

    void spi_words_on_both_data_lanes()
    {
        // An SPI word has no value of its own: its mosi and miso values go on the lanes of those
        // roles, 50..150 filled 51..148, and the clock lane stays empty.
        decode::Frame word = frame(decode::FrameType::Word, 50, 150);
        word.decoder = "spi";
        word.role = "";
        word.value = {};
        word.mosi = {0x9F, 8, {}};
        word.miso = {0x00, 8, {}};
        const Painted painted = paint({word}, {{"clk", 0}, {"mosi", 1}, {"miso", 2}}, geometry(0, 1));
        QCOMPARE(columns_in(painted.image, 0, decoder_color(0)), QList<int>{});
        QCOMPARE(columns_in(painted.image, 1, decoder_color(0)), range(51, 149));
        QCOMPARE(columns_in(painted.image, 2, decoder_color(0)), range(51, 149));
    }

    void marks_are_small_and_found_under_the_mouse()
    {
        // The acknowledge spans samples 300 to 302, right after the data write ending on 300, both
        // on sda, lane 1.
        decode::Frame ack = frame(decode::FrameType::Ack, 300, 302);
        ack.decoder = "i2c";
        ack.role = "";
        ack.value = {};
        decode::Frame data = frame(decode::FrameType::DataWrite, 200, 300);
        data.decoder = "i2c";
        data.role = "";
        const Painted painted = paint({data, ack}, {{"scl", 0}, {"sda", 1}}, geometry(0, 1));
        // The acknowledge is two samples long, drawn mark_width wide around
        // them, lower than a box: its top row is not the box's.
        QCOMPARE(columns_in(painted.image, 1, decoder_color(0)), range(201, 299));
        const LaneFrames lanes(painted.frames, painted.setups);
        // Column 301 lies inside the mark; the drawn box box_at returns leads by its row back to
        // the ack frame and is mark_width columns wide.
        const std::optional<DrawnBox> mark = FramePainter::box_at(lanes, geometry(0, 1), 1, 301);
        QVERIFY(mark);
        QCOMPARE(painted.frames.at(mark->box.row).type, decode::FrameType::Ack);
        QCOMPARE(mark->right - mark->left, mark_width);
        const std::optional<DrawnBox> box = FramePainter::box_at(lanes, geometry(0, 1), 1, 250);
        QVERIFY(box);
        QCOMPARE(painted.frames.at(box->box.row).type, decode::FrameType::DataWrite);
        // Column 150 is before both frames, and lane 0 carries scl, where no frame is drawn.
        QVERIFY(!FramePainter::box_at(lanes, geometry(0, 1), 1, 150));
        QVERIFY(!FramePainter::box_at(lanes, geometry(0, 1), 0, 250));
    }

    void many_frames_to_a_column()
    {
        // 10,000 frames of 40 samples in view at once: every column holds
        // some, and an error among them shows in red.
        std::vector<decode::Frame> frames;
        for (int k = 0; k < 10000; ++k)
            frames.push_back(frame(decode::FrameType::Data, 40 * k, 40 * k + 36, 0x41,
                                   k == 5000 ? QStringLiteral("Rahmenfehler (Stoppbit)") : QString()));
        // 400000 / 467 is about 856.5 samples per column, so each column covers about 21 frames of
        // 40 samples.
        const double per_column = 400000.0 / width;
        const Painted painted = paint(frames, {{"rx", 0}}, geometry(0, per_column));
        const QList<int> red = columns_in(painted.image, 0, error_color());
        // Only frame 5000, starting at sample 200000, has an error; its column turns red, and
        // every other column shows the decoder colour.
        QCOMPARE(red, QList<int>{int(std::nearbyint(200000 / per_column))});
        QCOMPARE(columns_in(painted.image, 0, decoder_color(0)).size() + red.size(), qsizetype(width));
    }

    void long_frames_reaching_into_the_view()
    {
        // A transfer that started long before the view and ends inside it
        // is found although it starts far outside.
        std::vector<decode::Frame> frames{frame(decode::FrameType::Data, 0, 100000)};
        for (int k = 0; k < 100; ++k)
            frames.push_back(frame(decode::FrameType::Data, 1000 + 10 * k, 1005 + 10 * k));
        // The view starts at 99000 and is 467 samples wide: the short frames end by 1995, while
        // frame 0 runs to 100000, so it fills columns 0..466 with neither of its edges in view.
        const Painted painted = paint(frames, {{"rx", 0}}, geometry(99000, 1));
        QCOMPARE(columns_in(painted.image, 0, decoder_color(0)), range(0, width));
    }

    // The boxes kept compactly against a plain list of them: thousands
    // over many blocks, some longer than a box's length holds, errors and
    // marks among them; every query at random places.
    void lane_boxes_against_a_plain_list()
    {
        // A fixed seed, so every run checks the same frames and probes.
        QRandomGenerator random(3);
        decode::FrameIndex index;
        const decode::FrameType types[] = {decode::FrameType::DataWrite, decode::FrameType::Ack, decode::FrameType::Start};
        for (int k = 0; k < 5000; ++k) {
            // Starts step by 100 with up to 149 added, so a frame can start before the one added
            // just before it.
            const std::int64_t start = 100 * std::int64_t(k) + random.bounded(150);
            // Six frames, k = 3, 1000, 1997, 2994, 3991 and 4988, are longer than 2^29 samples.
            const std::int64_t length = k % 997 == 3 ? (std::int64_t(1) << 29) + k : random.bounded(300);
            const bool error = random.bounded(50) == 0;
            decode::Frame f = frame(types[random.bounded(3)], start, start + length, 0,
                                    error ? QStringLiteral("Fehler") : QString());
            f.decoder = "i2c";
            f.role = "";
            index.add(0, f);
        }
        index.finish();
        decode::DecoderSetup setup;
        setup.lanes = {{"sda", 2}};
        const LaneFrames lanes(index, {setup});
        // Every frame's role sda is on lane 2, so lane 2 holds them all and lane 0 none.
        QCOMPARE(lanes.count(2), index.size());
        QCOMPARE(lanes.count(0), std::size_t(0));
        std::vector<std::int64_t> latest;
        for (std::size_t i = 0; i < index.size(); ++i) {
            const FrameBox box = lanes.box(2, i);
            QCOMPARE(box.start, index.start(i));
            QCOMPARE(box.end, index.end(i));
            QCOMPARE(box.row, std::uint32_t(i));
            QCOMPARE(box.error, index.has_error(i));
            QCOMPARE(box.mark, decode::is_mark(index.type(i)));
            // latest[i] is the largest end among frames 0..i, so it never falls and upper_bound
            // can search it.
            latest.push_back(std::max(i ? latest.back() : box.end, box.end));
            QCOMPARE(lanes.latest_end(2, i), latest.back());
        }
        for (int probe = 0; probe < 3000; ++probe) {
            // Probes run from -1000 to 518999, before the first frame and past most ends.
            const std::int64_t sample = std::int64_t(random.bounded(520000)) - 1000;
            // The first row whose running latest end exceeds the sample; every row before it ends
            // at or before the sample.
            const auto first_after = std::size_t(std::upper_bound(latest.begin(), latest.end(), sample) - latest.begin());
            QCOMPARE(lanes.first_ending_after(2, sample), first_after);
            // Either bound may equal index.size(); first == last gives an empty range, where error
            // and mark stay false.
            std::size_t first = random.bounded(quint32(index.size() + 1));
            std::size_t last = random.bounded(quint32(index.size() + 1));
            if (first > last)
                std::swap(first, last);
            bool error = false;
            bool mark = false;
            for (std::size_t i = first; i < last; ++i) {
                error = error || index.has_error(i);
                mark = mark || decode::is_mark(index.type(i));
            }
            QCOMPARE(lanes.error_among(2, first, last), error);
            QCOMPARE(lanes.mark_among(2, first, last), mark);
            std::vector<std::uint32_t> visited;
            std::vector<std::uint32_t> wanted;
            // for_each_in must visit, in row order, exactly the frames overlapping [sample, sample
            // + 700): starting before its end and ending after its start.
            lanes.for_each_in(2, sample, sample + 700, [&](const FrameBox& box) { visited.push_back(box.row); });
            for (std::size_t i = 0; i < index.size(); ++i) {
                if (index.start(i) < sample + 700 && index.end(i) > sample)
                    wanted.push_back(std::uint32_t(i));
            }
            QCOMPARE(visited, wanted);
        }
    }
};

QTEST_MAIN(FrameBoxesTest)
#include "frame_boxes_test.moc"
