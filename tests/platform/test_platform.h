#pragma once
// One test program for the platform services; each service's cases live in
// their own source file.
#include <QObject>

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void accepts_integer_texts_data();
    void accepts_integer_texts();
    void refuses_other_texts_data();
    void refuses_other_texts();
    void conversion_failure_names_the_text_data();
    void conversion_failure_names_the_text();

    void german_error_texts_data();
    void german_error_texts();
    void error_texts_end_without_marks();
    void absolute_file_names_data();
    void absolute_file_names();

    void file_names_keep_their_bytes_data();
    void file_names_keep_their_bytes();

    void write_all_and_read_some_survive_signals();
    void temporary_files_are_new_and_private();
};
