#pragma once
// One test program for the signal model and the lane renderer; each part's
// cases live in their own source file.
#include "display/edge_lists.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

class TestDisplay : public QObject {
    Q_OBJECT

public:
    TestDisplay();
    ~TestDisplay() override;

private slots:
    void edge_lists_match_the_literal_walk_data();
    void edge_lists_match_the_literal_walk();
    void zeros_give_only_closing_records_data();
    void zeros_give_only_closing_records();
    void all_high_gives_one_edge_and_closing_record();
    void alternating_channel_zero_needs_no_closing_record();
    void change_on_the_last_sample_closes_the_list();
    void lists_follow_a_lowered_and_raised_sample_count();

    void window_width_data();
    void window_width();
    void lane_x_rounds_half_to_even_data();
    void lane_x_rounds_half_to_even();

    void marker_read_outs_data();
    void marker_read_outs();
    void sample_at_column_stays_in_the_burst_data();
    void sample_at_column_stays_in_the_burst();

    void renderer_matches_the_literal_drawing_data();
    void renderer_matches_the_literal_drawing();

private:
    // Fills the burst buffer and builds its lists, unless that was the last burst built.
    void build(int burst, std::int32_t sample_count);
    // Builds the lists from whatever the buffer holds now.
    void build_from_buffer(std::int32_t sample_count);

    std::vector<std::uint8_t> samples_;
    std::unique_ptr<EdgeList[]> lists_;
    std::unique_ptr<LevelPlane[]> planes_;
    std::int32_t counts_[channel_count] = {};
    int built_burst_ = -1;
    std::int32_t built_count_ = -1;
};
